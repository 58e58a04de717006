# Run by CPack after it has built the Debian package (CPACK_POST_BUILD_SCRIPTS,
# Linux builds). CPack counts the sizes that the file system gives its
# directories into the package's Installed-Size (4 KiB each on ext4, a few
# bytes on tmpfs), so the same files staged on two file systems would give
# two different packages. This packs CPack's staged files and control data
# again with dpkg-deb, with Installed-Size counted as dpkg-gencontrol counts
# it: whole KiB per file, one per directory. dpkg-deb sorts the files, owns
# them by root and, with SOURCE_DATE_EPOCH set, clamps their times to it.
# Without dpkg-deb, CPack's package is kept as it is.
find_program(DPKG_DEB dpkg-deb)
if(NOT DPKG_DEB)
  message(STATUS "CPack: - dpkg-deb not found: Installed-Size is CPack's, "
                 "which depends on the file system")
  return()
endif()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(stage "${CPACK_TEMPORARY_DIRECTORY}")
  get_filename_component(root "${stage}/../dpkg-deb-root" ABSOLUTE)
  file(REMOVE_RECURSE "${root}")
  file(MAKE_DIRECTORY "${root}/DEBIAN")

  # The staged tree holds the package's files under its top directories
  # (usr/) beside the control files CPack made (control, md5sums, ...).
  file(GLOB entries LIST_DIRECTORIES true "${stage}/*")
  set(installedSize 0)
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY "${entry}")
      file(COPY "${entry}" DESTINATION "${root}")
      get_filename_component(top "${entry}" NAME)
      file(GLOB_RECURSE files LIST_DIRECTORIES true "${root}/${top}/*")
      list(APPEND files "${root}/${top}")
      foreach(file IN LISTS files)
        if(IS_DIRECTORY "${file}" OR IS_SYMLINK "${file}")
          math(EXPR installedSize "${installedSize} + 1")
        else()
          file(SIZE "${file}" size)
          math(EXPR installedSize "${installedSize} + (${size} + 1023) / 1024")
        endif()
      endforeach()
    endif()
  endforeach()

  file(READ "${stage}/control" control)
  string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${installedSize}\n"
         control "${control}")
  file(WRITE "${root}/DEBIAN/control" "${control}")
  foreach(controlFile md5sums conffiles postinst postrm preinst prerm shlibs triggers)
    if(EXISTS "${stage}/${controlFile}")
      file(COPY "${stage}/${controlFile}" DESTINATION "${root}/DEBIAN")
    endif()
  endforeach()

  execute_process(COMMAND "${DPKG_DEB}" --root-owner-group -Zgzip --build "${root}" "${package}"
                  OUTPUT_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb could not pack ${package}")
  endif()
  message(STATUS "CPack: - packed again by dpkg-deb (Installed-Size: ${installedSize})")
endforeach()
