# Installation and packages.
#
#   cmake --install build/default --prefix /usr/local     installs the tool
#   cmake --build --preset default --target package        builds a package
#
# On Linux: bin/brenvik, the manual page in share/man/man1 and, in
# share/doc/brenvik, the README and the bundled example; the package is a
# Debian package. On Windows: brenvik.exe, the README and the example at the
# top of a ZIP archive.

if(WIN32)
  set(BRENVIK_INSTALL_DOCDIR .)
  install(TARGETS brenvik RUNTIME DESTINATION .)
else()
  set(BRENVIK_INSTALL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
  install(TARGETS brenvik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/docs/brenvik.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${BRENVIK_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/README.md
              ${PROJECT_SOURCE_DIR}/examples/patch.elf
              ${PROJECT_SOURCE_DIR}/examples/firmware.bin
              ${PROJECT_SOURCE_DIR}/examples/header.txt
        DESTINATION ${BRENVIK_INSTALL_DOCDIR}/examples)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/examples/build.sh
        DESTINATION ${BRENVIK_INSTALL_DOCDIR}/examples)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/patch ${PROJECT_SOURCE_DIR}/examples/firmware
        DESTINATION ${BRENVIK_INSTALL_DOCDIR}/examples)

set(BRENVIK_PACKAGE_MAINTAINER "brenvik maintainers <maintainers@brenvik.invalid>"
    CACHE STRING "Maintainer named in the packages")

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
  find_program(BRENVIK_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(BRENVIK_DPKG_SHLIBDEPS)
    # The exact library versions the built binary needs.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
  endif()
endif()

include(CPack)
