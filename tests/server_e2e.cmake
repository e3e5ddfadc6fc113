# qgate-server end to end, over UDP on 127.0.0.1.  These programs are
# also the Windows pass's drivers of qgate-server.exe (wine_e2e.cmake).

# The server with and without the plugin.
qg_add_test(server_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_e2e_test.cc
  LIBS qg_process_support)
add_dependencies(server_e2e_test qgate-server quellgate_mm)

# The plugin through the server's console: the status report, the switch
# variable, and the host's meta command, in both receive modes; and a game
# folder laid out as the archives install.
qg_add_test(server_console_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_console_e2e_test.cc
  LIBS qg_process_support)
find_package(Threads REQUIRED)
target_link_libraries(server_console_e2e_test PRIVATE Threads::Threads)
# The load file the archives ship, for the install that a test repeats.
target_compile_definitions(server_console_e2e_test PRIVATE
  QG_SHIPPED_LOAD_FILE="${PROJECT_SOURCE_DIR}/packaging/quellgate.vdf")
add_dependencies(server_console_e2e_test qgate-server quellgate_mm
                 host_test_plugin_recvhook)

# qgate-flood against the server: the tool's summary, the plugin's status
# report and the server's counters agree.
qg_add_test(flood_server_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/flood_server_e2e_test.cc
  LIBS qg_process_support)
add_dependencies(flood_server_e2e_test qgate-flood qgate-server quellgate_mm
                 quellgate_mm_known_key)
