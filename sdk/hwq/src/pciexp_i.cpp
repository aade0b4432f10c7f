// PCI Express extended configuration: the 4 KB configuration space of a function through the
// memory-mapped configuration window whose base the MCFG table gives. Each access maps the
// function's 4096 bytes, copies and unmaps. Also the capability search by location.
#include <cstring>

#include "hwq_bus_internal.h"

namespace {

constexpr uint32_t kFunctionSpace = 4096;
constexpr uint32_t kMaxExpressCapabilitySteps = 48;

bool InsideFunctionSpace(uint32_t byteOffset, uint32_t count) {
  return byteOffset < kFunctionSpace && uint64_t{byteOffset} + count <= kFunctionSpace;
}

// Finds the function's configuration window, says `entered` in the debug output (when given),
// maps the function's space and lets `access` copy in or out with the window's base at hand.
template <typename Access>
HWQ_STATUS InFunctionSpace(HWQ_DEVICE_LOCATION location, const char* entered, Access access) {
  uint32_t base = 0;
  const HWQ_STATUS status = HwqGetPciExpressConfigAddress(location, &base);
  if (status != HWQ_SUCCESS) return status;
  if (entered != nullptr) HwqDebugPrint(HWQ_DBG_PCIE, "%s", entered);
  HwqPhysicalMapping window(base, kFunctionSpace);
  if (window.Status() != HWQ_SUCCESS) return window.Status();
  access(window, base);
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" {

HWQ_STATUS HwqReadPciExConfig32(HWQ_DEVICE_LOCATION Location, uint32_t DwordIndex,
                                uint32_t* Value) {
  if (Value == nullptr || DwordIndex >= 1024) return HWQ_INVALID_PARAMETER;
  return InFunctionSpace(
      Location, "HwqReadPciExConfig32\n",
      [&](const HwqPhysicalMapping& window, uint32_t) { window.Read(DwordIndex * 4, Value, 4); });
}

HWQ_STATUS HwqWritePciExConfig32(HWQ_DEVICE_LOCATION Location, uint32_t DwordIndex,
                                 uint32_t Value) {
  if (DwordIndex >= 1024) return HWQ_INVALID_PARAMETER;
  return InFunctionSpace(Location, nullptr, [&](const HwqPhysicalMapping& window, uint32_t base) {
    HwqDebugPrint(HWQ_DBG_PCIE,
                  "PCI-E write 0x%08x to DWORD 0x%04x, Phys: 0x%08x - PCI-E Base: 0x%08x, "
                  "PCI-E Byte Offset: 0x%08x\n",
                  Value, DwordIndex, base + DwordIndex * 4, base, DwordIndex * 4);
    window.Write(DwordIndex * 4, &Value, 4);
  });
}

HWQ_STATUS HwqReadPciExConfigspace(HWQ_DEVICE_LOCATION Location, uint32_t ByteOffset,
                                   uint32_t Count, uint8_t* Buffer) {
  HwqDebugPrint(HWQ_DBG_PCIE, " FUNC: HwqReadPciExConfigspace\n");
  if (Buffer == nullptr || !InsideFunctionSpace(ByteOffset, Count)) return HWQ_INVALID_PARAMETER;
  return InFunctionSpace(Location, nullptr, [&](const HwqPhysicalMapping& window, uint32_t) {
    if (ByteOffset % 4 != 0 || Count % 4 != 0) {
      window.Read(ByteOffset, Buffer, Count);
    } else {
      // Whole dwords are read one by one, as configuration space wants them.
      for (uint32_t i = 0; i < Count; i += 4) window.Read(ByteOffset + i, Buffer + i, 4);
      for (uint32_t i = 0; i < Count; i += 4) window.Read(ByteOffset + i, Buffer + i, 4);
    }
  });
}

HWQ_STATUS HwqWritePCiExConfigSpace(HWQ_DEVICE_LOCATION Location, uint32_t ByteOffset,
                                    uint32_t Count, const uint8_t* Buffer) {
  if (Buffer == nullptr || !InsideFunctionSpace(ByteOffset, Count)) return HWQ_INVALID_PARAMETER;
  return InFunctionSpace(
      Location, "HwqWritePCiExConfigSpace\n",
      [&](const HwqPhysicalMapping& window, uint32_t) { window.Write(ByteOffset, Buffer, Count); });
}

HWQ_STATUS HwqGetPciCapabilityOffset(HWQ_DEVICE_LOCATION Location, uint8_t CapabilityId,
                                     uint32_t* Offset) {
  HWQ_DEVICE_LOCATION location = Location;
  if (HwqIsDeviceLocationComplete(&Location)) {
    memset(&location, 0, sizeof(location));
    location.PciAddress = Location.PciAddress;
  }
  auto readByte = [&location](uint32_t byteOffset, uint8_t* value) {
    uint32_t dword = 0;
    const HWQ_STATUS status = _HwqOsReadPciConfig32(location, byteOffset / 4, &dword);
    *value = static_cast<uint8_t>(dword >> (8 * (byteOffset % 4)));
    return status;
  };
  uint8_t pointer = 0;
  HWQ_STATUS status = readByte(0x34, &pointer);
  if (status != HWQ_SUCCESS) return status;
  // A list that points back into itself ends after as many steps as a header can hold.
  for (uint32_t step = 0; pointer != 0 && pointer != 0xFF && step < kMaxExpressCapabilitySteps;
       ++step) {
    uint8_t id = 0;
    status = readByte(pointer, &id);
    if (status != HWQ_SUCCESS) return status;
    if (id == CapabilityId) {
      if (Offset != nullptr) *Offset = pointer;
      return HWQ_SUCCESS;
    }
    status = readByte(pointer + 1u, &pointer);
    if (status != HWQ_SUCCESS) return status;
  }
  return HWQ_PCI_CAPABILITY_NOT_FOUND;
}

HWQ_STATUS HwqGetPciExpressBaseAddress(uint32_t* Address) {
  if (Address == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_DEVICE_LOCATION origin;
  memset(&origin, 0, sizeof(origin));
  return HwqGetPciExpressConfigAddress(origin, Address);
}

}  // extern "C"
