# The Windows build (preset mingw): the deliverables' own code compiled as Windows programs and
# libraries against mingw-w64's Windows headers and import libraries, an independent check that
# the product is Windows code and that the platform layer gives each Windows name what Windows
# gives it. Nothing of platform/ or sim/ and no test is built here. The programs' resource
# scripts are compiled by mingw-w64's resource compiler. Every file compiles on its own (no unity
# batches), so each one has to include what it uses.
#
# expat comes from Debian's own source package, built for Windows with 16-bit characters by
# tools/mingw-expat (cached by the package's version in build/deps).
if(NOT MINGW)
  message(FATAL_ERROR "The Windows build needs the mingw-w64 toolchain (preset mingw)")
endif()

enable_language(RC)
# Windows programs with a wide entry point (wmain, wWinMain), without UNICODE: the code names the
# W and A forms itself, and a TEXT() constant keeps the narrow form, as the platform layer gives it.
# The runtime is linked in, so that a
# program needs no mingw library beside it.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00)
add_link_options(-static -municode)

set(ORVIK_MINGW_DEPS ${CMAKE_SOURCE_DIR}/build/deps CACHE PATH
    "Where tools/mingw-expat keeps the Windows builds of expat")
execute_process(COMMAND ${CMAKE_SOURCE_DIR}/tools/mingw-expat ${ORVIK_MINGW_DEPS}
                OUTPUT_VARIABLE expat_prefix OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE expat_result)
if(NOT expat_result EQUAL 0)
  message(FATAL_ERROR "tools/mingw-expat could not build expat for Windows")
endif()
message(STATUS "expat for Windows: ${expat_prefix}")
add_library(orvik_expatw STATIC IMPORTED)
set_target_properties(orvik_expatw PROPERTIES IMPORTED_LOCATION ${expat_prefix}/lib/libexpatw.a
                      INTERFACE_INCLUDE_DIRECTORIES ${expat_prefix}/include
                      INTERFACE_COMPILE_DEFINITIONS XML_STATIC)
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

include_directories(${CMAKE_SOURCE_DIR}/common/include)

# The wire contracts (product headers, both sides).
add_library(win_contracts INTERFACE)
foreach(contract le_fields optioncard nic_miniport hwq_driver)
  target_include_directories(win_contracts INTERFACE ${CMAKE_SOURCE_DIR}/contracts/${contract}/include)
endforeach()

# The NIC hardware-access library: the core and one library per family module.
set(hwq_dir ${CMAKE_SOURCE_DIR}/sdk/hwq)
file(GLOB_RECURSE win_hwq_sources CONFIGURE_DEPENDS ${hwq_dir}/src/*.cpp)
add_library(win_hwq STATIC ${win_hwq_sources})
target_include_directories(win_hwq PUBLIC ${hwq_dir}/include ${hwq_dir}/adapters/include
                                   PRIVATE ${hwq_dir}/src)
target_link_libraries(win_hwq PUBLIC win_contracts)
file(GLOB win_hwq_module_dirs LIST_DIRECTORIES true ${hwq_dir}/adapters/module* ${hwq_dir}/adapters/shared)
set(win_hwq_modules "")
foreach(module_dir ${win_hwq_module_dirs})
  if(NOT IS_DIRECTORY ${module_dir})
    continue()
  endif()
  get_filename_component(module ${module_dir} NAME)
  file(GLOB_RECURSE module_sources CONFIGURE_DEPENDS ${module_dir}/*.cpp)
  list(FILTER module_sources EXCLUDE REGEX "^${module_dir}/tests/")
  if(NOT module_sources)
    continue()
  endif()
  add_library(win_hwq_${module} STATIC ${module_sources})
  target_include_directories(win_hwq_${module} PRIVATE ${module_dir})
  target_link_libraries(win_hwq_${module} PUBLIC win_hwq)
  list(APPEND win_hwq_modules win_hwq_${module})
endforeach()

# The thermal service.
file(GLOB win_nictherm_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/nictherm/src/*.cpp)
add_executable(nictherm ${win_nictherm_sources} ${CMAKE_SOURCE_DIR}/nictherm/src/nictherm.rc)
target_include_directories(nictherm PRIVATE ${CMAKE_SOURCE_DIR}/nictherm/src)
# The core and the modules call each other: one group, resolved together.
target_link_libraries(nictherm PRIVATE -Wl,--start-group win_hwq ${win_hwq_modules} -Wl,--end-group
                      advapi32 setupapi cfgmgr32 iphlpapi version ole32 oleaut32 wbemuuid)

# The installers' shared code, in its two builds (the plug-in's and the package stub's).
file(GLOB win_installer_shared_sources CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/wininstallers/Source/src/*.cpp)
foreach(target win_installer_shared win_installer_shared_stub)
  add_library(${target} STATIC ${win_installer_shared_sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/wininstallers/Source/include)
  target_link_libraries(${target} PUBLIC orvik_expatw
                        ole32 oleaut32 wbemuuid advapi32 setupapi cfgmgr32 newdev shell32 user32
                        version shlwapi)
endforeach()
target_compile_definitions(win_installer_shared_stub PUBLIC ZPK_STUB_BUILD)

# The self-extracting package stub (a Windows program: wWinMain).
file(GLOB win_zpkstub_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/stub/src/*.cpp)
add_executable(zpkstub WIN32 ${win_zpkstub_sources} ${CMAKE_SOURCE_DIR}/stub/resources/zpkstub.rc)
target_include_directories(zpkstub PRIVATE ${CMAKE_SOURCE_DIR}/stub/src)
target_link_libraries(zpkstub PRIVATE win_installer_shared_stub ZLIB::ZLIB comctl32 gdi32 comdlg32)

# The setup engine's component plug-in.
file(GLOB win_orvikinstaller_sources CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/wininstallers/OrvikInstaller/src/*.cpp)
add_library(OrvikInstaller SHARED ${win_orvikinstaller_sources}
            ${CMAKE_SOURCE_DIR}/wininstallers/OrvikInstaller/src/OrvikInstaller.def)
target_include_directories(OrvikInstaller PRIVATE ${CMAKE_SOURCE_DIR}/wininstallers/OrvikInstaller/include)
target_link_libraries(OrvikInstaller PRIVATE win_installer_shared)

# The management controller's installer libraries.
file(GLOB win_coinstaller_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/mgmt/coinstaller/src/*.cpp)
add_library(wnxekon3chif.coinstaller SHARED ${win_coinstaller_sources}
            ${CMAKE_SOURCE_DIR}/mgmt/coinstaller/src/wnxekon3chif.coinstaller.def)
target_link_libraries(wnxekon3chif.coinstaller PRIVATE setupapi cfgmgr32 advapi32)
file(GLOB win_ca_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/mgmt/installer/ca/src/*.cpp)
add_library(wnxekon3ca SHARED ${win_ca_sources} ${CMAKE_SOURCE_DIR}/mgmt/installer/ca/src/wnxekon3ca.def)
target_link_libraries(wnxekon3ca PRIVATE msi advapi32 ole32 oleaut32 wbemuuid shell32)
# The management controller monitor (both services in one program), with its channel library,
# health engine, forwarded-request server and WMI provider.
file(GLOB_RECURSE win_kavrel_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/mgmt/monitor/src/*.cpp)
add_executable(KavrelMonitor ${win_kavrel_sources}
               ${CMAKE_SOURCE_DIR}/mgmt/monitor/windows/wmi_path_guids.cpp)
set(kavrel_src ${CMAKE_SOURCE_DIR}/mgmt/monitor/src)
target_include_directories(KavrelMonitor PRIVATE ${kavrel_src} ${kavrel_src}/device ${kavrel_src}/host
                           ${kavrel_src}/service ${kavrel_src}/shutdown ${kavrel_src}/channel
                           ${kavrel_src}/engine ${kavrel_src}/forward ${kavrel_src}/wmi
                           ${CMAKE_SOURCE_DIR}/contracts/chif/include
                           ${CMAKE_SOURCE_DIR}/contracts/health_core/include)
target_link_libraries(KavrelMonitor PRIVATE setupapi advapi32 user32 ole32 oleaut32 wbemuuid)
# Each library exports the entry points its module-definition file lists, and nothing else.
set_target_properties(OrvikInstaller wnxekon3chif.coinstaller wnxekon3ca PROPERTIES
                      PREFIX "" SUFFIX ".dll")

# The Windows values and layouts the deliverables use, as these headers give them: each program
# keeps its list in the file, read out here for the platform's comparison test
# (tools/winapi-values).
find_program(ORVIK_SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
function(add_winapi_values_program name)
  add_executable(${name} ${CMAKE_SOURCE_DIR}/tools/winapi-values/${name}.cpp)
  # A plain main(): linked without the wide-character entry the deliverables take.
  set_property(TARGET ${name} PROPERTY LINK_OPTIONS -static)
  add_custom_command(TARGET ${name} POST_BUILD
                     COMMAND ${ORVIK_SYSTEM_PYTHON3} ${CMAKE_SOURCE_DIR}/tools/winapi-values/extract.py
                             $<TARGET_FILE:${name}> ${CMAKE_BINARY_DIR}/${name}.txt
                     COMMENT "Reading the Windows headers' values out of ${name}.exe")
endfunction()
add_winapi_values_program(winapi_values)
target_link_libraries(winapi_values PRIVATE ole32 wbemuuid)
# The kernel's headers: mingw-w64's DDK folder first, as a driver sees it. Its wdm.h defines two
# bit-test intrinsics that its intrin.h already has in C++; the guards keep the first definition.
find_path(ORVIK_MINGW_DDK wdm.h PATH_SUFFIXES ddk REQUIRED)
add_winapi_values_program(winapi_values_kernel)
target_include_directories(winapi_values_kernel BEFORE PRIVATE ${ORVIK_MINGW_DDK})
target_compile_definitions(winapi_values_kernel PRIVATE
                           __INTRINSIC_DEFINED_InterlockedBitTestAndSet
                           __INTRINSIC_DEFINED_InterlockedBitTestAndReset)
add_winapi_values_program(winapi_values_miniport)
target_include_directories(winapi_values_miniport BEFORE PRIVATE ${ORVIK_MINGW_DDK})
# The display driver's headers: <winddi.h> names DirectDraw records that mingw-w64 lacks, given
# opaque in tools/winapi-values/mingw.
add_winapi_values_program(winapi_values_display)
target_include_directories(winapi_values_display PRIVATE
                           ${CMAKE_SOURCE_DIR}/tools/winapi-values/mingw)
# Test code, not shipped: the probe that tools/run-wine-stage runs under Wine (its other build runs
# on a simulated server).
add_executable(winprobe ${CMAKE_SOURCE_DIR}/tools/wine-stage/winprobe.cpp)
target_include_directories(winprobe PRIVATE ${CMAKE_SOURCE_DIR}/wininstallers/OrvikInstaller/include)
target_link_libraries(winprobe PRIVATE setupapi)

# The video miniport V310rkm.sys: a native PE driver against mingw-w64's DDK headers. mingw-w64
# has no import library of the video port driver: dlltool makes one from the services it imports.
set(v310rkm_dir ${CMAKE_SOURCE_DIR}/video/drivers/miniport)
set(videoprt_lib ${CMAKE_BINARY_DIR}/libvideoprt.a)
if(NOT CMAKE_DLLTOOL)
  find_program(CMAKE_DLLTOOL NAMES x86_64-w64-mingw32-dlltool REQUIRED)
endif()
add_custom_command(OUTPUT ${videoprt_lib}
                   COMMAND ${CMAKE_DLLTOOL} -k -d ${v310rkm_dir}/windows/videoprt.def
                           -l ${videoprt_lib}
                   DEPENDS ${v310rkm_dir}/windows/videoprt.def
                   COMMENT "Making the video port driver's import library")
add_custom_target(videoprt_import DEPENDS ${videoprt_lib})
file(GLOB v310rkm_win_sources CONFIGURE_DEPENDS ${v310rkm_dir}/src/*.cpp)
add_library(V310rkm SHARED ${v310rkm_win_sources})
add_dependencies(V310rkm videoprt_import)
target_include_directories(V310rkm BEFORE PRIVATE ${ORVIK_MINGW_DDK})
target_include_directories(V310rkm PRIVATE ${v310rkm_dir}/src
                           ${CMAKE_SOURCE_DIR}/contracts/video_private/include)
target_compile_options(V310rkm PRIVATE -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
                       -mno-stack-arg-probe)
set_property(TARGET V310rkm PROPERTY LINK_OPTIONS
             -nostdlib -Wl,--subsystem,native -Wl,--entry,DriverEntry
             -Wl,--image-base,0x10000 -Wl,--file-alignment,0x200 -Wl,--section-alignment,0x1000)
target_link_libraries(V310rkm PRIVATE ${videoprt_lib} ntoskrnl hal gcc)
set_target_properties(V310rkm PROPERTIES PREFIX "" SUFFIX ".sys")

# The display driver V310rkd.dll: a PE display driver against mingw-w64's <winddi.h> (with the
# DirectDraw records it lacks from tools/winapi-values/mingw). mingw-w64 has no import library of
# the graphics engine: dlltool makes one from the Eng services the driver imports.
set(v310rkd_dir ${CMAKE_SOURCE_DIR}/video/drivers/display)
set(win32k_lib ${CMAKE_BINARY_DIR}/libwin32k.a)
add_custom_command(OUTPUT ${win32k_lib}
                   COMMAND ${CMAKE_DLLTOOL} -k -d ${v310rkd_dir}/windows/win32k.def -l ${win32k_lib}
                   DEPENDS ${v310rkd_dir}/windows/win32k.def
                   COMMENT "Making the graphics engine's import library")
add_custom_target(win32k_import DEPENDS ${win32k_lib})
file(GLOB v310rkd_win_sources CONFIGURE_DEPENDS ${v310rkd_dir}/src/*.cpp)
add_library(V310rkd SHARED ${v310rkd_win_sources})
add_dependencies(V310rkd win32k_import)
target_include_directories(V310rkd PRIVATE ${v310rkd_dir}/src
                           ${CMAKE_SOURCE_DIR}/tools/winapi-values/mingw
                           ${CMAKE_SOURCE_DIR}/contracts/video_private/include)
target_compile_options(V310rkd PRIVATE -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
                       -mno-stack-arg-probe)
set_property(TARGET V310rkd PROPERTY LINK_OPTIONS
             -nostdlib -Wl,--subsystem,native -Wl,--entry,DrvEnableDriver
             -Wl,--image-base,0x10000 -Wl,--file-alignment,0x200 -Wl,--section-alignment,0x1000)
target_link_libraries(V310rkd PRIVATE ${win32k_lib} gcc)
set_target_properties(V310rkd PROPERTIES PREFIX "" SUFFIX ".dll")

# The health drivers wnxekon3core.sys (framework driver) and wnxekon3whea.sys (platform error
# plug-in): native PE drivers against mingw-w64's DDK headers. The framework has no header in
# mingw-w64: the core driver takes the system's own <wdf.h>, copied apart from the system's kernel
# headers so that its <ntddk.h> is mingw-w64's, and calls the framework through the function table
# the framework's loader fills (mgmt/core/windows). The plug-in takes the system's own error
# records and plug-in interface likewise, which mingw-w64 lacks. mingw-w64 has no import library
# of the framework's loader nor of the error driver: dlltool makes them from what each driver
# imports.
set(health_drivers_lib ${CMAKE_BINARY_DIR}/health-drivers)
foreach(header wdf.h pshed_plugin_types.h)
  configure_file(${CMAKE_SOURCE_DIR}/platform/kernel/include/${header}
                 ${health_drivers_lib}/include/${header} COPYONLY)
endforeach()
set(wdfldr_lib ${health_drivers_lib}/libwdfldr.a)
set(pshed_lib ${health_drivers_lib}/libpshed.a)
set(kernel_extras_lib ${health_drivers_lib}/libkernel_extras.a)
add_custom_command(OUTPUT ${wdfldr_lib}
                   COMMAND ${CMAKE_DLLTOOL} -k -d ${CMAKE_SOURCE_DIR}/mgmt/core/windows/wdfldr.def
                           -l ${wdfldr_lib}
                   DEPENDS ${CMAKE_SOURCE_DIR}/mgmt/core/windows/wdfldr.def
                   COMMENT "Making the framework loader's import library")
add_custom_command(OUTPUT ${pshed_lib}
                   COMMAND ${CMAKE_DLLTOOL} -k -d ${CMAKE_SOURCE_DIR}/mgmt/whea/windows/pshed.def
                           -l ${pshed_lib}
                   DEPENDS ${CMAKE_SOURCE_DIR}/mgmt/whea/windows/pshed.def
                   COMMENT "Making the error driver's import library")
add_custom_command(OUTPUT ${kernel_extras_lib}
                   COMMAND ${CMAKE_DLLTOOL} -k -d
                           ${CMAKE_SOURCE_DIR}/mgmt/core/windows/kernel_extras.def
                           -l ${kernel_extras_lib}
                   DEPENDS ${CMAKE_SOURCE_DIR}/mgmt/core/windows/kernel_extras.def
                   COMMENT "Making the import library of the kernel's further services")
add_custom_target(health_drivers_imports DEPENDS ${wdfldr_lib} ${pshed_lib} ${kernel_extras_lib})
function(add_health_driver name)
  cmake_parse_arguments(ARG "" "" "SOURCES;INCLUDES;LIBS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  add_dependencies(${name} health_drivers_imports)
  target_include_directories(${name} BEFORE PRIVATE ${ORVIK_MINGW_DDK})
  target_include_directories(${name} PRIVATE ${ARG_INCLUDES}
                             ${CMAKE_SOURCE_DIR}/contracts/health_core/include)
  target_compile_definitions(${name} PRIVATE __INTRINSIC_DEFINED_InterlockedBitTestAndSet
                             __INTRINSIC_DEFINED_InterlockedBitTestAndReset)
  target_compile_options(${name} PRIVATE -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
                         -mno-stack-arg-probe)
  set_property(TARGET ${name} PROPERTY LINK_OPTIONS
               -nostdlib -Wl,--subsystem,native -Wl,--exclude-all-symbols
               -Wl,--image-base,0x10000 -Wl,--file-alignment,0x200
               -Wl,--section-alignment,0x1000)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ntoskrnl hal gcc)
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".sys")
endfunction()
set(health_core_dir ${CMAKE_SOURCE_DIR}/mgmt/core)
file(GLOB wnxekon3core_win_sources CONFIGURE_DEPENDS ${health_core_dir}/src/*.cpp
     ${health_core_dir}/windows/*.cpp)
add_health_driver(wnxekon3core SOURCES ${wnxekon3core_win_sources}
                  INCLUDES ${health_drivers_lib}/include ${health_core_dir}/src
                           ${health_core_dir}/windows ${CMAKE_SOURCE_DIR}/contracts/chif/include
                  LIBS ${wdfldr_lib} ${kernel_extras_lib})
target_compile_options(wnxekon3core PRIVATE
                       -include ${health_core_dir}/windows/kernel_extras.h)
target_link_options(wnxekon3core PRIVATE -Wl,--entry,FxDriverEntry)
file(GLOB wnxekon3whea_win_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/mgmt/whea/src/*.cpp)
add_health_driver(wnxekon3whea
                  SOURCES ${wnxekon3whea_win_sources} ${health_core_dir}/src/interface_watch.cpp
                  INCLUDES ${health_drivers_lib}/include ${CMAKE_SOURCE_DIR}/mgmt/whea/src
                           ${health_core_dir}/src ${CMAKE_SOURCE_DIR}/contracts/health_whea/include
                  LIBS ${pshed_lib})
target_link_options(wnxekon3whea PRIVATE -Wl,--entry,DriverEntry)
target_compile_options(wnxekon3whea PRIVATE
                       -include ${CMAKE_SOURCE_DIR}/mgmt/whea/windows/pshed_plugin.h)
