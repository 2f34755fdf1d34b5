# The Debian package: the program and the tool under /usr/bin, the desktop
# entry, icons, AppStream metainfo, MIME types, manual pages, bash
# completion, and the README with the docs pages it links and the licence
# under /usr/share/doc/zarnu.
# Dependencies are worked out from the binaries' libraries (dpkg-shlibdeps).
set(deb ${PROJECT_SOURCE_DIR}/packaging/deb)
set(gen ${PROJECT_BINARY_DIR}/deb)
file(MAKE_DIRECTORY ${gen})

set_target_properties(Zarnu PROPERTIES OUTPUT_NAME zarnu)
install(TARGETS Zarnu zarnu-book RUNTIME DESTINATION bin)
install(FILES ${deb}/org.example.zarnu.desktop DESTINATION share/applications)
install(FILES ${deb}/org.example.zarnu.metainfo.xml DESTINATION share/metainfo)
install(FILES ${deb}/zarnu-mime.xml DESTINATION share/mime/packages RENAME zarnu.xml)
install(FILES ${deb}/zarnu-book.bash DESTINATION share/bash-completion/completions RENAME zarnu-book)

# The icon at the usual sizes, drawn from the program's own, pixels kept sharp.
find_program(ZARNU_CONVERT NAMES convert REQUIRED)
foreach(size 16 32 48 64 128 256)
  set(png ${gen}/icons/${size}x${size}/zarnu.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${gen}/icons/${size}x${size}
    COMMAND ${ZARNU_CONVERT} "${PROJECT_SOURCE_DIR}/resources/Zarnu.ico[1]" -filter point -resize ${size}x${size}
            -strip PNG32:${png}
    DEPENDS ${PROJECT_SOURCE_DIR}/resources/Zarnu.ico VERBATIM)
  list(APPEND icons ${png})
  install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()

# Manual pages and the changelog, compressed as Debian wants them.
foreach(page zarnu.1 zarnu-book.1)
  add_custom_command(OUTPUT ${gen}/${page}.gz
    COMMAND gzip -9n -c ${deb}/${page} > ${gen}/${page}.gz
    DEPENDS ${deb}/${page} VERBATIM)
  list(APPEND pages ${gen}/${page}.gz)
  install(FILES ${gen}/${page}.gz DESTINATION share/man/man1)
endforeach()
add_custom_command(OUTPUT ${gen}/changelog.gz
  COMMAND gzip -9n -c ${deb}/changelog > ${gen}/changelog.gz
  DEPENDS ${deb}/changelog VERBATIM)
add_custom_target(deb_files ALL DEPENDS ${icons} ${pages} ${gen}/changelog.gz)

# The copyright file, in Debian's machine-readable form, from LICENSE.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "^MIT License\n\n[^\n]*\n\n" "" licence "${licence}")
string(REGEX REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REGEX REPLACE "\n([^\n])" "\n \\1" licence "${licence}")
file(WRITE ${gen}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Zarnu

Files: *
Copyright: 2026 The Zarnu developers
License: Expat

License: Expat
 ${licence}")
install(FILES ${gen}/copyright ${PROJECT_SOURCE_DIR}/README.md ${gen}/changelog.gz DESTINATION share/doc/zarnu)
# The pages and pictures the README links, where its links find them
# (docs/ beside it), and the screenshots the Windows page shows.
file(GLOB doc_pages ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/*.png)
install(FILES ${doc_pages} DESTINATION share/doc/zarnu/docs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/screenshots DESTINATION share/doc/zarnu/docs)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zarnu)
set(CPACK_PACKAGE_VENDOR "The Zarnu developers")
set(CPACK_PACKAGE_CONTACT "The Zarnu developers <developers@zarnu.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "phone book editor")
set(CPACK_PACKAGE_DESCRIPTION "Zarnu keeps phone books: for each entry a name, home, mobile and work
phone, another number, home and work fax, home and work e-mail, and notes.
A book may have a password. Single entries go to and come from entry files.

The companion command zarnu-book shows, exports (JSON, CSV, vCard) and
imports (vCard, CSV, vdir folders) phone books.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://zarnu.example.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
