// Small routines that several of the shared code's files need alike: MAC-type classes of the
// G113-G117 family, a read-modify-write of a MAC register, the media and reset-block checks,
// and the entry of a PHY register script.
#pragma once
#include <cstdint>

#include "sorvel_hw.h"
#include "sorvel_osdep.h"

// G113 and G114: the dual-port members of the G113-G117 family.
inline bool sorvel_g113_is_dual(const sorvel_hw* hw) {
  return hw->mac.type == sorvel_g113 || hw->mac.type == sorvel_g114;
}

// G115 to G117: the later members of the family.
inline bool sorvel_g113_is_later(const sorvel_hw* hw) {
  return hw->mac.type >= sorvel_g115 && hw->mac.type <= sorvel_g117;
}

inline bool sorvel_g113_is_g116_class(const sorvel_hw* hw) {
  return hw->mac.type == sorvel_g116 || hw->mac.type == sorvel_g117;
}

// Clears, then sets, bits of a MAC register.
inline void sorvel_update_reg(sorvel_hw* hw, uint32_t reg, uint32_t clear, uint32_t set) {
  sorvel_write_reg(hw, reg, (sorvel_read_reg(hw, reg) & ~clear) | set);
}

inline bool sorvel_is_copper(const sorvel_hw* hw) {
  return hw->phy.media_type == sorvel_media_type_copper;
}

// Whether the firmware blocks PHY resets now.
inline bool sorvel_phy_reset_blocked(sorvel_hw* hw) {
  return hw->phy.ops.check_reset_block(hw) != SORVEL_SUCCESS;
}

// One write of a PHY register script.
struct sorvel_phy_script_write {
  uint32_t reg;
  uint16_t value;
};
