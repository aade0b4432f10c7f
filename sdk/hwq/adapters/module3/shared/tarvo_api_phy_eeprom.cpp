// The PHY and EEPROM entry points: each forwards to its slot of the record's tables, or gives the
// fixed answer of an empty slot. The PHY identification, reset and register entry points make
// sure the PHY is known first.
#include "tarvo_api.h"
#include "tarvo_slots.h"

namespace {
// Routes PHY calls through hw->phy and EEPROM calls through hw->eeprom, with this constant as the
// answer of nearly every empty slot. What sets it apart from a plain table lookup is the
// identification step: reset tests the PHY type, register access tests the PHY id, and both then
// go through tarvo_identify_phy. That function does its work only while the type is unknown. The
// other entry points identify nothing, so their callers must do so first if the routine behind the
// slot depends on it.
constexpr int32_t kPhyEepromSlotAbsent = TARVO_NOT_IMPLEMENTED;
}  // namespace

extern "C" {

// A known type is taken as final: the slot is not run again, and success is returned, until
// something sets the type back to tarvo_phy_unknown.
int32_t tarvo_identify_phy(tarvo_hw* hw) {
  if (hw->phy.type != tarvo_phy_unknown) return TARVO_SUCCESS;
  return TARVO_CALL(hw, phy, identify, kPhyEepromSlotAbsent);
}

int32_t tarvo_reset_phy(tarvo_hw* hw) {
  // The && skips identification when the type is already known. Any result but success becomes
  // TARVO_ERR_PHY, so the caller does not see the original code, and the reset slot is not run.
  if (hw->phy.type == tarvo_phy_unknown && tarvo_identify_phy(hw) != TARVO_SUCCESS)
    return TARVO_ERR_PHY;
  return TARVO_CALL(hw, phy, reset, kPhyEepromSlotAbsent);
}

int32_t tarvo_read_phy_reg(tarvo_hw* hw, uint32_t reg, uint32_t mmd, uint16_t* value) {
  // The result is dropped on purpose of the cast: the read goes ahead even if identification
  // fails, and the caller sees only the result of the read. The test is on the id, but
  // tarvo_identify_phy tests the type, so an id of 0 with a known type does not run the identify
  // slot.
  if (hw->phy.id == 0) (void)tarvo_identify_phy(hw);
  return TARVO_CALL(hw, phy, read_reg, kPhyEepromSlotAbsent, reg, mmd, value);
}

int32_t tarvo_write_phy_reg(tarvo_hw* hw, uint32_t reg, uint32_t mmd, uint16_t value) {
  // Same step as in tarvo_read_phy_reg: while the id stays 0, each access tries again, and a
  // failure does not hold back the write.
  if (hw->phy.id == 0) (void)tarvo_identify_phy(hw);
  return TARVO_CALL(hw, phy, write_reg, kPhyEepromSlotAbsent, reg, mmd, value);
}

int32_t tarvo_get_phy_firmware_version(tarvo_hw* hw, uint16_t* version) {
  return TARVO_CALL(hw, phy, get_firmware_version, kPhyEepromSlotAbsent, version);
}
int32_t tarvo_setup_phy_link(tarvo_hw* hw) {
  return TARVO_CALL(hw, phy, setup_link, kPhyEepromSlotAbsent);
}
// An empty slot counts as success here, unlike its neighbours: an adapter that installs no such
// routine has nothing to set up, and the caller's link sequence can go on.
int32_t tarvo_setup_internal_link(tarvo_hw* hw) {
  return TARVO_CALL(hw, phy, setup_internal_link, TARVO_SUCCESS);
}
// Both outputs stay unwritten when the slot is empty; check the result before using them.
int32_t tarvo_check_phy_link(tarvo_hw* hw, uint32_t* speed, bool* link_up) {
  return TARVO_CALL(hw, phy, check_link, kPhyEepromSlotAbsent, speed, link_up);
}
int32_t tarvo_setup_phy_link_speed(tarvo_hw* hw, uint32_t speed, bool wait) {
  return TARVO_CALL(hw, phy, setup_link_speed, kPhyEepromSlotAbsent, speed, wait);
}
int32_t tarvo_set_phy_power(tarvo_hw* hw, bool on) {
  return TARVO_CALL(hw, phy, set_phy_power, kPhyEepromSlotAbsent, on);
}
int32_t tarvo_enter_lplu(tarvo_hw* hw) {
  return TARVO_CALL(hw, phy, enter_lplu, kPhyEepromSlotAbsent);
}
int32_t tarvo_handle_lasi(tarvo_hw* hw) {
  return TARVO_CALL(hw, phy, handle_lasi, kPhyEepromSlotAbsent);
}
// The offset comes before the device address. The combined forms below take the address first, and
// integer arguments convert silently, so check the order when moving a call from one to the other.
int32_t tarvo_read_i2c_byte(tarvo_hw* hw, uint8_t offset, uint8_t address, uint8_t* value) {
  return TARVO_CALL(hw, phy, read_i2c_byte, kPhyEepromSlotAbsent, offset, address, value);
}
int32_t tarvo_write_i2c_byte(tarvo_hw* hw, uint8_t offset, uint8_t address, uint8_t value) {
  return TARVO_CALL(hw, phy, write_i2c_byte, kPhyEepromSlotAbsent, offset, address, value);
}
// No device address is passed, so the choice of device is left to the routine in the slot.
int32_t tarvo_read_i2c_eeprom(tarvo_hw* hw, uint8_t offset, uint8_t* value) {
  return TARVO_CALL(hw, phy, read_i2c_eeprom, kPhyEepromSlotAbsent, offset, value);
}
int32_t tarvo_write_i2c_eeprom(tarvo_hw* hw, uint8_t offset, uint8_t value) {
  return TARVO_CALL(hw, phy, write_i2c_eeprom, kPhyEepromSlotAbsent, offset, value);
}
int32_t tarvo_read_i2c_combined(tarvo_hw* hw, uint8_t address, uint16_t reg, uint16_t* value) {
  return TARVO_CALL(hw, phy, read_i2c_combined, kPhyEepromSlotAbsent, address, reg, value);
}
int32_t tarvo_write_i2c_combined(tarvo_hw* hw, uint8_t address, uint16_t reg, uint16_t value) {
  return TARVO_CALL(hw, phy, write_i2c_combined, kPhyEepromSlotAbsent, address, reg, value);
}
// The unlocked forms have slots of their own. This layer takes no lock in either form, so the
// difference lies wholly in the routines installed.
int32_t tarvo_read_i2c_combined_unlocked(tarvo_hw* hw, uint8_t address, uint16_t reg,
                                         uint16_t* value) {
  return TARVO_CALL(hw, phy, read_i2c_combined_unlocked, kPhyEepromSlotAbsent, address, reg, value);
}
int32_t tarvo_write_i2c_combined_unlocked(tarvo_hw* hw, uint8_t address, uint16_t reg,
                                          uint16_t value) {
  return TARVO_CALL(hw, phy, write_i2c_combined_unlocked, kPhyEepromSlotAbsent, address, reg,
                    value);
}
int32_t tarvo_read_i2c_byte_unlocked(tarvo_hw* hw, uint8_t offset, uint8_t address,
                                     uint8_t* value) {
  return TARVO_CALL(hw, phy, read_i2c_byte_unlocked, kPhyEepromSlotAbsent, offset, address, value);
}
int32_t tarvo_write_i2c_byte_unlocked(tarvo_hw* hw, uint8_t offset, uint8_t address,
                                      uint8_t value) {
  return TARVO_CALL(hw, phy, write_i2c_byte_unlocked, kPhyEepromSlotAbsent, offset, address, value);
}

int32_t tarvo_init_eeprom_params(tarvo_hw* hw) {
  return TARVO_CALL(hw, eeprom, init_params, kPhyEepromSlotAbsent);
}
int32_t tarvo_read_eeprom(tarvo_hw* hw, uint16_t offset, uint16_t* data) {
  return TARVO_CALL(hw, eeprom, read, kPhyEepromSlotAbsent, offset, data);
}
// The length counts 16-bit words and not bytes: 8 words need a buffer of 16 bytes.
int32_t tarvo_read_eeprom_buffer(tarvo_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
  return TARVO_CALL(hw, eeprom, read_buffer, kPhyEepromSlotAbsent, offset, words, data);
}
int32_t tarvo_write_eeprom(tarvo_hw* hw, uint16_t offset, uint16_t data) {
  return TARVO_CALL(hw, eeprom, write, kPhyEepromSlotAbsent, offset, data);
}
int32_t tarvo_write_eeprom_buffer(tarvo_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
  return TARVO_CALL(hw, eeprom, write_buffer, kPhyEepromSlotAbsent, offset, words, data);
}
int32_t tarvo_validate_eeprom_checksum(tarvo_hw* hw, uint16_t* checksum) {
  return TARVO_CALL(hw, eeprom, validate_checksum, kPhyEepromSlotAbsent, checksum);
}
// Neither write entry point above calls this one, so a caller that changes words covered by the
// checksum has to see to the update.
int32_t tarvo_update_eeprom_checksum(tarvo_hw* hw) {
  return TARVO_CALL(hw, eeprom, update_checksum, kPhyEepromSlotAbsent);
}
int32_t tarvo_get_protected_block_size(tarvo_hw* hw, tarvo_protected_block* block, uint16_t* image,
                                       uint32_t image_words) {
  return TARVO_CALL(hw, eeprom, get_protected_block_size, kPhyEepromSlotAbsent, block, image,
                    image_words);
}
// Here count is a pointer because the number of blocks is a result.
// tarvo_get_protected_blocks_from_table only counts when blocks is null, which allows one call to
// size the array and a second to fill it.
int32_t tarvo_get_protected_blocks(tarvo_hw* hw, tarvo_protected_block* blocks, uint16_t* count,
                                   uint32_t type_mask, uint16_t* image, uint32_t image_words) {
  return TARVO_CALL(hw, eeprom, get_protected_blocks, kPhyEepromSlotAbsent, blocks, count,
                    type_mask, image, image_words);
}
// Takes count by value, as the number of blocks is known by now, for instance from
// tarvo_get_protected_blocks.
int32_t tarvo_read_protected_blocks(tarvo_hw* hw, tarvo_protected_block* blocks, uint16_t count,
                                    uint16_t* image, uint32_t image_words) {
  return TARVO_CALL(hw, eeprom, read_protected_blocks, kPhyEepromSlotAbsent, blocks, count, image,
                    image_words);
}
int32_t tarvo_write_protected_blocks(tarvo_hw* hw, tarvo_protected_block* blocks, uint16_t count,
                                     uint16_t* image, uint32_t image_words) {
  return TARVO_CALL(hw, eeprom, write_protected_blocks, kPhyEepromSlotAbsent, blocks, count, image,
                    image_words);
}

}  // extern "C"
