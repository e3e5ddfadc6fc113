# cmake -DOBJDUMP=... -DDLL=... -P dll_tables_check.cmake
#
# The export and import tables of quellgate_mm.dll, as the host's loader
# sees them: exactly CreateInterface, g_pCVar and cvar exported; from
# tier0.dll exactly g_pVCR, g_pMemAlloc, _AssertValidWritePtr and
# AssertValidStringPtr imported by name; and no module besides tier0.dll
# and the system's KERNEL32.dll and msvcrt.dll (the GCC runtimes are linked
# in, so the file drops into a game folder alone).
execute_process(COMMAND ${OBJDUMP} -p ${DLL}
                OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed")
endif()
string(REPLACE "\n" ";" lines "${dump}")

set(section)
set(dlls)
set(exports)
set(tier0_imports)
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*DLL Name: (.+)$")
    set(section import)
    set(current_dll "${CMAKE_MATCH_1}")
    list(APPEND dlls "${current_dll}")
  elseif(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(section export)
  elseif(line MATCHES "^[ \t]*$")
    if(section STREQUAL "export")
      set(section)
    endif()
  elseif(section STREQUAL "import" AND current_dll STREQUAL "tier0.dll"
         AND line MATCHES "^\t[0-9a-f]+\t +[0-9]+  (.+)$")
    list(APPEND tier0_imports "${CMAKE_MATCH_1}")
  elseif(section STREQUAL "export" AND line MATCHES "^\t\\[ *[0-9]+\\] (.+)$")
    list(APPEND exports "${CMAKE_MATCH_1}")
  endif()
endforeach()

function(expect_set what actual expected)
  list(SORT actual)
  list(SORT expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    message(FATAL_ERROR "${what}: expected [${expected}], found [${actual}]")
  endif()
  message(STATUS "${what}: ${actual}")
endfunction()

expect_set("exports" "${exports}" "CreateInterface;cvar;g_pCVar")
expect_set("modules imported" "${dlls}" "KERNEL32.dll;msvcrt.dll;tier0.dll")
expect_set("imports from tier0.dll" "${tier0_imports}"
           "AssertValidStringPtr;_AssertValidWritePtr;g_pMemAlloc;g_pVCR")
