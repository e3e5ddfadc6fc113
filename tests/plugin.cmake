qg_add_test(plugin_core_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/plugin_core_test.cc
          ${CMAKE_CURRENT_SOURCE_DIR}/support/watched_page.cc
          ${PROJECT_SOURCE_DIR}/plugin/exports.cc
  LIBS qg_library)

qg_add_test(attacker_table_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/attacker_table_test.cc
  LIBS qg_library)

qg_add_test(plugin_top_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/plugin_top_test.cc
  LIBS qg_library)

qg_add_test(plugin_controls_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/plugin_controls_test.cc
  LIBS qg_library)

qg_add_test(plugin_registration_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/plugin_registration_test.cc
          ${PROJECT_SOURCE_DIR}/plugin/exports.cc
  LIBS qg_library)

# The DLL's export and import tables, read the way the Windows loader reads
# them.
if(WIN32)
  add_test(NAME QuellgateDll.ExportsAndImportsByName
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP}
            -DDLL=$<TARGET_FILE:quellgate_mm>
            -P ${CMAKE_CURRENT_LIST_DIR}/support/dll_tables_check.cmake)
endif()

qg_add_test(system_random_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/system_random_test.cc
  LIBS qg_library)
