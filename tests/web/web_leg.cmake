# The web page (web/), built from the emscripten build of the Node leg into
# build/wasm/web, and its test in a real browser: Debian's Chromium, driven
# by playwright-core (installed here with `npm ci`, from package-lock.json),
# loads the page from a server on 127.0.0.1, gives it files, generates, and
# compares every download with what the native brenvik writes. Comes with the
# Node leg (BRENVIK_NODE_TESTS, the `wasm` preset). Without Chromium or
# playwright-core the test skips itself, loudly; on CI (CI=true) it fails.
if(NOT TARGET brenvik_npm)
  return()
endif()

set(BRENVIK_WEB_DIR ${CMAKE_BINARY_DIR}/web)
add_subdirectory(${PROJECT_SOURCE_DIR}/web ${CMAKE_BINARY_DIR}/web-page)

add_test(NAME web.page COMMAND ${BRENVIK_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/web/page.test.js)
set_tests_properties(web.page PROPERTIES
  ENVIRONMENT "BRENVIK_WEB_DIR=${BRENVIK_WEB_DIR};BRENVIK_NATIVE=$<TARGET_FILE:brenvik>;BRENVIK_EXAMPLES=${PROJECT_SOURCE_DIR}/examples;BRENVIK_WEB_WORK=${CMAKE_CURRENT_BINARY_DIR}/web_page"
  SKIP_REGULAR_EXPRESSION "web test skipped"
  LABELS "node;web"
  TIMEOUT 300)
