# A module's resource script (.rc) compiled by the platform's resource compiler (winplat-rc) into
# a C++ source of the module's target, whose records the platform's loader serves.
#
#   winplat_add_resource_script(<target> <script.rc> [INCLUDE_DIRS <dir>...])
#
# The platform's Windows headers are searched after the given folders, as a Windows build
# searches the SDK's.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# Cached, so that the function finds them from any folder's scope.
set(WINPLAT_RC_PYTHON ${Python3_EXECUTABLE} CACHE INTERNAL "")
set(WINPLAT_RC ${CMAKE_CURRENT_LIST_DIR}/winplat-rc CACHE INTERNAL "")

function(winplat_add_resource_script target script)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "INCLUDE_DIRS")
  get_filename_component(name ${script} NAME_WE)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_${name}_rc.cpp)
  set(include_args "")
  foreach(dir ${arg_INCLUDE_DIRS} ${CMAKE_SOURCE_DIR}/platform/win32/include
          ${CMAKE_SOURCE_DIR}/base/include)
    list(APPEND include_args -I ${dir})
  endforeach()
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${WINPLAT_RC_PYTHON} ${WINPLAT_RC} ${script} ${output} ${include_args}
            --depfile ${output}.d
    DEPENDS ${script} ${WINPLAT_RC}
    DEPFILE ${output}.d
    COMMENT "Compiling the resource script ${name}.rc"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
  # The records are whole in their one source: a unity batch would only rebuild them more often.
  set_source_files_properties(${output} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

add_test(NAME platform_resource_compiler
         COMMAND ${WINPLAT_RC_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/tests/winplat_rc_test.py
                 ${WINPLAT_RC})
set_tests_properties(platform_resource_compiler PROPERTIES LABELS platform)
