# The page test's one dependency, playwright-core, installed from
# tests/web/package-lock.json into DIR (a copy of package.json and the lock
# in the build tree), with npm, never with a browser of its own. Run as the
# fixture of web.page. It never fails: without it the page test skips
# itself and says how to install it by hand.
#   cmake -DNPM=<npm> -DDIR=<dir> -P install_playwright.cmake
file(READ ${DIR}/package-lock.json lock)
string(JSON wanted GET "${lock}" packages node_modules/playwright-core version)
set(installed_json ${DIR}/node_modules/playwright-core/package.json)
if(EXISTS ${installed_json})
  file(READ ${installed_json} installed)
  string(JSON have GET "${installed}" version)
  if(have STREQUAL wanted)
    message(STATUS "playwright-core ${have} is installed in ${DIR}")
    return()
  endif()
endif()
set(ENV{PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD} 1)
execute_process(COMMAND ${NPM} ci --no-audit --no-fund --prefer-offline
                WORKING_DIRECTORY ${DIR} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(result EQUAL 0)
  message(STATUS "playwright-core ${wanted} installed in ${DIR}")
else()
  message(STATUS "npm ci in ${DIR} failed (${result}): the page test will skip itself\n${out}")
endif()
