# Runs the layer check on the fixture tree, whose files break each rule once
# (and keep within them where comments, literals, the allow-list and
# transitive dependencies must not count), and expects exactly the problems
# of fixture/expected.txt and a failing exit code. With -DMODE=chain it checks
# the fixture's README, whose dependency list and layout table are wrong once
# in each way, against fixture/chain_expected.txt.
# cmake -DCHECKER=<layercheck> -DFIXTURE=<fixture folder> [-DMODE=chain] -P CheckFixture.cmake
if(MODE STREQUAL "chain")
  set(arguments --chain ${FIXTURE}/layers.txt ${FIXTURE}/README.md)
  set(expected_file ${FIXTURE}/chain_expected.txt)
else()
  set(arguments ${FIXTURE}/layers.txt ${FIXTURE} ${FIXTURE}/LuaAllowList.txt)
  set(expected_file ${FIXTURE}/expected.txt)
endif()
execute_process(COMMAND ${CHECKER} ${arguments}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
file(READ ${expected_file} expected)
if(NOT result EQUAL 1)
  message(FATAL_ERROR "layercheck answered ${result}, not 1, on the fixture:\n${output}${errors}")
endif()
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "layercheck reported:\n${output}\nexpected:\n${expected}")
endif()
