// Hardware access of the operating-system layer: ports, mapped registers, physical memory
// mapping, DMA memory and delays, each in the access mode that start-up fixed. In direct mode
// mapped memory lies in the process and is touched here; in driver mode every touch is a
// kernel driver request.
#include <cstring>

#include "hwqioctllib.h"
#include "winhwqlibrary.h"

namespace {

// A test's stand-in for physical memory (hwq_test_hooks.h): while it is set, maps are served
// from its bytes as the driver serves RAM, and the library works on them as in direct mode.
struct PhysicalImage {
  uint8_t* Bytes;
  uint64_t Base;
  uint64_t Size;
};
PhysicalImage g_PhysicalImage = {nullptr, 0, 0};
// The largest DMA block one allocation grants; a test may lower it.
uint32_t g_MaximumDmaAllocation = 0x20000;
// A test's switch (hwq_test_hooks.h): delays return at once, without a driver request.
bool g_SkipDelays = false;

bool Direct() {
  return g_HwqLibrary.DirectAccess != 0 || g_PhysicalImage.Bytes != nullptr;
}
uint64_t ProcessId() {
  return g_HwqLibrary.ProcessId;
}

template <typename T>
T Load(const void* address) {
  return *static_cast<const volatile T*>(address);
}

template <typename T>
void Store(void* address, T value) {
  *static_cast<volatile T*>(address) = value;
}

}  // namespace

extern "C" {

bool HwqIsDirectAccessMode(void) {
  return Direct();
}

void HwqDisableDirectAccessMode(void) {
  g_HwqLibrary.MapToUser = 0;
  g_HwqLibrary.DirectAccess = 0;
}

uint32_t HwqGetMaximumDmaAllocationSize(void) {
  return g_MaximumDmaAllocation;
}

void _HwqSetMaximumDmaAllocationSize(uint32_t Bytes) {
  g_MaximumDmaAllocation = Bytes != 0 ? Bytes : 0x20000;
}

// ---- Ports: always through the driver -------------------------------------------------------
bool HwqIsPortAccessSupported(void) {
  return true;
}

uint8_t HwqReadPort8(uint16_t Port) {
  return HwqIsPortAccessSupported() ? _HwqIoctlReadPort8(Port) : 0;
}
uint16_t HwqReadPort16(uint16_t Port) {
  return HwqIsPortAccessSupported() ? _HwqIoctlReadPort16(Port) : 0;
}
uint32_t HwqReadPort32(uint16_t Port) {
  return HwqIsPortAccessSupported() ? _HwqIoctlReadPort32(Port) : 0;
}
uint8_t HwqWritePort8(uint16_t Port, uint8_t Value) {
  return HwqIsPortAccessSupported() ? _HwqIoctlWritePort8(Port, Value) : 0;
}
uint8_t HwqWritePort16(uint16_t Port, uint16_t Value) {
  return HwqIsPortAccessSupported() ? _HwqIoctlWritePort16(Port, Value) : 0;
}
uint8_t HwqWritePort32(uint16_t Port, uint32_t Value) {
  return HwqIsPortAccessSupported() ? _HwqIoctlWritePort32(Port, Value) : 0;
}

// ---- Mapped registers -------------------------------------------------------------------------
uint8_t HwqReadRegister8(void* Address) {
  if (Address == nullptr) return 0;
  return Direct() ? Load<uint8_t>(Address) : _HwqIoctlReadRegister8(Address);
}
uint16_t HwqReadRegister16(void* Address) {
  if (Address == nullptr) return 0;
  return Direct() ? Load<uint16_t>(Address) : _HwqIoctlReadRegister16(Address);
}
uint32_t HwqReadRegister32(void* Address) {
  if (Address == nullptr) return 0;
  return Direct() ? Load<uint32_t>(Address) : _HwqIoctlReadRegister32(Address);
}

bool HwqWriteRegister8(void* Address, uint8_t Value) {
  if (Address == nullptr) return true;
  if (!Direct()) return _HwqIoctlWriteRegister8(Address, Value) != 0;
  Store<uint8_t>(Address, Value);
  return true;
}
bool HwqWriteRegister16(void* Address, uint16_t Value) {
  if (Address == nullptr) return true;
  if (!Direct()) return _HwqIoctlWriteRegister16(Address, Value) != 0;
  Store<uint16_t>(Address, Value);
  return true;
}
bool HwqWriteRegister32(void* Address, uint32_t Value) {
  if (Address == nullptr) return true;
  if (!Direct()) return _HwqIoctlWriteRegister32(Address, Value) != 0;
  Store<uint32_t>(Address, Value);
  return true;
}

// ---- Physical memory mapping ----------------------------------------------------------------
void _HwqUsePhysicalMemoryImage(uint8_t* Bytes, uint64_t Base, uint64_t Size) {
  g_PhysicalImage = {Bytes, Base, Bytes != nullptr ? Size : 0};
}

HWQ_STATUS HwqMmapAddress(void** MappedAddress, uint64_t PhysicalAddress, uint32_t* Length) {
  if (MappedAddress == nullptr || Length == nullptr) return HWQ_INVALID_PARAMETER;
  if (g_PhysicalImage.Bytes != nullptr) {
    // As the driver grants RAM: the length asked for, shortened to the end of the image.
    const PhysicalImage& image = g_PhysicalImage;
    if (PhysicalAddress < image.Base || PhysicalAddress - image.Base >= image.Size)
      return HWQ_MMAP_FAILED;
    const uint64_t offset = PhysicalAddress - image.Base;
    if (*Length > image.Size - offset) *Length = static_cast<uint32_t>(image.Size - offset);
    *MappedAddress = image.Bytes + offset;
    return HWQ_SUCCESS;
  }
  if (Direct()) {
    return _HwqIoctlMmapAddressToUser(MappedAddress, PhysicalAddress, Length, ProcessId());
  }
  return _HwqIoctlMmapAddress(MappedAddress, PhysicalAddress, Length);
}

HWQ_STATUS HwqUnmapAddress(void* MappedAddress, uint64_t PhysicalAddress, uint32_t Length) {
  if (g_PhysicalImage.Bytes != nullptr) return HWQ_SUCCESS;
  if (Direct()) {
    return _HwqIoctlUnmapAddressFromUser(MappedAddress, PhysicalAddress, Length, ProcessId());
  }
  return _HwqIoctlUnmapAddress(MappedAddress, PhysicalAddress, Length);
}

// ---- DMA memory -------------------------------------------------------------------------------
void* HwqAllocateDmaMemory(uint32_t Size, uint32_t Alignment, uint64_t* PhysicalAddress,
                           const char* SourceFile) {
  (void)SourceFile;
  if (Direct()) {
    return _HwqIoctlAllocateDmaToUser(Size, Alignment, PhysicalAddress, ProcessId());
  }
  return _HwqIoctlAllocateDma(Size, Alignment, PhysicalAddress);
}

void HwqFreeDmaMemory(void* Address, const char* SourceFile, uint32_t Line) {
  (void)SourceFile;
  (void)Line;
  if (Address == nullptr) return;
  if (Direct()) {
    _HwqIoctlFreeDmaFromUser(Address, ProcessId());
  } else {
    _HwqIoctlFreeDma(Address);
  }
}

uint64_t HwqGetPhysicalAddress(void* Address) {
  return Direct() ? _HwqIoctlGetPhysicalAddressFromUser(Address)
                  : _HwqIoctlGetPhysicalAddress(Address);
}

void HwqSetDmaMemory(void* Address, uint8_t Value, uint32_t Count) {
  if (Address == nullptr || Count == 0) return;
  if (Direct()) {
    memset(Address, Value, Count);
  } else {
    (void)_HwqIoctlSetDmaMemory(Address, Value, Count);
  }
}

void HwqCopyFromDmaMemory(void* Destination, const void* Source, uint32_t Count) {
  if (Destination == nullptr || Source == nullptr || Count == 0) return;
  if (Direct()) {
    memcpy(Destination, Source, Count);
  } else {
    (void)_HwqIoctlCopyFromDmaMemory(Destination, Source, Count);
  }
}

void HwqCopyBetweenDmaMemory(void* Destination, const void* Source, uint32_t Count) {
  if (Destination == nullptr || Source == nullptr || Count == 0) return;
  if (Direct()) {
    memmove(Destination, Source, Count);
  } else {
    (void)_HwqIoctlCopyBetweenDmaMemory(Destination, Source, Count);
  }
}

void HwqCopyToDmaMemory(void* Destination, const void* Source, uint32_t Count) {
  if (Destination == nullptr || Source == nullptr || Count == 0) return;
  if (Direct()) {
    memcpy(Destination, Source, Count);
  } else {
    (void)_HwqIoctlCopyToDmaMemory(Destination, Source, Count);
  }
}

// ---- Delays and the driver's debug switch -----------------------------------------------------
void _HwqSkipDelays(bool Skip) {
  g_SkipDelays = Skip;
}

void HwqDelayMicroseconds(uint32_t Microseconds) {
  if (g_SkipDelays) return;
  _HwqIoctlDelayMicroseconds(Microseconds);
}

void HwqDelayMilliseconds(uint32_t Milliseconds) {
  // One request up to the largest microsecond count a request carries, then in steps.
  constexpr uint32_t kLargest = 0xFFFFFFFFu / 1000;
  while (Milliseconds > kLargest) {
    HwqDelayMicroseconds(kLargest * 1000);
    Milliseconds -= kLargest;
  }
  HwqDelayMicroseconds(Milliseconds * 1000);
}

void HwqSetDriverDebug(uint8_t Switch) {
  _HwqIoctlSetDriverDebug(Switch);
}

}  // extern "C"
