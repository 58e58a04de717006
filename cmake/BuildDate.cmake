# The banner's build date (src/cli/build_date.cpp). Every build runs
# WriteBuildDate.cmake, which writes brenvik_build_date.h with the day of the
# build, or of SOURCE_DATE_EPOCH when the build's environment sets it; the
# header changes, and build_date.cpp is compiled again, only when that day
# does. This works the same with every compiler (clang 14, for one, ignores
# SOURCE_DATE_EPOCH in __DATE__).
set(BRENVIK_BUILD_DATE_DIR ${CMAKE_BINARY_DIR}/generated)
add_custom_target(brenvik_build_date
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${BRENVIK_BUILD_DATE_DIR}/brenvik_build_date.h
          -P ${PROJECT_SOURCE_DIR}/cmake/WriteBuildDate.cmake
  BYPRODUCTS ${BRENVIK_BUILD_DATE_DIR}/brenvik_build_date.h
  COMMENT "Build date"
  VERBATIM
)
target_sources(brenvik_cli PRIVATE ${PROJECT_SOURCE_DIR}/src/cli/build_date.cpp)
target_include_directories(brenvik_cli PRIVATE ${BRENVIK_BUILD_DATE_DIR})
add_dependencies(brenvik_cli brenvik_build_date)
