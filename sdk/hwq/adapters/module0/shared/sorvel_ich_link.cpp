// The chipset LANs' link: flow-control and copper set-up, the periodic copper link check with the
// K1, EMI and interconnect programming it needs, the link speed query, and the latency-tolerance
// and OBFF programming of H124 and H125.
#include "sorvel_api.h"
#include "sorvel_mac_regs.h"
#include "sorvel_ich.h"
#include "sorvel_ich_regs.h"
#include "sorvel_mac_generic.h"
#include "sorvel_osdep.h"
#include "sorvel_phy.h"
#include "sorvel_phy_link.h"

namespace {

constexpr uint32_t kObffControl = 0x000F0;
constexpr uint32_t kObffHighWater = 0x000F4;
constexpr uint32_t kLatencyTolerance = 0x000F8;
constexpr uint32_t kPauseTime = 0x00170;
constexpr uint32_t kMirror = 0x00F18;
constexpr uint32_t kRefreshTime = 0x05F40;
constexpr uint32_t kLtrSnoopMax = 0xA8;
constexpr uint32_t kLtrNoSnoopMax = 0xAA;

bool PhyType9To12(sorvel_hw* hw) {
  // Relies on the order of the PHY enumerators: a type inserted between these two would be
  // included as well.
  return hw->phy.type >= sorvel_phy_p109 && hw->phy.type <= sorvel_phy_p111;
}

bool K1Device(sorvel_hw* hw) {
  // Selected by PCI device ID rather than MAC type, so only these four IDs get
  // sorvel_k1_workaround_h124.
  const uint16_t dev = hw->device_id;
  return dev == 0x155A || dev == 0x1559 || dev == 0x15A2 || dev == 0x15A3;
}

}  // namespace

extern "C" {

int32_t sorvel_setup_link_h119lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // A blocked reset means the PHY must be left as it is, so the set-up is skipped and reported as
  // success.
  if (hw->phy.ops.check_reset_block(hw) != SORVEL_SUCCESS) return SORVEL_SUCCESS;
  // The default is resolved into requested_mode itself, so later calls start from full rather than
  // from default.
  if (hw->fc.requested_mode == sorvel_fc_default) hw->fc.requested_mode = sorvel_fc_full;
  hw->fc.current_mode = hw->fc.requested_mode;
  SORVEL_DEBUGOUT("After fix-ups FlowControl is now = %x\n", hw->fc.current_mode);
  int32_t ret_val = hw->mac.ops.setup_physical_interface(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  sorvel_write_reg(hw, kPauseTime, hw->fc.pause_time);
  if (PhyType9To12(hw)) {
    sorvel_write_reg(hw, kRefreshTime, hw->fc.refresh_time);
    // These PHY types need the pause time in the PHY as well; it must match the value just written
    // to the MAC.
    ret_val = hw->phy.ops.write_reg(hw, sorvel_ich::PhyReg(769, 27), hw->fc.pause_time);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
  }
  return sorvel_set_fc_watermarks_generic(hw);
}

namespace {

void CopperMacSettings(sorvel_hw* hw) {
  uint32_t ctrl = sorvel_read_reg(hw, sorvel_ich::kCtrl);
  // Raises bit 6 and drops bits 11 and 12 in one write, so the register never holds a half-changed
  // mix. Both copper set-ups do this before they touch the PHY.
  ctrl = (ctrl | (1u << 6)) & ~((1u << 11) | (1u << 12));
  sorvel_write_reg(hw, sorvel_ich::kCtrl, ctrl);
}

}  // namespace

int32_t sorvel_setup_copper_link_h119lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  CopperMacSettings(hw);
  int32_t ret_val = sorvel_write_n102_reg_generic(hw, 4, 0xFFFF);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  uint16_t data = 0;
  ret_val = sorvel_read_n102_reg_generic(hw, 9, &data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // Only the low six bits are raised; the upper bits keep what was read.
  ret_val = sorvel_write_n102_reg_generic(hw, 9, data | 0x3F);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  switch (hw->phy.type) {
    case sorvel_phy_p103:
      ret_val = sorvel_copper_link_setup_p101(hw);
      break;
    case sorvel_phy_p104: {
      ret_val = hw->phy.ops.read_reg(hw, 28, &data);
      if (ret_val != SORVEL_SUCCESS) return ret_val;
      // Bit 7 is cleared first and bit 6 then follows mdix: 1 clears it, 2 sets it. Any other
      // value sets bit 7 again and leaves bit 6 as it was read.
      data = static_cast<uint16_t>(data & ~0x0080);
      if (hw->phy.mdix == 1) {
        data = static_cast<uint16_t>(data & ~0x0040);
      } else if (hw->phy.mdix == 2) {
        data |= 0x0040;
      } else {
        data |= 0x0080;
      }
      ret_val = hw->phy.ops.write_reg(hw, 28, data);
      break;
    }
    case sorvel_phy_p106:
    case sorvel_phy_p109:
      ret_val = sorvel_copper_link_setup_m88(hw);
      break;
    case sorvel_phy_p107:
    case sorvel_phy_p110:
      ret_val = sorvel_copper_link_setup_p107(hw);
      break;
    // PHY types not listed need no step of their own and go straight to the generic set-up.
    default:
      break;
  }
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  return sorvel_setup_copper_link_generic(hw);
}

int32_t sorvel_setup_copper_link_h124(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  CopperMacSettings(hw);
  // No switch on the PHY type here: the p107 set-up is used whatever type was detected.
  const int32_t ret_val = sorvel_copper_link_setup_p107(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  return sorvel_setup_copper_link_generic(hw);
}

int32_t sorvel_check_for_copper_link_h119lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_mac_info* mac = &hw->mac;
  const sorvel_mac_type type = mac->type;
  // The flag is cleared only further down, once link is seen. An error before that point leaves it
  // set, so the next call repeats the whole sequence.
  if (!mac->get_link_status) return SORVEL_SUCCESS;
  bool link = false;
  int32_t ret_val = sorvel_phy_has_link_generic(hw, 1, 0, &link);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  if (type == sorvel_h122lan) {
    // Runs with link down too, because the workaround takes the link state as its argument.
    ret_val = sorvel_k1_gig_workaround_n104(hw, link);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
  }
  if (type >= sorvel_h123lan && link) {
    uint16_t speed = 0, duplex = 0;
    ret_val = sorvel_get_speed_and_duplex_copper_generic(hw, &speed, &duplex);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    // The low ten bits are rebuilt from speed and duplex; the rest of the register is kept.
    uint32_t tipg = sorvel_read_reg(hw, sorvel_regs::kTipg) & ~0x3FFu;
    uint16_t emi_value = 0;
    // Speed 10 with duplex code 1 gets 0xFF and EMI value 0. H125 at speed 100 with duplex code 2
    // gets 0x0C and 1, while H124 at the same speed falls through to 0x08 and 1.
    if (speed == 10 && duplex == 1) {
      tipg |= 0xFF;
    } else if (type == sorvel_h125 && duplex == 2 && speed != 1000) {
      tipg |= 0x0C;
      emi_value = 1;
    } else {
      tipg |= 0x08;
      emi_value = 1;
    }
    sorvel_write_reg(hw, sorvel_regs::kTipg, tipg);
    ret_val = hw->phy.ops.acquire(hw);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    ret_val = sorvel_write_emi_reg_locked(hw, type == sorvel_h123lan ? 0x3412 : 0xB20C, emi_value);
    // Released before the result is checked, so a failed EMI write does not leave the PHY lock
    // held.
    hw->phy.ops.release(hw);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    if (type == sorvel_h125 && speed == 1000) {
      ret_val = hw->phy.ops.acquire(hw);
      if (ret_val != SORVEL_SUCCESS) return ret_val;
      uint16_t data = 0;
      ret_val = hw->phy.ops.read_reg_locked(hw, sorvel_ich::PhyReg(776, 20), &data);
      // Raises the ten-bit field at bits 2 to 11 to at least 0x18. For data 0x0041 the field is
      // 0x10, so it becomes 0x0061; a field of 0x18 or more is left alone and not written.
      if (ret_val == SORVEL_SUCCESS && ((data >> 2) & 0x3FF) < 0x18) {
        data = static_cast<uint16_t>((data & ~(0x3FFu << 2)) | (0x18u << 2));
        ret_val = hw->phy.ops.write_reg_locked(hw, sorvel_ich::PhyReg(776, 20), data);
      }
      hw->phy.ops.release(hw);
      if (ret_val != SORVEL_SUCCESS) return ret_val;
    }
  }
  if (type == sorvel_h124 || type == sorvel_h125) {
    sorvel_write_reg(hw, sorvel_ich::kConfiguration,
                     sorvel_read_reg(hw, sorvel_ich::kConfiguration) | 0x7);
  }
  if (K1Device(hw)) {
    ret_val = sorvel_k1_workaround_h124(hw, link);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
  }
  if (type == sorvel_h124 || type == sorvel_h125) {
    // Also called with link down, so that the latency values of the old link are replaced by zero.
    ret_val = sorvel_platform_pm_h124(hw, link);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
  }
  // Cleared before sorvel_set_eee_h122lan runs below, so a partner ability from an earlier link is
  // not carried over.
  hw->dev_spec.h119lan.eee_lp_ability = 0;
  if (type == sorvel_h125) {
    // Copies bit 31 of the mirror register into bit 31 of the clock request register and keeps the
    // other 31 bits.
    const uint32_t mirror = sorvel_read_reg(hw, kMirror) & (1u << 31);
    sorvel_write_reg(hw, sorvel_ich::kClockRequest,
                     (sorvel_read_reg(hw, sorvel_ich::kClockRequest) & ~(1u << 31)) | mirror);
  }
  // get_link_status stays set here, so the next periodic call looks for link again.
  if (!link) return SORVEL_SUCCESS;
  // Cleared before the remaining steps. If one of them fails, later calls return early until the
  // flag is set again elsewhere.
  mac->get_link_status = false;
  if (type == sorvel_h123lan) {
    ret_val = sorvel_k1_workaround_n103(hw);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
  }
  if (type == sorvel_h122lan || type == sorvel_h123lan) {
    if (hw->phy.type == sorvel_phy_p109) {
      ret_val = sorvel_link_stall_workaround_n104(hw);
      if (ret_val != SORVEL_SUCCESS) return ret_val;
    }
    uint16_t data = 0;
    ret_val = hw->phy.ops.read_reg(hw, sorvel_ich::PhyReg(770, 16), &data);
    if (ret_val == SORVEL_SUCCESS) {
      // Bits 12 to 14 are cleared, and bit 12 is set again only when status bit 0 is 0. A failed
      // read or write is ignored and does not stop the link check.
      data = static_cast<uint16_t>(data & ~0x7000);
      if (!(sorvel_read_reg(hw, sorvel_ich::kStatus) & 0x1)) data |= 0x1000;
      (void)hw->phy.ops.write_reg(hw, sorvel_ich::PhyReg(770, 16), data);
    }
  }
  (void)sorvel_check_downshift_generic(hw);
  // An order comparison on the PHY enumerators: only types listed after p110 get the EEE set-up.
  if (hw->phy.type > sorvel_phy_p110) {
    ret_val = sorvel_set_eee_h122lan(hw);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
  }
  // Without autonegotiation there is no negotiated flow control to apply. The caller gets
  // SORVEL_ERR_CONFIG although link was found and the flag is already cleared.
  if (!mac->autoneg) return SORVEL_ERR_CONFIG;
  mac->ops.config_collision_dist(hw);
  ret_val = sorvel_config_fc_after_link_up_generic(hw);
  if (ret_val != SORVEL_SUCCESS) SORVEL_DEBUGOUT("Error configuring flow control\n");
  return ret_val;
}

int32_t sorvel_get_link_up_info_h119lan(sorvel_hw* hw, uint16_t* speed, uint16_t* duplex) {
  SORVEL_DEBUGFUNC();
  int32_t ret_val = sorvel_get_speed_and_duplex_copper_generic(hw, speed, duplex);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // The lock-loss workaround applies to one MAC and PHY pair, and only at 1000; its result then
  // becomes the return value.
  if (hw->mac.type == sorvel_h119lan && hw->phy.type == sorvel_phy_p103 && *speed == 1000) {
    ret_val = sorvel_n102_lock_loss_workaround_h119lan(hw);
  }
  return ret_val;
}

uint64_t sorvel_ltr_value_to_ns(uint16_t value) {
  // For 0x0864 the scale is 2 and the value 100, so the result is 100 << 10 = 102400 ns. The cast
  // comes before the shift because the larger scales overflow 32 bits.
  return static_cast<uint64_t>(value & 0x3FF) << (5 * ((value >> 10) & 7));
}

int32_t sorvel_platform_pm_h124(sorvel_hw* hw, bool link) {
  SORVEL_DEBUGFUNC();
  uint32_t reg = 0x40000000u;
  uint16_t code = 0;
  int64_t high_water = 0;
  if (link) {
    reg |= (1u << 15) | (1u << 31);
    // Checked before any register write, since the latency below is computed from the frame size.
    if (hw->mac.max_frame_size == 0) {
      SORVEL_DEBUGOUT("max_frame_size not set.\n");
      return SORVEL_ERR_CONFIG;
    }
    uint16_t speed = 0, duplex = 0;
    (void)hw->mac.ops.get_link_up_info(hw, &speed, &duplex);
    // The result of the query is ignored, so a zero speed is what reveals its failure; it would
    // also be a division by zero below.
    if (speed == 0) {
      SORVEL_DEBUGOUT("Speed not set.\n");
      return SORVEL_ERR_CONFIG;
    }
    const int64_t rx_buffer = sorvel_read_reg(hw, sorvel_regs::kPba) & 0xFFFF;
    // Time in ns to fill the receive buffer less two frames. With 26 KB, a 1522-byte frame and
    // speed 1000: 212992000 - 24352000 = 188640000, divided by 1000 gives 188640 ns. A buffer
    // smaller than two frames is clamped to 0.
    int64_t latency = rx_buffer * 8192000 - static_cast<int64_t>(hw->mac.max_frame_size) * 16000;
    latency = latency < 0 ? 0 : latency / speed;
    uint32_t scale = 0;
    int64_t value = latency;
    // Divides by 32, rounding up, until the value fits ten bits. 188640 becomes 5895, then 185 at
    // scale 2, which encodes as 0x8B9.
    while (value > 1023) {
      ++scale;
      value = (value + 31) / 32;
    }
    if (scale > 5) {
      SORVEL_DEBUGOUT("Invalid LTR latency scale %d\n", static_cast<int>(scale));
      return SORVEL_ERR_CONFIG;
    }
    code = static_cast<uint16_t>(scale << 10 | static_cast<uint32_t>(value));
    uint16_t snoop = 0, no_snoop = 0;
    sorvel_read_pci_cfg(hw, kLtrSnoopMax, &snoop);
    sorvel_read_pci_cfg(hw, kLtrNoSnoopMax, &no_snoop);
    const uint16_t platform_max = snoop > no_snoop ? snoop : no_snoop;
    // Encoded values are compared directly, with the scale in the higher bits. When the limit
    // applies, the latency is decoded from it again so that the high-water mark matches what is
    // announced.
    if (code > platform_max) {
      code = platform_max;
      latency = static_cast<int64_t>(sorvel_ltr_value_to_ns(code));
    }
    if (latency != 0) {
      // Turns the latency back into KB received in that time. Continuing the example, 188640 ns at
      // 1000 gives 23, so the mark is 26 - 23 = 3.
      latency = latency * speed * 1000 / 8 / 1000000000;
      high_water = rx_buffer - latency;
    }
    // The register field has five bits. A value outside 0 to 31 is refused before any of the three
    // registers is written.
    if (high_water < 0 || high_water > 31) {
      SORVEL_DEBUGOUT("Invalid high water mark %d\n", static_cast<int>(high_water));
      return SORVEL_ERR_CONFIG;
    }
  }
  // The same code goes into both halves. With link and 0x8B9 the register gets 0xC8B988B9; with
  // link down only 0x40000000 remains.
  sorvel_write_reg(hw, kLatencyTolerance, reg | code | static_cast<uint32_t>(code) << 16);
  sorvel_write_reg(
      hw, kObffHighWater,
      (sorvel_read_reg(hw, kObffHighWater) & ~0x1Fu) | static_cast<uint32_t>(high_water));
  sorvel_write_reg(hw, kObffControl, sorvel_read_reg(hw, kObffControl) | 0x1 | (1u << 12));
  return SORVEL_SUCCESS;
}

int32_t sorvel_set_obff_timer_h124(sorvel_hw* hw, uint32_t itr) {
  SORVEL_DEBUGFUNC();
  // Scales by 256 and divides by 1000, rounding down: an itr of 1000 gives 256. The 64-bit type
  // keeps the product from overflowing.
  const int64_t timer = (static_cast<int64_t>(itr & 0xFFFFF) * 256) / 1000;
  if (timer < 0 || timer > 0xFFFFF) {
    SORVEL_DEBUGOUT("Invalid OBFF timer %d\n", static_cast<int>(timer));
    return SORVEL_ERR_CONFIG;
  }
  // The lower half holds the enable bits set by sorvel_platform_pm_h124, so it has to be kept when
  // the timer is replaced.
  const uint32_t low = sorvel_read_reg(hw, kObffControl) & 0xFFFF;
  sorvel_write_reg(hw, kObffControl, static_cast<uint32_t>(timer) << 16 | low);
  return SORVEL_SUCCESS;
}

}  // extern "C"
