// The older boards' linear row copy (0x1EA0 address, 0x1EA8 count): a run of the source copied
// into rows of a linearly addressed bitmap, the pitch apart, the clip window not applying; a copy
// past the memory's end is a strict fault and writes nothing there.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/hw/models/video_chip.h"

namespace {

class VideoChipLinearCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::VideoChipSettings s;
    s.memory_bytes = 1u << 20;
    s.strict = true;
    block_.assign(sim::VideoChip::kStateBytes + s.memory_bytes, 0);
    chip_ = std::make_unique<sim::VideoChip>(
        block_.data(), s, [] { return uint64_t{0}; }, true);
    chip_->SetStrict(true, [this](const std::string& fault) { faults_.push_back(fault); });
    // A clip window that would hide everything: the linear copy does not use it.
    W(0x1CA0, 0), W(0x1CA4, 0), W(0x1C98, 0), W(0x1C9C, 0);
  }
  void W(uint32_t at, uint32_t v) { chip_->Registers().Write(at, 4, v); }
  uint32_t Px(uint64_t at) { return static_cast<uint32_t>(chip_->FrameBuffer().Read(at, 4)); }
  std::vector<uint8_t> block_;
  std::unique_ptr<sim::VideoChip> chip_;
  std::vector<std::string> faults_;
};

// 32-bit pixels: the source run from pixel 1000 of origin 0x1000 into columns 7..11 of three rows
// of pitch 0x8000 | 200 (bit 15 set: linear addressing), the first row at linear pixel 5000 of
// origin 0x40000.
TEST_F(VideoChipLinearCopy, CopiesTheRunIntoRowsThePitchApart) {
  for (uint32_t i = 0; i < 5; ++i) chip_->FrameBuffer().Write(0x1000 + (1000 + i) * 4, 4, 0xA0 + i);
  W(0x1C04, 2), W(0x2CB4, 0x1000), W(0x2CB8, 0x40000), W(0x1C8C, 0x8000 | 200);
  W(0x1C6C, 1000), W(0x1C84, 11u << 16 | 7), W(0x1C74, 0);
  W(0x1EA0, 5000);
  W(0x1EA8, 3);
  for (uint32_t row = 0; row < 3; ++row)
    for (uint32_t i = 0; i < 5; ++i)
      EXPECT_EQ(Px(0x40000 + (5000 + row * 200 + 7 + i) * 4), 0xA0 + i) << row << " " << i;
  EXPECT_EQ(Px(0x40000 + (5000 + 3 * 200 + 7) * 4), 0u) << "three rows only";
  EXPECT_EQ(Px(0x40000 + (5000 + 6) * 4), 0u) << "from column 7";
  EXPECT_EQ(Px(0x40000 + (5000 + 12) * 4), 0u) << "to column 11";
  EXPECT_TRUE(faults_.empty());
}

// Address bits above 22 are not part of the linear address; a copy that runs past the memory's
// end is a fault.
TEST_F(VideoChipLinearCopy, AddressBitsAndTheMemorysEnd) {
  chip_->FrameBuffer().Write(0, 4, 0x55);
  W(0x1C04, 2), W(0x2CB4, 0), W(0x2CB8, 0), W(0x1C8C, 100);
  W(0x1C6C, 0), W(0x1C84, 0), W(0x1C74, 0);
  W(0x1EA0, 0x800000 | 10);
  W(0x1EA8, 1);
  EXPECT_EQ(Px(10 * 4), 0x55u);
  EXPECT_TRUE(faults_.empty());
  W(0x1EA0, (1u << 20) / 4 - 1);
  W(0x1EA8, 2);
  EXPECT_EQ(faults_.size(), 1u);
}

}  // namespace
