# Runs the Windows build's programs under Wine: CTest's tests, GoogleTest's
# test discovery and anything else that names a built program.  Quiet, in a
# Wine prefix of the build folder's own, and never offered the add-ons that
# Wine would have to download.
find_program(QG_WINE wine)
find_program(QG_WINESERVER wineserver)
if(NOT QG_WINESERVER)
  set(QG_WINESERVER wineserver)
endif()
if(NOT QG_WINE)
  message(WARNING "wine not found: the Windows tests cannot run here "
                  "(scripts/bootstrap.sh win32 installs it)")
  set(QG_WINE wine)
endif()
set(QG_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
# Where the GCC runtime DLLs are, for the few tests that link them as DLLs.
set(QG_WINE_PATH)
foreach(dll libstdc++-6.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(dir "${path}" DIRECTORY)
  list(APPEND QG_WINE_PATH "Z:${dir}")
endforeach()
# The scripts, each from cmake/NAME.in: wine-run.sh runs one program;
# wine-server.sh keeps one Wine server for a whole pass, the prefix made
# before it; wine-test.sh, the test programs' runner, runs a program once
# more when Wine's own process dies of a signal.
foreach(script wine-run.sh wine-server.sh wine-test.sh)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${script}.in
                 ${CMAKE_BINARY_DIR}/${script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                                  GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
endforeach()
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-test.sh)
