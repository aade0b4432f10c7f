// Register access of the switch host interface: a register number is a word index into the
// register window, or, with bit 31, into the global window (a byte offset in emulation mode).
#include "pelst_module.h"

namespace {

// The address of a register, or the status that refuses it.
HWQ_STATUS PelstRegisterAddress(HWQ_ADAPTER_HANDLE handle, uint32_t number, const char* operation,
                                bool write, uint8_t** address) {
  HWQ_PELST_CONTEXT* context = PelstContext(handle);
  uint8_t* base;
  uint64_t offset;
  uint64_t bound;
  // The context is needed only for the global window; ordinary registers can be reached while it
  // is still null.
  if ((number & HWQ_PELST_GLOBAL) != 0) {
    if (context == nullptr || !context->GlobalWindowEnabled) {
      HwqDebugPrint(write ? HWQ_PELST_TRACE_WRITE : HWQ_PELST_TRACE_READ,
                    "%s: ERROR: BAR4 is not enabled for this PEP.\n", operation);
      return HWQ_FEATURE_NOT_ENABLED_IN_HW;
    }
    base = static_cast<uint8_t*>(handle->GlobalRegisterSetAddress);
    offset = number & ~HWQ_PELST_GLOBAL;
    bound = HWQ_PELST_GLOBAL_WINDOW_BYTES;
    HwqDebugPrint(write ? HWQ_PELST_TRACE_WRITE : HWQ_PELST_TRACE_READ,
                  write ? "Writing BAR4 register: BASE: 0x%016llx, OFFSET: 0x%016llx\n"
                        : "Reading BAR4 register: BASE: 0x%016llx, OFFSET: 0x%016llx\n",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(base)),
                  static_cast<unsigned long long>(offset));
    // In emulation mode the number already is a byte offset. Otherwise it is a word index:
    // 0x80000442 becomes 0x442 and then byte offset 0x1108. The trace above shows the value before
    // scaling.
    if (!context->Hw.emulation_mode) offset *= 4;
  } else {
    base = static_cast<uint8_t*>(handle->RegisterSetAddress);
    // Widened before the multiplication: in 32 bits, 0x40000000 * 4 would wrap to 0 and pass the
    // bound check.
    offset = uint64_t{number} * 4;
    bound = HWQ_PELST_REGISTER_WINDOW_BYTES;
  }
  // The last valid word is 0xFFFFF in the register window and, outside emulation mode, 0xFFFFFF in
  // the global one.
  if (offset >= bound) {
    HwqDebugPrint(write ? HWQ_PELST_TRACE_WRITE : HWQ_PELST_TRACE_READ,
                  "%s: ERROR: register offset out of band: 0x%08x.\n", operation,
                  static_cast<uint32_t>(offset));
    return HWQ_INVALID_MAC_REGISTER;
  }
  *address = base + offset;
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqPelstReadMacRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                      uint32_t* Value) {
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  uint8_t* address = nullptr;
  const HWQ_STATUS status = PelstRegisterAddress(Handle, Register, __func__, false, &address);
  // On a refusal the hardware is not accessed and `*Value` keeps its old content, so callers must
  // check the status.
  if (status != HWQ_SUCCESS) return status;
  *Value = HwqReadRegister32(address);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqPelstWriteMacRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                       uint32_t Value) {
  uint8_t* address = nullptr;
  const HWQ_STATUS status = PelstRegisterAddress(Handle, Register, __func__, true, &address);
  // A refused register number returns here, before anything is written to the hardware.
  if (status != HWQ_SUCCESS) return status;
  (void)HwqWriteRegister32(address, Value);
  return HWQ_SUCCESS;
}

void* _HwqPelstGetRegisterSetAddress(HWQ_ADAPTER_HANDLE Handle, uint64_t* PhysicalAddress) {
  // Zeroed before the handle is checked, so an invalid handle yields a null pointer together with
  // a physical address of 0.
  if (PhysicalAddress != nullptr) *PhysicalAddress = 0;
  if (!HwqIsHandleValid(Handle, __FILE__, __LINE__)) return nullptr;
  if (PhysicalAddress != nullptr) *PhysicalAddress = Handle->RegisterSetPhysicalAddress;
  return Handle->RegisterSetAddress;
}

}  // extern "C"
