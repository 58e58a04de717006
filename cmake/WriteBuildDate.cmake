# Writes the header that holds the build date of the banner:
#
#   cmake -DOUTPUT=<header> -P WriteBuildDate.cmake
#
# The date reads like "Aug  3 2011": the English month in three letters, the
# day right-aligned in two places, the year. When SOURCE_DATE_EPOCH is set
# (reproducible builds) it is that moment's date in UTC, otherwise today's
# local date. The header is rewritten only when the date changes, so a build
# on the same day recompiles nothing.
if(NOT DEFINED OUTPUT)
  message(FATAL_ERROR "WriteBuildDate.cmake needs -DOUTPUT=<header>")
endif()

# string(TIMESTAMP) takes the time from SOURCE_DATE_EPOCH when that is set
# (and stops with an error when it is not a whole number).
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  string(TIMESTAMP today "%Y;%m;%d")
else()
  string(TIMESTAMP today "%Y;%m;%d" UTC)
endif()
list(GET today 0 year)
list(GET today 1 month)
list(GET today 2 day)

set(monthNames Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
string(REGEX REPLACE "^0" "" month "${month}")
math(EXPR month "${month} - 1")
list(GET monthNames ${month} monthName)
string(REGEX REPLACE "^0" " " day "${day}")

string(CONCAT content
  "// Written by cmake/WriteBuildDate.cmake when brenvik is built.\n"
  "#define BRENVIK_BUILD_DATE \"${monthName} ${day} ${year}\"\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" written)
  if(written STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
