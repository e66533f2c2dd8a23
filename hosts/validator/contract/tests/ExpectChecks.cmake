# cmake -DVALIDATOR=exe -DPLUGIN=lib -DFAILS=a|b -DPASSES=c|d -DPATTERN=regex -DARGS=x|y -P ExpectChecks.cmake
# Runs the validator's contract level on the plugin library and checks each named check's line:
# FAIL for those in FAILS (the first of them showing PATTERN), PASS for those in PASSES, and the
# exit status that goes with them.
string(REPLACE "|" ";" ARGS "${ARGS}")
string(REPLACE "|" ";" FAILS "${FAILS}")
string(REPLACE "|" ";" PASSES "${PASSES}")
set(checks)
foreach(check IN LISTS FAILS PASSES)
  list(APPEND checks --check ${check})
endforeach()
execute_process(
  COMMAND ${VALIDATOR} --plugin ${PLUGIN} ${checks} ${ARGS}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
message("${out}")
foreach(check IN LISTS FAILS)
  if(NOT out MATCHES "\nFAIL ${check}: ")
    message(FATAL_ERROR "the check ${check} did not fail\n${err}")
  endif()
endforeach()
foreach(check IN LISTS PASSES)
  if(NOT out MATCHES "\nPASS ${check}: ")
    message(FATAL_ERROR "the check ${check} did not pass\n${err}")
  endif()
endforeach()
if(FAILS AND NOT status EQUAL 1)
  message(FATAL_ERROR "a failed check, but exit status ${status}")
elseif(NOT FAILS AND NOT status EQUAL 0)
  message(FATAL_ERROR "every check passed, but exit status ${status}")
endif()
if(PATTERN)
  list(GET FAILS 0 first)
  string(REGEX MATCH "\nFAIL ${first}: [^\n]*" line "${out}")
  if(NOT line MATCHES "${PATTERN}")
    message(FATAL_ERROR "the failure of ${first} does not show: ${PATTERN}")
  endif()
endif()
