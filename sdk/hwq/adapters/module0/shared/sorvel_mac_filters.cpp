// The VLAN filter table and the multicast hash table of the generic MAC.
#include "sorvel_mac_generic.h"
#include "sorvel_osdep.h"

namespace {

// A table the hash can address: a power of two of registers from 8 to the shadow's size. The
// hash's bit shift is found by walking the mask down to eight bits, which other sizes never reach.
bool HashableTable(uint16_t registers) {
  return registers >= 8 && registers <= SORVEL_MTA_MAX_REGISTERS &&
         (registers & (registers - 1)) == 0;
}

}  // namespace

extern "C" {

void sorvel_clear_vfta_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  for (uint32_t i = 0; i < SORVEL_VFTA_ENTRIES; ++i) {
    sorvel_write_reg_array(hw, SORVEL_VFTA, i, 0);
    sorvel_write_flush(hw);
  }
}

void sorvel_write_vfta_generic(sorvel_hw* hw, uint32_t offset, uint32_t value) {
  SORVEL_DEBUGFUNC();
  sorvel_write_reg_array(hw, SORVEL_VFTA, offset, value);
  sorvel_write_flush(hw);
}

// 0 for a table size the hash cannot address (the caller refuses such a table).
uint32_t sorvel_hash_mc_addr_generic(sorvel_hw* hw, uint8_t* address) {
  SORVEL_DEBUGFUNC();
  if (address == nullptr || !HashableTable(hw->mac.mta_reg_count)) return 0;
  const uint32_t hash_mask = static_cast<uint32_t>(hw->mac.mta_reg_count) * 32 - 1;
  uint32_t bit_shift = 0;
  while ((hash_mask >> bit_shift) != 0xFF) ++bit_shift;

  switch (hw->mac.mc_filter_type) {
    case 1:
      bit_shift += 1;
      break;
    case 2:
      bit_shift += 2;
      break;
    case 3:
      bit_shift += 4;
      break;
    default:
      break;
  }
  // The shift is at most 8 here; a shift of 8 takes byte 4 whole.
  return hash_mask & ((static_cast<uint32_t>(address[4]) >> (8 - bit_shift)) |
                      (static_cast<uint32_t>(address[5]) << bit_shift));
}

void sorvel_update_mc_addr_list_generic(sorvel_hw* hw, uint8_t* addresses, uint32_t count) {
  SORVEL_DEBUGFUNC();
  const uint16_t registers = hw->mac.mta_reg_count;
  if (!HashableTable(registers)) {
    SORVEL_DEBUGOUT("Unsupported multicast table size %u\n", static_cast<uint32_t>(registers));
    return;
  }
  if (addresses == nullptr && count != 0) {
    SORVEL_DEBUGOUT("No multicast address list\n");
    return;
  }
  for (uint32_t& word : hw->mac.mta_shadow) word = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t hash = sorvel_hash_mc_addr_generic(hw, addresses + 6 * static_cast<size_t>(i));
    hw->mac.mta_shadow[(hash >> 5) & (registers - 1u)] |= 1u << (hash & 31);
  }
  for (uint32_t i = registers; i-- > 0;) {
    sorvel_write_reg_array(hw, SORVEL_MTA, i, hw->mac.mta_shadow[i]);
  }
  sorvel_write_flush(hw);
}

}  // extern "C"
