// The older gigabit MAC families: G101 (type 1), G102/G103 (2-3), G104-G107 (4-8), G109/G111
// (9-12), G113-G117 (13-17) and G118 with its P105 PHY (18). Each family's installer sets the
// three parameter operations; those fill the tables with the operations declared here and the
// generic ones they reuse.
#pragma once
#include <cstdint>

#include "sorvel_hw.h"

extern "C" {

// ---- G101 ---------------------------------------------------------------------------------------
int32_t sorvel_init_mac_params_g101(sorvel_hw* hw);
// Has the same shape as sorvel_init_nvm_params_g131, which is stored in hw->nvm.ops.init_params. A
// function meant for that hook must keep this signature.
int32_t sorvel_init_nvm_params_g101(sorvel_hw* hw);
int32_t sorvel_init_phy_params_g101(sorvel_hw* hw);
int32_t sorvel_get_bus_info_g101(sorvel_hw* hw);
int32_t sorvel_reset_hw_g101(sorvel_hw* hw);
int32_t sorvel_init_hw_g101(sorvel_hw* hw);
int32_t sorvel_setup_link_g101(sorvel_hw* hw);
int32_t sorvel_led_on_g101(sorvel_hw* hw);
int32_t sorvel_led_off_g101(sorvel_hw* hw);
// The address pointer is not const, so a caller holding a const address needs a copy or a cast.
int32_t sorvel_rar_set_g101(sorvel_hw* hw, uint8_t* address, uint32_t index);
// Returns nothing, so a caller gets no status from it.
void sorvel_clear_hw_cntrs_g101(sorvel_hw* hw);
// There is no output argument for the address, so a caller gets a status back and has to look for
// the result through hw.
int32_t sorvel_read_mac_addr_g101(sorvel_hw* hw);

// ---- G102/G103 ----------------------------------------------------------------------------------
int32_t sorvel_init_mac_params_g102(sorvel_hw* hw);
int32_t sorvel_init_nvm_params_g102(sorvel_hw* hw);
int32_t sorvel_init_phy_params_g102(sorvel_hw* hw);
// The query and the setter below belong together. The setter returns no status, so a caller that
// needs to know the state asks the query.
bool sorvel_tbi_compatibility_enabled_g102(sorvel_hw* hw);
void sorvel_set_tbi_compatibility_g102(sorvel_hw* hw, bool state);
bool sorvel_tbi_sbp_enabled_g102(sorvel_hw* hw);
void sorvel_set_tbi_sbp_g102(sorvel_hw* hw, bool state);
bool sorvel_init_phy_disabled_g102(sorvel_hw* hw);
void sorvel_disable_init_phy_g102(sorvel_hw* hw, bool state);
// MDC and MDIO are the clock and data lines of the IEEE 802.3 management interface. The control
// value is passed by pointer, so the callee can change the caller's copy and the next call can
// start from it.
void sorvel_mdc_high_g102(sorvel_hw* hw, uint32_t* ctrl);
void sorvel_mdc_low_g102(sorvel_hw* hw, uint32_t* ctrl);
// An IEEE 802.3 clause 22 frame without its preamble is 32 bits: start 2, opcode 2, PHY address 5,
// register 5, turnaround 2 and data 16. It therefore fits into the data argument.
void sorvel_mdio_shift_out_g102(sorvel_hw* hw, uint32_t data, uint16_t count);
// The result is the full 16 bits of a PHY register, which leaves no room for an error code.
uint16_t sorvel_mdio_shift_in_g102(sorvel_hw* hw);
// Unlike the shift-in helper above, this keeps status and value apart: the status is returned and
// the value goes through data. Check the status before using the value.
int32_t sorvel_read_phy_reg_g102(sorvel_hw* hw, uint32_t offset, uint16_t* data);
int32_t sorvel_write_phy_reg_g102(sorvel_hw* hw, uint32_t offset, uint16_t data);
int32_t sorvel_phy_hw_reset_g102(sorvel_hw* hw);
int32_t sorvel_phy_force_speed_duplex_g102(sorvel_hw* hw);
int32_t sorvel_polarity_reversal_fix_g102(sorvel_hw* hw);
int32_t sorvel_reset_hw_g102(sorvel_hw* hw);
int32_t sorvel_init_hw_g102(sorvel_hw* hw);
int32_t sorvel_setup_link_g102(sorvel_hw* hw);
int32_t sorvel_setup_copper_link_g102(sorvel_hw* hw);
int32_t sorvel_config_mac_to_phy_g102(sorvel_hw* hw);
int32_t sorvel_setup_fiber_link_g102(sorvel_hw* hw);
int32_t sorvel_check_for_copper_link_g102(sorvel_hw* hw);
int32_t sorvel_check_for_fiber_link_g102(sorvel_hw* hw);
void sorvel_write_vfta_g102(sorvel_hw* hw, uint32_t index, uint32_t value);
int32_t sorvel_led_on_g102(sorvel_hw* hw);
int32_t sorvel_led_off_g102(sorvel_hw* hw);
void sorvel_clear_hw_cntrs_g102(sorvel_hw* hw);

// The receive statistics the TBI fix corrects, one 64-bit counter per hardware register.
struct sorvel_tbi_rx_stats {
  uint64_t crcerrs;
  uint64_t gprc;   // good packets received
  // This one is in bytes, unlike the packet counts around it: a single 64-byte frame is 1 in gprc
  // but 64 here.
  uint64_t gorc;   // good octets received
  uint64_t bprc;   // broadcast
  uint64_t mprc;   // multicast
  uint64_t roc;    // oversize
  // Bins are named by their upper size: a 64-byte frame belongs in prc64, a 65-byte frame in
  // prc127 and a 1000-byte frame in prc1023. Moving a frame between bins means changing two
  // counters.
  uint64_t prc64;  // size bins
  uint64_t prc127;
  uint64_t prc255;
  uint64_t prc511;
  uint64_t prc1023;
  // 1522 bytes is the largest standard Ethernet frame, 1518, plus a 4-byte VLAN tag.
  uint64_t prc1522;
};
// The counters are corrected in place through stats, which the caller owns, while the MAC address
// is const and only read. Nothing is returned, so a caller that wants to know what changed must
// compare the counters itself.
void sorvel_tbi_fix_rx_stats_g102(sorvel_hw* hw, sorvel_tbi_rx_stats* stats, uint32_t frame_len,
                                  const uint8_t* mac_addr, uint32_t max_frame_size);

// ---- G104-G107 ----------------------------------------------------------------------------------
int32_t sorvel_init_mac_params_g104(sorvel_hw* hw);
int32_t sorvel_init_nvm_params_g104(sorvel_hw* hw);
int32_t sorvel_init_phy_params_g104(sorvel_hw* hw);
int32_t sorvel_reset_hw_g104(sorvel_hw* hw);
int32_t sorvel_init_hw_g104(sorvel_hw* hw);
int32_t sorvel_setup_copper_link_g104(sorvel_hw* hw);
int32_t sorvel_set_phy_mode_g104(sorvel_hw* hw);
int32_t sorvel_setup_fiber_serdes_link_g104(sorvel_hw* hw);
int32_t sorvel_adjust_serdes_amplitude_g104(sorvel_hw* hw);
int32_t sorvel_set_vco_speed_g104(sorvel_hw* hw);
void sorvel_power_down_phy_g104(sorvel_hw* hw);
void sorvel_clear_hw_cntrs_g104(sorvel_hw* hw);
int32_t sorvel_read_mac_addr_g104(sorvel_hw* hw);

// ---- G109/G111 ----------------------------------------------------------------------------------
int32_t sorvel_init_mac_params_g109(sorvel_hw* hw);
int32_t sorvel_init_nvm_params_g109(sorvel_hw* hw);
int32_t sorvel_init_phy_params_g109(sorvel_hw* hw);
int32_t sorvel_reset_hw_g109(sorvel_hw* hw);
int32_t sorvel_init_hw_g109(sorvel_hw* hw);
int32_t sorvel_setup_copper_link_g109(sorvel_hw* hw);
int32_t sorvel_check_for_link_g109(sorvel_hw* hw);
// Speed and duplex come back through two pointers to 16-bit objects owned by the caller, separate
// from the returned status. Both pointers have the same type, so the compiler does not notice if
// they are swapped.
int32_t sorvel_get_link_up_info_g109(sorvel_hw* hw, uint16_t* speed, uint16_t* duplex);
int32_t sorvel_setup_led_g109(sorvel_hw* hw);
int32_t sorvel_cleanup_led_g109(sorvel_hw* hw);
void sorvel_clear_hw_cntrs_g109(sorvel_hw* hw);
int32_t sorvel_phy_hw_reset_g109(sorvel_hw* hw);
int32_t sorvel_get_cable_length_p101_g109(sorvel_hw* hw);
// One function serves both directions, with active selecting which.
int32_t sorvel_set_d3_lplu_state_g109(sorvel_hw* hw, bool active);
void sorvel_power_down_phy_copper_g109(sorvel_hw* hw);
int32_t sorvel_config_dsp_after_link_change_g109(sorvel_hw* hw, bool link_up);
int32_t sorvel_phy_init_script_g109(sorvel_hw* hw);
void sorvel_init_script_state_g109(sorvel_hw* hw, bool state);
// The getters hand a 32-bit value out through a pointer and the matching setters take it by value,
// so a value that was read can be kept and passed back later.
void sorvel_get_ffe_config_g109(sorvel_hw* hw, uint32_t* value);
void sorvel_get_dsp_config_g109(sorvel_hw* hw, uint32_t* value);
void sorvel_set_ffe_config_g109(sorvel_hw* hw, uint32_t value);
void sorvel_set_dsp_config_g109(sorvel_hw* hw, uint32_t value);
// The length is 16 bits here but 32 bits in the FIFO head update below. Passing a 32-bit length
// narrows it silently: 0x10040 arrives as 0x0040.
int32_t sorvel_fifo_workaround_g111(sorvel_hw* hw, uint16_t length);
void sorvel_update_tx_fifo_head_g111(sorvel_hw* hw, uint32_t length);
void sorvel_set_ttl_workaround_state_g109(sorvel_hw* hw, bool state);
bool sorvel_ttl_workaround_enabled_g109(sorvel_hw* hw);
int32_t sorvel_p101_ttl_workaround_g111(sorvel_hw* hw);

// ---- G113-G117 ----------------------------------------------------------------------------------
int32_t sorvel_init_mac_params_g113(sorvel_hw* hw);
int32_t sorvel_init_nvm_params_g113(sorvel_hw* hw);
int32_t sorvel_init_phy_params_g113(sorvel_hw* hw);
int32_t sorvel_get_phy_id_g113(sorvel_hw* hw);
// Each get reports success or failure, while its put returns nothing. The family suffix tells
// which put belongs to which get; keep them paired when changing a caller.
int32_t sorvel_get_hw_semaphore_g113(sorvel_hw* hw);
void sorvel_put_hw_semaphore_g113(sorvel_hw* hw);
int32_t sorvel_get_hw_semaphore_g115(sorvel_hw* hw);
void sorvel_put_hw_semaphore_g115(sorvel_hw* hw);
int32_t sorvel_get_hw_semaphore_g116(sorvel_hw* hw);
void sorvel_put_hw_semaphore_g116(sorvel_hw* hw);
int32_t sorvel_acquire_nvm_g113(sorvel_hw* hw);
void sorvel_release_nvm_g113(sorvel_hw* hw);
// The data pointer is not const although this is a write. That gives reads and writes the same
// signature, so one function pointer type such as BurstAccess can hold either.
int32_t sorvel_write_nvm_g113(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
// The signature equals that of the write above, so the compiler will not catch one being used in
// place of the other.
int32_t sorvel_write_nvm_eewr_g113(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
// Takes the same arguments as the write but returns nothing, so it cannot stop a write through a
// status.
void sorvel_validate_nvm_bits_g113(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t sorvel_update_nvm_checksum_g113(sorvel_hw* hw);
int32_t sorvel_validate_nvm_checksum_g113(sorvel_hw* hw);
int32_t sorvel_fix_nvm_checksum_g113(sorvel_hw* hw);
// Same shape as sorvel_valid_led_default_g131, which passes its LED word back through data and
// keeps the return value for the status.
int32_t sorvel_valid_led_default_g113(sorvel_hw* hw, uint16_t* data);
int32_t sorvel_get_cfg_done_g113(sorvel_hw* hw);
int32_t sorvel_set_d0_lplu_state_g113(sorvel_hw* hw, bool active);
int32_t sorvel_set_d0_lplu_state_g116(sorvel_hw* hw, bool active);
int32_t sorvel_set_d3_lplu_state_g116(sorvel_hw* hw, bool active);
void sorvel_power_down_phy_copper_g113(sorvel_hw* hw);
int32_t sorvel_reset_hw_g113(sorvel_hw* hw);
int32_t sorvel_init_hw_g113(sorvel_hw* hw);
void sorvel_initialize_hw_bits_g113(sorvel_hw* hw);
int32_t sorvel_setup_link_g113(sorvel_hw* hw);
int32_t sorvel_setup_copper_link_g113(sorvel_hw* hw);
int32_t sorvel_setup_fiber_serdes_link_g113(sorvel_hw* hw);
int32_t sorvel_check_for_serdes_link_g113(sorvel_hw* hw);
void sorvel_clear_vfta_g113(sorvel_hw* hw);
bool sorvel_check_mng_mode_g116(sorvel_hw* hw);
int32_t sorvel_led_on_g116(sorvel_hw* hw);
bool sorvel_check_phy_g116(sorvel_hw* hw);
bool sorvel_get_laa_state_g113(sorvel_hw* hw);
void sorvel_set_laa_state_g113(sorvel_hw* hw, bool state);
int32_t sorvel_read_mac_addr_g113(sorvel_hw* hw);
void sorvel_clear_hw_cntrs_g113(sorvel_hw* hw);

// ---- G118 ---------------------------------------------------------------------------------------
int32_t sorvel_init_mac_params_g118(sorvel_hw* hw);
int32_t sorvel_init_nvm_params_g118(sorvel_hw* hw);
int32_t sorvel_init_phy_params_g118(sorvel_hw* hw);
// The mask selects the resource, so one pair of functions can serve several. Release with the mask
// that was acquired, as the G131 NVM code does with SORVEL_SWFW_NVM.
int32_t sorvel_acquire_swfw_sync_g118(sorvel_hw* hw, uint16_t mask);
void sorvel_release_swfw_sync_g118(sorvel_hw* hw, uint16_t mask);
// The acquire and release pairs from here to the MAC CSR one take no mask, so their callers do not
// choose the resource by argument.
int32_t sorvel_acquire_phy_g118(sorvel_hw* hw);
void sorvel_release_phy_g118(sorvel_hw* hw);
int32_t sorvel_acquire_nvm_g118(sorvel_hw* hw);
void sorvel_release_nvm_g118(sorvel_hw* hw);
int32_t sorvel_acquire_mac_csr_g118(sorvel_hw* hw);
void sorvel_release_mac_csr_g118(sorvel_hw* hw);
// The P105 and N102 accessors have identical signatures, with a 32-bit offset and 16-bit data.
// Mixing them up compiles without a warning, so check the name against the register set meant.
int32_t sorvel_read_phy_reg_p105_g118(sorvel_hw* hw, uint32_t offset, uint16_t* data);
int32_t sorvel_write_phy_reg_p105_g118(sorvel_hw* hw, uint32_t offset, uint16_t data);
int32_t sorvel_read_n102_reg_g118(sorvel_hw* hw, uint32_t offset, uint16_t* data);
int32_t sorvel_write_n102_reg_g118(sorvel_hw* hw, uint32_t offset, uint16_t data);
int32_t sorvel_write_nvm_g118(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
void sorvel_validate_nvm_bits_g118(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t sorvel_get_cfg_done_g118(sorvel_hw* hw);
int32_t sorvel_phy_force_speed_duplex_g118(sorvel_hw* hw);
int32_t sorvel_get_cable_length_g118(sorvel_hw* hw);
int32_t sorvel_cfg_on_link_up_g118(sorvel_hw* hw);
// The duplex is an argument here but not in the 1000 variant below, so a caller must know it
// before making this call.
int32_t sorvel_cfg_n102_10_100_g118(sorvel_hw* hw, uint16_t duplex);
int32_t sorvel_cfg_n102_1000_g118(sorvel_hw* hw);
int32_t sorvel_get_link_up_info_g118(sorvel_hw* hw, uint16_t* speed, uint16_t* duplex);
int32_t sorvel_reset_hw_g118(sorvel_hw* hw);
int32_t sorvel_init_hw_g118(sorvel_hw* hw);
void sorvel_initialize_hw_bits_g118(sorvel_hw* hw);
int32_t sorvel_setup_copper_link_g118(sorvel_hw* hw);
int32_t sorvel_copper_link_setup_p105_g118(sorvel_hw* hw);
int32_t sorvel_read_mac_addr_g118(sorvel_hw* hw);
void sorvel_clear_hw_cntrs_g118(sorvel_hw* hw);
// Returns no status, so a caller cannot learn from the call itself whether the PHY was powered
// down.
void sorvel_power_down_phy_g118(sorvel_hw* hw);

}  // extern "C"
