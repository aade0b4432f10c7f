// The server family's NVM: geometry from EEPROM control, the NVM operations (SPI EEPROM behind
// the SW/FW resource and the request/grant handshake), and the LED default word.
#include "sorvel_api.h"
#include "sorvel_mac_generic.h"
#include "sorvel_nvm.h"
#include "sorvel_osdep.h"
#include "sorvel_server.h"

namespace {

constexpr uint32_t kSizeExponentBase = 6;
constexpr uint32_t kSizeExponentMax = 15;  // 32768 words
constexpr uint16_t kLargestWordSize = 0x8000;

// Bit-banged access errors that EEPROM control latches.
constexpr uint32_t kEecdG128Error = 0x8000;
constexpr uint32_t kEecdAccessErrors = 0x8000 | 0x10000 | 0x20000;
constexpr uint32_t kEecdErrorClear = 0x40000;

constexpr uint16_t kServerLedDefaultSerdes = 0x1118;

// An override in the settings beats the address-size bit of EEPROM control. The largest part gets
// 128-byte pages whatever was chosen, but keeps the address width.
void SetSpiGeometry(sorvel_nvm_info& nvm, uint32_t eecd) {
  nvm.opcode_bits = 8;
  nvm.delay_usec = 1;
  bool large = (eecd & SORVEL_EECD_ADDR_BITS) != 0;
  if (nvm.override == sorvel_nvm_override_spi_small) large = false;
  if (nvm.override == sorvel_nvm_override_spi_large) large = true;
  nvm.page_size = large ? 32 : 8;
  nvm.address_bits = large ? 16 : 8;
  if (nvm.word_size == kLargestWordSize) nvm.page_size = 128;
  nvm.type = sorvel_nvm_eeprom_spi;
}

void InstallNvmOperations(sorvel_hw* hw) {
  sorvel_nvm_operations& ops = hw->nvm.ops;
  const sorvel_mac_type type = hw->mac.type;
  ops.acquire = sorvel_acquire_nvm_g126;
  ops.release = sorvel_release_nvm_g126;
  // Depends on word_size, so the size must be computed before the operations are installed. Only
  // the 32768-word part is read over SPI; smaller ones use the EERD routine.
  ops.read = hw->nvm.word_size == kLargestWordSize ? sorvel_read_nvm_spi : sorvel_read_nvm_eerd;
  ops.write = sorvel_write_nvm_spi;
  ops.valid_led_default = sorvel_valid_led_default_g126;
  // Relies on the order of the MAC type enumeration. The last branch serves types 129 and 130, as
  // the caller returns earlier for later ones.
  if (type <= sorvel_g127) {
    ops.validate = sorvel_validate_nvm_checksum_generic;
    ops.update = sorvel_update_nvm_checksum_generic;
  } else if (type == sorvel_g128) {
    ops.validate = sorvel_validate_nvm_checksum_g128;
    ops.update = sorvel_update_nvm_checksum_g128;
  } else {
    ops.validate = sorvel_validate_nvm_checksum_g129;
    ops.update = sorvel_update_nvm_checksum_g129;
  }
  // Type 126 matches neither line, so its protected-blocks operation is left as it was.
  if (type == sorvel_g127) ops.get_protected_blocks = sorvel_get_protected_blocks_g127;
  if (type >= sorvel_g128) ops.get_protected_blocks = sorvel_get_protected_blocks_g128;
}

}  // namespace

extern "C" {

int32_t sorvel_init_nvm_params_g126(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_nvm_info& nvm = hw->nvm;
  const uint32_t eecd = sorvel_read_reg(hw, SORVEL_EECD);
  // A size field of 2 gives exponent 8 and 256 words; 9 gives 15 and 32768 words. Larger fields
  // are capped, because 1 << 16 would become 0 in the 16-bit word size.
  uint32_t exponent =
      ((eecd & SORVEL_EECD_SIZE_MASK) >> SORVEL_EECD_SIZE_SHIFT) + kSizeExponentBase;
  if (exponent > kSizeExponentMax) exponent = kSizeExponentMax;
  nvm.word_size = static_cast<uint16_t>(1u << exponent);

  // Types 31 and 32 refine their NVM in their own parameter operation.
  if (hw->mac.type > sorvel_g130) {
    // Returns with only word size and type set; no geometry or operations are installed here.
    nvm.type = sorvel_nvm_flash_hw;
    return SORVEL_SUCCESS;
  }
  SetSpiGeometry(nvm, eecd);
  InstallNvmOperations(hw);
  return SORVEL_SUCCESS;
}

int32_t sorvel_acquire_nvm_g126(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // The resource shared with the firmware is taken before EEPROM control is touched, and the
  // request/grant handshake comes second.
  int32_t ret_val = sorvel_acquire_swfw_sync_g126(hw, SORVEL_SWFW_NVM);
  if (ret_val != SORVEL_SUCCESS) return ret_val;

  const uint32_t eecd = sorvel_read_reg(hw, SORVEL_EECD);
  if (hw->mac.type == sorvel_g129 && (eecd & kEecdAccessErrors) != 0) {
    sorvel_write_reg(hw, SORVEL_EECD, eecd | kEecdErrorClear);
    SORVEL_DEBUGOUT("Nvm bit banging access error detected and cleared.\n");
  } else if (hw->mac.type == sorvel_g128 && (eecd & kEecdG128Error) != 0) {
    // Writing back the value just read keeps the other bits; type 129 instead sets a separate
    // clear bit.
    sorvel_write_reg(hw, SORVEL_EECD, eecd);  // the error bit clears when written
    SORVEL_DEBUGOUT("Nvm bit banging access error detected and cleared.\n");
  }

  ret_val = sorvel_acquire_nvm_generic(hw);
  // A failed acquire holds nothing, so the caller must release only after success.
  if (ret_val != SORVEL_SUCCESS) sorvel_release_swfw_sync_g126(hw, SORVEL_SWFW_NVM);
  return ret_val;
}

void sorvel_release_nvm_g126(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // Reverse order of acquire: the handshake ends while the shared resource is still held.
  sorvel_release_nvm_generic(hw);
  sorvel_release_swfw_sync_g126(hw, SORVEL_SWFW_NVM);
}

int32_t sorvel_valid_led_default_g126(sorvel_hw* hw, uint16_t* data) {
  SORVEL_DEBUGFUNC();
  if (data == nullptr) return SORVEL_ERR_INVALID_ARGUMENT;
  const int32_t ret_val = sorvel_read_nvm(hw, SORVEL_NVM_ID_LED_SETTINGS, 1, data);
  // A failed read is turned into the unset value, so *data still receives a usable default while
  // the error is returned.
  if (ret_val != SORVEL_SUCCESS) *data = 0xFFFF;
  if (*data == 0x0000 || *data == 0xFFFF) {
    *data = hw->phy.media_type == sorvel_media_type_internal_serdes ? kServerLedDefaultSerdes
                                                                    : SORVEL_ID_LED_DEFAULT;
  }
  return ret_val;
}

}  // extern "C"
