# Tests of a component: one executable per tests/ folder, named after the folder
# (sdk/hwq/adapters/module0/tests -> sdk_hwq_adapters_module0_tests), whose test suites CTest runs
# one per process with the component's label (one per subsystem, or per area of the simulator).
# The folder's files compile as one object library, <program>_objects (named to the caller in
# ORVIK_TEST_OBJECTS), which takes the definitions and dependencies the files need. LIBS also come
# with the folder's test support library (<program>_support, from tests/support/*.cpp:
# sdk/hwq/tests/support -> sdk_hwq_tests_support) to whoever links it; PRIVATE_LIBS serve this
# component's own tests and support alone (a component's internals, which the tests of a
# component built on it must not reach).
#
# One executable per folder instead of one per file: a link (and its debug information) per
# folder, and the test framework's headers parsed once per build (a precompiled header shared by
# every test file), which is most of what a test file costs to build.
#
# Without GoogleTest (ORVIK_TESTS off) it adds nothing: callers check the targets they extend
# with if(TARGET ...). Files that a missing reference left out are not compiled.
function(add_component_tests label dir)
  if(NOT ORVIK_TESTS)
    set(ORVIK_TEST_OBJECTS "" PARENT_SCOPE)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS;PRIVATE_LIBS" ${ARGN})
  add_test_programs(${label} ${dir} LIBS ${ARG_LIBS} ${ARG_PRIVATE_LIBS})
  file(GLOB test_sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  orvik_filter_left_out(test_sources)
  file(GLOB support_sources CONFIGURE_DEPENDS ${dir}/support/*.cpp)
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${dir})
  string(REGEX REPLACE "[^A-Za-z0-9_]" "_" program ${folder})
  set(extra "")
  if(support_sources)
    set(support ${program}_support)
    add_library(${support} STATIC ${support_sources})
    target_link_libraries(${support} PUBLIC ${ARG_LIBS} GTest::gtest GTest::gmock
                                     PRIVATE ${ARG_PRIVATE_LIBS})
    target_include_directories(${support} PUBLIC ${dir}/support)
    set_target_properties(${support} PROPERTIES ORVIK_TEST_PART TRUE)
    orvik_use_test_pch(${support})
    orvik_test_code_options(${support})
    set(extra ${support})
  endif()
  if(NOT test_sources)
    return()
  endif()

  add_executable(${program})
  # The folder's test files compile together in batches (a unity build): the framework, the
  # platform and the standard headers are parsed once per batch instead of once per file.
  set(objects ${program}_objects)
  add_library(${objects} OBJECT ${test_sources})
  target_link_libraries(${objects} PRIVATE ${extra} ${ARG_LIBS} ${ARG_PRIVATE_LIBS}
                                           GTest::gtest GTest::gmock)
  # TEST_PROGRAM_NAME: the test program the files are built into, for tests that see its name.
  target_compile_definitions(${objects}
                             PRIVATE TEST_PROGRAM_DIR="${CMAKE_BINARY_DIR}/test-programs"
                                     TEST_PROGRAM_NAME="${program}")
  set_target_properties(${objects} PROPERTIES UNITY_BUILD ${ORVIK_UNITY_BUILD}
                                              UNITY_BUILD_BATCH_SIZE ${ORVIK_TEST_UNITY_BATCH})
  orvik_use_test_pch(${objects})
  orvik_test_code_options(${objects})
  target_link_libraries(${program} PRIVATE ${objects})
  set(ORVIK_TEST_OBJECTS ${objects} PARENT_SCOPE)
  target_link_libraries(${program} PRIVATE ${extra} ${ARG_LIBS} ${ARG_PRIVATE_LIBS}
                                           GTest::gtest GTest::gmock GTest::gtest_main)
  add_dependencies(orvik_tests ${program})
  set_property(GLOBAL APPEND PROPERTY ORVIK_LABELLED_TEST_TARGETS "${label}:${program}")
  orvik_add_suite_tests(${program} ${label})
endfunction()

# One CTest test per test suite of a test program, found when CTest runs (see suite_tests.cmake).
function(orvik_add_suite_tests program label)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${program}_suites_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(program [==[$<TARGET_FILE:${program}>]==])
set(label [==[${label}]==])
set(listing [==[${CMAKE_CURRENT_BINARY_DIR}/${program}_suites.cmake]==])
set(timeout 600)
include([==[${CMAKE_SOURCE_DIR}/cmake/suite_tests.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# Helper programs that tests start as processes of a simulated machine (service programs,
# clients): one executable per <dir>/programs/*.cpp, found by tests through TEST_PROGRAM_DIR.
function(add_test_programs label dir)
  if(NOT ORVIK_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB program_sources CONFIGURE_DEPENDS ${dir}/programs/*.cpp)
  foreach(src ${program_sources})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-programs)
    add_dependencies(orvik_tests ${name})
    set_property(GLOBAL APPEND PROPERTY ORVIK_LABELLED_TEST_TARGETS "${label}:${name}")
  endforeach()
endfunction()

# Test code under the sanitizers is compiled without optimisation (the precompiled header with it):
# the product code it drives keeps the preset's level, so the sanitizers see the same faults, and
# a test file, mostly expanded test-framework macros and matchers, builds in about half the time.
function(orvik_test_code_options target)
  if(SIM_SANITIZE AND NOT ORVIK_FUZZ)
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

# The precompiled header of every test file: the test framework and the standard library headers
# that the tests use most. Built once (orvik_test_pch) and reused by every test target.
function(orvik_use_test_pch target)
  if(NOT ORVIK_TEST_PCH)
    return()
  endif()
  if(NOT TARGET orvik_test_pch)
    file(WRITE ${CMAKE_BINARY_DIR}/orvik_test_pch.cpp "// The test framework's precompiled header.\n")
    add_library(orvik_test_pch OBJECT ${CMAKE_BINARY_DIR}/orvik_test_pch.cpp)
    target_link_libraries(orvik_test_pch PRIVATE GTest::gtest GTest::gmock)
    target_compile_definitions(orvik_test_pch
                               PRIVATE TEST_PROGRAM_DIR="${CMAKE_BINARY_DIR}/test-programs")
    orvik_test_code_options(orvik_test_pch)
    target_precompile_headers(orvik_test_pch PRIVATE
      <gtest/gtest.h> <gmock/gmock.h>
      <algorithm> <array> <atomic> <chrono> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem>
      <fstream> <functional> <map> <memory> <mutex> <set> <sstream> <string> <thread>
      <vector>)
  endif()
  target_precompile_headers(${target} REUSE_FROM orvik_test_pch)
endfunction()

# A target that builds every program and library of the tree except the tests and what only they
# use (the targets that add_component_tests and add_test_programs made).
function(orvik_add_programs_target name)
  add_custom_target(${name})
  get_property(tests TARGET orvik_tests PROPERTY MANUALLY_ADDED_DEPENDENCIES)
  set(pending ${CMAKE_SOURCE_DIR})
  while(pending)
    list(POP_FRONT pending dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      get_target_property(test_part ${target} ORVIK_TEST_PART)
      if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|STATIC_LIBRARY|MODULE_LIBRARY)$"
         AND NOT test_part AND NOT target IN_LIST tests)
        add_dependencies(${name} ${target})
      endif()
    endforeach()
  endwhile()
endfunction()

# A target that builds the test programs (and their helper programs) whose CTest label matches
# `regex`: a test run narrowed to some labels builds only what it runs.
function(orvik_add_labelled_tests_target name regex)
  add_custom_target(${name})
  get_property(entries GLOBAL PROPERTY ORVIK_LABELLED_TEST_TARGETS)
  foreach(entry ${entries})
    string(FIND "${entry}" ":" colon)
    string(SUBSTRING "${entry}" 0 ${colon} label)
    math(EXPR start "${colon} + 1")
    string(SUBSTRING "${entry}" ${start} -1 target)
    if(label MATCHES "${regex}")
      add_dependencies(${name} ${target})
    endif()
  endforeach()
endfunction()
