// The present PCI devices, as SetupAPI lists them: each device's instance ID (without "PCI\")
// and its bus, device and function from the location information property.
#include <windows.h>
#include <setupapi.h>

#include <cstring>

#include "hwq_bus_internal.h"

extern "C" {

HWQ_STATUS _HwqScanForDevices(HWQ_DEVICE_LOCATION* Locations, uint32_t* Count) {
  HwqDebugPrint(HWQ_DBG_ENTRY, "Entering _HwqScanForDevices\n");
  if (Count == nullptr) return HWQ_INVALID_PARAMETER;
  const uint32_t capacity = *Count;
  *Count = 0;
  HWQ_STATUS result = HWQ_INVALID_PARAMETER;

  HDEVINFO devices =
      SetupDiGetClassDevsA(nullptr, "PCI", nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
  if (devices != INVALID_HANDLE_VALUE) {
    SP_DEVINFO_DATA data;
    data.cbSize = sizeof(data);
    for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &data); ++index) {
      char instance[256];
      if (!SetupDiGetDeviceInstanceIdA(devices, &data, instance, sizeof(instance), nullptr)) {
        continue;
      }
      instance[sizeof(instance) - 1] = '\0';
      if (Locations == nullptr) {
        // Counting mode.
        ++*Count;
        result = HWQ_NOT_ENOUGH_SPACE;
        continue;
      }
      if (*Count >= capacity) {
        result = HWQ_NOT_ENOUGH_SPACE;
        break;
      }
      HWQ_DEVICE_LOCATION& entry = Locations[*Count];
      memset(&entry, 0, sizeof(entry));
      if (strlen(instance) > 4) {
        // The entry is zeroed, so the text stays terminated.
        memcpy(entry.OsInstance, instance + 4, strnlen(instance + 4, sizeof(entry.OsInstance) - 1));
      }
      char information[256];
      if (!SetupDiGetDeviceRegistryPropertyA(devices, &data, SPDRP_LOCATION_INFORMATION, nullptr,
                                             reinterpret_cast<BYTE*>(information),
                                             sizeof(information), nullptr)) {
        continue;  // not counted: the next device overwrites the entry
      }
      information[sizeof(information) - 1] = '\0';
      entry.PciAddress = _HwqParseLocationInformation(information);
      entry.Marker = HWQ_DEVICE_MARKER;
      ++*Count;
      result = HWQ_SUCCESS;
    }
    SetupDiDestroyDeviceInfoList(devices);
  }
  HwqDebugPrint(HWQ_DBG_ENTRY, "Exiting _HwqScanForDevices\n");
  return result;
}

HWQ_STATUS _HwqEnumerateDevices(HWQ_DEVICE_LOCATION* Locations, uint32_t* Count) {
  if (Count == nullptr) return HWQ_INVALID_PARAMETER;
  const HWQ_STATUS status = _HwqScanForDevices(Locations, Count);
  // A full array still answers 0 with the devices that fitted.
  return status != HWQ_SUCCESS && *Count > 0 ? HWQ_SUCCESS : status;
}

HWQ_STATUS _HwqEnumerateDevicesForSlot(HWQ_DEVICE_LOCATION* Locations, uint32_t* Count) {
  return _HwqEnumerateDevices(Locations, Count);
}

uint32_t _HwqGetDeviceCount(void) {
  uint32_t count = 0;
  return _HwqScanForDevices(nullptr, &count) == HWQ_NOT_ENOUGH_SPACE ? count : 0;
}

}  // extern "C"
