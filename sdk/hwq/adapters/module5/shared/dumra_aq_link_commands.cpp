// The link-status command: the port's PHY type, speed, link and auto-negotiation bytes, the
// firmware's loopback and the largest frame, as the firmware reports them.
#include <cstring>

#include "dumra_link.h"
#include "hwq_adapter_services.h"

namespace {

constexpr uint16_t kOpGetLinkInfo = 0x0607;
constexpr const char* kLinkInfoName = "dumra_aq_get_link_info";
constexpr HWQ_DEBUG_MASK kLinkTrace = 64;

// `media` is passed beside the status because it is kept in the hardware structure, not in the
// link status.
void DumraLinkTrace(const dumra_link_status& s, uint32_t media) {
  HwqDebugPrint(kLinkTrace, "%s: phy_type = 0x%x\n", kLinkInfoName, s.phy_type);
  HwqDebugPrint(kLinkTrace, "%s: media_type = 0x%x\n", kLinkInfoName, media);
  HwqDebugPrint(kLinkTrace, "%s: link_speed = 0x%x\n", kLinkInfoName, s.link_speed);
  HwqDebugPrint(kLinkTrace, "%s: link_info = 0x%x\n", kLinkInfoName, s.link_info);
  HwqDebugPrint(kLinkTrace, "%s: an_info = 0x%x\n", kLinkInfoName, s.an_info);
  HwqDebugPrint(kLinkTrace, "%s: ext_info = 0x%x\n", kLinkInfoName, s.ext_info);
  HwqDebugPrint(kLinkTrace, "%s: loopback = 0x%x\n", kLinkInfoName, s.loopback);
  HwqDebugPrint(kLinkTrace, "%s: lse_enable = 0x%x\n", kLinkInfoName, s.lse_enable);
}

}  // namespace

extern "C" {

int32_t dumra_aq_get_link_info(dumra_hw* hw, bool enable_events, dumra_link_status* status,
                               dumra_aq_cmd_details* details) {
  // A reference into the hardware structure: each assignment to `s` below changes the stored link
  // state, not a local copy.
  dumra_link_status& s = hw->link_info;
  // On an FPGA no command is sent. Four values are fixed or derived here; the other fields,
  // link_info_old and get_link_info keep what they held.
  if (hw->is_fpga) {
    s.phy_type = 0x12;
    hw->media_type = dumra_get_media_type(hw);
    s.link_speed = 4;
    s.an_info = 0x80;
    if (status != nullptr) *status = s;
    return 0;
  }
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, kOpGetLinkInfo);
  // Bit 0 is the difference between asking with and without events: 3 or 2.
  const uint16_t command = enable_events ? 3 : 2;
  std::memcpy(desc.params, &command, 2);
  const int32_t result = _HwqDumraSendAqCommand(hw, &desc, nullptr, 0, details);
  // Returning here leaves the stored state, and the pending get_link_info, as they were.
  if (result != 0) return result;
  // Must come before the fields are overwritten, or the previous state would be lost.
  hw->link_info_old = s;
  hw->get_link_info = false;  // a fresh report until someone asks for another
  const uint8_t* p = desc.params;
  s.phy_type = p[2];
  // Taken after phy_type is stored and before it may be rewritten below.
  hw->media_type = dumra_get_media_type(hw);
  s.link_speed = p[3];
  s.link_info = p[4];
  s.an_info = p[5];
  s.ext_info = p[6];
  s.loopback = p[7];
  // Low byte first: 0x00 and 0x24 give 0x2400, which is 9216.
  s.max_frame_size = static_cast<uint16_t>(p[8] | p[9] << 8);
  // Byte 10 is shared: bits 3-6 are kept in place as the pacing, bit 2 becomes crc_enable.
  s.pacing = p[10] & 0x78;
  const bool tx_pause = (s.an_info & 0x20) != 0, rx_pause = (s.an_info & 0x40) != 0;
  // 3 is pause in both directions, 2 transmit only, 1 receive only, 0 none. An an_info of 0x60
  // gives 3 and 0x20 gives 2.
  hw->fc_current_mode = tx_pause && rx_pause ? 3 : (tx_pause ? 2 : (rx_pause ? 1 : 0));
  s.crc_enable = (p[10] >> 2) & 1;
  const uint16_t answered = static_cast<uint16_t>(p[0] | p[1] << 8);
  s.lse_enable = (answered & 3) != 0 ? 1 : 0;
  // Applies to firmware before 4.40: 4.39 rewrites type 0x0E to 0x16, 4.40 does not.
  if ((hw->aq.fw_major < 4 || (hw->aq.fw_major == 4 && hw->aq.fw_minor < 40)) &&
      s.phy_type == 0x0E)
    s.phy_type = 0x16;
  // The media type stays the one of the type the firmware reported.
  DumraLinkTrace(s, hw->media_type);
  // Copied last, so the caller gets the rewritten type too.
  if (status != nullptr) *status = s;
  return 0;
}

}  // extern "C"
