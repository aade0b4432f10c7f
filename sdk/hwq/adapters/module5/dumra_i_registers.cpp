// The register-access slots of a 40 GbE function: the register set, 32-bit register reads and
// writes, the MSI-X set's size, the configuration-space window and the fixed answers.
#include "dumra_module.h"

namespace {

constexpr uint32_t kLastRegister = 0x3FFFFF;
// Register indices count 32-bit words, so 38 * 4 = 152 = 0x98 and 39 * 4 = 156 = 0x9C.
constexpr uint32_t kWindowAddressIndex = 38;  // configuration byte 0x98
constexpr uint32_t kWindowDataIndex = 39;     // configuration byte 0x9C
constexpr uint32_t kWindowEnable = 0x80000000u;
constexpr uint32_t kDeviceStatusRegister = 0x1C0AB4;

// A register access must lie wholly inside the 4 MB register set.
bool DumraRegisterInRange(uint32_t offset) {
  // The limit is 0x3FFFFC, whose four bytes end at 0x3FFFFF; 0x3FFFFD is refused. Taking 3 from
  // the constant, not adding it to offset, keeps an offset near 0xFFFFFFFF from wrapping round to
  // a small value that would pass.
  return offset <= kLastRegister - 3;
}

}  // namespace

extern "C" {

void* _HwqDumraGetRegisterSetAddress(HWQ_ADAPTER_HANDLE Handle, uint64_t* PhysicalAddress) {
  if (PhysicalAddress != nullptr) *PhysicalAddress = Handle->RegisterSetPhysicalAddress;
  return Handle->RegisterSetAddress;
}

HWQ_STATUS _HwqDumraReadMacRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                      uint32_t* Value) {
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  if (!DumraRegisterInRange(Offset)) return HWQ_INVALID_MAC_REGISTER;
  *Value = HwqReadRegister32(static_cast<uint8_t*>(Handle->RegisterSetAddress) + Offset);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraWriteMacRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                       uint32_t Value) {
  // A refused offset returns before the device is touched. The result of the write itself is
  // dropped, so success means only that the offset was in range.
  if (!DumraRegisterInRange(Offset)) return HWQ_INVALID_MAC_REGISTER;
  (void)HwqWriteRegister32(static_cast<uint8_t*>(Handle->RegisterSetAddress) + Offset, Value);
  return HWQ_SUCCESS;
}

uint32_t _HwqDumraGetMsixRegisterSetSize(HWQ_ADAPTER_HANDLE) {
  return HWQ_DUMRA_MSIX_BYTES;
}

uintptr_t _HwqDumraGetModuleIndex(HWQ_ADAPTER_HANDLE) {
  return 5;
}

// The output byte is left unwritten, so a caller must go by the status.
HWQ_STATUS _HwqDumraCheckOverheating(HWQ_ADAPTER_HANDLE, uint8_t*) {
  HwqDebugPrint(HWQ_DUMRA_TRACE_ENTRY, "Entering %s\n", "_HwqDumraCheckOverheating");
  return HWQ_RESOURCE_NOT_AVAILABLE;
}

HWQ_STATUS _HwqDumraReservedPrivateOperation(HWQ_VF_HANDLE*) {
  return HWQ_NOT_IMPLEMENTED;
}

bool _HwqDumraIsCsrAccessViaConfigSpaceAllowed(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(HWQ_DUMRA_TRACE_OPEN,
                "Checking if the access to CSR via PCI I/O Configuration Space is allowed\n");
  HWQ_CSR_CONFIG_WINDOW& window = Handle->CsrViaConfigRegisters;
  // A zero index marks a window that is not set up yet. Later calls skip the block, so the lock is
  // not initialised a second time. The block comes before the register read because the slot fill
  // can route register reads through this same window.
  if (window.AddressIndex == 0) {
    window.AddressIndex = kWindowAddressIndex;
    window.DataIndex = kWindowDataIndex;
    window.EnableFlag = kWindowEnable;
    HwqInitializeSpinLock(&window.Lock);
  }
  uint32_t value = 0;
  const HWQ_STATUS status = HwqReadMacRegister32(Handle, kDeviceStatusRegister, &value);
  HwqDebugPrint(HWQ_DUMRA_TRACE_OPEN, "CSR via PCI I/O: STATUS #%08X\n", value);
  // All ones is what a PCI read gives when no device answers, and zero is refused too, so the
  // window counts as usable only when a real status came back.
  if (status == HWQ_SUCCESS && value != 0 && value != 0xFFFFFFFFu) return true;
  HwqDebugPrint(HWQ_DUMRA_TRACE_OPEN, "CSR via PCI I/O: STATUS RD error (#%08x)\n", status);
  return false;
}

}  // extern "C"
