// The T106EM copper devices' outside 10GBASE-T PHY: alarms (with the over-temperature power-down),
// the reset wrapper and the state fix-up after a MAC reset, the internal link that follows the
// negotiated speed, the MAC link set-up and check, the low-power speed drop, the PHY power switch
// and the LEDs the PHY drives.
#include <initializer_list>

#include "tarvo_api.h"
#include "tarvo_common.h"
#include "tarvo_link.h"
#include "tarvo_osdep.h"
#include "tarvo_phy.h"
#include "tarvo_slots.h"
#include "tarvo_t106.h"

namespace {

// These are MDIO device addresses of IEEE 802.3 clause 45: 1 is the PMA/PMD, 7 is auto-negotiation
// and 0x1E is the first vendor-specific device. The same register number means something else
// under each of them.
constexpr uint32_t kMmdVendor = 0x1E;
constexpr uint32_t kMmdAn = 0x07;
constexpr uint32_t kMmdPma = 0x01;
constexpr uint16_t kEeCtrlWord3 = 0x38;

int32_t CuRead(tarvo_hw* hw, uint32_t reg, uint32_t mmd, uint16_t* value) {
  return TARVO_CALL(hw, phy, read_reg, TARVO_NOT_IMPLEMENTED, reg, mmd, value);
}
int32_t CuWrite(tarvo_hw* hw, uint32_t reg, uint32_t mmd, uint16_t value) {
  return TARVO_CALL(hw, phy, write_reg, TARVO_NOT_IMPLEMENTED, reg, mmd, value);
}
// Sets bits without disturbing the others; nothing is written when the read fails.
int32_t CuSetBits(tarvo_hw* hw, uint32_t reg, uint32_t mmd, uint16_t bits) {
  uint16_t value = 0;
  const int32_t status = CuRead(hw, reg, mmd, &value);
  if (status != TARVO_SUCCESS) return status;
  return CuWrite(hw, reg, mmd, static_cast<uint16_t>(value | bits));
}

// Each LED has its own register, from 0xC430 for index 0 to 0xC432 for index 2, and bit 8 switches
// it. A higher index is refused, as it would reach a register outside this group.
int32_t CuLed(tarvo_hw* hw, uint32_t index, bool on) {
  if (index > 2) return TARVO_ERR_PARAM;
  uint16_t value = 0;
  (void)tarvo_read_phy_reg(hw, 0xC430 + index, kMmdVendor, &value);
  value = on ? static_cast<uint16_t>(value | 0x100) : static_cast<uint16_t>(value & ~0x100);
  (void)tarvo_write_phy_reg(hw, 0xC430 + index, kMmdVendor, value);
  return TARVO_SUCCESS;
}

}  // namespace

extern "C" {

// Walks down the PHY's alarm tree, from the summary bit to the groups and then to the single
// causes, and stops as soon as a level shows nothing pending. Such an early stop returns success
// with lsc false, so callers must look at lsc to learn of a link change.
int32_t tarvo_get_ext_phy_alarm_status_T106EM(tarvo_hw* hw, bool* lsc) {
  TARVO_DEBUGFUNC();
  if (lsc != nullptr) *lsc = false;
  uint16_t value = 0;
  int32_t status = CuRead(hw, 0xFC00, kMmdVendor, &value);
  if (status != TARVO_SUCCESS || (value & 0x1) == 0) return status;
  status = CuRead(hw, 0xFC01, kMmdVendor, &value);
  // Bit 2 or bit 12 is enough to go on; with both clear, neither the temperature nor the link
  // cause is read.
  if (status != TARVO_SUCCESS || (value & 0x1004) == 0) return status;
  status = CuRead(hw, 0xCC00, kMmdVendor, &value);
  if (status != TARVO_SUCCESS) return status;
  // Over-temperature comes before the link checks: the PHY is powered down here and the caller
  // gets TARVO_ERR_OVERTEMP even if the power switch reports an error. A link change pending at
  // the same time is not reported.
  if ((value & 0x4000) != 0) {
    (void)tarvo_set_phy_power_copper(hw, false);
    return TARVO_ERR_OVERTEMP;
  }
  status = CuRead(hw, 0xFC00, kMmdAn, &value);
  if (status != TARVO_SUCCESS || (value & 0x200) == 0) return status;
  status = CuRead(hw, 0xCC01, kMmdAn, &value);
  if (status != TARVO_SUCCESS) return status;
  if ((value & 0x1) != 0 && lsc != nullptr) *lsc = true;
  return TARVO_SUCCESS;
}

// Turns on the alarm sources that the status function looks for, from the single causes up to the
// summary bit, so the summary is enabled only after its sources have been set.
int32_t tarvo_enable_ext_phy_alarms_T106em(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  // The alarms are read once before they are enabled and the outcome is ignored, so an error here
  // does not stop the enabling. An over-temperature found by this read still powers the PHY down.
  bool lsc = false;
  (void)tarvo_get_ext_phy_alarm_status_T106EM(hw, &lsc);
  int32_t status = CuSetBits(hw, 0xD401, kMmdAn, 0x1);
  if (status == TARVO_SUCCESS) status = CuSetBits(hw, 0xD400, kMmdVendor, 0x4000);
  if (status == TARVO_SUCCESS) status = CuSetBits(hw, 0xFF01, kMmdVendor, 0x1004);
  if (status == TARVO_SUCCESS) status = CuSetBits(hw, 0xFF00, kMmdVendor, 0x1);
  return status;
}

// Turns a reported link change into a new internal link set-up. The fallback is success because
// tarvo_init_phy_ops_T106em does not fill that slot on ports whose interface the firmware manages.
int32_t tarvo_handle_phy_alarm_T106em(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  bool lsc = false;
  const int32_t status = tarvo_get_ext_phy_alarm_status_T106EM(hw, &lsc);
  if (status != TARVO_SUCCESS) return status;
  if (lsc) return TARVO_CALL(hw, phy, setup_internal_link, TARVO_SUCCESS);
  return TARVO_SUCCESS;
}

int32_t tarvo_reset_phy_t_T106em(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  const int32_t status = tarvo_reset_phy_generic(hw);
  if (status != TARVO_SUCCESS) return status;
  // The alarm enables live in the PHY that was just reset, so they are set again after each
  // successful reset.
  return tarvo_enable_ext_phy_alarms_T106em(hw);
}

// Called by tarvo_reset_hw_T106em once the PHY is known. If either of the two low bits is set, bit
// 15 of vendor register 0xC479 is cleared; if both are zero, the PHY is left as it is.
int32_t tarvo_check_ext_phy_state_T106em(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  uint16_t value = 0;
  int32_t status = CuRead(hw, 0xCC02, kMmdPma, &value);
  if (status != TARVO_SUCCESS || (value & 0x3) == 0) return status;
  status = CuRead(hw, 0xC479, kMmdVendor, &value);
  if (status != TARVO_SUCCESS) return status;
  return CuWrite(hw, 0xC479, kMmdVendor, static_cast<uint16_t>(value & ~0x8000));
}

int32_t tarvo_read_ext_phy_link_T106em(tarvo_hw* hw, bool* link_up) {
  TARVO_DEBUGFUNC();
  uint16_t value = 0;
  int32_t status = CuRead(hw, 0x0001, kMmdAn, &value);
  // The link bit of this standard status register latches low: the first read can still show an
  // old link loss, and the second shows the present state.
  if (status == TARVO_SUCCESS) status = CuRead(hw, 0x0001, kMmdAn, &value);
  if (status != TARVO_SUCCESS) return status;
  if (link_up != nullptr) *link_up = (value & 0x4) != 0;
  return TARVO_SUCCESS;
}

// Brings the internal link to the speed the outside PHY negotiated. With no outside link there is
// no speed to follow, so it returns success and changes nothing; a later link-change alarm calls
// it again.
int32_t tarvo_setup_internal_phy_T106EM(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  if (hw->phy.media_type != tarvo_media_copper) return TARVO_ERR_CONFIG;
  bool link = false;
  int32_t status = tarvo_read_ext_phy_link_T106em(hw, &link);
  if (status != TARVO_SUCCESS || !link) return status;
  uint16_t rate = 0;
  status = CuRead(hw, 0xC800, kMmdAn, &rate);
  if (status != TARVO_SUCCESS) return status;
  // The link is checked again after the speed was read, because a link lost in between would make
  // that speed meaningless.
  status = tarvo_read_ext_phy_link_T106em(hw, &link);
  if (status != TARVO_SUCCESS || !link) return status;
  uint32_t speed;
  // Only the three low bits count: 5 selects 1G and 7 selects 10G. Any other value, such as 6, is
  // refused and the internal link keeps its setting.
  switch (rate & 0x7) {
    case 5:
      speed = TARVO_LINK_SPEED_1GB_FULL;
      break;
    case 7:
      speed = TARVO_LINK_SPEED_10GB_FULL;
      break;
    default:
      return TARVO_ERR_INVALID_LINK_SETTINGS;
  }
  return tarvo_setup_internal_link_speed_T106em(hw, &speed);
}

int32_t tarvo_setup_mac_link_t_T106em(tarvo_hw* hw, uint32_t speed, bool wait) {
  TARVO_DEBUGFUNC();
  // The internal link takes exactly one speed, so a mask of several is reduced to the fastest: 10G
  // with 1G gives 10G, and a mask without 10G gives 1G. The PHY below still gets the full mask to
  // negotiate with.
  const uint32_t internal = (speed & TARVO_LINK_SPEED_10GB_FULL) != 0 ? TARVO_LINK_SPEED_10GB_FULL
                                                                       : TARVO_LINK_SPEED_1GB_FULL;
  if ((hw->phy.ext_if_select & TARVO_EXT_IF_FW_MANAGED) == 0) {
    const int32_t status = tarvo_setup_internal_link_speed_T106em(hw, &internal);
    if (status != TARVO_SUCCESS) return status;
  }
  return tarvo_setup_phy_link_speed(hw, speed, wait);
}

// Reports the link as up only if both the MAC and the outside PHY see it, since the MAC's own link
// ends at the PHY and says nothing about the cable. The PHY is not asked when the MAC link is
// already down.
int32_t tarvo_check_link_t_T106em(tarvo_hw* hw, uint32_t* speed, bool* link_up, bool wait) {
  TARVO_DEBUGFUNC();
  if (hw->phy.media_type != tarvo_media_copper) return TARVO_ERR_CONFIG;
  // A local holds the MAC's answer, so link_up may be null and the decision to ask the PHY does
  // not depend on it.
  bool up = false;
  int32_t status = tarvo_check_mac_link_generic(hw, speed, &up, wait);
  if (link_up != nullptr) *link_up = up;
  if (status != TARVO_SUCCESS || !up) return status;
  bool phy_up = false;
  status = tarvo_read_ext_phy_link_T106em(hw, &phy_up);
  if (status != TARVO_SUCCESS) return status;
  if (!phy_up && link_up != nullptr) *link_up = false;
  return TARVO_SUCCESS;
}

int32_t tarvo_get_low_power_speed_T106em(tarvo_hw* hw, uint32_t* speed) {
  TARVO_DEBUGFUNC();
  *speed = 0;
  uint16_t value = 0;
  const int32_t status = CuRead(hw, 0xE820, kMmdAn, &value);
  if (status != TARVO_SUCCESS) return status;
  if ((value & 0x8000) != 0) {
    *speed = TARVO_LINK_SPEED_1GB_FULL;
    return TARVO_SUCCESS;
  }
  const uint16_t word = hw->eeprom.ctrl_word_3;
  // Bit 6 of the word rules out 10G on both ports, bit 8 only on LAN id 1. With word 0x100, port 0
  // gets 10G and port 1 gets 0, which makes the caller power the PHY down.
  if ((word & 0x40) != 0 || (hw->bus.lan_id == 1 && (word & 0x100) != 0)) return TARVO_SUCCESS;
  *speed = TARVO_LINK_SPEED_10GB_FULL;
  return TARVO_SUCCESS;
}

// Drops the link to a low speed when something must stay reachable, and otherwise powers the PHY
// down. It acts only when status bit 6 is clear and PHY resets are not blocked; in the other cases
// it reports success and leaves the PHY alone.
int32_t tarvo_enter_low_power_T106em(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  if ((tarvo_read_reg(hw, TARVO_T106_STATUS2) & 0x40) != 0 || tarvo_check_reset_blocked(hw))
    return TARVO_SUCCESS;
  bool link = false;
  int32_t status = tarvo_read_ext_phy_link_T106em(hw, &link);
  if (status != TARVO_SUCCESS) return status;
  status = tarvo_read_eeprom(hw, kEeCtrlWord3, &hw->eeprom.ctrl_word_3);
  if (status != TARVO_SUCCESS) return status;
  // Keeping a link is worthwhile only if it is up now, the EEPROM word allows it through bit 3,
  // and wake-on-LAN or management firmware needs it. If one of these is missing, the PHY is
  // powered down.
  if (!link || (hw->eeprom.ctrl_word_3 & 0x8) == 0 || (!hw->wol_enabled && !tarvo_mng_present(hw)))
    return tarvo_set_phy_power_copper(hw, false);
  uint32_t lp_speed = 0;
  status = tarvo_get_low_power_speed_T106em(hw, &lp_speed);
  if (status != TARVO_SUCCESS) return status;
  if (lp_speed == 0) return tarvo_set_phy_power_copper(hw, false);
  uint16_t rate = 0;
  status = CuRead(hw, 0xC800, kMmdAn, &rate);
  if (status != TARVO_SUCCESS) return status;
  if (tarvo_read_ext_phy_link_T106em(hw, &link) != TARVO_SUCCESS)
    return tarvo_set_phy_power_copper(hw, false);
  // Bit 0 is masked out, so rates 4 and 5 both count as 1G, and 6 and 7 as 10G. If the link
  // already runs at the wanted speed it is left up rather than negotiated again.
  if (((rate & 6) == 4 && lp_speed == TARVO_LINK_SPEED_1GB_FULL) ||
      ((rate & 6) == 6 && lp_speed == TARVO_LINK_SPEED_10GB_FULL))
    return TARVO_SUCCESS;
  uint16_t ignored = 0;
  // The values are dropped, but a failed read still ends the function before the link is set up
  // again.
  for (uint32_t reg : {0xCC00u, 0x0020u, 0xC400u}) {
    status = CuRead(hw, reg, kMmdAn, &ignored);
    if (status != TARVO_SUCCESS) return status;
  }
  // The set-up may overwrite the advertised speeds with the low-power one. Restoring them, on
  // failure too, keeps the user's choice for the next normal link set-up.
  const uint32_t saved = hw->phy.autoneg_advertised;
  status = TARVO_CALL(hw, mac, setup_link, TARVO_NOT_IMPLEMENTED, lp_speed, false);
  hw->phy.autoneg_advertised = saved;
  return status;
}

// Bit 11 of vendor register 0 holds the PHY in low power: set for off, cleared for on.
int32_t tarvo_set_phy_power_copper(tarvo_hw* hw, bool on) {
  TARVO_DEBUGFUNC();
  uint16_t value = 0;
  const int32_t status = CuRead(hw, 0x0000, kMmdVendor, &value);
  if (status != TARVO_SUCCESS) return status;
  if (on) {
    value = static_cast<uint16_t>(value & ~0x0800);
  } else {
    // Switching off is skipped with success while PHY resets are blocked, so success does not
    // prove that the PHY is down. Switching on has no such condition.
    if (tarvo_check_reset_blocked(hw)) return TARVO_SUCCESS;
    value = static_cast<uint16_t>(value | 0x0800);
  }
  return CuWrite(hw, 0x0000, kMmdVendor, value);
}

int32_t tarvo_led_on_t_T106em(tarvo_hw* hw, uint32_t index) {
  TARVO_DEBUGFUNC();
  return CuLed(hw, index, true);
}

int32_t tarvo_led_off_t_T106em(tarvo_hw* hw, uint32_t index) {
  TARVO_DEBUGFUNC();
  return CuLed(hw, index, false);
}

}  // extern "C"
