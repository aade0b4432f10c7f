// Link set-up of dual-rate fiber modules: the highest requested speed first, then the lower one,
// switching the module's receive rate between the attempts; and the rate switch through the
// module's SFF-8472 soft rate-select bits.
#include "tarvo_api.h"
#include "tarvo_common.h"
#include "tarvo_i2c.h"
#include "tarvo_link.h"
#include "tarvo_osdep.h"
#include "tarvo_slots.h"

namespace {

// Brings up a link on a fiber module that can run at 10 Gb/s or 1 Gb/s. The set-up routine cuts
// the request down to what the MAC can do, then tries 10 Gb/s and, without a link, 1 Gb/s. An
// attempt sets the module's receive rate, lets it settle, programs the MAC, flaps the transmit
// laser and polls for link, in that order. Hardware steps go through the record's operation
// tables. The soft rate switch is a separate entry point that edits two module bytes over I2C.
constexpr uint8_t kMsfSoftRs0 = 0x6E;
constexpr uint8_t kMsfSoftRs1 = 0x76;
constexpr uint8_t kMsfSoftRsHighRate = 0x08;
constexpr uint32_t kMsfRateSettleMs = 40;
constexpr uint32_t kMsfLinkPollMs = 100;
constexpr uint32_t kMsfTenGigPolls = 5;

// The module's receive rate for `speed`, by media type.
void MsfSelectRate(tarvo_hw* hw, uint32_t speed, const char* caller) {
  switch (hw->phy.media_type) {
    case tarvo_media_fiber:
    case tarvo_media_fiber_fixed:
      TARVO_RUN(hw, mac, set_rate_select_speed, speed);
      break;
    case tarvo_media_fiber_qsfp:
      break;
    default:
      TARVO_DEBUGOUT_AS(caller, "Unexpected media type.\n");
      break;
  }
}

// One soft rate-select byte of the diagnostics page: bit 3 set for the high rate.
bool MsfWriteRateSelect(tarvo_hw* hw, uint8_t offset, uint8_t select, const char* read_failure,
                        const char* write_failure) {
  uint8_t value = 0;
  if (TARVO_CALL(hw, phy, read_i2c_byte, TARVO_NOT_IMPLEMENTED, offset, TARVO_I2C_EEPROM_DEV_ADDR2,
                 &value) != TARVO_SUCCESS) {
    TARVO_DEBUGOUT_AS("tarvo_set_soft_rate_select_speed", "%s", read_failure);
    return false;
  }
  // Only bit 3 changes and the other bits of the byte are written back as read: 0x41 becomes 0x49
  // for the high rate, and 0x49 becomes 0x41 for the low one.
  value = static_cast<uint8_t>((value & ~kMsfSoftRsHighRate) | select);
  if (TARVO_CALL(hw, phy, write_i2c_byte, TARVO_NOT_IMPLEMENTED, offset, TARVO_I2C_EEPROM_DEV_ADDR2,
                 value) != TARVO_SUCCESS) {
    TARVO_DEBUGOUT_AS("tarvo_set_soft_rate_select_speed", "%s", write_failure);
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

int32_t tarvo_setup_mac_link_multispeed_fiber(tarvo_hw* hw, uint32_t speed, bool autoneg_wait) {
  TARVO_DEBUGFUNC();
  uint32_t caps = 0;
  bool autoneg = false;
  int32_t status =
      TARVO_CALL(hw, mac, get_link_capabilities, TARVO_NOT_IMPLEMENTED, &caps, &autoneg);
  if (status != TARVO_SUCCESS) return status;
  // When no requested speed is within the capabilities, both attempts are skipped and the function
  // returns success with an empty advertisement.
  speed &= caps;
  // Counts the speeds tried. The retry at the end passes a single speed, so its own count cannot
  // exceed 1 and the recursion stops after one level.
  uint32_t attempts = 0;
  uint32_t highest = 0;
  uint32_t link_speed = 0;
  bool link_up = false;
  bool linked = false;

  if ((speed & TARVO_LINK_SPEED_10GB_FULL) != 0) {
    ++attempts;
    highest = TARVO_LINK_SPEED_10GB_FULL;
    status = TARVO_CALL(hw, mac, check_link, TARVO_NOT_IMPLEMENTED, &link_speed, &link_up, false);
    if (status != TARVO_SUCCESS) return status;
    // A link already up at 10 Gb/s is kept as it is, without a rate change or a laser flap that
    // would drop it.
    linked = link_up && link_speed == TARVO_LINK_SPEED_10GB_FULL;
    if (!linked) {
      MsfSelectRate(hw, TARVO_LINK_SPEED_10GB_FULL, __func__);
      tarvo_msec_delay(kMsfRateSettleMs);
      status = TARVO_CALL(hw, mac, setup_mac_link, TARVO_NOT_IMPLEMENTED,
                          TARVO_LINK_SPEED_10GB_FULL, autoneg_wait);
      if (status != TARVO_SUCCESS) return status;
      TARVO_RUN(hw, mac, flap_tx_laser);
      // Waits at most 5 x 100 ms and stops at the first poll that reports link. Unlike the check
      // before the set-up, link at any speed ends the wait.
      for (uint32_t i = 0; i < kMsfTenGigPolls && !linked; ++i) {
        tarvo_msec_delay(kMsfLinkPollMs);
        status =
            TARVO_CALL(hw, mac, check_link, TARVO_NOT_IMPLEMENTED, &link_speed, &link_up, false);
        if (status != TARVO_SUCCESS) return status;
        linked = link_up;
      }
    }
  }

  if (!linked && (speed & TARVO_LINK_SPEED_1GB_FULL) != 0) {
    ++attempts;
    // Set only when 10 Gb/s was not tried, so the retry goes to the highest speed attempted.
    if (highest == 0) highest = TARVO_LINK_SPEED_1GB_FULL;
    status = TARVO_CALL(hw, mac, check_link, TARVO_NOT_IMPLEMENTED, &link_speed, &link_up, false);
    if (status != TARVO_SUCCESS) return status;
    linked = link_up && link_speed == TARVO_LINK_SPEED_1GB_FULL;
    if (!linked) {
      MsfSelectRate(hw, TARVO_LINK_SPEED_1GB_FULL, __func__);
      tarvo_msec_delay(kMsfRateSettleMs);
      status = TARVO_CALL(hw, mac, setup_mac_link, TARVO_NOT_IMPLEMENTED, TARVO_LINK_SPEED_1GB_FULL,
                          autoneg_wait);
      if (status != TARVO_SUCCESS) return status;
      TARVO_RUN(hw, mac, flap_tx_laser);
      tarvo_msec_delay(kMsfLinkPollMs);
      status = TARVO_CALL(hw, mac, check_link, TARVO_NOT_IMPLEMENTED, &link_speed, &link_up, false);
      if (status != TARVO_SUCCESS) return status;
      linked = link_up;
    }
  }

  // Neither speed linked: once more with the highest speed alone.
  if (!linked && attempts > 1)
    status = tarvo_setup_mac_link_multispeed_fiber(hw, highest, autoneg_wait);

  // Stored after the retry on purpose: the nested call records only the highest speed, and this
  // line puts back the full masked request. Having no link is not an error here, so callers must
  // check the link themselves.
  hw->phy.autoneg_advertised = speed & (TARVO_LINK_SPEED_10GB_FULL | TARVO_LINK_SPEED_1GB_FULL);
  return status;
}

void tarvo_set_soft_rate_select_speed(tarvo_hw* hw, uint32_t speed) {
  uint8_t select = 0;
  // The speed must be exactly one of the two values. A mask with both bits set falls to the
  // default case and leaves the module untouched.
  switch (speed) {
    case TARVO_LINK_SPEED_1GB_FULL:
      select = 0;
      break;
    case TARVO_LINK_SPEED_10GB_FULL:
      select = kMsfSoftRsHighRate;
      break;
    default:
      TARVO_DEBUGOUT("Invalid fixed module speed\n");
      return;
  }
  // RS1 is written only after RS0 was both read and written. If RS1 then fails, RS0 keeps its new
  // rate and the caller is not told.
  if (!MsfWriteRateSelect(hw, kMsfSoftRs0, select, "Failed to read Rx Rate Select RS0\n",
                          "Failed to write Rx Rate Select RS0\n"))
    return;
  (void)MsfWriteRateSelect(hw, kMsfSoftRs1, select, "Failed to read Rx Rate Select RS1\n",
                           "Failed to write Rx Rate Select RS1\n");
}

}  // extern "C"
