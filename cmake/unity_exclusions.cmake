# Files kept out of the unity builds: each defines file-local names that another file of its
# target defines too. A file that is made to share such helpers leaves the list.
set(orvik_unity_exclusions
  sim/firmware/src/firmware_build.cpp
  sim/firmware/src/firmware_ibft.cpp
  sim/firmware/src/firmware_smbios.cpp
  sim/firmware/src/optioncards_agent.cpp
  sim/firmware/src/optioncards_decode.cpp
  sim/firmware/tests/firmware_test.cpp
  sim/firmware/tests/optioncards_test.cpp
  sim/hw/models/gigabit_server/src/gigabit_server_diagnostics.cpp
  sim/hw/models/gigabit_server/src/gigabit_server_dma.cpp
  sim/hw/models/gigabit_server/src/gigabit_server_models.cpp
  sim/hw/models/gigabit_server/src/gigabit_server_sriov.cpp
  sim/hw/models/gigabit_server/src/gigabit_shared_flash.cpp
  sim/hw/models/tenge_server/src/tenge_server_models.cpp
  sim/hw/models/tenge_server/src/tenge_server_registers.cpp
  sim/hw/src/ioports.cpp
  sim/hw/src/pci_bus.cpp
  sim/hw/src/pci_description.cpp
  sim/hw/src/pci_image.cpp
  sim/hw/src/pci_state.cpp
  sim/hw/src/pnp_image.cpp
  sim/hw/src/pnp_manager.cpp
  sim/hw/tests/pci_ioports_test.cpp
  sim/hw/tests/physmem_test.cpp
  sim/machine/src/clock.cpp
  sim/machine/src/outputs.cpp
  sim/standins/src/device_installer.cpp
  sim/standins/src/device_installer_store.cpp
  sim/standins/src/hwq_driver.cpp
  sim/standins/src/hwq_driver_bookkeeping.cpp
  sim/standins/src/hwq_driver_memory.cpp
  sim/standins/src/hwq_driver_os.cpp
  sim/standins/src/hwq_driver_pci.cpp
  sim/standins/src/miniport_devices.cpp
  sim/standins/src/wmi_nicdriver.cpp
  sim/standins/src/wmi_winmgmt.cpp
)

# Applies the list in every directory that defines targets (source file properties belong to the
# directory that creates the target).
function(orvik_apply_unity_exclusions)
  set(dirs ${CMAKE_SOURCE_DIR})
  set(queue ${CMAKE_SOURCE_DIR})
  while(queue)
    list(POP_FRONT queue dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    list(APPEND queue ${subdirs})
  endwhile()
  set(files "")
  foreach(f ${orvik_unity_exclusions})
    list(APPEND files ${CMAKE_SOURCE_DIR}/${f})
  endforeach()
  if(files)
    set_source_files_properties(${files} DIRECTORY ${dirs} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()
