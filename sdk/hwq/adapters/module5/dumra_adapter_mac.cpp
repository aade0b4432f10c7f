// The adapter's station address: read from the firmware's LAN address, or from the NVM where
// the firmware cannot tell it (a blank NVM, firmware before 4.1 on the tools bank); and the one
// receive address the firmware lets software set.
#include "dumra_txrx.h"
#include "shared/dumra_commands.h"

namespace {

// Firmware 4.1 is the first whose tools bank answers the address read.
constexpr uint32_t kMacReadFirmware = 0x40001;

bool MacFromNvm(HWQ_ADAPTER_HANDLE handle, const dumra_hw* hw) {
  if (HwqGetFlashMode(handle) == 1 || HwqIsDriverlessMode()) return true;
  const uint32_t firmware = static_cast<uint32_t>(hw->aq.fw_major) << 16 | hw->aq.fw_minor;
  return hw->aq.use_tools_queue && firmware < kMacReadFirmware;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqDumraReadAdapterMacAddress(HWQ_ADAPTER_HANDLE Handle, uint8_t* Address) {
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Address == nullptr) return HWQ_INVALID_PARAMETER;
  if (hw->aq.use_tools_queue) {
    const HWQ_STATUS acquired = _HwqDumraAcquireToolsAdminQ(Handle);
    if (acquired != HWQ_SUCCESS) return acquired;
  }
  HWQ_STATUS status = HWQ_SUCCESS;
  if (MacFromNvm(Handle, hw)) {
    status = HwqReadMacAddressFromEeprom(Handle, 0, Address);
  } else if (dumra_get_mac_addr(hw, Address) != 0) {
    status = HWQ_HARDWARE_FAILURE;
  }
  (void)_HwqDumraReleaseToolsAdminQ(Handle);
  return status;
}

HWQ_STATUS _HwqDumraSetReceiveAddressByIndex(HWQ_ADAPTER_HANDLE Handle, uint32_t Index,
                                             uint8_t* Address) {
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Index != 0 || Address == nullptr) return HWQ_INVALID_PARAMETER;
  const HWQ_STATUS acquired = _HwqDumraAcquireToolsAdminQ(Handle);
  if (acquired != HWQ_SUCCESS) return acquired;
  const int32_t written = dumra_aq_mac_address_write(hw, 0, Address, nullptr);
  (void)_HwqDumraReleaseToolsAdminQ(Handle);
  return written == 0 ? HWQ_SUCCESS : HWQ_AQ_COMMAND_FAILED;
}

}  // extern "C"
