// The T102 link layer: the installer of the media-dependent link operations, link capabilities,
// the MAC link set-up with its SFI switch, the smart-speed and copper set-ups, the link start, the
// pipeline reset, the link-control access shared with the firmware (LESM), and the multispeed
// fiber laser and pin rate-select controls.
#include "tarvo_api.h"
#include "tarvo_common.h"
#include "tarvo_link.h"
#include "tarvo_osdep.h"
#include "tarvo_phy.h"
#include "tarvo_slots.h"

namespace {

// Chooses the link operations that fit the media and carries out link changes through the
// link-control register. A set-up trims the requested speed to the port's capabilities, derives a
// new register value and hands it to the protected write, which resets the pipeline afterwards.
// When the EEPROM says that LESM firmware is active, access to that register is guarded by the MAC
// CSR semaphore. Smart speed repeats the plain set-up and can leave KR out through a flag in the
// PHY state. The laser and rate-select routines work on the pin-control register instead.
constexpr uint32_t kT102Links = 0x042A4;
constexpr uint32_t kT102LinksAnComplete = 0x80000000;  // bit 31
constexpr uint32_t kT102Anlp1 = 0x042B0;
constexpr uint32_t kT102AnStateMask = 0x000F0000;  // bits 16-19

constexpr uint32_t kT102Lms1gNoAn = 0x0000;
constexpr uint32_t kT102Lms10gNoAn = 0x2000;
constexpr uint32_t kT102Lms1gAn = 0x4000;
constexpr uint32_t kT102Lms10gSerial = 0x6000;
constexpr uint32_t kT102LmsKx4KxKr = 0x8000;
constexpr uint32_t kT102LmsSgmii = 0xA000;
constexpr uint32_t kT102LmsKx4KxKr1gAn = 0xC000;
constexpr uint32_t kT102LmsKx4KxKrSgmii = 0xE000;
constexpr uint32_t kT102AutocPma1g = 0x00000200;  // bit 9
constexpr uint32_t kT102AutocAnRestartT102 = 0x00001000;
constexpr uint32_t kT102AutocLmsBit15 = 0x00008000;
constexpr uint32_t kT102AutocKr = 0x00010000;   // bit 16
constexpr uint32_t kT102AutocKx = 0x40000000;   // bit 30
constexpr uint32_t kT102AutocKx4 = 0x80000000;  // bit 31
// Clears bits 16, 30 and 31, the KR, KX and KX4 advertisements, and keeps all other bits.
constexpr uint32_t kT102AutocAnAdvertMask = 0x3FFEFFFF;
constexpr uint32_t kT102Autoc2SerialMask = 0x00030000;
constexpr uint32_t kT102Autoc2Sfi = 0x00020000;
constexpr uint32_t kT102Autoc2PipelineBits = 0x70000000;  // bits 28-30

constexpr uint32_t kT102EsdpLaserDisable = 0x00000008;
constexpr uint32_t kT102EsdpRateSelect = 0x00000020;
constexpr uint32_t kT102EsdpRateSelectOutput = 0x00002000;

constexpr uint32_t kT102AnCompletePolls = 45;
constexpr uint32_t kT102AnCompletePollMs = 100;
constexpr uint32_t kT102PipelinePolls = 10;
constexpr uint32_t kT102PipelinePollMs = 4;
constexpr uint32_t kT102LinkSettleMs = 50;
constexpr uint32_t kT102SmartSpeedAttempts = 3;
constexpr uint32_t kT102SmartSpeedChecks = 5;
constexpr uint32_t kT102SmartSpeedKrLessChecks = 6;
constexpr uint32_t kT102SmartSpeedCheckMs = 100;

constexpr uint16_t kT102LesmFirmwarePointer = 0x0F;
constexpr uint16_t kT102LesmEnabled = 0x8000;

// Covers the three backplane modes that negotiate; 1 Gb/s autonegotiation and plain SGMII are not
// among them, so callers do not wait for the completion bit there.
bool T102IsAnMode(uint32_t autoc) {
  const uint32_t mode = autoc & TARVO_AUTOC_LMS_MASK;
  return mode == kT102LmsKx4KxKr || mode == kT102LmsKx4KxKr1gAn || mode == kT102LmsKx4KxKrSgmii;
}

bool T102WordAbsent(uint16_t word) {
  return word == 0 || word == 0xFFFF;
}

// Polls the backplane autonegotiation-complete bit: 0, or -14 with the message for `caller`.
int32_t T102WaitForAutoneg(tarvo_hw* hw, const char* caller) {
  // 45 polls of 100 ms bound the wait to about 4.5 seconds.
  for (uint32_t i = 0; i < kT102AnCompletePolls; ++i) {
    if ((tarvo_read_reg(hw, kT102Links) & kT102LinksAnComplete) != 0) return TARVO_SUCCESS;
    tarvo_msec_delay(kT102AnCompletePollMs);
  }
  TARVO_DEBUGOUT_AS(caller, "Autoneg did not complete.\n");
  return TARVO_ERR_AUTONEG_NOT_COMPLETE;
}

bool T102LaserVetoed(tarvo_hw* hw) {
  return tarvo_check_reset_blocked(hw);
}

}  // namespace

extern "C" {

// Depends on media type, module state and EEPROM contents, so it has to run again once PHY
// identification may have changed them; tarvo_init_phy_ops_t102 does that.
void tarvo_init_mac_link_ops_t102(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  tarvo_mac_operations& mac = hw->mac.ops;
  // The media query goes through the installed slot, so that slot must be filled first. The laser
  // slots are cleared in the other case, so that a repeated call leaves no stale laser control
  // behind.
  if (TARVO_CALL(hw, mac, get_media_type, 0u) == tarvo_media_fiber && !tarvo_mng_enabled(hw)) {
    mac.disable_tx_laser = tarvo_disable_tx_laser_multispeed_fiber;
    mac.enable_tx_laser = tarvo_enable_tx_laser_multispeed_fiber;
    mac.flap_tx_laser = tarvo_flap_tx_laser_multispeed_fiber;
  } else {
    mac.disable_tx_laser = nullptr;
    mac.enable_tx_laser = nullptr;
    mac.flap_tx_laser = nullptr;
  }
  // Read after the media query on purpose: that query sets this flag for a fixed-fiber device.
  if (hw->phy.multispeed_fiber) {
    // The multispeed set-up takes the outer slot, while setup_mac_link keeps the single-speed
    // routine for it to use.
    mac.setup_link = tarvo_setup_mac_link_multispeed_fiber;
    mac.setup_mac_link = tarvo_setup_mac_link_t102;
    mac.set_rate_select_speed = tarvo_set_hard_rate_select_speed;
    if (tarvo_get_media_type(hw) == tarvo_media_fiber_fixed)
      mac.set_rate_select_speed = tarvo_set_soft_rate_select_speed;
  } else if (tarvo_get_media_type(hw) == tarvo_media_backplane && hw->phy.smart_speed <= 1 &&
             !tarvo_verify_lesm_fw_enabled_t102(hw)) {
    // Chosen only without active LESM firmware, so that driver and firmware do not both manage the
    // speed fallback.
    mac.setup_link = tarvo_setup_mac_link_smartspeed;
  } else {
    mac.setup_link = tarvo_setup_mac_link_t102;
  }
}

int32_t tarvo_get_link_capabilities_t102(tarvo_hw* hw, uint32_t* speed, bool* autoneg) {
  TARVO_DEBUGFUNC();
  uint32_t caps = 0;
  bool an = false;
  const uint32_t sfp = hw->phy.sfp_type;
  if (hw->mac.reduced_device) {
    caps = TARVO_LINK_SPEED_1GB_FULL;
  } else if (sfp >= 9 && sfp <= 14) {
    caps = TARVO_LINK_SPEED_1GB_FULL;  // the 1 Gb/s module kinds
    an = true;
  } else {
    // Stored settings are preferred because tarvo_setup_mac_link_t102 can remove advertisement
    // bits from the live register; reading that back would shrink the capabilities with each
    // narrower request.
    const uint32_t v =
        hw->mac.link_settings_stored ? hw->mac.stored_autoc : tarvo_read_reg(hw, TARVO_AUTOC);
    switch (v & TARVO_AUTOC_LMS_MASK) {
      case kT102Lms1gNoAn:
        caps = TARVO_LINK_SPEED_1GB_FULL;
        break;
      case kT102Lms10gNoAn:
      case kT102Lms10gSerial:
        caps = TARVO_LINK_SPEED_10GB_FULL;
        break;
      case kT102Lms1gAn:
        caps = TARVO_LINK_SPEED_1GB_FULL;
        an = true;
        break;
      case kT102LmsSgmii:
        caps = TARVO_LINK_SPEED_1GB_FULL | TARVO_LINK_SPEED_100_FULL;
        break;
      default:  // the backplane autonegotiation modes
        // Modes 0x8000, 0xC000 and 0xE000 arrive here, and only the last adds 100 Mb/s. A value of
        // 0x4001C000 has KX and KR set and so yields 1 and 10 Gb/s.
        caps = (v & TARVO_AUTOC_LMS_MASK) == kT102LmsKx4KxKrSgmii ? TARVO_LINK_SPEED_100_FULL : 0;
        if ((v & (kT102AutocKr | kT102AutocKx4)) != 0) caps |= TARVO_LINK_SPEED_10GB_FULL;
        if ((v & kT102AutocKx) != 0) caps |= TARVO_LINK_SPEED_1GB_FULL;
        an = true;
        break;
    }
    if (hw->phy.multispeed_fiber) {
      // A multispeed module offers both rates whatever single rate the link mode is set to now; on
      // QSFP media it does so without autonegotiation.
      caps |= TARVO_LINK_SPEED_10GB_FULL | TARVO_LINK_SPEED_1GB_FULL;
      an = hw->phy.media_type != tarvo_media_fiber_qsfp;
    }
  }
  if (speed != nullptr) *speed = caps;
  if (autoneg != nullptr) *autoneg = an;
  return TARVO_SUCCESS;
}

// Changes only the link-mode or advertisement bits that the requested speed needs, starting from
// the live register so that its other bits survive.
int32_t tarvo_setup_mac_link_t102(tarvo_hw* hw, uint32_t speed, bool autoneg_wait) {
  TARVO_DEBUGFUNC();
  const uint32_t start = tarvo_read_reg(hw, TARVO_AUTOC);
  uint32_t autoc = start;
  const uint32_t serial = tarvo_read_reg(hw, TARVO_AUTOC2) & kT102Autoc2SerialMask;

  uint32_t caps = 0;
  bool caps_autoneg = false;
  const int32_t caps_status = tarvo_get_link_capabilities(hw, &caps, &caps_autoneg);
  if (caps_status != TARVO_SUCCESS) return caps_status;
  // Unsupported speeds are dropped silently; only a request with nothing left fails.
  speed &= caps;
  if (speed == 0) return TARVO_ERR_LINK_SETUP;

  // The saved value tells which of KX4 and KR the port had at first; the live one may have lost
  // them in an earlier set-up.
  const uint32_t orig = hw->mac.link_settings_stored ? hw->mac.stored_autoc : start;
  const uint32_t mode = autoc & TARVO_AUTOC_LMS_MASK;
  const uint32_t pma1g = autoc & kT102AutocPma1g;
  if (T102IsAnMode(autoc)) {
    // Advertisements are rebuilt from nothing. With 0xC001C000 both live and stored, a 1 Gb/s
    // request gives 0x4000C000, and a later request for both speeds restores 0xC001C000.
    autoc &= kT102AutocAnAdvertMask;
    if ((speed & TARVO_LINK_SPEED_10GB_FULL) != 0) {
      if ((orig & kT102AutocKx4) != 0) autoc |= kT102AutocKx4;
      // Smart speed sets the flag to try the link without KR; KX4 and KX are still advertised.
      if ((orig & kT102AutocKr) != 0 && !hw->phy.smart_speed_active) autoc |= kT102AutocKr;
    }
    if ((speed & TARVO_LINK_SPEED_1GB_FULL) != 0) autoc |= kT102AutocKx;
  } else if (pma1g == 0 && (mode == kT102Lms1gNoAn || mode == kT102Lms1gAn)) {
    // Moves an SFI port from 1 Gb/s to 10 Gb/s serial, for example mode 0x4000 to 0x6000. The
    // speed must be exactly 10 Gb/s; a request for both rates leaves the mode alone.
    if (speed == TARVO_LINK_SPEED_10GB_FULL && serial == kT102Autoc2Sfi)
      autoc = (autoc & ~TARVO_AUTOC_LMS_MASK) | kT102Lms10gSerial;
  } else if (serial == kT102Autoc2Sfi && mode == kT102Lms10gSerial &&
             speed == TARVO_LINK_SPEED_1GB_FULL && pma1g == 0) {
    // The way back from 10 Gb/s serial: mode 0x4000 if the port can autonegotiate or has PHY type
    // 21, else 0x0000.
    const bool an = caps_autoneg || hw->phy.type == static_cast<tarvo_phy_type>(21);
    autoc = (autoc & ~TARVO_AUTOC_LMS_MASK) | (an ? kT102Lms1gAn : kT102Lms1gNoAn);
  }
  // An unchanged value skips the write, the pipeline reset and the waits, so repeating a request
  // does not disturb a running link.
  if (autoc == start) return TARVO_SUCCESS;

  // Passing false tells the protected write that no semaphore is held, so it takes and releases
  // one itself if needed.
  const int32_t write_status =
      TARVO_CALL(hw, mac, prot_autoc_write, TARVO_NOT_IMPLEMENTED, autoc, false);
  if (write_status != TARVO_SUCCESS) return write_status;
  int32_t status = TARVO_SUCCESS;
  if (autoneg_wait && T102IsAnMode(start)) status = T102WaitForAutoneg(hw, __func__);
  tarvo_msec_delay(kT102LinkSettleMs);
  return status;
}

// Tries the full advertisement up to three times, then once without KR, and stops at the first
// link or error. Having no link at the end is not an error here: the status is that of the last
// set-up or link check.
int32_t tarvo_setup_mac_link_smartspeed(tarvo_hw* hw, uint32_t speed, bool autoneg_wait) {
  TARVO_DEBUGFUNC();
  const uint32_t autoc = tarvo_read_reg(hw, TARVO_AUTOC);
  hw->phy.autoneg_advertised =
      speed & (TARVO_LINK_SPEED_10GB_FULL | TARVO_LINK_SPEED_1GB_FULL | TARVO_LINK_SPEED_100_FULL);
  hw->phy.smart_speed_active = false;

  int32_t status = TARVO_SUCCESS;
  uint32_t link_speed = 0;
  bool link_up = false;
  // Checks the link `checks` times, 100 ms apart: true when the set-up is over (an error or link).
  auto watch = [&](uint32_t checks) {
    // Five checks watch for about 0.5 seconds, six for about 0.6. A failed check leaves its code
    // in the captured status.
    for (uint32_t j = 0; j < checks; ++j) {
      tarvo_msec_delay(kT102SmartSpeedCheckMs);
      status = tarvo_check_link(hw, &link_speed, &link_up, false);
      if (status != TARVO_SUCCESS || link_up) return true;
    }
    return false;
  };

  bool done = false;
  for (uint32_t i = 0; i < kT102SmartSpeedAttempts && !done; ++i) {
    status = tarvo_setup_mac_link_t102(hw, speed, autoneg_wait);
    done = status != TARVO_SUCCESS || watch(kT102SmartSpeedChecks);
  }
  // Without link: one more try without KR when the port advertises KR and KX4 or KX.
  if (!done && (autoc & kT102AutocKr) != 0 && (autoc & (kT102AutocKx | kT102AutocKx4)) != 0) {
    // The set-up reads this flag and leaves KR out. It stays set if the link comes up or an error
    // ends the try, so later set-ups leave KR out too until a new smart-speed run clears it.
    hw->phy.smart_speed_active = true;
    status = tarvo_setup_mac_link_t102(hw, speed, autoneg_wait);
    done = status != TARVO_SUCCESS || watch(kT102SmartSpeedKrLessChecks);
    if (!done) {
      // The try without KR did not help either, so the flag is cleared and the full advertisement
      // written back, this time without watching for link.
      hw->phy.smart_speed_active = false;
      status = tarvo_setup_mac_link_t102(hw, speed, autoneg_wait);
    }
  }
  if (link_up && link_speed == TARVO_LINK_SPEED_1GB_FULL)
    TARVO_DEBUGOUT("Smartspeed has downgraded the link speed from the maximum advertised\n");
  return status;
}

// The PHY gets the new speed first, then the MAC link is restarted even if the PHY refused it.
// Only the PHY's status is returned.
int32_t tarvo_setup_copper_link_t102(tarvo_hw* hw, uint32_t speed, bool autoneg_wait) {
  TARVO_DEBUGFUNC();
  const int32_t status =
      TARVO_CALL(hw, phy, setup_link_speed, TARVO_NOT_IMPLEMENTED, speed, autoneg_wait);
  (void)tarvo_start_mac_link_t102(hw, autoneg_wait);
  return status;
}

int32_t tarvo_start_mac_link_t102(tarvo_hw* hw, bool autoneg_wait) {
  TARVO_DEBUGFUNC();
  bool held = false;
  // Active LESM firmware shares the link-control register, so the semaphore must be held across
  // the pipeline reset.
  if (tarvo_verify_lesm_fw_enabled_t102(hw)) {
    const int32_t status =
        TARVO_CALL(hw, mac, acquire_swfw_sync, TARVO_ERR_SWFW_SYNC, TARVO_SWFW_MAC_CSR_SM);
    if (status != TARVO_SUCCESS) return status;
    held = true;
  }
  (void)tarvo_reset_pipeline_t102(hw);
  // Released before the autonegotiation wait, which can last 4.5 seconds and would otherwise keep
  // the firmware out all that time.
  if (held) TARVO_RUN(hw, mac, release_swfw_sync, TARVO_SWFW_MAC_CSR_SM);
  int32_t status = TARVO_SUCCESS;
  if (autoneg_wait && T102IsAnMode(tarvo_read_reg(hw, TARVO_AUTOC)))
    status = T102WaitForAutoneg(hw, __func__);
  tarvo_msec_delay(kT102LinkSettleMs);
  return status;
}

// Takes no semaphore itself: callers must hold it when LESM firmware is active.
int32_t tarvo_reset_pipeline_t102(tarvo_hw* hw) {
  const uint32_t autoc2 = tarvo_read_reg(hw, TARVO_AUTOC2);
  // These bits include the two that tarvo_stop_mac_link_on_d3_t102 sets to disable the link.
  if ((autoc2 & kT102Autoc2PipelineBits) != 0) {
    tarvo_write_reg(hw, TARVO_AUTOC2, autoc2 & ~kT102Autoc2PipelineBits);
    tarvo_write_flush(hw);
  }
  // With mode 0x6000 the base value becomes 0x7000, the flipped write is 0xF000, and the closing
  // write puts 0x7000 back.
  const uint32_t autoc = tarvo_read_reg(hw, TARVO_AUTOC) | kT102AutocAnRestartT102;
  // A write with the link mode's top bit flipped restarts the state machine.
  tarvo_write_reg(hw, TARVO_AUTOC, autoc ^ kT102AutocLmsBit15);
  bool moved = false;
  // Up to ten polls, 4 ms apart, wait for the state field to leave zero, which shows that the
  // state machine has moved.
  for (uint32_t i = 0; i < kT102PipelinePolls && !moved; ++i) {
    tarvo_msec_delay(kT102PipelinePollMs);
    moved = (tarvo_read_reg(hw, kT102Anlp1) & kT102AnStateMask) != 0;
  }
  int32_t status = TARVO_SUCCESS;
  if (!moved) {
    TARVO_DEBUGOUT("auto negotiation not completed\n");
    status = TARVO_ERR_RESET_FAILED;
  }
  // Done after a timeout as well, since the port would otherwise stay in the flipped link mode.
  tarvo_write_reg(hw, TARVO_AUTOC, autoc);
  tarvo_write_flush(hw);
  return status;
}

// When locked comes back true the caller owns the semaphore and must pass that flag to
// tarvo_prot_autoc_write_t102, which releases it. On failure nothing is held and autoc is left
// untouched.
int32_t tarvo_prot_autoc_read_t102(tarvo_hw* hw, bool* locked, uint32_t* autoc) {
  if (locked != nullptr) *locked = false;
  if (tarvo_verify_lesm_fw_enabled_t102(hw)) {
    if (TARVO_CALL(hw, mac, acquire_swfw_sync, TARVO_ERR_SWFW_SYNC, TARVO_SWFW_MAC_CSR_SM) !=
        TARVO_SUCCESS)
      return TARVO_ERR_SWFW_SYNC;
    if (locked != nullptr) *locked = true;
  }
  if (autoc != nullptr) *autoc = tarvo_read_reg(hw, TARVO_AUTOC);
  return TARVO_SUCCESS;
}

int32_t tarvo_prot_autoc_write_t102(tarvo_hw* hw, uint32_t autoc, bool locked) {
  int32_t status = TARVO_SUCCESS;
  bool taken = false;
  // A blocked reset skips the write yet still reports success, so success does not prove that the
  // register changed.
  if (!tarvo_check_reset_blocked(hw)) {
    if (!locked && tarvo_verify_lesm_fw_enabled_t102(hw)) {
      if (TARVO_CALL(hw, mac, acquire_swfw_sync, TARVO_ERR_SWFW_SYNC, TARVO_SWFW_MAC_CSR_SM) !=
          TARVO_SUCCESS)
        return TARVO_ERR_SWFW_SYNC;
      taken = true;
    }
    tarvo_write_reg(hw, TARVO_AUTOC, autoc);
    status = tarvo_reset_pipeline_t102(hw);
  }
  // Also reached when the write was skipped, so a semaphore taken by the earlier protected read is
  // not left held.
  if (locked || taken) TARVO_RUN(hw, mac, release_swfw_sync, TARVO_SWFW_MAC_CSR_SM);
  return status;
}

// Walks the EEPROM: word 0x0F gives a pointer, pointer+2 the parameter block, and parameters+1 the
// state word, whose bit 15 means enabled. A failed read or absent pointer counts as disabled, and
// callers then go on without the semaphore. The walk is repeated on each call.
bool tarvo_verify_lesm_fw_enabled_t102(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  uint16_t pointer = 0;
  if (TARVO_CALL(hw, eeprom, read, TARVO_NOT_IMPLEMENTED, kT102LesmFirmwarePointer, &pointer) !=
          TARVO_SUCCESS ||
      T102WordAbsent(pointer))
    return false;
  uint16_t parameters = 0;
  if (TARVO_CALL(hw, eeprom, read, TARVO_NOT_IMPLEMENTED, static_cast<uint16_t>(pointer + 2),
                 &parameters) != TARVO_SUCCESS ||
      T102WordAbsent(parameters))
    return false;
  uint16_t state = 0;
  if (TARVO_CALL(hw, eeprom, read, TARVO_NOT_IMPLEMENTED, static_cast<uint16_t>(parameters + 1),
                 &state) != TARVO_SUCCESS)
    return false;
  return (state & kT102LesmEnabled) != 0;
}

void tarvo_disable_tx_laser_multispeed_fiber(tarvo_hw* hw) {
  uint32_t esdp = tarvo_read_reg(hw, TARVO_ESDP);
  // While resets are blocked the laser stays on, so the link is not cut for whoever holds the
  // block.
  if (T102LaserVetoed(hw)) return;
  esdp |= kT102EsdpLaserDisable;
  tarvo_write_reg(hw, TARVO_ESDP, esdp);
  tarvo_write_flush(hw);
  tarvo_usec_delay(100);
}

// Clears the disable bit and gives the laser 100 ms to come up; unlike switching it off, this is
// not held back by a reset block.
void tarvo_enable_tx_laser_multispeed_fiber(tarvo_hw* hw) {
  uint32_t esdp = tarvo_read_reg(hw, TARVO_ESDP);
  esdp &= ~kT102EsdpLaserDisable;
  tarvo_write_reg(hw, TARVO_ESDP, esdp);
  tarvo_write_flush(hw);
  tarvo_msec_delay(100);
}

void tarvo_flap_tx_laser_multispeed_fiber(tarvo_hw* hw) {
  // Flaps once for each time the flag is raised; with a reset block the flag stays set, so a later
  // call can still do it.
  if (T102LaserVetoed(hw) || !hw->mac.laser_flap_pending) return;
  tarvo_disable_tx_laser_multispeed_fiber(hw);
  tarvo_enable_tx_laser_multispeed_fiber(hw);
  hw->mac.laser_flap_pending = false;
}

// Drives the rate pin low for 1 Gb/s and high for 10 Gb/s, making it an output in both cases.
// Other values, combined speeds included, leave the register unwritten.
void tarvo_set_hard_rate_select_speed(tarvo_hw* hw, uint32_t speed) {
  uint32_t esdp = tarvo_read_reg(hw, TARVO_ESDP);
  switch (speed) {
    case TARVO_LINK_SPEED_1GB_FULL:
      esdp = (esdp & ~kT102EsdpRateSelect) | kT102EsdpRateSelectOutput;
      break;
    case TARVO_LINK_SPEED_10GB_FULL:
      esdp |= kT102EsdpRateSelect | kT102EsdpRateSelectOutput;
      break;
    default:
      TARVO_DEBUGOUT("Invalid fixed module speed\n");
      return;
  }
  tarvo_write_reg(hw, TARVO_ESDP, esdp);
  tarvo_write_flush(hw);
}

}  // extern "C"
