// Reads and writes of NVM words at positions that other NVM words point to (PBA block,
// protected blocks, option-ROM version): through the NVM slots, within the 16-bit word space.
#include "sorvel_api.h"
#include "sorvel_nvm.h"
#include "sorvel_osdep.h"

namespace {

bool InWordSpace(uint32_t offset, uint32_t words, const char* caller) {
  if (offset > 0xFFFF || words > 0xFFFF || words > 0x10000 - offset) {
    HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: nvm parameter(s) out of bounds\n", caller);
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

int32_t sorvel_nvm_read_words(sorvel_hw* hw, uint32_t offset, uint32_t words, uint16_t* data,
                              const char* caller) {
  if (!InWordSpace(offset, words, caller)) return SORVEL_ERR_NVM;
  return sorvel_read_nvm(hw, static_cast<uint16_t>(offset), static_cast<uint16_t>(words), data);
}

int32_t sorvel_nvm_write_words(sorvel_hw* hw, uint32_t offset, uint32_t words, uint16_t* data,
                               const char* caller) {
  if (!InWordSpace(offset, words, caller)) return SORVEL_ERR_NVM;
  return sorvel_write_nvm(hw, static_cast<uint16_t>(offset), static_cast<uint16_t>(words), data);
}

}  // extern "C"
