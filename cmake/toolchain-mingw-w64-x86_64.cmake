# Cross build for 64-bit Windows with the MinGW-w64 toolchain (on Debian the
# g++-mingw-w64-x86-64 package). src/CMakeLists.txt links brenvik.exe
# statically with MinGW, so it needs no DLL beyond those of Windows itself.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(BRENVIK_MINGW_PREFIX x86_64-w64-mingw32 CACHE STRING "Target prefix of the MinGW-w64 tools")
set(CMAKE_CXX_COMPILER ${BRENVIK_MINGW_PREFIX}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${BRENVIK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
