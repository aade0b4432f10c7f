// The TN copper PHY: link state from its vendor status register, its own advertisement registers
// and its firmware version word.
#include "tarvo_osdep.h"
#include "tarvo_phy.h"

namespace {

constexpr uint32_t kStatusReg = 0x0001;
constexpr uint16_t kStatusLinkUp = 0x0008;   // bit 3
constexpr uint16_t kStatusSpeed1g = 0x0010;  // bit 4
constexpr uint32_t kStatusPolls = 10;
constexpr uint32_t kStatusPollUs = 10;
constexpr uint32_t kTn10gbaseTControl = 0x0020;
constexpr uint16_t kTn10gbaseTAdvertise = 0x1000;  // bit 12
constexpr uint32_t k1gAdvertisement = 0x0017;
constexpr uint16_t k1gAdvertise = 0x4000;         // bit 14
constexpr uint16_t kTnAdvertise100Full = 0x0100;  // bit 8
constexpr uint32_t kTnFirmwareVersionReg = 0x000B;

}  // namespace

extern "C" {

// Samples the status up to 10 times, 10 us apart, and stops at the first sample with the link up.
// The speed reads 10 Gb/s unless the link is up with the 1 Gb/s bit set, so it means something
// only when link_up is true. The returned status is that of the last read.
int32_t tarvo_check_phy_link_tnx(tarvo_hw* hw, uint32_t* speed, bool* link_up) {
  TARVO_DEBUGFUNC();
  bool up = false;
  uint32_t link_speed = TARVO_LINK_SPEED_10GB_FULL;
  int32_t status = TARVO_SUCCESS;
  for (uint32_t i = 0; i < kStatusPolls; ++i) {
    tarvo_usec_delay(kStatusPollUs);
    // Cleared for each sample, so a read that stores nothing cannot show a link.
    uint16_t value = 0;
    status = tarvo_phy_table_read(hw, kStatusReg, TARVO_MDIO_MMD_VENDOR, &value);
    if ((value & kStatusLinkUp) != 0) {
      up = true;
      if ((value & kStatusSpeed1g) != 0) link_speed = TARVO_LINK_SPEED_1GB_FULL;
      break;
    }
  }
  if (speed != nullptr) *speed = link_speed;
  if (link_up != nullptr) *link_up = up;
  return status;
}

int32_t tarvo_setup_phy_link_tnx(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  // If the capability query stores nothing, supported stays 0 and no advertisement bit is touched.
  uint32_t supported = 0;
  bool autoneg = false;
  (void)tarvo_get_copper_link_capabilities_generic(hw, &supported, &autoneg);
  const uint32_t advertised = hw->phy.autoneg_advertised;
  // A supported speed has its bit set or cleared to match autoneg_advertised; an unsupported
  // speed's register is left alone.
  if ((supported & TARVO_LINK_SPEED_10GB_FULL) != 0)
    tarvo_set_an_bit(hw, kTn10gbaseTControl, kTn10gbaseTAdvertise,
                     (advertised & TARVO_LINK_SPEED_10GB_FULL) != 0);
  if ((supported & TARVO_LINK_SPEED_1GB_FULL) != 0)
    tarvo_set_an_bit(hw, k1gAdvertisement, k1gAdvertise,
                     (advertised & TARVO_LINK_SPEED_1GB_FULL) != 0);
  if ((supported & TARVO_LINK_SPEED_100_FULL) != 0)
    tarvo_set_an_bit(hw, TARVO_MDIO_AUTO_NEG_ADVT, kTnAdvertise100Full,
                     (advertised & TARVO_LINK_SPEED_100_FULL) != 0);
  // The restart makes the PHY negotiate with the new bits. While resets are blocked, the bits are
  // written but no restart is requested.
  if (!tarvo_check_reset_blocked(hw))
    tarvo_set_an_bit(hw, TARVO_MDIO_AUTO_NEG_CONTROL, TARVO_MDIO_AUTO_NEG_RESTART, true);
  return TARVO_SUCCESS;
}

int32_t tarvo_get_phy_firmware_version_tnx(tarvo_hw* hw, uint16_t* version) {
  TARVO_DEBUGFUNC();
  return tarvo_phy_table_read(hw, kTnFirmwareVersionReg, TARVO_MDIO_MMD_VENDOR, version);
}

}  // extern "C"
