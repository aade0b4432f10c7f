// T102 MAC reset: stop, PHY and module set-up, the reset passes, then the link-control values
// saved at the first reset restored at every later one, and the station and SAN addresses.
#include "tarvo_api.h"
#include "tarvo_common.h"
#include "tarvo_eeprom.h"
#include "tarvo_osdep.h"
#include "tarvo_slots.h"
#include "tarvo_t102.h"

namespace {

// Stops the adapter, runs the PHY and module hooks, resets the MAC, then brings the AUTOC and
// AUTOC2 link registers into line with the copies kept in hw->mac. The first call records those
// copies, and later calls write them back where the registers differ. A failed reset pass is
// returned only after the link values and addresses have been handled, whereas a failed stop or
// AUTOC write ends the call at once.
constexpr uint32_t kT102ResetSettleMs = 50;
constexpr uint32_t kAutoc2PowerDownBits = 0x70000000;  // bits 28-30

}  // namespace

extern "C" {

int32_t tarvo_reset_hw_t102(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  int32_t status = tarvo_stop_adapter(hw);
  if (status != TARVO_SUCCESS) return status;
  tarvo_clear_tx_pending(hw);

  status = TARVO_CALL(hw, phy, init, TARVO_NOT_IMPLEMENTED);
  // The flag is cleared whatever the hook returns, so each request gets one attempt.
  if (hw->phy.sfp_setup_needed) {
    status = TARVO_CALL(hw, mac, setup_sfp, TARVO_NOT_IMPLEMENTED);
    hw->phy.sfp_setup_needed = false;
  }
  if (!hw->phy.reset_disable) TARVO_RUN(hw, phy, reset);

  // Sampled before the reset passes, because the mode in use at that moment may have to be merged
  // into stored_autoc below.
  const uint32_t mode_before = tarvo_read_reg(hw, TARVO_AUTOC) & TARVO_AUTOC_LMS_MASK;
  const int32_t reset_status = tarvo_reset_mac_passes(
      hw, __func__, "Reset polling failed to complete.\n", 0, kT102ResetSettleMs);
  if (reset_status != TARVO_SUCCESS) status = reset_status;

  const uint32_t autoc = tarvo_read_reg(hw, TARVO_AUTOC);
  uint32_t autoc2 = tarvo_read_reg(hw, TARVO_AUTOC2);
  if ((autoc2 & kAutoc2PowerDownBits) != 0) {
    autoc2 &= ~kAutoc2PowerDownBits;
    tarvo_write_reg(hw, TARVO_AUTOC2, autoc2);
    tarvo_write_flush(hw);
  }

  if (!hw->mac.link_settings_stored) {
    hw->mac.stored_autoc = autoc;
    hw->mac.stored_autoc2 = autoc2;
    hw->mac.link_settings_stored = true;
  } else {
    if ((hw->phy.multispeed_fiber && tarvo_mng_enabled(hw)) || hw->wol_enabled) {
      hw->mac.stored_autoc = (hw->mac.stored_autoc & ~TARVO_AUTOC_LMS_MASK) | mode_before;
    }
    if (hw->mac.stored_autoc != autoc) {
      const int32_t write_status =
          TARVO_CALL(hw, mac, prot_autoc_write, TARVO_NOT_IMPLEMENTED, hw->mac.stored_autoc, false);
      if (write_status != TARVO_SUCCESS) return write_status;
    }
    // Only the upper half is compared and restored: current 0x00011234 with stored 0x00025678 is
    // written as 0x00021234.
    if ((autoc2 & 0xFFFF0000) != (hw->mac.stored_autoc2 & 0xFFFF0000)) {
      tarvo_write_reg(hw, TARVO_AUTOC2, (autoc2 & 0xFFFF) | (hw->mac.stored_autoc2 & 0xFFFF0000));
    }
  }

  tarvo_reset_addresses(hw);
  return status;
}

}  // extern "C"
