# GoogleTest built in this tree from its sources, for builds whose standard
# library is not the one the system's GoogleTest was built against (Debian's
# libgtest-dev is built with libstdc++; the `libcxx` preset uses libc++).
#
#   -DBRENVIK_GTEST_SOURCE_DIR=/usr/src/googletest   (Debian: package googletest)
#
# find_package(GTest) in tests/ is then answered by these targets instead of
# the system's libraries. Included before the project's warning flags, so
# GoogleTest is compiled with its own flags only.
if(NOT EXISTS ${BRENVIK_GTEST_SOURCE_DIR}/googletest/CMakeLists.txt)
  message(FATAL_ERROR "BRENVIK_GTEST_SOURCE_DIR=${BRENVIK_GTEST_SOURCE_DIR} holds no GoogleTest "
                      "sources (on Debian: apt-get install googletest)")
endif()

set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)

include(FetchContent)
FetchContent_Declare(GTest SOURCE_DIR ${BRENVIK_GTEST_SOURCE_DIR} OVERRIDE_FIND_PACKAGE)
FetchContent_MakeAvailable(GTest)

# The names that find_package(GTest) gives, for the targets built here.
foreach(library gtest gtest_main)
  if(NOT TARGET GTest::${library})
    add_library(GTest::${library} ALIAS ${library})
  endif()
endforeach()
message(STATUS "GoogleTest: built from ${BRENVIK_GTEST_SOURCE_DIR}")
