// The chipset LANs' PHY set-up (two variants), the PHY bring-up of the newer chipsets with the
// LAN-PHY power-control toggle and the SMBus exit, the software flag and the reset block.
#include "sorvel_helpers.h"
#include "sorvel_api.h"
#include "sorvel_ich.h"
#include "sorvel_ich_regs.h"
#include "sorvel_mac_generic.h"
#include "sorvel_osdep.h"
#include "sorvel_phy.h"
#include "sorvel_phy_link.h"

namespace {

// Fills the PHY function table of the chipset LANs and gets the PHY to answer before its id is
// used. The first init variant probes for an address and selects functions by exact id; the second
// runs a bring-up sequence that may already record the id, then selects by PHY type. Both store
// the common slots early, because later steps call through them. The bring-up holds the software
// flag, a bit in the EXTCNF_CTRL register, while it probes the PHY and toggles its power control,
// and gives the flag up before the reset. Many branches compare MAC types with < or >=, so the
// order of that enumeration matters.
void FillCommonSlots(sorvel_hw* hw) {
  sorvel_phy_operations& ops = hw->phy.ops;
  ops.acquire = sorvel_acquire_swflag_h119lan;
  ops.release = sorvel_release_swflag_h119lan;
  ops.check_reset_block = sorvel_check_reset_block_h119lan;
  ops.get_cfg_done = sorvel_get_cfg_done_h119lan;
  ops.reset = sorvel_phy_hw_reset_h119lan;
  ops.power_up = sorvel_power_up_phy_copper;
  ops.power_down = sorvel_power_down_phy_copper_h119lan;
}

}  // namespace

extern "C" {

// Fills the table in two passes: provisional accessors good enough to find the PHY, then the
// functions that belong to the id found. An error return leaves the table partly filled, so the
// caller must not use it after a failure.
int32_t sorvel_init_phy_params_h119lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_phy_info* phy = &hw->phy;
  phy->addr = 1;
  phy->reset_delay_us = 100;
  FillCommonSlots(hw);
  phy->ops.read_reg = sorvel_read_phy_reg_p101;
  phy->ops.write_reg = sorvel_write_phy_reg_p101;
  phy->ops.set_d0_lplu_state = sorvel_set_d0_lplu_state_h119lan;
  phy->ops.set_d3_lplu_state = sorvel_set_d3_lplu_state_h119lan;
  phy->ops.get_cable_length = sorvel_get_cable_length_p101_2;

  // The address search goes through the read slot, so a failure with the p101 accessors is retried
  // with the p106 pair. Only a second failure is returned.
  int32_t ret_val = sorvel_determine_phy_address(hw);
  if (ret_val != SORVEL_SUCCESS) {
    phy->ops.read_reg = sorvel_read_phy_reg_p106;
    phy->ops.write_reg = sorvel_write_phy_reg_p106;
    ret_val = sorvel_determine_phy_address(hw);
    if (ret_val != SORVEL_SUCCESS) {
      SORVEL_DEBUGOUT("Cannot determine PHY addr. Erroring out\n");
      return ret_val;
    }
  }
  // The id is cleared so that a stale value cannot end the loop early. Each pass waits 1 ms before
  // reading, up to 100 passes, until the id maps to a known type; a read that reports an error
  // ends the set-up at once.
  phy->id = 0;
  for (uint32_t tries = 0;
       sorvel_get_phy_type_from_id(phy->id) == sorvel_phy_unknown && tries < 100; ++tries) {
    HwqDelayMilliseconds(1);
    ret_val = sorvel_get_phy_id(hw);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
  }
  // These are whole-value matches with a zero last digit, so the id must arrive without its
  // revision digit. An id that the type lookup knows but that has no case here still ends in
  // SORVEL_ERR_PHY.
  switch (phy->id) {
    case 0x001378E0:
    case 0x02A80310:
    case 0x02A80320:
    case 0x02A80330:
      phy->type = sorvel_phy_p104;
      phy->autoneg_mask = 0x0F;
      phy->ops.get_info = sorvel_get_phy_info_p104;
      phy->ops.check_polarity = sorvel_check_polarity_p104;
      phy->ops.force_speed_duplex = sorvel_phy_force_speed_duplex_p104;
      break;
    case 0x01410CB0:
      phy->type = sorvel_phy_p106;
      phy->autoneg_mask = 0x2F;
      // Set again here because the address search may have succeeded with the p101 accessors,
      // which would otherwise stay in the slots.
      phy->ops.read_reg = sorvel_read_phy_reg_p106;
      phy->ops.write_reg = sorvel_write_phy_reg_p106;
      phy->ops.sw_reset = sorvel_phy_sw_reset_generic;
      phy->ops.get_info = sorvel_get_phy_info_m88;
      phy->ops.check_polarity = sorvel_check_polarity_m88;
      phy->ops.force_speed_duplex = sorvel_phy_force_speed_duplex_m88;
      break;
    case 0x02A80390:
      phy->type = sorvel_phy_p103;
      phy->autoneg_mask = 0x2F;
      phy->ops.read_reg_locked = sorvel_read_phy_reg_locked_p101;
      phy->ops.write_reg_locked = sorvel_write_phy_reg_locked_p101;
      phy->ops.get_info = sorvel_get_phy_info_p101;
      phy->ops.check_polarity = sorvel_check_polarity_p101;
      phy->ops.force_speed_duplex = sorvel_phy_force_speed_duplex_p101;
      break;
    default:
      return SORVEL_ERR_PHY;
  }
  return SORVEL_SUCCESS;
}

// Has no address search: address 1 is stored and the bring-up decides whether the PHY answers. The
// locked accessors must be in place before the bring-up, which uses them while it holds the
// software flag.
int32_t sorvel_init_phy_params_h122lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_phy_info* phy = &hw->phy;
  phy->addr = 1;
  phy->reset_delay_us = 100;
  phy->autoneg_mask = 0x2F;
  FillCommonSlots(hw);
  phy->ops.read_reg = sorvel_read_phy_reg_n104;
  phy->ops.write_reg = sorvel_write_phy_reg_n104;
  phy->ops.read_reg_locked = sorvel_read_phy_reg_locked_n104;
  phy->ops.write_reg_locked = sorvel_write_phy_reg_locked_n104;
  phy->ops.read_reg_page = sorvel_read_phy_reg_page_n104;
  phy->ops.write_reg_page = sorvel_write_phy_reg_page_n104;
  phy->ops.set_page = sorvel_set_page_p101;
  // One function serves both the D0 and the D3 slot on these parts.
  phy->ops.set_d0_lplu_state = sorvel_set_lplu_state_h122lan;
  phy->ops.set_d3_lplu_state = sorvel_set_lplu_state_h122lan;

  // Zero means "not yet known" to the accessibility probe, which stores the id it reads only in
  // that case. A nonzero id after the bring-up therefore needs no further read.
  phy->id = 0;
  int32_t ret_val = sorvel_init_phy_workarounds_h122lan(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  if (phy->id == 0) {
    if (hw->mac.type == sorvel_h122lan) {
      ret_val = sorvel_get_phy_id(hw);
      if (ret_val != SORVEL_SUCCESS) return ret_val;
      // 0xFFFFFFF0 is what all-ones register reads give once the low four revision bits are masked
      // off, so it counts as no answer, like 0. The id is then read once more in slow MDIO mode.
      if (phy->id == 0 || phy->id == 0xFFFFFFF0) {
        ret_val = sorvel_set_mdio_slow_mode_n104(hw);
        if (ret_val != SORVEL_SUCCESS) return ret_val;
        ret_val = sorvel_get_phy_id(hw);
        if (ret_val != SORVEL_SUCCESS) return ret_val;
      }
    } else {
      // Other MAC types go straight to slow mode, without a first attempt at normal speed.
      ret_val = sorvel_set_mdio_slow_mode_n104(hw);
      if (ret_val != SORVEL_SUCCESS) return ret_val;
      ret_val = sorvel_get_phy_id(hw);
      if (ret_val != SORVEL_SUCCESS) return ret_val;
    }
  }
  // The type is stored before it is checked, so an unsupported PHY leaves its type in hw although
  // SORVEL_ERR_PHY is returned.
  phy->type = sorvel_get_phy_type_from_id(phy->id);
  switch (phy->type) {
    case sorvel_phy_p109:
      phy->ops.check_polarity = sorvel_check_polarity_m88;
      phy->ops.force_speed_duplex = sorvel_phy_force_speed_duplex_m88;
      phy->ops.get_cable_length = sorvel_get_cable_length_m88;
      phy->ops.get_info = sorvel_get_phy_info_m88;
      break;
    case sorvel_phy_p107:
    case sorvel_phy_p110:
    case sorvel_phy_p111:
      phy->ops.check_polarity = sorvel_check_polarity_p107;
      phy->ops.force_speed_duplex = sorvel_phy_force_speed_duplex_p107;
      phy->ops.get_cable_length = sorvel_get_cable_length_p107;
      phy->ops.get_info = sorvel_get_phy_info_p107;
      phy->ops.sw_reset = sorvel_phy_sw_reset_generic;
      break;
    default:
      return SORVEL_ERR_PHY;
  }
  return SORVEL_SUCCESS;
}

// Escalates step by step: probe, force SMBus and probe again, toggle the power control, and
// finally drop SMBus and probe a last time. A reset follows only if no step failed and resets are
// not blocked.
int32_t sorvel_init_phy_workarounds_h122lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  const uint32_t fwsm = sorvel_read_reg(hw, sorvel_ich::kFwsm);
  const bool fw_valid = (fwsm & sorvel_ich::kFwsmFirmwareValid) != 0;
  const sorvel_mac_type type = hw->mac.type;
  // Keeps the hardware from configuring the PHY by itself during the sequence. The gate call does
  // nothing for types below sorvel_h123lan, and this function opens the gate again only for
  // sorvel_h123lan without valid firmware.
  sorvel_gate_hw_phy_config_h119lan(hw, true);

  // If the flag cannot be taken, the whole sequence is skipped, but the ungating at the end still
  // runs and the error is returned.
  int32_t ret_val = hw->phy.ops.acquire(hw);
  if (ret_val != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("Failed to initialize PHY flow\n");
  } else {
    bool accessible = false;
    if (type == sorvel_h124 || type == sorvel_h125) {
      accessible = sorvel_phy_is_accessible_h122lan(hw);
      if (!accessible) {
        // The PHY may still be in SMBus mode while the MAC is not, so the MAC is forced into it
        // and given 50 ms before the next probe.
        sorvel_write_reg(
            hw, sorvel_ich::kCtrlExt,
            sorvel_read_reg(hw, sorvel_ich::kCtrlExt) | sorvel_ich::kCtrlExtForceSmbus);
        HwqDelayMilliseconds(50);
      }
    }
    if (!accessible && type == sorvel_h123lan) accessible = sorvel_phy_is_accessible_h122lan(hw);
    if (!accessible && type >= sorvel_h124) {
      // The type-23 check repeats once SMBus is forced.
      accessible = sorvel_phy_is_accessible_h122lan(hw);
    }
    // sorvel_h122lan is not probed above, so accessible is still false for it and valid firmware
    // alone decides that the toggle is skipped.
    if (!accessible && !(type == sorvel_h122lan && fw_valid)) {
      if (sorvel_phy_reset_blocked(hw)) {
        SORVEL_DEBUGOUT("Required LANPHYPC toggle blocked by Zelt\n");
        ret_val = SORVEL_ERR_PHY;
      } else {
        sorvel_toggle_lanphypc_h124(hw);
        // After the toggle the newer types are probed with SMBus still forced, then once more with
        // the force bit cleared. Only when both probes fail does the bring-up report
        // SORVEL_ERR_PHY.
        if (type >= sorvel_h124 && !sorvel_phy_is_accessible_h122lan(hw)) {
          sorvel_write_reg(
              hw, sorvel_ich::kCtrlExt,
              sorvel_read_reg(hw, sorvel_ich::kCtrlExt) & ~sorvel_ich::kCtrlExtForceSmbus);
          if (!sorvel_phy_is_accessible_h122lan(hw)) ret_val = SORVEL_ERR_PHY;
        }
      }
    }
    // Clears bit 12 of register 20 on page 772 if it is set. The locked accessors are needed
    // because the flag is held, and both results are ignored, so a failure here does not change
    // the outcome of the bring-up.
    if ((type == sorvel_h124 || type == sorvel_h125) && !hw->dev_spec.h119lan.eee_disable &&
        !fw_valid) {
      uint16_t data = 0;
      if (hw->phy.ops.read_reg_locked(hw, sorvel_ich::PhyReg(772, 20), &data) == SORVEL_SUCCESS &&
          (data & 0x1000)) {
        (void)hw->phy.ops.write_reg_locked(hw, sorvel_ich::PhyReg(772, 20), data & ~0x1000);
      }
    }
    // Reached on success and failure alike, so the flag is not left held. It is given up before
    // the reset, which this hold therefore does not cover.
    hw->phy.ops.release(hw);
    if (ret_val == SORVEL_SUCCESS && !sorvel_phy_reset_blocked(hw)) {
      ret_val = sorvel_phy_hw_reset_generic(hw);
      if (ret_val == SORVEL_SUCCESS) ret_val = hw->phy.ops.check_reset_block(hw);
    }
  }
  if (type == sorvel_h123lan && !fw_valid) {
    HwqDelayMilliseconds(10);
    sorvel_gate_hw_phy_config_h119lan(hw, false);
  }
  return ret_val;
}

// Call it with the software flag held: it uses the locked accessors, and on some types it releases
// and retakes the flag midway. As a side effect it can fill in phy.id and phy.revision.
bool sorvel_phy_is_accessible_h122lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  uint16_t high = 0, low = 0;
  uint32_t value = 0;
  int32_t ret_val = SORVEL_SUCCESS;
  for (int tries = 0; tries < 2; ++tries) {
    ret_val = hw->phy.ops.read_reg_locked(hw, 2, &high);
    if (ret_val != SORVEL_SUCCESS || high == 0xFFFF) continue;
    ret_val = hw->phy.ops.read_reg_locked(hw, 3, &low);
    if (ret_val != SORVEL_SUCCESS || low == 0xFFFF) {
      value = 0;
      continue;
    }
    // Register 2 gives the upper half and register 3 the lower, whose last four bits are the
    // revision. For example, 0x0141 and 0x0CB1 give id 0x01410CB0 and revision 1.
    value = static_cast<uint32_t>(high) << 16 | (low & 0xFFF0);
    break;
  }
  bool identified = false;
  // A known id must be matched exactly; an unknown one is taken from the registers.
  if (hw->phy.id != 0) {
    identified = value != 0 && value == hw->phy.id;
  } else if (value != 0) {
    hw->phy.id = value;
    hw->phy.revision = low & 0xF;
    identified = true;
  }
  if (!identified) {
    if (hw->mac.type == sorvel_h122lan || hw->mac.type == sorvel_h123lan) {
      // The slow-mode and id functions are called without the flag, so it is released around them
      // and taken again for the caller, who still expects to release it.
      hw->phy.ops.release(hw);
      ret_val = sorvel_set_mdio_slow_mode_n104(hw);
      if (ret_val == SORVEL_SUCCESS) ret_val = sorvel_get_phy_id(hw);
      hw->phy.ops.acquire(hw);
    }
    if (ret_val != SORVEL_SUCCESS) return false;
  }
  // Without valid firmware the driver itself ends SMBus mode, first in the PHY register and then
  // in the MAC's force bit. With valid firmware both are left alone.
  if ((hw->mac.type == sorvel_h124 || hw->mac.type == sorvel_h125) &&
      !(sorvel_read_reg(hw, sorvel_ich::kFwsm) & sorvel_ich::kFwsmFirmwareValid)) {
    uint16_t smbus = 0;
    if (hw->phy.ops.read_reg_locked(hw, sorvel_ich::PhyReg(769, 23), &smbus) == SORVEL_SUCCESS) {
      (void)hw->phy.ops.write_reg_locked(hw, sorvel_ich::PhyReg(769, 23), smbus & ~0x0001);
    }
    sorvel_write_reg(hw, sorvel_ich::kCtrlExt,
                     sorvel_read_reg(hw, sorvel_ich::kCtrlExt) & ~sorvel_ich::kCtrlExtForceSmbus);
  }
  return true;
}

// Overrides the LANPHYPC pin to 0 for 10 microseconds and then hands it back, which power-cycles
// the PHY. Callers must check beforehand that a reset is not blocked, since nothing here does.
void sorvel_toggle_lanphypc_h124(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  uint32_t timing = sorvel_read_reg(hw, sorvel_ich::kPhyConfigTiming);
  // Replaces only the two-bit field at bits 26 and 27 with 2 and keeps the other 30 bits.
  timing = (timing & ~(3u << 26)) | (2u << 26);
  sorvel_write_reg(hw, sorvel_ich::kPhyConfigTiming, timing);
  uint32_t ctrl = sorvel_read_reg(hw, sorvel_ich::kCtrl);
  ctrl = (ctrl | sorvel_ich::kCtrlLanPhyPcOverride) & ~sorvel_ich::kCtrlLanPhyPcValue;
  sorvel_write_reg(hw, sorvel_ich::kCtrl, ctrl);
  // The flush pushes the write out to the device before the delay starts; otherwise the low pulse
  // could be shorter than intended.
  sorvel_write_flush(hw);
  HwqDelayMicroseconds(10);
  sorvel_write_reg(hw, sorvel_ich::kCtrl,
                   ctrl & ~(sorvel_ich::kCtrlLanPhyPcOverride | sorvel_ich::kCtrlLanPhyPcValue));
  sorvel_write_flush(hw);
  if (hw->mac.type >= sorvel_h124) {
    // Waits at most 21 x 5 = 105 ms for the done bit, then always another 30 ms. A timeout is not
    // reported, so the caller learns the result only by probing the PHY. Older types have no done
    // bit polled and wait a fixed 50 ms.
    for (int polls = 0; polls < 21; ++polls) {
      if (sorvel_read_reg(hw, sorvel_ich::kCtrlExt) & sorvel_ich::kCtrlExtPhyPcDone) break;
      HwqDelayMilliseconds(5);
    }
    HwqDelayMilliseconds(30);
  } else {
    HwqDelayMilliseconds(50);
  }
}

// Works in two stages: wait until nobody holds the flag, then request it and wait until the
// request sticks. The mutex messages are only log output; no lock is taken besides the register
// bit. On an error the caller does not own the flag and must not release it.
int32_t sorvel_acquire_swflag_h119lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "Shared code requesting mutex acquire, we ignore");
  int32_t ret_val = SORVEL_SUCCESS;
  uint32_t extcnf = 0;
  bool free = false;
  for (int i = 0; i < 100; ++i) {
    extcnf = sorvel_read_reg(hw, sorvel_ich::kExtcnfCtrl);
    if (!(extcnf & sorvel_ich::kExtcnfSwFlag)) {
      free = true;
      break;
    }
    HwqDelayMilliseconds(1);
  }
  if (!free) {
    SORVEL_DEBUGOUT("SW has already locked the resource.\n");
    ret_val = SORVEL_ERR_CONFIG;
  } else {
    // Writing the bit is only a request. Ownership begins when the bit reads back as set, which
    // may take up to 1000 reads, 1 ms apart, while firmware or hardware holds the resource.
    sorvel_write_reg(hw, sorvel_ich::kExtcnfCtrl, extcnf | sorvel_ich::kExtcnfSwFlag);
    bool granted = false;
    for (int i = 0; i < 1000; ++i) {
      extcnf = sorvel_read_reg(hw, sorvel_ich::kExtcnfCtrl);
      if (extcnf & sorvel_ich::kExtcnfSwFlag) {
        granted = true;
        break;
      }
      HwqDelayMilliseconds(1);
    }
    if (!granted) {
      SORVEL_DEBUGOUT(
          "Failed to acquire the semaphore, FW or HW has it: FWSM=0x%8.8x "
          "EXTCNF_CTRL=0x%8.8x)\n",
          sorvel_read_reg(hw, sorvel_ich::kFwsm), extcnf);
      // Withdraws the request, so that it cannot be granted later with no one left to release it.
      sorvel_write_reg(hw, sorvel_ich::kExtcnfCtrl, extcnf & ~sorvel_ich::kExtcnfSwFlag);
      ret_val = SORVEL_ERR_CONFIG;
    }
  }
  if (ret_val != SORVEL_SUCCESS) {
    HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "Shared code requesting mutex release, we ignore");
  }
  return ret_val;
}

// Clears the bit whoever set it, so only a caller whose acquire succeeded may call this. If the
// bit is already clear, it only logs.
void sorvel_release_swflag_h119lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  const uint32_t extcnf = sorvel_read_reg(hw, sorvel_ich::kExtcnfCtrl);
  if (extcnf & sorvel_ich::kExtcnfSwFlag) {
    sorvel_write_reg(hw, sorvel_ich::kExtcnfCtrl, extcnf & ~sorvel_ich::kExtcnfSwFlag);
  } else {
    SORVEL_DEBUGOUT("Semaphore unexpectedly released by sw/fw/hw\n");
  }
  HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "Shared code requesting mutex release, we ignore");
}

// A driver-side reset_disable blocks at once, without a register read. Otherwise the firmware gets
// 11 reads, each failed one followed by 10 ms, so the answer "blocked" takes about 110 ms.
int32_t sorvel_check_reset_block_h119lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (hw->phy.reset_disable) return SORVEL_BLK_PHY_RESET;
  for (int i = 0; i < 11; ++i) {
    if (sorvel_read_reg(hw, sorvel_ich::kFwsm) & sorvel_ich::kFwsmResetAllowed)
      return SORVEL_SUCCESS;
    HwqDelayMilliseconds(10);
  }
  return SORVEL_BLK_PHY_RESET;
}

// Changes only the gate bit and writes the rest of the register back as read. The software flag
// lives in the same register, so its state is carried along.
void sorvel_gate_hw_phy_config_h119lan(sorvel_hw* hw, bool gate) {
  SORVEL_DEBUGFUNC();
  if (hw->mac.type < sorvel_h123lan) return;
  const uint32_t extcnf = sorvel_read_reg(hw, sorvel_ich::kExtcnfCtrl);
  sorvel_write_reg(hw, sorvel_ich::kExtcnfCtrl,
                   gate ? extcnf | sorvel_ich::kExtcnfGate : extcnf & ~sorvel_ich::kExtcnfGate);
}

}  // extern "C"
