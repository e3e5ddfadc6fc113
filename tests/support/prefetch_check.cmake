# cmake -DOBJDUMP=... -DLIBRARY=... -P prefetch_check.cmake
#
# The built library asks the processor for the attacker table's next
# record ahead of its count (plugin/prefetch.h): its code holds a prefetch
# instruction.  A compiler that has none for the target's baseline drops
# the hint without a warning, as GCC does for i686, and every empty
# datagram then waits on its record's line; only the built file shows it.
cmake_minimum_required(VERSION 3.24)
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${LIBRARY}
                OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -d ${LIBRARY} failed")
endif()
string(REGEX MATCHALL "\tprefetch[a-z0-9]*[ \t][^\n]*" found "${dump}")
if(NOT found)
  message(FATAL_ERROR "${LIBRARY} holds no prefetch instruction: the "
                      "attacker table's hint was dropped for this target")
endif()
message(STATUS "prefetch instructions: ${found}")
