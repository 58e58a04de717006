# Stages the npm package's files and packs them with `npm pack`.
# Called by npm/CMakeLists.txt with SOURCE, LICENSE, PACKAGE_JSON, CLI, API
# (the two built .js files, each with its .wasm beside it), STAGE, NPM and
# TARBALL.
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/bin ${STAGE}/lib)
file(COPY ${SOURCE}/bin/brenvik.js DESTINATION ${STAGE}/bin
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(COPY ${SOURCE}/lib/cli-files.js ${SOURCE}/lib/cli-signals.js ${SOURCE}/lib/cli-worker.js ${SOURCE}/lib/core.js ${SOURCE}/lib/index.d.ts ${SOURCE}/lib/index.js
          ${SOURCE}/lib/index.mjs ${SOURCE}/lib/input-pieces.js ${SOURCE}/lib/node-run.js ${SOURCE}/lib/run-worker.js
          ${SOURCE}/lib/temporary-files.js DESTINATION ${STAGE}/lib)
foreach(built ${CLI} ${API})
  string(REGEX REPLACE "\\.js$" ".wasm" wasm "${built}")
  file(COPY ${built} ${wasm} DESTINATION ${STAGE}/lib)
endforeach()
file(COPY ${SOURCE}/README.md ${LICENSE} ${PACKAGE_JSON} DESTINATION ${STAGE})

get_filename_component(destination ${TARBALL} DIRECTORY)
set(work ${STAGE}-pack)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
execute_process(COMMAND ${NPM} pack --offline --ignore-scripts --silent --pack-destination ${work} ${STAGE}
                RESULT_VARIABLE result OUTPUT_VARIABLE packed OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "npm pack failed (${result})")
endif()
# npm names the file by the package's semantic version (1.3.0); the tool's
# own is 1.03.
file(GLOB tarballs ${work}/*.tgz)
list(LENGTH tarballs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "npm pack wrote ${count} tarballs: ${tarballs}")
endif()
file(MAKE_DIRECTORY ${destination})
file(COPY_FILE ${tarballs} ${TARBALL})
file(REMOVE_RECURSE ${work})
