// What the generation resets share: the reset passes (the reset bit written into device control,
// its self-clearing polled, a second pass when bus mastering did not stop before) and the
// station, SAN and world-wide-name set-up that follows them.
#include "tarvo_api.h"
#include "tarvo_common.h"
#include "tarvo_eeprom.h"
#include "tarvo_osdep.h"

namespace {
constexpr uint32_t kResetPolls = 10;
}  // namespace

extern "C" {

int32_t tarvo_reset_mac_passes(tarvo_hw* hw, const char* caller, const char* failure_text,
                               uint32_t extra_wait_ms, uint32_t settle_ms) {
  return tarvo_reset_mac_passes_ex(hw, caller, failure_text, extra_wait_ms, settle_ms, false);
}

int32_t tarvo_reset_mac_passes_ex(tarvo_hw* hw, const char* caller, const char* failure_text,
                                  uint32_t extra_wait_ms, uint32_t settle_ms, bool device_reset) {
  int32_t status = TARVO_SUCCESS;
  for (;;) {
    // The device reset when the generation always uses it; else the link reset, unless the
    // caller allows the device reset and the link is up.
    uint32_t reset = device_reset ? TARVO_CTRL_RST : TARVO_CTRL_LNK_RST;
    if (!device_reset && !hw->link_reset_only) {
      uint32_t speed = 0;
      bool link_up = false;
      (void)tarvo_check_link(hw, &speed, &link_up, false);
      if (link_up) reset = TARVO_CTRL_RST;
    }
    tarvo_write_reg(hw, TARVO_CTRL, tarvo_read_reg(hw, TARVO_CTRL) | reset);
    tarvo_write_flush(hw);

    uint32_t ctrl = 0;
    for (uint32_t i = 0; i < kResetPolls; ++i) {
      tarvo_usec_delay(1);
      ctrl = tarvo_read_reg(hw, TARVO_CTRL);
      if ((ctrl & TARVO_CTRL_RST_MASK) == 0) break;
    }
    if (extra_wait_ms != 0) tarvo_msec_delay(extra_wait_ms);
    if ((ctrl & TARVO_CTRL_RST_MASK) != 0) {
      status = TARVO_ERR_RESET_FAILED;
      TARVO_DEBUGOUT_AS(caller, "%s", failure_text);
    }
    tarvo_msec_delay(settle_ms);

    if ((hw->mac.reset_flags & TARVO_RESET_FLAG_DOUBLE_RESET) == 0) break;
    hw->mac.reset_flags &= static_cast<uint8_t>(~TARVO_RESET_FLAG_DOUBLE_RESET);
  }
  return status;
}

void tarvo_reset_addresses(tarvo_hw* hw) {
  (void)tarvo_get_mac_addr(hw, hw->mac.permanent_addr);
  hw->mac.num_rar = 128;
  (void)tarvo_init_rx_addrs(hw);
  (void)tarvo_get_san_mac_addr(hw, hw->mac.san_addr);
  if (tarvo_validate_mac_addr(hw->mac.san_addr) == TARVO_SUCCESS) {
    const uint32_t index = hw->mac.num_rar - 1;
    (void)tarvo_set_rar(hw, index, hw->mac.san_addr, 0, TARVO_RAH_AV);
    hw->mac.san_mac_rar_index = static_cast<uint8_t>(index);
    hw->mac.num_rar -= 1;
  }
  (void)tarvo_get_wwn_prefix(hw, &hw->mac.wwn_node_prefix, &hw->mac.wwn_port_prefix);
}

}  // extern "C"
