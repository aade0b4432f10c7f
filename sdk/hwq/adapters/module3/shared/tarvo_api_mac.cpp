// The MAC entry points: each forwards to its slot of the record's MAC table, or gives the fixed
// answer of an empty slot.
#include "tarvo_api.h"
#include "tarvo_common.h"
#include "tarvo_slots.h"

namespace {
// Gives callers C-linkage functions over the operation table in hw->mac.ops, so that they need not
// know which routine the adapter at hand uses. TARVO_CALL gets the record, the table, the slot,
// the answer for an empty slot and then the arguments; TARVO_RUN serves the functions that return
// nothing and so has no such answer. An installer such as tarvo_init_ops_generic has to fill the
// table before these calls can reach a routine. The queue and address counts are read straight
// from the record, and the two board part number readers call their generic routine directly.
// Nothing is stored, locked or range-checked at this level.
constexpr int32_t kMacSlotAbsent = TARVO_NOT_IMPLEMENTED;
}  // namespace

extern "C" {

int32_t tarvo_init_hw(tarvo_hw* hw) {
  return TARVO_CALL(hw, mac, init_hw, kMacSlotAbsent);
}
int32_t tarvo_reset_hw(tarvo_hw* hw) {
  return TARVO_CALL(hw, mac, reset_hw, kMacSlotAbsent);
}
int32_t tarvo_start_hw(tarvo_hw* hw) {
  return TARVO_CALL(hw, mac, start_hw, kMacSlotAbsent);
}
// With no result to return, a caller cannot tell an empty slot from an operation that ran; the
// same holds for every function here that uses TARVO_RUN.
void tarvo_enable_relaxed_ordering(tarvo_hw* hw) {
  TARVO_RUN(hw, mac, enable_relaxed_ordering);
}
int32_t tarvo_clear_hw_cntrs(tarvo_hw* hw) {
  return TARVO_CALL(hw, mac, clear_hw_cntrs, kMacSlotAbsent);
}
// The empty-slot answer is 0 and not kMacSlotAbsent, because the result is a media type and not a
// status: a caller would take an error code for a media type.
uint32_t tarvo_get_media_type(tarvo_hw* hw) {
  return TARVO_CALL(hw, mac, get_media_type, 0u);
}
// The result is a set of bits, so an empty slot answers 0, "no layer supported". A caller cannot
// tell that from a routine that ran and found none.
uint32_t tarvo_get_supported_physical_layer(tarvo_hw* hw) {
  return TARVO_CALL(hw, mac, get_supported_physical_layer, 0u);
}
// tarvo_get_mac_addr_generic, whose signature fits this slot, writes six bytes, so the buffer must
// have room for them. An empty slot leaves the buffer as it was.
int32_t tarvo_get_mac_addr(tarvo_hw* hw, uint8_t* address) {
  return TARVO_CALL(hw, mac, get_mac_addr, kMacSlotAbsent, address);
}
int32_t tarvo_get_san_mac_addr(tarvo_hw* hw, uint8_t* address) {
  return TARVO_CALL(hw, mac, get_san_mac_addr, kMacSlotAbsent, address);
}
int32_t tarvo_set_san_mac_addr(tarvo_hw* hw, uint8_t* address) {
  return TARVO_CALL(hw, mac, set_san_mac_addr, kMacSlotAbsent, address);
}
int32_t tarvo_get_device_caps(tarvo_hw* hw, uint16_t* caps) {
  return TARVO_CALL(hw, mac, get_device_caps, kMacSlotAbsent, caps);
}
int32_t tarvo_get_wwn_prefix(tarvo_hw* hw, uint16_t* node, uint16_t* port) {
  return TARVO_CALL(hw, mac, get_wwn_prefix, kMacSlotAbsent, node, port);
}
int32_t tarvo_get_fcoe_boot_status(tarvo_hw* hw, uint16_t* status) {
  return TARVO_CALL(hw, mac, get_fcoe_boot_status, kMacSlotAbsent, status);
}
int32_t tarvo_stop_adapter(tarvo_hw* hw) {
  return TARVO_CALL(hw, mac, stop_adapter, kMacSlotAbsent);
}
int32_t tarvo_get_bus_info(tarvo_hw* hw) {
  return TARVO_CALL(hw, mac, get_bus_info, kMacSlotAbsent);
}
int32_t tarvo_read_analog_reg8(tarvo_hw* hw, uint32_t reg, uint8_t* value) {
  return TARVO_CALL(hw, mac, read_analog_reg8, kMacSlotAbsent, reg, value);
}
int32_t tarvo_write_analog_reg8(tarvo_hw* hw, uint32_t reg, uint8_t value) {
  return TARVO_CALL(hw, mac, write_analog_reg8, kMacSlotAbsent, reg, value);
}
int32_t tarvo_enable_rx_dma(tarvo_hw* hw, uint32_t rxctrl) {
  return TARVO_CALL(hw, mac, enable_rx_dma, kMacSlotAbsent, rxctrl);
}
int32_t tarvo_disable_sec_rx_path(tarvo_hw* hw) {
  return TARVO_CALL(hw, mac, disable_sec_rx_path, kMacSlotAbsent);
}
int32_t tarvo_enable_sec_rx_path(tarvo_hw* hw) {
  return TARVO_CALL(hw, mac, enable_sec_rx_path, kMacSlotAbsent);
}
// The slot is called acquire_swfw_sync, so a search for the entry point's name does not lead to
// the table member. Check the result before touching what the mask covers: an empty slot also
// returns, and nothing has been acquired then.
int32_t tarvo_acquire_swfw_semaphore(tarvo_hw* hw, uint32_t mask) {
  return TARVO_CALL(hw, mac, acquire_swfw_sync, kMacSlotAbsent, mask);
}
// The mask goes through as given and no record of earlier acquisitions is kept here, so pairing it
// with tarvo_acquire_swfw_semaphore is up to the caller.
void tarvo_release_swfw_semaphore(tarvo_hw* hw, uint32_t mask) {
  TARVO_RUN(hw, mac, release_swfw_sync, mask);
}
void tarvo_disable_tx_laser(tarvo_hw* hw) {
  TARVO_RUN(hw, mac, disable_tx_laser);
}
void tarvo_enable_tx_laser(tarvo_hw* hw) {
  TARVO_RUN(hw, mac, enable_tx_laser);
}
void tarvo_flap_tx_laser(tarvo_hw* hw) {
  TARVO_RUN(hw, mac, flap_tx_laser);
}
// This and tarvo_setup_mac_link use two separate slots that take the same arguments. Neither entry
// point falls back to the other, so filling one slot does not serve callers of the other.
int32_t tarvo_setup_link(tarvo_hw* hw, uint32_t speed, bool wait) {
  return TARVO_CALL(hw, mac, setup_link, kMacSlotAbsent, speed, wait);
}
int32_t tarvo_setup_mac_link(tarvo_hw* hw, uint32_t speed, bool wait) {
  return TARVO_CALL(hw, mac, setup_mac_link, kMacSlotAbsent, speed, wait);
}
// Nothing is written to speed or link_up when the slot is empty, so look at the result before
// reading either of them.
int32_t tarvo_check_link(tarvo_hw* hw, uint32_t* speed, bool* link_up, bool wait) {
  return TARVO_CALL(hw, mac, check_link, kMacSlotAbsent, speed, link_up, wait);
}
int32_t tarvo_get_link_capabilities(tarvo_hw* hw, uint32_t* speed, bool* autoneg) {
  return TARVO_CALL(hw, mac, get_link_capabilities, kMacSlotAbsent, speed, autoneg);
}
void tarvo_set_rate_select_speed(tarvo_hw* hw, uint32_t speed) {
  TARVO_RUN(hw, mac, set_rate_select_speed, speed);
}
int32_t tarvo_led_on(tarvo_hw* hw, uint32_t index) {
  return TARVO_CALL(hw, mac, led_on, kMacSlotAbsent, index);
}
int32_t tarvo_led_off(tarvo_hw* hw, uint32_t index) {
  return TARVO_CALL(hw, mac, led_off, kMacSlotAbsent, index);
}
int32_t tarvo_blink_led_start(tarvo_hw* hw, uint32_t index) {
  return TARVO_CALL(hw, mac, blink_led_start, kMacSlotAbsent, index);
}
int32_t tarvo_blink_led_stop(tarvo_hw* hw, uint32_t index) {
  return TARVO_CALL(hw, mac, blink_led_stop, kMacSlotAbsent, index);
}
// The index is passed on unchanged; tarvo_get_num_rx_addrs gives the entry count kept in the
// record for a caller that needs the upper bound.
int32_t tarvo_set_rar(tarvo_hw* hw, uint32_t index, uint8_t* address, uint32_t pool,
                      uint32_t valid) {
  return TARVO_CALL(hw, mac, set_rar, kMacSlotAbsent, index, address, pool, valid);
}
int32_t tarvo_clear_rar(tarvo_hw* hw, uint32_t index) {
  return TARVO_CALL(hw, mac, clear_rar, kMacSlotAbsent, index);
}
int32_t tarvo_insert_mac_addr(tarvo_hw* hw, uint8_t* address, uint32_t pool) {
  return TARVO_CALL(hw, mac, insert_mac_addr, kMacSlotAbsent, address, pool);
}
int32_t tarvo_set_vmdq(tarvo_hw* hw, uint32_t entry, uint32_t pool) {
  return TARVO_CALL(hw, mac, set_vmdq, kMacSlotAbsent, entry, pool);
}
int32_t tarvo_set_vmdq_san_mac(tarvo_hw* hw, uint32_t pool) {
  return TARVO_CALL(hw, mac, set_vmdq_san_mac, kMacSlotAbsent, pool);
}
int32_t tarvo_clear_vmdq(tarvo_hw* hw, uint32_t entry, uint32_t pool) {
  return TARVO_CALL(hw, mac, clear_vmdq, kMacSlotAbsent, entry, pool);
}
int32_t tarvo_init_rx_addrs(tarvo_hw* hw) {
  return TARVO_CALL(hw, mac, init_rx_addrs, kMacSlotAbsent);
}
// The unicast list takes the same iterator type as the multicast list, but this slot has no clear
// flag.
int32_t tarvo_update_uc_addr_list(tarvo_hw* hw, uint8_t* list, uint32_t count,
                                  tarvo_mc_addr_itr next) {
  return TARVO_CALL(hw, mac, update_uc_addr_list, kMacSlotAbsent, list, count, next);
}
int32_t tarvo_update_mc_addr_list(tarvo_hw* hw, uint8_t* list, uint32_t count,
                                  tarvo_mc_addr_itr next, bool clear) {
  return TARVO_CALL(hw, mac, update_mc_addr_list, kMacSlotAbsent, list, count, next, clear);
}
int32_t tarvo_enable_mc(tarvo_hw* hw) {
  return TARVO_CALL(hw, mac, enable_mc, kMacSlotAbsent);
}
int32_t tarvo_disable_mc(tarvo_hw* hw) {
  return TARVO_CALL(hw, mac, disable_mc, kMacSlotAbsent);
}
int32_t tarvo_clear_vfta(tarvo_hw* hw) {
  return TARVO_CALL(hw, mac, clear_vfta, kMacSlotAbsent);
}
int32_t tarvo_set_vfta(tarvo_hw* hw, uint32_t vlan, uint32_t pool, bool on) {
  return TARVO_CALL(hw, mac, set_vfta, kMacSlotAbsent, vlan, pool, on);
}
// Unlike tarvo_set_vfta, this one can report through changed. Set it before the call, because an
// empty slot leaves it untouched.
int32_t tarvo_set_vlvf(tarvo_hw* hw, uint32_t vlan, uint32_t pool, bool on, bool* changed) {
  return TARVO_CALL(hw, mac, set_vlvf, kMacSlotAbsent, vlan, pool, on, changed);
}
int32_t tarvo_init_uta_tables(tarvo_hw* hw) {
  return TARVO_CALL(hw, mac, init_uta_tables, kMacSlotAbsent);
}
int32_t tarvo_fc_enable(tarvo_hw* hw) {
  return TARVO_CALL(hw, mac, fc_enable, kMacSlotAbsent);
}
int32_t tarvo_setup_fc(tarvo_hw* hw) {
  return TARVO_CALL(hw, mac, setup_fc, kMacSlotAbsent);
}
int32_t tarvo_set_fw_drv_ver(tarvo_hw* hw, uint8_t first, uint8_t second, uint8_t third,
                             uint8_t fourth) {
  return TARVO_CALL(hw, mac, set_fw_drv_ver, kMacSlotAbsent, first, second, third, fourth);
}
int32_t tarvo_get_thermal_sensor_data(tarvo_hw* hw) {
  return TARVO_CALL(hw, mac, get_thermal_sensor_data, kMacSlotAbsent);
}
int32_t tarvo_init_thermal_sensor_thresh(tarvo_hw* hw) {
  return TARVO_CALL(hw, mac, init_thermal_sensor_thresh, kMacSlotAbsent);
}
// tarvo_bypass_rw_generic refuses a null status and clears *status before it moves a pin, while an
// empty slot leaves *status alone.
int32_t tarvo_bypass_rw(tarvo_hw* hw, uint32_t command, uint32_t* status) {
  return TARVO_CALL(hw, mac, bypass_rw, kMacSlotAbsent, command, status);
}
// The one slot that does not take the record.
uint8_t tarvo_bypass_valid_rd(tarvo_hw* hw, uint32_t command, uint32_t status) {
  // The table is tested by hand since the slot takes no record. 0xFF marks the empty slot and
  // differs from the 0 and 1 of tarvo_bypass_valid_rd_generic; it is also non-zero, so a plain
  // truth test does not tell it from 1.
  if (hw->mac.ops.bypass_valid_rd == nullptr) return 0xFF;
  return hw->mac.ops.bypass_valid_rd(command, status);
}
// In tarvo_bypass_set_generic, event holds the bits to clear and action the bits to set
// afterwards. All three words are uint32_t, so the compiler accepts them in the wrong order.
int32_t tarvo_bypass_set(tarvo_hw* hw, uint32_t command, uint32_t event, uint32_t action) {
  return TARVO_CALL(hw, mac, bypass_set, kMacSlotAbsent, command, event, action);
}
int32_t tarvo_bypass_rd_eep(tarvo_hw* hw, uint32_t address, uint8_t* value) {
  return TARVO_CALL(hw, mac, bypass_rd_eep, kMacSlotAbsent, address, value);
}
void tarvo_get_rtrup2tc(tarvo_hw* hw, uint8_t* map) {
  TARVO_RUN(hw, mac, get_rtrup2tc, map);
}
void tarvo_disable_rx(tarvo_hw* hw) {
  TARVO_RUN(hw, mac, disable_rx);
}
void tarvo_enable_rx(tarvo_hw* hw) {
  TARVO_RUN(hw, mac, enable_rx);
}
// The flag comes before the pool here, while tarvo_set_vfta takes it last. Bool and uint32_t
// convert silently, so swapped arguments still compile.
void tarvo_set_source_address_pruning(tarvo_hw* hw, bool enable, uint32_t pool) {
  TARVO_RUN(hw, mac, set_source_address_pruning, enable, pool);
}
void tarvo_set_ethertype_anti_spoofing(tarvo_hw* hw, bool enable, uint32_t vf) {
  TARVO_RUN(hw, mac, set_ethertype_anti_spoofing, enable, vf);
}
int32_t tarvo_dmac_update_tcs(tarvo_hw* hw) {
  return TARVO_CALL(hw, mac, dmac_update_tcs, kMacSlotAbsent);
}
int32_t tarvo_dmac_config_tcs(tarvo_hw* hw) {
  return TARVO_CALL(hw, mac, dmac_config_tcs, kMacSlotAbsent);
}
int32_t tarvo_dmac_config(tarvo_hw* hw) {
  return TARVO_CALL(hw, mac, dmac_config, kMacSlotAbsent);
}
int32_t tarvo_setup_eee(tarvo_hw* hw, bool enable) {
  return TARVO_CALL(hw, mac, setup_eee, kMacSlotAbsent, enable);
}
// Register first, then target: both are uint32_t and a swap goes unnoticed by the compiler.
int32_t tarvo_read_sideband_reg(tarvo_hw* hw, uint32_t reg, uint32_t target, uint32_t* value) {
  return TARVO_CALL(hw, mac, read_sideband_reg, kMacSlotAbsent, reg, target, value);
}
int32_t tarvo_write_sideband_reg(tarvo_hw* hw, uint32_t reg, uint32_t target, uint32_t value) {
  return TARVO_CALL(hw, mac, write_sideband_reg, kMacSlotAbsent, reg, target, value);
}
void tarvo_disable_mdd(tarvo_hw* hw) {
  TARVO_RUN(hw, mac, disable_mdd);
}
void tarvo_enable_mdd(tarvo_hw* hw) {
  TARVO_RUN(hw, mac, enable_mdd);
}
// An empty slot leaves the bitmap as the caller prepared it, so clear it first or old bits will
// look like new events.
void tarvo_mdd_event(tarvo_hw* hw, uint32_t* vf_bitmap) {
  TARVO_RUN(hw, mac, mdd_event, vf_bitmap);
}
void tarvo_restore_mdd_vf(tarvo_hw* hw, uint32_t vf) {
  TARVO_RUN(hw, mac, restore_mdd_vf, vf);
}

// Reads a field of the record, not the hardware, so the answer is only as good as what was stored
// there beforehand.
uint32_t tarvo_get_num_of_tx_queues(tarvo_hw* hw) {
  return hw->mac.max_tx_queues;
}
uint32_t tarvo_get_num_of_rx_queues(tarvo_hw* hw) {
  return hw->mac.max_rx_queues;
}
// The count can change over a reset: tarvo_reset_addresses starts from 128 entries and takes one
// away when a valid SAN MAC address occupies the last one, leaving 127.
uint32_t tarvo_get_num_rx_addrs(tarvo_hw* hw) {
  return hw->mac.num_rar;
}

// This goes to the generic routine without a table lookup, so an installer cannot replace it
// through a slot.
int32_t tarvo_read_pba_string(tarvo_hw* hw, uint8_t* buffer, uint32_t length) {
  return tarvo_read_pba_string_generic(hw, buffer, length);
}
int32_t tarvo_read_pba_num(tarvo_hw* hw, uint32_t* number) {
  return tarvo_read_pba_num_generic(hw, number);
}

}  // extern "C"
