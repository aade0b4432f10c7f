// The frame of a chip erase that has no chip-erase opcode to send, and the share reported while
// an image is verified from a start past the flash's first byte.
#include <algorithm>

#include "flash_test_rig.h"

namespace {

using hwqtest::flash::FlashTest;
using hwqtest::flash::Progress;
using hwqtest::flash::RecordProgress;

class FlashFrames : public FlashTest {
 protected:
  // Write-enable frames (0x06) sent before the first frame with this opcode.
  int WriteEnablesBefore(uint8_t opcode) {
    const std::vector<uint8_t> opcodes = Opcodes();
    const auto first = std::find(opcodes.begin(), opcodes.end(), opcode);
    EXPECT_NE(first, opcodes.end()) << "no frame with opcode " << int{opcode};
    return static_cast<int>(std::count(opcodes.begin(), first, uint8_t{0x06}));
  }
};

TEST_F(FlashFrames, AChipEraseWithoutItsOpcodeKeepsTheWriteEnableAroundTheSectorLoop) {
  // A part with a chip erase (0xC7): one write enable ahead of the opcode.
  UseSerialPart({.size = 0x10000});
  Identify();
  ASSERT_EQ(HwqSerialFlashEraseChip(adapter_), HWQ_SUCCESS);
  const int oneEnable = WriteEnablesBefore(0xC7);
  ASSERT_GT(oneEnable, 0);

  // Without one, the same write enable and select come first, then the sector loop's own.
  UseSerialPart({.size = 0x10000,
                 .manufacturer = 0x9D,
                 .device_type = 0x7B,
                 .erase_ops = {{0xD7, 0x1000, 40000}, {0xD8, 0x8000, 300000}}});
  Identify();
  part_->Fill(0x00);
  ASSERT_EQ(HwqSerialFlashEraseChip(adapter_), HWQ_SUCCESS);
  EXPECT_EQ(WriteEnablesBefore(0xD8), 2 * oneEnable);
  const std::vector<uint8_t> opcodes = Opcodes();
  EXPECT_EQ(std::count(opcodes.begin(), opcodes.end(), uint8_t{0xD8}), 2);
  const std::vector<uint8_t> contents = Contents();
  EXPECT_EQ(std::count(contents.begin(), contents.end(), uint8_t{0xFF}), 0x10000);
}

class VerifyProgress : public FlashFrames {
 protected:
  void SetUp() override {
    FlashFrames::SetUp();
    UseSerialPart({.size = 0x10000});
    Identify();
    image_ = Pattern(3000);
    part_->Load(0, image_);
    MapWindow(3000);
    adapter_->Operations.ReadFlash8 = &HwqMemReadFlash8;
  }
  std::vector<uint8_t> image_;
};

TEST_F(VerifyProgress, TheShareIsOfTheLengthLeftAfterTheSkipAndTheOffset) {
  // Offset 200 of a 3000-byte image: 2800 bytes left; addresses 1000 and 2000 are 35 % and
  // 71 % of them.
  uint32_t failing = 0xFFFF;
  EXPECT_EQ(HwqGenericVerifyFlash(adapter_, 200, image_.data(), 3000, &failing, RecordProgress),
            HWQ_SUCCESS);
  EXPECT_EQ(Progress(), (std::vector<uint64_t>{35, 71, 100}));

  // A skip of 500 with an offset of 500 leaves 2000: address 1000 is 50 %, and address 2000,
  // past the length left, is reported as 100 %, never more.
  adapter_->Operations.GetFlashImageStartOffset = +[](HWQ_ADAPTER_HANDLE, uint32_t* skip) {
    *skip = 500;
    return HWQ_SUCCESS;
  };
  Progress().clear();
  EXPECT_EQ(HwqGenericVerifyFlash(adapter_, 500, image_.data(), 3000, &failing, RecordProgress),
            HWQ_SUCCESS);
  EXPECT_EQ(Progress(), (std::vector<uint64_t>{50, 100, 100}));
  EXPECT_EQ(failing, 0xFFFFu);
}

}  // namespace
