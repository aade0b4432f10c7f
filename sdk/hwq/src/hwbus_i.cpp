// Device records: the marker tests, the record of a location (the operating system's data or
// the owning module's, with the device-ID override), the configuration header built from a
// record, the record built from configuration space, and resource lookups.
#include <cstring>

#include "hwq_bus_internal.h"

namespace {

// Translates between device records and PCI configuration headers, and answers questions about a
// record. A record starts with a marker that the conversion and lookup functions test before they
// trust the other fields. HwqGetDeviceInformation fills a record through the operating system or
// an owning module, _HwqFillDeviceFromPciConfig decodes one from the first 64 configuration bytes,
// and HwqGetPciDeviceFromDevice goes the other way. The byte helpers fix the header's
// little-endian layout.
void Put16(uint8_t* bytes, uint16_t value) {
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
}
void Put32(uint8_t* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint16_t Get16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

// Entries past the sixth are dropped silently. Decoding can't reach that limit, as each of the six
// address registers adds at most one.
void AppendResource(HWQ_DEVICE* device, uint32_t kind, uint64_t address) {
  if (device->ResourceCount >= 6) return;
  device->Resources[device->ResourceCount].Kind = kind;
  device->Resources[device->ResourceCount].Address = address;
  ++device->ResourceCount;
}

}  // namespace

extern "C" {

bool HwqIsHwqDevice(const void* Record) {
  if (Record == nullptr) return false;
  uint32_t marker;
  // Copied rather than read through a cast because the pointer's alignment is unknown. At least
  // four bytes must be readable there.
  memcpy(&marker, Record, sizeof(marker));
  return marker == HWQ_DEVICE_MARKER;
}

bool HwqIsDeviceLocationComplete(const HWQ_DEVICE_LOCATION* Location) {
  return Location != nullptr && Location->Marker == HWQ_DEVICE_MARKER;
}

HWQ_STATUS HwqGetDeviceInformation(HWQ_DEVICE_LOCATION Location, HWQ_DEVICE* Device) {
  if (Device == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_STATUS status;
  if (Location.Vf.IsVirtualFunction == 1) {
    // Only the gigabit and 10 GbE modules build virtual-function locations.
    const uint32_t slot = Location.Vf.OwningModule;
    if (slot != 0 && slot != 3) return HWQ_INVALID_PARAMETER;
    status = _HwqModuleGetDeviceInformation(&Location, Device, slot);
  } else {
    status = _HwqGetDeviceInformationOs(Location, Device);
  }
  uint16_t overrideId = 0;
  // The override is applied whatever the lookup returned, so a changed device ID doesn't mean
  // success; the status still has to be checked.
  if (HwqGetDeviceIdOverride(&Location, &overrideId) == HWQ_SUCCESS) {
    Device->DeviceId = overrideId;
    if (Device->VendorId != 0x1678) Device->VendorId = 0x8086;
  }
  return status;
}

HWQ_STATUS HwqGetPciDeviceFromDevice(const HWQ_DEVICE* Device, uint8_t* ConfigHeader256) {
  if (Device == nullptr || ConfigHeader256 == nullptr || !HwqIsHwqDevice(Device)) {
    return HWQ_INVALID_PARAMETER;
  }
  uint8_t* header = ConfigHeader256;
  // Clears the caller's full 256 bytes, so registers that the record has no data for read as 0.
  memset(header, 0, 256);
  Put16(header + 0x00, Device->VendorId);
  Put16(header + 0x02, Device->DeviceId);
  header[0x08] = Device->RevisionId;
  header[0x0A] = Device->SubClass;
  header[0x0B] = static_cast<uint8_t>(Device->Class);
  Put16(header + 0x2C, Device->SubsystemVendorId);
  Put16(header + 0x2E, Device->SubsystemId);
  header[0x3C] = Device->InterruptPresent == 1 ? static_cast<uint8_t>(Device->InterruptLine) : 0;
  // The I/O bit 0x1 and the memory bit 0x2 are added while the resources are placed, which is why
  // the command register is written last.
  uint16_t command = 0x4;  // bus master

  const uint32_t count = Device->ResourceCount < 6 ? Device->ResourceCount : 6;
  // One address above 4 GiB switches the whole record to register pairs, even for resources that
  // would fit in 32 bits.
  bool wide = false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t kind = Device->Resources[i].Kind;
    if ((kind == HWQ_RESOURCE_IO || kind == HWQ_RESOURCE_MEMORY) &&
        Device->Resources[i].Address > 0xFFFFFFFFull) {
      wide = true;
    }
  }
  // One resource per step; in a wide record a used resource takes two registers.
  uint32_t position = 0;
  // `i` counts resources and `position` counts registers. In a wide record of six used resources
  // only the first three fit.
  for (uint32_t i = 0; i < 6 && position < 6; ++i) {
    const uint32_t kind = i < count ? Device->Resources[i].Kind : 0;
    const uint64_t address = i < count ? Device->Resources[i].Address : 0;
    uint8_t* bar = header + 0x10 + 4 * position;
    if (kind == HWQ_RESOURCE_MEMORY) {
      command |= 0x2;
      Put32(bar, static_cast<uint32_t>(address) | (wide ? 0x4u : 0u));
      // The test keeps the upper half inside the six registers. Address 0x380000000 is stored as
      // 0x80000004 followed by 0x3.
      if (wide && position + 1 < 6) Put32(bar + 4, static_cast<uint32_t>(address >> 32));
      position += wide ? 2 : 1;
    } else if (kind == HWQ_RESOURCE_IO) {
      command |= 0x1;
      Put32(bar, static_cast<uint32_t>(address) | 0x1u);
      // I/O has no 64-bit form, so the second register of its pair stays 0, which decoding skips.
      if (wide && position + 1 < 6) Put32(bar + 4, 0);
      position += wide ? 2 : 1;
    } else {
      Put32(bar, 0);
      position += 1;
    }
  }
  Put16(header + 0x04, command);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqFillDeviceFromPciConfig(HWQ_DEVICE_LOCATION Location, HWQ_DEVICE* Device) {
  if (Device == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t dwords[16];
  const HWQ_STATUS status = HwqPortReadPciConfigSpace(Location, dwords, 16);
  // Device is left untouched when the read fails.
  if (status != HWQ_SUCCESS) return status;
  uint8_t header[64];
  memcpy(header, dwords, sizeof(header));

  memset(Device, 0, sizeof(*Device));
  Device->Marker = HWQ_DEVICE_MARKER;
  Device->VendorId = Get16(header + 0x00);
  Device->DeviceId = Get16(header + 0x02);
  Device->RevisionId = header[0x08];
  Device->Class = header[0x0B];
  Device->SubClass = header[0x0A];
  Device->SubsystemVendorId = Get16(header + 0x2C);
  Device->SubsystemId = Get16(header + 0x2E);
  Device->InterruptPresent = 1;
  Device->InterruptLine = header[0x3C];
  Device->Location = Location;

  for (uint32_t i = 0; i < 6; ++i) {
    const uint32_t value = dwords[4 + i];
    // Empty registers are skipped except the first, which yields a memory resource at address 0
    // when it is empty.
    if (value == 0 && i != 0) continue;
    if (value & 0x1) {
      // The even index guarantees that a next register exists. 0x8000000C has type bits 2, and
      // with 0x3 behind it gives address 0x380000000.
      AppendResource(Device, HWQ_RESOURCE_IO, value & ~0xFu);
    } else if (i % 2 == 0 && ((value >> 1) & 0x3) == 2) {
      // A 64-bit range continues in the next register, which is not decoded on its own.
      AppendResource(Device, HWQ_RESOURCE_MEMORY,
                     static_cast<uint64_t>(dwords[4 + i + 1]) << 32 | (value & ~0xFu));
      ++i;
    } else {
      AppendResource(Device, HWQ_RESOURCE_MEMORY, value & ~0xFu);
    }
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS HwqGetLocationFromDevice(const HWQ_DEVICE* Device, HWQ_DEVICE_LOCATION* Location) {
  if (Device == nullptr || Location == nullptr) return HWQ_INVALID_PARAMETER;
  if (!HwqIsHwqDevice(Device)) return HWQ_NOT_A_VALID_PCI_SLOT;
  memcpy(Location, &Device->Location, sizeof(*Location));
  return HWQ_SUCCESS;
}

// Index counts only resources of the given kind: with memory, I/O, memory, index 1 of the memory
// kind is the third entry. A result of 0 can mean a bad record, no such entry or an address of 0.
uint64_t HwqGetDeviceResourceAddress(const HWQ_DEVICE* Device, uint32_t Index, uint32_t Kind) {
  if (!HwqIsHwqDevice(Device)) return 0;
  const uint32_t count = Device->ResourceCount < 6 ? Device->ResourceCount : 6;
  uint32_t seen = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (Device->Resources[i].Kind != Kind) continue;
    if (seen++ == Index) return Device->Resources[i].Address;
  }
  return 0;
}

}  // extern "C"
