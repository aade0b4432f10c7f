# One test executable per tests/*.cpp file of a component, registered with a label,
# so that one component's failing file never hides another's results. LIBS also come with the
# component's test support library (<label>_test_support, from tests/support/*.cpp) to whoever
# links it; PRIVATE_LIBS serve this component's own tests and support alone (a component's
# internals, which the tests of a component built on it must not reach).
function(add_component_tests label dir)
  cmake_parse_arguments(ARG "" "" "LIBS;PRIVATE_LIBS" ${ARGN})
  add_test_programs(${label} ${dir} LIBS ${ARG_LIBS} ${ARG_PRIVATE_LIBS})
  file(GLOB test_sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  file(GLOB support_sources CONFIGURE_DEPENDS ${dir}/support/*.cpp)
  if(support_sources)
    add_library(${label}_test_support STATIC ${support_sources})
    target_link_libraries(${label}_test_support PUBLIC ${ARG_LIBS} GTest::gtest GTest::gmock
                                                PRIVATE ${ARG_PRIVATE_LIBS})
    target_include_directories(${label}_test_support PUBLIC ${dir}/support)
    set(extra ${label}_test_support)
  endif()
  foreach(src ${test_sources})
    get_filename_component(name ${src} NAME_WE)
    set(target ${label}_${name})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${extra} ${ARG_LIBS} ${ARG_PRIVATE_LIBS}
                                            GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${target} PRIVATE TEST_PROGRAM_DIR="${CMAKE_BINARY_DIR}/test-programs")
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS ${label}
                         DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()

# Helper programs that tests start as processes of a simulated machine (service programs,
# clients): one executable per <dir>/programs/*.cpp, found by tests through TEST_PROGRAM_DIR.
function(add_test_programs label dir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB program_sources CONFIGURE_DEPENDS ${dir}/programs/*.cpp)
  foreach(src ${program_sources})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-programs)
  endforeach()
endfunction()
