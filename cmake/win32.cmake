# Cross build for 32-bit Windows, the real target, with Debian's mingw-w64
# GCC for i686 (g++-mingw-w64-i686).  The -posix variant is used throughout:
# the emulated platform needs std::thread, and one runtime for every module
# keeps the builds alike.  The GCC runtimes and winpthreads are linked in
# statically, so that every module needs nothing but system DLLs (and, for
# the library, tier0.dll).  Tests run under Wine (see the top CMakeLists).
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

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)
