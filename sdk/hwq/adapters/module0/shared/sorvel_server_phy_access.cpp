// PHY discovery and access of the server family: the PHY address and identifier for the MAC's
// own PHY, an SGMII PHY on MDIO or one reached over I2C; the semaphore-wrapped register
// accessors; the SGMII PHY's soft reset; the configuration-done wait; and PHY power-down.
#include "hwq_library.h"
#include "sorvel_api.h"
#include "sorvel_nvm.h"
#include "sorvel_osdep.h"
#include "sorvel_phy.h"
#include "sorvel_phy_link.h"
#include "sorvel_phy_lock.h"
#include "sorvel_server.h"

namespace {

// Settles hw->phy.addr first and then calls sorvel_get_phy_id for the identifier, with the source
// of the address chosen by SGMII mode, MDIO use and MAC type. The register accessors check their
// arguments and then pass the transfer as a lambda to sorvel_phy_locked_access. The SGMII reset
// writes through the installed write_reg operation, so the operation table must be filled before
// it can do anything. The configuration wait reports a time-out only in the debug log, and
// power-down does nothing unless its checks allow it.
constexpr uint32_t kInternalPhyAddress = 1;
constexpr uint32_t kSgmiiI2cFirstAddress = 1;
constexpr uint32_t kSgmiiI2cLastAddress = 7;
constexpr uint16_t kPhyVendorWord = 0x0141;  // register 2 of the PHYs the family knows
constexpr uint32_t kPhyAccessCagePowerUpMs = 300;
constexpr uint32_t kSgmiiMaxRegister = 255;

constexpr uint32_t kSgmiiResetRegister = 0x1B;
constexpr uint16_t kSgmiiResetValue = 0x8084;

constexpr uint32_t kServerCfgDonePolls = 100;
constexpr uint32_t kCfgDonePollMs = 1;
constexpr uint32_t kCfgDoneBits[] = {0x40000, 0x80000, 0x100000, 0x200000};

// Scans I2C addresses 1-7 for a PHY that answers with the known vendor word.
int32_t FindSgmiiI2cPhy(sorvel_hw* hw) {
  sorvel_phy_info& phy = hw->phy;
  const uint32_t saved = sorvel_read_reg(hw, SORVEL_CTRL_EXT);
  // The flush pushes this write out before the delay starts, so the cage gets its full 300 ms of
  // power-up time. The saved value goes back at the end whether or not a PHY was found.
  sorvel_write_reg(hw, SORVEL_CTRL_EXT, saved & ~SORVEL_CTRL_EXT_SFP_CAGE_OFF);
  sorvel_write_flush(hw);
  HwqDelayMilliseconds(kPhyAccessCagePowerUpMs);

  bool found = false;
  // The loop counts in phy.addr itself because the register read takes no address argument. On a
  // match the break leaves the right address in place.
  for (phy.addr = kSgmiiI2cFirstAddress; phy.addr <= kSgmiiI2cLastAddress; ++phy.addr) {
    uint16_t word = 0;
    if (sorvel_read_phy_reg_sgmii_g126(hw, SORVEL_PHY_ID1, &word) != SORVEL_SUCCESS) {
      HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: PHY address %u was unreadable\n",
                    "sorvel_get_phy_id_g126", phy.addr);
      // An address that does not answer is expected during the scan and only moves it on to the
      // next one.
      continue;
    }
    HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: Vendor ID 0x%08X read at address %u\n",
                  "sorvel_get_phy_id_g126", static_cast<uint32_t>(word), phy.addr);
    if (word == kPhyVendorWord) {
      found = true;
      break;
    }
  }

  int32_t ret_val = SORVEL_ERR_PHY;
  if (found) {
    // The identifier is read while the cage is still powered, before CTRL_EXT is restored.
    ret_val = sorvel_get_phy_id(hw);
  } else {
    // A scan without a match ends with phy.addr at 8, one past the last address, so it is put back
    // to 0.
    phy.addr = 0;
  }
  sorvel_write_reg(hw, SORVEL_CTRL_EXT, saved);
  return ret_val;
}

// One SGMII PHY register over I2C under the PHY semaphore.
int32_t SgmiiAccess(sorvel_hw* hw, uint32_t offset, uint16_t* data, bool read) {
  // Register 255 is accepted and 256 refused, before the semaphore is taken.
  if (offset > kSgmiiMaxRegister) {
    if (read) {
      HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: PHY Address %u is out of range\n",
                    "sorvel_read_phy_reg_sgmii_g126", offset);
    } else {
      HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: PHY Address %d is out of range\n",
                    "sorvel_write_phy_reg_sgmii_g126", static_cast<int>(offset));
    }
    return SORVEL_ERR_PARAM;
  }
  return sorvel_phy_locked_access(hw, false, [&] {
    return read ? sorvel_read_phy_reg_i2c(hw, offset, data)
                : sorvel_write_phy_reg_i2c(hw, offset, *data);
  });
}

}  // namespace

extern "C" {

int32_t sorvel_get_phy_id_g126(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_phy_info& phy = hw->phy;
  // This extra read on G130 uses whatever address phy.addr already holds. Its result is dropped
  // because the branches below set the address and read the identifier again.
  if (hw->mac.type == sorvel_g130) (void)sorvel_get_phy_id(hw);

  if (!hw->dev_spec.g126.sgmii_mode) {
    phy.addr = kInternalPhyAddress;
    return sorvel_get_phy_id(hw);
  }
  if (!sorvel_sgmii_uses_mdio_g126(hw)) return FindSgmiiI2cPhy(hw);

  uint32_t mdio_config = 0;
  // G126 and G127 hold the PHY address in MDIC, the later types in MDICNFG; the same mask and
  // shift extract it from either. An unlisted type returns before phy.addr is changed.
  switch (hw->mac.type) {
    case sorvel_g126:
    case sorvel_g127:
      mdio_config = sorvel_read_reg(hw, SORVEL_MDIC);
      break;
    case sorvel_g128:
    case sorvel_g129:
    case sorvel_g130:
    case sorvel_g131:
    case sorvel_g132:
      mdio_config = sorvel_read_reg(hw, SORVEL_MDICNFG);
      break;
    default:
      return SORVEL_ERR_PHY;
  }
  phy.addr = (mdio_config & SORVEL_MDICNFG_PHY_MASK) >> SORVEL_MDICNFG_PHY_SHIFT;
  return sorvel_get_phy_id(hw);
}

int32_t sorvel_read_phy_reg_sgmii_g126(sorvel_hw* hw, uint32_t offset, uint16_t* data) {
  SORVEL_DEBUGFUNC();
  if (data == nullptr) return SORVEL_ERR_PARAM;
  return SgmiiAccess(hw, offset, data, true);
}

int32_t sorvel_write_phy_reg_sgmii_g126(sorvel_hw* hw, uint32_t offset, uint16_t data) {
  SORVEL_DEBUGFUNC();
  return SgmiiAccess(hw, offset, &data, false);
}

int32_t sorvel_read_phy_reg_g128(sorvel_hw* hw, uint32_t offset, uint16_t* data) {
  SORVEL_DEBUGFUNC();
  if (data == nullptr) return SORVEL_ERR_PARAM;
  return sorvel_phy_locked_access(hw, false,
                                  [&] { return sorvel_read_phy_reg_mdic(hw, offset, data); });
}

int32_t sorvel_write_phy_reg_g128(sorvel_hw* hw, uint32_t offset, uint16_t data) {
  SORVEL_DEBUGFUNC();
  return sorvel_phy_locked_access(hw, false,
                                  [&] { return sorvel_write_phy_reg_mdic(hw, offset, data); });
}

int32_t sorvel_phy_hw_reset_sgmii_g126(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  SORVEL_DEBUGOUT("Soft resetting SGMII attached PHY...\n");
  // With no write operation installed the reset is skipped and still counts as success.
  if (hw->phy.ops.write_reg == nullptr) return SORVEL_SUCCESS;
  int32_t ret_val = hw->phy.ops.write_reg(hw, kSgmiiResetRegister, kSgmiiResetValue);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  ret_val = sorvel_phy_sw_reset(hw);
  // The set-up script follows only a successful reset and only for this identifier, so phy.id must
  // be known by now. The script ends with a software reset and a one-second wait of its own.
  if (ret_val == SORVEL_SUCCESS && hw->phy.id == SORVEL_M88_ID_0DD0) {
    return sorvel_initialize_M88E1512_phy(hw);
  }
  return ret_val;
}

int32_t sorvel_get_cfg_done_g126(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  const uint32_t func = hw->bus.func;
  // Function 2, for example, waits for 0x100000. A function number of 4 or more uses function 0's
  // bit, which keeps the index inside the table.
  const uint32_t mask = kCfgDoneBits[func < 4 ? func : 0];
  uint32_t polls = 0;
  for (; polls < kServerCfgDonePolls; ++polls) {
    if (sorvel_read_reg(hw, SORVEL_EEPROM_MNG_CTRL) & mask) break;
    HwqDelayMilliseconds(kCfgDonePollMs);
  }
  // polls reaches 100 only when no read saw the bit, after about 100 ms of waiting; success on the
  // last read leaves it at 99. The time-out is logged and initialization goes on.
  if (polls == kServerCfgDonePolls) SORVEL_DEBUGOUT("MNG configuration cycle has not completed.\n");

  // Without an EEPROM this PHY is not configured by the hardware.
  if ((sorvel_read_reg(hw, SORVEL_EECD) & SORVEL_EECD_PRESENT) == 0 &&
      hw->phy.type == sorvel_phy_p103) {
    (void)sorvel_phy_init_script_p103(hw);
  }
  return SORVEL_SUCCESS;
}

void sorvel_power_down_phy_g126(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_phy_info& phy = hw->phy;
  // Without this operation there is no way to tell whether the PHY may be touched, so it stays
  // powered.
  if (phy.ops.check_reset_block == nullptr) return;
  // The firmware may still need the PHY for manageability traffic.
  if (!sorvel_enable_mng_pass_thru(hw) && phy.ops.check_reset_block(hw) == SORVEL_SUCCESS) {
    sorvel_power_down_phy_copper(hw);
  }
}

}  // extern "C"
