# The ABI check of quellgate_mm.dll (the Windows pass's alone): a host built by
# clang for the Windows platform's own C++ ABI, with no C runtime and only
# KERNEL32.dll, linked by lld-link against mingw-w64's import library.  It is
# not a CMake target of this toolchain, so a custom command builds it and the
# test runs it under the emulator explicitly, from the folder where the DLL
# and tier0.dll lie.
find_program(QG_CLANGXX NAMES clang++ clang++-14 REQUIRED)
find_program(QG_LLD_LINK NAMES lld-link lld-link-14 REQUIRED)
set(QG_ABI_KERNEL32 /usr/${QG_MINGW_PREFIX}/lib/libkernel32.a)

set(QG_ABI_DIR ${CMAKE_CURRENT_LIST_DIR}/abi)
set(QG_ABI_SOURCES freestanding table_layout fake_host msvc_host)
set(QG_ABI_HEADERS
  ${QG_ABI_DIR}/freestanding.h ${QG_ABI_DIR}/host_interfaces.h
  ${QG_ABI_DIR}/table_layout.h ${QG_ABI_DIR}/fake_host.h
  ${CMAKE_CURRENT_LIST_DIR}/support/console_texts.h)
set(QG_ABI_FLAGS
  --target=i686-pc-windows-msvc -std=c++20 -O2
  -ffreestanding -nostdinc -fno-builtin -fno-exceptions -fno-rtti
  -mno-stack-arg-probe -Wall -Wextra -Wno-unused-parameter
  -I${PROJECT_SOURCE_DIR})
set(QG_ABI_OBJECTS)
foreach(name ${QG_ABI_SOURCES})
  set(object ${CMAKE_CURRENT_BINARY_DIR}/abi/${name}.obj)
  add_custom_command(OUTPUT ${object}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/abi
    COMMAND ${QG_CLANGXX} ${QG_ABI_FLAGS} -c ${QG_ABI_DIR}/${name}.cc -o ${object}
    DEPENDS ${QG_ABI_DIR}/${name}.cc ${QG_ABI_HEADERS}
    COMMENT "Building ${name}.obj for the platform's own C++ ABI (clang)"
    VERBATIM)
  list(APPEND QG_ABI_OBJECTS ${object})
endforeach()

set(QG_ABI_HOST ${CMAKE_BINARY_DIR}/bin/msvc_host.exe)
add_custom_command(OUTPUT ${QG_ABI_HOST}
  COMMAND ${QG_LLD_LINK} /nologo /entry:HostMain /subsystem:console
          /safeseh:no /nodefaultlib /out:${QG_ABI_HOST}
          ${QG_ABI_OBJECTS} ${QG_ABI_KERNEL32}
  DEPENDS ${QG_ABI_OBJECTS}
  COMMENT "Linking msvc_host.exe (lld-link, KERNEL32.dll only)"
  VERBATIM)
add_custom_target(abi_msvc_host ALL DEPENDS ${QG_ABI_HOST})
add_dependencies(abi_msvc_host quellgate_mm tier0)

add_test(NAME abi_msvc_host
  COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} ${QG_ABI_HOST}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
# A crash under Wine ends in its debugger's report; the bound keeps any
# hang from holding up the suite.
set_tests_properties(abi_msvc_host PROPERTIES TIMEOUT 180
                     ${QG_WINE_TEST_PROPERTIES})
