# cmake -DRUNNER=.../wine-test.sh -DFAKE=.../fake_wine_run.sh -DWORK=DIR
#       -P wine_test_check.cmake
#
# The Windows test runner runs a program once more only when Wine's own
# process dies of a signal, and then the second run's status stands; a
# Windows program's failure (an exit code) is never run again; and a
# listing of tests shows the whole run's output alone.  Each case: the
# fake's mode, further arguments ("-" for none), the runner's status, the
# runs made, whether the runner says that Wine died, and the output's lines
# (joined by commas).
cmake_minimum_required(VERSION 3.24)
set(cases
  "dies-once|-|0|2|1|run 1,run 2"
  "dies|-|139|2|1|run 1,run 2"
  "exits-5|-|5|1|0|run 1"
  "dies-once|--gtest_list_tests|0|2|1|run 2")
file(MAKE_DIRECTORY ${WORK})
foreach(case ${cases})
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 mode)
  list(GET fields 1 more)
  list(GET fields 2 want_status)
  list(GET fields 3 want_runs)
  list(GET fields 4 want_note)
  list(GET fields 5 want_out)
  if(more STREQUAL "-")
    set(more)
  endif()
  set(log ${WORK}/wine_test_check.log)
  file(REMOVE ${log})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env QG_WINE_RUN=${FAKE}
                          ${RUNNER} ${mode} ${log} ${more}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  string(STRIP "${out}" out)
  string(REPLACE "\n" "," out "${out}")
  file(STRINGS ${log} runs)
  list(LENGTH runs nruns)
  string(FIND "${err}" "Wine itself died of signal 11" note)
  if(note GREATER -1)
    set(note 1)
  else()
    set(note 0)
  endif()
  if(NOT status STREQUAL want_status OR NOT nruns EQUAL want_runs
     OR NOT note EQUAL want_note OR NOT out STREQUAL want_out)
    message(FATAL_ERROR "${mode} ${more}: status ${status} (want "
                        "${want_status}), ${nruns} runs (want ${want_runs}), "
                        "note ${note} (want ${want_note}), output '${out}' "
                        "(want '${want_out}'); stderr: ${err}")
  endif()
  message(STATUS "${mode} ${more}: status ${status}, ${nruns} runs")
endforeach()
