# cmake -DRUNNER=.../wine-test.sh -DFAKE=.../fake_wine_run.sh -DWORK=DIR
#       -P wine_test_check.cmake
#
# The Windows test runner runs a program once more only when Wine's own
# process dies of a signal, and then the second run's status stands; a
# Windows program's failure (an exit code) is never run again.  Each case:
# the fake's mode, the runner's status, the runs made, and whether the
# runner says that Wine died.
cmake_minimum_required(VERSION 3.24)
set(cases
  "dies-once|0|2|1"
  "dies|139|2|1"
  "exits-5|5|1|0")
file(MAKE_DIRECTORY ${WORK})
foreach(case ${cases})
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 mode)
  list(GET fields 1 want_status)
  list(GET fields 2 want_runs)
  list(GET fields 3 want_note)
  set(log ${WORK}/wine_test_check.${mode}.log)
  file(REMOVE ${log})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env QG_WINE_RUN=${FAKE}
                          ${RUNNER} ${mode} ${log}
                  RESULT_VARIABLE status ERROR_VARIABLE err)
  file(STRINGS ${log} runs)
  list(LENGTH runs nruns)
  string(FIND "${err}" "Wine itself died of signal 11" note)
  if(note GREATER -1)
    set(note 1)
  else()
    set(note 0)
  endif()
  if(NOT status STREQUAL want_status OR NOT nruns EQUAL want_runs
     OR NOT note EQUAL want_note)
    message(FATAL_ERROR "${mode}: status ${status} (want ${want_status}), "
                        "${nruns} runs (want ${want_runs}), note ${note} "
                        "(want ${want_note}); stderr: ${err}")
  endif()
  message(STATUS "${mode}: status ${status}, ${nruns} runs")
endforeach()
