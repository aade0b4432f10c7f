// The port's link status as the shared code keeps it: refreshed from the firmware's link report
// and PHY configuration, and the pause bits of the PHY's configuration.
#include <cstring>

#include "dumra_commands.h"
#include "dumra_link.h"

namespace {

constexpr uint32_t kLsRecordBytes = 536;
constexpr uint32_t kLsFailedMessage = 64;

// The link-settings request that keeps the current configuration but for its ability byte.
void LsRequestFrom(const uint8_t* record, uint8_t abilities, uint8_t request[16]) {
  std::memset(request, 0, 16);
  std::memcpy(request, record, 5);  // PHY-type word and link-speed bits
  request[5] = abilities;
  std::memcpy(request + 6, record + 6, 7);  // bytes 6-7, 8-11 and 12 go through unchanged
}

}  // namespace

extern "C" {

int32_t dumra_refresh_link_status(dumra_hw* hw) {
  int32_t status = dumra_aq_get_link_info(hw, true, nullptr, nullptr);
  if (status != 0) return status;
  uint8_t record[kLsRecordBytes] = {};
  status = dumra_aq_get_phy_capabilities(hw, false, false, record, nullptr);
  if (status == 0) std::memcpy(hw->link_info.phy_config_copy, record + 20, 3);
  return status;
}

int32_t dumra_get_link_status(dumra_hw* hw, bool* link_up) {
  int32_t status = 0;
  if (hw->get_link_info) {
    status = dumra_refresh_link_status(hw);
    if (status != 0)
      dumra_debug_print(hw, kLsFailedMessage, "get link failed: status %d\n", status);
  }
  if (link_up != nullptr) *link_up = (hw->link_info.link_info & 1) != 0;
  return status;
}

uint32_t dumra_get_link_speed(dumra_hw* hw) {
  if (hw->get_link_info) {
    if (dumra_aq_get_link_info(hw, true, nullptr, nullptr) != 0) return 0;
  }
  return hw->link_info.link_speed;
}

int32_t dumra_set_fc(dumra_hw* hw, uint8_t* failures, bool restart) {
  uint8_t failed = 0;
  uint8_t pause = 0;
  switch (hw->fc_requested_mode) {
    case 1:
      pause = 0x2;
      break;
    case 2:
      pause = 0x1;
      break;
    case 3:
      pause = 0x3;
      break;
    default:
      break;
  }
  uint8_t record[kLsRecordBytes] = {};
  int32_t status = dumra_aq_get_phy_capabilities(hw, false, false, record, nullptr);
  if (status != 0) {
    if (failures != nullptr) *failures = 0x1;
    return status;
  }
  uint8_t abilities = static_cast<uint8_t>((record[5] & ~0x3) | pause);
  if (abilities != record[5]) {
    if (restart) abilities |= 0x20;
    uint8_t request[16];
    LsRequestFrom(record, abilities, request);
    status = dumra_aq_set_link_settings(hw, request, nullptr);
    if (status != 0) failed |= 0x2;
  }
  status = dumra_refresh_link_status(hw);
  if (status != 0) {
    dumra_msec_delay(1000);
    status = dumra_refresh_link_status(hw);
    if (status != 0) failed |= 0x4;
  }
  if (failures != nullptr) *failures = failed;
  return status;
}

}  // extern "C"
