// The chipset LANs' PHY reset and what software loads after it (extended configuration from the
// NVM, SMBus address, LED configuration, OEM bits), low-power link-up, EMI access, EEE, and the
// power-down, suspend and resume sequences.
#include "sorvel_helpers.h"
#include "sorvel_api.h"
#include "sorvel_ich.h"
#include "sorvel_ich_regs.h"
#include "sorvel_mac_generic.h"
#include "sorvel_osdep.h"
#include "sorvel_phy.h"
#include "sorvel_phy_link.h"

namespace {

// Resets the PHY, reloads what a reset loses, and moves it in and out of low power.
// sorvel_phy_hw_reset_h119lan runs the generic reset and then sorvel_post_phy_reset_h119lan, which
// applies workarounds, the NVM's register list and the OEM bits in that order. Helpers built on
// the _locked register operations expect the caller to hold the PHY through phy.ops.acquire.
// Suspend and resume are a pair: resume takes back several register bits that suspend set, and the
// partner ability cached by sorvel_set_eee_h122lan steers what suspend does.
constexpr uint32_t kOemBits = sorvel_ich::PhyReg(768, 25);
constexpr uint32_t kSmbusAddr = sorvel_ich::PhyReg(768, 26);
constexpr uint32_t kWakeupControl = sorvel_ich::PhyReg(769, 17);
constexpr uint32_t kMdioMode = sorvel_ich::PhyReg(769, 16);
constexpr uint32_t kIchEmiAddress = 16;
constexpr uint32_t kIchEmiData = 17;
constexpr uint16_t kOemLplu = 1u << 2;
constexpr uint16_t kOemGbeDisable = 1u << 6;
constexpr uint16_t kOemRestartAn = 1u << 10;

// Reads the register afresh on each call, so two calls in one sequence can give different answers.
bool FirmwareValid(sorvel_hw* hw) {
  return (sorvel_read_reg(hw, sorvel_ich::kFwsm) & sorvel_ich::kFwsmFirmwareValid) != 0;
}

}  // namespace

extern "C" {

// The gate has to be closed before the reset, or the hardware could start its own configuration
// alongside the software's. The post-reset step opens it again.
int32_t sorvel_phy_hw_reset_h119lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (hw->mac.type == sorvel_h123lan && !FirmwareValid(hw)) {
    sorvel_gate_hw_phy_config_h119lan(hw, true);
  }
  const int32_t ret_val = sorvel_phy_hw_reset_generic(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  return sorvel_post_phy_reset_h119lan(hw);
}

int32_t sorvel_post_phy_reset_h119lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // A blocked PHY was not reset, so there is nothing to load again and the call counts as a
  // success.
  if (sorvel_phy_reset_blocked(hw)) return SORVEL_SUCCESS;
  HwqDelayMilliseconds(10);
  int32_t ret_val = SORVEL_SUCCESS;
  // At most one of these applies, as the types differ; all others carry on with ret_val still at
  // success.
  if (hw->mac.type == sorvel_h122lan) ret_val = sorvel_n104_phy_workarounds_h119lan(hw);
  if (hw->mac.type == sorvel_h123lan) ret_val = sorvel_n103_phy_workarounds_h119lan(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  if (hw->device_id == 0xF0FE) {
    ret_val = sorvel_n104_phy_tuning_workaround_h119lan(hw);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
  }
  if (hw->mac.type >= sorvel_h122lan) {
    uint16_t data = 0;
    // Clears bit 4 of the wakeup control register. A failed read just skips the write and does not
    // end the sequence.
    if (hw->phy.ops.read_reg(hw, kWakeupControl, &data) == SORVEL_SUCCESS) {
      (void)hw->phy.ops.write_reg(hw, kWakeupControl, data & ~0x0010);
    }
  }
  // The register list goes in before the OEM bits, since that step can restart autonegotiation and
  // should do so with the configuration in place.
  ret_val = sorvel_sw_lcd_config_h119lan(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  ret_val = sorvel_oem_bits_config_h119lan(hw, true);
  if (hw->mac.type == sorvel_h123lan) {
    // Counterpart of the gating done before the reset: with no valid firmware, software has now
    // finished and the hardware may configure the PHY again.
    if (!FirmwareValid(hw)) {
      HwqDelayMilliseconds(10);
      sorvel_gate_hw_phy_config_h119lan(hw, false);
    }
    if (hw->phy.ops.acquire(hw) == SORVEL_SUCCESS) {
      ret_val = sorvel_write_emi_reg_locked(hw, 0x4805, 0x1387);
      hw->phy.ops.release(hw);
    }
  }
  return ret_val;
}

// Copies a list of register writes from the NVM into the PHY. Most early exits report success,
// because having no list to load is a normal case.
int32_t sorvel_sw_lcd_config_h119lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  uint32_t sw_cfg_bit = 0;
  // On h119 only a p103 PHY is configured this way, and two device IDs use bit 0 of the flags
  // register instead of bit 27.
  if (hw->mac.type == sorvel_h119lan) {
    if (hw->phy.type != sorvel_phy_p103) return SORVEL_SUCCESS;
    sw_cfg_bit = (hw->device_id == 0x104A || hw->device_id == 0x104B) ? 1u : 1u << 27;
  } else if (hw->mac.type >= sorvel_h122lan && hw->mac.type <= sorvel_h125) {
    sw_cfg_bit = 1u << 27;
  } else {
    return SORVEL_SUCCESS;
  }
  int32_t ret_val = hw->phy.ops.acquire(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  if (!(sorvel_read_reg(hw, sorvel_ich::kSwConfigFlags) & sw_cfg_bit)) {
    hw->phy.ops.release(hw);
    return SORVEL_SUCCESS;
  }
  const uint32_t extcnf = sorvel_read_reg(hw, sorvel_ich::kExtcnfCtrl);
  // On types before h123, bit 0 of this register means the software copy is not wanted.
  if (hw->mac.type < sorvel_h123lan && (extcnf & 0x1)) {
    hw->phy.ops.release(hw);
    return SORVEL_SUCCESS;
  }
  // The size counts address and data pairs, not words.
  const uint32_t size = (sorvel_read_reg(hw, sorvel_ich::kExtcnfSize) >> 16) & 0xFF;
  if (size == 0) {
    hw->phy.ops.release(hw);
    return SORVEL_SUCCESS;
  }
  // The pointer is in dwords and the NVM is read in words, hence the doubling below: pointer 0x20
  // starts the list at word 0x40.
  const uint32_t pointer = (extcnf >> 16) & 0xFFF;
  // For h122 this depends on bit 3 being clear; later types do it in every case. The PHY is
  // already held, as sorvel_write_smbus_addr requires.
  if ((hw->mac.type == sorvel_h122lan && !(extcnf & 0x8)) || hw->mac.type > sorvel_h122lan) {
    ret_val = sorvel_write_smbus_addr(hw);
    if (ret_val == SORVEL_SUCCESS) {
      ret_val = hw->phy.ops.write_reg_locked(
          hw, sorvel_ich::kLedConfig,
          static_cast<uint16_t>(sorvel_read_reg(hw, sorvel_ich::kLedctl)));
    }
    if (ret_val != SORVEL_SUCCESS) {
      hw->phy.ops.release(hw);
      return ret_val;
    }
  }
  const uint32_t base = pointer * 2;
  uint32_t page = 0;
  // Each entry is a data word followed by an address word. With base 0x40 and size 2, entry 0 is
  // words 0x40 and 0x41, entry 1 words 0x42 and 0x43.
  for (uint32_t i = 0; i < size; ++i) {
    uint16_t data = 0, address = 0;
    ret_val = hw->nvm.ops.read(hw, static_cast<uint16_t>(base + i * 2), 1, &data);
    if (ret_val != SORVEL_SUCCESS) break;
    ret_val = hw->nvm.ops.read(hw, static_cast<uint16_t>(base + i * 2 + 1), 1, &address);
    if (ret_val != SORVEL_SUCCESS) break;
    // Address 0x1F writes nothing: its data becomes the page for the entries that follow, until
    // another such entry changes it.
    if (address == 0x1F) {
      page = data;
      continue;
    }
    ret_val = hw->phy.ops.write_reg_locked(hw, (address & 0x1Fu) | page, data);
    if (ret_val != SORVEL_SUCCESS) break;
  }
  hw->phy.ops.release(hw);
  return ret_val;
}

// The caller must hold the PHY, because the register is read and written back with the _locked
// operations.
int32_t sorvel_write_smbus_addr(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  const uint32_t strap = sorvel_read_reg(hw, sorvel_ich::kHwConfig);
  uint16_t data = 0;
  int32_t ret_val = hw->phy.ops.read_reg_locked(hw, kSmbusAddr, &data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // Bits 17-23 of the strap become the seven address bits, and bits 7 and 9 are set. A strap of
  // 0x00880000 yields 0x44, so a register that held 0 becomes 0x02C4.
  data = static_cast<uint16_t>((data & 0xFF80) | ((strap >> 17) & 0x7F) | 0x0080 | 0x0200);
  if (hw->phy.type == sorvel_phy_p111) {
    // Codes 1 to 3 become 0 to 2, whose low bit goes to bit 8 and high bit to bit 12: code 3 sets
    // bit 12 alone. Code 0 leaves the frequency bits as they were, and the address is still
    // written.
    const uint32_t code = (strap >> 12) & 0x3;
    if (code == 0) {
      SORVEL_DEBUGOUT("Unsupported SMB frequency in PHY\n");
    } else {
      const uint32_t f = code - 1;
      data = static_cast<uint16_t>(data & ~0x1100);
      if (f & 1) data |= 0x0100;
      if (f & 2) data |= 0x1000;
    }
  }
  return hw->phy.ops.write_reg_locked(hw, kSmbusAddr, data);
}

// Carries the gigabit-disable and low-power link-up choices from the MAC's PHY control register
// into the PHY. That register must therefore be up to date before the call.
int32_t sorvel_oem_bits_config_h119lan(sorvel_hw* hw, bool d0_state) {
  SORVEL_DEBUGFUNC();
  if (hw->mac.type < sorvel_h122lan) return SORVEL_SUCCESS;
  int32_t ret_val = hw->phy.ops.acquire(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // An h122 with this bit set keeps its OEM bits untouched; the same bit also skips the SMBus and
  // LED writes in sorvel_sw_lcd_config_h119lan.
  if (hw->mac.type == sorvel_h122lan && (sorvel_read_reg(hw, sorvel_ich::kExtcnfCtrl) & 0x8)) {
    hw->phy.ops.release(hw);
    return SORVEL_SUCCESS;
  }
  if (sorvel_read_reg(hw, sorvel_ich::kSwConfigFlags) & (1u << 27)) {
    const uint32_t phy_ctrl = sorvel_read_reg(hw, sorvel_ich::kPhyCtrl);
    uint16_t oem = 0;
    ret_val = hw->phy.ops.read_reg_locked(hw, kOemBits, &oem);
    if (ret_val == SORVEL_SUCCESS) {
      // Both bits are cleared first, so a setting that has been withdrawn in the MAC does not
      // linger in the PHY.
      oem = static_cast<uint16_t>(oem & ~(kOemGbeDisable | kOemLplu));
      if (d0_state) {
        if (phy_ctrl & (1u << 6)) oem |= kOemGbeDisable;
        if (phy_ctrl & (1u << 1)) oem |= kOemLplu;
      } else {
        // Outside D0 either the general bit or the one for low-power states is enough: a value
        // with just bit 2 set turns on low-power link-up here but not in D0.
        if (phy_ctrl & ((1u << 6) | (1u << 3))) oem |= kOemGbeDisable;
        if (phy_ctrl & ((1u << 1) | (1u << 2))) oem |= kOemLplu;
      }
      // The restart makes the new bits count for the link. It is left out when the PHY may not be
      // disturbed, and for h122 on its way out of D0, which sorvel_suspend_workarounds_h119lan
      // follows with a PHY reset.
      if ((d0_state || hw->mac.type != sorvel_h122lan) && !sorvel_phy_reset_blocked(hw))
        oem |= kOemRestartAn;
      ret_val = hw->phy.ops.write_reg_locked(hw, kOemBits, oem);
    }
  }
  hw->phy.ops.release(hw);
  return ret_val;
}

int32_t sorvel_set_mdio_slow_mode_n104(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  return sorvel_phy_update_reg(hw, kMdioMode, 0, 0x0400);
}

int32_t sorvel_set_lplu_state_h122lan(sorvel_hw* hw, bool active) {
  SORVEL_DEBUGFUNC();
  uint16_t oem = 0;
  int32_t ret_val = hw->phy.ops.read_reg(hw, kOemBits, &oem);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  oem = static_cast<uint16_t>(active ? oem | kOemLplu : oem & ~kOemLplu);
  // The new state is written even when a reset is blocked; only the restart of autonegotiation is
  // held back.
  if (!sorvel_phy_reset_blocked(hw)) oem |= kOemRestartAn;
  return hw->phy.ops.write_reg(hw, kOemBits, oem);
}

namespace {

constexpr uint32_t kIchPortConfig = 16;
constexpr uint16_t kIchSmartSpeed = 0x0080;

// The bit selects the power state: bit 1 for D0, bit 2 for D3. The MAC register is changed first
// for every PHY, so an error from the p103 steps below leaves the bit already set.
int32_t LpluOn(sorvel_hw* hw, uint32_t bit) {
  sorvel_write_reg(hw, sorvel_ich::kPhyCtrl, sorvel_read_reg(hw, sorvel_ich::kPhyCtrl) | bit);
  if (hw->phy.type != sorvel_phy_p103) return SORVEL_SUCCESS;
  if (hw->mac.type == sorvel_h119lan) {
    const int32_t ret_val = sorvel_gig_downshift_workaround_h119lan(hw);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
  }
  return sorvel_phy_update_reg(hw, kIchPortConfig, kIchSmartSpeed, 0);
}

int32_t LpluOff(sorvel_hw* hw, uint32_t bit) {
  sorvel_write_reg(hw, sorvel_ich::kPhyCtrl, sorvel_read_reg(hw, sorvel_ich::kPhyCtrl) & ~bit);
  if (hw->phy.type != sorvel_phy_p103) return SORVEL_SUCCESS;
  return sorvel_phy_apply_smart_speed(hw, kIchPortConfig, kIchSmartSpeed, SORVEL_SUCCESS);
}

}  // namespace

int32_t sorvel_set_d0_lplu_state_h119lan(sorvel_hw* hw, bool active) {
  SORVEL_DEBUGFUNC();
  // The p104 PHY reports success without any change being made.
  if (hw->phy.type == sorvel_phy_p104) return SORVEL_SUCCESS;
  return active ? LpluOn(hw, 1u << 1) : LpluOff(hw, 1u << 1);
}

int32_t sorvel_set_d3_lplu_state_h119lan(sorvel_hw* hw, bool active) {
  SORVEL_DEBUGFUNC();
  if (!active) return LpluOff(hw, 1u << 2);
  const uint16_t advertised = hw->phy.autoneg_advertised;
  // Enabling is limited to these three advertisement masks; with any other the request is passed
  // over and still reported as success. Disabling above has no such condition.
  if (advertised != 0x2F && advertised != 0x0F && advertised != 0x03) return SORVEL_SUCCESS;
  return LpluOn(hw, 1u << 2);
}

// An access takes two steps, the address into one register and the data through the next. The PHY
// must stay held across both, or another user could change the address in between.
int32_t __sorvel_access_emi_reg_locked(sorvel_hw* hw, uint16_t address, uint16_t* data, bool read) {
  SORVEL_DEBUGFUNC();
  const int32_t ret_val = hw->phy.ops.write_reg_locked(hw, kIchEmiAddress, address);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  return read ? hw->phy.ops.read_reg_locked(hw, kIchEmiData, data)
              : hw->phy.ops.write_reg_locked(hw, kIchEmiData, *data);
}

int32_t sorvel_read_emi_reg_locked(sorvel_hw* hw, uint16_t addr, uint16_t* data) {
  SORVEL_DEBUGFUNC();
  return __sorvel_access_emi_reg_locked(hw, addr, data, true);
}

int32_t sorvel_write_emi_reg_locked(sorvel_hw* hw, uint16_t addr, uint16_t data) {
  SORVEL_DEBUGFUNC();
  // Passing the address of the local copy is fine because the write path only reads through the
  // pointer.
  return __sorvel_access_emi_reg_locked(hw, addr, &data, false);
}

// Enables low-power idle for the speeds that both ends support and remembers the partner's ability
// for the suspend sequence. PHYs other than p110 and p111 are left alone.
int32_t sorvel_set_eee_h122lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  uint16_t lp_ability = 0, status = 0, advertise = 0;
  if (hw->phy.type == sorvel_phy_p110) {
    lp_ability = 0x040F, status = 0x182E, advertise = 0x040E;
  } else if (hw->phy.type == sorvel_phy_p111) {
    lp_ability = 0x8002, status = 0x9401, advertise = 0x8001;
  } else {
    return SORVEL_SUCCESS;
  }
  int32_t ret_val = hw->phy.ops.acquire(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  sorvel_dev_spec_h119lan& spec = hw->dev_spec.h119lan;
  uint16_t lpi = 0;
  ret_val = hw->phy.ops.read_reg_locked(hw, sorvel_ich::PhyReg(772, 20), &lpi);
  if (ret_val != SORVEL_SUCCESS) goto release;
  // Both enable bits start out cleared, so with eee_disable set the final write turns the feature
  // off.
  lpi = static_cast<uint16_t>(lpi & ~0x6000);
  if (!spec.eee_disable) {
    uint16_t adv = 0;
    ret_val = sorvel_read_emi_reg_locked(hw, lp_ability, &spec.eee_lp_ability);
    if (ret_val != SORVEL_SUCCESS) goto release;
    ret_val = sorvel_read_emi_reg_locked(hw, advertise, &adv);
    if (ret_val != SORVEL_SUCCESS) goto release;
    // Each speed needs its bit on both sides: bit 2 leads to 0x4000 and bit 1, under a further
    // condition, to 0x2000. Own and partner values of 0x6 give 0x6000 if the partner also passes
    // the test below.
    if ((adv & spec.eee_lp_ability) & 0x4) lpi |= 0x4000;
    if ((adv & spec.eee_lp_ability) & 0x2) {
      uint16_t partner = 0;
      (void)hw->phy.ops.read_reg_locked(hw, 5, &partner);
      // Bit 8 of MII register 5 is the partner's 100BASE-TX full duplex ability. If it is missing,
      // the bit is also dropped from the cached ability, so that the suspend sequence does not
      // count on it.
      if (partner & 0x0100) {
        lpi |= 0x2000;
      } else {
        spec.eee_lp_ability = static_cast<uint16_t>(spec.eee_lp_ability & ~0x2);
      }
    }
  }
  if (hw->phy.type == sorvel_phy_p110) {
    uint16_t data = 0;
    ret_val = sorvel_read_emi_reg_locked(hw, 0x4412, &data);
    if (ret_val != SORVEL_SUCCESS) goto release;
    ret_val = sorvel_write_emi_reg_locked(hw, 0x4412, data & ~0x4);
    if (ret_val != SORVEL_SUCCESS) goto release;
  }
  {
    // The status value is read and dropped, and the enable bits are written only if that read
    // worked. The extra braces keep this variable out of the scope that the jumps to release
    // cross, which C++ would otherwise reject.
    uint16_t data = 0;
    ret_val = sorvel_read_emi_reg_locked(hw, status, &data);
    if (ret_val == SORVEL_SUCCESS)
      ret_val = hw->phy.ops.write_reg_locked(hw, sorvel_ich::PhyReg(772, 20), lpi);
  }
release:
  hw->phy.ops.release(hw);
  return ret_val;
}

void sorvel_power_down_phy_copper_h119lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // The PHY stays powered while management mode is active or a PHY reset is blocked, since
  // something other than the driver may still need the link.
  if (!hw->mac.ops.check_mng_mode(hw) && !sorvel_phy_reset_blocked(hw))
    sorvel_power_down_phy_copper(hw);
}

void sorvel_suspend_workarounds_h119lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // The value is collected in a local and written near the end, because the EEE branch below may
  // still take out the low-power link-up bits.
  uint32_t phy_ctrl = sorvel_read_reg(hw, sorvel_ich::kPhyCtrl) | (1u << 6);
  if (hw->phy.type == sorvel_phy_p111) {
    const bool fw_valid = FirmwareValid(hw);
    const uint16_t dev = hw->device_id;
    if (dev == 0x155A || dev == 0x1559 || dev == 0x15A2 || dev == 0x15A3 ||
        hw->mac.type == sorvel_h125) {
      sorvel_write_reg(hw, sorvel_ich::kClockRequest,
                       sorvel_read_reg(hw, sorvel_ich::kClockRequest) & ~(1u << 8));
    }
    // If the PHY cannot be acquired, the p111 steps are skipped and the rest of the suspend
    // sequence still runs.
    if (hw->phy.ops.acquire(hw) == SORVEL_SUCCESS) {
      bool ok = true;
      if (!hw->dev_spec.h119lan.eee_disable) {
        uint16_t adv = 0;
        ok = sorvel_read_emi_reg_locked(hw, 0x8001, &adv) == SORVEL_SUCCESS;
        // Needs the 0x2 ability on both sides, the partner's from the value cached by
        // sorvel_set_eee_h122lan, and the matching advertised speed. Low-power link-up is then
        // switched off for both power states.
        if (ok && (adv & 0x2) && (hw->dev_spec.h119lan.eee_lp_ability & 0x2) &&
            (hw->phy.autoneg_advertised & 0x8)) {
          phy_ctrl &= ~((1u << 1) | (1u << 2));
          uint16_t data = 0;
          (void)hw->phy.ops.read_reg_locked(hw, sorvel_ich::PhyReg(772, 18), &data);
          (void)hw->phy.ops.write_reg_locked(hw, sorvel_ich::PhyReg(772, 18), data | 0x0800);
        }
      }
      if (ok) {
        uint16_t data = 0;
        // These three register changes are made only without valid firmware;
        // sorvel_resume_workarounds_h122lan reverses part of them under the same condition.
        if (!fw_valid) {
          (void)hw->phy.ops.read_reg_locked(hw, sorvel_ich::PhyReg(800, 70), &data);
          (void)hw->phy.ops.write_reg_locked(hw, sorvel_ich::PhyReg(800, 70), data | 0x0080);
          (void)hw->phy.ops.read_reg_locked(hw, sorvel_ich::PhyReg(769, 28), &data);
          (void)hw->phy.ops.write_reg_locked(hw, sorvel_ich::PhyReg(769, 28), data | 0x1000);
          (void)hw->phy.ops.read_reg_locked(hw, sorvel_ich::PhyReg(772, 26), &data);
          (void)hw->phy.ops.write_reg_locked(hw, sorvel_ich::PhyReg(772, 26), data & ~0x0010);
        }
        (void)hw->phy.ops.read_reg_locked(hw, sorvel_ich::PhyReg(772, 29), &data);
        (void)hw->phy.ops.write_reg_locked(hw, sorvel_ich::PhyReg(772, 29), data | 0x0002);
      }
      hw->phy.ops.release(hw);
    }
  }
  // Must come before the OEM step below, which reads this register back: bit 6 set here becomes
  // the gigabit-disable bit in the PHY.
  sorvel_write_reg(hw, sorvel_ich::kPhyCtrl, phy_ctrl);
  if (hw->mac.type == sorvel_h119lan) (void)sorvel_gig_downshift_workaround_h119lan(hw);
  if (hw->mac.type < sorvel_h122lan) return;
  (void)sorvel_oem_bits_config_h119lan(hw, false);
  // The generic reset is used on purpose of order: sorvel_phy_hw_reset_h119lan would run the
  // post-reset work and load the D0 form of the OEM bits over those just written.
  if (hw->mac.type == sorvel_h122lan) (void)sorvel_phy_hw_reset_generic(hw);
  // The SMBus address goes in after the possible reset, and the PHY is acquired here because the
  // helper does not do it.
  if (hw->phy.ops.acquire(hw) == SORVEL_SUCCESS) {
    (void)sorvel_write_smbus_addr(hw);
    hw->phy.ops.release(hw);
  }
}

int32_t sorvel_resume_workarounds_h122lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // Types before h123 need nothing on resume and report success.
  if (hw->mac.type < sorvel_h123lan) return SORVEL_SUCCESS;
  int32_t ret_val = sorvel_init_phy_workarounds_h122lan(hw);
  if (ret_val != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("Failed to init PHY flow ret_val=%d\n", ret_val);
    return ret_val;
  }
  // The steps below undo what suspend does for p111 alone; other PHYs are finished after the
  // common workarounds.
  if (hw->phy.type != sorvel_phy_p111) return SORVEL_SUCCESS;
  ret_val = hw->phy.ops.acquire(hw);
  if (ret_val != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("Failed to setup iRST\n");
    return ret_val;
  }
  uint16_t data = 0;
  (void)hw->phy.ops.read_reg_locked(hw, sorvel_ich::PhyReg(772, 18), &data);
  (void)hw->phy.ops.write_reg_locked(hw, sorvel_ich::PhyReg(772, 18), data & ~0x0800);
  // Stops the last step when the firmware-less branch could not read its register, while still
  // reaching the release below.
  bool go_on = true;
  if (!FirmwareValid(hw)) {
    // Sets the bit that suspend cleared in this register. Register 70 on page 800 is zeroed whole,
    // not just in the bit suspend had set.
    ret_val = hw->phy.ops.read_reg_locked(hw, sorvel_ich::PhyReg(772, 26), &data);
    if (ret_val == SORVEL_SUCCESS) {
      (void)hw->phy.ops.write_reg_locked(hw, sorvel_ich::PhyReg(772, 26), data | 0x0010);
      (void)hw->phy.ops.write_reg_locked(hw, sorvel_ich::PhyReg(800, 70), 0);
    }
    go_on = ret_val == SORVEL_SUCCESS;
  }
  if (go_on) {
    // Clears the 0x0002 that suspend set last, after the other settings are back.
    ret_val = hw->phy.ops.read_reg_locked(hw, sorvel_ich::PhyReg(772, 29), &data);
    if (ret_val == SORVEL_SUCCESS) {
      ret_val = hw->phy.ops.write_reg_locked(hw, sorvel_ich::PhyReg(772, 29), data & ~0x0002);
    }
  }
  if (ret_val != SORVEL_SUCCESS) SORVEL_DEBUGOUT("Error %d in resume workarounds\n", ret_val);
  // Reached on success and failure alike once the PHY has been acquired, so the lock is not left
  // held.
  hw->phy.ops.release(hw);
  return ret_val;
}

}  // extern "C"
