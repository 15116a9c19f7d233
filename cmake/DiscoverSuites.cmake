# Registers a test executable's tests with CTest, one entry per GoogleTest
# suite: the suite's tests run together in one process, each in a fixture of
# its own. Run after each link (cmake -P) with
#   EXECUTABLE   the test program
#   WORKING_DIR  the folder its tests run from
#   FILTER       a gtest filter of the tests to register (empty: all)
#   LABELS       CTest labels of the entries (may be empty)
#   OUTPUT       the CTest file written
# A suite's entry names its tests one by one when a filter is given, so a
# suite split by the filter runs only the tests registered. Each entry's
# TIMEOUT is the hang guard engine_suite_guard, which CTest sets when it reads
# the file (Tests/support/HangGuard.cmake).

set(filter_argument "")
if(NOT FILTER STREQUAL "")
  set(filter_argument "--gtest_filter=${FILTER}")
endif()
execute_process(
  COMMAND "${EXECUTABLE}" --gtest_list_tests ${filter_argument}
  WORKING_DIRECTORY "${WORKING_DIR}"
  TIMEOUT 600
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${EXECUTABLE} failed (${result}):\n${listing}")
endif()

# The listing: "Suite." lines, each followed by its tests indented by two
# spaces; type and value parameters follow a '#'.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE " *#.*$" "" line "${line}")
  if(line MATCHES "^([^ ].*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(tests_${suite} "")
  elseif(line MATCHES "^  ([^ ]+)$" AND suite)
    list(APPEND tests_${suite} "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()

set(text "")
foreach(suite IN LISTS suites)
  if(FILTER STREQUAL "")
    set(run "${suite}.*")
  else()
    list(JOIN tests_${suite} ":" run)
  endif()
  string(APPEND text
    "add_test([=[${suite}]=] [==[${EXECUTABLE}]==] [==[--gtest_filter=${run}]==])\n"
    "set_tests_properties([=[${suite}]=] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==]"
    " TIMEOUT \${engine_suite_guard}")
  if(NOT LABELS STREQUAL "")
    string(APPEND text " LABELS [==[${LABELS}]==]")
  endif()
  string(APPEND text ")\n")
endforeach()
file(WRITE "${OUTPUT}" "${text}")
