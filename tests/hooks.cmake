# The hook glue (the emulated hook service under it: hook_service.cmake).
qg_add_test(hooks_slot_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hooks_slot_test.cc
  LIBS qg_hooks)
qg_add_test(hooks_glue_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hooks_glue_test.cc
  LIBS qg_hooks)

if(QG_BUILD_FUZZ)
  include(${CMAKE_CURRENT_LIST_DIR}/fuzz/CMakeLists.txt)
endif()
