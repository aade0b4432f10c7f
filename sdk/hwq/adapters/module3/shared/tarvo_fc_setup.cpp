// The flow-control advertisement: PCS (fiber and backplane), link-control (backplane) and the
// copper PHY's autonegotiation advertisement, edited for the requested mode.
#include "tarvo_api.h"
#include "tarvo_common.h"
#include "tarvo_osdep.h"
#include "tarvo_slots.h"

namespace {

// Turns hw->fc.requested_mode into the pause bits this end advertises to its link partner.
// tarvo_setup_fc_generic reads the current words for the medium, edits their symmetric and
// asymmetric bits and writes them back, restarting autonegotiation on backplane.
// tarvo_device_supports_autoneg_fc decides whether a copper PHY is written at all, and
// tarvo_fc_autoneg asks it the same question before reading the outcome on copper.
constexpr uint32_t kPcs1gAnAdvertisement = 0x4218;
constexpr uint32_t kPcs1gLinkControl = 0x4208;
constexpr uint32_t kPcs1gLinkControlStrictIeeeOff = 0x00040000;  // bit 18
constexpr uint32_t kPcsSymmetricPause = 0x080;                   // bit 7
constexpr uint32_t kPcsAsymmetricPause = 0x100;                  // bit 8
constexpr uint32_t kAutocSymmetricPause = 0x10000000;            // bit 28
constexpr uint32_t kAutocAsymmetricPause = 0x20000000;           // bit 29
constexpr uint32_t kAutocRestartAutoneg = 0x00001000;            // bit 12
constexpr uint16_t kCopperSymmetricPause = 0x0400;               // bit 10
constexpr uint16_t kCopperAsymmetricPause = 0x0800;              // bit 11

// Lists the same media as IsFiberMedia in tarvo_fc_enable.cpp; a new fiber medium has to go into
// both.
bool IsFiber(uint32_t media) {
  return media == tarvo_media_fiber || media == tarvo_media_fiber_fixed ||
         media == tarvo_media_fiber_qsfp;
}

// A copper device missing here gets neither its advertisement written nor its negotiation result
// read, and runs in the requested mode.
constexpr uint16_t kCopperAutonegFcDevices[] = {0x10FA, 0x1512, 0x151C, 0x1528, 0x155C,
                                                0x1560, 0x1563, 0x15AD, 0x15D1};

}  // namespace

extern "C" {

bool tarvo_device_supports_autoneg_fc(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  bool supported = false;
  const uint32_t media = hw->phy.media_type;
  if (IsFiber(media)) {
    uint32_t speed = 0;
    bool link_up = false;
    (void)tarvo_check_link(hw, &speed, &link_up, false);
    // A link that is down has no speed to judge by, so fiber counts as supported until it comes up
    // at something other than 1 Gb/s.
    supported = !link_up || speed == TARVO_LINK_SPEED_1GB_FULL;
  } else if (media == tarvo_media_copper) {
    for (uint16_t device : kCopperAutonegFcDevices) supported |= device == hw->device_id;
  } else if (media == tarvo_media_backplane) {
    supported = true;
  }
  if (!supported)
    TARVO_DEBUGOUT("Device %x does not support flow control autoneg\n", hw->device_id);
  return supported;
}

int32_t tarvo_setup_fc_generic(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  // Receive-only has no pause-bit pattern of its own: it goes out with the same bits as full,
  // which strict mode does not accept.
  if (hw->fc.strict_ieee && hw->fc.requested_mode == tarvo_fc_rx_pause) {
    TARVO_DEBUGOUT("tarvo_fc_rx_pause not valid in strict IEEE mode\n\n");
    return TARVO_ERR_INVALID_LINK_SETTINGS;
  }
  // Stored in hw->fc, so negotiation and its fallback also see full from here on.
  if (hw->fc.requested_mode == tarvo_fc_default) hw->fc.requested_mode = tarvo_fc_full;

  const uint32_t media = hw->phy.media_type;
  uint32_t pcs = 0;
  uint32_t autoc = 0;
  uint16_t copper = 0;
  bool locked = false;
  if (media == tarvo_media_backplane) {
    const int32_t status =
        TARVO_CALL(hw, mac, prot_autoc_read, TARVO_NOT_IMPLEMENTED, &locked, &autoc);
    if (status != TARVO_SUCCESS) return status;
  }
  if (media == tarvo_media_backplane || IsFiber(media)) {
    pcs = tarvo_read_reg(hw, kPcs1gAnAdvertisement);
  } else if (media == tarvo_media_copper) {
    (void)TARVO_CALL(hw, phy, read_reg, TARVO_NOT_IMPLEMENTED, TARVO_MDIO_AUTO_NEG_ADVT,
                     TARVO_MDIO_MMD_AUTO_NEG, &copper);
  }

  // All three words are edited whatever the medium; autoc is written back on backplane alone, and
  // copper on a supported copper PHY alone.
  switch (hw->fc.requested_mode) {
    case tarvo_fc_none:
      pcs &= ~(kPcsSymmetricPause | kPcsAsymmetricPause);
      autoc &= ~(kAutocSymmetricPause | kAutocAsymmetricPause);
      copper &= static_cast<uint16_t>(~(kCopperSymmetricPause | kCopperAsymmetricPause));
      break;
    case tarvo_fc_tx_pause:
      // An advertisement of 0x0A0 becomes 0x120: asymmetric set, symmetric cleared, other bits
      // kept.
      pcs = (pcs | kPcsAsymmetricPause) & ~kPcsSymmetricPause;
      autoc = (autoc | kAutocAsymmetricPause) & ~kAutocSymmetricPause;
      copper = static_cast<uint16_t>((copper | kCopperAsymmetricPause) & ~kCopperSymmetricPause);
      break;
    case tarvo_fc_rx_pause:
    case tarvo_fc_full:
      pcs |= kPcsSymmetricPause | kPcsAsymmetricPause;
      autoc |= kAutocSymmetricPause | kAutocAsymmetricPause;
      copper |= kCopperSymmetricPause | kCopperAsymmetricPause;
      break;
    default:
      TARVO_DEBUGOUT("Flow control param set incorrectly\n\n");
      return TARVO_ERR_CONFIG;
  }

  // Feeds the last debug line: the link-control word on MAC types below tarvo_mac_t104, otherwise
  // the edited advertisement.
  uint32_t reported = pcs;
  if (hw->mac.type < tarvo_mac_t104) {
    tarvo_write_reg(hw, kPcs1gAnAdvertisement, pcs);
    reported = tarvo_read_reg(hw, kPcs1gLinkControl);
    if (hw->fc.strict_ieee) reported &= ~kPcs1gLinkControlStrictIeeeOff;
    tarvo_write_reg(hw, kPcs1gLinkControl, reported);
    TARVO_DEBUGOUT("Set up FC; PCS1GLCTL = 0x%08X\n", reported);
  }

  if (media == tarvo_media_backplane) {
    // Without a restart the link would keep the result reached from the old bits.
    autoc |= kAutocRestartAutoneg;
    const int32_t status =
        TARVO_CALL(hw, mac, prot_autoc_write, TARVO_NOT_IMPLEMENTED, autoc, locked);
    if (status != TARVO_SUCCESS) return status;
  } else if (media == tarvo_media_copper && tarvo_device_supports_autoneg_fc(hw)) {
    (void)TARVO_CALL(hw, phy, write_reg, TARVO_NOT_IMPLEMENTED, TARVO_MDIO_AUTO_NEG_ADVT,
                     TARVO_MDIO_MMD_AUTO_NEG, copper);
  }
  TARVO_DEBUGOUT("Set up FC; PCS1GLCTL = 0x%08X\n", reported);
  return TARVO_SUCCESS;
}

}  // extern "C"
