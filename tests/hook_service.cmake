# The emulated hook service under the library's change-broadcast hook glue.
qg_add_test(hook_service_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hook_service_test.cc
  LIBS qg_hooks qg_emu_host)

# The same hook on the emulated engine's console service.
qg_add_test(hook_service_console_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hook_service_console_test.cc
  LIBS qg_hooks qg_engine_console qg_emu_host qg_console)
