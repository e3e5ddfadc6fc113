# Cross build for 32-bit Windows, the real target, with Debian's mingw-w64
# GCC for i686 (g++-mingw-w64-i686).  The -posix variant is used throughout:
# the emulated platform needs std::thread, and one runtime for every module
# keeps the builds alike.  The top CMakeLists links the GCC runtimes and
# winpthreads in statically.  Tests run under Wine (cmake/wine.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(QG_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${QG_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QG_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QG_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${QG_MINGW_PREFIX}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${QG_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
