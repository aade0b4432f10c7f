// The generic PHY installer, PHY identification by address scan and identifier, and the
// management veto on link and PHY resets.
#include "tarvo_common.h"
#include "tarvo_i2c.h"
#include "tarvo_osdep.h"
#include "tarvo_phy.h"
#include "tarvo_slots.h"

namespace {

// Installs the generic PHY operations and finds out which PHY is attached. Identification tries
// MDIO addresses in turn, reads the identifier at the first one that answers and looks it up in a
// table, falling back to the PHY's ability bits. The address under test lives in the record, where
// the register reads pick it up. The installer must run first, because the scan reads through the
// read_reg slot it fills.
constexpr uint32_t kIdentifyPhyAddresses = 32;
// Also a row of kPhyIds, so the default resolves to the copper type.
constexpr uint32_t kDefaultPhyIdT106 = 0x1540220;

struct IdRow {
  uint32_t id;
  tarvo_phy_type type;
};
constexpr IdRow kPhyIds[] = {
    {0xA19410, tarvo_phy_tn},
    {0x1540200, tarvo_phy_copper},
    {0x1540220, tarvo_phy_copper},
    {0x1540221, tarvo_phy_copper},
    {0x1540223, tarvo_phy_copper},
    {0x3A1B420, tarvo_phy_copper},
    {0x1540240, tarvo_phy_ext_10gbase_t},
    {0x1540250, tarvo_phy_ext_10gbase_t},
    {0x43A400, tarvo_phy_id_43a400},
    {0x3429050, tarvo_phy_nl},
};

}  // namespace

extern "C" {

// Fills in the record without touching the hardware. Slots set earlier are overwritten, so any
// replacement of a generic operation has to be installed afterwards.
int32_t tarvo_init_phy_ops_generic(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  tarvo_phy_operations& phy = hw->phy.ops;
  phy.identify = tarvo_identify_phy_generic;
  phy.reset = tarvo_reset_phy_generic;
  phy.read_reg = tarvo_read_phy_reg_generic;
  phy.write_reg = tarvo_write_phy_reg_generic;
  phy.read_reg_mdi = tarvo_read_phy_reg_mdi;
  phy.write_reg_mdi = tarvo_write_phy_reg_mdi;
  phy.setup_link = tarvo_setup_phy_link_generic;
  phy.setup_link_speed = tarvo_setup_phy_link_speed_generic;
  // No generic link check exists, so a call through this slot yields the caller's empty-slot value
  // until another routine is installed.
  phy.check_link = nullptr;
  phy.get_firmware_version = tarvo_get_phy_firmware_version_generic;
  // Modules and the bit-banged I2C bus, with its combined (16-bit register) transfers.
  phy.identify_sfp = tarvo_identify_module_generic;
  phy.read_i2c_byte = tarvo_read_i2c_byte_generic;
  phy.write_i2c_byte = tarvo_write_i2c_byte_generic;
  phy.read_i2c_sff8472 = tarvo_read_i2c_sff8472_generic;
  phy.read_i2c_eeprom = tarvo_read_i2c_eeprom_generic;
  phy.write_i2c_eeprom = tarvo_write_i2c_eeprom_generic;
  phy.i2c_bus_clear = tarvo_i2c_bus_clear;
  phy.read_i2c_combined = tarvo_read_i2c_combined_generic;
  phy.write_i2c_combined = tarvo_write_i2c_combined_generic;
  phy.read_i2c_combined_unlocked = tarvo_read_i2c_combined_generic_unlocked;
  phy.write_i2c_combined_unlocked = tarvo_write_i2c_combined_generic_unlocked;
  phy.read_i2c_byte_unlocked = tarvo_read_i2c_byte_generic_unlocked;
  phy.write_i2c_byte_unlocked = tarvo_write_i2c_byte_generic_unlocked;
  phy.check_overtemp = tarvo_tn_check_overtemp;
  hw->phy.sfp_type = TARVO_SFP_TYPE_NOT_KNOWN;
  return TARVO_SUCCESS;
}

int32_t tarvo_identify_phy_generic(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  // Chosen before the scan because the generic register reads take the port's semaphore. A mask
  // that is already set is kept.
  if (hw->phy.semaphore_mask == 0)
    hw->phy.semaphore_mask = hw->bus.lan_id != 0 ? TARVO_SWFW_PHY1_SM : TARVO_SWFW_PHY0_SM;
  // A known type ends identification here, so repeated calls do not scan again or change the
  // stored address.
  if (hw->phy.type != tarvo_phy_unknown) return TARVO_SUCCESS;

  int32_t status = TARVO_ERR_PHY_ADDR_INVALID;
  for (uint32_t address = 0; address < kIdentifyPhyAddresses; ++address) {
    if (!tarvo_validate_phy_addr(hw, address)) continue;
    hw->phy.mdio_addr = address;
    (void)tarvo_get_phy_id(hw);
    hw->phy.type = tarvo_get_phy_type_from_id(hw->phy.id);
    // An identifier missing from the table still gives a usable type: 10GBASE-T or 1000BASE-T
    // ability makes it generic copper, and anything else is generic other.
    if (hw->phy.type == tarvo_phy_unknown) {
      uint16_t ability = 0;
      (void)tarvo_phy_table_read(hw, TARVO_MDIO_PHY_EXT_ABILITY, TARVO_MDIO_MMD_PMA_PMD, &ability);
      hw->phy.type =
          (ability & (TARVO_MDIO_PHY_10GBASET_ABILITY | TARVO_MDIO_PHY_1000BASET_ABILITY)) != 0
              ? tarvo_phy_generic_copper
              : tarvo_phy_generic_other;
    }
    status = TARVO_SUCCESS;
    // The lowest answering address wins, and higher ones are not probed.
    break;
  }
  // Reached with an unknown type only when no address answered. This MAC type then assumes address
  // 0 and the default identifier instead of failing.
  if (hw->phy.type == tarvo_phy_unknown && hw->mac.type == tarvo_mac_t106) {
    TARVO_DEBUGOUT("Unable to read PHY dev ID from HW, assuming default.\n");
    hw->phy.id = kDefaultPhyIdT106;
    hw->phy.mdio_addr = 0;
    hw->phy.type = tarvo_get_phy_type_from_id(hw->phy.id);
    status = TARVO_SUCCESS;
  }
  // Each probe overwrites the stored address, so a failed scan would otherwise leave the last one
  // tried, 31.
  if (status != TARVO_SUCCESS) hw->phy.mdio_addr = 0;
  return status;
}

bool tarvo_validate_phy_addr(tarvo_hw* hw, uint32_t address) {
  TARVO_DEBUGFUNC();
  // The table read has no address argument, so the candidate has to be stored first. It stays
  // stored even when the probe fails.
  hw->phy.mdio_addr = address;
  uint16_t id = 0;
  (void)tarvo_phy_table_read(hw, TARVO_MDIO_PHY_ID_HIGH, TARVO_MDIO_MMD_PMA_PMD, &id);
  // An MDIO bus with nobody driving it reads as all ones, so 0xFFFF counts as no PHY, just like 0.
  return id != 0 && id != 0xFFFF;
}

int32_t tarvo_get_phy_id(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  uint16_t high = 0;
  int32_t status = tarvo_phy_table_read(hw, TARVO_MDIO_PHY_ID_HIGH, TARVO_MDIO_MMD_PMA_PMD, &high);
  if (status != TARVO_SUCCESS) return status;
  hw->phy.id = static_cast<uint32_t>(high) << 16;
  uint16_t low = 0;
  status = tarvo_phy_table_read(hw, TARVO_MDIO_PHY_ID_LOW, TARVO_MDIO_MMD_PMA_PMD, &low);
  // The low 4 bits are the revision and stay out of the identifier, so that table lookups ignore
  // them. High 0x0154 and low 0x0223 give id 0x1540220 and revision 3.
  hw->phy.id |= low & 0xFFF0u;
  hw->phy.revision = low & 0xFu;
  return status;
}

tarvo_phy_type tarvo_get_phy_type_from_id(uint32_t id) {
  TARVO_DEBUGFUNC();
  tarvo_phy_type type = tarvo_phy_unknown;
  for (const IdRow& row : kPhyIds) {
    if (row.id == id) type = row.type;
  }
  TARVO_DEBUGOUT("phy type found is %d\n", static_cast<int>(type));
  return type;
}

bool tarvo_check_reset_blocked(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  // Decided before the register is read, so this MAC type never reports a veto.
  if (hw->mac.type == tarvo_mac_t101) return false;
  if ((tarvo_read_reg(hw, TARVO_MMNGC) & TARVO_MMNGC_MNG_VETO) == 0) return false;
  TARVO_DEBUGOUT("MNG_VETO bit detected.\n\n");
  return true;
}

}  // extern "C"
