# WriteBuildDate.cmake: the banner's date for chosen SOURCE_DATE_EPOCH values,
# taken in UTC even where local time is already the next day (TZ=UTC-14 is
# fourteen hours ahead); today's date without it; a header that is left
# alone when the date has not changed; a bad value stops the build.
set(header "${SCRATCH}/brenvik_build_date.h")
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
set(failures 0)

function(write_date epoch outVar)
  if(epoch STREQUAL "")
    set(environment --unset=SOURCE_DATE_EPOCH)
  else()
    set(environment SOURCE_DATE_EPOCH=${epoch})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC-14 ${environment}
                          ${CMAKE_COMMAND} -DOUTPUT=${header} -P ${SCRIPT}
                  RESULT_VARIABLE status ERROR_VARIABLE errors)
  set(date "")
  if(status EQUAL 0)
    file(READ "${header}" text)
    if(text MATCHES "#define BRENVIK_BUILD_DATE \"([^\"]*)\"")
      set(date "${CMAKE_MATCH_1}")
    endif()
  endif()
  set(${outVar} "${date}" PARENT_SCOPE)
endfunction()

function(expect what actual expected)
  if(NOT actual STREQUAL expected)
    message(SEND_ERROR "${what}: '${actual}', expected '${expected}'")
  endif()
endfunction()

foreach(case
    "1312329600|Aug  3 2011"    # midnight UTC; one-digit day padded with a space
    "1312415999|Aug  3 2011"    # the last second of that day in UTC
    "951782400|Feb 29 2000"
    "1797465600|Dec 17 2026"
    "0|Jan  1 1970")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 epoch)
  list(GET case 1 expected)
  write_date("${epoch}" date)
  expect("SOURCE_DATE_EPOCH=${epoch}" "${date}" "${expected}")
endforeach()

write_date("" date)
if(NOT date MATCHES "^(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] [0-9][0-9][0-9][0-9]$")
  message(SEND_ERROR "without SOURCE_DATE_EPOCH: '${date}' is not a date like 'Aug  3 2011'")
endif()

# The same date again: the header keeps its time, so nothing is compiled again.
write_date(1312329600 date)
execute_process(COMMAND touch -d @0 "${header}")
write_date(1312329600 date)
file(TIMESTAMP "${header}" written "%s" UTC)
expect("time of a header rewritten with the same date" "${written}" "0")

execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=yesterday
                        ${CMAKE_COMMAND} -DOUTPUT=${header} -P ${SCRIPT}
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(status EQUAL 0)
  message(SEND_ERROR "SOURCE_DATE_EPOCH=yesterday was accepted")
endif()
