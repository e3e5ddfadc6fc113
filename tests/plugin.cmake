# The plugin library in process, linked whole into each test program; and
# the built library's tables, as each platform's loader reads them, and the
# notes that the archives carry with it.
qg_add_test(plugin_core_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/plugin_core_test.cc
          ${CMAKE_CURRENT_SOURCE_DIR}/support/watched_page.cc
          ${PROJECT_SOURCE_DIR}/plugin/exports.cc
  LIBS qg_library)
qg_add_test(plugin_registration_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/plugin_registration_test.cc
          ${PROJECT_SOURCE_DIR}/plugin/exports.cc
  LIBS qg_library)
foreach(name attacker_table_test plugin_top_test plugin_controls_test
             system_random_test)
  qg_add_test(${name}
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cc
    LIBS qg_library)
endforeach()

if(WIN32)
  # The DLL's export and import tables, read the way the Windows loader
  # reads them.
  add_test(NAME QuellgateDll.ExportsAndImportsByName
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP}
            -DDLL=$<TARGET_FILE:quellgate_mm>
            -P ${CMAKE_CURRENT_LIST_DIR}/support/dll_tables_check.cmake)
elseif(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  # The oldest runtime quellgate_mm.so loads with (docs/operators.md,
  # "Install"): its needed libraries and symbol versions, read from the
  # built file.  The sanitizer builds link their own runtimes into
  # everything, so the check is theirs to skip.
  add_test(NAME QuellgateSo.RuntimeVersionsWithinBounds
    COMMAND ${CMAKE_COMMAND} -DREADELF=${CMAKE_READELF}
            -DLIBRARY=$<TARGET_FILE:quellgate_mm>
            -P ${CMAKE_CURRENT_LIST_DIR}/support/elf_runtime_check.cmake)
endif()

# On every target, the built library's code as the processor runs it.
add_test(NAME QuellgateLibrary.PrefetchesTheNextRecord
  COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP}
          -DLIBRARY=$<TARGET_FILE:quellgate_mm>
          -P ${CMAKE_CURRENT_LIST_DIR}/support/prefetch_check.cmake)

# The archives' README.txt, as this build wrote it from docs/operators.md
# with this target's values and line ends.
if(TARGET operators_readme)
  add_test(NAME OperatorsReadme.FromTheOperatorsPage
    COMMAND ${CMAKE_COMMAND} -DREADME=${QG_README}
            -DPAGE=${PROJECT_SOURCE_DIR}/docs/operators.md
            "-DHEADER=Version ${QG_VERSION}, for ${QG_PACKAGE_PLATFORM}."
            -DCRLF=${WIN32}
            -P ${CMAKE_CURRENT_LIST_DIR}/support/readme_check.cmake)
endif()
