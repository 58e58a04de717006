# Run by CPack after it has built the ZIP archive (CPACK_POST_BUILD_SCRIPTS,
# Windows builds): writes the archive again from the same staged files, in
# the order of their names and with its times in UTC. CPack lists files in
# the order the file system returns them, which differs between file
# systems, and ZIP keeps MS-DOS times, which are local times. So the archive
# is the same wherever it is built (with SOURCE_DATE_EPOCH set, the times
# are that moment at the latest).
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.zip$")
    continue()
  endif()
  # The archive holds one directory, the package's name, with the staged files.
  get_filename_component(top "${CPACK_TEMPORARY_DIRECTORY}" NAME)
  get_filename_component(stage "${CPACK_TEMPORARY_DIRECTORY}" DIRECTORY)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${stage}" "${stage}/${top}/*")
  list(SORT files)
  file(REMOVE "${package}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env TZ=UTC
                          "${CMAKE_COMMAND}" -E tar cf "${package}" --format=zip -- ${files}
                  WORKING_DIRECTORY "${stage}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT EXISTS "${package}")
    message(FATAL_ERROR "could not write ${package} again in name order")
  endif()
endforeach()
