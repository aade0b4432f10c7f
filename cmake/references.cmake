# What the tests and benchmarks need beyond what ships: the test frameworks and the independent
# references they compare with (tools/packages' test group installs them). None of them is needed
# to build the programs: a reference that is missing leaves out the tests and benchmarks that use
# it, with one line saying so. Under CI (CI=true) a missing one is an error instead, so that CI
# never passes by leaving a test out.
#
# Sets ORVIK_TESTS (GoogleTest found: the test programs are built), ORVIK_BENCHMARKS, and the
# global property ORVIK_LEFT_OUT_FILES: the names of the test and benchmark files left out (by
# name alone, wherever their folder is).

function(orvik_reference_missing what left_out)
  if("$ENV{CI}" STREQUAL "true")
    message(FATAL_ERROR "${what} is not installed, and CI runs ${left_out} "
                        "(tools/packages lists what to install)")
  endif()
  message(NOTICE "${what} is not installed: leaving out ${left_out}")
endfunction()

# Leaves the files named (file names, no folder) out of every test program and benchmark.
function(orvik_leave_out)
  set_property(GLOBAL APPEND PROPERTY ORVIK_LEFT_OUT_FILES ${ARGN})
endfunction()

# Removes from the list named by `var` the files that a missing reference left out.
function(orvik_filter_left_out var)
  get_property(names GLOBAL PROPERTY ORVIK_LEFT_OUT_FILES)
  set(kept "")
  foreach(file ${${var}})
    get_filename_component(name ${file} NAME)
    if(NOT name IN_LIST names)
      list(APPEND kept ${file})
    endif()
  endforeach()
  set(${var} ${kept} PARENT_SCOPE)
endfunction()

find_package(GTest)
if(GTest_FOUND AND TARGET GTest::gmock)
  set(ORVIK_TESTS ON)
else()
  set(ORVIK_TESTS OFF)
  orvik_reference_missing("GoogleTest (with GoogleMock)" "the tests and benchmarks")
endif()

find_package(benchmark QUIET)
set(ORVIK_BENCHMARKS OFF)
if(NOT benchmark_FOUND)
  orvik_reference_missing("Google Benchmark" "the benchmarks (bench/)")
elseif(ORVIK_TESTS)
  # The library's benchmarks run on its tests' machines.
  set(ORVIK_BENCHMARKS ON)
endif()

if(NOT ORVIK_TESTS)
  return()
endif()

# pixman's compositing and libxcvt's timing calculation, found by pkg-config.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(PIXMAN QUIET IMPORTED_TARGET pixman-1)
  pkg_check_modules(XCVT QUIET IMPORTED_TARGET libxcvt)
endif()
if(NOT TARGET PkgConfig::PIXMAN)
  orvik_reference_missing("pixman" "the graphics engine's tests against it")
  orvik_leave_out(graphics_engine_pixman_test.cpp video_draw.cpp video_chip_pixman_test.cpp
                  video_chip_texture_test.cpp video_display_blits.cpp
                  display_text_test.cpp video_display_lines_text.cpp
                  display_stretch_test.cpp display_alpha_test.cpp)
endif()

# The monitors' EDID blocks read by edid-decode, their timings computed by libxcvt.
find_program(ORVIK_EDID_DECODE edid-decode)
if(NOT TARGET PkgConfig::XCVT)
  orvik_reference_missing("libxcvt" "the monitors' EDID tests")
  orvik_leave_out(video_chip_edid_test.cpp)
elseif(NOT ORVIK_EDID_DECODE)
  orvik_reference_missing("edid-decode" "the monitors' EDID tests")
  orvik_leave_out(video_chip_edid_test.cpp)
endif()

# The independent management controller (openipmi's ipmi_sim) and its two clients.
find_program(ORVIK_IPMI_SIM ipmi_sim PATHS /usr/bin /usr/sbin /usr/local/bin)
find_program(ORVIK_IPMITOOL ipmitool)
find_program(ORVIK_IPMI_SENSORS ipmi-sensors)
if(NOT ORVIK_IPMI_SIM OR NOT ORVIK_IPMITOOL OR NOT ORVIK_IPMI_SENSORS)
  orvik_reference_missing("ipmi_sim, ipmitool or ipmi-sensors"
                          "the controller's tests against ipmi_sim")
  orvik_leave_out(mgmt_controller_peer_test.cpp chif_peer_test.cpp)
endif()
