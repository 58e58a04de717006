# Installs the npm package from its tarball into an empty folder, offline,
# as a user would: cmake -D NPM=<npm> -D TARBALL=<.tgz> -D DIR=<folder> -P ...
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
execute_process(COMMAND ${NPM} install --offline --no-audit --no-fund ${TARBALL}
                WORKING_DIRECTORY ${DIR} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "npm install of ${TARBALL} failed (${result})")
endif()
if(NOT EXISTS ${DIR}/node_modules/.bin/brenvik)
  message(FATAL_ERROR "the package installed no brenvik command")
endif()
