// Clearing the statistics: every statistics register is read-to-clear, so reading them in turn
// zeroes them; on T104 and T106 the PHY's own counters are read as well.
#include <initializer_list>

#include "tarvo_api.h"
#include "tarvo_common.h"
#include "tarvo_osdep.h"
#include "tarvo_slots.h"

namespace {

// Discards every value it reads, because the read itself does the work. The clearing function
// takes the MAC registers first, using this helper for evenly spaced runs and choosing between two
// address sets by whether the MAC type is t101. The PHY part comes last and goes through the phy
// slot table instead of the register space. No read is checked, so the result is success whatever
// the hardware returns.
void ReadRange(tarvo_hw* hw, uint32_t first, uint32_t count, uint32_t step) {
  for (uint32_t i = 0; i < count; ++i) (void)tarvo_read_reg(hw, first + step * i);
}

// The PHY's counters on MMD 3.
constexpr uint32_t kPhyCounters[] = {0xE810, 0xE811, 0xE820, 0xE821};

}  // namespace

extern "C" {

int32_t tarvo_clear_hw_cntrs_generic(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  const bool t101 = hw->mac.type == tarvo_mac_t101;

  ReadRange(hw, 0x4000, 3, 4);  // 0x4000, 0x4004, 0x4008
  (void)tarvo_read_reg(hw, 0x4010);
  ReadRange(hw, 0x3FA0, 8, 4);
  for (uint32_t reg : {0x4034u, 0x4038u, 0x4040u, 0x3F60u, 0x3F68u}) (void)tarvo_read_reg(hw, reg);
  if (t101) {
    (void)tarvo_read_reg(hw, 0xCF60);
    (void)tarvo_read_reg(hw, 0xCF68);
  } else {
    (void)tarvo_read_reg(hw, 0x41A4);
    (void)tarvo_read_reg(hw, 0x41A8);
  }
  // Eight entries in each bank at a stride of 4, so the first bank runs from 0x3F00 to 0x3F1C and
  // the next begins at 0x3F20.
  for (uint32_t i = 0; i < 8; ++i) {
    (void)tarvo_read_reg(hw, 0x3F00 + 4 * i);
    (void)tarvo_read_reg(hw, 0x3F20 + 4 * i);
    if (t101) {
      (void)tarvo_read_reg(hw, 0xCF00 + 4 * i);
      (void)tarvo_read_reg(hw, 0xCF20 + 4 * i);
    } else {
      (void)tarvo_read_reg(hw, 0x4140 + 4 * i);
      (void)tarvo_read_reg(hw, 0x4160 + 4 * i);
    }
  }
  if (!t101) ReadRange(hw, 0x3240, 8, 4);
  ReadRange(hw, 0x405C, 10, 4);
  ReadRange(hw, 0x4088, 4, 4);
  if (t101) ReadRange(hw, 0x3FC0, 8, 4);
  ReadRange(hw, 0x40A4, 6, 4);
  (void)tarvo_read_reg(hw, 0xCF90);
  (void)tarvo_read_reg(hw, 0x40C0);
  (void)tarvo_read_reg(hw, 0x40C4);
  ReadRange(hw, 0x40D0, 10, 4);
  // Sixteen blocks 0x40 apart: i = 15 reads 0x13F0 in the first bank. The 0x8700 pairs are packed
  // 8 bytes apart instead, ending at 0x8778 and 0x877C.
  for (uint32_t i = 0; i < 16; ++i) {
    (void)tarvo_read_reg(hw, 0x1030 + 0x40 * i);
    (void)tarvo_read_reg(hw, 0x6030 + 0x40 * i);
    if (t101) {
      (void)tarvo_read_reg(hw, 0x1034 + 0x40 * i);
      (void)tarvo_read_reg(hw, 0x6034 + 0x40 * i);
    } else {
      (void)tarvo_read_reg(hw, 0x1034 + 0x40 * i);
      (void)tarvo_read_reg(hw, 0x1038 + 0x40 * i);
      (void)tarvo_read_reg(hw, 0x8700 + 8 * i);
      (void)tarvo_read_reg(hw, 0x8704 + 8 * i);
      (void)tarvo_read_reg(hw, 0x1430 + 0x40 * i);
    }
  }

  if ((hw->mac.type == tarvo_mac_t104 || hw->mac.type == tarvo_mac_t106) &&
      !hw->mac.reduced_device) {
    // An id of 0 is taken as a PHY not yet identified, so identification runs before its registers
    // are read. Its result is ignored and the reads below are tried either way.
    if (hw->phy.id == 0) (void)tarvo_identify_phy(hw);
    for (uint32_t reg : kPhyCounters) {
      uint16_t value = 0;
      (void)TARVO_CALL(hw, phy, read_reg, TARVO_NOT_IMPLEMENTED, reg, TARVO_MDIO_MMD_PCS, &value);
    }
  }
  return TARVO_SUCCESS;
}

}  // extern "C"
