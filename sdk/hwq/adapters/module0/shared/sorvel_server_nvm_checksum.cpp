// Per-LAN NVM checksums of G128 to G130: each LAN port owns a block of 64 words (at 0, 0x80,
// 0xC0 and 0x100) whose last word makes the block sum to 0xBABA.
#include "sorvel_api.h"
#include "sorvel_mac_generic.h"
#include "sorvel_nvm.h"
#include "sorvel_osdep.h"
#include "sorvel_server.h"

namespace {

// Adds up NVM words one LAN block at a time, then either compares the 16-bit total with
// SORVEL_NVM_SUM or rewrites the block's last word so that the total comes out right. The G128 and
// G129 entry points decide how many blocks to cover and hand a one-block operation to
// ForEachLanBlock, which calls it with each port's offset. Both one-block operations get their
// total from SumBlock. The first error ends the walk and goes back to the caller unchanged, so
// later blocks are then left unvisited.
constexpr uint16_t kServerLanBlocks = 4;
constexpr uint16_t kCompatFourBlocks = 0x8000;  // word 0x0003 on G128: all four blocks in use

// The sum of `words` words from `offset`, one NVM slot read each.
int32_t SumBlock(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* sum) {
  *sum = 0;
  for (uint16_t i = 0; i < words; ++i) {
    uint16_t word = 0;
    const int32_t ret_val = sorvel_read_nvm(hw, static_cast<uint16_t>(offset + i), 1, &word);
    // *sum holds only a partial total at this point, so callers look at the return code before
    // using it.
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    *sum = static_cast<uint16_t>(*sum + word);
  }
  return SORVEL_SUCCESS;
}

using BlockOperation = int32_t (*)(sorvel_hw*, uint16_t);

// The blocks of LAN ports 0 to `blocks` - 1 in order, stopping at the first failure.
int32_t ForEachLanBlock(sorvel_hw* hw, uint16_t blocks, BlockOperation operation) {
  for (uint16_t lan = 0; lan < blocks; ++lan) {
    const int32_t ret_val = operation(hw, sorvel_nvm_lan_offset(lan));
    if (ret_val != SORVEL_SUCCESS) return ret_val;
  }
  return SORVEL_SUCCESS;
}

}  // namespace

extern "C" {

int32_t sorvel_validate_nvm_checksum_with_offset(sorvel_hw* hw, uint16_t offset) {
  SORVEL_DEBUGFUNC();
  uint16_t sum = 0;
  // The count is one more than the checksum's index, so the stored checksum word is part of the
  // total.
  const int32_t ret_val = SumBlock(hw, offset, SORVEL_NVM_CHECKSUM_REG + 1, &sum);
  if (ret_val != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("NVM Read Error\n");
    return ret_val;
  }
  if (sum != SORVEL_NVM_SUM) {
    SORVEL_DEBUGOUT("NVM Checksum Invalid\n");
    return SORVEL_ERR_NVM;
  }
  return SORVEL_SUCCESS;
}

int32_t sorvel_update_nvm_checksum_with_offset(sorvel_hw* hw, uint16_t offset) {
  SORVEL_DEBUGFUNC();
  uint16_t sum = 0;
  int32_t ret_val = SumBlock(hw, offset, SORVEL_NVM_CHECKSUM_REG, &sum);
  if (ret_val != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("NVM Read Error while updating checksum.\n");
    return ret_val;
  }
  // The subtraction wraps at 16 bits: a sum of 0xC000 gives 0xFABA, and 0xC000 + 0xFABA = 0x1BABA,
  // whose low 16 bits are 0xBABA.
  uint16_t checksum = static_cast<uint16_t>(SORVEL_NVM_SUM - sum);
  ret_val =
      sorvel_write_nvm(hw, static_cast<uint16_t>(offset + SORVEL_NVM_CHECKSUM_REG), 1, &checksum);
  if (ret_val != SORVEL_SUCCESS) SORVEL_DEBUGOUT("NVM Write Error while updating checksum.\n");
  return ret_val;
}

int32_t sorvel_validate_nvm_checksum_g128(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  uint16_t compat = 0;
  const int32_t ret_val = sorvel_read_nvm(hw, SORVEL_NVM_COMPAT, 1, &compat);
  if (ret_val != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("NVM Read Error\n");
    return ret_val;
  }
  // With bit 15 clear only the block at offset 0 is checked, so the contents of the other three
  // cannot fail validation.
  const uint16_t blocks = (compat & kCompatFourBlocks) ? kServerLanBlocks : 1;
  return ForEachLanBlock(hw, blocks, sorvel_validate_nvm_checksum_with_offset);
}

int32_t sorvel_update_nvm_checksum_g128(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  uint16_t compat = 0;
  int32_t ret_val = sorvel_read_nvm(hw, SORVEL_NVM_COMPAT, 1, &compat);
  if (ret_val != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("NVM Read Error while updating checksum compatibility bit.\n");
    return ret_val;
  }
  if ((compat & kCompatFourBlocks) == 0) {
    // The compatibility word lies inside block 0, so the bit has to be stored before that block is
    // summed. Set afterwards, it would invalidate the checksum just written.
    compat |= kCompatFourBlocks;
    ret_val = sorvel_write_nvm(hw, SORVEL_NVM_COMPAT, 1, &compat);
    if (ret_val != SORVEL_SUCCESS) {
      SORVEL_DEBUGOUT("NVM Write Error while updating checksum compatibility bit.\n");
      return ret_val;
    }
  }
  return ForEachLanBlock(hw, kServerLanBlocks, sorvel_update_nvm_checksum_with_offset);
}

int32_t sorvel_validate_nvm_checksum_g129(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  return ForEachLanBlock(hw, kServerLanBlocks, sorvel_validate_nvm_checksum_with_offset);
}

int32_t sorvel_update_nvm_checksum_g129(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  return ForEachLanBlock(hw, kServerLanBlocks, sorvel_update_nvm_checksum_with_offset);
}

}  // extern "C"
