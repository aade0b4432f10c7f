// The family's two ways to its registers: the 4 KB window of direct registers and the indirect
// address/data windows, one per port (the MDIO command register always through window 0).
#include "krosk_module.h"

namespace {

// Adds a byte offset to the mapped base. Neither context nor range is checked here, so callers
// need a handle with a context and an offset inside the window.
void* KroskRegister(HWQ_ADAPTER_HANDLE handle, uint32_t offset) {
  return static_cast<uint8_t*>(KroskContext(handle)->RegisterBase) + offset;
}

// The window of an indirect register: the port's, but window 0 for the MDIO command register.
uint32_t KroskWindow(HWQ_ADAPTER_HANDLE handle, uint32_t reg) {
  // Without the exception, port 1 would send MDIO commands through its own window at 0x58 and 0x5C
  // instead of 0x50 and 0x54.
  return reg == kreg::kMdioCommand ? 0 : KroskContext(handle)->Port;
}

}  // namespace

extern "C" {

void* _HwqKroskGetRegisterSetAddress(HWQ_ADAPTER_HANDLE Handle, uint64_t* PhysicalAddress) {
  // The physical address is optional; a null pointer skips it.
  if (PhysicalAddress != nullptr) *PhysicalAddress = Handle->RegisterSetPhysicalAddress;
  return Handle->RegisterSetAddress;
}

HWQ_STATUS _HwqKroskReadMacRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value) {
  // The last offset accepted is 4092, where a 32-bit access still ends inside the 4096 bytes. A
  // refused read leaves *Value untouched.
  if (Offset > HWQ_KROSK_REGISTER_WINDOW_BYTES - 4) return HWQ_INVALID_MAC_REGISTER;
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  *Value = HwqReadRegister32(KroskRegister(Handle, Offset));
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqKroskWriteMacRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                       uint32_t Value) {
  if (Offset > HWQ_KROSK_REGISTER_WINDOW_BYTES - 4) return HWQ_INVALID_MAC_REGISTER;
  (void)HwqWriteRegister32(KroskRegister(Handle, Offset), Value);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqKroskReadIndirectRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                           uint32_t* Value) {
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  // Port 1 uses 0x58 for the address and 0x5C for the data. The address must be written first, and
  // nothing else may use the same window between the two accesses.
  const uint32_t window = kreg::kWindowStride * KroskWindow(Handle, Register);
  (void)HwqWriteRegister32(KroskRegister(Handle, kreg::kWindowAddress + window), Register);
  *Value = HwqReadRegister32(KroskRegister(Handle, kreg::kWindowData + window));
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqKroskWriteIndirectRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                            uint32_t Value) {
  // Same pairing as the read: the address write selects the register that the data write then
  // lands in.
  const uint32_t window = kreg::kWindowStride * KroskWindow(Handle, Register);
  (void)HwqWriteRegister32(KroskRegister(Handle, kreg::kWindowAddress + window), Register);
  (void)HwqWriteRegister32(KroskRegister(Handle, kreg::kWindowData + window), Value);
  return HWQ_SUCCESS;
}

}  // extern "C"

uint32_t KroskReadDirect(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset) {
  // Starts at 0, so a read refused for its offset answers 0, which looks the same as a register
  // holding 0.
  uint32_t value = 0;
  (void)HwqReadMacRegister32(Handle, Offset, &value);
  return value;
}

void KroskWriteDirect(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value) {
  (void)HwqWriteMacRegister32(Handle, Offset, Value);
}

uint32_t KroskReadIndirect(HWQ_ADAPTER_HANDLE Handle, uint32_t Register) {
  // Never left unset: the call below gets a valid pointer and fills it in.
  uint32_t value = 0;
  (void)_HwqKroskReadIndirectRegister32(Handle, Register, &value);
  return value;
}

void KroskWriteIndirect(HWQ_ADAPTER_HANDLE Handle, uint32_t Register, uint32_t Value) {
  (void)_HwqKroskWriteIndirectRegister32(Handle, Register, Value);
}

void KroskSetIndirectBits(HWQ_ADAPTER_HANDLE Handle, uint32_t Register, uint32_t Bits) {
  // Two separate window operations, so a change made to the register between them is lost. Bits
  // can only be added this way; clearing needs an explicit write.
  KroskWriteIndirect(Handle, Register, KroskReadIndirect(Handle, Register) | Bits);
}
