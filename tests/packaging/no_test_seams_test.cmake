# The symbols of TOOL, as NM lists them (demangled), hold the tool's own
# entry point and none of the setters of the test seams.
execute_process(COMMAND ${NM} -C ${TOOL} RESULT_VARIABLE status OUTPUT_VARIABLE symbols ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} ${TOOL} failed: ${errors}")
endif()
if(NOT symbols MATCHES "runBrenvik")
  message(FATAL_ERROR "${TOOL} has no symbols to look through (runBrenvik is not among them)")
endif()
foreach(setter setMappingEnabled setStreamBound setStreamsBound setOutputFaultHook)
  if(symbols MATCHES "platform::${setter}\\(")
    message(FATAL_ERROR "${TOOL} holds the test seam platform::${setter}")
  endif()
endforeach()
