# cmake -DREADELF=... -DLIBRARY=... -P elf_runtime_check.cmake
#
# What quellgate_mm.so asks of the server's runtime, as the dynamic loader
# sees it: the libraries it needs (tier0 and, at most, the C++ runtime, the
# GCC support library, the C and maths libraries), and every symbol version
# it needs from them no newer than the oldest runtime the README names:
# GLIBC_2.3, GLIBCXX_3.4, CXXABI_1.3 and GCC_3.0.  A newer version (sized
# delete's CXXABI_1.3.9, memcpy's GLIBC_2.14, a static unwinder's
# GLIBC_2.35) makes an older server refuse the library at load.
cmake_minimum_required(VERSION 3.24)
execute_process(COMMAND ${READELF} -d -V ${LIBRARY}
                OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${READELF} -d -V ${LIBRARY} failed")
endif()
string(REPLACE "\n" ";" lines "${dump}")

# The newest version allowed of each versioned family, and the files that
# may define it (on i386, libgcc_s.so.1 gives its 64-bit division helpers
# the version GLIBC_2.0, from when glibc carried them).
set(bound_GLIBC 2.3)
set(file_GLIBC libc.so.6 libm.so.6 libgcc_s.so.1)
set(bound_GLIBCXX 3.4)
set(file_GLIBCXX libstdc++.so.6)
set(bound_CXXABI 1.3)
set(file_CXXABI libstdc++.so.6)
set(bound_GCC 3.0)
set(file_GCC libgcc_s.so.1)
set(allowed_needed libtier0.so libstdc++.so.6 libgcc_s.so.1 libc.so.6 libm.so.6)

set(needed)
set(versions)
set(file)
set(failures)
foreach(line IN LISTS lines)
  if(line MATCHES "\\(NEEDED\\) +Shared library: \\[(.+)\\]")
    list(APPEND needed "${CMAKE_MATCH_1}")
    if(NOT CMAKE_MATCH_1 IN_LIST allowed_needed)
      list(APPEND failures "needs ${CMAKE_MATCH_1}")
    endif()
  elseif(line MATCHES "Version: [0-9]+ +File: ([^ ]+) +Cnt:")
    set(file "${CMAKE_MATCH_1}")
  elseif(line MATCHES "Name: ([A-Z]+)_([0-9.]+) +Flags:")
    set(family "${CMAKE_MATCH_1}")
    set(version "${CMAKE_MATCH_2}")
    list(APPEND versions "${family}_${version} (${file})")
    if(NOT DEFINED bound_${family})
      list(APPEND failures "${family}_${version} from ${file}: no such family allowed")
    elseif(version VERSION_GREATER bound_${family})
      list(APPEND failures
           "${family}_${version} from ${file}: newer than ${family}_${bound_${family}}")
    elseif(NOT file IN_LIST file_${family})
      list(APPEND failures "${family}_${version} from ${file}, not ${file_${family}}")
    endif()
  elseif(line MATCHES "Name: ([^ ]+) +Flags:")
    list(APPEND failures "version ${CMAKE_MATCH_1} from ${file}: not allowed")
  endif()
endforeach()

if(NOT needed)
  message(FATAL_ERROR "no NEEDED entries read from ${LIBRARY}")
endif()
if(NOT "libtier0.so" IN_LIST needed)
  list(APPEND failures "does not import libtier0.so")
endif()
message(STATUS "needed: ${needed}")
message(STATUS "symbol versions: ${versions}")
if(failures)
  string(REPLACE ";" "\n  " failures "${failures}")
  message(FATAL_ERROR "${LIBRARY} asks too much of the runtime:\n  ${failures}")
endif()
