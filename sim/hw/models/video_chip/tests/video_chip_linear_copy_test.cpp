// The older boards' linear row copy (0x1EA0 address, 0x1EA8 count): a run of the source copied
// into rows of a linearly addressed bitmap, the pitch apart, the clip window not applying; a copy
// past the memory's end is a strict fault and writes nothing there. Image loads into such a
// bitmap (pitch bit 15) count their rows in units of 32 pixels.
#include <gtest/gtest.h>

#include <cstring>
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

// A 24-bit image load of one row of 5 pixels at column 3, started by 0x1D5C = 1 with 0x1C90 =
// `row`, the clip window's rows ending at `bottom`; its data four pixels in three dwords through
// 0x1C30.
class VideoChipLinearImage : public VideoChipLinearCopy {
 protected:
  void Load(uint32_t pitch, uint32_t row, uint32_t bottom = 0xFFFFFF) {
    W(0x1C04, 3), W(0x2CB8, 0x30000), W(0x1C8C, pitch);
    W(0x1CA0, 0), W(0x1CA4, 639), W(0x1C98, 0), W(0x1C9C, bottom);
    W(0x1C84, 7u << 16 | 3), W(0x1C6C, 0), W(0x1C60, 4);
    W(0x1C90, row), W(0x1C00, 0x040C6009), W(0x1D5C, 1);
    uint8_t bytes[16] = {};
    for (uint32_t i = 0; i < 15; ++i) bytes[i] = static_cast<uint8_t>(0x40 + i);
    for (uint32_t k = 0; k < 4; ++k) {
      uint32_t dword = 0;
      std::memcpy(&dword, bytes + 4 * k, 4);
      W(0x1C30, dword);
    }
  }
  // The 24-bit pixel at linear pixel address `at` of the destination origin.
  uint32_t Px24(uint64_t at) {
    return static_cast<uint32_t>(chip_->FrameBuffer().Read(0x30000 + at * 3, 4)) & 0xFFFFFF;
  }
};

// With pitch 0x8000 | 96, row 50 of the load begins at linear pixel 50 x 32 = 1600 (not 50 x 96);
// without bit 15 the same row lies at 50 x 96.
TEST_F(VideoChipLinearImage, RowsCountInUnitsOf32PixelsWithPitchBit15) {
  const struct {
    uint32_t pitch;
    uint64_t row_start;
  } cases[] = {{0x8000 | 96, 50 * 32}, {96, 50 * 96}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pitch);
    for (uint64_t at = 0; at < 6000; ++at) chip_->FrameBuffer().Write(0x30000 + at * 3, 3, 0);
    Load(c.pitch, 50);
    for (uint32_t i = 0; i < 5; ++i) {
      const uint32_t want = (0x40u + 3 * i) | (0x41u + 3 * i) << 8 | (0x42u + 3 * i) << 16;
      EXPECT_EQ(Px24(c.row_start + 3 + i), want) << i;
    }
    EXPECT_EQ(Px24(c.row_start + 2), 0u) << "from column 3";
    EXPECT_EQ(Px24(c.row_start + 8), 0u) << "to column 7";
    const uint64_t other = c.pitch & 0x8000 ? 50 * 96 : 50 * 32;
    EXPECT_EQ(Px24(other + 3), 0u) << "nothing at the other addressing's row";
  }
  EXPECT_TRUE(faults_.empty());
}

// The clip window's rows apply to the linear address: a bottom clip at 1600, row 50's first pixel,
// lets the row through; one at 1599 hides it.
TEST_F(VideoChipLinearImage, TheClipWindowMeasuresRowsLinearly) {
  Load(0x8000 | 96, 50, 1599);
  EXPECT_EQ(Px24(1600 + 3), 0u) << "below the clip window";
  Load(0x8000 | 96, 50, 1600);
  EXPECT_EQ(Px24(1600 + 3), 0x424140u);
  EXPECT_TRUE(faults_.empty());
}

}  // namespace
