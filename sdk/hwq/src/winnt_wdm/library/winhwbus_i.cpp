// The device record of a PCI device from the Plug and Play data of the registry: ids from the
// instance ID, class from the compatible IDs, resources from the device's allocated (or boot)
// configuration, raw or translated as this system needs them.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "hwq_bus_internal.h"

namespace {

constexpr uint32_t kFirstResourceBuffer = 1024;

// Reads a binary value into a buffer of the library's memory. ERROR_MORE_DATA gives
// HWQ_NOT_ENOUGH_SPACE with the size the registry reported in *Length.
HWQ_STATUS ReadValue(const char* keyPath, const char* valueName, uint8_t* buffer,
                     uint32_t* length) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return HWQ_IO_FAILURE;
  }
  DWORD size = *length;
  DWORD type = 0;
  const LSTATUS rc = RegQueryValueExA(key, valueName, nullptr, &type, buffer, &size);
  RegCloseKey(key);
  if (rc == ERROR_MORE_DATA) {
    *length = size;
    return HWQ_NOT_ENOUGH_SPACE;
  }
  if (rc != ERROR_SUCCESS) return HWQ_IO_FAILURE;
  *length = size;
  return HWQ_SUCCESS;
}

// The device's resource list: "AllocConfig" (the operating system started it) or, without
// one, "BootConfig". The buffer grows to the size the registry reports. Null when neither
// can be read.
uint8_t* ReadDeviceResourceList(const char* instance, uint32_t* length, bool* allocated) {
  char keyPath[320];
  const struct {
    const char* Format;
    const char* Value;
  } sources[] = {{"System\\CurrentControlSet\\Enum\\PCI\\%s\\Control", "AllocConfig"},
                 {"System\\CurrentControlSet\\Enum\\PCI\\%s\\LogConf", "BootConfig"}};
  for (uint32_t s = 0; s < 2; ++s) {
    snprintf(keyPath, sizeof(keyPath), sources[s].Format, instance);
    uint32_t size = kFirstResourceBuffer;
    // A value may grow between the two reads; a few rounds settle it.
    for (int round = 0; round < 4; ++round) {
      auto* buffer = static_cast<uint8_t*>(HwqAllocateMemory(size, __FILE__, __LINE__));
      if (buffer == nullptr) return nullptr;
      uint32_t read = size;
      const HWQ_STATUS status = ReadValue(keyPath, sources[s].Value, buffer, &read);
      if (status == HWQ_SUCCESS) {
        *length = read;
        *allocated = s == 0;
        return buffer;
      }
      HwqFreeMemory(buffer, __FILE__, __LINE__);
      if (status != HWQ_NOT_ENOUGH_SPACE || read <= size) break;
      size = read;
    }
  }
  return nullptr;
}

// Class and subclass from the first "CC_" entry of the compatible IDs (a multi-string).
void ReadClass(HKEY key, HWQ_DEVICE* device) {
  char ids[256];
  DWORD size = sizeof(ids);
  DWORD type = 0;
  if (RegQueryValueExA(key, "CompatibleIDs", nullptr, &type, reinterpret_cast<BYTE*>(ids), &size) !=
      ERROR_SUCCESS) {
    return;
  }
  if (size > sizeof(ids)) size = sizeof(ids);
  for (DWORD i = 0; i + 7 <= size; ++i) {
    if (ids[i] != 'C' || ids[i + 1] != 'C' || ids[i + 2] != '_') continue;
    if (ids[i + 3] == '\0' || ids[i + 4] == '\0' || ids[i + 5] == '\0' || ids[i + 6] == '\0') {
      continue;
    }
    device->Class = _HwqHexTextToNumber(ids + i + 3, 2);
    device->SubClass = static_cast<uint8_t>(_HwqHexTextToNumber(ids + i + 5, 2));
    return;
  }
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqGetDeviceInformationOs(HWQ_DEVICE_LOCATION Location, HWQ_DEVICE* Device) {
  if (Device == nullptr) return HWQ_INVALID_PARAMETER;
  memset(Device, 0, sizeof(*Device));
  Device->Marker = HWQ_DEVICE_MARKER;

  // VEN_vvvv&DEV_dddd&SUBSYS_ssssvvvv&REV_rr\instance
  char instance[sizeof(Location.OsInstance) + 1];
  memcpy(instance, Location.OsInstance, sizeof(Location.OsInstance));
  instance[sizeof(Location.OsInstance)] = '\0';
  Device->VendorId = static_cast<uint16_t>(_HwqHexTextToNumber(instance + 4, 4));
  Device->DeviceId = static_cast<uint16_t>(_HwqHexTextToNumber(instance + 13, 4));
  Device->SubsystemId = static_cast<uint16_t>(_HwqHexTextToNumber(instance + 25, 4));
  Device->SubsystemVendorId = static_cast<uint16_t>(_HwqHexTextToNumber(instance + 29, 4));
  Device->RevisionId = static_cast<uint8_t>(_HwqHexTextToNumber(instance + 38, 2));

  char keyPath[320];
  snprintf(keyPath, sizeof(keyPath), "System\\CurrentControlSet\\Enum\\PCI\\%s", instance);
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return HWQ_IO_FAILURE;
  }
  ReadClass(key, Device);

  uint32_t length = 0;
  bool allocated = false;
  uint8_t* list = ReadDeviceResourceList(instance, &length, &allocated);
  if (list != nullptr) {
    if (allocated) Device->DriverPresent = 1;
    // A list that cannot be used leaves the record without resources, as an unreadable one.
    (void)_HwqFillResourcesFromList(list, length, Device);
    HwqFreeMemory(list, __FILE__, __LINE__);
    if (_HwqGetTranslatedResources() && _HwqFindTranslatedResources(Device) == HWQ_SUCCESS) {
      HwqDebugPrint(HWQ_DBG_STARTUP, "Resources for device %04x%04x at %d/%d/%d:\n",
                    Device->VendorId, Device->DeviceId, HwqLocationBus(Location.PciAddress),
                    HwqLocationDevice(Location.PciAddress),
                    HwqLocationFunction(Location.PciAddress));
      for (uint32_t i = 0; i < Device->ResourceCount && i < 6; ++i) {
        const uint64_t address = Device->Resources[i].Address;
        HwqDebugPrint(HWQ_DBG_STARTUP, "  Resource %d: %08X'%08X\n", static_cast<int>(i),
                      static_cast<uint32_t>(address >> 32), static_cast<uint32_t>(address));
      }
    }
  }
  Device->Location = Location;
  RegCloseKey(key);
  return HWQ_SUCCESS;
}

}  // extern "C"
