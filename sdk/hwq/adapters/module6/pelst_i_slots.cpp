// The operation slots the switch host-interface family fills: 104 slots of the adapter's table
// and the private parameter entry; every other slot stays empty.
#include "pelst_module.h"

namespace {

// Fills the adapter's operation table for this family. The install routine sets the life-cycle,
// register, MSI-X and identity slots itself, then passes on to the link, flash and queue
// installers, and the link installer continues with the offload slots. Three slots lead to stubs
// that share one helper, which traces the slot's name and returns HWQ_NOT_IMPLEMENTED, so a caller
// gets a status instead of meeting an empty slot.
HWQ_STATUS PelstEmpty(const char* name) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY, "Entering =EMPTY= %s\n", name);
  return HWQ_NOT_IMPLEMENTED;
}
HWQ_STATUS PelstResetPhy(HWQ_ADAPTER_HANDLE) { return PelstEmpty("_HwqPelstResetPhy"); }
HWQ_STATUS PelstGetPhyId(HWQ_ADAPTER_HANDLE, uint32_t*) { return PelstEmpty("_HwqPelstGetPhyId"); }
HWQ_STATUS PelstSetInterrupts(HWQ_ADAPTER_HANDLE, uint8_t) {
  return PelstEmpty("_HwqPelstSetInterrupts");
}
// The same size that release uses to unmap the MSI-X region.
uint32_t PelstMsixRegisterSetSize(HWQ_ADAPTER_HANDLE) { return HWQ_PELST_MSIX_BYTES; }
uint32_t PelstMsixVectorMask(HWQ_ADAPTER_HANDLE) { return 0xFFFFFFFF; }
// Matches the upper half of the MAC type codes: 0x60001 >> 16 is 6.
uintptr_t PelstModuleIndex(HWQ_ADAPTER_HANDLE) { return 6; }

}  // namespace

extern "C" {

void _HwqPelstInstallAdapterOperations(HWQ_ADAPTER_STRUCTURE* Adapter, uint32_t) {
  AdapterOperationTable& t = Adapter->Operations;
  t.InitializeAdapter = _HwqPelstInitializeAdapter;
  t.ReleaseAdapter = _HwqPelstReleaseAdapter;
  t.StartAdapter = _HwqPelstStartAdapter;
  t.StopAdapter = _HwqPelstStopAdapter;
  t.ResetAdapter = _HwqPelstResetAdapter;
  t.ReadMacRegister32 = _HwqPelstReadMacRegister32;
  t.WriteMacRegister32 = _HwqPelstWriteMacRegister32;
  t.GetRegisterSetAddress = _HwqPelstGetRegisterSetAddress;
  t.ReadMsixRegister32 = _HwqGenericReadMsixRegister32;
  t.WriteMsixRegister32 = _HwqGenericWriteMsixRegister32;
  t.GetMsixCapability = _HwqGenericGetMsixCapability;
  t.GetMsixRegisterSetSize = PelstMsixRegisterSetSize;
  t.GetMsixVectorMask = PelstMsixVectorMask;
  t.GetModuleIndex = PelstModuleIndex;
  t.InstallAdapterOperations = _HwqPelstInstallAdapterOperations;
  t.ResetPhy = PelstResetPhy;
  t.GetPhyId = PelstGetPhyId;
  t.SetInterrupts = PelstSetInterrupts;
  _HwqPelstInstallLinkOperations(&t);
  _HwqPelstInstallFlashOperations(Adapter);
  _HwqPelstInstallQueueOperations(&t);
}

}  // extern "C"
