// T101 link: capabilities and set-up from the link-mode register, the link restart with its wait
// for backplane autonegotiation, the copper set-up, and the link check that first asks the NL
// PHY and, on the copper board, confirms the MAC's link through the PHY.
#include "tarvo_api.h"
#include "tarvo_osdep.h"
#include "tarvo_phy.h"
#include "tarvo_slots.h"
#include "tarvo_t101.h"

namespace {

// Reads and drives the link through two registers: the link-mode register selects speeds and
// restarts the link, and the links register reports the result. Set-up limits the requested speed
// to the capabilities, changes the advertised backplane speeds if needed and ends in
// tarvo_start_mac_link_t101. The check works the other way, from the PHY where there is an NL one,
// to the MAC, and on the copper board back to the PHY.
constexpr uint32_t kLnkLinks = 0x042A4;
constexpr uint32_t kLnkLinkModeMask = 0xE000;
constexpr uint32_t kLnkAutocRestart = 0x1000;  // bit 12
constexpr uint32_t kLnkAutocKx4 = 0x80000000, kLnkAutocKx = 0x40000000;
constexpr uint32_t kLnkLinksAnComplete = 0x80000000;
constexpr uint32_t kLnkLinksUp = 0x40000000;   // bit 30
constexpr uint32_t kLnkLinks10g = 0x20000000;  // bit 29
constexpr uint32_t kLnkAnPolls = 45;
constexpr uint32_t kLnkPollMs = 100;
constexpr uint32_t kLnkRestartSettleMs = 50;
constexpr uint16_t kLnkCopperDevice = 0x150B;
constexpr uint32_t kLnkLinkReadyPolls = 50;
constexpr uint16_t kLnkAnStatusLink = 0x4, kLnkAnStatusComplete = 0x20;
// NL PHY (MMD 1): latched link status and fault status.
constexpr uint32_t kLnkNlLinkStatus = 0xC79F, kLnkNlFaultStatus = 0xC00C;

// Only these two modes take their speeds from the KX4 and KX bits, so only they are rewritten in
// set-up and waited for after a restart.
bool T101BackplaneAutoneg(uint32_t autoc) {
  const uint32_t mode = autoc & kLnkLinkModeMask;
  return mode == 0x8000 || mode == 0xC000;
}

// The NL PHY's link: the second read of the latched status, with no fault.
bool T101NlLinkUp(tarvo_hw* hw) {
  // The first read clears what was latched, so the second shows the present state. Starting at 0,
  // a status that is never filled in counts as link down.
  uint16_t status = 0, fault = 0;
  (void)tarvo_phy_table_read(hw, kLnkNlLinkStatus, TARVO_MDIO_MMD_PMA_PMD, &status);
  (void)tarvo_phy_table_read(hw, kLnkNlLinkStatus, TARVO_MDIO_MMD_PMA_PMD, &status);
  (void)tarvo_phy_table_read(hw, kLnkNlFaultStatus, TARVO_MDIO_MMD_PMA_PMD, &fault);
  return (status & 0x1) != 0 && (fault & 0x1) == 0;
}

}  // namespace

extern "C" {

int32_t tarvo_get_link_capabilities_t101(tarvo_hw* hw, uint32_t* speed, bool* autoneg) {
  TARVO_DEBUGFUNC();
  // The mode saved at the first reset is preferred, because set-up may since have removed speeds
  // from the live register. Reading that instead would shrink the capabilities with each narrower
  // request.
  const uint32_t autoc =
      hw->mac.link_settings_stored ? hw->mac.stored_autoc : tarvo_read_reg(hw, TARVO_AUTOC);
  switch (autoc & kLnkLinkModeMask) {
    case 0x0000:
      *speed = TARVO_LINK_SPEED_1GB_FULL;
      *autoneg = false;
      return TARVO_SUCCESS;
    case 0x2000:
      *speed = TARVO_LINK_SPEED_10GB_FULL;
      *autoneg = false;
      return TARVO_SUCCESS;
    case 0x4000:
      *speed = TARVO_LINK_SPEED_1GB_FULL;
      *autoneg = true;
      return TARVO_SUCCESS;
    case 0x8000:
    case 0xC000: {
      uint32_t speeds = 0;
      if ((autoc & kLnkAutocKx4) != 0) speeds |= TARVO_LINK_SPEED_10GB_FULL;
      if ((autoc & kLnkAutocKx) != 0) speeds |= TARVO_LINK_SPEED_1GB_FULL;
      *speed = speeds;
      *autoneg = true;
      return TARVO_SUCCESS;
    }
    // Modes such as 0x6000 are refused with both outputs left untouched.
    default:
      return TARVO_ERR_LINK_SETUP;
  }
}

int32_t tarvo_start_mac_link_t101(tarvo_hw* hw, bool autoneg_wait) {
  TARVO_DEBUGFUNC();
  const uint32_t autoc = tarvo_read_reg(hw, TARVO_AUTOC) | kLnkAutocRestart;
  tarvo_write_reg(hw, TARVO_AUTOC, autoc);
  int32_t status = TARVO_SUCCESS;
  if (autoneg_wait && T101BackplaneAutoneg(autoc)) {
    bool complete = false;
    // Up to 45 polls 100 ms apart, about 4.5 s. A time-out is reported, but the restart stays in
    // effect and the settling delay still follows.
    for (uint32_t i = 0; i < kLnkAnPolls && !complete; ++i) {
      complete = (tarvo_read_reg(hw, kLnkLinks) & kLnkLinksAnComplete) != 0;
      if (!complete) tarvo_msec_delay(kLnkPollMs);
    }
    if (!complete) {
      status = TARVO_ERR_AUTONEG_NOT_COMPLETE;
      TARVO_DEBUGOUT("Autonegotiation did not complete.\n");
    }
  }
  tarvo_msec_delay(kLnkRestartSettleMs);
  return status;
}

int32_t tarvo_setup_mac_link_t101(tarvo_hw* hw, uint32_t speed, bool autoneg_wait) {
  TARVO_DEBUGFUNC();
  uint32_t autoc = tarvo_read_reg(hw, TARVO_AUTOC);
  uint32_t capabilities = 0;
  bool autoneg = false;
  (void)tarvo_get_link_capabilities(hw, &capabilities, &autoneg);
  speed &= capabilities;
  // Nothing has been written yet, so a request without a supported speed leaves the running link
  // alone.
  if (speed == 0) return TARVO_ERR_LINK_SETUP;

  if (T101BackplaneAutoneg(autoc)) {
    const uint32_t before = autoc;
    // With both speeds advertised in mode 0xC000, a 1 Gb/s request turns 0xC000C000 into
    // 0x4000C000. The restart below reads the register again and so picks this up.
    autoc &= ~(kLnkAutocKx4 | kLnkAutocKx);
    if ((speed & TARVO_LINK_SPEED_10GB_FULL) != 0) autoc |= kLnkAutocKx4;
    if ((speed & TARVO_LINK_SPEED_1GB_FULL) != 0) autoc |= kLnkAutocKx;
    if (autoc != before) tarvo_write_reg(hw, TARVO_AUTOC, autoc);
  }
  return tarvo_start_mac_link_t101(hw, autoneg_wait);
}

// The PHY negotiates the speed and its status is the answer; the MAC restart follows even if the
// PHY call failed, and its own result is dropped.
int32_t tarvo_setup_copper_link_t101(tarvo_hw* hw, uint32_t speed, bool autoneg_wait) {
  TARVO_DEBUGFUNC();
  const int32_t status =
      TARVO_CALL(hw, phy, setup_link_speed, TARVO_NOT_IMPLEMENTED, speed, autoneg_wait);
  (void)tarvo_start_mac_link_t101(hw, autoneg_wait);
  return status;
}

int32_t tarvo_check_mac_link_t101(tarvo_hw* hw, uint32_t* speed, bool* link_up, bool wait) {
  TARVO_DEBUGFUNC();
  // Without a wait, or with a wait count of 0, the link is still tested once. The NL and MAC loops
  // each get this number of tests.
  const uint32_t tests = wait && hw->mac.link_up_wait_count != 0 ? hw->mac.link_up_wait_count : 1;
  if (hw->phy.type == tarvo_phy_nl) {
    bool up = false;
    for (uint32_t i = 0; i < tests && !up; ++i) {
      if (i != 0) tarvo_msec_delay(kLnkPollMs);
      up = T101NlLinkUp(hw);
    }
    // A down link is a successful answer; speed is not written on this path.
    if (!up) {
      if (link_up != nullptr) *link_up = false;
      return TARVO_SUCCESS;
    }
  }

  uint32_t links = tarvo_read_reg(hw, kLnkLinks);
  bool up = (links & kLnkLinksUp) != 0;
  for (uint32_t i = 1; i < tests && !up; ++i) {
    tarvo_msec_delay(kLnkPollMs);
    links = tarvo_read_reg(hw, kLnkLinks);
    up = (links & kLnkLinksUp) != 0;
  }
  // Speed is written even when the link is down, so it means something only together with link_up.
  if (speed != nullptr)
    *speed = (links & kLnkLinks10g) != 0 ? TARVO_LINK_SPEED_10GB_FULL : TARVO_LINK_SPEED_1GB_FULL;
  if (up && hw->device_id == kLnkCopperDevice && tarvo_validate_link_ready(hw) != TARVO_SUCCESS)
    up = false;
  if (link_up != nullptr) *link_up = up;
  return TARVO_SUCCESS;
}

int32_t tarvo_validate_link_ready(tarvo_hw* hw) {
  if (hw->device_id != kLnkCopperDevice) return TARVO_SUCCESS;
  // Takes up to 50 polls of 100 ms, about 5 s, even when the caller of the link check asked for no
  // wait.
  for (uint32_t i = 0; i < kLnkLinkReadyPolls; ++i) {
    uint16_t status = 0;
    (void)TARVO_CALL(hw, phy, read_reg, TARVO_NOT_IMPLEMENTED, 0x0001, TARVO_MDIO_MMD_AUTO_NEG,
                     &status);
    if ((status & kLnkAnStatusLink) != 0 && (status & kLnkAnStatusComplete) != 0)
      return TARVO_SUCCESS;
    tarvo_msec_delay(kLnkPollMs);
  }
  TARVO_DEBUGOUT("Link was indicated but link is down\n");
  return TARVO_ERR_LINK_SETUP;
}

}  // extern "C"
