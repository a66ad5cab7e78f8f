# Fails when the program at PROGRAM loads, directly or through its
# libraries, the UI, network or house library or the widget toolkit:
# brv-admin runs on a server without them.
execute_process(COMMAND ldd ${PROGRAM} OUTPUT_VARIABLE loaded RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ldd ${PROGRAM} failed (${rc})")
endif()
if(NOT loaded MATCHES "libbrv_data")
  message(FATAL_ERROR "ldd lists no libbrv_data; the check reads nothing:\n${loaded}")
endif()
string(REGEX MATCHALL "lib(brv_ui|brv_net|brv_services|Qt[0-9A-Za-z]*)[^ \n]*" unwanted "${loaded}")
if(unwanted)
  message(FATAL_ERROR "${PROGRAM} loads ${unwanted}")
endif()
