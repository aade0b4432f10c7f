// The API wrappers: one per operation slot. A filled slot is called and its result passed back;
// an empty one gets the fixed answer without touching the hardware.
#include "sorvel_api.h"

// A missing record counts as an empty slot.
#define SLOT_OR(empty, table, slot, ...)                   \
  ((hw != nullptr && hw->table.ops.slot != nullptr)        \
       ? hw->table.ops.slot(hw __VA_OPT__(, ) __VA_ARGS__) \
       : (empty))
// Expands to a bare if statement without braces or else, so it is used only as a whole statement
// in a function body; ahead of an else it would capture that else. Both macros use the caller's
// parameter, which must be named hw. __VA_OPT__ emits the comma only when the slot takes further
// arguments, so CALL_IF_SET(mac, clear_vfta) calls the slot with hw alone.
#define CALL_IF_SET(table, slot, ...)                 \
  if (hw != nullptr && hw->table.ops.slot != nullptr) \
  hw->table.ops.slot(hw __VA_OPT__(, ) __VA_ARGS__)

extern "C" {

// ---- Empty slot: SORVEL_ERR_CONFIG
// ----------------------------------------------------------------
int32_t sorvel_check_for_link(sorvel_hw* hw) {
  // Once sorvel_init_mac_ops_generic has run, this slot holds a null operation and is no longer
  // empty. SORVEL_ERR_CONFIG then comes back only for a null hw, for a slot set back to null, or
  // from the installed operation itself.
  return SLOT_OR(SORVEL_ERR_CONFIG, mac, check_for_link);
}
int32_t sorvel_reset_hw(sorvel_hw* hw) {
  return SLOT_OR(SORVEL_ERR_CONFIG, mac, reset_hw);
}
int32_t sorvel_init_hw(sorvel_hw* hw) {
  return SLOT_OR(SORVEL_ERR_CONFIG, mac, init_hw);
}
int32_t sorvel_setup_link(sorvel_hw* hw) {
  return SLOT_OR(SORVEL_ERR_CONFIG, mac, setup_link);
}
// With an empty slot neither speed nor duplex is written, so the result must be checked before
// either is used.
int32_t sorvel_get_link_up_info(sorvel_hw* hw, uint16_t* speed, uint16_t* duplex) {
  return SLOT_OR(SORVEL_ERR_CONFIG, mac, get_link_up_info, speed, duplex);
}
int32_t sorvel_validate_nvm_checksum(sorvel_hw* hw) {
  return SLOT_OR(SORVEL_ERR_CONFIG, nvm, validate);
}
int32_t sorvel_update_nvm_checksum(sorvel_hw* hw) {
  return SLOT_OR(SORVEL_ERR_CONFIG, nvm, update);
}
// With an empty slot the data buffer keeps its old contents, and SORVEL_ERR_CONFIG is the only
// sign that nothing was read.
int32_t sorvel_read_nvm(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
  return SLOT_OR(SORVEL_ERR_CONFIG, nvm, read, offset, words, data);
}
int32_t sorvel_get_protected_block_size(sorvel_hw* hw, sorvel_protected_block* block,
                                        uint16_t* buffer, uint32_t buffer_words) {
  return SLOT_OR(SORVEL_ERR_CONFIG, nvm, get_protected_block_size, block, buffer, buffer_words);
}
// The generic NVM set leaves this slot alone, unlike those of the other three protected-block
// wrappers. On a family that does not fill it, SORVEL_ERR_CONFIG is therefore the normal answer
// even after a complete set-up. Here count is a pointer handed on to the operation, while the read
// and write wrappers take it by value.
int32_t sorvel_get_protected_blocks(sorvel_hw* hw, sorvel_protected_block* blocks, uint16_t* count,
                                    uint32_t block_kinds, uint16_t* buffer, uint32_t buffer_words) {
  return SLOT_OR(SORVEL_ERR_CONFIG, nvm, get_protected_blocks, blocks, count, block_kinds, buffer,
                 buffer_words);
}
int32_t sorvel_read_protected_blocks(sorvel_hw* hw, sorvel_protected_block* blocks, uint16_t count,
                                     uint16_t* buffer, uint32_t buffer_words) {
  return SLOT_OR(SORVEL_ERR_CONFIG, nvm, read_protected_blocks, blocks, count, buffer,
                 buffer_words);
}
int32_t sorvel_write_protected_blocks(sorvel_hw* hw, sorvel_protected_block* blocks, uint16_t count,
                                      uint16_t* buffer, uint32_t buffer_words) {
  return SLOT_OR(SORVEL_ERR_CONFIG, nvm, write_protected_blocks, blocks, count, buffer,
                 buffer_words);
}

// ---- Empty slot: 0 ------------------------------------------------------------------------------
int32_t sorvel_get_bus_info(sorvel_hw* hw) {
  return SLOT_OR(0, mac, get_bus_info);
}
bool sorvel_check_mng_mode(sorvel_hw* hw) {
  return SLOT_OR(false, mac, check_mng_mode);
}
int32_t sorvel_setup_led(sorvel_hw* hw) {
  return SLOT_OR(0, mac, setup_led);
}
int32_t sorvel_cleanup_led(sorvel_hw* hw) {
  return SLOT_OR(0, mac, cleanup_led);
}
int32_t sorvel_blink_led(sorvel_hw* hw) {
  return SLOT_OR(0, mac, blink_led);
}
int32_t sorvel_id_led_init(sorvel_hw* hw) {
  return SLOT_OR(0, mac, id_led_init);
}
int32_t sorvel_led_on(sorvel_hw* hw) {
  return SLOT_OR(0, mac, led_on);
}
int32_t sorvel_led_off(sorvel_hw* hw) {
  return SLOT_OR(0, mac, led_off);
}
// A 0 does not prove that the address was stored, because an empty slot gives the same answer.
int32_t sorvel_rar_set(sorvel_hw* hw, uint8_t* address, uint32_t index) {
  return SLOT_OR(0, mac, rar_set, address, index);
}
int32_t sorvel_validate_mdi_setting(sorvel_hw* hw) {
  return SLOT_OR(0, mac, validate_mdi_setting);
}
int32_t sorvel_set_obff_timer(sorvel_hw* hw, uint32_t timer) {
  return SLOT_OR(0, mac, set_obff_timer, timer);
}
// The generic MAC set assigns neither thermal slot, so 0 is the regular answer on a family without
// them. This relies on the slots being null before set-up, since the test can only tell null from
// non-null.
int32_t sorvel_get_thermal_sensor_data(sorvel_hw* hw) {
  return SLOT_OR(0, mac, get_thermal_sensor_data);
}
int32_t sorvel_init_thermal_sensor_thresh(sorvel_hw* hw) {
  return SLOT_OR(0, mac, init_thermal_sensor_thresh);
}
int32_t sorvel_check_polarity(sorvel_hw* hw) {
  return SLOT_OR(0, phy, check_polarity);
}
int32_t sorvel_check_reset_block(sorvel_hw* hw) {
  return SLOT_OR(0, phy, check_reset_block);
}
// An empty slot answers 0 and leaves value unwritten, so callers should initialise it first. The
// flow control code calls the same slot directly and treats an empty one as SORVEL_ERR_CONFIG
// instead.
int32_t sorvel_read_phy_reg(sorvel_hw* hw, uint32_t reg, uint16_t* value) {
  return SLOT_OR(0, phy, read_reg, reg, value);
}
int32_t sorvel_write_phy_reg(sorvel_hw* hw, uint32_t reg, uint16_t value) {
  return SLOT_OR(0, phy, write_reg, reg, value);
}
// An empty acquire slot counts as success, and sorvel_release_phy likewise does nothing on an
// empty slot, so a caller can keep the pair balanced on hardware that fills neither.
int32_t sorvel_acquire_phy(sorvel_hw* hw) {
  return SLOT_OR(0, phy, acquire);
}
int32_t sorvel_cfg_on_link_up(sorvel_hw* hw) {
  return SLOT_OR(0, phy, cfg_on_link_up);
}
int32_t sorvel_get_cable_length(sorvel_hw* hw) {
  return SLOT_OR(0, phy, get_cable_length);
}
int32_t sorvel_get_phy_info(sorvel_hw* hw) {
  return SLOT_OR(0, phy, get_info);
}
// Runs the PHY table's reset slot, which is separate from its sw_reset slot and from the MAC's
// reset_hw.
int32_t sorvel_phy_hw_reset(sorvel_hw* hw) {
  return SLOT_OR(0, phy, reset);
}
int32_t sorvel_phy_sw_reset(sorvel_hw* hw) {
  return SLOT_OR(0, phy, sw_reset);
}
int32_t sorvel_set_d0_lplu_state(sorvel_hw* hw, bool active) {
  return SLOT_OR(0, phy, set_d0_lplu_state, active);
}
int32_t sorvel_set_d3_lplu_state(sorvel_hw* hw, bool active) {
  return SLOT_OR(0, phy, set_d3_lplu_state, active);
}
// Unlike sorvel_read_nvm, this answers 0 for an empty slot, so success alone does not show that
// words reached the NVM.
int32_t sorvel_write_nvm(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
  return SLOT_OR(0, nvm, write, offset, words, data);
}

// ---- No result ----------------------------------------------------------------------------------
void sorvel_clear_vfta(sorvel_hw* hw) {
  CALL_IF_SET(mac, clear_vfta);
}
void sorvel_write_vfta(sorvel_hw* hw, uint32_t index, uint32_t value) {
  CALL_IF_SET(mac, write_vfta, index, value);
}
void sorvel_update_mc_addr_list(sorvel_hw* hw, uint8_t* addresses, uint32_t count) {
  CALL_IF_SET(mac, update_mc_addr_list, addresses, count);
}
void sorvel_config_collision_dist(sorvel_hw* hw) {
  CALL_IF_SET(mac, config_collision_dist);
}
// The address buffer is left as it was when the slot is empty, and no result tells the caller so.
void sorvel_get_mac_addr(sorvel_hw* hw, uint8_t* address) {
  CALL_IF_SET(mac, get_mac_addr, address);
}
void sorvel_clear_hw_cntrs(sorvel_hw* hw) {
  CALL_IF_SET(mac, clear_hw_cntrs);
}
void sorvel_release_phy(sorvel_hw* hw) {
  CALL_IF_SET(phy, release);
}
void sorvel_reload_nvm(sorvel_hw* hw) {
  CALL_IF_SET(nvm, reload);
}
void sorvel_power_down_phy(sorvel_hw* hw) {
  CALL_IF_SET(phy, power_down);
}
// Like the thermal slots, the two SerDes power slots are not assigned by the generic MAC set, so
// this and sorvel_shutdown_serdes do nothing unless a family fills them.
void sorvel_power_up_serdes(sorvel_hw* hw) {
  CALL_IF_SET(mac, power_up_serdes);
}
void sorvel_shutdown_serdes(sorvel_hw* hw) {
  CALL_IF_SET(mac, shutdown_serdes);
}

int32_t sorvel_power_up_phy(sorvel_hw* hw) {
  // Power comes first so that the link set-up finds the PHY already up. The power_up slot returns
  // nothing, so a failure there cannot be reported from here.
  CALL_IF_SET(phy, power_up);
  // Going through the wrapper keeps its null handling: with a null hw the power-up is skipped and
  // the answer is SORVEL_ERR_CONFIG.
  return sorvel_setup_link(hw);
}

}  // extern "C"

#undef CALL_IF_SET
#undef SLOT_OR
