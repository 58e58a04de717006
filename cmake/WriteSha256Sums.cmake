# Run by CPack after it has built the packages (CPACK_POST_BUILD_SCRIPTS):
# writes SHA256SUMS into the directory the packages go to, one
# "<sha256>  <file name>" line per package, as "sha256sum -c SHA256SUMS"
# checks them there.
set(sums "")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  file(SHA256 "${package}" sum)
  get_filename_component(name "${package}" NAME)
  string(APPEND sums "${sum}  ${name}\n")
endforeach()
if(sums STREQUAL "")
  message(FATAL_ERROR "CPack reported no package file")
endif()
file(WRITE "${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS" "${sums}")
message(STATUS "CPack: - checksums: ${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS")
