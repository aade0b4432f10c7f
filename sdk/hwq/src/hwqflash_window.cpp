// Byte, word and dword access to the flash through the mapped flash window, with and without
// taking the NIC's flash ownership around the access.
#include <type_traits>

#include "hwqflash.h"

namespace {

// Reads and writes one, two or four bytes of flash at an offset into a memory-mapped window. The
// exported functions settle the width by their value type and pass through MemRead or MemWrite,
// which check the handle, have WindowAt turn the offset into an address, and make one register
// access. The WithSemaphore forms run that same path inside WithOwnership, while the plain forms
// neither look at the ownership flags nor take ownership.
template <typename T>
T ReadWindow(void* address) {
  // Only the branch that matches T is compiled in. A type outside these three would leave the
  // function without a return value, so a new width needs its own branch here and in WriteWindow.
  if constexpr (std::is_same_v<T, uint8_t>) return HwqReadRegister8(address);
  if constexpr (std::is_same_v<T, uint16_t>) return HwqReadRegister16(address);
  if constexpr (std::is_same_v<T, uint32_t>) return HwqReadRegister32(address);
}

template <typename T>
void WriteWindow(void* address, T value) {
  if constexpr (std::is_same_v<T, uint8_t>) HwqWriteRegister8(address, value);
  if constexpr (std::is_same_v<T, uint16_t>) HwqWriteRegister16(address, value);
  if constexpr (std::is_same_v<T, uint32_t>) HwqWriteRegister32(address, value);
}

// The window address of an access that lies wholly within the usable size, or null.
template <typename T>
void* WindowAt(HWQ_ADAPTER_HANDLE handle, uint32_t offset) {
  // The status is dropped because the starting 0 covers it: if the size call leaves usable
  // untouched, every offset fails the bounds check below.
  uint32_t usable = 0;
  (void)HwqGetFlashSize(handle, &usable);
  auto* window = static_cast<uint8_t*>(handle->FlashInfo.MappedWindow);
  // The sum is made in 64 bits so that it cannot wrap: offset 0xFFFFFFFE plus 4 is 0x100000002,
  // not 2. With a usable size of 0x1000, a dword at 0xFFC ends exactly at the limit and passes,
  // and one at 0xFFD is refused.
  if (window == nullptr || uint64_t{offset} + sizeof(T) > usable) return nullptr;
  return window + offset;
}

template <typename T>
HWQ_STATUS MemRead(HWQ_ADAPTER_HANDLE handle, uint32_t offset, T* value) {
  // This has to come first, since WindowAt reads through the handle.
  if (!HwqIsHandleValid(handle, __FILE__, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (value == nullptr) return HWQ_INVALID_PARAMETER;
  void* address = WindowAt<T>(handle, offset);
  if (address == nullptr) return HWQ_INVALID_PARAMETER;
  *value = ReadWindow<T>(address);
  return HWQ_SUCCESS;
}

template <typename T>
HWQ_STATUS MemWrite(HWQ_ADAPTER_HANDLE handle, uint32_t offset, T value) {
  if (!HwqIsHandleValid(handle, __FILE__, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  void* address = WindowAt<T>(handle, offset);
  if (address == nullptr) return HWQ_INVALID_PARAMETER;
  // The pause comes after the checks, so a refused write costs no delay and an accepted one is
  // always preceded by it.
  HwqDelayMicroseconds(2);
  WriteWindow<T>(address, value);
  return HWQ_SUCCESS;
}

// Runs an access under flash ownership, taken for it unless the caller holds it already.
// Ownership taken for writing covers reads as well, so a read never gives back what the caller
// holds.
template <typename Access>
HWQ_STATUS WithOwnership(HWQ_ADAPTER_HANDLE handle, bool write, Access access) {
  if (!HwqIsHandleValid(handle, __FILE__, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  const HWQ_FLASH_INFO& flash = handle->FlashInfo;
  // For a write, read ownership alone does not count as held, so write ownership is requested.
  const bool held = write ? flash.WriteOwnershipHeld == 1
                          : (flash.ReadOwnershipHeld == 1 || flash.WriteOwnershipHeld == 1);
  if (!held) {
    HWQ_STATUS status = HwqAcquireFlashOwnership(handle, write ? 1 : 0);
    // When ownership is not obtained, the access does not run and nothing is released.
    if (status != HWQ_SUCCESS) return status;
  }
  HWQ_STATUS status = access();
  // The flag was sampled before the acquire, so it still tells whether ownership was taken here.
  // The release status is dropped so that the caller sees the result of the access itself.
  if (!held) (void)HwqReleaseFlashOwnership(handle);
  return status;
}

template <typename T>
HWQ_STATUS MemReadOwned(HWQ_ADAPTER_HANDLE handle, uint32_t offset, T* value) {
  // Capturing by reference is fine because the lambda runs before WithOwnership returns. MemRead
  // checks value and offset inside it, so even a call with a null value may acquire and release
  // ownership before it is refused.
  return WithOwnership(handle, false, [&] { return MemRead<T>(handle, offset, value); });
}

template <typename T>
HWQ_STATUS MemWriteOwned(HWQ_ADAPTER_HANDLE handle, uint32_t offset, T value) {
  return WithOwnership(handle, true, [&] { return MemWrite<T>(handle, offset, value); });
}

}  // namespace

extern "C" {

HWQ_STATUS HwqMemReadFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value) {
  return MemRead(Handle, Offset, Value);
}
HWQ_STATUS HwqMemReadFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value) {
  return MemRead(Handle, Offset, Value);
}
HWQ_STATUS HwqMemReadFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value) {
  return MemRead(Handle, Offset, Value);
}
HWQ_STATUS HwqMemWriteFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value) {
  return MemWrite(Handle, Offset, Value);
}
HWQ_STATUS HwqMemWriteFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value) {
  return MemWrite(Handle, Offset, Value);
}
HWQ_STATUS HwqMemWriteFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value) {
  return MemWrite(Handle, Offset, Value);
}

HWQ_STATUS HwqMemReadFlash32WithSemaphore(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                          uint32_t* Value) {
  return MemReadOwned(Handle, Offset, Value);
}
HWQ_STATUS HwqMemReadFlash16WithSemaphore(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                          uint16_t* Value) {
  return MemReadOwned(Handle, Offset, Value);
}
HWQ_STATUS HwqMemReadFlash8WithSemaphore(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                         uint8_t* Value) {
  return MemReadOwned(Handle, Offset, Value);
}
HWQ_STATUS HwqMemWriteFlash32WithSemaphore(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                           uint32_t Value) {
  return MemWriteOwned(Handle, Offset, Value);
}
HWQ_STATUS HwqMemWriteFlash16WithSemaphore(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                           uint16_t Value) {
  return MemWriteOwned(Handle, Offset, Value);
}
HWQ_STATUS HwqMemWriteFlash8WithSemaphore(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                          uint8_t Value) {
  return MemWriteOwned(Handle, Offset, Value);
}

}  // extern "C"
