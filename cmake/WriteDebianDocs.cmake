# Writes the documents that Debian expects in a package, made from the files
# of the source tree:
#
#   cmake -DSOURCE_DIR=<tree> -DOUTPUT_DIR=<dir> -DVERSION=<version>
#         -DMAINTAINER=<"Name <address>"> -DGZIP=<gzip> -P WriteDebianDocs.cmake
#
#   copyright      LICENSE in Debian's machine-readable copyright format
#   changelog      CHANGELOG.md as a Debian changelog
#   changelog.gz   the same, compressed as Debian wants it (gzip -9n)
#   brenvik.1.gz   the manual page, compressed the same way
#
# CHANGELOG.md: each version is a "## <version> (<YYYY-MM-DD>)" heading,
# followed by "### <section>" headings and "- " items (continued on lines
# indented by two spaces) or plain paragraphs; HTML comments are skipped and
# `code` becomes "code". Its newest version must be VERSION.
foreach(variable SOURCE_DIR OUTPUT_DIR VERSION MAINTAINER GZIP)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "WriteDebianDocs.cmake needs -D${variable}=...")
  endif()
endforeach()

# Text goes through CMake lists line by line and word by word, so the
# characters that lists treat specially are swapped for control characters
# on reading and swapped back on writing.
string(ASCII 1 kSemicolon)
string(ASCII 2 kOpenBracket)
string(ASCII 3 kCloseBracket)
string(ASCII 4 kBackslash)

function(read_lines path outVar)
  file(READ "${path}" text)
  string(REPLACE "\r" "" text "${text}")
  string(REPLACE "\\" "${kBackslash}" text "${text}")
  string(REPLACE ";" "${kSemicolon}" text "${text}")
  string(REPLACE "[" "${kOpenBracket}" text "${text}")
  string(REPLACE "]" "${kCloseBracket}" text "${text}")
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(${outVar} "${lines}" PARENT_SCOPE)
endfunction()

function(write_text path)
  string(CONCAT text ${ARGN})
  string(REPLACE "${kBackslash}" "\\" text "${text}")
  string(REPLACE "${kSemicolon}" ";" text "${text}")
  string(REPLACE "${kOpenBracket}" "[" text "${text}")
  string(REPLACE "${kCloseBracket}" "]" text "${text}")
  file(WRITE "${path}" "${text}")
endfunction()

function(gzip_to input output)
  execute_process(COMMAND "${GZIP}" -9 -n -c "${input}" OUTPUT_FILE "${output}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${GZIP} could not compress ${input}")
  endif()
endfunction()

# Fills lines of at most 78 columns with the words of `text`: the first line
# starts with `first`, the others with `rest`.
function(wrap text first rest outVar)
  string(REGEX MATCHALL "[^ ]+" words "${text}")
  set(result "")
  set(line "${first}")
  set(lineHasWord FALSE)
  foreach(word IN LISTS words)
    string(LENGTH "${line} ${word}" length)
    if(lineHasWord AND length GREATER 78)
      string(APPEND result "${line}\n")
      set(line "${rest}${word}")
    elseif(lineHasWord)
      string(APPEND line " ${word}")
    else()
      string(APPEND line "${word}")
    endif()
    set(lineHasWord TRUE)
  endforeach()
  set(${outVar} "${result}${line}\n" PARENT_SCOPE)
endfunction()

# --- copyright ---------------------------------------------------------------

read_lines("${SOURCE_DIR}/LICENSE" licenseLines)
set(holder "")
set(licenseText "")
foreach(line IN LISTS licenseLines)
  if(holder STREQUAL "")
    if(line MATCHES "^Copyright \\(c\\) (.+)$")
      set(holder "${CMAKE_MATCH_1}")
    endif()
  elseif(line STREQUAL "")
    if(NOT licenseText STREQUAL "")
      string(APPEND licenseText " .\n")
    endif()
  else()
    string(APPEND licenseText " ${line}\n")
  endif()
endforeach()
if(holder STREQUAL "" OR licenseText STREQUAL "")
  message(FATAL_ERROR "LICENSE holds no \"Copyright (c) ...\" line followed by the licence")
endif()
# Debian's name for the MIT licence in this wording is "Expat".
write_text("${OUTPUT_DIR}/copyright"
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: brenvik\n"
  "\n"
  "Files: *\n"
  "Copyright: ${holder}\n"
  "License: Expat\n"
  "${licenseText}")

# --- changelog ---------------------------------------------------------------

# RFC 5322 date of midnight UTC on `isoDate` (YYYY-MM-DD), as Debian
# changelogs give it: "Wed, 16 Dec 2026 00:00:00 +0000".
function(changelog_date isoDate outVar)
  string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$" matched "${isoDate}")
  if(NOT matched)
    message(FATAL_ERROR "CHANGELOG.md: '${isoDate}' is not a date of the form YYYY-MM-DD")
  endif()
  set(year ${CMAKE_MATCH_1})
  set(twoDigitDay ${CMAKE_MATCH_3})
  string(REGEX REPLACE "^0" "" month "${CMAKE_MATCH_2}")
  string(REGEX REPLACE "^0" "" day "${twoDigitDay}")
  # The day of the week (0 = Sunday), by Sakamoto's method.
  set(monthOffsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR monthIndex "${month} - 1")
  list(GET monthOffsets ${monthIndex} offset)
  set(y ${year})
  if(month LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET weekdays ${weekday} weekdayName)
  list(GET months ${monthIndex} monthName)
  set(${outVar} "${weekdayName}, ${twoDigitDay} ${monthName} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

read_lines("${SOURCE_DIR}/CHANGELOG.md" changelogLines)
set(changelog "")
set(entry "")          # the version of the entry being read
set(entryText "")
set(item "")           # the item being gathered: "-" for a list item, "p" for a paragraph
set(itemText "")
set(inComment FALSE)
set(newestVersion "")

macro(end_item)
  if(NOT item STREQUAL "")
    string(REGEX REPLACE "`([^`]*)`" "\"\\1\"" itemText "${itemText}")
    if(item STREQUAL "-")
      wrap("${itemText}" "    - " "      " wrapped)
    else()
      wrap("${itemText}" "  * " "    " wrapped)
    endif()
    string(APPEND entryText "${wrapped}")
  endif()
  set(item "")
  set(itemText "")
endmacro()

macro(end_entry)
  end_item()
  if(NOT entry STREQUAL "")
    if(entryText STREQUAL "")
      message(FATAL_ERROR "CHANGELOG.md: version ${entry} lists no change")
    endif()
    if(NOT changelog STREQUAL "")
      string(APPEND changelog "\n")
    endif()
    string(APPEND changelog "brenvik (${entry}) unstable${kSemicolon} urgency=medium\n\n"
                            "${entryText}\n -- ${MAINTAINER}  ${entryDate}\n")
  endif()
  set(entry "")
  set(entryText "")
endmacro()

foreach(line IN LISTS changelogLines)
  if(inComment)
    if(line MATCHES "-->")
      set(inComment FALSE)
    endif()
    continue()
  endif()
  if(line MATCHES "^[ ]*<!--")
    end_item()
    if(NOT line MATCHES "-->")
      set(inComment TRUE)
    endif()
    continue()
  endif()
  if(line MATCHES "^## ([^ ]+) \\(([^)]*)\\)[ ]*$")
    set(version "${CMAKE_MATCH_1}")
    set(isoDate "${CMAKE_MATCH_2}")
    end_entry()
    set(entry "${version}")
    changelog_date("${isoDate}" entryDate)
    if(newestVersion STREQUAL "")
      set(newestVersion "${entry}")
    endif()
  elseif(line MATCHES "^##")
    if(line MATCHES "^## ")
      message(FATAL_ERROR "CHANGELOG.md: '${line}' is not of the form '## <version> (<YYYY-MM-DD>)'")
    endif()
    if(entry STREQUAL "")
      continue()
    endif()
    end_item()
    string(REGEX REPLACE "^#+[ ]*" "" heading "${line}")
    string(APPEND entryText "  * ${heading}:\n")
  elseif(entry STREQUAL "" OR line MATCHES "^#")
    continue()  # the title and the text before the first version
  elseif(line MATCHES "^[ ]*$")
    end_item()
  elseif(line MATCHES "^- (.*)$")
    set(text "${CMAKE_MATCH_1}")
    end_item()
    set(item "-")
    set(itemText "${text}")
  elseif(item STREQUAL "")
    set(item "p")
    set(itemText "${line}")
  else()
    string(APPEND itemText " ${line}")
  endif()
endforeach()
end_entry()

if(NOT newestVersion STREQUAL VERSION)
  message(FATAL_ERROR "CHANGELOG.md starts at version '${newestVersion}', "
                      "but the project's version is ${VERSION}: add an entry for ${VERSION}")
endif()
write_text("${OUTPUT_DIR}/changelog" "${changelog}")
gzip_to("${OUTPUT_DIR}/changelog" "${OUTPUT_DIR}/changelog.gz")

# --- manual page -------------------------------------------------------------

gzip_to("${SOURCE_DIR}/docs/brenvik.1" "${OUTPUT_DIR}/brenvik.1.gz")
