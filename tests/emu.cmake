# The emulated platform: its system layer (emu/platform), and
# qgate-server's command line, parsed in process.
qg_add_test(emu_platform_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/emu_platform_test.cc
  LIBS qg_emu_server qg_emu_platform)
add_dependencies(emu_platform_test quellgate_mm)

qg_add_test(server_options_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_options_test.cc
  LIBS qg_emu_server)
