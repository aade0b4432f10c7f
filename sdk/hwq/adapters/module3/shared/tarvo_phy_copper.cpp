// Copper PHY advertisement, speed set-up, capabilities and firmware version.
#include "tarvo_osdep.h"
#include "tarvo_phy.h"
#include "tarvo_slots.h"

namespace {

// Drives a copper PHY through the read_reg and write_reg slots of its operation table. Requested
// speeds are stored in autoneg_advertised, and the link set-up then turns them into advertisement
// bits, touching only speeds that the PHY supports. Supported speeds are read from the PHY once
// and cached in the record. A final autonegotiation restart puts the new advertisement to use,
// unless manageability vetoes it.
constexpr uint32_t kCopper10gbaseTControl = 0x0020;
constexpr uint16_t kCopper10gbaseTAdvertise = 0x1000;  // bit 12
constexpr uint32_t kVendorAdvertisement = 0xC400;
constexpr uint16_t kVendorAdvertise1g = 0x8000;       // bit 15
constexpr uint16_t kVendorAdvertise5g = 0x0800;       // bit 11 (speed 0x800)
constexpr uint16_t kVendorAdvertise2_5g = 0x0400;     // bit 10 (speed 0x400)
constexpr uint16_t kCopperAdvertise100Full = 0x0100;  // bit 8
constexpr uint16_t kAdvertise100Bits = 0x0180;        // bits 7-8
constexpr uint32_t kCopperFirmwareVersionReg = 0x0020;
constexpr uint16_t kSpeedAbility10g = 0x0001;
constexpr uint16_t kSpeedAbility1g = 0x0010;
constexpr uint16_t kSpeedAbility100m = 0x0020;
constexpr uint32_t kAdvertisableSpeeds = TARVO_LINK_SPEED_10GB_FULL | TARVO_LINK_SPEED_5GB_FULL |
                                         TARVO_LINK_SPEED_2_5GB_FULL | TARVO_LINK_SPEED_1GB_FULL |
                                         TARVO_LINK_SPEED_100_FULL;

}  // namespace

extern "C" {

int32_t tarvo_phy_table_read(tarvo_hw* hw, uint32_t reg, uint32_t mmd, uint16_t* value) {
  return TARVO_CALL(hw, phy, read_reg, TARVO_NOT_IMPLEMENTED, reg, mmd, value);
}

int32_t tarvo_phy_table_write(tarvo_hw* hw, uint32_t reg, uint32_t mmd, uint16_t value) {
  return TARVO_CALL(hw, phy, write_reg, TARVO_NOT_IMPLEMENTED, reg, mmd, value);
}

void tarvo_modify_an_reg(tarvo_hw* hw, uint32_t reg, uint16_t clear, uint16_t set) {
  uint16_t value = 0;
  (void)tarvo_phy_table_read(hw, reg, TARVO_MDIO_MMD_AUTO_NEG, &value);
  // Clearing comes before setting, so a bit present in both masks ends up set. Bits in neither
  // mask keep the value that was read.
  value = static_cast<uint16_t>((value & ~clear) | set);
  (void)tarvo_phy_table_write(hw, reg, TARVO_MDIO_MMD_AUTO_NEG, value);
}

void tarvo_set_an_bit(tarvo_hw* hw, uint32_t reg, uint16_t bit, bool on) {
  // The bit is in the clear mask in both cases. With bit 0x1000, a value of 0x0001 becomes 0x1001
  // when on, and 0x1001 becomes 0x0001 when off.
  tarvo_modify_an_reg(hw, reg, bit, on ? bit : 0);
}

uint32_t tarvo_copper_physical_layer(tarvo_hw* hw) {
  uint16_t ability = 0;
  if (tarvo_phy_table_read(hw, TARVO_MDIO_PHY_EXT_ABILITY, TARVO_MDIO_MMD_PMA_PMD, &ability) !=
      TARVO_SUCCESS)
    return 0;
  uint32_t layer = 0;
  if ((ability & TARVO_MDIO_PHY_10GBASET_ABILITY) != 0) layer |= TARVO_PHYSICAL_LAYER_10GBASE_T;
  if ((ability & TARVO_MDIO_PHY_1000BASET_ABILITY) != 0) layer |= TARVO_PHYSICAL_LAYER_1000BASE_T;
  if ((ability & TARVO_MDIO_PHY_100BASETX_ABILITY) != 0) layer |= TARVO_PHYSICAL_LAYER_100BASE_TX;
  return layer;
}

int32_t tarvo_setup_phy_link_generic(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  uint32_t supported = 0;
  bool autoneg = false;
  (void)tarvo_get_copper_link_capabilities_generic(hw, &supported, &autoneg);
  // Read from the record, so the caller has to store the wanted speeds before this runs, as
  // tarvo_setup_phy_link_speed_generic does.
  const uint32_t advertised = hw->phy.autoneg_advertised;

  // A supported speed that is not requested has its bit cleared, while an unsupported speed leaves
  // its register alone.
  if ((supported & TARVO_LINK_SPEED_10GB_FULL) != 0)
    tarvo_set_an_bit(hw, kCopper10gbaseTControl, kCopper10gbaseTAdvertise,
                     (advertised & TARVO_LINK_SPEED_10GB_FULL) != 0);
  // The 5 and 2.5 Gb/s bits share register 0xC400 with the 1 Gb/s bit, so each change is its own
  // read-modify-write that keeps the others.
  if (hw->mac.type == tarvo_mac_t106) {
    if ((supported & TARVO_LINK_SPEED_5GB_FULL) != 0)
      tarvo_set_an_bit(hw, kVendorAdvertisement, kVendorAdvertise5g,
                       (advertised & TARVO_LINK_SPEED_5GB_FULL) != 0);
    if ((supported & TARVO_LINK_SPEED_2_5GB_FULL) != 0)
      tarvo_set_an_bit(hw, kVendorAdvertisement, kVendorAdvertise2_5g,
                       (advertised & TARVO_LINK_SPEED_2_5GB_FULL) != 0);
  }
  if ((supported & TARVO_LINK_SPEED_1GB_FULL) != 0)
    tarvo_set_an_bit(hw, kVendorAdvertisement, kVendorAdvertise1g,
                     (advertised & TARVO_LINK_SPEED_1GB_FULL) != 0);
  // Both bits 7 and 8 are cleared but only bit 8 is ever set again: 0x01E1 becomes 0x0161 when 100
  // Mb/s is requested and 0x0061 when it is not.
  if ((supported & TARVO_LINK_SPEED_100_FULL) != 0)
    tarvo_modify_an_reg(
        hw, TARVO_MDIO_AUTO_NEG_ADVT, kAdvertise100Bits,
        (advertised & TARVO_LINK_SPEED_100_FULL) != 0 ? kCopperAdvertise100Full : 0);
  // Restarting drops the link, so it is skipped under the management veto. The advertisement
  // registers are already changed by then and success is still returned.
  if (!tarvo_check_reset_blocked(hw))
    tarvo_set_an_bit(hw, TARVO_MDIO_AUTO_NEG_CONTROL, TARVO_MDIO_AUTO_NEG_RESTART, true);
  return TARVO_SUCCESS;
}

int32_t tarvo_setup_phy_link_speed_generic(tarvo_hw* hw, uint32_t speed, bool) {
  TARVO_DEBUGFUNC();
  // Speeds outside the mask are dropped silently. The mask must be stored before the setup_link
  // slot is called, since the generic link set-up takes its speeds from there.
  hw->phy.autoneg_advertised = speed & kAdvertisableSpeeds;
  (void)TARVO_CALL(hw, phy, setup_link, TARVO_NOT_IMPLEMENTED);
  return TARVO_SUCCESS;
}

int32_t tarvo_get_copper_link_capabilities_generic(tarvo_hw* hw, uint32_t* speed, bool* autoneg) {
  TARVO_DEBUGFUNC();
  int32_t status = TARVO_SUCCESS;
  if (autoneg != nullptr) *autoneg = true;
  // Zero means not read yet. A failed read leaves it at zero, so the next call tries again, and
  // the caller meanwhile gets speed 0 with the error status. Either output pointer may be null.
  if (hw->phy.speeds_supported == 0) status = tarvo_get_copper_speeds_supported(hw);
  if (speed != nullptr) *speed = hw->phy.speeds_supported;
  return status;
}

int32_t tarvo_get_copper_speeds_supported(tarvo_hw* hw) {
  uint16_t ability = 0;
  const int32_t status =
      tarvo_phy_table_read(hw, TARVO_MDIO_PHY_SPEED_ABILITY, TARVO_MDIO_MMD_PMA_PMD, &ability);
  if (status != TARVO_SUCCESS) return status;
  if ((ability & kSpeedAbility10g) != 0) hw->phy.speeds_supported |= TARVO_LINK_SPEED_10GB_FULL;
  if ((ability & kSpeedAbility1g) != 0) hw->phy.speeds_supported |= TARVO_LINK_SPEED_1GB_FULL;
  if ((ability & kSpeedAbility100m) != 0) hw->phy.speeds_supported |= TARVO_LINK_SPEED_100_FULL;
  // These two speeds follow from the MAC type alone, as the ability bits tested above do not cover
  // them.
  if (hw->mac.type == tarvo_mac_t106)
    hw->phy.speeds_supported |= TARVO_LINK_SPEED_2_5GB_FULL | TARVO_LINK_SPEED_5GB_FULL;
  // Has to come after the ability bits are added, or 100 Mb/s would be put back.
  if (hw->mac.type == tarvo_mac_t106em_x) hw->phy.speeds_supported &= ~TARVO_LINK_SPEED_100_FULL;
  return TARVO_SUCCESS;
}

int32_t tarvo_get_phy_firmware_version_generic(tarvo_hw* hw, uint16_t* version) {
  TARVO_DEBUGFUNC();
  return tarvo_phy_table_read(hw, kCopperFirmwareVersionReg, TARVO_MDIO_MMD_VENDOR, version);
}

}  // extern "C"
