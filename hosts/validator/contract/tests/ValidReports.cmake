# cmake -DVALIDATOR=exe -DPLUGIN=lib -DSCHEMA=JUnit.xsd -DOUT=dir -DXMLLINT=xmllint -P ValidReports.cmake
# Writes the contract level's JUnit and JSON reports for a plugin that fails a check and passes
# another, and checks the JUnit file against the public JUnit XML schema and the JSON file's
# content.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
execute_process(
  COMMAND ${VALIDATOR} --plugin ${PLUGIN} --check entry-points --check unload-releases
          --report junit ${OUT}/contract.xml --report json ${OUT}/contract.json
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 1)
  message(FATAL_ERROR "expected exit status 1 (a failed check), got ${status}\n${out}${err}")
endif()
execute_process(
  COMMAND ${XMLLINT} --noout --schema ${SCHEMA} ${OUT}/contract.xml
  RESULT_VARIABLE valid OUTPUT_VARIABLE lint ERROR_VARIABLE lint)
if(NOT valid EQUAL 0)
  message(FATAL_ERROR "the JUnit report does not validate:\n${lint}")
endif()
file(READ ${OUT}/contract.xml xml)
if(NOT xml MATCHES "<testcase name=\"entry-points\"[^>]*/>" OR
   NOT xml MATCHES "<failure type=\"unload-releases\" message=\"after UnloadPlugin: logserver")
  message(FATAL_ERROR "the JUnit report does not show the checks' results:\n${xml}")
endif()
file(READ ${OUT}/contract.json json)
string(JSON verdict GET "${json}" verdict)
string(JSON count LENGTH "${json}" checks)
string(JSON second GET "${json}" checks 1 result)
string(JSON line GET "${json}" checks 1 line)
if(NOT verdict STREQUAL "FAIL" OR NOT count EQUAL 2 OR NOT second STREQUAL "FAIL" OR
   NOT line MATCHES "^after UnloadPlugin: logserver")
  message(FATAL_ERROR "the JSON report does not show the checks' results:\n${json}")
endif()
