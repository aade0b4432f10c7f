// The 10/100 register window's six accessors, memory-mapped and through the I/O ports. An access
// must lie wholly inside the 32-byte window: a 32-bit access at 29 would reach past it.
#include "pindro_module.h"

namespace {

// The first comparison also guards the addition against wrapping: offset 0xFFFFFFFE plus 4 would
// come out as 2 and pass the second test alone. The end may touch the limit, so 4 bytes at 28 or 2
// bytes at 30 are accepted.
bool PindroFits(uint32_t offset, uint32_t width) {
  return offset < HWQ_PINDRO_WINDOW_BYTES && offset + width <= HWQ_PINDRO_WINDOW_BYTES;
}

// The cast makes the offset count bytes. Neither the base nor the offset is checked here; the
// offset must have passed PindroFits, and the open does not succeed without a mapped base.
void* PindroAt(HWQ_ADAPTER_HANDLE handle, uint32_t offset) {
  return static_cast<uint8_t*>(handle->RegisterSetAddress) + offset;
}

// Port numbers are 16 bits wide, so the sum is narrowed: base 0xEC00 with offset 0x1B gives port
// 0xEC1B. Callers rule out a zero base first.
uint16_t PindroPort(HWQ_ADAPTER_HANDLE handle, uint32_t offset) {
  return static_cast<uint16_t>(handle->IoPortBase + offset);
}

// The type of the value pointer picks the access width, and the other two branches are discarded
// when the template is instantiated. All checks come before the access, so a refused call neither
// touches the device nor changes *value.
template <typename T>
HWQ_STATUS PindroMemoryRead(HWQ_ADAPTER_HANDLE handle, uint32_t offset, T* value) {
  if (!HwqIsHandleValid(handle, __FILE__, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (value == nullptr) return HWQ_INVALID_PARAMETER;
  if (!PindroFits(offset, sizeof(T))) return HWQ_INVALID_MAC_REGISTER;
  if constexpr (sizeof(T) == 1) *value = HwqReadRegister8(PindroAt(handle, offset));
  if constexpr (sizeof(T) == 2) *value = HwqReadRegister16(PindroAt(handle, offset));
  if constexpr (sizeof(T) == 4) *value = HwqReadRegister32(PindroAt(handle, offset));
  return HWQ_SUCCESS;
}

// Success means the arguments were accepted and the write was issued. The status of the register
// write itself is dropped.
template <typename T>
HWQ_STATUS PindroMemoryWrite(HWQ_ADAPTER_HANDLE handle, uint32_t offset, T value) {
  if (!HwqIsHandleValid(handle, __FILE__, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (!PindroFits(offset, sizeof(T))) return HWQ_INVALID_MAC_REGISTER;
  if constexpr (sizeof(T) == 1) (void)HwqWriteRegister8(PindroAt(handle, offset), value);
  if constexpr (sizeof(T) == 2) (void)HwqWriteRegister16(PindroAt(handle, offset), value);
  if constexpr (sizeof(T) == 4) (void)HwqWriteRegister32(PindroAt(handle, offset), value);
  return HWQ_SUCCESS;
}

// The handle is only compared with null here, so a null handle yields HWQ_INVALID_PARAMETER where
// the memory version yields HWQ_INVALID_ADAPTER_HANDLE. A base of 0 means no port range is known
// and yields HWQ_IO_FAILURE, after the range check.
template <typename T>
HWQ_STATUS PindroPortRead(HWQ_ADAPTER_HANDLE handle, uint32_t offset, T* value) {
  if (handle == nullptr || value == nullptr) return HWQ_INVALID_PARAMETER;
  if (!PindroFits(offset, sizeof(T))) return HWQ_INVALID_MAC_REGISTER;
  if (handle->IoPortBase == 0) return HWQ_IO_FAILURE;
  if constexpr (sizeof(T) == 1) *value = HwqReadPort8(PindroPort(handle, offset));
  if constexpr (sizeof(T) == 2) *value = HwqReadPort16(PindroPort(handle, offset));
  if constexpr (sizeof(T) == 4) *value = HwqReadPort32(PindroPort(handle, offset));
  return HWQ_SUCCESS;
}

// Keeps the order of checks of PindroPortRead, so a bad offset is reported ahead of a missing port
// base.
template <typename T>
HWQ_STATUS PindroPortWrite(HWQ_ADAPTER_HANDLE handle, uint32_t offset, T value) {
  if (handle == nullptr) return HWQ_INVALID_PARAMETER;
  if (!PindroFits(offset, sizeof(T))) return HWQ_INVALID_MAC_REGISTER;
  if (handle->IoPortBase == 0) return HWQ_IO_FAILURE;
  if constexpr (sizeof(T) == 1) (void)HwqWritePort8(PindroPort(handle, offset), value);
  if constexpr (sizeof(T) == 2) (void)HwqWritePort16(PindroPort(handle, offset), value);
  if constexpr (sizeof(T) == 4) (void)HwqWritePort32(PindroPort(handle, offset), value);
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" {

// Templates cannot have C linkage, so each width gets a plain function whose address can go into
// an operation slot. The parameter type of Value selects the instantiation.
HWQ_STATUS _HwqPindroReadMacRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                       uint32_t* Value) {
  return PindroMemoryRead(Handle, Offset, Value);
}
HWQ_STATUS _HwqPindroReadMacRegister16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                       uint16_t* Value) {
  return PindroMemoryRead(Handle, Offset, Value);
}
HWQ_STATUS _HwqPindroReadMacRegister8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value) {
  return PindroMemoryRead(Handle, Offset, Value);
}
HWQ_STATUS _HwqPindroWriteMacRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                        uint32_t Value) {
  return PindroMemoryWrite(Handle, Offset, Value);
}
HWQ_STATUS _HwqPindroWriteMacRegister16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                        uint16_t Value) {
  return PindroMemoryWrite(Handle, Offset, Value);
}
HWQ_STATUS _HwqPindroWriteMacRegister8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value) {
  return PindroMemoryWrite(Handle, Offset, Value);
}
// The port functions share the signatures of the memory ones, which lets
// _HwqPindroInstallAdapterOperations swap one set for the other without its callers noticing.
HWQ_STATUS _HwqPindroReadPortRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                        uint32_t* Value) {
  return PindroPortRead(Handle, Offset, Value);
}
HWQ_STATUS _HwqPindroReadPortRegister16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                        uint16_t* Value) {
  return PindroPortRead(Handle, Offset, Value);
}
HWQ_STATUS _HwqPindroReadPortRegister8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value) {
  return PindroPortRead(Handle, Offset, Value);
}
HWQ_STATUS _HwqPindroWritePortRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                         uint32_t Value) {
  return PindroPortWrite(Handle, Offset, Value);
}
HWQ_STATUS _HwqPindroWritePortRegister16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                         uint16_t Value) {
  return PindroPortWrite(Handle, Offset, Value);
}
HWQ_STATUS _HwqPindroWritePortRegister8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value) {
  return PindroPortWrite(Handle, Offset, Value);
}

// The family's own register traffic goes through the library's public functions, so the chosen
// accessors serve it.
uint8_t _HwqPindroRead8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset) {
  // A read that fails without storing anything returns this 0, which a caller cannot tell from a
  // register that holds 0. Use HwqReadMacRegister8 directly where the difference matters.
  uint8_t value = 0;
  (void)HwqReadMacRegister8(Handle, Offset, &value);
  return value;
}

void _HwqPindroWrite8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value) {
  (void)HwqWriteMacRegister8(Handle, Offset, Value);
}

}  // extern "C"
