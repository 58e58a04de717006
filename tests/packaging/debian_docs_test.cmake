# WriteDebianDocs.cmake on a small LICENSE, CHANGELOG.md and manual page of
# its own: the exact copyright file and Debian changelog (two versions,
# weekdays, a paragraph, comments skipped, `code` quoted, text that CMake
# lists would split, lines wrapped within 78 columns), gzip -9n members, and
# the run stopped when CHANGELOG.md does not start at the project's version
# or a version heading has no date.
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}/tree/docs" "${SCRATCH}/out")
set(tree "${SCRATCH}/tree")
set(out "${SCRATCH}/out")

file(WRITE "${tree}/LICENSE" [==[MIT License

Copyright (c) 2011 the test authors

First paragraph of the licence.

SECOND PARAGRAPH.
]==])
file(WRITE "${tree}/docs/brenvik.1" ".TH BRENVIK 1\n")
set(changelog [==[# Changelog

Text before the first version is not copied.

## 2.0 (2000-02-29)

<!-- a note for the editors,
     over two lines -->
A paragraph that says what the version
is about.

### Fixed
- One `short` item.
- An item long enough to be wrapped onto a second line, with code that holds
  a semicolon and brackets: `;pAtChFiLe=/boot/phone_app.cxc` and `[-v]`, and
  a backslash: `C:\fw`.
<!-- one line -->

## 1.9 (2011-08-03)

### Added
- First.
]==])
file(WRITE "${tree}/CHANGELOG.md" "${changelog}")

function(run_script version outVar)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -DOUTPUT_DIR=${out}
                          -DVERSION=${version} "-DMAINTAINER=Test <test@example.invalid>"
                          -DGZIP=${GZIP} -P ${SCRIPT}
                  RESULT_VARIABLE status ERROR_VARIABLE errors)
  set(${outVar} "${status}" PARENT_SCOPE)
  set(errors "${errors}" PARENT_SCOPE)
endfunction()

function(expect_file name expected)
  file(READ "${out}/${name}" actual)
  if(NOT actual STREQUAL expected)
    message(SEND_ERROR "${name} is\n${actual}\nexpected\n${expected}")
  endif()
endfunction()

run_script(2.0 status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "WriteDebianDocs.cmake failed: ${errors}")
endif()

expect_file(copyright [==[Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: brenvik

Files: *
Copyright: 2011 the test authors
License: Expat
 First paragraph of the licence.
 .
 SECOND PARAGRAPH.
]==])

expect_file(changelog [==[brenvik (2.0) unstable; urgency=medium

  * A paragraph that says what the version is about.
  * Fixed:
    - One "short" item.
    - An item long enough to be wrapped onto a second line, with code that
      holds a semicolon and brackets: ";pAtChFiLe=/boot/phone_app.cxc" and
      "[-v]", and a backslash: "C:\fw".

 -- Test <test@example.invalid>  Tue, 29 Feb 2000 00:00:00 +0000

brenvik (1.9) unstable; urgency=medium

  * Added:
    - First.

 -- Test <test@example.invalid>  Wed, 03 Aug 2011 00:00:00 +0000
]==])

# Compressed copies: the same text, and no name or time in the gzip header
# (bytes 4 to 9: time, flags, OS; the flags byte 2 means "best compression").
foreach(pair "changelog.gz|${out}/changelog" "brenvik.1.gz|${tree}/docs/brenvik.1")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 compressed)
  list(GET pair 1 original)
  execute_process(COMMAND ${GZIP} -dc "${out}/${compressed}" OUTPUT_VARIABLE unpacked)
  file(READ "${original}" text)
  if(NOT unpacked STREQUAL text)
    message(SEND_ERROR "${compressed} does not unpack to ${original}")
  endif()
  file(READ "${out}/${compressed}" head LIMIT 10 HEX)
  if(NOT head MATCHES "^1f8b0800000000000203$")
    message(SEND_ERROR "${compressed} starts with ${head}, not a gzip -9n header")
  endif()
endforeach()

run_script(2.1 status)
if(status EQUAL 0 OR NOT errors MATCHES "starts at version '2.0'")
  message(SEND_ERROR "CHANGELOG.md at 2.0 passed for version 2.1: ${errors}")
endif()

string(REPLACE "## 1.9 (2011-08-03)" "## 1.9" changelog "${changelog}")
file(WRITE "${tree}/CHANGELOG.md" "${changelog}")
run_script(2.0 status)
if(status EQUAL 0 OR NOT errors MATCHES "## 1.9")
  message(SEND_ERROR "a version heading without a date passed: ${errors}")
endif()
