// The three paths by which the family reaches MAC registers: the mapped register set, the I/O
// port window and the PCI configuration-space window; the switch between the first two; and the
// small answers about the register set.
#include "tarvo_module.h"

namespace {

// The port window is an address and data pair: a register's offset goes to base + 0, then its
// value passes through base + 4.
constexpr uint32_t kIoAddressOffset = 0;
constexpr uint32_t kIoDataOffset = 4;
// The configuration-space window: dword indexes of the address and data dwords, enable bit.
constexpr uint32_t kWindowAddressIndex = 38;
// Indexes count dwords, so 38 and 39 stand for configuration-space bytes 0x98 and 0x9C.
constexpr uint32_t kWindowDataIndex = 39;
constexpr uint32_t kWindowEnable = 0x80000000;
// The probe of the window: an EEPROM read through it.
constexpr uint32_t kRegistersProbeRegister = 0x10014;
// Has the same form as the second probe value, word << 2 | start bit: 0x19 is 6 << 2 | 1, so the
// first step reads word 6.
constexpr uint32_t kProbeFirstValue = 0x19;
constexpr uint32_t kProbeDone = 0x2;
constexpr uint32_t kProbeStart = 0x1;

// Strict bound by MAC type: offset 0x20000 is refused for a T104 and accepted for a T106. The
// handle is dereferenced, so it must not be null.
bool InRange(HWQ_ADAPTER_HANDLE handle, uint32_t offset) {
  return offset < _HwqTarvoRegisterSetSize(handle->MacType);
}

void* RegisterAddress(HWQ_ADAPTER_HANDLE handle, uint32_t offset) {
  return static_cast<uint8_t*>(handle->RegisterSetAddress) + offset;
}

// One write and read-back of the probe: false (after its trace) when the window fails it.
bool ProbeStep(HWQ_ADAPTER_HANDLE handle, uint32_t value, const char* write_error,
               const char* read_error, uint32_t* read) {
  constexpr HWQ_DEBUG_MASK trace = HWQ_TARVO_TRACE_OPEN;
  HwqDebugPrint(trace, "Set #%08x in #%08x CSR reg\n", value, kRegistersProbeRegister);
  // The probe uses the library's general register calls, so it tests whichever path those take at
  // that moment.
  HWQ_STATUS status = HwqWriteMacRegister32(handle, kRegistersProbeRegister, value);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(trace, write_error, status);
    return false;
  }
  *read = 0;
  status = HwqReadMacRegister32(handle, kRegistersProbeRegister, read);
  HwqDebugPrint(trace, "CSR via PCI I/O: PCIe Gen Config #%08X\n", *read);
  // Passing needs a good status, the done bit set and the start bit clear. 0x01230002 passes; 0
  // lacks the done bit, and 0xFFFFFFFF fails because its start bit is set.
  if (status != HWQ_SUCCESS || (*read & kProbeDone) == 0 || (*read & kProbeStart) != 0) {
    HwqDebugPrint(trace, read_error, status);
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

// Type codes are compared by order, so the codes from T106 up, the virtual function's 0x30064
// included, get 256 KiB and the lower ones 128 KiB.
uint32_t _HwqTarvoRegisterSetSize(HWQ_MAC_TYPE MacType) {
  return MacType >= HWQ_TARVO_T106 ? 0x40000 : 0x20000;
}

HWQ_STATUS _HwqTarvoReadMacRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value) {
  // Both checks come before the access, so a refused call leaves *Value and the hardware
  // untouched.
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  if (!InRange(Handle, Offset)) return HWQ_INVALID_MAC_REGISTER;
  *Value = HwqReadRegister32(RegisterAddress(Handle, Offset));
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoWriteMacRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value) {
  if (!InRange(Handle, Offset)) return HWQ_INVALID_MAC_REGISTER;
  (void)HwqWriteRegister32(RegisterAddress(Handle, Offset), Value);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoReadMacRegisterIo32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                        uint32_t* Value) {
  // A base of 0 means that there is no port window; without this test the accesses would go to
  // ports 0 and 4.
  if (Handle->IoPortBase == 0) return HWQ_IO_FAILURE;
  if (!InRange(Handle, Offset)) return HWQ_INVALID_MAC_REGISTER;
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  // Port numbers are 16 bits wide, hence the narrowing. The address write must come first, because
  // the data port serves the register addressed last.
  const uint16_t base = static_cast<uint16_t>(Handle->IoPortBase);
  (void)HwqWritePort32(static_cast<uint16_t>(base + kIoAddressOffset), Offset);
  *Value = HwqReadPort32(static_cast<uint16_t>(base + kIoDataOffset));
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoWriteMacRegisterIo32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                         uint32_t Value) {
  if (Handle->IoPortBase == 0) return HWQ_IO_FAILURE;
  if (!InRange(Handle, Offset)) return HWQ_INVALID_MAC_REGISTER;
  const uint16_t base = static_cast<uint16_t>(Handle->IoPortBase);
  (void)HwqWritePort32(static_cast<uint16_t>(base + kIoAddressOffset), Offset);
  (void)HwqWritePort32(static_cast<uint16_t>(base + kIoDataOffset), Value);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoSetRegisterAccessMode(HWQ_ADAPTER_HANDLE Handle, uint32_t Mode,
                                          uint32_t Selector) {
  HWQ_ADAPTER_STRUCTURE* adapter = HwqHandleToAdapter(Handle);
  if (adapter == nullptr) return HWQ_NOT_IMPLEMENTED;
  // Mode 1 selects the ports and any other value the mapped set. Reads and writes are switched as
  // a pair, and an adapter that used the configuration-space window loses it here.
  if (Mode == 1) {
    adapter->Operations.ReadMacRegister32 = _HwqTarvoReadMacRegisterIo32;
    adapter->Operations.WriteMacRegister32 = _HwqTarvoWriteMacRegisterIo32;
  } else {
    adapter->Operations.ReadMacRegister32 = _HwqTarvoReadMacRegister32;
    adapter->Operations.WriteMacRegister32 = _HwqTarvoWriteMacRegister32;
  }
  return Selector == 1 ? HWQ_NOT_IMPLEMENTED : HWQ_SUCCESS;
}

void* _HwqTarvoGetRegisterSetAddress(HWQ_ADAPTER_HANDLE Handle, uint64_t* PhysicalAddress) {
  if (PhysicalAddress != nullptr) *PhysicalAddress = Handle->RegisterSetPhysicalAddress;
  return Handle->RegisterSetAddress;
}

uint64_t _HwqTarvoGetPortIoAddress(HWQ_ADAPTER_HANDLE Handle) {
  return Handle->IoPortBase;
}

uint32_t _HwqTarvoGetMsixRegisterSetSize(HWQ_ADAPTER_HANDLE) {
  return HWQ_TARVO_MSIX_BYTES;
}

uint32_t _HwqTarvoGetMsixVectorMask(HWQ_ADAPTER_HANDLE) {
  return 0xFFFF;
}

uintptr_t _HwqTarvoGetModuleIndex(HWQ_ADAPTER_HANDLE) {
  return 3;
}

// Fills in the description of the window and leaves the operation slots alone. Each call
// initialises the lock again, so no access through the window may be under way.
HWQ_STATUS _HwqTarvoConfigureCsrAccessViaConfigSpace(HWQ_ADAPTER_HANDLE Handle) {
  if (Handle->MacType < HWQ_TARVO_T104) return HWQ_RESOURCE_NOT_AVAILABLE;
  HwqDebugPrint(HWQ_TARVO_TRACE_OPEN,
                "Configure registers for Access to the CSR via PCI I/O Configuration Space\n");
  HWQ_CSR_CONFIG_WINDOW& window = Handle->CsrViaConfigRegisters;
  window.AddressIndex = kWindowAddressIndex;
  window.DataIndex = kWindowDataIndex;
  window.EnableFlag = kWindowEnable;
  HwqInitializeSpinLock(&window.Lock);
  return HWQ_SUCCESS;
}

// Configures the window as a side effect, then makes two chained EEPROM reads; the second word's
// address comes from the first word's content.
bool _HwqTarvoIsCsrAccessViaConfigSpaceAllowed(HWQ_ADAPTER_HANDLE Handle) {
  constexpr HWQ_DEBUG_MASK trace = HWQ_TARVO_TRACE_OPEN;
  HwqDebugPrint(trace,
                "Checking if the access to CSR via PCI I/O Configuration Space is allowed\n");
  if (_HwqTarvoConfigureCsrAccessViaConfigSpace(Handle) == HWQ_RESOURCE_NOT_AVAILABLE) {
    HwqDebugPrint(trace, "Access to CSR vis I/O PCI is not supported for this device\n");
    return false;
  }
  uint32_t value = 0;
  if (!ProbeStep(Handle, kProbeFirstValue, "CSR via PCI I/O: PCIe Gen Config WR error #%08x\n",
                 "CSR via PCI I/O: PCIe Gen Config RD error #%08x\n", &value))
    return false;
  // The word read sits in the upper 16 bits; the next read is two words past it. For 0x01230002:
  // 0x123 + 2 = 0x125, shifted left by 2 is 0x494, and the start bit makes it 0x495.
  const uint32_t second = ((value >> 16) + 2) << 2 | 1;
  // Here the status bits decide; the data that comes back is not used.
  return ProbeStep(Handle, second, "CSR via PCI I/O: PCIe Config Word 2 WR error #%08x\n",
                   "CSR via PCI I/O: PCIe Config Word 2 RD error (#%08x)\n", &value);
}

}  // extern "C"
