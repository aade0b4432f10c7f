// The chipset LANs' interconnect and PHY workarounds: K1 and its rules at link changes, the
// interconnect lock-loss and gigabit downshift workarounds of H119, the power-down sequences,
// the N104 and N103 register scripts and the jumbo-frame switch.
#include "sorvel_api.h"
#include "sorvel_mac_regs.h"
#include "sorvel_ich.h"
#include "sorvel_ich_regs.h"
#include "sorvel_mac_generic.h"
#include "sorvel_osdep.h"
#include "sorvel_phy.h"
#include "sorvel_phy_link.h"

namespace {

// Applies fixed register sequences to the PHY, the N102 interconnect and the MAC, chosen by MAC
// type, PHY type, revisions and link state held in sorvel_hw. The N104 script ends by running the
// K1 gigabit rule, which passes its decision to sorvel_configure_k1_h119lan, and the jumbo switch
// refreshes the PHY's copy of the receive addresses. Routines that use the locked accessors need
// the PHY semaphore held, while those that acquire it themselves must be entered without it. The
// lock-loss and power-down paths share the gigabit downshift pulse.
constexpr uint32_t kN102K1Config = 7;
constexpr uint16_t kK1Enable = 0x0002;
constexpr uint32_t kRxPathControl = 0x05F04;
constexpr uint32_t kRaiseCrc = 0x05F50;
constexpr uint32_t kKmrnCtrlStatus = sorvel_ich::PhyReg(770, 19);

// Receive address entry i: 16 entries from 0x05400, the rest from 0x054E0.
uint32_t RarLow(uint32_t i) {
  // Entry 15 is at 0x05478, but entry 16 jumps to 0x054E0 and entry 17 follows at 0x054E8. The
  // high half of an entry lies 4 bytes after the address returned here.
  return i < 16 ? 0x05400 + 8 * i : 0x054E0 + 8 * (i - 16);
}

}  // namespace

extern "C" {

// Changes the K1 bit over the interconnect, then briefly forces MAC control bits and puts them
// back. The caller must already hold the PHY semaphore, because the locked accessors do not take
// it, as sorvel_k1_gig_workaround_n104 shows.
int32_t sorvel_configure_k1_h119lan(sorvel_hw* hw, bool k1_enable) {
  SORVEL_DEBUGFUNC();
  uint16_t data = 0;
  int32_t ret_val = sorvel_read_n102_reg_locked(hw, kN102K1Config, &data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  data = static_cast<uint16_t>(k1_enable ? data | kK1Enable : data & ~kK1Enable);
  ret_val = sorvel_write_n102_reg_locked(hw, kN102K1Config, data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  HwqDelayMicroseconds(20);
  // Both registers are read before either is written, so the restore below puts back exactly what
  // was there.
  const uint32_t ctrl_ext = sorvel_read_reg(hw, sorvel_ich::kCtrlExt);
  const uint32_t ctrl = sorvel_read_reg(hw, sorvel_ich::kCtrl);
  sorvel_write_reg(hw, sorvel_ich::kCtrl, (ctrl & ~0x300u) | 0x800u);
  sorvel_write_reg(hw, sorvel_ich::kCtrlExt, ctrl_ext | 0x8000u);
  // The flush pushes the posted writes out to the device, so that the delay counts from their
  // arrival and not from the moment they were queued.
  sorvel_write_flush(hw);
  HwqDelayMicroseconds(20);
  sorvel_write_reg(hw, sorvel_ich::kCtrl, ctrl);
  sorvel_write_reg(hw, sorvel_ich::kCtrlExt, ctrl_ext);
  sorvel_write_flush(hw);
  HwqDelayMicroseconds(20);
  return SORVEL_SUCCESS;
}

// Starts from the NVM's K1 setting and can only turn it off, never on. With link, a matching PHY
// status disables K1; without link, the NVM setting is applied again. Everything after the acquire
// runs under one hold of the semaphore.
int32_t sorvel_k1_gig_workaround_n104(sorvel_hw* hw, bool link) {
  SORVEL_DEBUGFUNC();
  if (hw->mac.type != sorvel_h122lan) return SORVEL_SUCCESS;
  bool k1_enable = hw->dev_spec.h119lan.nvm_k1_enabled;
  int32_t ret_val = hw->phy.ops.acquire(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  if (link) {
    uint16_t status = 0;
    if (hw->phy.type == sorvel_phy_p109) {
      ret_val = hw->phy.ops.read_reg_locked(hw, 17, &status);
      // The mask picks out the bits that decide and ignores the rest: a status of 0xAC08 gives
      // 0x8C00 and turns K1 off, while 0xC000 leaves the NVM setting in force.
      if (ret_val == SORVEL_SUCCESS && (status & 0xCC00) == 0x8C00) k1_enable = false;
    } else if (hw->phy.type == sorvel_phy_p107) {
      ret_val = hw->phy.ops.read_reg_locked(hw, 26, &status);
      if (ret_val == SORVEL_SUCCESS && (status & 0x1340) == 0x1240) k1_enable = false;
    }
    if (ret_val == SORVEL_SUCCESS)
      ret_val = hw->phy.ops.write_reg_locked(hw, kKmrnCtrlStatus, 0x0100);
  } else {
    ret_val = hw->phy.ops.write_reg_locked(hw, kKmrnCtrlStatus, 0x4100);
  }
  // A failed status read or control write skips the K1 change but still reaches the release below.
  if (ret_val == SORVEL_SUCCESS) ret_val = sorvel_configure_k1_h119lan(hw, k1_enable);
  hw->phy.ops.release(hw);
  return ret_val;
}

int32_t sorvel_k1_workaround_n103(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (hw->mac.type != sorvel_h123lan) return SORVEL_SUCCESS;
  uint16_t status = 0;
  int32_t ret_val = hw->phy.ops.read_reg(hw, 26, &status);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // Both bits, 0x1000 and 0x0040, must be set; a status with just one of them needs no change. The
  // 0x0300 bits then choose between the PHY register and the MAC configuration register.
  if ((status & 0x1040) != 0x1040) return SORVEL_SUCCESS;
  if (status & 0x0300) return sorvel_phy_update_reg(hw, sorvel_ich::PhyReg(770, 17), 0x4000, 0);
  // Replaces the low three bits with 3 and keeps the others, so 0x1F becomes 0x1B.
  sorvel_write_reg(hw, sorvel_ich::kConfiguration,
                   (sorvel_read_reg(hw, sorvel_ich::kConfiguration) & ~0x7u) | 0x3);
  return SORVEL_SUCCESS;
}

// Has two exclusive paths. With link and status bit 7 set, bit 8 of the clock request register is
// set while K1 is off. In all other cases that bit is cleared, and on PHY revisions up to 5 a PHY
// timing field may be adjusted first.
int32_t sorvel_k1_workaround_h124(sorvel_hw* hw, bool link) {
  SORVEL_DEBUGFUNC();
  uint32_t fextnvm6 = sorvel_read_reg(hw, sorvel_ich::kClockRequest);
  const uint32_t status = sorvel_read_reg(hw, sorvel_ich::kStatus);
  int32_t ret_val = SORVEL_SUCCESS;
  if (link && (status & (1u << 7))) {
    ret_val = hw->phy.ops.acquire(hw);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    uint16_t k1 = 0;
    ret_val = sorvel_read_n102_reg_locked(hw, kN102K1Config, &k1);
    if (ret_val == SORVEL_SUCCESS) {
      ret_val = sorvel_write_n102_reg_locked(hw, kN102K1Config, k1 & ~kK1Enable);
    }
    if (ret_val == SORVEL_SUCCESS) {
      HwqDelayMicroseconds(10);
      sorvel_write_reg(hw, sorvel_ich::kClockRequest, fextnvm6 | (1u << 8));
      // Writes back the value read earlier instead of forcing the enable bit, so K1 that was off
      // before stays off.
      ret_val = sorvel_write_n102_reg_locked(hw, kN102K1Config, k1);
    }
    hw->phy.ops.release(hw);
    return ret_val;
  }
  fextnvm6 &= ~(1u << 8);
  const bool fast_full = (status & (1u << 6)) && (status & 0x1);
  // Later PHY revisions, a missing link, and a link with both status bits 6 and 0 set skip the PHY
  // field and only get bit 8 cleared.
  if (hw->phy.revision <= 5 && link && !fast_full) {
    uint16_t data = 0;
    ret_val = hw->phy.ops.read_reg(hw, sorvel_ich::PhyReg(770, 18), &data);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    // Empties the six-bit field at bits 8 to 13 before a new value goes in. From 0xFFFF this
    // leaves 0xC0FF, which becomes 0xC5FF when status bit 6 is set and 0xF2FF otherwise.
    data = static_cast<uint16_t>(data & ~(0x3Fu << 8));
    if (status & (1u << 6)) {
      data |= 0x05 << 8;
      fextnvm6 &= ~(1u << 9);
    } else {
      data |= 0x32 << 8;
      fextnvm6 |= 1u << 9;
    }
    ret_val = hw->phy.ops.write_reg(hw, sorvel_ich::PhyReg(770, 18), data);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
  }
  // Written last, so a failed PHY access above returns with the clock request register unchanged.
  sorvel_write_reg(hw, sorvel_ich::kClockRequest, fextnvm6);
  return SORVEL_SUCCESS;
}

// Tests the interconnect up to ten times, resetting the PHY and waiting 5 ms after each bad
// result. If the tenth also fails, it sets two PHY control bits, pulses the downshift workaround
// and reports a PHY error. Does nothing unless nolink_workaround was set.
int32_t sorvel_n102_lock_loss_workaround_h119lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (!hw->dev_spec.h119lan.nolink_workaround) return SORVEL_SUCCESS;
  bool link = false;
  int32_t ret_val = sorvel_phy_has_link_generic(hw, 1, 0, &link);
  // Without link there is nothing to judge, so this returns success, or the error of the link
  // query itself.
  if (ret_val != SORVEL_SUCCESS || !link) return ret_val;
  for (int i = 0; i < 10; ++i) {
    uint16_t data = 0;
    ret_val = hw->phy.ops.read_reg(hw, kKmrnCtrlStatus, &data);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    // Reads the same register again on purpose: only this second value is tested, and the first is
    // discarded.
    ret_val = hw->phy.ops.read_reg(hw, kKmrnCtrlStatus, &data);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    if (!(data & 0x0002)) return SORVEL_SUCCESS;
    (void)hw->phy.ops.reset(hw);
    HwqDelayMilliseconds(5);
  }
  sorvel_write_reg(hw, sorvel_ich::kPhyCtrl,
                   sorvel_read_reg(hw, sorvel_ich::kPhyCtrl) | (1u << 3) | (1u << 6));
  (void)sorvel_gig_downshift_workaround_h119lan(hw);
  return SORVEL_ERR_PHY;
}

// False can mean either that the flag is off or that the MAC is not an H119.
bool sorvel_get_n102_lock_loss_workaround_h119lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (hw->mac.type != sorvel_h119lan) {
    SORVEL_DEBUGOUT("Workaround applies to H119 only.\n");
    return false;
  }
  return hw->dev_spec.h119lan.nolink_workaround;
}

// On other MAC types the request is dropped with only a debug message, as there is no return value
// to report it.
void sorvel_set_n102_lock_loss_workaround_h119lan(sorvel_hw* hw, bool state) {
  SORVEL_DEBUGFUNC();
  if (hw->mac.type != sorvel_h119lan) {
    SORVEL_DEBUGOUT("Workaround applies to H119 only.\n");
    return;
  }
  hw->dev_spec.h119lan.nolink_workaround = state;
}

// Pulses bit 0x1000 of interconnect register 3: set, then cleared. The last write clears the bit
// even if it was set on entry; the other bits keep the value first read.
int32_t sorvel_gig_downshift_workaround_h119lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (hw->mac.type != sorvel_h119lan || hw->phy.type == sorvel_phy_p104) return SORVEL_SUCCESS;
  uint16_t data = 0;
  int32_t ret_val = sorvel_read_n102_reg_generic(hw, 3, &data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  ret_val = sorvel_write_n102_reg_generic(hw, 3, data | 0x1000);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  return sorvel_write_n102_reg_generic(hw, 3, data & ~0x1000);
}

void sorvel_p103_phy_powerdown_workaround_h119lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (hw->phy.type != sorvel_phy_p103) return;
  // At most two passes, with a PHY reset between them only when the read-back shows that the field
  // did not take the value 0x0200. The second pass ends without a further reset, whatever it
  // reads.
  for (int pass = 0; pass < 2; ++pass) {
    sorvel_write_reg(hw, sorvel_ich::kPhyCtrl,
                     sorvel_read_reg(hw, sorvel_ich::kPhyCtrl) | (1u << 3) | (1u << 6));
    if (hw->mac.type == sorvel_h119lan) (void)sorvel_gig_downshift_workaround_h119lan(hw);
    uint16_t data = 0;
    (void)hw->phy.ops.read_reg(hw, sorvel_ich::PhyReg(776, 18), &data);
    data = static_cast<uint16_t>((data & ~0x0300) | 0x0200);
    (void)hw->phy.ops.write_reg(hw, sorvel_ich::PhyReg(776, 18), data);
    (void)hw->phy.ops.read_reg(hw, sorvel_ich::PhyReg(776, 18), &data);
    if ((data & 0x0300) == 0x0200 || pass == 1) break;
    sorvel_write_reg(hw, sorvel_ich::kCtrl,
                     sorvel_read_reg(hw, sorvel_ich::kCtrl) | sorvel_ich::kCtrlPhyReset);
  }
}

int32_t sorvel_n104_phy_powerdown_workaround_h119lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (hw->phy.type != sorvel_phy_p107 || hw->revision_id > 2) return SORVEL_SUCCESS;
  return hw->phy.ops.write_reg(hw, sorvel_ich::PhyReg(768, 25), 0x0444);
}

// The steps run in a fixed order: slow MDIO mode for the p107, writes picked by revision, the PHY
// address, the K1 rule, and last the locked writes. Most failures end the script at once and leave
// earlier writes in place.
int32_t sorvel_n104_phy_workarounds_h119lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (hw->mac.type != sorvel_h122lan) return SORVEL_SUCCESS;
  sorvel_phy_info* phy = &hw->phy;
  int32_t ret_val = SORVEL_SUCCESS;
  if (phy->type == sorvel_phy_p107) {
    ret_val = sorvel_set_mdio_slow_mode_n104(hw);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
  }
  // Two different revisions count here: hw->revision_id is the device's and phy->revision the
  // PHY's. The result selects both the pair table and the repeated writes further down.
  const bool early_p107 = hw->revision_id == 2 && phy->type == sorvel_phy_p107 &&
                          (phy->revision == 2 || phy->revision == 3);
  if (early_p107) {
    static const uint16_t kPairs[][2] = {
        {0x8823, 0x0018}, {0x8824, 0x0016}, {0x8825, 0x001A}, {0x888C, 0x0007}, {0x888D, 0x0007},
        {0x888E, 0x0007}, {0x8827, 0x0001}, {0x8835, 0x0001}, {0x8834, 0x0001}, {0x8833, 0x0002}};
    // The first number of a pair goes to register 16 and the second to register 17, so the two
    // writes must stay together and in this order. Their results are ignored.
    for (const auto& pair : kPairs) {
      (void)phy->ops.write_reg(hw, 16, pair[0]);
      (void)phy->ops.write_reg(hw, 17, pair[1]);
    }
  }
  if ((phy->type == sorvel_phy_p107 && (phy->revision == 1 || phy->revision == 2)) ||
      (phy->type == sorvel_phy_p109 && phy->revision == 1)) {
    ret_val = phy->ops.write_reg(hw, sorvel_ich::PhyReg(769, 25), 0x4431);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    ret_val = phy->ops.write_reg(hw, sorvel_ich::PhyReg(770, 16), 0xA204);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
  }
  if (phy->type == sorvel_phy_p109) {
    if (hw->revision_id < 3) {
      ret_val = phy->ops.write_reg(hw, 0x69, 0x66C0);
      if (ret_val != SORVEL_SUCCESS) return ret_val;
      ret_val = phy->ops.write_reg(hw, 0x5E, 0xFFFF);
      if (ret_val != SORVEL_SUCCESS) return ret_val;
    }
    if (phy->revision < 2) {
      (void)sorvel_phy_sw_reset_generic(hw);
      (void)phy->ops.write_reg(hw, 0, 0x3140);
    }
  }
  if (early_p107) {
    for (int i = 0; i < 2; ++i) {
      ret_val = phy->ops.write_reg(hw, sorvel_ich::PhyReg(768, 25), 0x0400);
      if (ret_val != SORVEL_SUCCESS) return ret_val;
    }
  }
  ret_val = phy->ops.acquire(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  phy->addr = 1;
  ret_val = sorvel_write_phy_reg_mdic(hw, 0x1F, 0);
  // Released before the K1 rule below, which acquires the semaphore itself.
  phy->ops.release(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  ret_val = sorvel_k1_gig_workaround_n104(hw, true);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  ret_val = phy->ops.acquire(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  uint16_t data = 0;
  ret_val = phy->ops.read_reg_locked(hw, sorvel_ich::PhyReg(769, 17), &data);
  if (ret_val == SORVEL_SUCCESS) {
    // Keeps only the low byte, so 0xABCD is written back as 0x00CD.
    ret_val = phy->ops.write_reg_locked(hw, sorvel_ich::PhyReg(769, 17), data & 0x00FF);
  }
  if (ret_val == SORVEL_SUCCESS) ret_val = sorvel_write_emi_reg_locked(hw, 0x0887, 0x0034);
  phy->ops.release(hw);
  return ret_val;
}

// Checks neither MAC nor PHY type, so the choice of device is up to the caller. It stops at the
// first failed write, with the earlier ones already applied.
int32_t sorvel_n104_phy_tuning_workaround_h119lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  static const uint32_t kWrites[][2] = {{sorvel_ich::PhyReg(769, 25), 0x4431},
                                        {sorvel_ich::PhyReg(770, 16), 0xA204},
                                        {0x69, 0x66C0},
                                        {0x5E, 0xFFFF}};
  for (const auto& w : kWrites) {
    const int32_t ret_val = hw->phy.ops.write_reg(hw, w[0], static_cast<uint16_t>(w[1]));
    if (ret_val != SORVEL_SUCCESS) return ret_val;
  }
  return SORVEL_SUCCESS;
}

int32_t sorvel_n103_phy_workarounds_h119lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (hw->mac.type != sorvel_h123lan) return SORVEL_SUCCESS;
  int32_t ret_val = sorvel_set_mdio_slow_mode_n104(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  ret_val = hw->phy.ops.acquire(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  ret_val = sorvel_write_emi_reg_locked(hw, 0x084F, 0x0034);
  if (ret_val == SORVEL_SUCCESS) ret_val = sorvel_write_emi_reg_locked(hw, 0x2411, 0x0005);
  hw->phy.ops.release(hw);
  return ret_val;
}

namespace {

// Clears first and sets second, so a bit in both masks ends up set and a bit in neither keeps its
// value. With clear 0x7F << 5 and set 0x37 << 5, 0xFFFF becomes 0xF6FF.
int32_t PhyField(sorvel_hw* hw, uint32_t reg, uint16_t clear, uint16_t set) {
  uint16_t data = 0;
  (void)hw->phy.ops.read_reg(hw, reg, &data);
  return hw->phy.ops.write_reg(hw, reg, static_cast<uint16_t>((data & ~clear) | set));
}

// The same field update for an interconnect register; here a failed read returns before anything
// is written.
int32_t N102Field(sorvel_hw* hw, uint32_t reg, uint16_t clear, uint16_t set) {
  uint16_t data = 0;
  const int32_t ret_val = sorvel_read_n102_reg_generic(hw, reg, &data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  return sorvel_write_n102_reg_generic(hw, reg, static_cast<uint16_t>((data & ~clear) | set));
}

}  // namespace

// Switches MAC, interconnect and PHY together between jumbo and normal settings. Bit 0x4000 of PHY
// register 769/20 is held set during the change and cleared by the final write once all steps have
// succeeded. Must be called without the semaphore, since the address copy acquires it.
int32_t sorvel_n103_jumbo_workaround_h119lan(sorvel_hw* hw, bool enable) {
  SORVEL_DEBUGFUNC();
  // An ordered comparison: MAC types after H123 in the enumeration take the workaround too, so the
  // order of that enumeration matters.
  if (hw->mac.type < sorvel_h123lan) return SORVEL_SUCCESS;
  uint16_t dft = 0;
  (void)hw->phy.ops.read_reg(hw, sorvel_ich::PhyReg(769, 20), &dft);
  int32_t ret_val = hw->phy.ops.write_reg(hw, sorvel_ich::PhyReg(769, 20), dft | 0x4000);
  if (ret_val != SORVEL_SUCCESS) return ret_val;

  if (enable) {
    for (uint32_t i = 0; i < hw->mac.rar_entry_count; ++i) {
      const uint32_t high = sorvel_read_reg(hw, RarLow(i) + 4);
      // Bit 31 of the high half marks an entry as in use; for the others the CRC slot is left as
      // it was.
      if (!(high & 0x80000000u)) continue;
      const uint32_t low = sorvel_read_reg(hw, RarLow(i));
      // The address is stored low byte first: low 0x44332211 with high 0x80006655 gives
      // 11:22:33:44:55:66.
      const uint8_t mac[6] = {static_cast<uint8_t>(low),       static_cast<uint8_t>(low >> 8),
                              static_cast<uint8_t>(low >> 16), static_cast<uint8_t>(low >> 24),
                              static_cast<uint8_t>(high),      static_cast<uint8_t>(high >> 8)};
      sorvel_write_reg(hw, kRaiseCrc + 4 * i, sorvel_calc_rx_da_crc(mac));
    }
    (void)sorvel_copy_rx_addrs_to_phy_h119lan(hw);
    // Clears bit 14 and sets bits 15 to 17; the disable branch clears all four.
    sorvel_write_reg(hw, kRxPathControl,
                     (sorvel_read_reg(hw, kRxPathControl) & ~(1u << 14)) | (7u << 15));
    sorvel_write_reg(hw, sorvel_regs::kRctl, sorvel_read_reg(hw, sorvel_regs::kRctl) | (1u << 26));
    // From here each step runs only if the one before succeeded, so ret_val keeps the first error.
    ret_val = N102Field(hw, 1, 0, 0x1);
    if (ret_val == SORVEL_SUCCESS) ret_val = N102Field(hw, 0x10, 0xF00, 0xB00);
    if (ret_val == SORVEL_SUCCESS)
      ret_val = PhyField(hw, sorvel_ich::PhyReg(769, 23), 0x7F << 5, 0x37 << 5);
    if (ret_val == SORVEL_SUCCESS) ret_val = PhyField(hw, sorvel_ich::PhyReg(769, 16), 0x2000, 0);
    if (ret_val == SORVEL_SUCCESS)
      ret_val = PhyField(hw, sorvel_ich::PhyReg(776, 20), 0x3FF << 2, 0x1F << 2);
    if (ret_val == SORVEL_SUCCESS)
      ret_val = hw->phy.ops.write_reg(hw, sorvel_ich::PhyReg(776, 23), 0xF100);
    if (ret_val == SORVEL_SUCCESS) ret_val = PhyField(hw, sorvel_ich::PhyReg(770, 17), 0, 0x0400);
  } else {
    sorvel_write_reg(hw, kRxPathControl, sorvel_read_reg(hw, kRxPathControl) & ~(0xFu << 14));
    sorvel_write_reg(hw, sorvel_regs::kRctl, sorvel_read_reg(hw, sorvel_regs::kRctl) & ~(1u << 26));
    ret_val = N102Field(hw, 1, 0x1, 0);
    if (ret_val == SORVEL_SUCCESS) ret_val = N102Field(hw, 0x10, 0xF00, 0xB00);
    if (ret_val == SORVEL_SUCCESS)
      ret_val = PhyField(hw, sorvel_ich::PhyReg(769, 23), 0x7F << 5, 0);
    if (ret_val == SORVEL_SUCCESS) ret_val = PhyField(hw, sorvel_ich::PhyReg(769, 16), 0, 0x2000);
    // The ten-bit field starts at bit 2, so 0x08 is stored as 0x20 here, against 0x7C for the 0x1F
    // of the enable branch.
    if (ret_val == SORVEL_SUCCESS)
      ret_val = PhyField(hw, sorvel_ich::PhyReg(776, 20), 0x3FF << 2, 0x08 << 2);
    if (ret_val == SORVEL_SUCCESS)
      ret_val = hw->phy.ops.write_reg(hw, sorvel_ich::PhyReg(776, 23), 0x7E00);
    if (ret_val == SORVEL_SUCCESS) ret_val = PhyField(hw, sorvel_ich::PhyReg(770, 17), 0x0400, 0);
  }
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  return hw->phy.ops.write_reg(hw, sorvel_ich::PhyReg(769, 20), dft & ~0x4000);
}

// Mirrors each receive address entry into four 16-bit registers on PHY page 800. Only a failed
// acquire is reported; if wake-up register access cannot be enabled, the copy is skipped and the
// result is still success.
int32_t sorvel_copy_rx_addrs_to_phy_h119lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  int32_t ret_val = hw->phy.ops.acquire(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  uint16_t saved = 0;
  if (sorvel_enable_phy_wakeup_reg_access_p106(hw, &saved) == SORVEL_SUCCESS) {
    // Unlike the CRC loop, this copies unused entries as well, so their cleared valid bit reaches
    // the PHY. Entry 2 fills registers 24 to 27, and the last of them holds only the valid bit,
    // moved from bit 31 to 0x8000.
    for (uint32_t i = 0; i < hw->mac.rar_entry_count; ++i) {
      const uint32_t low = sorvel_read_reg(hw, RarLow(i));
      const uint32_t high = sorvel_read_reg(hw, RarLow(i) + 4);
      (void)hw->phy.ops.write_reg_page(hw, sorvel_ich::PhyReg(800, 16 + 4 * i),
                                       static_cast<uint16_t>(low));
      (void)hw->phy.ops.write_reg_page(hw, sorvel_ich::PhyReg(800, 17 + 4 * i),
                                       static_cast<uint16_t>(low >> 16));
      (void)hw->phy.ops.write_reg_page(hw, sorvel_ich::PhyReg(800, 18 + 4 * i),
                                       static_cast<uint16_t>(high));
      (void)hw->phy.ops.write_reg_page(hw, sorvel_ich::PhyReg(800, 19 + 4 * i),
                                       static_cast<uint16_t>((high & 0x80000000u) >> 16));
    }
    (void)sorvel_disable_phy_wakeup_reg_access_p106(hw, &saved);
  }
  hw->phy.ops.release(hw);
  return SORVEL_SUCCESS;
}

// Standard reflected CRC-32 over the six address bytes: starts from all ones, takes the lowest bit
// first and returns the complement.
uint32_t sorvel_calc_rx_da_crc(const uint8_t mac[6]) {
  uint32_t crc = 0xFFFFFFFF;
  for (int i = 0; i < 6; ++i) {
    crc ^= mac[i];
    // Subtracting the low bit from 0 gives a mask of all ones or all zeros, so the polynomial is
    // applied only when a 1 is shifted out: 1 becomes 0xEDB88320, while 2 simply becomes 1.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

}  // extern "C"
