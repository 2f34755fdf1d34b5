# zarnu_windows_resources(TARGET NAME DESCRIPTION): the icon, the version
# information and the manifest compiled into a Windows executable.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE ZARNU_RC_COPYRIGHT REGEX "^Copyright")
function(zarnu_windows_resources target name description)
  if(NOT WIN32)
    return()
  endif()
  set(ZARNU_RC_NAME ${name})
  set(ZARNU_RC_DESCRIPTION ${description})
  set(ZARNU_RC_ICON ${PROJECT_SOURCE_DIR}/resources/Zarnu.ico)
  set(ZARNU_RC_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${name}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/app.manifest ${ZARNU_RC_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/resources.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc)
  # windres reports no dependencies: a changed icon or manifest must still
  # build the resources again.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${name}.rc PROPERTIES
                              OBJECT_DEPENDS "${ZARNU_RC_ICON};${ZARNU_RC_MANIFEST}")
endfunction()
