// T102 module set-up: the plugged module's analog initialisation sequence, taken from the
// adapter EEPROM and written into the core analog control register, then the link mode set to
// 10 Gb/s SFI.
#include "tarvo_api.h"
#include "tarvo_common.h"
#include "tarvo_osdep.h"
#include "tarvo_slots.h"
#include "tarvo_t102.h"

namespace {
// Copies a list of EEPROM words into CORECTL one at a time, up to the 0xFFFF end word, while
// holding the MAC CSR bit shared with firmware. It then gives the bit back and writes AUTOC with
// the SFI mode added. An unknown module type, or a module without a sequence, counts as success
// and leaves AUTOC alone.
constexpr uint16_t kSequenceEnd = 0xFFFF;
constexpr uint32_t kLmsSfi10g = 0x6000;
}  // namespace

extern "C" {

int32_t tarvo_setup_sfp_modules_t102(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  if (hw->phy.sfp_type == TARVO_SFP_TYPE_NOT_KNOWN) return TARVO_SUCCESS;
  tarvo_init_mac_link_ops_t102(hw);
  // The slot is emptied before the lookup, so this also holds for a module that has no sequence.
  hw->phy.ops.reset = nullptr;

  uint16_t list_offset = 0;
  uint16_t data_offset = 0;
  const int32_t status = tarvo_get_sfp_init_sequence_offsets(hw, &list_offset, &data_offset);
  if (status == TARVO_ERR_SFP_NO_INIT_SEQ) return TARVO_SUCCESS;
  if (status != TARVO_SUCCESS) return status;

  if (TARVO_CALL(hw, mac, acquire_swfw_sync, TARVO_ERR_SWFW_SYNC, TARVO_SWFW_MAC_CSR_SM) !=
      TARVO_SUCCESS)
    return TARVO_ERR_SWFW_SYNC;

  uint16_t offset = data_offset;
  for (;;) {
    // The step comes before the read, so the word at data_offset itself is skipped: with
    // data_offset 0x100, the first word written comes from 0x101.
    offset = static_cast<uint16_t>(offset + 1);
    uint16_t word = 0;
    if (tarvo_read_eeprom(hw, offset, &word) != TARVO_SUCCESS) {
      // The bit has to be given back on this path too, or later users would find it taken.
      TARVO_RUN(hw, mac, release_swfw_sync, TARVO_SWFW_MAC_CSR_SM);
      if (hw->eeprom.semaphore_delay_ms != 0) tarvo_msec_delay(hw->eeprom.semaphore_delay_ms);
      TARVO_DEBUGOUT("eeprom read at offset %d failed\n", offset);
      return TARVO_ERR_PHY;
    }
    if (word == kSequenceEnd) break;
    tarvo_write_reg(hw, TARVO_CORECTL, word);
    tarvo_write_flush(hw);
  }

  TARVO_RUN(hw, mac, release_swfw_sync, TARVO_SWFW_MAC_CSR_SM);
  if (hw->eeprom.semaphore_delay_ms != 0) tarvo_msec_delay(hw->eeprom.semaphore_delay_ms);
  if (TARVO_CALL(hw, mac, prot_autoc_write, TARVO_NOT_IMPLEMENTED,
                 hw->mac.stored_autoc | kLmsSfi10g, false) != TARVO_SUCCESS) {
    TARVO_DEBUGOUT("sfp module setup not complete\n");
    return TARVO_ERR_SFP_SETUP_NOT_COMPLETE;
  }
  return TARVO_SUCCESS;
}

}  // extern "C"
