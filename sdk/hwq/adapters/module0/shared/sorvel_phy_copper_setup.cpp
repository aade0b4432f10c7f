// Per-kind copper PHY configuration (crossover, polarity correction, downshift and the kinds'
// own workarounds) and the 1000BASE-T master/slave selection that ends most of them.
#include "sorvel_mac_generic.h"
#include "sorvel_osdep.h"
#include "sorvel_phy_link.h"

namespace {

constexpr uint16_t kM88PolarityReversalDisable = 1u << 1;
constexpr uint16_t kCopperM88AssertCrsOnTx = 1u << 11;
constexpr uint16_t kCopperM88MdixMask = 3u << 5;
constexpr uint16_t kM88MdixForceMdix = 1u << 5;
constexpr uint16_t kM88MdixAuto1000 = 2u << 5;
constexpr uint16_t kM88MdixAutoAll = 3u << 5;
// Bits 14-12, set to field value 5 (0x5000). The mask must be cleared before the value is ORed in:
// an old field of 2 would otherwise turn into 7.
constexpr uint16_t kM88Gen2DownshiftMask = 7u << 12;
constexpr uint16_t kM88Gen2Downshift6 = 5u << 12;
constexpr uint16_t kCopperM88ExtTxClock25 = 7u << 4;
// Two layouts of overlapping bits in one register: this pair treats bits 11-9 as the field and
// sets 0x0800, the legacy pair treats bits 11-8 as the field and sets 0x0100. Each mask belongs
// with its own value.
constexpr uint16_t kM88ExtDownshiftMask = 7u << 9;
constexpr uint16_t kM88ExtDownshift1 = 1u << 11;
constexpr uint16_t kM88ExtDownshiftLegacyMask = 0xFu << 8;
constexpr uint16_t kM88ExtDownshiftLegacy = 1u << 8;
constexpr uint16_t kP109DownshiftMask = 0xFu << 2;
constexpr uint16_t kP109Downshift = 1u << 5;
constexpr uint16_t kCopperP101SmartSpeed = 1u << 7;
constexpr uint16_t kP101AutoMdix = 1u << 12;
constexpr uint16_t kP101ForceMdix = 1u << 13;
constexpr uint16_t kP107AutoMdix = 1u << 10;
constexpr uint16_t kP107ForceMdix = 1u << 9;
constexpr uint16_t kP107Ctrl3LinkUp = 1u << 15;
constexpr uint16_t kP107Ctrl3Bits = 3u << 10;

// Crossover bits 6-5 of the m88 specific control by phy.mdix.
uint16_t M88Crossover(uint8_t mdix) {
  // Yields 0 for 1, 0x20 for 2, 0x40 for 3 and 0x60 for anything else, including 0. Callers clear
  // bits 6-5 before ORing the result in.
  switch (mdix) {
    case 1:
      return 0;
    case 2:
      return kM88MdixForceMdix;
    case 3:
      return kM88MdixAuto1000;
    default:
      return kM88MdixAutoAll;
  }
}

// Only supplies the bit. Callers clear it in the register value first, so that correction comes
// back on when disable_polarity_correction is no longer set.
uint16_t PolarityBit(const sorvel_hw* hw) {
  return hw->phy.disable_polarity_correction ? kM88PolarityReversalDisable : 0;
}

// Needs a filled sw_reset slot, which is called without a test. The caller's name serves only the
// debug message; the error itself is handed back for the caller to return.
int32_t Commit(sorvel_hw* hw, const char* caller) {
  const int32_t ret_val = hw->phy.ops.sw_reset(hw);
  if (ret_val != SORVEL_SUCCESS) {
    HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: Error committing the PHY changes\n", caller);
  }
  return ret_val;
}

}  // namespace

extern "C" {

// Notes in prior_ms_type what the register held before this call, then applies ms_type. Because
// the note comes from the hardware, calling twice with the same setting makes the prior type equal
// to the current one. An ms_type outside the three cases writes the register back unchanged.
int32_t sorvel_set_master_slave_mode(sorvel_hw* hw) {
  uint16_t data = 0;
  int32_t ret_val = hw->phy.ops.read_reg(hw, SORVEL_PHY_1000T_CTRL, &data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;

  // The value bit counts only while the enable bit is set, so a register with enable clear is
  // recorded as automatic whatever the value bit says.
  if (data & SORVEL_CR_1000T_MS_ENABLE) {
    hw->phy.prior_ms_type =
        (data & SORVEL_CR_1000T_MS_VALUE) ? sorvel_ms_force_master : sorvel_ms_force_slave;
  } else {
    hw->phy.prior_ms_type = sorvel_ms_auto;
  }
  switch (hw->phy.ms_type) {
    case sorvel_ms_force_master:
      data |= SORVEL_CR_1000T_MS_ENABLE | SORVEL_CR_1000T_MS_VALUE;
      break;
    case sorvel_ms_force_slave:
      data |= SORVEL_CR_1000T_MS_ENABLE;
      data &= ~SORVEL_CR_1000T_MS_VALUE;
      break;
    case sorvel_ms_auto:
      // The value bit may stay as it is, since it has no effect without the enable bit.
      data &= ~SORVEL_CR_1000T_MS_ENABLE;
      break;
    default:
      break;
  }
  return hw->phy.ops.write_reg(hw, SORVEL_PHY_1000T_CTRL, data);
}

// Collects the specific-control, extended-control and page writes and then commits them with one
// software reset; P109 downshift follows that reset. With reset_disable set, it returns success
// before touching any register. Master/slave selection is not part of this path.
int32_t sorvel_copper_link_setup_m88(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_phy_info& phy = hw->phy;
  if (phy.reset_disable) return SORVEL_SUCCESS;

  uint16_t data = 0;
  int32_t ret_val = phy.ops.read_reg(hw, SORVEL_M88_PHY_SPECIFIC_CTRL, &data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // P106 is left out here because its block below sets the same bit, after an extra commit where
  // one is needed.
  if (phy.type != sorvel_phy_p106) data |= kCopperM88AssertCrsOnTx;
  // Replaces the whole crossover field: with phy.mdix 3, a field of 0x60 becomes 0x40, where ORing
  // alone would leave 0x60.
  data = static_cast<uint16_t>((data & ~kCopperM88MdixMask) | M88Crossover(phy.mdix));
  data = static_cast<uint16_t>((data & ~kM88PolarityReversalDisable) | PolarityBit(hw));

  if (phy.type == sorvel_phy_p106) {
    if (phy.id == SORVEL_M88_ID_0CB1) {
      // This revision takes the transmit-side setting only after a commit with it clear.
      data &= ~kCopperM88AssertCrsOnTx;
      ret_val = phy.ops.write_reg(hw, SORVEL_M88_PHY_SPECIFIC_CTRL, data);
      if (ret_val != SORVEL_SUCCESS) return ret_val;
      ret_val = Commit(hw, __func__);
      if (ret_val != SORVEL_SUCCESS) return ret_val;
    }
    data |= kCopperM88AssertCrsOnTx;
  }
  ret_val = phy.ops.write_reg(hw, SORVEL_M88_PHY_SPECIFIC_CTRL, data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;

  // Limited to m88 PHYs below revision 4 without the 0CB1 identifier. From here data holds the
  // extended control, not the specific control written above.
  if (phy.type == sorvel_phy_m88 && phy.revision < 4 && phy.id != SORVEL_M88_ID_0CB1) {
    ret_val = phy.ops.read_reg(hw, SORVEL_M88_EXT_PHY_SPECIFIC_CTRL, &data);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    data |= kCopperM88ExtTxClock25;
    // Example: a register of 0x0C60 becomes 0x0C70 with the clock bits. Revision 2 with identifier
    // 0CC0 then ends at 0x0870, the others at 0x0170.
    if (phy.revision == 2 && phy.id == SORVEL_M88_ID_0CC0) {
      data = static_cast<uint16_t>((data & ~kM88ExtDownshiftMask) | kM88ExtDownshift1);
    } else {
      data = static_cast<uint16_t>((data & ~kM88ExtDownshiftLegacyMask) | kM88ExtDownshiftLegacy);
    }
    ret_val = phy.ops.write_reg(hw, SORVEL_M88_EXT_PHY_SPECIFIC_CTRL, data);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
  }

  if (phy.type == sorvel_phy_p106 && phy.id == SORVEL_M88_ID_0CB1) {
    // The page number goes out before the data because it selects where the data write lands, and
    // both precede the commit.
    ret_val = phy.ops.write_reg(hw, SORVEL_M88_PAGE_ADDR, 0x0003);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    ret_val = phy.ops.write_reg(hw, SORVEL_M88_PAGE_DATA, 0x0000);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
  }

  // The writes above take effect with this software reset, so a setting added to them belongs
  // before it.
  ret_val = Commit(hw, __func__);
  if (ret_val != SORVEL_SUCCESS) return ret_val;

  if (phy.type == sorvel_phy_p109) {
    ret_val = sorvel_phy_update_reg(hw, SORVEL_P109_EXT_CTRL, kP109DownshiftMask, kP109Downshift);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
  }
  return SORVEL_SUCCESS;
}

// Like the m88 set-up, but downshift sits in the specific control itself, and the path ends with
// the master/slave selection. It too does nothing when reset_disable is set.
int32_t sorvel_copper_link_setup_m88_gen2(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_phy_info& phy = hw->phy;
  if (phy.reset_disable) return SORVEL_SUCCESS;

  uint16_t data = 0;
  int32_t ret_val = phy.ops.read_reg(hw, SORVEL_M88_PHY_SPECIFIC_CTRL, &data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  uint16_t crossover = M88Crossover(phy.mdix);
  // This identifier cannot restrict automatic crossover to 1000 Mb/s: it runs it at every speed.
  if (phy.mdix == 3 && phy.id == SORVEL_M88_ID_0C90) crossover = kM88MdixAutoAll;
  data = static_cast<uint16_t>((data & ~kCopperM88MdixMask) | crossover);
  data = static_cast<uint16_t>((data & ~kM88PolarityReversalDisable) | PolarityBit(hw));

  // This identifier is committed twice: first with the transmit-side bit clear and the new
  // crossover and polarity already in place, then with that bit and downshift set.
  if (phy.id == SORVEL_M88_ID_0EA0) {
    data &= ~kCopperM88AssertCrsOnTx;
    ret_val = phy.ops.write_reg(hw, SORVEL_M88_PHY_SPECIFIC_CTRL, data);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    ret_val = Commit(hw, __func__);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
  }

  // Example: 0x0060 becomes 0x5060 with the downshift field and 0x5860 with the transmit-side bit.
  data = static_cast<uint16_t>((data & ~kM88Gen2DownshiftMask) | kM88Gen2Downshift6);
  data |= kCopperM88AssertCrsOnTx;
  ret_val = phy.ops.write_reg(hw, SORVEL_M88_PHY_SPECIFIC_CTRL, data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  ret_val = Commit(hw, __func__);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  return sorvel_set_master_slave_mode(hw);
}

// Resets the PHY before configuring it, so settings made earlier cannot be relied on to survive.
// The reset slot must be filled, while the two LPLU slots are optional.
int32_t sorvel_copper_link_setup_p101(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_phy_info& phy = hw->phy;
  if (phy.reset_disable) return SORVEL_SUCCESS;

  int32_t ret_val = phy.ops.reset(hw);
  if (ret_val != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("Error resetting the PHY.\n");
    return ret_val;
  }
  // The PHY needs this long after a reset before its registers take writes.
  HwqDelayMilliseconds(100);

  if (phy.type == sorvel_phy_p101) {
    ret_val = phy.ops.set_d3_lplu_state != nullptr ? phy.ops.set_d3_lplu_state(hw, false)
                                                   : SORVEL_SUCCESS;
    if (ret_val != SORVEL_SUCCESS) {
      SORVEL_DEBUGOUT("Error Disabling LPLU D3\n");
      return ret_val;
    }
    if (phy.ops.set_d0_lplu_state != nullptr) {
      ret_val = phy.ops.set_d0_lplu_state(hw, false);
      if (ret_val != SORVEL_SUCCESS) {
        SORVEL_DEBUGOUT("Error Disabling LPLU D0\n");
        return ret_val;
      }
    }
  }

  uint16_t data = 0;
  ret_val = phy.ops.read_reg(hw, SORVEL_P101_PORT_CFG, &data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // Cases 1 and 2 need the automatic bit clear for the force bit to decide. The default sets the
  // automatic bit again and leaves the force bit as it was read.
  data &= ~kP101AutoMdix;
  switch (phy.mdix) {
    case 1:
      data &= ~kP101ForceMdix;
      break;
    case 2:
      data |= kP101ForceMdix;
      break;
    default:
      data |= kP101AutoMdix;
      break;
  }
  ret_val = phy.ops.write_reg(hw, SORVEL_P101_PORT_CFG, data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;

  // With a forced link there is nothing to negotiate, so the SmartSpeed and master/slave steps are
  // skipped.
  if (!hw->mac.autoneg) return SORVEL_SUCCESS;
  // An exact comparison: gigabit together with any other speed goes straight to the master/slave
  // selection and leaves SmartSpeed alone.
  if (phy.autoneg_advertised == SORVEL_ADVERTISE_1000_FULL) {
    // 1000 Mb/s only: SmartSpeed would fall back to speeds not advertised.
    ret_val = sorvel_phy_update_reg(hw, SORVEL_P101_PHY_SPECIFIC_CTRL, kCopperP101SmartSpeed, 0);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    // Clearing the enable bit here means the call below reads it as clear and records automatic as
    // the prior type; ms_type may then force a role again.
    ret_val = sorvel_phy_update_reg(hw, SORVEL_PHY_1000T_CTRL, SORVEL_CR_1000T_MS_ENABLE, 0);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
  }
  return sorvel_set_master_slave_mode(hw);
}

int32_t sorvel_copper_link_setup_p107(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_phy_info& phy = hw->phy;
  if (phy.reset_disable) return SORVEL_SUCCESS;

  int32_t ret_val = SORVEL_SUCCESS;
  // Only this type is reset here; the others are configured in their present state.
  if (phy.type == sorvel_phy_g128) {
    ret_val = phy.ops.reset(hw);
    if (ret_val != SORVEL_SUCCESS) {
      SORVEL_DEBUGOUT("Error resetting the PHY.\n");
      return ret_val;
    }
  }

  uint16_t data = 0;
  ret_val = phy.ops.read_reg(hw, SORVEL_P107_PHY_CTRL_3, &data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // P110 and P111 keep bit 15 as it was read; bits 11-10 are set for every type.
  if (phy.type != sorvel_phy_p110 && phy.type != sorvel_phy_p111) data |= kP107Ctrl3LinkUp;
  data |= kP107Ctrl3Bits;
  ret_val = phy.ops.write_reg(hw, SORVEL_P107_PHY_CTRL_3, data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;

  ret_val = phy.ops.read_reg(hw, SORVEL_P107_PHY_CTRL_2, &data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // Both bits are cleared up front, so case 1 has nothing left to do and the default cannot leave
  // the force bit set beside the automatic one.
  data &= ~(kP107AutoMdix | kP107ForceMdix);
  switch (phy.mdix) {
    case 1:
      break;
    case 2:
      data |= kP107ForceMdix;
      break;
    default:
      data |= kP107AutoMdix;
      break;
  }
  ret_val = phy.ops.write_reg(hw, SORVEL_P107_PHY_CTRL_2, data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  return sorvel_set_master_slave_mode(hw);
}

}  // extern "C"
