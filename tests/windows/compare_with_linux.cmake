# Runs the Linux build and the Windows build (under Wine) on the bundled
# example, each in a scratch directory of its own, and compares what they
# printed and every byte of the patch files they wrote. Run with cmake -P:
#   -D LINUX_PROGRAM=<brenvik>  -D WINDOWS_PROGRAM=<brenvik-under-wine>
#   -D EXAMPLES=<examples directory>  -D WORK=<scratch directory>
foreach(leg linux windows)
  set(dir "${WORK}/${leg}")
  file(REMOVE_RECURSE "${dir}")
  file(MAKE_DIRECTORY "${dir}")
  file(COPY "${EXAMPLES}/patch.elf" "${EXAMPLES}/firmware.bin" DESTINATION "${dir}")
  string(TOUPPER "${leg}_PROGRAM" program)
  execute_process(COMMAND "${${program}}" -epatch.elf -ffirmware.bin -v
    WORKING_DIRECTORY "${dir}" RESULT_VARIABLE status_${leg} OUTPUT_FILE "${WORK}/${leg}.stdout")
endforeach()

if(NOT status_linux EQUAL 0 OR NOT status_windows EQUAL 0)
  message(FATAL_ERROR "exit status: Linux ${status_linux}, Windows ${status_windows}")
endif()
file(GLOB written RELATIVE "${WORK}/linux" "${WORK}/linux/*.vkp")
file(GLOB written_windows RELATIVE "${WORK}/windows" "${WORK}/windows/*.vkp")
if(NOT written STREQUAL written_windows OR NOT written)
  message(FATAL_ERROR "patch files: Linux '${written}', Windows '${written_windows}'")
endif()
foreach(name stdout ${written})
  if(name STREQUAL "stdout")
    set(pair "${WORK}/linux.stdout" "${WORK}/windows.stdout")
  else()
    set(pair "${WORK}/linux/${name}" "${WORK}/windows/${name}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${pair} RESULT_VARIABLE different)
  if(different)
    message(FATAL_ERROR "${name} differs between the Linux and the Windows build")
  endif()
  message(STATUS "${name}: identical")
endforeach()
