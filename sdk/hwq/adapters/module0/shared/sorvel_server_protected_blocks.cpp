// The protected NVM blocks of G127 and of G128 to G130: the fields an NVM image replacement
// must keep, handed to the generic table walker.
#include <iterator>

#include "sorvel_nvm.h"
#include "sorvel_osdep.h"
#include "sorvel_server.h"

namespace {

// Rows: word offset, class, pointer row, pointer addend, length, protected bits.
constexpr sorvel_protected_block kG127Blocks[] = {
    {0x000, 0x001, false, 0, 3, 0xFFFF, nullptr}, {0x014, 0x008, false, 0, 1, 0x0480, nullptr},
    {0x024, 0x008, false, 0, 1, 0x0480, nullptr}, {0x030, 0x040, false, 0, 7, 0xFFFF, nullptr},
    {0x038, 0x040, false, 0, 4, 0xFFFF, nullptr}, {0x037, 0x002, true, 0, 3, 0xFFFF, nullptr},
    {0x03D, 0x080, true, 0, 0, 0xFFFF, nullptr},  {0x014, 0x100, false, 0, 1, 0x2000, nullptr},
    {0x024, 0x100, false, 0, 1, 0x2000, nullptr}, {0x00F, 0x100, false, 0, 1, 0x0700, nullptr},
};
// Adding or dropping a row breaks the build until this count is changed too.
static_assert(std::size(kG127Blocks) == 10);

// The per-port rows repeat at each LAN block: words 0 to 2 of every block, and word 0x024 at
// 0x024, 0x0A4 (0x80 + 0x24), 0x0E4 and 0x124. A field added for one port therefore usually needs
// four rows.
constexpr sorvel_protected_block kG128Blocks[] = {
    {0x000, 0x001, false, 0, 3, 0xFFFF, nullptr}, {0x080, 0x001, false, 0, 3, 0xFFFF, nullptr},
    {0x0C0, 0x001, false, 0, 3, 0xFFFF, nullptr}, {0x100, 0x001, false, 0, 3, 0xFFFF, nullptr},
    {0x024, 0x008, false, 0, 1, 0x0480, nullptr}, {0x0A4, 0x008, false, 0, 1, 0x0480, nullptr},
    {0x0E4, 0x008, false, 0, 1, 0x0480, nullptr}, {0x124, 0x008, false, 0, 1, 0x0480, nullptr},
    {0x030, 0x040, false, 0, 7, 0xFFFF, nullptr}, {0x038, 0x040, false, 0, 4, 0xFFFF, nullptr},
    {0x037, 0x002, true, 0, 12, 0xFFFF, nullptr}, {0x03D, 0x080, true, 0, 0, 0xFFFF, nullptr},
    {0x00F, 0x100, false, 0, 1, 0x0720, nullptr},
};
static_assert(std::size(kG128Blocks) == 13);

// Rows is deduced from the array reference, so the row count passed on cannot disagree with the
// table. The cast to uint16_t loses nothing for tables of 10 and 13 rows.
template <size_t Rows>
int32_t FromTable(sorvel_hw* hw, const sorvel_protected_block (&table)[Rows],
                  sorvel_protected_block* blocks, uint16_t* count, uint32_t block_kinds,
                  uint16_t* buffer, uint32_t buffer_words) {
  // Only count is checked here; blocks and buffer go to the walker as they came.
  if (count == nullptr) return SORVEL_ERR_INVALID_ARGUMENT;
  return sorvel_get_protected_blocks_from_table(hw, table, static_cast<uint16_t>(Rows), blocks,
                                                count, block_kinds, buffer, buffer_words);
}

}  // namespace

extern "C" {

int32_t sorvel_get_protected_blocks_g127(sorvel_hw* hw, sorvel_protected_block* blocks,
                                         uint16_t* count, uint32_t block_kinds, uint16_t* buffer,
                                         uint32_t buffer_words) {
  SORVEL_DEBUGFUNC();
  // Words 0x014 and 0x024 each have two rows in this table, bits 0x0480 under class 0x008 and bit
  // 0x2000 under class 0x100, so one word can be protected under two classes.
  return FromTable(hw, kG127Blocks, blocks, count, block_kinds, buffer, buffer_words);
}

int32_t sorvel_get_protected_blocks_g128(sorvel_hw* hw, sorvel_protected_block* blocks,
                                         uint16_t* count, uint32_t block_kinds, uint16_t* buffer,
                                         uint32_t buffer_words) {
  SORVEL_DEBUGFUNC();
  // This table is not interchangeable with G127's: its 0x037 row covers 12 words instead of 3, and
  // its 0x00F row also protects bit 0x0020.
  return FromTable(hw, kG128Blocks, blocks, count, block_kinds, buffer, buffer_words);
}

}  // extern "C"
