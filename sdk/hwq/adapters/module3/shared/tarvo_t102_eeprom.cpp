// T102 EEPROM: reads through the EEPROM read register for an SPI EEPROM within its reach, else
// over the SPI lines; the protected-block table; the EEPROM firmware-version check of fiber
// ports; and the link power-down for D3.
#include <iterator>

#include <initializer_list>

#include "tarvo_api.h"
#include "tarvo_common.h"
#include "tarvo_eeprom.h"
#include "tarvo_osdep.h"
#include "tarvo_t102.h"

namespace {

// Picks the way each EEPROM read travels, serves the protected-block table, checks the firmware
// version of fiber ports and arms the link power-down for D3. Both read routines set up the EEPROM
// parameters on first use, then let UseEerd choose between the read register and the slower serial
// lines. The version check and the D3 routine read through the common tarvo_read_eeprom entry
// point.
constexpr uint32_t kEerdLastWord = 0x3FFF;  // the read register reaches words 0-0x3FFF
constexpr uint16_t kFirmwarePointer = 0x0F;
constexpr uint16_t kFirmwarePatchOffset = 4;
constexpr uint16_t kFirmwareVersionOffset = 7;
constexpr uint16_t kMinimumFirmwareVersion = 5;  // versions above it are accepted
constexpr uint16_t kT102ControlWord1 = 0x0001;
constexpr uint16_t kControlWord1LinkPowerDown = 0x0002;
constexpr uint32_t kAutoc2LinkDisableOnD3 = 0x50000000;  // bits 28 and 30

// Word address, type, pointer, offset inside the pointed block, length (0: from the block),
// write mask.
constexpr tarvo_protected_block kT102ProtectedBlocks[] = {
    {0x7, 0x8, true, 1, 1, 0x100, nullptr},     {0x8, 0x8, true, 1, 1, 0x100, nullptr},
    {0x9, 0x1, true, 1, 3, 0xFFFF, nullptr},    {0xA, 0x1, true, 1, 3, 0xFFFF, nullptr},
    {0x9, 0x200, true, 0, 0, 0xFFFF, nullptr},  {0xA, 0x200, true, 0, 0, 0xFFFF, nullptr},
    {0x17, 0x80, true, 0, 0, 0xFFFF, nullptr},  {0x28, 0x800, true, 0, 6, 0xFFFF, nullptr},
    {0x27, 0x400, true, 0, 8, 0xFFFF, nullptr}, {0x30, 0x40, false, 0, 7, 0xFFFF, nullptr},
    {0x37, 0x2, true, 0, 6, 0xFFFF, nullptr},   {0x38, 0x20, false, 0, 1, 0x3, nullptr},
    {0x6, 0x100, true, 7, 1, 0x2700, nullptr},  {0x6, 0x20, true, 0x11, 3, 0xFFFF, nullptr},
};
static_assert(std::size(kT102ProtectedBlocks) == 14);

// last_word is inclusive and 32 bits wide, so a range that ends past 0xFFFF does not wrap back
// into reach: 0x3FFF still uses the register, 0x4000 does not.
bool UseEerd(tarvo_hw* hw, uint32_t last_word) {
  return hw->eeprom.type == tarvo_eeprom_spi && last_word <= kEerdLastWord;
}

}  // namespace

extern "C" {

int32_t tarvo_read_eeprom_t102(tarvo_hw* hw, uint16_t offset, uint16_t* data) {
  TARVO_DEBUGFUNC();
  // The result is ignored: if the type stays uninitialized, UseEerd is false and the read falls
  // through to the serial lines.
  if (hw->eeprom.type == tarvo_eeprom_uninitialized) (void)tarvo_init_eeprom_params(hw);
  if (UseEerd(hw, offset)) return tarvo_read_eerd_generic(hw, offset, data);
  return tarvo_read_eeprom_bit_bang_generic(hw, offset, data);
}

int32_t tarvo_read_eeprom_buffer_t102(tarvo_hw* hw, uint16_t offset, uint16_t words,
                                      uint16_t* data) {
  TARVO_DEBUGFUNC();
  if (hw->eeprom.type == tarvo_eeprom_uninitialized) (void)tarvo_init_eeprom_params(hw);
  // The words test keeps the subtraction from wrapping for an empty request at offset 0. The whole
  // buffer takes one path: offset 0x3FF0 with 16 words ends at 0x3FFF and uses the register, with
  // 17 words it ends at 0x4000 and goes over the serial lines.
  if (words != 0 && UseEerd(hw, static_cast<uint32_t>(offset) + words - 1))
    return tarvo_read_eerd_buffer_generic(hw, offset, words, data);
  return tarvo_read_eeprom_buffer_bit_bang_generic(hw, offset, words, data);
}

int32_t tarvo_get_protected_blocks_t102(tarvo_hw* hw, tarvo_protected_block* blocks,
                                        uint16_t* count, uint32_t type_mask, uint16_t* image,
                                        uint32_t image_words) {
  TARVO_DEBUGFUNC();
  if (count == nullptr) return TARVO_ERR_INVALID_ARGUMENT;
  return tarvo_get_protected_blocks_from_table(
      hw, kT102ProtectedBlocks, static_cast<uint16_t>(std::size(kT102ProtectedBlocks)), blocks,
      count, type_mask, image, image_words);
}

// Follows two pointers to the version: word 0x0F gives P, word P+4 gives Q, and word Q+7 holds the
// version. Version 6 passes and 5 is refused; a failed read or an absent pointer gives the same
// version error. Ports of other media pass unchecked.
int32_t tarvo_verify_fw_version_t102(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  if (hw->phy.media_type != tarvo_media_fiber) return TARVO_SUCCESS;
  uint16_t offset = kFirmwarePointer;
  uint16_t pointer = 0;
  // Each step is added to the pointer just read, so after the loop offset names the version word.
  for (uint16_t step : {kFirmwarePatchOffset, kFirmwareVersionOffset}) {
    if (tarvo_read_eeprom(hw, offset, &pointer) != TARVO_SUCCESS) {
      TARVO_DEBUGOUT("eeprom read at offset %d failed\n", offset);
      return TARVO_ERR_EEPROM_VERSION;
    }
    // 0 and 0xFFFF count as no pointer; following them would read unrelated words.
    if (pointer == 0 || pointer == 0xFFFF) return TARVO_ERR_EEPROM_VERSION;
    offset = static_cast<uint16_t>(pointer + step);
  }
  uint16_t version = 0;
  if (tarvo_read_eeprom(hw, offset, &version) != TARVO_SUCCESS) {
    TARVO_DEBUGOUT("eeprom read at offset %d failed\n", offset);
    return TARVO_ERR_EEPROM_VERSION;
  }
  return version > kMinimumFirmwareVersion ? TARVO_SUCCESS : TARVO_ERR_EEPROM_VERSION;
}

void tarvo_stop_mac_link_on_d3_t102(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  uint16_t word = 0;
  (void)tarvo_read_eeprom(hw, kT102ControlWord1, &word);
  // The link stays up in D3 if manageability is present, if wake-on-LAN is enabled, or if the
  // EEPROM word does not ask for the power-down.
  if (tarvo_mng_present(hw) || hw->wol_enabled || (word & kControlWord1LinkPowerDown) == 0) return;
  // Bits 28 and 30 lie inside the group that tarvo_reset_pipeline_t102 clears, so a later pipeline
  // reset takes this setting back.
  tarvo_write_reg(hw, TARVO_AUTOC2, tarvo_read_reg(hw, TARVO_AUTOC2) | kAutoc2LinkDisableOnD3);
}

}  // extern "C"
