# The Windows leg: the end-to-end suites of brenvik_tests once more, this time
# starting brenvik.exe (cross-built with the `windows` preset into this build
# tree) under Wine. Needs the MinGW-w64 cross compiler and Wine; without them
# the leg is skipped, loudly.
option(BRENVIK_WINE_TESTS "Cross-build brenvik.exe and run the end-to-end tests under Wine" ON)

find_program(BRENVIK_MINGW_CXX x86_64-w64-mingw32-g++)
find_program(BRENVIK_WINE wine)
find_program(BRENVIK_WINEBOOT wineboot)
find_program(BRENVIK_WINESERVER wineserver)

set(missing "")
if(NOT BRENVIK_WINE_TESTS)
  set(missing "BRENVIK_WINE_TESTS is OFF")
else()
  foreach(tool BRENVIK_MINGW_CXX BRENVIK_WINE BRENVIK_WINEBOOT BRENVIK_WINESERVER)
    if(NOT ${tool})
      string(APPEND missing " ${tool}")
    endif()
  endforeach()
  if(missing)
    set(missing "not found:${missing} (on Debian: apt-get install g++-mingw-w64-x86-64 wine wine64)")
  endif()
endif()

if(missing AND BRENVIK_WINE_TESTS AND "$ENV{CI}")
  # CI installs both; a leg that silently went missing there would hide faults.
  message(FATAL_ERROR "Windows leg cannot run on CI: ${missing}")
elseif(missing)
  message(WARNING "Windows leg skipped: brenvik.exe is not tested under Wine; ${missing}")
  add_test(NAME wine.skipped
           COMMAND ${CMAKE_COMMAND} -E echo "Windows leg skipped: ${missing}")
  set_tests_properties(wine.skipped PROPERTIES SKIP_REGULAR_EXPRESSION "Windows leg skipped")
  return()
endif()
message(STATUS "Windows leg: brenvik.exe under ${BRENVIK_WINE}")

# brenvik.exe from the `windows` preset, built into this tree on every build
# (the inner build is a quick no-op when nothing changed).
include(ExternalProject)
set(BRENVIK_WINDOWS_DIR ${CMAKE_BINARY_DIR}/windows)
ExternalProject_Add(brenvik_windows
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${BRENVIK_WINDOWS_DIR}
  CONFIGURE_COMMAND ${CMAKE_COMMAND} -S <SOURCE_DIR> -B <BINARY_DIR> --preset windows -G ${CMAKE_GENERATOR}
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR>
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${BRENVIK_WINDOWS_DIR}/src/brenvik.exe
)
add_dependencies(brenvik_tests brenvik_windows)

# A Wine prefix of its own in the build tree, made ready once per test run
# by the wine.prefix fixture; every run of the tool goes through a small
# script that sets Wine's environment.
set(BRENVIK_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(BRENVIK_WINDOWS_EXE ${BRENVIK_WINDOWS_DIR}/src/brenvik.exe)
set(BRENVIK_UNDER_WINE ${CMAKE_CURRENT_BINARY_DIR}/brenvik-under-wine)
configure_file(windows/brenvik_under_wine.sh.in ${BRENVIK_UNDER_WINE} @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)

add_test(NAME wine.prefix
         COMMAND ${CMAKE_COMMAND} -D WINE=${BRENVIK_WINE} -D WINEBOOT=${BRENVIK_WINEBOOT}
                 -D WINESERVER=${BRENVIK_WINESERVER}
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/windows/start_wine_prefix.cmake)
set_tests_properties(wine.prefix PROPERTIES
  # No Mono or Gecko installers in a prefix that never needs them.
  ENVIRONMENT "WINEPREFIX=${BRENVIK_WINE_PREFIX};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=;LC_ALL=C.UTF-8"
  FIXTURES_SETUP wine_prefix
  TIMEOUT 300)

# Every end-to-end case runs under Wine as well. Wine works on the Linux file
# system here, so names that differ only in case, /dev/full and symbolic
# links behave as they do for the Linux build.
gtest_discover_tests(brenvik_tests
  TEST_PREFIX "wine."
  TEST_FILTER "DriverTest.*:PatchOutputTest.*:OptionsTest.*:ExplainTest.*:OutcomeTest.*:CheckTest.*:ApplyTest.*"
  DISCOVERY_TIMEOUT 60
  PROPERTIES
    ENVIRONMENT "BRENVIK_TEST_COMMAND=${BRENVIK_UNDER_WINE}"
    FIXTURES_REQUIRED wine_prefix
    LABELS wine
)

# The bundled example through both builds: the same console text and the
# same patch file, byte for byte.
add_test(NAME wine.same_output_as_linux
         COMMAND ${CMAKE_COMMAND} -D LINUX_PROGRAM=$<TARGET_FILE:brenvik> -D WINDOWS_PROGRAM=${BRENVIK_UNDER_WINE}
                 -D EXAMPLES=${PROJECT_SOURCE_DIR}/examples -D WORK=${CMAKE_CURRENT_BINARY_DIR}/same_output
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/windows/compare_with_linux.cmake)
set_tests_properties(wine.same_output_as_linux PROPERTIES FIXTURES_REQUIRED wine_prefix LABELS wine TIMEOUT 120)

# On a console the text is written as wide characters. A pseudo-terminal from
# script(1) makes Wine give the program a console, which shows the Cyrillic
# name only when it arrives as wide text. script reads its standard input, so
# that is /dev/null here whatever the test runner was given.
find_program(BRENVIK_SCRIPT script)
if(BRENVIK_SCRIPT)
  add_test(NAME wine.console
           COMMAND sh -c "exec '${BRENVIK_SCRIPT}' --quiet --return --command \"'${BRENVIK_UNDER_WINE}' -eнет.elf\" /dev/null </dev/null")
  set_tests_properties(wine.console PROPERTIES
    PASS_REGULAR_EXPRESSION "unable to read 'нет\\.elf'"
    FIXTURES_REQUIRED wine_prefix
    LABELS wine
    TIMEOUT 120)
else()
  message(STATUS "Windows leg: no script(1), so console output is not tested")
endif()
