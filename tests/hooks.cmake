# The hook glue, alone and under the emulated hook service.
qg_add_test(hooks_slot_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hooks_slot_test.cc
  LIBS qg_hooks)
qg_add_test(hooks_glue_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hooks_glue_test.cc
  LIBS qg_hooks)

# The emulated hook service under the library's change-broadcast hook glue.
qg_add_test(hook_service_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hook_service_test.cc
  LIBS qg_hooks qg_emu_host)

# The same hook on the emulated engine's console service.
qg_add_test(hook_service_console_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hook_service_console_test.cc
  LIBS qg_hooks qg_engine_console qg_emu_host qg_console)
