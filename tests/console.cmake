# The console framework.  The registration walk runs at most once per
# process, so its tests run each case in a child process.
qg_add_test(console_registry_test
  SOURCES console_registry_test.cc console_exports_check.cc
          support/run_in_child.cc
  LIBS qg_console)
# (A value buffer that cannot be had: fault_injection_test.)
qg_add_test(console_convar_test
  SOURCES console_convar_test.cc
  LIBS qg_console)
qg_add_test(console_concommand_test
  SOURCES console_concommand_test.cc
  LIBS qg_console)
qg_add_test(console_growable_test
  SOURCES console_growable_test.cc
  LIBS qg_console)
