# The oldest runtime quellgate_mm.so loads with (docs/operators.md, "Install"): its
# needed libraries and symbol versions, read from the built file.  The
# sanitizer builds link their own runtimes into everything, so the check is
# theirs to skip.
if(NOT WIN32 AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  add_test(NAME QuellgateSo.RuntimeVersionsWithinBounds
    COMMAND ${CMAKE_COMMAND} -DREADELF=${CMAKE_READELF}
            -DLIBRARY=$<TARGET_FILE:quellgate_mm>
            -P ${CMAKE_CURRENT_LIST_DIR}/support/elf_runtime_check.cmake)
endif()
