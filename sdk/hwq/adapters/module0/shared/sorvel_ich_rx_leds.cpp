// The chipset LANs' receive addresses (with the entries the firmware shares), the multicast
// table copy in the PHY, the manageability mode, the LEDs and the statistics counters.
#include "sorvel_api.h"
#include "sorvel_ich.h"
#include "sorvel_ich_regs.h"
#include "sorvel_mac_generic.h"
#include "sorvel_nvm.h"
#include "sorvel_osdep.h"
#include "sorvel_phy.h"
#include "sorvel_phy_link.h"

namespace {

// Programs receive addresses, the PHY's copy of the multicast table and the LEDs, and clears
// statistics by reading them. Registers shared with firmware or the PHY are reached under the
// software flag, and shared address entries are read back to see whether the write took effect.
// The LED functions replay three register values that sorvel_id_led_init_h122lan computes, so it
// must run before them. Depending on the chipset and PHY, those values go to a PHY register or to
// the MAC's LED register.
constexpr uint32_t kRal0 = 0x05400;
constexpr uint32_t kSharedRal = 0x05438;  // shared entry 1 of H123
// Sits in the high word of an entry, above the last two address bytes.
constexpr uint32_t kRarValid = 0x80000000u;
constexpr uint16_t kLedDefault = 0x1981;
constexpr uint32_t kStatsCleared[] = {0x04004, 0x0400C, 0x04034, 0x0403C, 0x040F8, 0x040FC,
                                      0x040B4, 0x040B8, 0x040BC, 0x04100, 0x04124};

// The first address byte lands in the lowest bits. 02:11:22:33:44:55 gives low 0x33221102 and high
// 0x80005544. An all-zero address gets no valid bit, so writing it disables the entry.
void SplitAddress(const uint8_t* addr, uint32_t* low, uint32_t* high) {
  *low = static_cast<uint32_t>(addr[0]) | static_cast<uint32_t>(addr[1]) << 8 |
         static_cast<uint32_t>(addr[2]) << 16 | static_cast<uint32_t>(addr[3]) << 24;
  *high = static_cast<uint32_t>(addr[4]) | static_cast<uint32_t>(addr[5]) << 8;
  if (*low || *high) *high |= kRarValid;
}

// The low word goes first, since the high word carries the valid bit; the flushes keep the two
// writes in that order on the device.
void WritePair(sorvel_hw* hw, uint32_t reg, uint32_t low, uint32_t high) {
  sorvel_write_reg(hw, reg, low);
  sorvel_write_flush(hw);
  sorvel_write_reg(hw, reg + 4, high);
  sorvel_write_flush(hw);
}

// Writes the pair under the software flag and reads it back once the flag is released.
bool WriteShared(sorvel_hw* hw, uint32_t reg, uint32_t low, uint32_t high) {
  // Without the flag nothing is written. The caller gets the same false as for a write that did
  // not stick.
  if (sorvel_acquire_swflag_h119lan(hw) != SORVEL_SUCCESS) return false;
  WritePair(hw, reg, low, high);
  sorvel_release_swflag_h119lan(hw);
  return sorvel_read_reg(hw, reg) == low && sorvel_read_reg(hw, reg + 4) == high;
}

int32_t Failed(uint32_t index, const char* caller) {
  HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: Failed to write receive address at index %d\n", caller,
                static_cast<int>(index));
  return SORVEL_ERR_CONFIG;
}

}  // namespace

extern "C" {

// Compares the whole three-bit mode field with 2. FWSM 0x8004 gives true, while 0x8006 has mode 3
// and gives false.
bool sorvel_check_mng_mode_h119lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  const uint32_t fwsm = sorvel_read_reg(hw, sorvel_ich::kFwsm);
  return (fwsm & sorvel_ich::kFwsmFirmwareValid) && ((fwsm >> 1) & 0x7) == 2;
}

// Tests bit 2 alone, so other modes containing that bit also count: both 0x8004 and 0x8006 give
// true.
bool sorvel_check_mng_mode_h122lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  const uint32_t fwsm = sorvel_read_reg(hw, sorvel_ich::kFwsm);
  return (fwsm & sorvel_ich::kFwsmFirmwareValid) && (fwsm & 0x4);
}

// Entry 0 belongs to the driver and is written without the flag or a read-back. Higher entries are
// shared and may be refused by the firmware; a null address or an index at or past rar_entry_count
// returns SORVEL_ERR_CONFIG.
int32_t sorvel_rar_set_h123lan(sorvel_hw* hw, uint8_t* addr, uint32_t index) {
  SORVEL_DEBUGFUNC();
  uint32_t low = 0, high = 0;
  if (addr == nullptr) return Failed(index, __func__);
  SplitAddress(addr, &low, &high);
  if (index == 0) {
    WritePair(hw, kRal0, low, high);
    return SORVEL_SUCCESS;
  }
  if (index < hw->mac.rar_entry_count) {
    // Shared entries have their own block, numbered from 1: index 1 is at 0x05438 and index 2 at
    // 0x05440.
    if (WriteShared(hw, kSharedRal + 8 * (index - 1), low, high)) return SORVEL_SUCCESS;
    SORVEL_DEBUGOUT("SHRA[%d] might be locked by Zelt - FWSM=0x%8.8x\n",
                    static_cast<int>(index - 1), sorvel_read_reg(hw, sorvel_ich::kFwsm));
  }
  return Failed(index, __func__);
}

// Differs from the H123 variant in that shared entries directly follow entry 0, so index 1 is at
// 0x05408, and in that the firmware's lock field is checked before writing.
int32_t sorvel_rar_set_h124(sorvel_hw* hw, uint8_t* addr, uint32_t index) {
  SORVEL_DEBUGFUNC();
  uint32_t low = 0, high = 0;
  if (addr == nullptr) return Failed(index, __func__);
  SplitAddress(addr, &low, &high);
  if (index == 0) {
    WritePair(hw, kRal0, low, high);
    return SORVEL_SUCCESS;
  }
  if (index < hw->mac.rar_entry_count) {
    // Lock value 0 leaves all shared entries open and 1 closes them all. A higher value is the
    // last index that may be written: with 3, indexes 1 to 3 pass and 4 is refused.
    const uint32_t lock = (sorvel_read_reg(hw, sorvel_ich::kFwsm) >> 7) & 0x7;
    if (lock != 1 && (lock == 0 || lock >= index) &&
        WriteShared(hw, kRal0 + 8 * index, low, high)) {
      return SORVEL_SUCCESS;
    }
  }
  return Failed(index, __func__);
}

// The generic update must come first, because the loop copies mta_shadow into the PHY afterwards.
// If the flag cannot be taken, the PHY keeps its old table and the caller is not told.
void sorvel_update_mc_addr_list_h123lan(sorvel_hw* hw, uint8_t* addresses, uint32_t count) {
  SORVEL_DEBUGFUNC();
  sorvel_update_mc_addr_list_generic(hw, addresses, count);
  if (hw->phy.ops.acquire(hw) != SORVEL_SUCCESS) return;
  uint16_t saved = 0;
  // The value stored in saved is handed back to the disable call, so the two calls must stay
  // paired around the page writes.
  if (sorvel_enable_phy_wakeup_reg_access_p106(hw, &saved) == SORVEL_SUCCESS) {
    for (uint32_t i = 0; i < hw->mac.mta_reg_count; ++i) {
      // PHY registers hold 16 bits, so each table word takes two of them, low half first: word 1
      // goes to registers 130 and 131 of page 800.
      const uint32_t word = hw->mac.mta_shadow[i];
      (void)hw->phy.ops.write_reg_page(hw, sorvel_ich::PhyReg(800, 128 + 2 * i),
                                       static_cast<uint16_t>(word));
      (void)hw->phy.ops.write_reg_page(hw, sorvel_ich::PhyReg(800, 129 + 2 * i),
                                       static_cast<uint16_t>(word >> 16));
    }
    (void)sorvel_disable_phy_wakeup_reg_access_p106(hw, &saved);
  }
  hw->phy.ops.release(hw);
}

// A failed read is turned into 0xFFFF, which then falls under the same rule as a blank word and
// yields the default. The function therefore always succeeds with a usable value.
int32_t sorvel_valid_led_default_h119lan(sorvel_hw* hw, uint16_t* data) {
  SORVEL_DEBUGFUNC();
  if (hw->nvm.ops.read(hw, 0x04, 1, data) != SORVEL_SUCCESS) *data = 0xFFFF;
  if (*data == 0 || *data == 0xFFFF) *data = kLedDefault;
  return SORVEL_SUCCESS;
}

// Each of four LEDs has a four-bit code in the settings and a five-bit field in the register
// value. The code may replace the field in mode1, in mode2 or in both; otherwise the field keeps
// its current register setting.
int32_t sorvel_id_led_init_h122lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_mac_info* mac = &hw->mac;
  uint16_t settings = 0;
  const int32_t ret_val = hw->nvm.ops.valid_led_default(hw, &settings);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  mac->ledctl_default = sorvel_read_reg(hw, sorvel_ich::kLedctl);
  mac->ledctl_mode1 = mac->ledctl_default;
  mac->ledctl_mode2 = mac->ledctl_default;
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t code = (settings >> (i * 4)) & 0xF;
    const uint32_t shift = i * 5;
    const uint32_t field = 0x1Fu << shift;
    // With settings 0x1981, LED 1 has code 8: mode1 gets 10 and mode2 gets 2 at bit 5. LED 2 has
    // code 9 and gets 10 in both. LEDs 0 and 3 have code 1 and stay unchanged.
    if (code >= 4 && code <= 6) mac->ledctl_mode1 = (mac->ledctl_mode1 & ~field) | (2u << shift);
    if (code >= 7 && code <= 9) mac->ledctl_mode1 = (mac->ledctl_mode1 & ~field) | (10u << shift);
    if (code == 2 || code == 5 || code == 8) {
      mac->ledctl_mode2 = (mac->ledctl_mode2 & ~field) | (2u << shift);
    }
    if (code == 3 || code == 6 || code == 9) {
      mac->ledctl_mode2 = (mac->ledctl_mode2 & ~field) | (10u << shift);
    }
  }
  return SORVEL_SUCCESS;
}

namespace {

int32_t LedP104(sorvel_hw* hw, uint16_t value) {
  return hw->phy.ops.write_reg(hw, 27, value);
}

int32_t LedMac(sorvel_hw* hw, uint32_t value) {
  sorvel_write_reg(hw, sorvel_ich::kLedctl, value);
  return SORVEL_SUCCESS;
}

// The PHY LED register with the polarity of every LED in mode 2 flipped while there is no link.
int32_t LedPhy(sorvel_hw* hw, uint32_t mode) {
  // The register is 16 bits wide; the three LED fields handled below occupy bits 0 to 14.
  uint16_t data = static_cast<uint16_t>(mode);
  if (!(sorvel_read_reg(hw, sorvel_ich::kStatus) & 0x2)) {
    for (uint32_t i = 0; i < 3; ++i) {
      const uint32_t shift = i * 5;
      // Flipping bit 3 turns 2 into 10 and 10 into 2. Both pass the test, because their low three
      // bits are 2.
      if (((data >> shift) & 0x7) == 2) data = static_cast<uint16_t>(data ^ (0x8u << shift));
    }
  }
  return hw->phy.ops.write_reg(hw, sorvel_ich::kLedConfig, data);
}

}  // namespace

// A p104 PHY drives the LEDs through its own register 27, where 0 ends the override. With other
// PHYs the MAC register gets back the value saved at initialisation.
int32_t sorvel_cleanup_led_h119lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (hw->phy.type == sorvel_phy_p104) return LedP104(hw, 0);
  return LedMac(hw, hw->mac.ledctl_default);
}

// Uses mode2 as the "on" pattern; sorvel_led_off_h119lan uses mode1.
int32_t sorvel_led_on_h119lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (hw->phy.type == sorvel_phy_p104) return LedP104(hw, 0x27);
  return LedMac(hw, hw->mac.ledctl_mode2);
}

int32_t sorvel_led_off_h119lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (hw->phy.type == sorvel_phy_p104) return LedP104(hw, 0x26);
  return LedMac(hw, hw->mac.ledctl_mode1);
}

// Writes mode1 as it stands, without the no-link polarity change that the on and off functions
// apply through LedPhy.
int32_t sorvel_setup_led_h122lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  return hw->phy.ops.write_reg(hw, sorvel_ich::kLedConfig,
                               static_cast<uint16_t>(hw->mac.ledctl_mode1));
}

// Puts back the low 16 bits of the value read from the MAC's LED register at initialisation.
int32_t sorvel_cleanup_led_h122lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  return hw->phy.ops.write_reg(hw, sorvel_ich::kLedConfig,
                               static_cast<uint16_t>(hw->mac.ledctl_default));
}

// The link state is sampled at the time of the call, so a later link change does not alter what
// was written.
int32_t sorvel_led_on_h122lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  return LedPhy(hw, hw->mac.ledctl_mode2);
}

int32_t sorvel_led_off_h122lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  return LedPhy(hw, hw->mac.ledctl_mode1);
}

// The MAC counters are always read; the PHY counters follow only for types from p109 to p111,
// which relies on the order of that enumeration. If the flag cannot be taken, the PHY counters are
// left as they are.
void sorvel_clear_hw_cntrs_h119lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_clear_hw_cntrs_base_generic(hw);
  // The read itself clears the counter, so the value is dropped.
  for (uint32_t reg : kStatsCleared) (void)sorvel_read_reg(hw, reg);
  if (hw->phy.type < sorvel_phy_p109 || hw->phy.type > sorvel_phy_p111) return;
  if (hw->phy.ops.acquire(hw) != SORVEL_SUCCESS) return;
  // The page is selected once and the page accessors then rely on it, so nothing in the loop may
  // change it.
  if (hw->phy.ops.set_page(hw, static_cast<uint16_t>(778 << 5)) == SORVEL_SUCCESS) {
    // Each entry is the first of two neighbouring registers, read as reg and reg + 1: 16 and 17 up
    // to 29 and 30. Register 22 belongs to no pair.
    static const uint32_t kPairs[] = {16, 18, 20, 23, 25, 27, 29};
    for (uint32_t reg : kPairs) {
      uint16_t data = 0;
      (void)hw->phy.ops.read_reg_page(hw, sorvel_ich::PhyReg(778, reg), &data);
      (void)hw->phy.ops.read_reg_page(hw, sorvel_ich::PhyReg(778, reg + 1), &data);
    }
  }
  hw->phy.ops.release(hw);
}

}  // extern "C"
