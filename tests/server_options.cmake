# qgate-server's command line, parsed in process.
qg_add_test(server_options_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_options_test.cc
  LIBS qg_emu_server)
