// The Brask optics and link: identification of the XPAK module, clause-45 MDIO cycles, the link
// check with its retraining, the bad-link check and MAC loopback.
#include "brask_api.h"

namespace {

constexpr uint32_t kPhyMdioPolls = 10;
constexpr uint32_t kPhyMdioPollUs = 10;
constexpr uint32_t kPhyRetrainAttempts = 8;
constexpr uint32_t kPhyRetrainPollUs = 13;
constexpr uint32_t kPhyBadLinkFaults = 250;
constexpr uint16_t kPhyXpakVendorFirst = 0x803A;
constexpr const char kMakerLetters[] = "ORVIK";

// Polls up to ten times, 10 us apart, until the hardware drops the start bit. After about 100 us
// it returns just the same, so callers cannot tell a timeout from completion.
void BraskMdioWait(brask_hw* hw) {
  for (uint32_t i = 0; i < kPhyMdioPolls; ++i) {
    HwqDelayMicroseconds(kPhyMdioPollUs);
    if ((brask_read_reg(hw, BRASK_MSCA) & BRASK_MSCA_START) == 0) return;
  }
}

uint32_t BraskMdioCommand(uint16_t reg, uint32_t port, uint32_t device) {
  // Register 0x803A on port 0, device 1 gives 0x0001803A; the caller ORs in the cycle type.
  // Nothing is masked, so device must stay below 32 to keep out of the port field.
  return reg | (device << 16) | (port << 21);
}

bool BraskLinkAligned(brask_hw* hw) {
  const uint32_t xpcss = brask_read_reg(hw, BRASK_XPCSS);
  const uint32_t status = brask_read_reg(hw, BRASK_STATUS);
  return (xpcss & BRASK_XPCSS_ALIGNED) != 0 && (status & BRASK_STATUS_LU) != 0;
}

}  // namespace

// Derives the optics type from hw->device_id. Only 0x1A48 needs MDIO traffic, because two module
// types share that ID and the vendor registers tell them apart.
uint32_t brask_identify_phy(brask_hw* hw) {
  BRASK_DEBUGFUNC();
  switch (hw->device_id) {
    case 0x1048:
      BRASK_DEBUGOUT("Identified RLV5541 optics\n");
      return brask_phy_rlv5541;
    case 0x1A48:
      if (brask_identify_xpak_vendor(hw) == 0) {
        BRASK_DEBUGOUT("Identified RLV5521 optics\n");
        return brask_phy_rlv5521;
      }
      BRASK_DEBUGOUT("Identified G6005 optics\n");
      return brask_phy_g6005;
    case 0x1B48:
      BRASK_DEBUGOUT("Identified G6104 optics\n");
      return brask_phy_g6104;
    default:
      BRASK_DEBUGOUT("Unknown physical layer module\n");
      return brask_phy_unknown;
  }
}

// Returns 0 for a match and 1 for a mismatch, so it must not be read as a boolean success. Five
// registers, 0x803A to 0x803E, are compared with one letter each, and the whole 16-bit value has
// to equal the letter.
uint32_t brask_identify_xpak_vendor(brask_hw* hw) {
  BRASK_DEBUGFUNC();
  uint32_t answer = 0;
  for (uint16_t i = 0; i < 5; ++i) {
    const uint16_t value =
        brask_mdio_read(hw, static_cast<uint16_t>(kPhyXpakVendorFirst + i), 0, 1);
    if (value != static_cast<uint8_t>(kMakerLetters[i])) answer = 1;
  }
  return answer;
}

void brask_reset_optics(brask_hw* hw) {
  // Sets bit 15, the reset bit, of control register 0 in MDIO device 1. The read that follows is
  // made for its bus cycle; its value is dropped.
  brask_mdio_write(hw, 0, 0, 1, 0x8000);
  (void)brask_mdio_read(hw, 0, 0, 1);
}

// A clause-45 access takes two cycles: the first latches the register address, the second moves
// the data. Each must finish before the next is started, hence a wait after both.
uint16_t brask_mdio_read(brask_hw* hw, uint16_t reg, uint32_t port, uint32_t device) {
  const uint32_t command = BraskMdioCommand(reg, port, device);
  brask_write_reg(hw, BRASK_MSCA, command | BRASK_MSCA_ADDRESS_CYCLE);
  BraskMdioWait(hw);
  brask_write_reg(hw, BRASK_MSCA, command | BRASK_MSCA_READ_CYCLE);
  BraskMdioWait(hw);
  // Read data arrives in the upper half of the data register, while brask_mdio_write puts its
  // value in the lower half.
  return static_cast<uint16_t>(brask_read_reg(hw, BRASK_MSRWD) >> 16);
}

void brask_mdio_write(brask_hw* hw, uint16_t reg, uint32_t port, uint32_t device, uint16_t value) {
  const uint32_t command = BraskMdioCommand(reg, port, device);
  // The data has to be in place before the write cycle starts, as that cycle sends whatever the
  // register holds.
  brask_write_reg(hw, BRASK_MSRWD, value);
  brask_write_reg(hw, BRASK_MSCA, command | BRASK_MSCA_ADDRESS_CYCLE);
  BraskMdioWait(hw);
  brask_write_reg(hw, BRASK_MSCA, command | BRASK_MSCA_WRITE_CYCLE);
  BraskMdioWait(hw);
}

// Refreshes hw->link_up. Link counts as up only when the lanes are aligned and the status bit is
// set; if either is missing, a retrain is tried at once, so this call can reset the link.
void brask_check_for_link(brask_hw* hw) {
  BRASK_DEBUGFUNC();
  const uint32_t xpcss = brask_read_reg(hw, BRASK_XPCSS);
  const uint32_t status = brask_read_reg(hw, BRASK_STATUS);
  if ((xpcss & BRASK_XPCSS_ALIGNED) != 0 && (status & BRASK_STATUS_LU) != 0) {
    hw->link_up = 1;
    return;
  }
  if (status & BRASK_STATUS_LU) BRASK_DEBUGOUT("XPCSS Not Aligned while Status:LU is set.\n");
  hw->link_up = brask_retrain_link(hw) ? 1 : 0;
}

// One poll budget for all attempts: an attempt expects the link within a few polls of its reset.
bool brask_retrain_link(brask_hw* hw) {
  uint8_t polls = 8;
  for (uint32_t attempt = 0; attempt < kPhyRetrainAttempts; ++attempt) {
    // Sets the link reset bit by read and OR, so the flow-control and LED bits in the same
    // register survive.
    brask_write_reg(hw, BRASK_CTRL, brask_read_reg(hw, BRASK_CTRL) | BRASK_CTRL_LRST);
    while (polls > 0) {
      --polls;
      HwqDelayMicroseconds(kPhyRetrainPollUs);
      if (BraskLinkAligned(hw)) return true;
    }
    if (BraskLinkAligned(hw)) return true;
  }
  return false;
}

// Reports a burst of link faults since the previous call. Other optics types return false without
// reading the counters or moving the baseline.
bool brask_check_for_bad_link(brask_hw* hw) {
  if (hw->phy_type != brask_phy_rlv5541) return false;
  const uint32_t lfc = brask_read_reg(hw, BRASK_LFC);
  const uint32_t rfc = brask_read_reg(hw, BRASK_RFC);
  bool bad = false;
  // The limit is exclusive: with a previous count of 10, a reading of 260 passes and 261 is bad.
  // Either counter alone is enough.
  if (lfc > hw->lastLFC + kPhyBadLinkFaults || rfc > hw->lastRFC + kPhyBadLinkFaults) {
    BRASK_DEBUGOUT("BAD LINK! too many LFC/RFC since last check\n");
    bad = true;
  }
  // The baseline moves on every check, bad or not, so each call judges only against the one before
  // it.
  hw->lastLFC = lfc;
  hw->lastRFC = rfc;
  return bad;
}

// Needs two bits, one in the loopback control register and one in the main control register; both
// are set by read and OR to keep their neighbours.
bool brask_set_mac_loopback(brask_hw* hw) {
  BRASK_DEBUGFUNC();
  brask_write_reg(hw, BRASK_LOOPBACK_CONTROL,
                  brask_read_reg(hw, BRASK_LOOPBACK_CONTROL) | BRASK_MAC_LOOPBACK);
  brask_write_reg(hw, BRASK_CTRL, brask_read_reg(hw, BRASK_CTRL) | BRASK_CTRL_LOOPBACK);
  return true;
}

// Returns true when the mode was applied. The invalid marker 255 and unknown values return false
// without touching a register.
bool brask_set_loopback_mode(brask_hw* hw, uint32_t mode) {
  BRASK_DEBUGFUNC();
  switch (mode) {
    case brask_lbm_none:
      BRASK_DEBUGOUT("Removing loopback mode.\n");
      brask_write_reg(hw, BRASK_CTRL, brask_read_reg(hw, BRASK_CTRL) & ~BRASK_CTRL_LOOPBACK);
      return true;
    case brask_lbm_mac:
      BRASK_DEBUGOUT("Setting mac loopback mode.\n");
      return brask_set_mac_loopback(hw);
    case brask_lbm_invalid:
      BRASK_DEBUGOUT("Loopback mode \"brask_lbm_invalid\" specified - not setting loopback.\n");
      return false;
    default:
      BRASK_DEBUGOUT("Invalid loopback mode 0x%x specified.\n", mode);
      return false;
  }
}
