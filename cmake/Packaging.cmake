# Installation and packages.
#
#   cmake --install build/default --prefix /usr/local     installs the tool
#   cmake --build --preset default --target package        builds a package
#
# On Linux: bin/brenvik, the manual page (compressed) in share/man/man1 and,
# in share/doc/brenvik, the README, the bundled example, the licence as a
# Debian copyright file and CHANGELOG.md as a Debian changelog; the package is
# a Debian package. On Windows: brenvik.exe, the README, LICENSE, CHANGELOG.md
# and the example at the top of a ZIP archive. Either package target also
# writes SHA256SUMS beside the package.

set(BRENVIK_PACKAGE_MAINTAINER "brenvik maintainers <maintainers@brenvik.invalid>"
    CACHE STRING "Maintainer named in the packages")

if(WIN32)
  set(BRENVIK_INSTALL_DOCDIR .)
  install(TARGETS brenvik RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION .)
else()
  # The copyright file, the changelog and the manual page as Debian wants
  # them, made from LICENSE, CHANGELOG.md and docs/brenvik.1 at build time.
  find_program(BRENVIK_GZIP gzip REQUIRED)
  set(BRENVIK_DEBIAN_DOCS_DIR ${CMAKE_BINARY_DIR}/debian-docs)
  set(BRENVIK_DEBIAN_DOCS
      ${BRENVIK_DEBIAN_DOCS_DIR}/copyright
      ${BRENVIK_DEBIAN_DOCS_DIR}/changelog.gz
      ${BRENVIK_DEBIAN_DOCS_DIR}/brenvik.1.gz)
  add_custom_command(
    OUTPUT ${BRENVIK_DEBIAN_DOCS} ${BRENVIK_DEBIAN_DOCS_DIR}/changelog
    COMMAND ${CMAKE_COMMAND} -E make_directory ${BRENVIK_DEBIAN_DOCS_DIR}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT_DIR=${BRENVIK_DEBIAN_DOCS_DIR}
            -DVERSION=${PROJECT_VERSION} -DMAINTAINER=${BRENVIK_PACKAGE_MAINTAINER}
            -DGZIP=${BRENVIK_GZIP} -P ${PROJECT_SOURCE_DIR}/cmake/WriteDebianDocs.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
            ${PROJECT_SOURCE_DIR}/docs/brenvik.1 ${PROJECT_SOURCE_DIR}/cmake/WriteDebianDocs.cmake
    COMMENT "Debian copyright file, changelog and manual page"
    VERBATIM)
  add_custom_target(brenvik_debian_docs ALL DEPENDS ${BRENVIK_DEBIAN_DOCS})

  set(BRENVIK_INSTALL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
  install(TARGETS brenvik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${BRENVIK_DEBIAN_DOCS_DIR}/brenvik.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${BRENVIK_DEBIAN_DOCS_DIR}/copyright ${BRENVIK_DEBIAN_DOCS_DIR}/changelog.gz
          DESTINATION ${BRENVIK_INSTALL_DOCDIR})
  # Only in the Debian package (CPACK_INSTALL_CMAKE_PROJECTS below): the tags
  # lintian is told to expect, each with its reason.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME brenvik
          COMPONENT debian EXCLUDE_FROM_ALL)
endif()
# The README for those who installed the tool: using it comes first, and no
# build steps (those are in the project's own README).
install(FILES ${PROJECT_SOURCE_DIR}/packaging/README.md DESTINATION ${BRENVIK_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/README.md
              ${PROJECT_SOURCE_DIR}/examples/patch.elf
              ${PROJECT_SOURCE_DIR}/examples/firmware.bin
              ${PROJECT_SOURCE_DIR}/examples/header.txt
        DESTINATION ${BRENVIK_INSTALL_DOCDIR}/examples)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/examples/build.sh
        DESTINATION ${BRENVIK_INSTALL_DOCDIR}/examples)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/patch ${PROJECT_SOURCE_DIR}/examples/firmware
        DESTINATION ${BRENVIK_INSTALL_DOCDIR}/examples)

set(CPACK_PACKAGE_NAME brenvik)
set(CPACK_PACKAGE_VENDOR "brenvik")
set(CPACK_PACKAGE_CONTACT "${BRENVIK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turns compiled phone patches (ELF) into VKP patch files")
# The long description, in lines short enough for a package listing.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "brenvik reads an ELF32 file whose loadable segments sit at absolute phone\n"
  "addresses and one or more firmware images of the phone (raw flash dumps,\n"
  "BABE images, CXC containers). For every patched byte it finds the\n"
  "firmware file that holds the address, reads the byte there now and writes\n"
  "VKP text patch files with the old and new bytes side by side.")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME brenvik-${PROJECT_VERSION}-windows)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BRENVIK_PACKAGE_MAINTAINER}")
  # Everything that a plain install installs, and the lintian overrides.
  set(CPACK_INSTALL_CMAKE_PROJECTS
      "${CMAKE_BINARY_DIR};brenvik;ALL;/"
      "${CMAKE_BINARY_DIR};brenvik;debian;/")
  find_program(BRENVIK_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(BRENVIK_DPKG_SHLIBDEPS)
    # The exact library versions the built binary needs.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
  endif()
endif()

# After CPack, so that the package does not depend on the file system it is
# built on: the ZIP archive's files in name order; the Debian package packed
# again by dpkg-deb with a file-system-independent Installed-Size. Then
# SHA256SUMS beside the package, in the form that "sha256sum -c" checks.
if(WIN32)
  list(APPEND CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/SortZipEntries.cmake)
else()
  list(APPEND CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/RepackDeb.cmake)
endif()
list(APPEND CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/WriteSha256Sums.cmake)

include(CPack)
