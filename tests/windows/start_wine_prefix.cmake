# Makes the Wine prefix of the test run ready: created on first use (or when
# Wine was upgraded since), so that Wine's first-start messages and delay
# never reach a test. Run with cmake -P, WINEPREFIX set in the environment.
#   -D WINE=<wine>  -D WINEBOOT=<wineboot>  -D WINESERVER=<wineserver>
set(prefix "$ENV{WINEPREFIX}")
if(NOT prefix)
  message(FATAL_ERROR "WINEPREFIX is not set")
endif()

execute_process(COMMAND "${WINE}" --version OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE)
set(stamp "${prefix}/brenvik-prefix-ready")
if(EXISTS "${stamp}")
  file(READ "${stamp}" ready)
  if(ready STREQUAL version)
    message(STATUS "Wine prefix ${prefix} (${version}) is ready")
    return()
  endif()
endif()

message(STATUS "Creating the Wine prefix ${prefix} (${version})")
file(REMOVE_RECURSE "${prefix}")
# Output is captured: the Wine server started here would otherwise hold the
# test runner's pipes open after this script ends.
execute_process(COMMAND "${WINEBOOT}" --init
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
execute_process(COMMAND "${WINESERVER}" --wait OUTPUT_QUIET ERROR_QUIET)
if(NOT result EQUAL 0 OR NOT EXISTS "${prefix}/system.reg")
  message(FATAL_ERROR "wineboot --init failed (${result}):\n${output}")
endif()
file(WRITE "${stamp}" "${version}")
message(STATUS "Wine prefix ready")
