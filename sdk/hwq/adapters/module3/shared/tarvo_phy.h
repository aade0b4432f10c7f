// The generation-independent PHY layer: the PHY installer, identification by address scan and
// identifier, the PHY reset, clause-45 register access over the MAC's MDIO registers (raw and
// under the port's software/firmware semaphore), copper advertisement and capabilities, firmware
// versions, the management veto, and the TN and NL PHYs.
#pragma once
#include <cstdint>

#include "tarvo_hw.h"

extern "C" {

int32_t tarvo_init_phy_ops_generic(tarvo_hw* hw);
int32_t tarvo_identify_phy_generic(tarvo_hw* hw);
bool tarvo_validate_phy_addr(tarvo_hw* hw, uint32_t address);
int32_t tarvo_get_phy_id(tarvo_hw* hw);
tarvo_phy_type tarvo_get_phy_type_from_id(uint32_t id);
int32_t tarvo_reset_phy_generic(tarvo_hw* hw);
// True while manageability vetoes link and PHY resets.
bool tarvo_check_reset_blocked(tarvo_hw* hw);

int32_t tarvo_read_phy_reg_mdi(tarvo_hw* hw, uint32_t reg, uint32_t mmd, uint16_t* value);
int32_t tarvo_write_phy_reg_mdi(tarvo_hw* hw, uint32_t reg, uint32_t mmd, uint16_t value);
int32_t tarvo_read_phy_reg_generic(tarvo_hw* hw, uint32_t reg, uint32_t mmd, uint16_t* value);
int32_t tarvo_write_phy_reg_generic(tarvo_hw* hw, uint32_t reg, uint32_t mmd, uint16_t value);

// PHY registers through the PHY table's read_reg / write_reg slots (0x7FFFFFFF when empty).
int32_t tarvo_phy_table_read(tarvo_hw* hw, uint32_t reg, uint32_t mmd, uint16_t* value);
int32_t tarvo_phy_table_write(tarvo_hw* hw, uint32_t reg, uint32_t mmd, uint16_t value);
// One read-modify-write of an autonegotiation (MMD 7) register through the PHY table.
void tarvo_modify_an_reg(tarvo_hw* hw, uint32_t reg, uint16_t clear, uint16_t set);
// `bit` of an autonegotiation register set when `on`, else cleared.
void tarvo_set_an_bit(tarvo_hw* hw, uint32_t reg, uint16_t bit, bool on);
// The copper physical layers from the PHY's extended ability register; 0 when it cannot be read.
uint32_t tarvo_copper_physical_layer(tarvo_hw* hw);
int32_t tarvo_setup_phy_link_generic(tarvo_hw* hw);
int32_t tarvo_setup_phy_link_speed_generic(tarvo_hw* hw, uint32_t speed, bool wait);
int32_t tarvo_get_copper_link_capabilities_generic(tarvo_hw* hw, uint32_t* speed, bool* autoneg);
int32_t tarvo_get_copper_speeds_supported(tarvo_hw* hw);
int32_t tarvo_get_phy_firmware_version_generic(tarvo_hw* hw, uint16_t* version);

int32_t tarvo_check_phy_link_tnx(tarvo_hw* hw, uint32_t* speed, bool* link_up);
int32_t tarvo_setup_phy_link_tnx(tarvo_hw* hw);
int32_t tarvo_get_phy_firmware_version_tnx(tarvo_hw* hw, uint16_t* version);
int32_t tarvo_reset_phy_nl(tarvo_hw* hw);

}  // extern "C"
