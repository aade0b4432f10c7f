// The outside PHY's flash on the boards that carry one: the shared outside-PHY flash functions
// run with the firmware's link management and PHY access handed over and the flash's PHY
// selected, and the firmware gets both back afterwards whatever the flash did.
#include "../shared/phy_nvm.h"
#include "dumra_link_phy.h"

namespace {

constexpr HWQ_DEBUG_MASK kPfTrace = 0x180;
constexpr uint32_t kPfSettleMs = 100;
constexpr uint32_t kPfIndexes = 4;

enum class PfWait { kNone, kSettle };

// Hand-over, the flash's PHY, the operation, the PHY the caller had, the firmware's access back.
template <typename Operation>
HWQ_STATUS PfWithFlashPhy(HWQ_ADAPTER_HANDLE handle, PfWait wait, bool writes,
                          Operation operation) {
  if (DumraHw(handle) == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  const uint32_t remembered = HwqGetPhyAddress(handle);
  HWQ_STATUS status = _HwqDumraSetFwPhyAccess(handle, true, true);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kPfTrace, "Can't turn off FW link management.\n");
    return status;
  }
  if (wait == PfWait::kSettle) HwqDelayMilliseconds(kPfSettleMs);
  (void)HwqSetPhyAddress(handle, handle->ExternalPhyWords[2]);
  status = operation();
  if (status != HWQ_SUCCESS && writes) HwqDebugPrint(kPfTrace, "Can't write PHY flash image.\n");
  (void)HwqSetPhyAddress(handle, remembered);
  (void)_HwqDumraSetFwPhyAccess(handle, false, false);
  return status;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqDumraWritePhyFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value) {
  return PfWithFlashPhy(Handle, PfWait::kNone, true,
                        [&] { return _HwqNvrPhyWritePhyFlash8(Handle, Offset, Value); });
}

HWQ_STATUS _HwqDumraWritePhyFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Length,
                                       uint8_t EraseFirst, HWQ_PROGRESS_CALLBACK Progress) {
  return PfWithFlashPhy(Handle, PfWait::kSettle, true, [&] {
    return _HwqNvrPhyWritePhyFlashImage(Handle, Image, Length, EraseFirst, Progress);
  });
}

HWQ_STATUS _HwqDumraReadPhyFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value) {
  return PfWithFlashPhy(Handle, PfWait::kNone, false,
                        [&] { return _HwqNvrPhyReadPhyFlash8(Handle, Offset, Value); });
}

HWQ_STATUS _HwqDumraReadPhyFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t Length,
                                      HWQ_PROGRESS_CALLBACK Progress) {
  return PfWithFlashPhy(Handle, PfWait::kSettle, false, [&] {
    return _HwqNvrPhyReadPhyFlashImage(Handle, Buffer, Length, Progress);
  });
}

HWQ_STATUS _HwqDumraErasePhyFlash(HWQ_ADAPTER_HANDLE Handle) {
  return PfWithFlashPhy(Handle, PfWait::kSettle, false,
                        [&] { return _HwqNvrPhyErasePhyFlash(Handle); });
}

// The flash is looked for on the current PHY, then on each PHY of the table.
HWQ_STATUS _HwqDumraDetectPhyFlash(HWQ_ADAPTER_HANDLE Handle) {
  if (DumraHw(Handle) == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  const uint32_t remembered = HwqGetPhyAddress(Handle);
  HWQ_STATUS status = _HwqDumraSetFwPhyAccess(Handle, true, false);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kPfTrace, "Can't turn off FW link management.\n");
    return status;
  }
  status = _HwqNvrPhyDetectPhyFlash(Handle);
  if (status == HWQ_FLASH_DOES_NOT_EXIST) {
    HwqDebugPrint(kPfTrace, "Can't detect PHY flash on current PHY port.\n");
  } else if (status == HWQ_SUCCESS) {
    Handle->ExternalPhyWords[2] = remembered;
  }
  if ((status == HWQ_SUCCESS || status == HWQ_FLASH_DOES_NOT_EXIST) &&
      !Handle->PhyFlashInfo.Detected) {
    HwqDebugPrint(kPfTrace, "Searching for flash on other PHY port.\n");
    for (uint32_t index = 0; index < kPfIndexes; ++index) {
      const uint32_t address = Handle->ExternalPhyAddresses[index];
      (void)HwqSetPhyAddress(Handle, address);
      status = _HwqNvrPhyDetectPhyFlash(Handle);
      if (status == HWQ_FLASH_DOES_NOT_EXIST) {
        HwqDebugPrint(kPfTrace, "Can't detect PHY flash on PHY port %d.\n", index);
        continue;
      }
      if (status != HWQ_SUCCESS) {
        HwqDebugPrint(kPfTrace, "Error occurer during searching for PHY flash on port %d.\n",
                      index);
        break;
      }
      if (Handle->PhyFlashInfo.Detected) {
        HwqDebugPrint(kPfTrace, "PHY flash fount on port %d.\n", index);
        Handle->ExternalPhyWords[2] = address;
        break;
      }
    }
    (void)HwqSetPhyAddress(Handle, remembered);
  }
  // The firmware gets the PHY back on every way out, failures included.
  (void)_HwqDumraSetFwPhyAccess(Handle, false, false);
  return status;
}

}  // extern "C"
