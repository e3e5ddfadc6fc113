# The emulated platform's system layer (emu/platform), on every target.
qg_add_test(emu_platform_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/emu_platform_test.cc
  LIBS qg_emu_server qg_emu_platform)
add_dependencies(emu_platform_test quellgate_mm)
