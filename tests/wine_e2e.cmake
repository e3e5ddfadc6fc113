# The Windows server end to end, under Wine, over UDP on 127.0.0.1.  The
# drivers are the Linux build's own end-to-end tests (QG_HOST_BIN_DIR, built
# by `make build`), which run qgate-server.exe through this build's
# wine-run.sh and flood it from spoofed loopback senders (their own sockets,
# and qgate-flood) exactly as they do the Linux server.  Each driver runs as one CTest test; its output
# names any failing case.
set(QG_HOST_BIN_DIR "" CACHE PATH
    "The Linux build's bin folder, whose end-to-end tests drive the Windows server")
if(NOT QG_HOST_BIN_DIR)
  message(FATAL_ERROR "QG_HOST_BIN_DIR must name the Linux build's bin folder "
                      "(the win32 preset sets it; make test-win32 builds it)")
endif()
set(QG_WINE_E2E_ENVIRONMENT
    "QG_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
    "QG_SERVER_LAUNCHER=${CMAKE_BINARY_DIR}/wine-run.sh"
    "QG_TOOL_DIR=${QG_HOST_BIN_DIR}")
foreach(driver server_e2e_test server_console_e2e_test
               flood_server_e2e_test)
  add_test(NAME WineE2E.${driver} COMMAND ${QG_HOST_BIN_DIR}/${driver})
  set_tests_properties(WineE2E.${driver} PROPERTIES
    ENVIRONMENT "${QG_WINE_E2E_ENVIRONMENT}"
    TIMEOUT 600
    ${QG_WINE_TEST_PROPERTIES}
    # One server under test at a time: they share the build's Wine
    # prefix, and each loads both cores.
    RESOURCE_LOCK wine_e2e)
endforeach()

# The soak's short form on the Windows server (`make soak-win32` is the long
# one): the Linux build's soak_test, the same phases and checks, its flood
# at the rate that Wine's receive path drains.  It loads both cores, so it
# runs alone.
set(QG_WINE_SOAK_RATE 10000 CACHE STRING
    "Datagrams per second of the Windows pass's soak (what Wine drains)")
add_test(NAME WineE2E.soak COMMAND ${QG_HOST_BIN_DIR}/soak_test)
set_tests_properties(WineE2E.soak PROPERTIES
  ENVIRONMENT "${QG_WINE_E2E_ENVIRONMENT};SOAK_SECONDS=10;SOAK_RATE=${QG_WINE_SOAK_RATE}"
  TIMEOUT 600
  LABELS soak
  RUN_SERIAL TRUE
  ${QG_WINE_TEST_PROPERTIES})

# The test programs' runner (cmake/wine-test.sh.in) with a stand-in for
# Wine: one more run only after a death by a signal.
add_test(NAME WineTestRunner.RunsAgainOnlyWhenWineDiesOfASignal
  COMMAND ${CMAKE_COMMAND} -DRUNNER=${CMAKE_BINARY_DIR}/wine-test.sh
          -DFAKE=${CMAKE_CURRENT_SOURCE_DIR}/support/fake_wine_run.sh
          -DWORK=${CMAKE_CURRENT_BINARY_DIR}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/support/wine_test_check.cmake)
