// The list of module initialisation sequences in the adapter EEPROM: word 0x2B points to a list
// of {module id, data offset} pairs ended by module id 0xFFFF, after one header word.
#include "tarvo_api.h"
#include "tarvo_common.h"
#include "tarvo_osdep.h"
#include "tarvo_nvm_word.h"

namespace {

constexpr uint16_t kListPointer = 0x2B;
constexpr uint16_t kListEnd = 0xFFFF;

// Module classes that share a sequence: the LAN-id-0 classes fold onto 5, the LAN-id-1 ones
// onto 6.
uint16_t SequenceId(uint32_t sfp_type) {
  switch (sfp_type) {
    case 7:
    case 9:
    case 11:
    case 13:
    case 15:
      return 5;
    case 8:
    case 10:
    case 12:
    case 14:
    case 16:
      return 6;
    default:
      return static_cast<uint16_t>(sfp_type);
  }
}

}  // namespace

extern "C" {

int32_t tarvo_get_sfp_init_sequence_offsets(tarvo_hw* hw, uint16_t* list_offset,
                                            uint16_t* data_offset) {
  TARVO_DEBUGFUNC();
  const uint32_t sfp_type = hw->phy.sfp_type;
  if (sfp_type == TARVO_SFP_TYPE_NOT_KNOWN) return TARVO_ERR_SFP_NOT_SUPPORTED;
  if (sfp_type == TARVO_SFP_TYPE_NOT_PRESENT) return TARVO_ERR_SFP_NOT_PRESENT;
  if (hw->device_id == 0x10E1 && sfp_type == 0) return TARVO_ERR_SFP_NOT_SUPPORTED;
  if (list_offset == nullptr || data_offset == nullptr) return TARVO_ERR_INVALID_ARGUMENT;
  const uint16_t wanted = SequenceId(sfp_type);

  uint16_t offset = 0;
  if (tarvo_read_eeprom(hw, kListPointer, &offset) != TARVO_SUCCESS) {
    TARVO_DEBUGOUT("eeprom read at offset %d failed\n", kListPointer);
    return TARVO_ERR_SFP_NO_INIT_SEQ;
  }
  if (tarvo_nvm_word_absent(offset)) return TARVO_ERR_SFP_NO_INIT_SEQ;

  uint16_t id = 0;
  ++offset;  // the header word
  if (tarvo_read_eeprom(hw, offset, &id) != TARVO_SUCCESS) {
    TARVO_DEBUGOUT("eeprom read at offset %d failed\n", offset);
    return TARVO_ERR_PHY;
  }
  while (id != kListEnd) {
    if (id == wanted) {
      ++offset;
      uint16_t data = 0;
      if (tarvo_read_eeprom(hw, offset, &data) != TARVO_SUCCESS) {
        TARVO_DEBUGOUT("eeprom read at offset %d failed\n", offset);
        return TARVO_ERR_PHY;
      }
      if (tarvo_nvm_word_absent(data)) {
        TARVO_DEBUGOUT("SFP+ module not supported\n");
        return TARVO_ERR_SFP_NOT_SUPPORTED;
      }
      *list_offset = offset;
      *data_offset = data;
      return TARVO_SUCCESS;
    }
    offset = static_cast<uint16_t>(offset + 2);
    if (tarvo_read_eeprom(hw, offset, &id) != TARVO_SUCCESS) {
      TARVO_DEBUGOUT("eeprom read at offset %d failed\n", offset);
      return TARVO_ERR_PHY;
    }
  }
  TARVO_DEBUGOUT("No matching SFP+ module found\n");
  return TARVO_ERR_SFP_NOT_SUPPORTED;
}

}  // extern "C"
