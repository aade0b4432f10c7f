// Protected EEPROM blocks: sizing, reading and merging blocks from the device or an image, and the
// selection of a generation's table rows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../shared/tarvo_common.h"
#include "../shared/tarvo_eeprom.h"
#include "tenge_rig.h"

namespace tenge {
namespace {

using ::testing::ElementsAre;

// Exercises the protected-block calls on a T104 record against two sources: the rig's simulated
// EEPROM, held in image, and word arrays that stand for a new EEPROM image. A null array with size
// 0 selects the device; otherwise each index has to stay below the size passed. Each test fills
// the pointer and size words, builds descriptors with Block, makes the call, then checks the
// descriptor, the buffers or the words written. The register log tells whether the device was
// touched, so it has to be cleared before a call whose silence is being checked.
class ProtectedBlocksTest : public TengeRig {
 protected:
  void SetUp() override {
    TengeRig::SetUp();
    // The record has to exist before the shared code is initialised, and the log is cleared last
    // so that accesses made during set-up don't count in a test's checks.
    NewRecord(0x1528);  // T104: 18-row table
    ASSERT_EQ(tarvo_init_shared_code(hw()), TARVO_SUCCESS);
    ClearAccesses();
  }
  // The values follow the descriptor's field order, since the braces fill it by position. The
  // buffer defaults to null because the sizing calls need none.
  static tarvo_protected_block Block(uint32_t word, uint32_t type, bool pointer, uint32_t offset,
                                     uint32_t length, uint16_t mask, uint16_t* data = nullptr) {
    return {word, type, pointer, offset, length, mask, data};
  }
};

TEST_F(ProtectedBlocksTest, SizesComeFromTheBlockByType) {
  image[0x17] = 0x0040;
  image[0x41] = 0x0010;  // second word of a type-0x80 block: 16 bytes
  image[0x09] = 0x0050;
  image[0x50] = 0x0005;  // first word of a type-0x200 block
  // Word 0x17 points to 0x40, and the size is in the word after that: 0x10 bytes at 0x41 make 8
  // words.
  tarvo_protected_block block = Block(0x17, 0x80, true, 0, 0, 0xFFFF);
  EXPECT_EQ(tarvo_get_protected_block_size(hw(), &block, nullptr, 0), TARVO_SUCCESS);
  EXPECT_EQ(block.length, 8u);
  // This type keeps its size at the pointer's target itself and already in words, so the 5 at 0x50
  // is taken without halving.
  block = Block(0x09, 0x200, true, 0, 0, 0xFFFF);
  EXPECT_EQ(tarvo_get_protected_block_size(hw(), &block, nullptr, 0), TARVO_SUCCESS);
  EXPECT_EQ(block.length, 5u);
  // A fixed length is kept without a read; an absent pointer gives length 0.
  block = Block(0x28, 0x800, true, 0, 6, 0xFFFF);
  // The two sizings above read the device, so their accesses are dropped before the check that a
  // fixed length causes none.
  ClearAccesses();
  EXPECT_EQ(tarvo_get_protected_block_size(hw(), &block, nullptr, 0), TARVO_SUCCESS);
  EXPECT_EQ(block.length, 6u);
  EXPECT_TRUE(WritesTo(reg::kEerd).empty());
  image[0x17] = 0xFFFF;
  block = Block(0x17, 0x80, true, 0, 0, 0xFFFF);
  EXPECT_EQ(tarvo_get_protected_block_size(hw(), &block, nullptr, 0), TARVO_SUCCESS);
  EXPECT_EQ(block.length, 0u);
  // Unknown size types and a missing block are refused.
  image[0x17] = 0x0040;
  // The pointer is made valid again and the length is 0, so the unknown type is the only ground
  // for the refusal. With a fixed length the type would not matter, as the 0x800 block above
  // shows.
  block = Block(0x17, 0x400, true, 0, 0, 0xFFFF);
  EXPECT_EQ(tarvo_get_protected_block_size(hw(), &block, nullptr, 0), -32);
  EXPECT_EQ(tarvo_get_protected_block_size(hw(), nullptr, nullptr, 0), -32);
}

TEST_F(ProtectedBlocksTest, ImageIndexesAreCheckedAgainstTheImageSize) {
  uint16_t small[0x20] = {};
  // Index 0x1F is the last word of a 0x20-word image, so the pointer itself is in range but the
  // size word would be read from index 0x20.
  small[0x17] = 0x001F;  // the block's second word lies just beyond the image
  tarvo_protected_block block = Block(0x17, 0x80, true, 0, 0, 0xFFFF);
  EXPECT_EQ(tarvo_get_protected_block_size(hw(), &block, small, 0x20), -32);
  block = Block(0x27, 0x80, true, 0, 0, 0xFFFF);
  EXPECT_EQ(tarvo_get_protected_block_size(hw(), &block, small, 0x20), -32)
      << "the pointer word itself beyond the image";
  small[0x17] = 0x0010;
  small[0x11] = 0x0006;
  // With the pointer at 0x10 the size word is at 0x11, inside the image, and its 6 bytes give 3
  // words.
  block = Block(0x17, 0x80, true, 0, 0, 0xFFFF);
  EXPECT_EQ(tarvo_get_protected_block_size(hw(), &block, small, 0x20), TARVO_SUCCESS);
  EXPECT_EQ(block.length, 3u);
}

TEST_F(ProtectedBlocksTest, ReadingBlocksFromTheDeviceAndFromAnImage) {
  image[0x09] = 0x0060;
  image[0x61] = 0x1111;
  image[0x62] = 0x2222;
  image[0x63] = 0x3333;
  image[0x30] = 0x3030;
  uint16_t first[3] = {};
  uint16_t second[1] = {};
  // The first block is reached through a pointer: 0x60 plus offset 1 gives words 0x61 to 0x63. The
  // second is direct, so word 0x30 is the data and no pointer is followed.
  tarvo_protected_block blocks[2] = {Block(0x09, 0x1, true, 1, 3, 0xFFFF, first),
                                     Block(0x30, 0x40, false, 0, 1, 0xFFFF, second)};
  EXPECT_EQ(tarvo_read_protected_blocks(hw(), blocks, 2, nullptr, 0), TARVO_SUCCESS);
  EXPECT_THAT(first, ElementsAre(0x1111, 0x2222, 0x3333));
  EXPECT_EQ(second[0], 0x3030);

  // The image has its own pointer, 0x20, so the same descriptor now reads words 0x21 to 0x23. The
  // device's pointer 0x60 must play no part.
  std::vector<uint16_t> other(0x70, 0);
  other[0x09] = 0x0020;
  other[0x21] = 0xAAAA;
  other[0x22] = 0xBBBB;
  other[0x23] = 0xCCCC;
  EXPECT_EQ(tarvo_read_protected_blocks(hw(), blocks, 1, other.data(), 0x70), TARVO_SUCCESS);
  EXPECT_THAT(first, ElementsAre(0xAAAA, 0xBBBB, 0xCCCC));
  // A size of 0x23 makes 0x22 the last valid index, one short of the block's third word.
  EXPECT_EQ(tarvo_read_protected_blocks(hw(), blocks, 1, other.data(), 0x23), -32)
      << "the block ends beyond the image";

  // A block without a buffer is refused before anything is read.
  blocks[1].data = nullptr;
  // The first block is still complete, so an empty log proves that the buffers of all blocks are
  // checked before the first one is read.
  ClearAccesses();
  EXPECT_EQ(tarvo_read_protected_blocks(hw(), blocks, 2, nullptr, 0), -32);
  EXPECT_TRUE(WritesTo(reg::kEerd).empty());
  EXPECT_EQ(tarvo_read_protected_blocks(hw(), nullptr, 2, nullptr, 0), -32);
}

TEST_F(ProtectedBlocksTest, AWriteMaskTakesOnlyItsBitsFromTheSavedData) {
  image[0x38] = 0x1234;
  uint16_t saved[1] = {0xFFFF};
  // Only bit 8 is in the mask. Saved 0xFFFF sets it, turning 0x1234 into 0x1334, and saved 0
  // clears it again; the other fifteen bits come from the device's word both times.
  tarvo_protected_block block = Block(0x38, 0x20, false, 0, 1, 0x0100, saved);
  EXPECT_EQ(tarvo_write_protected_blocks(hw(), &block, 1, nullptr, 0), TARVO_SUCCESS);
  EXPECT_EQ(image[0x38], 0x1334);
  saved[0] = 0x0000;
  EXPECT_EQ(tarvo_write_protected_blocks(hw(), &block, 1, nullptr, 0), TARVO_SUCCESS);
  EXPECT_EQ(image[0x38], 0x1234);
}

TEST_F(ProtectedBlocksTest, MergingIntoAnImageKeepsTheImagesOtherBits) {
  // The device's word differs from the new image's: the bits outside the mask must come from the
  // image being written, not from whatever the device holds at that position.
  image[0x00] = 0x0700;
  std::vector<uint16_t> next(0x40, 0);
  next[0x00] = 0xA0B1;
  uint16_t saved[1] = {0x0500};
  tarvo_protected_block block = Block(0x00, 0x100, false, 0, 1, 0x0700, saved);
  // 0xA0B1 has the three masked bits clear, so adding 0x0500 gives 0xA5B1. Had the other bits come
  // from the device's 0x0700, the result would be 0x0500.
  EXPECT_EQ(tarvo_write_protected_blocks(hw(), &block, 1, next.data(), 0x40), TARVO_SUCCESS);
  EXPECT_EQ(next[0x00], 0xA5B1);
  EXPECT_EQ(image[0x00], 0x0700) << "the device is not written";
  EXPECT_TRUE(WritesTo(reg::kEewr).empty());

  // A pointed block lands where the image's own pointer leads.
  image[0x06] = 0x0030;
  next[0x06] = 0x0020;
  uint16_t section[3] = {0x0101, 0x0202, 0x0303};
  // The image's pointer 0x20 plus offset 0x11 gives 0x31 to 0x33. The device's pointer 0x30 would
  // lead to 0x41, past the end of the 0x40-word image.
  block = Block(0x06, 0x20, true, 0x11, 3, 0xFFFF, section);
  EXPECT_EQ(tarvo_write_protected_blocks(hw(), &block, 1, next.data(), 0x40), TARVO_SUCCESS);
  EXPECT_THAT(std::vector<uint16_t>(next.begin() + 0x31, next.begin() + 0x34),
              ElementsAre(0x0101, 0x0202, 0x0303));
  // The last word to be written is 0x33, which a size of 0x33 no longer covers.
  EXPECT_EQ(tarvo_write_protected_blocks(hw(), &block, 1, next.data(), 0x33), -32);
}

TEST_F(ProtectedBlocksTest, ABlockWhosePointerIsAbsentCannotBeMerged) {
  // Both 0xFFFF and 0 count as an absent pointer, for writing as well as for reading.
  for (uint16_t pointer : {uint16_t(0xFFFF), uint16_t(0)}) {
    image[0x37] = pointer;
    uint16_t saved[6] = {};
    tarvo_protected_block block = Block(0x37, 0x2, true, 0, 6, 0xFFFF, saved);
    // The printed lines are dropped on each pass, or the message from the first pointer value
    // would satisfy the check for the second. The 55 in it is word address 0x37 in decimal.
    hwqtest::ClearDebugLines();
    EXPECT_EQ(tarvo_write_protected_blocks(hw(), &block, 1, nullptr, 0), TARVO_ERR_EEPROM);
    EXPECT_TRUE(hwqtest::Printed(
        "tarvo_write_eeprom_protected_block_generic: Error. Cannot merge record 55"));
    EXPECT_EQ(tarvo_read_protected_blocks(hw(), &block, 1, nullptr, 0), TARVO_ERR_EEPROM);
  }
  EXPECT_TRUE(WritesTo(reg::kEewr).empty());
}

TEST_F(ProtectedBlocksTest, SelectionCountsThenFillsTheMatchingRows) {
  // Pointers present: 0x07, 0x08 (type 0x8), 0x17 (0x80); the other pointer words are 0.
  image[0x07] = 0x0040;
  image[0x08] = 0x0044;
  image[0x17] = 0x0050;
  image[0x51] = 0x0004;
  uint16_t count = 0;
  // A null array asks for the count alone. The same variable then goes back in as the capacity of
  // the array, which is why the vector is sized from it.
  EXPECT_EQ(tarvo_get_protected_blocks(hw(), nullptr, &count, 0x8 | 0x80 | 0x10, nullptr, 0),
            TARVO_SUCCESS);
  EXPECT_EQ(count, 2 + 1 + 3);  // rows 0-1, row 6, and the three direct type-0x10 rows
  std::vector<tarvo_protected_block> blocks(count);
  EXPECT_EQ(tarvo_get_protected_blocks(hw(), blocks.data(), &count, 0x8 | 0x80 | 0x10, nullptr, 0),
            TARVO_SUCCESS);
  EXPECT_EQ(blocks[0].word_address, 0x07u);
  EXPECT_EQ(blocks[0].write_mask, 0x0100);
  EXPECT_EQ(blocks[2].word_address, 0x17u);
  // Word 0x17 points to 0x50, and the 4 bytes noted at 0x51 make 2 words.
  EXPECT_EQ(blocks[2].length, 2u) << "sized from the block";
  EXPECT_EQ(blocks[3].word_address, 0x04u);
  EXPECT_EQ(blocks[5].word_address, 0x05u);

  // An output array too small stops with -25.
  uint16_t small = 2;
  // The two type bits match three rows, 0x07, 0x08 and 0x17, one more than the capacity of 2.
  EXPECT_EQ(tarvo_get_protected_blocks(hw(), blocks.data(), &small, 0x8 | 0x80, nullptr, 0),
            TARVO_ERR_NO_SPACE);
  EXPECT_EQ(tarvo_get_protected_blocks(hw(), blocks.data(), nullptr, 0x8, nullptr, 0), -32);
}

TEST_F(ProtectedBlocksTest, T102TableHasFourteenRows) {
  NewRecord(0x10FB);
  ASSERT_EQ(tarvo_init_shared_code(hw()), TARVO_SUCCESS);
  for (uint16_t word : {0x06, 0x07, 0x08, 0x09, 0x0A, 0x17, 0x27, 0x28, 0x37}) image[word] = 0x0080;
  // All the pointers lead to 0x80, so both ways of sizing find a length there: 2 words from the
  // first word, or 2 bytes, hence 1 word, from the second.
  image[0x80] = 0x0002;
  image[0x81] = 0x0002;
  uint16_t count = 0;
  EXPECT_EQ(tarvo_get_protected_blocks(hw(), nullptr, &count, 0xFFFFFFFF, nullptr, 0),
            TARVO_SUCCESS);
  EXPECT_EQ(count, 14);
  // The count still holds 14 here. With a null array it is output only, so the old value does not
  // add to the new one.
  EXPECT_EQ(tarvo_get_protected_blocks(hw(), nullptr, &count, 0x100, nullptr, 0), TARVO_SUCCESS);
  EXPECT_EQ(count, 1);
  std::vector<tarvo_protected_block> blocks(1);
  EXPECT_EQ(tarvo_get_protected_blocks(hw(), blocks.data(), &count, 0x100, nullptr, 0),
            TARVO_SUCCESS);
  EXPECT_EQ(blocks[0].offset, 7u);
  EXPECT_EQ(blocks[0].write_mask, 0x2700);
}

}  // namespace
}  // namespace tenge
