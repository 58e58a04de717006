# Runs brenvik on the bundled example in a scratch directory and prints every
# patch file it wrote. The `demo` target calls it as
#   cmake -DBRENVIK=<tool> -DEXAMPLE_DIR=<examples> -DDEMO_DIR=<scratch> -P RunDemo.cmake
# The example's files are copied into the scratch directory first, so the
# command shown is the one a user would type there.
foreach(variable BRENVIK EXAMPLE_DIR DEMO_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "RunDemo.cmake needs -D${variable}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${DEMO_DIR}")
file(MAKE_DIRECTORY "${DEMO_DIR}")
file(COPY "${EXAMPLE_DIR}/patch.elf" "${EXAMPLE_DIR}/firmware.bin" DESTINATION "${DEMO_DIR}")

function(show)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo ${ARGN})
endfunction()

set(arguments -epatch.elf -ffirmware.bin -v)
list(JOIN arguments " " shown)
show("\$ cd ${DEMO_DIR}")
show("\$ brenvik ${shown}")
execute_process(COMMAND "${BRENVIK}" ${arguments}
                WORKING_DIRECTORY "${DEMO_DIR}"
                RESULT_VARIABLE status)

file(GLOB patchFiles RELATIVE "${DEMO_DIR}" "${DEMO_DIR}/*.vkp")
list(SORT patchFiles)
foreach(patchFile IN LISTS patchFiles)
  show("")
  show("--- ${patchFile} (${DEMO_DIR}/${patchFile}):")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E cat "${DEMO_DIR}/${patchFile}")
endforeach()

if(NOT status EQUAL 0)
  message(FATAL_ERROR "brenvik ended with status ${status}")
endif()
if(NOT patchFiles)
  message(FATAL_ERROR "brenvik wrote no patch file")
endif()
