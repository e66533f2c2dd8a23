# cmake -DVALIDATOR=exe -DPLUGIN=lib -DVERDICT=PASS|FAIL -DPATTERN=regex -DARGS=a|b|c -P ExpectVerdict.cmake
# Runs the validator on the plugin library and checks its verdict by exit status and its output
# against PATTERN (for a rejection: the fault it must name).
string(REPLACE "|" ";" ARGS "${ARGS}")
execute_process(
  COMMAND ${VALIDATOR} --plugin ${PLUGIN} ${ARGS}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
message("${out}")
if(VERDICT STREQUAL "PASS")
  if(NOT status EQUAL 0 OR NOT out MATCHES "verdict: PASS")
    message(FATAL_ERROR "the validator rejected the plugin (exit status ${status})\n${err}")
  endif()
else()
  if(status EQUAL 0 OR NOT out MATCHES "verdict: FAIL")
    message(FATAL_ERROR "the validator accepted a broken plugin (exit status ${status})")
  endif()
endif()
string(REPLACE "\n" " " flat "${out}")
if(NOT flat MATCHES "${PATTERN}")
  message(FATAL_ERROR "the output does not show: ${PATTERN}")
endif()
