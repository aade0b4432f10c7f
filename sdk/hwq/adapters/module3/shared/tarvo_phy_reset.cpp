// PHY resets: the generic reset through the PHY XS control register, and the NL PHY's reset
// followed by its initialisation sequence from the adapter EEPROM.
#include "tarvo_api.h"
#include "tarvo_common.h"
#include "tarvo_osdep.h"
#include "tarvo_phy.h"
#include "tarvo_slots.h"

namespace {

// Thirty polls of 100 ms give the generic reset about 3 s to finish; the NL reset below gets 100
// polls of 10 ms, about 1 s.
constexpr uint32_t kGenericResetPolls = 30;
constexpr uint32_t kGenericResetPollMs = 100;
constexpr uint32_t kNlResetPolls = 100;
constexpr uint32_t kNlResetPollMs = 10;

// Control words of the NL sequence: a kind in bits 12-15 and a value in bits 0-11.
constexpr uint16_t kKindDelay = 0x0;
constexpr uint16_t kKindData = 0x1;
constexpr uint16_t kKindControl = 0xF;
constexpr uint16_t kControlStartOfList = 0x000;
constexpr uint16_t kControlEndOfList = 0xFFF;

// The word at *offset of the EEPROM, advancing the offset (16-bit, wrapping).
bool NextWord(tarvo_hw* hw, const char* caller, uint16_t* offset, uint16_t* word) {
  // The offset moves only after a successful read, so on failure it still names the word that the
  // message reports.
  if (tarvo_read_eeprom(hw, *offset, word) != TARVO_SUCCESS) {
    TARVO_DEBUGOUT_AS(caller, "eeprom read at offset %d failed\n", *offset);
    return false;
  }
  *offset = static_cast<uint16_t>(*offset + 1);
  return true;
}

}  // namespace

extern "C" {

int32_t tarvo_reset_phy_generic(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  if (hw->phy.type == tarvo_phy_unknown) {
    const int32_t status = tarvo_identify_phy_generic(hw);
    if (status != TARVO_SUCCESS) return status;
  }
  if (hw->phy.type == tarvo_phy_none) return TARVO_SUCCESS;
  // Only TARVO_ERR_OVERTEMP holds the reset back; any other result, TARVO_NOT_IMPLEMENTED
  // included, lets it go on. With reset_skip_overtemp set, the check is not made at all. The
  // skipped cases here and below return success although no reset took place.
  if (!hw->phy.reset_skip_overtemp &&
      TARVO_CALL(hw, phy, check_overtemp, TARVO_NOT_IMPLEMENTED) == TARVO_ERR_OVERTEMP)
    return TARVO_SUCCESS;
  if (tarvo_check_reset_blocked(hw)) return TARVO_SUCCESS;

  (void)tarvo_phy_table_write(hw, TARVO_MDIO_PHY_XS_CONTROL, TARVO_MDIO_MMD_PHY_XS,
                              TARVO_MDIO_PHY_XS_RESET);
  uint16_t control = TARVO_MDIO_PHY_XS_RESET;
  for (uint32_t i = 0; i < kGenericResetPolls; ++i) {
    tarvo_msec_delay(kGenericResetPollMs);
    // The read's status is ignored, so control is first refilled with the reset bit: a read that
    // fails without storing a value then counts as "still resetting" and not as done.
    control = TARVO_MDIO_PHY_XS_RESET;
    (void)tarvo_phy_table_read(hw, TARVO_MDIO_PHY_XS_CONTROL, TARVO_MDIO_MMD_PHY_XS, &control);
    if ((control & TARVO_MDIO_PHY_XS_RESET) == 0) {
      tarvo_usec_delay(2);
      break;
    }
  }
  if ((control & TARVO_MDIO_PHY_XS_RESET) != 0) {
    TARVO_DEBUGOUT("PHY reset polling failed to complete.\n\n");
    return TARVO_ERR_RESET_FAILED;
  }
  return TARVO_SUCCESS;
}

// Works in two stages: it sets the reset bit and waits for it to clear, then plays the EEPROM's
// list of delays and register writes. An error in the second stage leaves the writes made so far
// in place.
int32_t tarvo_reset_phy_nl(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  if (tarvo_check_reset_blocked(hw)) return TARVO_SUCCESS;

  // Starting from 0 means that a read which stores nothing leads to a write of the reset bit
  // alone.
  uint16_t control = 0;
  (void)tarvo_phy_table_read(hw, TARVO_MDIO_PHY_XS_CONTROL, TARVO_MDIO_MMD_PHY_XS, &control);
  (void)tarvo_phy_table_write(hw, TARVO_MDIO_PHY_XS_CONTROL, TARVO_MDIO_MMD_PHY_XS,
                              static_cast<uint16_t>(control | TARVO_MDIO_PHY_XS_RESET));
  bool done = false;
  for (uint32_t i = 0; i < kNlResetPolls && !done; ++i) {
    control = TARVO_MDIO_PHY_XS_RESET;
    (void)tarvo_phy_table_read(hw, TARVO_MDIO_PHY_XS_CONTROL, TARVO_MDIO_MMD_PHY_XS, &control);
    done = (control & TARVO_MDIO_PHY_XS_RESET) == 0;
    if (!done) tarvo_msec_delay(kNlResetPollMs);
  }
  if (!done) {
    TARVO_DEBUGOUT("PHY reset did not complete.\n");
    return TARVO_ERR_PHY;
  }

  uint16_t list_offset = 0;
  uint16_t offset = 0;
  const int32_t status = tarvo_get_sfp_init_sequence_offsets(hw, &list_offset, &offset);
  if (status != TARVO_SUCCESS) return status;

  uint16_t word = 0;
  if (!NextWord(hw, __func__, &offset, &word)) return TARVO_ERR_PHY;  // block check word
  // Only an end word, an unknown kind or control value, or a failed read leaves this loop. As an
  // example, 0x0032 waits 50 ms; 0x1002, 0xC000, a, b writes a to register 0xC000 and b to 0xC001;
  // 0xFFFF ends the list with success.
  for (;;) {
    if (!NextWord(hw, __func__, &offset, &word)) return TARVO_ERR_PHY;
    const uint16_t kind = word >> 12;
    const uint16_t value = word & 0x0FFF;
    if (kind == kKindDelay) {
      TARVO_DEBUGOUT("DELAY: %d MS\n", value);
      tarvo_msec_delay(value);
    } else if (kind == kKindData) {
      TARVO_DEBUGOUT("DATA:\n");
      uint16_t reg = 0;
      if (!NextWord(hw, __func__, &offset, &reg)) return TARVO_ERR_PHY;
      // The register word has already been consumed, so a data word with count 0 skips that word
      // and writes nothing.
      for (uint16_t i = 0; i < value; ++i) {
        uint16_t data = 0;
        if (!NextWord(hw, __func__, &offset, &data)) return TARVO_ERR_PHY;
        (void)tarvo_phy_table_write(hw, reg, TARVO_MDIO_MMD_PMA_PMD, data);
        TARVO_DEBUGOUT("Wrote %4.4x to %4.4x\n", data, reg);
        reg = static_cast<uint16_t>(reg + 1);
      }
    } else if (kind == kKindControl) {
      TARVO_DEBUGOUT("CONTROL:\n");
      if (value == kControlEndOfList) {
        TARVO_DEBUGOUT("EOL\n");
        return TARVO_SUCCESS;
      }
      if (value != kControlStartOfList) {
        TARVO_DEBUGOUT("Bad control value\n");
        return TARVO_ERR_PHY;
      }
      // A start word changes no state; reading simply goes on with the next word.
      TARVO_DEBUGOUT("SOL\n");
    } else {
      TARVO_DEBUGOUT("Bad control type\n");
      return TARVO_ERR_PHY;
    }
  }
}

}  // extern "C"
