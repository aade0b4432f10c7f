# Run at test time (CTest includes the file that orvik_add_suite_tests generates): lists the test
# program's cases and registers one CTest test per test suite, run as one process with a filter
# for that suite. A process per suite instead of per case: a sanitized process costs most of a
# second to start and to scan for leaks at its end, far more than most cases; a failing case
# still never hides another's result (the framework runs every case of the suite and reports
# each), and suites are the unit that shares a fixture.
#
# Inputs: program, label, listing (a cache file next to the program), timeout.
if(NOT EXISTS "${program}")
  add_test("${label}_NOT_BUILT" "${program}")
  return()
endif()
if(NOT EXISTS "${listing}" OR "${program}" IS_NEWER_THAN "${listing}")
  execute_process(COMMAND "${program}" --gtest_list_tests
                  OUTPUT_VARIABLE output RESULT_VARIABLE result TIMEOUT 120)
  if(NOT result EQUAL 0)
    add_test("${label}_LISTING_FAILED" "${program}" --gtest_list_tests)
    return()
  endif()
  string(REPLACE ";" "\\;" output "${output}")
  string(REPLACE "\n" ";" lines "${output}")
  set(suites "")
  foreach(line IN LISTS lines)
    # Suite lines start in the first column and end with "." (a type-parameterised suite adds a
    # comment after it); case lines are indented.
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      list(APPEND suites "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  # The cache keeps the suites alone: the label and time-out come from the build's files, so a
  # changed label reaches the tests without a rebuild of the program.
  file(WRITE "${listing}" "set(suites [==[${suites}]==])\n")
endif()
set(suites "")
include("${listing}")
foreach(suite IN LISTS suites)
  add_test("${suite}" "${program}" "--gtest_filter=${suite}.*")
  set_tests_properties("${suite}" PROPERTIES LABELS "${label}"
                       TIMEOUT ${timeout})
endforeach()
