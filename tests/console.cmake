# The console framework, and the character tables under its texts.  The
# registration walk runs at most once per process, so its tests run each
# case in a child process.
qg_add_test(console_registry_test
  SOURCES console_registry_test.cc console_exports_check.cc
          support/run_in_child.cc
  LIBS qg_console)
# (A value buffer that cannot be had: fault_injection_test.)
foreach(name console_convar_test console_concommand_test console_growable_test)
  qg_add_test(${name} SOURCES ${name}.cc LIBS qg_console)
endforeach()

# The character conversion tables and the two static escape tables.
qg_add_test(text_test SOURCES text_test.cc LIBS qg_text)
