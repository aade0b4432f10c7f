// The link settings an opened 40 GbE port starts from: auto-negotiation of every speed the port
// supports (forced: the same speeds), no flow control, no loopback; auto-negotiation off when the
// PHY cannot negotiate.
#include <cstring>

#include "dumra_link_phy.h"
#include "shared/dumra_commands.h"

namespace {

constexpr HWQ_DEBUG_MASK kLdTrace = 0x2000;
constexpr uint32_t kLdRecordBytes = 536;
constexpr uint8_t kLdAutoNegotiation = 0x10;

}  // namespace

extern "C" {

HWQ_STATUS _HwqDumraSetDefaultLinkSettings(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_SETTINGS* Settings) {
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Settings == nullptr) return HWQ_INVALID_PARAMETER;
  std::memset(Settings, 0, sizeof *Settings);
  Settings->Size = sizeof *Settings;
  Settings->ForcedSpeedDuplex = 0x80;
  Settings->AutoNegEnabled = 1;
  Settings->PhyOption = 1;
  HWQ_STATUS status = HWQ_SUCCESS;
  if (!hw->is_fpga) {
    (void)HwqGetLinkCapabilities(Handle, &Settings->AutoNegAdvertisedSpeedDuplex);
    Settings->ForcedSpeedDuplex = Settings->AutoNegAdvertisedSpeedDuplex;
    uint8_t record[kLdRecordBytes] = {};
    const int32_t result = dumra_aq_get_phy_capabilities(hw, false, true, record, nullptr);
    if (result != 0) {
      HwqDebugPrint(kLdTrace, "ERROR: Cannot get PHY abilities - AQ cmd failed 0x%X\n",
                    static_cast<uint32_t>(result));
      status = HWQ_AQ_COMMAND_FAILED;
    } else if ((record[5] & kLdAutoNegotiation) == 0) {
      Settings->AutoNegEnabled = 0;
    }
  }
  _HwqDumraTraceLinkSettings(kLdTrace, "_HwqDumraSetDefaultLinkSettings - link settings:\n",
                             Settings);
  return status;
}

}  // extern "C"
