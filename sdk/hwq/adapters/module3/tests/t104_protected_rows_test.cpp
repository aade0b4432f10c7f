// The T104's protected-block descriptor table, row by row as the hardware documentation lists
// its 18 rows: word, type bit, pointer flag, offset, length and writable bits.
#include <gtest/gtest.h>

#include <vector>

#include "../shared/tarvo_common.h"
#include "../shared/tarvo_eeprom.h"
#include "tenge_rig.h"

namespace tenge {
namespace {

// Pins the contents and order of the protected-block table by comparing what
// tarvo_get_protected_blocks returns with a hand-written copy. The fixture prepares a device
// record; the test then fills the EEPROM image so that the pointers resolve, and asks for the
// count, for the rows, and for the count under single type bits. Rows are compared by index, so a
// row moved in the driver's table must move here too.
class T104ProtectedRows : public TengeRig {
 protected:
  void SetUp() override {
    TengeRig::SetUp();
    NewRecord(0x1528);
    ASSERT_EQ(tarvo_init_shared_code(hw()), TARVO_SUCCESS);
    ClearAccesses();
  }
};

struct T104Row {
  uint32_t word, type;
  bool pointer;
  uint32_t offset, length;
  uint16_t mask;
};
const T104Row kT104Rows[] = {
    {0x0007, 0x008, true, 1, 1, 0x0100},  {0x0008, 0x008, true, 1, 1, 0x0100},
    {0x0009, 0x001, true, 1, 3, 0xFFFF},  {0x000A, 0x001, true, 1, 3, 0xFFFF},
    {0x0009, 0x200, true, 0, 0, 0xFFFF},  {0x000A, 0x200, true, 0, 0, 0xFFFF},
    {0x0017, 0x080, true, 0, 0, 0xFFFF},  {0x0028, 0x800, true, 0, 6, 0xFFFF},
    {0x0027, 0x400, true, 0, 8, 0xFFFF},  {0x0030, 0x040, false, 0, 7, 0xFFFF},
    {0x0037, 0x002, true, 0, 6, 0xFFFF},  {0x0038, 0x020, false, 0, 1, 0x0003},
    {0x0006, 0x100, true, 7, 1, 0x2000},  {0x0000, 0x100, false, 0, 1, 0x0700},
    {0x0004, 0x010, false, 0, 1, 0xFFFF}, {0x000F, 0x010, false, 0, 1, 0xFFFF},
    {0x0005, 0x010, false, 0, 1, 0xFFFF}, {0x0006, 0x020, true, 0x11, 3, 0xFFFF},
};

TEST_F(T104ProtectedRows, EighteenRowsInTheirOrder) {
  // Every pointer present, each pointed block two words long.
  for (uint16_t word : {0x06, 0x07, 0x08, 0x09, 0x0A, 0x17, 0x27, 0x28, 0x37}) image[word] = 0x0080;
  image[0x80] = 0x0002;
  image[0x81] = 0x0002;
  uint16_t count = 0;
  // With a null array the call only counts, which gives the size for the vector. The same variable
  // goes into the second call holding 18 and must still hold 18 afterwards.
  ASSERT_EQ(tarvo_get_protected_blocks(hw(), nullptr, &count, 0xFFFFFFFF, nullptr, 0),
            TARVO_SUCCESS);
  ASSERT_EQ(count, 18);
  std::vector<tarvo_protected_block> blocks(18);
  ASSERT_EQ(tarvo_get_protected_blocks(hw(), blocks.data(), &count, 0xFFFFFFFF, nullptr, 0),
            TARVO_SUCCESS);
  ASSERT_EQ(count, 18);
  for (size_t i = 0; i < 18; ++i) {
    SCOPED_TRACE(i);
    const T104Row& row = kT104Rows[i];
    EXPECT_EQ(blocks[i].word_address, row.word);
    EXPECT_EQ(blocks[i].block_type, row.type);
    EXPECT_EQ(blocks[i].pointer, row.pointer);
    EXPECT_EQ(blocks[i].offset, row.offset);
    // A length of 0 in the expected table means "not compared"; it stands in the two 0x200 rows
    // and the 0x080 row.
    if (row.length != 0) EXPECT_EQ(blocks[i].length, row.length);
    EXPECT_EQ(blocks[i].write_mask, row.mask);
  }
  // One type bit selects its rows alone.
  const struct {
    uint32_t mask;
    uint16_t rows;
  } selections[] = {{0x008, 2}, {0x001, 2}, {0x200, 2}, {0x010, 3}, {0x020, 2}, {0x100, 2},
                    {0x800, 1}, {0x400, 1}, {0x040, 1}, {0x002, 1}, {0x080, 1}, {0x004, 0}};
  for (const auto& s : selections) {
    // Each selection counts from 0 again. For example 0x010 matches words 0x0004, 0x000F and
    // 0x0005, so 3, while 0x004 is no row's type and still succeeds with 0.
    count = 0;
    EXPECT_EQ(tarvo_get_protected_blocks(hw(), nullptr, &count, s.mask, nullptr, 0), TARVO_SUCCESS);
    EXPECT_EQ(count, s.rows) << std::hex << s.mask;
  }
  EXPECT_EQ(tarvo_get_protected_blocks(hw(), nullptr, nullptr, 0xFFFFFFFF, nullptr, 0), -32);
}

}  // namespace
}  // namespace tenge
