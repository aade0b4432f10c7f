// The T101 generation (MAC type 1): the first 10 GbE MAC, with CX4, backplane, copper and SFP+
// ports (the SFP+ module behind the NL PHY). Fewer queues (32 transmit, 64 receive) and 16
// receive-address entries. Its installer builds on the generic ones and replaces the link layer,
// both MAC resets (revision 0 and later revisions), flow control, the pool bits, the VLAN tables,
// the analog window, the module EEPROM through the NL PHY, packet-buffer sizing and the start.
#pragma once
#include <cstdint>

#include "tarvo_hw.h"

extern "C" {

int32_t tarvo_init_ops_t101(tarvo_hw* hw);
int32_t tarvo_init_phy_ops_t101(tarvo_hw* hw);
int32_t tarvo_start_hw_t101(tarvo_hw* hw);
void tarvo_enable_relaxed_ordering_t101(tarvo_hw* hw);
void tarvo_set_pcie_completion_timeout_t101(tarvo_hw* hw);
uint32_t tarvo_get_media_type_t101(tarvo_hw* hw);
uint32_t tarvo_get_supported_physical_layer_t101(tarvo_hw* hw);
void tarvo_set_lan_id_multi_port_pcie_t101(tarvo_hw* hw);
void tarvo_set_rxpba_t101(tarvo_hw* hw, int32_t buffers, uint32_t headroom, int32_t strategy);
int32_t tarvo_enable_rx_dma_t101(tarvo_hw* hw, uint32_t rxctrl);

// Link.
int32_t tarvo_get_link_capabilities_t101(tarvo_hw* hw, uint32_t* speed, bool* autoneg);
int32_t tarvo_start_mac_link_t101(tarvo_hw* hw, bool autoneg_wait);
int32_t tarvo_setup_mac_link_t101(tarvo_hw* hw, uint32_t speed, bool autoneg_wait);
int32_t tarvo_setup_copper_link_t101(tarvo_hw* hw, uint32_t speed, bool autoneg_wait);
int32_t tarvo_check_mac_link_t101(tarvo_hw* hw, uint32_t* speed, bool* link_up, bool wait);
// 0, or -8 when the copper board's PHY never confirms a link the MAC shows.
int32_t tarvo_validate_link_ready(tarvo_hw* hw);
int32_t tarvo_fc_enable_t101(tarvo_hw* hw);

// Resets.
int32_t tarvo_reset_hw_t101(tarvo_hw* hw);
int32_t tarvo_reset_hw_rev_0_t101(tarvo_hw* hw);

// Receive-address pools and VLAN tables. A VLAN pool index above 15 does not fit the pool
// table's 4-bit field and is refused (-5) like a VLAN id above 4095, with nothing written.
int32_t tarvo_set_vmdq_t101(tarvo_hw* hw, uint32_t entry, uint32_t pool);
int32_t tarvo_clear_vmdq_t101(tarvo_hw* hw, uint32_t entry, uint32_t pool);
int32_t tarvo_set_vfta_t101(tarvo_hw* hw, uint32_t vlan, uint32_t pool, bool on);
int32_t tarvo_clear_vfta_t101(tarvo_hw* hw);

// Analog window and the module EEPROM through the NL PHY.
int32_t tarvo_read_analog_reg8_t101(tarvo_hw* hw, uint32_t reg, uint8_t* value);
int32_t tarvo_write_analog_reg8_t101(tarvo_hw* hw, uint32_t reg, uint8_t value);
int32_t tarvo_read_i2c_phy_t101(tarvo_hw* hw, uint8_t device, uint8_t offset, uint8_t* value);
int32_t tarvo_read_i2c_eeprom_t101(tarvo_hw* hw, uint8_t offset, uint8_t* value);
int32_t tarvo_read_i2c_sff8472_t101(tarvo_hw* hw, uint8_t offset, uint8_t* value);

}  // extern "C"
