# Cross-compiles the Qt-free parts for 64-bit Windows with Debian's
# mingw-w64 (posix threads). Tests run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# ZARNU_QT_WINDOWS: the Qt for Windows that scripts/qt-windows built.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${ZARNU_QT_WINDOWS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Self-contained executables: no libstdc++ or winpthread DLLs to find.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
find_program(ZARNU_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ZARNU_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZARNU_WINE})
endif()
