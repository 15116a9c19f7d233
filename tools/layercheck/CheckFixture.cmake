# Runs the layer check on the fixture tree, whose files break each rule once
# (and keep within them where comments, literals, the allow-list and
# transitive dependencies must not count), and expects exactly the problems
# of fixture/expected.txt and a failing exit code.
# cmake -DCHECKER=<layercheck> -DFIXTURE=<fixture folder> -P CheckFixture.cmake
execute_process(COMMAND ${CHECKER} ${FIXTURE}/layers.txt ${FIXTURE} ${FIXTURE}/LuaAllowList.txt
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
file(READ ${FIXTURE}/expected.txt expected)
if(NOT result EQUAL 1)
  message(FATAL_ERROR "layercheck answered ${result}, not 1, on the fixture:\n${output}${errors}")
endif()
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "layercheck reported:\n${output}\nexpected:\n${expected}")
endif()
