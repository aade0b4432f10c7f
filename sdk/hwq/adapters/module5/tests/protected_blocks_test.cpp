// Protected blocks: the configuration found through the table's pointer words, sized from the
// blocks' own length words, read and merged; and the keep-configuration image write that carries
// them from the device (or a current image) into a new image.
#include <gtest/gtest.h>

#include <vector>

#include "../dumra_module.h"
#include "fortyge_card_rig.h"
#include "hwq_protected_block.h"

namespace {

using namespace fortygecard;

class CardProtectedBlockTest : public CardTest {
 protected:
  // The card's image has the OEM block (type 0x80) behind word 0x17 at 0x120, 0x90 words long;
  // words 0x30 to 0x33 are erased. A block of 3 words (length word included) at 0xA00 behind
  // 0x31.
  HWQ_ADAPTER_HANDLE OpenWithBlocks(uint16_t device) {
    CardOptions options;
    options.map_version = "0x2048";  // MAC address places that an image write keeps
    UseCard(device, options);
    HWQ_ADAPTER_HANDLE handle = OpenOk();
    EXPECT_EQ(HwqWriteEeprom16(handle, 0x31, 0x0A00), HWQ_SUCCESS);
    EXPECT_EQ(HwqWriteEeprom16(handle, 0x0A00, 3), HWQ_SUCCESS);
    EXPECT_EQ(HwqWriteEeprom16(handle, 0x0A01, 0xC001), HWQ_SUCCESS);
    EXPECT_EQ(HwqWriteEeprom16(handle, 0x0A02, 0xC002), HWQ_SUCCESS);
    EXPECT_EQ(HwqWriteEeprom16(handle, 0x32, 0x3232), HWQ_SUCCESS);
    EXPECT_EQ(HwqWriteEeprom16(handle, 0x33, 0x3333), HWQ_SUCCESS);
    EXPECT_EQ(HwqUpdateEepromChecksum(handle), HWQ_SUCCESS);
    return handle;
  }
  uint32_t NvmUpdates() {
    uint32_t updates = 0;
    for (const auto& c : Function().Commands()) updates += c.opcode == 0x0703 ? 1 : 0;
    return updates;
  }
};

// Counting with mask 0xC0 on a device whose word 0x30 is unset: 0x17, 0x31, 0x32, 0x33; the
// same with an image (pointer rows are tested on the device). Three records are too few.
TEST_F(CardProtectedBlockTest, BlocksAreCountedAndListedFromTheDevice) {
  for (uint16_t device : {0x1572, 0x37D0}) {
    HWQ_ADAPTER_HANDLE handle = OpenWithBlocks(device);
    dumra_hw* hw = DumraHw(handle);
    ASSERT_EQ(HwqAcquireFlashOwnership(handle, 0), HWQ_SUCCESS);
    std::vector<uint16_t> image = ShadowRam();
    image[0x30] = 0x0600;  // set in the image, unset on the device: not counted
    uint16_t count = 0;
    EXPECT_EQ(dumra_get_protected_blocks(hw, nullptr, &count, 0xC0, nullptr, 0), 0);
    EXPECT_EQ(count, 4) << device;
    count = 0;
    EXPECT_EQ(dumra_get_protected_blocks(hw, nullptr, &count, 0xC0, image.data(),
                                         static_cast<uint32_t>(image.size())),
              0);
    EXPECT_EQ(count, 4);
    count = 0;
    EXPECT_EQ(dumra_get_protected_blocks(hw, nullptr, &count, 0x80, nullptr, 0), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(dumra_get_protected_blocks(hw, nullptr, nullptr, 0xC0, nullptr, 0), -5);

    dumra_protected_block records[3] = {};
    count = 3;
    EXPECT_EQ(dumra_get_protected_blocks(hw, records, &count, 0xC0, nullptr, 0), -55);
    EXPECT_EQ(records[0].word_offset, 0x17u);
    EXPECT_EQ(records[0].size, 0x90u);
    EXPECT_EQ(records[1].word_offset, 0x31u);
    EXPECT_EQ(records[1].size, 3u);
    EXPECT_EQ(records[2].word_offset, 0x32u);
    EXPECT_EQ(records[2].size, 1u);
    EXPECT_EQ(records[2].mask, 0xFFFF);

    // The contents read from the device.
    uint16_t block[3] = {};
    records[1].data = block;
    ASSERT_EQ(dumra_read_protected_blocks(hw, &records[1], 1, nullptr, 0), 0);
    EXPECT_EQ(std::vector<uint16_t>(block, block + 3), (std::vector<uint16_t>{3, 0xC001, 0xC002}));
    records[2].data = nullptr;
    EXPECT_EQ(dumra_read_protected_blocks(hw, &records[1], 2, nullptr, 0), -5);
    EXPECT_EQ(HwqReleaseFlashOwnership(handle), HWQ_SUCCESS);
  }
}

struct SizeCase {
  const char* name;
  dumra_protected_block record;
  uint16_t pointer, length_word;  // image[0x17 or 0x30], image[pointer + 1 or pointer]
  uint32_t image_size;
  int32_t status;
  uint32_t size;
};

// Sizes computed from an image: a type-0x80 block whose second word is 9 has 4 words.
TEST_F(CardProtectedBlockTest, BlockSizesComeFromTheBlocksLengthWords) {
  UseCard(0x1572);
  dumra_hw* hw = DumraHw(OpenOk());
  const SizeCase cases[] = {
      {"byte length", {0x17, 0x80, true, 0, 0, 0xFFFF, nullptr}, 0x600, 9, 0x800, 0, 4},
      {"word length", {0x30, 0x40, true, 0, 0, 0xFFFF, nullptr}, 0x600, 9, 0x800, 0, 9},
      {"unset pointer", {0x30, 0x40, true, 0, 0, 0xFFFF, nullptr}, 0xFFFF, 9, 0x800, 0, 0},
      {"absent pointer", {0x30, 0x40, true, 0, 0, 0xFFFF, nullptr}, 0x7FFF, 9, 0x800, 0, 0},
      {"given size stays", {0x30, 0x40, true, 0, 7, 0xFFFF, nullptr}, 0x600, 9, 0x800, 0, 7},
      {"pointer word outside", {0x30, 0x40, true, 0, 0, 0xFFFF, nullptr}, 0x600, 9, 0x30, -5, 0},
      {"length word outside", {0x17, 0x80, true, 0, 0, 0xFFFF, nullptr}, 0x600, 9, 0x601, -5, 0},
      {"other type", {0x30, 0x20, true, 0, 0, 0xFFFF, nullptr}, 0x600, 9, 0x800, -5, 0},
  };
  for (const SizeCase& c : cases) {
    std::vector<uint16_t> image(0x800, 0xFFFF);
    image[c.record.word_offset] = c.pointer;
    if (c.pointer < 0x7FF) image[c.pointer + (c.record.type == 0x80 ? 1 : 0)] = c.length_word;
    dumra_protected_block record = c.record;
    EXPECT_EQ(dumra_get_protected_block_size(hw, &record, image.data(), c.image_size), c.status)
        << c.name;
    if (c.status == 0) {
      EXPECT_EQ(record.size, c.size) << c.name;
    }
  }
  EXPECT_EQ(dumra_get_protected_block_size(hw, nullptr, nullptr, 0), -5);
}

// Merging into an image: the block's place in the image, the bits of the mask from the saved
// data and the others from the image; a block that ends beyond the image and an unset pointer
// are refused without a change.
TEST_F(CardProtectedBlockTest, BlocksMergeIntoAnImageByTheirMask) {
  UseCard(0x1572);
  dumra_hw* hw = DumraHw(OpenOk());
  std::vector<uint16_t> image(0x800, 0x5555);
  image[0x31] = 0x0700;
  uint16_t saved[3] = {0xAAAA, 0x1234, 0xFFFF};
  dumra_protected_block block = {0x31, 0x40, true, 1, 3, 0x00FF, saved};
  ASSERT_EQ(dumra_write_protected_block(hw, &block, image.data(), 0x800), 0);
  EXPECT_EQ(image[0x700], 0x5555);
  EXPECT_EQ(image[0x701], 0x55AA);
  EXPECT_EQ(image[0x702], 0x5534);
  EXPECT_EQ(image[0x703], 0x55FF);
  const std::vector<uint16_t> before = image;
  EXPECT_EQ(dumra_write_protected_block(hw, &block, image.data(), 0x703), -5);
  image[0x31] = 0xFFFF;
  EXPECT_EQ(dumra_write_protected_block(hw, &block, image.data(), 0x800), -4);
  image[0x31] = 0x0700;
  EXPECT_EQ(image, before);
  block.data = nullptr;
  EXPECT_EQ(dumra_write_protected_blocks(hw, &block, 1, image.data(), 0x800), -5);
}

// A new image with another OEM block and other words 0x32/0x33 keeps the device's blocks; its
// other changes go in.
TEST_F(CardProtectedBlockTest, KeepConfigWriteCarriesTheDevicesBlocks) {
  for (uint16_t device : {0x1572, 0x37D0}) {
    HWQ_ADAPTER_HANDLE handle = OpenWithBlocks(device);
    const std::vector<uint16_t> before = ShadowRam();
    std::vector<uint16_t> image = before;
    for (uint32_t w = 0x122; w < 0x120 + 0x90; ++w) image[w] = 0x0BAD;
    image[0x32] = 0x0001;
    image[0x33] = 0x0002;
    image[0xA01] = 0x0003;
    image[0x1000] = 0x4242;  // outside every block
    std::vector<uint16_t> merged = image;
    ASSERT_EQ(
        HwqWriteEepromImageKeepConfig(handle, merged.data(), 32768, 0, nullptr, 0xC0, nullptr, 0),
        HWQ_SUCCESS)
        << device;
    // Without the write flag only the image changes.
    EXPECT_EQ(ShadowRam(), before);
    std::vector<uint16_t> expected = before;
    expected[0x1000] = 0x4242;
    EXPECT_EQ(merged, expected);

    Function().ClearCommands();
    ASSERT_EQ(
        HwqWriteEepromImageKeepConfig(handle, image.data(), 32768, 1, nullptr, 0xC0, nullptr, 0),
        HWQ_SUCCESS);
    EXPECT_GT(NvmUpdates(), 16u);
    const std::vector<uint16_t> after = ShadowRam();
    for (uint32_t w = 0x120; w < 0x120 + 0x90; ++w) ASSERT_EQ(after[w], before[w]) << w;
    EXPECT_EQ(after[0x32], 0x3232);
    EXPECT_EQ(after[0x33], 0x3333);
    EXPECT_EQ(after[0xA01], 0xC001);
    EXPECT_EQ(after[0x1000], 0x4242);
    EXPECT_EQ(HwqVerifyEepromChecksum(handle), HWQ_SUCCESS);
  }
}

// Block lists that cannot be merged: a block whose length differs, no block of the mask at all;
// nothing is written.
TEST_F(CardProtectedBlockTest, KeepConfigRefusesWhatCannotBeMerged) {
  HWQ_ADAPTER_HANDLE handle = OpenWithBlocks(0x37D0);
  const std::vector<uint16_t> before = ShadowRam();
  std::vector<uint16_t> image = before;
  image[0xA00] = 5;  // the block behind 0x31 grows
  Function().ClearCommands();
  EXPECT_EQ(
      HwqWriteEepromImageKeepConfig(handle, image.data(), 32768, 1, nullptr, 0xC0, nullptr, 0),
      HWQ_EEPROM_MERGE_FAILED);
  image = before;
  image[0x31] = 0xFFFF;  // unset in the new image: its length is 0
  EXPECT_EQ(
      HwqWriteEepromImageKeepConfig(handle, image.data(), 32768, 1, nullptr, 0xC0, nullptr, 0),
      HWQ_EEPROM_MERGE_FAILED);
  EXPECT_EQ(
      HwqWriteEepromImageKeepConfig(handle, image.data(), 32768, 1, nullptr, 0x20, nullptr, 0),
      HWQ_NOT_IMPLEMENTED);
  EXPECT_EQ(NvmUpdates(), 0u);
  EXPECT_EQ(ShadowRam(), before);
  EXPECT_EQ(Function().Registers().Peek(0x80240) & 0x80000000u, 0u);
}

// A caller's records (also their sizes) and a current image: the current blocks come from the
// current image and stay with the caller's records.
TEST_F(CardProtectedBlockTest, KeepConfigUsesTheCallersRecordsAndCurrentImage) {
  UseCard(0x1572);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  std::vector<uint16_t> current(0x800, 0x0000);
  current[0x32] = 0x12AB;
  current[0x40] = 0x0600;
  current[0x602] = 0x7777;
  std::vector<uint16_t> image(0x800, 0xEEEE);
  image[0x40] = 0x0300;
  HWQ_PROTECTED_BLOCK records[2] = {{0x32, 0x40, 0, 0, 1, 0x00FF, nullptr},
                                    {0x40, 0x40, 1, 2, 1, 0xFFFF, nullptr}};
  ASSERT_EQ(
      HwqWriteEepromImageKeepConfig(handle, image.data(), 0x800, 0, current.data(), 0, records, 2),
      HWQ_SUCCESS);
  EXPECT_EQ(image[0x32], 0xEEAB);
  EXPECT_EQ(image[0x302], 0x7777);  // the block at the new image's own place
  EXPECT_EQ(image[0x602], 0xEEEE);
  ASSERT_NE(records[0].Data, nullptr);
  ASSERT_NE(records[1].Data, nullptr);
  EXPECT_EQ(records[0].Data[0], 0x12AB);
  EXPECT_EQ(records[1].Data[0], 0x7777);
  for (HWQ_PROTECTED_BLOCK& record : records) HwqFreeMemory(record.Data, __FILE__, __LINE__);
}

}  // namespace
