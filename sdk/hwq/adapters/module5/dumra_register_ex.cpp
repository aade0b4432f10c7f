// Registers that belong to the firmware: read and written through its register commands, or
// directly when the NVM is blank (no firmware) or the firmware runs in debug mode.
#include "dumra_module.h"
#include "dumra_txrx.h"

namespace {

constexpr uint32_t kDumraRegisterSetEnd = 0x400000;

bool DumraDirectRegisters(HWQ_ADAPTER_HANDLE handle) {
  return HwqGetFlashMode(handle) == 1 || DumraContext(handle)->FwDebugMode;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqDumraReadRegisterEx(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Offset >= kDumraRegisterSetEnd) return HWQ_INVALID_MAC_REGISTER;
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  if (DumraDirectRegisters(Handle)) return HwqReadMacRegister32(Handle, Offset, Value);
  uint64_t value = 0;
  if (dumra_aq_read_register(&context->Hw, Offset, &value, nullptr) != 0)
    return HWQ_AQ_COMMAND_FAILED;
  *Value = static_cast<uint32_t>(value);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraWriteRegisterEx(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Offset >= kDumraRegisterSetEnd) return HWQ_INVALID_MAC_REGISTER;
  if (DumraDirectRegisters(Handle)) return HwqWriteMacRegister32(Handle, Offset, Value);
  if (dumra_aq_write_register(&context->Hw, Offset, Value, nullptr) != 0)
    return HWQ_AQ_COMMAND_FAILED;
  return HWQ_SUCCESS;
}

// The per-port offset of the firmware-held registers: 4 x port through the firmware, 0 direct.
uint32_t _HwqDumraPortRegisterOffset(HWQ_ADAPTER_HANDLE Handle) {
  return DumraDirectRegisters(Handle) ? 0 : 4u * DumraHw(Handle)->port;
}

}  // extern "C"
