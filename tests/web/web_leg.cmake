# The web page (web/), built from the emscripten build of the Node leg into
# build/wasm/web, and its test in a real browser: Debian's Chromium, driven
# by playwright-core (installed here with `npm ci`, from package-lock.json),
# loads the page from a server on 127.0.0.1, gives it files, generates, and
# compares every download with what the native brenvik writes. Comes with the
# Node leg (BRENVIK_NODE_TESTS, the `wasm` preset). With npm found, the
# fixture web.page.install installs playwright-core from the lock file into
# the build tree first. Without Chromium or playwright-core the test skips
# itself, saying how to run it (and so does this configure step: CTest
# shows no skipped test's output); on CI (CI=true) it fails.
if(NOT TARGET brenvik_npm)
  return()
endif()

set(BRENVIK_WEB_DIR ${CMAKE_BINARY_DIR}/web)
add_subdirectory(${PROJECT_SOURCE_DIR}/web ${CMAKE_BINARY_DIR}/web-page)

set(web_node ${CMAKE_CURRENT_BINARY_DIR}/web_node)
find_program(BRENVIK_NPM npm)
find_program(BRENVIK_CHROMIUM chromium PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT BRENVIK_CHROMIUM)
  message(STATUS "web.page will skip itself: /usr/bin/chromium not found (on Debian: apt-get install chromium)")
endif()
if(BRENVIK_NPM)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/web/package.json ${web_node}/package.json COPYONLY)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/web/package-lock.json ${web_node}/package-lock.json COPYONLY)
  add_test(NAME web.page.install
           COMMAND ${CMAKE_COMMAND} -DNPM=${BRENVIK_NPM} -DDIR=${web_node} -P ${CMAKE_CURRENT_SOURCE_DIR}/web/install_playwright.cmake)
  set_tests_properties(web.page.install PROPERTIES FIXTURES_SETUP web_playwright LABELS "node;web" TIMEOUT 600)
else()
  message(STATUS "web.page will skip itself unless playwright-core is installed: npm not found "
                 "(cd tests/web && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund)")
endif()

add_test(NAME web.page COMMAND ${BRENVIK_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/web/page.test.js)
set_tests_properties(web.page PROPERTIES
  ENVIRONMENT "BRENVIK_WEB_DIR=${BRENVIK_WEB_DIR};BRENVIK_NATIVE=$<TARGET_FILE:brenvik>;BRENVIK_EXAMPLES=${PROJECT_SOURCE_DIR}/examples;BRENVIK_WEB_WORK=${CMAKE_CURRENT_BINARY_DIR}/web_page;BRENVIK_WEB_NODE_MODULES=${web_node}/node_modules"
  SKIP_REGULAR_EXPRESSION "web test skipped"
  LABELS "node;web"
  TIMEOUT 600)
if(BRENVIK_NPM)
  set_tests_properties(web.page PROPERTIES FIXTURES_REQUIRED web_playwright)
endif()
