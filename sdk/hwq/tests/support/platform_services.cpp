// Test-only stand-ins for the platform services that the library core calls, over a small
// fake PCI configuration space kept in this process.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

#include "hwq_test_support.h"

namespace hwqtest {
namespace {

struct Platform {
  std::map<uint32_t, std::vector<uint8_t>> functions;  // by bus/device/function address word
  int portConfigReads = 0;
  int allocationsLeft = -1;
  int outstanding = 0;
  std::vector<uint32_t> delays;
  std::vector<DebugLine> lines;
  bool inUseConfirmed = true;
  // TEST-ONLY routes of mapped device memory and driver delays to a test's device models.
  std::vector<MmioRoute> routes;
  std::function<void(uint64_t)> delayRoute;
  bool directAccess = true;
};

Platform& State() {
  static Platform platform;
  return platform;
}

uint32_t Key(uint32_t pciAddress) { return pciAddress & 0xFF00FFFFu; }

std::vector<uint8_t>* Function(uint32_t pciAddress) {
  auto it = State().functions.find(Key(pciAddress));
  return it == State().functions.end() ? nullptr : &it->second;
}

uint16_t Le16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

// The route serving a mapped address, or null for plain process memory.
const MmioRoute* RouteOf(const void* address, size_t size) {
  const auto* byte = static_cast<const uint8_t*>(address);
  for (const MmioRoute& route : State().routes) {
    const auto* base = static_cast<const uint8_t*>(route.Base);
    if (byte >= base && byte + size <= base + route.Length) return &route;
  }
  return nullptr;
}

uint64_t ReadMapped(void* address, unsigned size) {
  if (address == nullptr) return 0;
  if (const MmioRoute* route = RouteOf(address, size)) {
    return route->Read(static_cast<uint8_t*>(address) - static_cast<uint8_t*>(route->Base), size);
  }
  uint64_t value = 0;
  memcpy(&value, address, size);
  return value;
}

void WriteMapped(void* address, unsigned size, uint64_t value) {
  if (address == nullptr) return;
  if (const MmioRoute* route = RouteOf(address, size)) {
    route->Write(static_cast<uint8_t*>(address) - static_cast<uint8_t*>(route->Base), size, value);
    return;
  }
  memcpy(address, &value, size);
}

void Record(HWQ_DEBUG_MASK mask, const char* format, va_list arguments) {
  char text[1024];
  vsnprintf(text, sizeof(text), format, arguments);
  State().lines.push_back({mask, text});
}

}  // namespace

void ResetPlatform() { State() = Platform(); }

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
void FailAllocationsAfter(int count) { State().allocationsLeft = count; }
int OutstandingAllocations() { return State().outstanding; }
std::vector<uint32_t>& DelaysMs() { return State().delays; }
std::vector<DebugLine>& DebugLines() { return State().lines; }
void SetAdapterInUseAnswer(bool confirmed) { State().inUseConfirmed = confirmed; }
void AddMmioRoute(const MmioRoute& route) { State().routes.push_back(route); }
void RemoveMmioRoutes() { State().routes.clear(); }
void SetDelayRoute(std::function<void(uint64_t)> route) { State().delayRoute = std::move(route); }
void SetDirectAccessMode(bool direct) { State().directAccess = direct; }

bool Printed(const std::string& fragment) {
  for (const DebugLine& line : State().lines) {
    if (line.Text.find(fragment) != std::string::npos) return true;
  }
  return false;
}

}  // namespace hwqtest

using hwqtest::State;

extern "C" {

uint32_t HwqDebugPrint(HWQ_DEBUG_MASK Mask, const char* Format, ...) {
  va_list arguments;
  va_start(arguments, Format);
  hwqtest::Record(Mask, Format, arguments);
  va_end(arguments);
  return 0;
}

uint32_t HwqDebugPrintError(const char* Format, ...) {
  va_list arguments;
  va_start(arguments, Format);
  hwqtest::Record(0x1, Format, arguments);
  va_end(arguments);
  return 0;
}

void* HwqAllocateMemory(uint32_t Size, const char*, uint32_t) {
  if (State().allocationsLeft == 0) return nullptr;
  if (State().allocationsLeft > 0) --State().allocationsLeft;
  void* block = calloc(1, Size == 0 ? 1 : Size);
  if (block != nullptr) ++State().outstanding;
  return block;
}

void HwqFreeMemory(void* Block, const char*, uint32_t) {
  if (Block == nullptr) return;
  --State().outstanding;
  free(Block);
}

void HwqDelayMicroseconds(uint32_t Microseconds) {
  if (State().delayRoute) State().delayRoute(Microseconds);
}
void HwqDelayMilliseconds(uint32_t Milliseconds) {
  State().delays.push_back(Milliseconds);
  if (State().delayRoute) State().delayRoute(uint64_t{Milliseconds} * 1000);
}

void HwqInitializeSpinLock(HWQ_SPIN_LOCK* Lock) {
  if (Lock != nullptr) *Lock = {0, 1, 0};
}
void HwqAcquireSpinLock(HWQ_SPIN_LOCK* Lock) {
  if (Lock == nullptr) return;
  Lock->LockWord = 1;
  Lock->Held = 1;
}
void HwqReleaseSpinLock(HWQ_SPIN_LOCK* Lock) {
  if (Lock == nullptr) return;
  Lock->Held = 0;
  Lock->LockWord = 0;
}
void HwqDestroySpinLock(HWQ_SPIN_LOCK* Lock) {
  if (Lock != nullptr) *Lock = {0, 0, 0};
}

uint32_t HwqReadRegister32(void* Address) {
  return static_cast<uint32_t>(hwqtest::ReadMapped(Address, 4));
}
bool HwqWriteRegister32(void* Address, uint32_t Value) {
  hwqtest::WriteMapped(Address, 4, Value);
  return true;
}
uint16_t HwqReadRegister16(void* Address) {
  return static_cast<uint16_t>(hwqtest::ReadMapped(Address, 2));
}
bool HwqWriteRegister16(void* Address, uint16_t Value) {
  hwqtest::WriteMapped(Address, 2, Value);
  return true;
}
uint8_t HwqReadRegister8(void* Address) {
  return static_cast<uint8_t>(hwqtest::ReadMapped(Address, 1));
}
bool HwqWriteRegister8(void* Address, uint8_t Value) {
  hwqtest::WriteMapped(Address, 1, Value);
  return true;
}
void HwqCopyFromDmaMemory(void* Destination, const void* Source, uint32_t Count) {
  memcpy(Destination, Source, Count);
}
void HwqCopyToDmaMemory(void* Destination, const void* Source, uint32_t Count) {
  memcpy(Destination, Source, Count);
}
void HwqSetDmaMemory(void* Address, uint8_t Value, uint32_t Count) {
  if (Address != nullptr) memset(Address, Value, Count);
}
bool HwqIsDirectAccessMode(void) { return State().directAccess; }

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

HWQ_STATUS _HwqInitializeInterruptsOs(HWQ_ADAPTER_STRUCTURE*) { return HWQ_SUCCESS; }
HWQ_STATUS _HwqUninitializeInterruptsOs(HWQ_ADAPTER_STRUCTURE*) { return HWQ_SUCCESS; }
bool _HwqHasInterruptOccurredOs(HWQ_ADAPTER_STRUCTURE*) { return true; }
void* _HwqAllocateDeviceDmaOs(HWQ_ADAPTER_STRUCTURE*, uint32_t Size, uint32_t,
                              uint64_t* PhysicalAddress) {
  void* block = HwqAllocateMemory(Size, __FILE__, __LINE__);
  if (block != nullptr && PhysicalAddress != nullptr) {
    *PhysicalAddress = 0x100000000ull + reinterpret_cast<uintptr_t>(block) % 0x1000000;
  }
  return block;
}
void _HwqFreeDeviceDmaOs(HWQ_ADAPTER_STRUCTURE*, void* Address) {
  HwqFreeMemory(Address, __FILE__, __LINE__);
}
bool _HwqSetAdapterInUseOs(HWQ_ADAPTER_STRUCTURE*, const HWQ_DEVICE_LOCATION*, uint8_t) {
  return State().inUseConfirmed;
}
bool _HwqIsDriverlessModeOs(void) { return false; }

}  // extern "C"
