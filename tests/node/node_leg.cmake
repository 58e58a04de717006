# The Node leg: the npm package built with emscripten (npm/, through the
# `wasm` preset), installed from its tarball, and the end-to-end suites of
# brenvik_tests run once more against its `brenvik` command under Node, as
# the Windows leg runs them under Wine; then Node's own test runner on the
# in-memory API and on what the suites cannot do to the command (signals).
# Needs emscripten (with node-acorn), Node 18 or newer and npm; without them
# the leg is skipped, loudly.
option(BRENVIK_NODE_TESTS "Build the npm package with emscripten and run the end-to-end tests under Node" OFF)
if(NOT BRENVIK_NODE_TESTS)
  return()
endif()

find_program(BRENVIK_EMCMAKE emcmake)
find_program(BRENVIK_NODE node)
find_program(BRENVIK_NPM npm)
set(missing "")
foreach(tool BRENVIK_EMCMAKE BRENVIK_NODE BRENVIK_NPM)
  if(NOT ${tool})
    string(APPEND missing " ${tool}")
  endif()
endforeach()
if(missing)
  set(missing "not found:${missing} (on Debian: apt-get install emscripten node-acorn npm)")
  if("$ENV{CI}")
    message(FATAL_ERROR "Node leg cannot run on CI: ${missing}")
  endif()
  message(WARNING "Node leg skipped: the npm package is not built or tested; ${missing}")
  add_test(NAME node.skipped COMMAND ${CMAKE_COMMAND} -E echo "Node leg skipped: ${missing}")
  set_tests_properties(node.skipped PROPERTIES SKIP_REGULAR_EXPRESSION "Node leg skipped")
  return()
endif()
message(STATUS "Node leg: the npm package under ${BRENVIK_NODE}")

# The package, built into this tree on every build (the inner build is a
# quick no-op when nothing changed) and packed as brenvik-<version>.tgz
# beside this tree's other results.
include(ExternalProject)
set(BRENVIK_EMSCRIPTEN_DIR ${CMAKE_BINARY_DIR}/emscripten)
set(BRENVIK_NPM_TARBALL ${CMAKE_BINARY_DIR}/brenvik-${PROJECT_VERSION}.tgz)
ExternalProject_Add(brenvik_npm
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${BRENVIK_EMSCRIPTEN_DIR}
  CONFIGURE_COMMAND ${BRENVIK_EMCMAKE} ${CMAKE_COMMAND} -S <SOURCE_DIR> -B <BINARY_DIR> -G ${CMAKE_GENERATOR}
                    -DCMAKE_BUILD_TYPE=Release -DBRENVIK_WERROR=ON -DBRENVIK_BUILD_TESTS=OFF
                    -DBRENVIK_STATIC_CXX_RUNTIME=OFF -DBRENVIK_NPM_PACK_DESTINATION=${CMAKE_BINARY_DIR}
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR>
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${BRENVIK_NPM_TARBALL}
)
add_dependencies(brenvik_tests brenvik_npm)

# Installed as a user would, offline, into an empty folder, once per test run.
set(BRENVIK_NODE_INSTALL ${CMAKE_BINARY_DIR}/node-install)
set(BRENVIK_UNDER_NODE ${BRENVIK_NODE_INSTALL}/node_modules/.bin/brenvik)
add_test(NAME node.install
         COMMAND ${CMAKE_COMMAND} -D NPM=${BRENVIK_NPM} -D TARBALL=${BRENVIK_NPM_TARBALL}
                 -D DIR=${BRENVIK_NODE_INSTALL} -P ${CMAKE_CURRENT_SOURCE_DIR}/node/install_package.cmake)
set_tests_properties(node.install PROPERTIES FIXTURES_SETUP node_package LABELS node TIMEOUT 300)

# Every end-to-end case runs under Node as well, on the real file system.
gtest_discover_tests(brenvik_tests
  TEST_PREFIX "node."
  TEST_FILTER "DriverTest.*:PatchOutputTest.*:OptionsTest.*:ExplainTest.*:OutcomeTest.*"
  DISCOVERY_TIMEOUT 60
  PROPERTIES
    ENVIRONMENT "BRENVIK_TEST_COMMAND=${BRENVIK_UNDER_NODE}"
    FIXTURES_REQUIRED node_package
    LABELS node
)

# The bundled example through both builds: the same console text and the
# same patch file, byte for byte.
add_test(NAME node.same_output_as_linux
         COMMAND ${CMAKE_COMMAND} -D LINUX_PROGRAM=$<TARGET_FILE:brenvik> -D WINDOWS_PROGRAM=${BRENVIK_UNDER_NODE}
                 -D EXAMPLES=${PROJECT_SOURCE_DIR}/examples -D WORK=${CMAKE_CURRENT_BINARY_DIR}/same_output_node
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/windows/compare_with_linux.cmake)
set_tests_properties(node.same_output_as_linux PROPERTIES FIXTURES_REQUIRED node_package LABELS node TIMEOUT 120)

# The API and the command's signals, with Node's test runner.
file(GLOB node_test_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/npm/test/*.test.js)
add_test(NAME node.package_tests COMMAND ${BRENVIK_NODE} --test ${node_test_files})
set_tests_properties(node.package_tests PROPERTIES
  ENVIRONMENT "BRENVIK_PACKAGE=${BRENVIK_NODE_INSTALL}/node_modules/brenvik;BRENVIK_NATIVE=$<TARGET_FILE:brenvik>;BRENVIK_EXAMPLES=${PROJECT_SOURCE_DIR}/examples"
  FIXTURES_REQUIRED node_package
  LABELS node
  TIMEOUT 300)
