// Test-only stand-ins for the platform services that the library core calls and whose platform
// half is not built yet, over a small fake PCI configuration space kept in this process; the
// observers of what the library's own platform half did on the test's machine.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "fake_driver.h"
#include "hwq_test_support.h"
#include "sim/faults.h"
#include "sim/outputs.h"

namespace hwqtest {
namespace {

struct Platform {
  std::map<uint32_t, std::vector<uint8_t>> functions;  // by bus/device/function address word
  int portConfigReads = 0;
  uint32_t allocationBaseline = 0;
  bool translatedResources = false;
  int overrideClears = 0;
  int configStoreClears = 0;
  std::map<uint32_t, bool> driverPresent;
};

Platform& State() {
  static Platform platform;
  return platform;
}

constexpr uint32_t kErrorNotEnoughMemory = 8;

uint32_t Key(uint32_t pciAddress) { return pciAddress & 0xFF00FFFFu; }

std::vector<uint8_t>* Function(uint32_t pciAddress) {
  auto it = State().functions.find(Key(pciAddress));
  return it == State().functions.end() ? nullptr : &it->second;
}

uint16_t Le16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

}  // namespace

void ResetPlatform() {
  EnsureTestMachine();
  State() = Platform();
  State().allocationBaseline = _HwqGetOutstandingAllocations();
  Driver().Reset();
  sim::ClearFaults();
  sim::ClearDebugOutput();
}

void AddFunction(uint32_t pciAddress, uint16_t vendor, uint16_t device, uint16_t subsystemVendor,
                 uint16_t subsystemId, uint8_t revision) {
  std::vector<uint8_t> space(4096, 0);
  memcpy(&space[0x00], &vendor, 2);
  memcpy(&space[0x02], &device, 2);
  space[0x08] = revision;
  memcpy(&space[0x2C], &subsystemVendor, 2);
  memcpy(&space[0x2E], &subsystemId, 2);
  State().functions[Key(pciAddress)] = space;
}

uint8_t* ConfigSpace(uint32_t pciAddress) {
  std::vector<uint8_t>* space = Function(pciAddress);
  return space != nullptr ? space->data() : nullptr;
}

HWQ_DEVICE_LOCATION Location(uint32_t pciAddress, bool complete) {
  HWQ_DEVICE_LOCATION location = {};
  location.PciAddress = pciAddress;
  snprintf(location.OsInstance, sizeof(location.OsInstance), "VEN_8086&DEV_TEST\\%08X",
           pciAddress);
  if (complete) location.Marker = HWQ_DEVICE_MARKER;
  return location;
}

HWQ_DEVICE_LOCATION VirtualFunctionLocation(uint32_t pciAddress, uint16_t owningModule) {
  HWQ_DEVICE_LOCATION location = {};
  location.PciAddress = pciAddress;
  location.Vf.ParentPciAddress = pciAddress & ~0xFF00u;
  location.Vf.OwningModule = owningModule;
  location.Vf.IsVirtualFunction = 1;
  location.Marker = HWQ_DEVICE_MARKER;
  return location;
}

int PortConfigReads() { return State().portConfigReads; }

void FailAllocationsAfter(int count) {
  // The library's memory comes from the process heap; the driver's DMA memory fails with it.
  sim::ClearFaults();
  if (count >= 0) sim::FailCall("HeapAlloc", kErrorNotEnoughMemory, count == 0 ? 0 : count + 1);
  Driver().FailDmaAllocations = count == 0;
}

int OutstandingAllocations() {
  return static_cast<int>(_HwqGetOutstandingAllocations() - State().allocationBaseline);
}

std::vector<uint32_t>& DelaysMs() { return Driver().DelaysMs(); }
void SetAdapterInUseAnswer(bool confirmed) { Driver().ConfirmInUse = confirmed; }
void SetDriverPresent(uint32_t pciAddress, bool present) {
  State().driverPresent[Key(pciAddress)] = present;
}
void SetTranslatedResources(bool translated) { State().translatedResources = translated; }
int DeviceIdOverrideClears() { return State().overrideClears; }
int ConfigStoreClears() { return State().configStoreClears; }

std::string DebugOutput() { return sim::ReadDebugOutput(); }
void ClearDebugLines() { sim::ClearDebugOutput(); }
bool Printed(const std::string& fragment) {
  return DebugOutput().find(fragment) != std::string::npos;
}

}  // namespace hwqtest

using hwqtest::State;

extern "C" {

HWQ_STATUS HwqReadPciConfig32(HWQ_DEVICE_LOCATION Location, uint32_t DwordIndex, uint32_t* Value) {
  if (Value == nullptr || DwordIndex >= 1024) return HWQ_INVALID_PARAMETER;
  std::vector<uint8_t>* space = hwqtest::Function(Location.PciAddress);
  if (space == nullptr) return HWQ_IO_DRIVER_CALL_FAILED;
  memcpy(Value, space->data() + DwordIndex * 4, 4);
  return HWQ_SUCCESS;
}
HWQ_STATUS HwqWritePciConfig32(HWQ_DEVICE_LOCATION Location, uint32_t DwordIndex, uint32_t Value) {
  if (DwordIndex >= 1024) return HWQ_INVALID_PARAMETER;
  std::vector<uint8_t>* space = hwqtest::Function(Location.PciAddress);
  if (space == nullptr) return HWQ_IO_DRIVER_CALL_FAILED;
  memcpy(space->data() + DwordIndex * 4, &Value, 4);
  return HWQ_SUCCESS;
}
HWQ_STATUS HwqReadPciConfigSpace(HWQ_DEVICE_LOCATION Location, uint32_t* Dwords, uint32_t Count) {
  if (Dwords == nullptr || Count == 0 || Count > 1024) return HWQ_INVALID_PARAMETER;
  std::vector<uint8_t>* space = hwqtest::Function(Location.PciAddress);
  if (space == nullptr) return HWQ_IO_DRIVER_CALL_FAILED;
  memcpy(Dwords, space->data(), Count * 4);
  return HWQ_SUCCESS;
}
HWQ_STATUS HwqReadPciConfigBytes(HWQ_DEVICE_LOCATION Location, uint32_t ByteOffset,
                                 uint32_t Count, uint8_t* Buffer) {
  std::vector<uint8_t>* space = hwqtest::Function(Location.PciAddress);
  if (space == nullptr || Buffer == nullptr || ByteOffset + Count > 4096) {
    return HWQ_INVALID_PARAMETER;
  }
  memcpy(Buffer, space->data() + ByteOffset, Count);
  return HWQ_SUCCESS;
}
HWQ_STATUS _HwqWritePciExConfig16(HWQ_DEVICE_LOCATION Location, uint32_t ByteOffset,
                                  uint16_t Value) {
  std::vector<uint8_t>* space = hwqtest::Function(Location.PciAddress);
  if (space == nullptr || ByteOffset >= 4095) return HWQ_INVALID_PARAMETER;
  memcpy(space->data() + ByteOffset, &Value, 2);
  return HWQ_SUCCESS;
}
HWQ_STATUS HwqPortReadPciConfigSpace(HWQ_DEVICE_LOCATION Location, uint32_t* Dwords,
                                     uint32_t Count) {
  if (Dwords == nullptr || Count == 0 || Count > 64) return HWQ_INVALID_PARAMETER;
  ++State().portConfigReads;
  std::vector<uint8_t>* space = hwqtest::Function(Location.PciAddress);
  if (space == nullptr) {
    memset(Dwords, 0xFF, Count * 4);  // an absent function reads all ones
  } else {
    memcpy(Dwords, space->data(), Count * 4);
  }
  return HWQ_SUCCESS;
}
HWQ_STATUS HwqPortReadPciConfig32Masked(HWQ_DEVICE_LOCATION Location, uint32_t DwordIndex,
                                        uint8_t LaneMask, uint32_t* Value) {
  if (Value == nullptr || DwordIndex >= 64) return HWQ_INVALID_PARAMETER;
  uint32_t dword = 0xFFFFFFFF;
  if (std::vector<uint8_t>* space = hwqtest::Function(Location.PciAddress)) {
    memcpy(&dword, space->data() + DwordIndex * 4, 4);
  }
  uint32_t mask = 0;
  for (int lane = 0; lane < 4; ++lane) {
    if (LaneMask & (1 << lane)) mask |= 0xFFu << (lane * 8);
  }
  *Value = dword & mask;
  return HWQ_SUCCESS;
}
HWQ_STATUS HwqPortWritePciConfig32Masked(HWQ_DEVICE_LOCATION Location, uint32_t DwordIndex,
                                         uint8_t LaneMask, uint32_t Value) {
  if (DwordIndex >= 64) return HWQ_INVALID_PARAMETER;
  std::vector<uint8_t>* space = hwqtest::Function(Location.PciAddress);
  if (space == nullptr) return HWQ_SUCCESS;
  for (int lane = 0; lane < 4; ++lane) {
    if (LaneMask & (1 << lane)) {
      (*space)[DwordIndex * 4 + lane] = static_cast<uint8_t>(Value >> (lane * 8));
    }
  }
  return HWQ_SUCCESS;
}
const uint8_t* HwqFindPciCapability(const uint32_t* ConfigSpace, uint8_t CapabilityId,
                                    uint32_t* Offset) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(ConfigSpace);
  if (bytes == nullptr || (bytes[6] & 0x10) == 0) return nullptr;
  uint32_t next = bytes[0x34] & 0xFC;
  for (int hops = 0; next >= 0x40 && next < 256 && hops < 48; ++hops) {
    if (bytes[next] == CapabilityId) {
      if (Offset != nullptr) *Offset = next;
      return bytes + next;
    }
    next = bytes[next + 1] & 0xFC;
  }
  return nullptr;
}

bool HwqIsHwqDevice(const void* Record) {
  uint32_t marker = 0;
  if (Record != nullptr) memcpy(&marker, Record, 4);
  return marker == HWQ_DEVICE_MARKER;
}
bool HwqIsDeviceLocationComplete(const HWQ_DEVICE_LOCATION* Location) {
  return Location != nullptr && Location->Marker == HWQ_DEVICE_MARKER;
}
HWQ_STATUS HwqGetDeviceInformation(HWQ_DEVICE_LOCATION Location, HWQ_DEVICE* Device) {
  if (Device == nullptr) return HWQ_INVALID_PARAMETER;
  if (Location.Vf.IsVirtualFunction == 1) {
    uint32_t slot = Location.Vf.OwningModule;
    if (slot != 0 && slot != 3) return HWQ_INVALID_PARAMETER;
    return _HwqModuleGetDeviceInformation(&Location, Device, slot);
  }
  std::vector<uint8_t>* space = hwqtest::Function(Location.PciAddress);
  if (space == nullptr) return HWQ_IO_FAILURE;
  const uint8_t* header = space->data();
  *Device = {};
  Device->Marker = HWQ_DEVICE_MARKER;
  Device->VendorId = hwqtest::Le16(header);
  Device->DeviceId = hwqtest::Le16(header + 2);
  Device->RevisionId = header[8];
  Device->SubsystemVendorId = hwqtest::Le16(header + 0x2C);
  Device->SubsystemId = hwqtest::Le16(header + 0x2E);
  Device->Location = Location;
  Device->DriverPresent = State().driverPresent[hwqtest::Key(Location.PciAddress)] ? 1 : 0;
  return HWQ_SUCCESS;
}
HWQ_STATUS HwqGetPciDeviceFromDevice(const HWQ_DEVICE* Device, uint8_t* ConfigHeader256) {
  if (Device == nullptr || ConfigHeader256 == nullptr || !HwqIsHwqDevice(Device)) {
    return HWQ_INVALID_PARAMETER;
  }
  memset(ConfigHeader256, 0, 256);
  memcpy(ConfigHeader256 + 0x00, &Device->VendorId, 2);
  memcpy(ConfigHeader256 + 0x02, &Device->DeviceId, 2);
  ConfigHeader256[0x08] = Device->RevisionId;
  memcpy(ConfigHeader256 + 0x2C, &Device->SubsystemVendorId, 2);
  memcpy(ConfigHeader256 + 0x2E, &Device->SubsystemId, 2);
  return HWQ_SUCCESS;
}
HWQ_STATUS HwqGetLocationFromPciDevice(const PCI_DEVICE* Header, HWQ_DEVICE_LOCATION* Location) {
  if (Header == nullptr || Location == nullptr) return HWQ_INVALID_PARAMETER;
  for (auto& [address, space] : State().functions) {
    const uint8_t* h = space.data();
    if (hwqtest::Le16(h) == Header->VendorId && hwqtest::Le16(h + 2) == Header->DeviceId &&
        hwqtest::Le16(h + 0x2C) == Header->SubsystemVendorId &&
        hwqtest::Le16(h + 0x2E) == Header->SubsystemId && h[8] == Header->RevisionId) {
      *Location = hwqtest::Location(address);
      return HWQ_SUCCESS;
    }
  }
  return HWQ_NOT_A_VALID_PCI_SLOT;
}
uint64_t HwqGetDeviceResourceAddress(const HWQ_DEVICE* Device, uint32_t Index, uint32_t Kind) {
  if (Device == nullptr || !HwqIsHwqDevice(Device)) return 0;
  uint32_t seen = 0;
  for (uint32_t i = 0; i < Device->ResourceCount && i < 6; ++i) {
    if (Device->Resources[i].Kind != Kind) continue;
    if (seen++ == Index) return Device->Resources[i].Address;
  }
  return 0;
}

// Device records and the PCI Express store, until their platform half is built.
HWQ_STATUS HwqGetDeviceFromLocation(const void* LocationOrDevice, HWQ_DEVICE_LOCATION* Location) {
  if (LocationOrDevice == nullptr || Location == nullptr) return HWQ_INVALID_PARAMETER;
  if (HwqIsHwqDevice(LocationOrDevice)) {
    *Location = static_cast<const HWQ_DEVICE*>(LocationOrDevice)->Location;
    return HWQ_SUCCESS;
  }
  const auto* given = static_cast<const HWQ_DEVICE_LOCATION*>(LocationOrDevice);
  if (HwqIsDeviceLocationComplete(given)) {
    *Location = *given;
    return HWQ_SUCCESS;
  }
  if (hwqtest::Function(given->PciAddress) == nullptr) return HWQ_NOT_A_VALID_PCI_SLOT;
  *Location = hwqtest::Location(given->PciAddress & 0xFF00FFFFu);
  return HWQ_SUCCESS;
}
bool _HwqSystemUsesTranslatedResources(void) { return State().translatedResources; }
void _HwqClearDeviceIdOverrides(void) { ++State().overrideClears; }
void _HwqClearPciExpConfigStore(void) { ++State().configStoreClears; }

bool HwqGetFlashPartInfo(uint16_t* FlashId, const HWQ_FLASH_PART** Row) {
  static const HWQ_FLASH_PART kRows[] = {
      {0xFDFD, 0, 0x1000, 0x10000, "Generic JEDEC Flash", 0, 0xC7, 0x20, 0xD8, 0x03, 0x02, 0x06,
       0x00, 1},
      {0xEF40, 0, 0x1000, 0x10000, "Test Serial Flash Family", 0, 0xC7, 0x20, 0xD8, 0x03, 0x02,
       0x06, 0x00, 0},
  };
  for (const HWQ_FLASH_PART& row : kRows) {
    if (FlashId != nullptr && row.Id == *FlashId) {
      if (Row != nullptr) *Row = &row;
      return true;
    }
  }
  if (FlashId != nullptr) *FlashId = 0xFDFD;
  if (Row != nullptr) *Row = &kRows[0];
  return false;
}

}  // extern "C"
