// The drawing engine's image loads and monochrome pattern fills, and packets that end early:
// an image load's data through the pad port 0x1C54, the data registers 0x1C30-0x1C3C and a
// secondary buffer called from primary DMA; 1-bit data expanded to two colours; a colour-keyed
// load; the 8 x 8 pattern with its shift, two colours or transparent zeros; a soft-trap pair and
// a secondary call of fewer than five dwords; split row repeats; data inline after their packet;
// glyphs from the cache; the expansion table. Command words and registers are the engine's,
// written out here; expected pixels are worked out per case.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sim/hw/models/video_chip.h"
#include "sim/hw/shared_memory.h"
#include "video_chip_test_engine.h"

namespace {

class VideoChipImage : public vctest::EngineTest {
 protected:
  uint32_t Px32(uint32_t x, uint32_t y) {
    return static_cast<uint32_t>(chip_->FrameBuffer().Read((y * 64 + x) * 4, 4));
  }
  uint32_t Fb32At(uint64_t at) { return static_cast<uint32_t>(chip_->FrameBuffer().Read(at, 4)); }
  uint8_t Px8(uint32_t x, uint32_t y) {
    return static_cast<uint8_t>(chip_->FrameBuffer().Read(y * 64 + x, 1));
  }
  // A surface of pitch 64 pixels at origin 0: access word 2 (32 bits) or 0 (8 bits).
  void Surface(uint32_t access) {
    W32(0x1C8C, 64);
    W32(0x2CB8, 0);
    W32(0x1C04, access);
  }
  // Loads `width` pixels a row from column `left` into rows top.. (height rows), started through
  // 0x1D88.
  void StartLoad(uint32_t command, uint32_t left, uint32_t width, uint32_t top, uint32_t height) {
    W32(0x1C00, command);
    W32(0x1C74, 0);
    W32(0x1C6C, 0);
    W32(0x1C60, width - 1);
    W32(0x1C84, (left + width - 1) << 16 | left);
    W32(0x1D88, top << 16 | height);
  }
};

TEST_F(VideoChipImage, SameFormatLoadThroughEachDataPath) {
  // 3 x 2 pixels at (5, 4) in 32 bits: pixel (i, j) = 0x00100000 * (j + 1) + i.
  enum Path { kPadPort, kDataRegisters, kSecondaryBuffer };
  for (Path path : {kPadPort, kDataRegisters, kSecondaryBuffer}) {
    SetUp();
    Surface(2);
    std::vector<uint32_t> data;
    for (uint32_t j = 0; j < 2; ++j)
      for (uint32_t i = 0; i < 3; ++i) data.push_back(0x00100000u * (j + 1) + i);
    if (path == kSecondaryBuffer) {
      // Through primary DMA: the load's set-up, then a call of the inline block with the rows.
      const uint64_t block = kRam + 0x2000, block_end = Put(block, data);
      uint64_t end = Put(kRam, {0x181B1D00, 0x040C6009, 0, 0, 3 - 1});
      end = Put(end, {0x62211515, 0, 0, (5 + 3 - 1) << 16 | 5, 4u << 16 | 2});  // start last
      end = Put(end, {0x15159190, static_cast<uint32_t>(block) | 1,
                      static_cast<uint32_t>(block_end) | 2});
      end = Put(end, {0x09151515, 0, 0, 0, 0x00ABCDEF});  // goes on after the call
      W32(0x1E58, static_cast<uint32_t>(kRam));
      W32(0x1E5C, static_cast<uint32_t>(end));
      EXPECT_EQ(chip_->Registers().Read(0x1C24, 4), 0x00ABCDEFu);
    } else {
      StartLoad(0x040C6009, 5, 3, 4, 2);
      for (size_t k = 0; k < data.size(); ++k)
        W32(path == kPadPort ? 0x1C54 : 0x1C30 + 4 * (k % 4), data[k]);
    }
    for (uint32_t j = 0; j < 2; ++j)
      for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(Px32(5 + i, 4 + j), 0x00100000u * (j + 1) + i) << path;
    EXPECT_EQ(Px32(4, 4), 0u) << path;
    EXPECT_EQ(Px32(8, 4), 0u) << path;
    EXPECT_EQ(Px32(5, 6), 0u) << path;
    EXPECT_TRUE(faults_.empty()) << path << ": " << faults_.front();
  }
}

TEST_F(VideoChipImage, EightBitRowsStartOnADwordAndTheLeftClipHidesTheirStart) {
  // 5 pixels a row take two dwords; the first two are the filler that the left clip (7) hides.
  Surface(0);
  W32(0x1CA0, 7);
  StartLoad(0x040C6009, 5, 5, 1, 2);
  for (uint32_t v : {0x44332211u, 0x00000055u, 0x99887766u, 0x000000AAu}) W32(0x1C54, v);
  const uint8_t row1[] = {0, 0, 0x33, 0x44, 0x55, 0}, row2[] = {0, 0, 0x88, 0x99, 0xAA, 0};
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(Px8(5 + i, 1), row1[i]) << i;
    EXPECT_EQ(Px8(5 + i, 2), row2[i]) << i;
  }
}

TEST_F(VideoChipImage, RowsMayStartLeftOfTheSurfaceWhereTheClipHidesThem) {
  // The first column is a signed 16-bit value: a row from column -3 (0xFFFD) draws from column 0
  // on, and nothing of it lands at the end of the row above.
  Surface(0);
  W32(0x1C80, 63u << 16);  // clip columns 0 .. 63
  W32(0x1C98, 0);
  W32(0x1C9C, 0xFFFFFF);
  W32(0x1C00, 0x040C6009);
  W32(0x1C74, 0);
  W32(0x1C6C, 0);
  W32(0x1C60, 7);
  W32(0x1C84, 4u << 16 | 0xFFFD);
  W32(0x1D88, 1u << 16 | 1);
  for (uint32_t v : {0x44332211u, 0x88776655u}) W32(0x1C54, v);
  const uint8_t row[] = {0x44, 0x55, 0x66, 0x77, 0x88, 0};
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(Px8(i, 1), row[i]) << i;
  for (uint32_t x = 58; x < 64; ++x) {
    EXPECT_EQ(Px8(x, 0), 0) << x;
    EXPECT_EQ(Px8(x, 1), 0) << x;
  }
  EXPECT_TRUE(faults_.empty()) << faults_.front();
}

TEST_F(VideoChipImage, OneBitDataExpandsToTwoColoursAndKeyedLoadsSkipTheKey) {
  Surface(2);
  W32(0x1C20, 0x00000011);  // 0 bits
  W32(0x1C24, 0x00EEEEEE);  // 1 bits
  // 10 pixels a row (one dword): bytes 0xA5, 0xC0 -> 1 0 1 0 0 1 0 1 1 1.
  StartLoad(0x080C6009, 2, 10, 3, 1);
  W32(0x1C54, 0x0000C0A5);
  const int bits[] = {1, 0, 1, 0, 0, 1, 0, 1, 1, 1};
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(Px32(2 + i, 3), bits[i] ? 0x00EEEEEEu : 0x11u) << i;
  EXPECT_EQ(Px32(12, 3), 0u);
  // Keyed: pixels equal to 0x1C24 under the mask 0x1C20 stay as they were.
  W32(0x1C24, 0x00FF0000);
  W32(0x1C20, 0x00FF00FF);
  StartLoad(0x440C6009, 2, 3, 3, 1);
  for (uint32_t v : {0x00FF1200u, 0x00FE0000u, 0x00FF0001u}) W32(0x1C3C, v);
  EXPECT_EQ(Px32(2, 3), 0x00EEEEEEu) << "red 0xFF, blue 0 under the mask: the key";
  EXPECT_EQ(Px32(3, 3), 0x00FE0000u);
  EXPECT_EQ(Px32(4, 3), 0x00FF0001u);
  EXPECT_TRUE(faults_.empty()) << faults_.front();
  // Data with no load waiting is a fault (the pad port alone takes it silently).
  W32(0x1C54, 1);
  EXPECT_TRUE(faults_.empty());
  W32(0x1C30, 1);
  EXPECT_EQ(faults_.size(), 1u);
}

TEST_F(VideoChipImage, MonochromePatternWithShiftColoursAndTransparentZeros) {
  // Rows alternate 0xF0 and 0x0F; brush origin (3, 5) gives the shift word 0x35.
  struct Case {
    uint32_t command;  // bits 19-16 copy; bit 14 no shift; bit 30 transparent zeros
    uint32_t shift;
    int ox, oy;
    bool transparent;
  } cases[] = {
      {0x800C3004, 0x35, 3, 5, false},
      {0x800C7004, 0x35, 0, 0, false},
      {0xC00C3004, 0x00, 0, 0, true},
  };
  for (const Case& c : cases) {
    SetUp();
    Surface(2);
    for (uint32_t y = 0; y < 16; ++y)
      for (uint32_t x = 0; x < 16; ++x) chip_->FrameBuffer().Write((y * 64 + x) * 4, 4, 0x77);
    W32(0x1C50, c.shift);
    W32(0x1C00, c.command);
    W32(0x1C20, 0x00000B0B);
    W32(0x1C24, 0x00F1F1F1);
    W32(0x1C10, 0x0FF00FF0);
    W32(0x1C14, 0x0FF00FF0);
    W32(0x1C84, 12u << 16 | 2);  // columns 2 .. 11
    W32(0x1D88, 1u << 16 | 9);   // rows 1 .. 9
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 14; ++x) {
        uint32_t want = 0x77;
        if (x >= 2 && x < 12 && y >= 1 && y < 10) {
          const int py = (y - c.oy) & 7, px = (x - c.ox) & 7;
          const bool set = (py % 2 == 0) ? px < 4 : px >= 4;
          want = set ? 0x00F1F1F1u : (c.transparent ? 0x77u : 0x00000B0Bu);
        }
        EXPECT_EQ(Px32(x, y), want) << c.command << " at " << x << "," << y;
      }
  }
  EXPECT_TRUE(faults_.empty()) << faults_.front();
}

TEST_F(VideoChipImage, SoftTrapPairsAndCallsEndTheirPacketsEarly) {
  Surface(2);
  // A call packet of three dwords, then two fills; a soft-trap pair of two dwords stops the
  // stream after them; the fetch address shows where.
  const uint64_t secondary = kRam + 0x3000;
  const uint64_t secondary_end = Put(secondary, {0x62210900, 0x800C7804, 0x10, 1u << 16, 1});
  uint64_t end = Put(kRam, {0x15159190, static_cast<uint32_t>(secondary) | 1,
                            static_cast<uint32_t>(secondary_end) | 2});
  end = Put(end, {0x62210900, 0x800C7804, 0x20, 2u << 16 | 1, 1});
  const uint64_t trap = end;
  end = Put(end, {0x15151592, 0x38});
  end = Put(end, {0x62210900, 0x800C7804, 0x30, 3u << 16 | 2, 1});
  W32(0x1E58, static_cast<uint32_t>(kRam));
  W32(0x1E5C, static_cast<uint32_t>(end));
  EXPECT_EQ(Px32(0, 0), 0x10u);
  EXPECT_EQ(Px32(1, 0), 0x20u);
  EXPECT_EQ(Px32(2, 0), 0u) << "stopped by the trap";
  EXPECT_EQ(chip_->Registers().Read(0x1E58, 4), trap + 8) << "the pair is two dwords";
  EXPECT_EQ(chip_->Registers().Read(0x2C40, 4), 0x38u);
  // A kick that ends inside a packet runs the whole packets before it; the rest waits for the
  // next kick.
  const uint64_t next = kRam + 0x4000;
  const uint64_t next_end =
      Put(next, {0x62210900, 0x800C7804, 0x40, 4u << 16 | 3, 1, 0x62210900, 0x800C7804, 0x50});
  W32(0x1E58, static_cast<uint32_t>(next));
  W32(0x1E5C, static_cast<uint32_t>(next_end));
  EXPECT_EQ(Px32(3, 0), 0x40u);
  EXPECT_EQ(Px32(4, 0), 0u) << "the second packet waits for the rest";
  EXPECT_EQ(chip_->Registers().Read(0x1E58, 4), next + 20);
  const uint64_t rest = Put(next_end, {5u << 16 | 4, 1});
  W32(0x1E5C, static_cast<uint32_t>(rest));
  EXPECT_EQ(Px32(4, 0), 0x50u);
  EXPECT_EQ(chip_->Registers().Read(0x1E14, 4) & 0x30000u, 0x20000u);
  EXPECT_TRUE(faults_.empty()) << faults_.front();
}

TEST_F(VideoChipImage, StretchWorkersRowLoadsAndRowRepeats) {
  // 24 bits a pixel (access 3), pitch 64: the 24-bit worker loads destination row 5, columns
  // 2..6, through an image load started by 0x1D5C = 1, then repeats it over the next 2 rows with
  // a copy of source pitch 0 started by 0x1D5C = 2 (the destination row goes on from the load).
  W32(0x1C8C, 64);
  W32(0x2CB8, 0);
  W32(0x2CB4, 0);
  W32(0x1C04, 3);
  W32(0x1C00, 0x040C0008);  // the set-up's loads
  W32(0x1C84, 6u << 16 | 2);
  W32(0x1C74, 0);
  W32(0x1C6C, 0);
  W32(0x1C60, 5 - 1);
  W32(0x1C90, 5);
  W32(0x1C00, 0x040C6009);
  W32(0x1D5C, 1);
  // Five pixels 0x010203 * (i + 1), four pixels in three dwords, the last dword padded.
  std::vector<uint8_t> row;
  for (uint32_t i = 0; i < 5; ++i)
    for (unsigned b = 0; b < 3; ++b)
      row.push_back(static_cast<uint8_t>((0x010203 * (i + 1)) >> (8 * b)));
  row.resize(16, 0);  // 15 bytes: four dwords
  for (size_t k = 0; k < row.size(); k += 4) {
    uint32_t dword;
    std::memcpy(&dword, &row[k], 4);
    W32(0x1C30, dword);
  }
  auto px24 = [&](uint32_t x, uint32_t y) {
    return static_cast<uint32_t>(chip_->FrameBuffer().Read((y * 64 + x) * 3, 4)) & 0xFFFFFF;
  };
  W32(0x1C6C, 2 + 64 * 5);
  W32(0x1C60, 2 + 64 * 5 + 4);
  W32(0x1C00, 0x040C6008);
  W32(0x1D5C, 2);
  for (uint32_t y = 5; y < 8; ++y)
    for (uint32_t i = 0; i < 5; ++i)
      EXPECT_EQ(px24(2 + i, y), 0x010203u * (i + 1)) << i << "," << y;
  EXPECT_EQ(px24(2, 8), 0u);
  EXPECT_EQ(px24(7, 5), 0u);
  // The 32-bit worker's form: the processor writes row 10, the engine repeats it over rows 11-13
  // through 0x1D88.
  Surface(2);
  W32(0x2CB4, 0);
  for (uint32_t x = 3; x < 9; ++x) chip_->FrameBuffer().Write((10 * 64 + x) * 4, 4, 0xA0 + x);
  W32(0x1C84, 8u << 16 | 3);
  W32(0x1C74, 0);
  W32(0x1C6C, 3 + 64 * 10);
  W32(0x1C60, 3 + 64 * 10 + 5);
  W32(0x1C00, 0x040C6008);
  W32(0x1D88, 11u << 16 | 3);
  for (uint32_t y = 10; y < 14; ++y)
    for (uint32_t x = 3; x < 9; ++x) EXPECT_EQ(Px32(x, y), 0xA0 + x) << x << "," << y;
  EXPECT_EQ(Px32(3, 14), 0u);
  EXPECT_TRUE(faults_.empty()) << faults_.front();
}

TEST_F(VideoChipImage, SplitRowRepeatsCopyTheWholeRowWhereverTheSplitLies) {
  // The 24-bit worker's repeat across a listed row position: command 0x040A600C with 0x1CAC the
  // split parameter, started through 0x1D5C; the rows take the written row whatever the split.
  auto px24 = [&](uint32_t x, uint32_t y) {
    return static_cast<uint32_t>(chip_->FrameBuffer().Read((y * 64 + x) * 3, 4)) & 0xFFFFFF;
  };
  for (uint32_t split : {0u, 1u, 4u, 10u, 11u, 40u}) {
    SCOPED_TRACE(split);
    SetUp();
    W32(0x1C8C, 64), W32(0x2CB8, 0), W32(0x2CB4, 0), W32(0x1C04, 3);
    for (uint32_t y = 5; y < 11; ++y)
      for (uint32_t x = 0; x < 16; ++x)
        chip_->FrameBuffer().Write((y * 64 + x) * 3, 3, y == 5 ? 0x102030 * (x + 1) : 0x555555);
    W32(0x1C84, 12u << 16 | 2);  // columns 2 .. 12: 11 pixels
    W32(0x1C74, 0);
    W32(0x1C6C, 2 + 64 * 5);
    W32(0x1C60, 2 + 64 * 5 + 10);
    W32(0x1C90, 6);
    W32(0x1CAC, split);
    W32(0x1C00, 0x040A600C);
    W32(0x1D5C, 3);
    W32(0x1CAC, 11);  // the row width again
    for (uint32_t y = 6; y < 11; ++y)
      for (uint32_t x = 0; x < 16; ++x) {
        const bool copied = y < 9 && x >= 2 && x <= 12;
        EXPECT_EQ(px24(x, y), copied ? 0x102030 * (x + 1) & 0xFFFFFF : 0x555555u) << x << "," << y;
      }
    EXPECT_EQ(chip_->Registers().Read(0x1C90, 4), 9u) << "the destination row goes on";
    EXPECT_TRUE(faults_.empty()) << faults_.front();
  }
}

TEST_F(VideoChipImage, ImageDataInlineInTheStreamAfterItsPacket) {
  // The same-format worker at 32 bits: its packets, then each chunk's start packet followed
  // directly by the chunk's rows as raw dwords; the second chunk's data arrives in two kicks.
  Surface(2);
  const uint32_t left = 4, width = 3;
  auto pixel = [](uint32_t x, uint32_t y) { return 0x00010000u * (y + 1) + 0x11 * (x + 1); };
  uint64_t end = Put(kRam, {0x15272620, 63u << 16, 0, 0xFFFFFF, 0,  // clip-window reset
                            0x1515001D, 0, 0x040C6009, 0, 0});
  auto chunk = [&](uint32_t top, uint32_t lines) {
    std::vector<uint32_t> words = {0x21181B15, 0, 0, width - 1, (left + width - 1) << 16 | left,
                                   0x62151515, 0, 0, 0,         top << 16 | lines};
    for (uint32_t y = top; y < top + lines; ++y)
      for (uint32_t x = 0; x < width; ++x) words.push_back(pixel(x, y));
    return words;
  };
  end = Put(end, chunk(1, 2));
  end = Put(end, chunk(3, 2));
  const uint64_t middle = end - 4 * 4;                // inside the second chunk's first row
  end = Put(end, {0x09151515, 0, 0, 0, 0x00ABCDEF});  // a packet again after the data
  W32(0x1E58, static_cast<uint32_t>(kRam));
  W32(0x1E5C, static_cast<uint32_t>(middle));
  EXPECT_EQ(Px32(left, 2), pixel(0, 2));
  EXPECT_EQ(Px32(left, 3), 0u) << "the row waits for the rest of its data";
  EXPECT_EQ(chip_->Registers().Read(0x1E58, 4), middle);
  W32(0x1E5C, static_cast<uint32_t>(end));
  for (uint32_t y = 1; y < 5; ++y)
    for (uint32_t x = 0; x < width; ++x) EXPECT_EQ(Px32(left + x, y), pixel(x, y)) << x << "," << y;
  EXPECT_EQ(Px32(left + width, 1), 0u);
  EXPECT_EQ(Px32(left, 5), 0u);
  EXPECT_EQ(chip_->Registers().Read(0x1C24, 4), 0x00ABCDEFu);
  EXPECT_EQ(chip_->Registers().Read(0x1E14, 4) & 0x30020u, 0x20020u) << "done, idle";
  EXPECT_TRUE(faults_.empty()) << faults_.front();
  // Only in front of the data is a call's header a call: once the data have begun it is a pixel.
  const uint64_t again = kRam + 0x2000;
  W32(0x1E58, static_cast<uint32_t>(again));
  W32(0x1E5C, static_cast<uint32_t>(Put(again, {0x21181B15, 0, 0, 1, 9u << 16 | 8, 0x62151515, 0, 0,
                                                0, 6u << 16 | 1, 0x00111111, 0x15159190})));
  EXPECT_EQ(Px32(8, 6), 0x00111111u);
  EXPECT_EQ(Px32(9, 6), 0x15159190u);
  EXPECT_TRUE(faults_.empty()) << faults_.front();

  // Glyphs through the stream: 1-bit rows of (w + 7) / 8 bytes padded to a dword, the foreground
  // where bits are set and the destination kept where they are clear (command bit 30); inside a
  // called buffer, whose packets go on after the data.
  SetUp();
  Surface(2);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 16; ++x) chip_->FrameBuffer().Write((y * 64 + x) * 4, 4, 0x77);
  const uint8_t glyph[3][2] = {{0xC0, 0x40}, {0x21, 0x80}, {0xFF, 0xC0}};  // 10 pixels a row
  std::vector<uint32_t> words = {0x151D0009, 0x00F0F0F0,         0x480C6009,   0, 0,
                                 0x581B2221, (2u + 9) << 16 | 2, 1u << 16 | 3, 0, 9};
  for (const auto& row : glyph) words.push_back(uint32_t{row[0]} | uint32_t{row[1]} << 8);
  words.insert(words.end(), {0x15151509, 0x00123456, 0, 0, 0});
  const uint64_t called = kRam + 0x3000, called_end = Put(called, words);
  end = Put(kRam,
            {0x15159190, static_cast<uint32_t>(called) | 1, static_cast<uint32_t>(called_end) | 2});
  W32(0x1E58, static_cast<uint32_t>(kRam));
  W32(0x1E5C, static_cast<uint32_t>(end));
  for (uint32_t j = 0; j < 3; ++j)
    for (uint32_t i = 0; i < 12; ++i) {
      const uint32_t bits = uint32_t{glyph[j][0]} << 8 | glyph[j][1];
      const bool set = i >= 2 && i < 12 && ((bits >> (15 - (i - 2))) & 1);
      EXPECT_EQ(Px32(i, 1 + j), set ? 0x00F0F0F0u : 0x77u) << i << "," << j;
    }
  EXPECT_EQ(chip_->Registers().Read(0x1C24, 4), 0x00123456u);
  EXPECT_TRUE(faults_.empty()) << faults_.front();
}

TEST_F(VideoChipImage, APatternUploadThroughTheStreamFillsItsCacheSlot) {
  // The colour fill's upload at 32 bits: packet 0x182221AE (the cache surface 0x10000, columns
  // x .. x + 7 of rows y .. y + 7, 0x1C60 = 7), packet 0x40231D1B (pitch 32, the load started
  // through 0x1D00 with 0x840C6009), then 16 packets of the data registers with the 64 pixels.
  Surface(2);
  W32(0x1C90, 40), W32(0x1C5C, 3);  // left over from other work: not this load's rows
  const uint32_t cache = 0x10000, x = 16, y = 8;
  auto pattern = [](uint32_t c, uint32_t r) { return 0x00A00000u | r << 8 | c; };
  std::vector<uint32_t> words = {
      0x182221AE, cache, (x + 7) << 16 | x, y << 16 | 8, 7, 0x40231D1B, 0, 0, 32, 0x840C6009};
  for (uint32_t k = 0; k < 64; ++k) {
    if (k % 4 == 0) words.push_back(0x0F0E0D0C);
    words.push_back(pattern(k % 8, k / 8));
  }
  words.insert(words.end(), {0x15151509, 0x00C0FFEE, 0, 0, 0});  // the stream goes on
  W32(0x1E58, static_cast<uint32_t>(kRam));
  W32(0x1E5C, static_cast<uint32_t>(Put(kRam, words)));
  for (uint32_t r = 0; r < 10; ++r)
    for (uint32_t c = 0; c < 10; ++c) {
      const uint64_t at = cache + ((y - 1 + r) * 32 + x - 1 + c) * 4;
      const bool slot = r >= 1 && r <= 8 && c >= 1 && c <= 8;
      EXPECT_EQ(Fb32At(at), slot ? pattern(c - 1, r - 1) : 0u) << c << "," << r;
    }
  EXPECT_EQ(Px32(0, 40), 0u);
  EXPECT_EQ(chip_->Registers().Read(0x1C24, 4), 0x00C0FFEEu);
  EXPECT_TRUE(faults_.empty()) << faults_.front();
}

TEST_F(VideoChipImage, GlyphsFromTheCacheExpandTheirBitsInTheForeground) {
  // A 10 x 3 glyph stored as the cache keeps it: its rows packed without padding, most
  // significant bit leftmost, then each byte bit-reversed, at byte (first bit / 8) of the cache
  // at 0x8000; drawn with packet 0x581B2221 under command 0x400C6088 (0x1C24 the foreground,
  // 0x2CB4 the cache), over a background that the clear bits keep.
  Surface(2);
  const char* glyph[3] = {"##......#.", ".#..#...##", "##########"};
  const uint32_t cache = 0x8000, first = 64, w = 10, h = 3;
  std::vector<uint8_t> packed((w * h + 7) / 8, 0);
  for (uint32_t k = 0; k < w * h; ++k)
    if (glyph[k / w][k % w] == '#') packed[k / 8] |= static_cast<uint8_t>(0x80 >> (k % 8));
  for (size_t b = 0; b < packed.size(); ++b) {
    uint8_t v = packed[b], reversed = 0;
    for (int i = 0; i < 8; ++i) reversed |= static_cast<uint8_t>(((v >> i) & 1) << (7 - i));
    chip_->FrameBuffer().Write(cache + first / 8 + b, 1, reversed);
  }
  for (const bool clip_loaded : {false, true}) {
    SCOPED_TRACE(clip_loaded);
    for (uint32_t y = 0; y < 8; ++y)
      for (uint32_t x = 0; x < 16; ++x) chip_->FrameBuffer().Write((y * 64 + x) * 4, 4, 0x77);
    W32(0x1CA0, 0), W32(0x1CA4, 7);  // the clip keeps columns 0 .. 7
    const uint32_t x = 3, y = 2;
    const uint64_t end =
        Put(kRam, {0x15AD0009, 0x00F0F0F0, clip_loaded ? 0x400C6088 : 0xC00C6088, cache, 0,
                   0x581B2221, (x + w - 1) << 16 | x, y << 16 | h, first, first + w * h - 1});
    W32(0x1E58, static_cast<uint32_t>(kRam));
    W32(0x1E5C, static_cast<uint32_t>(end));
    for (uint32_t j = 0; j < 5; ++j)
      for (uint32_t i = 0; i < 16; ++i) {
        const bool inside = i >= x && i < x + w && j >= y && j < y + h;
        const bool set = inside && glyph[j - y][i - x] == '#' && (!clip_loaded || i <= 7);
        EXPECT_EQ(Px32(i, j), set ? 0x00F0F0F0u : 0x77u) << i << "," << j;
      }
  }
  EXPECT_TRUE(faults_.empty()) << faults_.front();
}

TEST_F(VideoChipImage, TheExpansionTableLoadFillsTheEnginesTableNotVideoMemory) {
  // The refresh's load at 8 bits a pixel, played as a called buffer: its three set-up packets
  // (the load started through 0x1D00 with command 0x840C4099), then 32 packets of the data
  // registers with the 128 dwords of the table: entry i = (i >> 5) << 13 | ((i >> 2) & 7) << 8 |
  // (i & 3) << 3, two a dword, the lower-numbered entry in the low half.
  Surface(0);
  for (uint32_t at = 0; at < 0x20000; at += 4) chip_->FrameBuffer().Write(at, 4, 0x5A5A5A5A);
  auto entry = [](uint32_t i) { return (i >> 5) << 13 | ((i >> 2) & 7) << 8 | (i & 3) << 3; };
  std::vector<uint32_t> words = {0x931623AD, 0,   1024,       0, 4, 0x17241B18, 255,       0,
                                 0,          256, 0x400121AE, 0, 0, 0x20000001, 0x840C4099};
  for (uint32_t p = 0; p < 32; ++p) {
    words.push_back(0x0F0E0D0C);
    for (uint32_t k = 0; k < 4; ++k) {
      const uint32_t i = 2 * (4 * p + k);
      words.push_back(entry(i) | entry(i + 1) << 16);
    }
  }
  const uint64_t called = kRam + 0x3000, called_end = Put(called, words);
  uint64_t end = Put(
      kRam, {0x15159190, static_cast<uint32_t>(called) | 1, static_cast<uint32_t>(called_end) | 2});
  W32(0x1E58, static_cast<uint32_t>(kRam));
  W32(0x1E5C, static_cast<uint32_t>(end));
  const std::vector<uint16_t> table = chip_->ExpansionTable();
  ASSERT_EQ(table.size(), 256u);
  for (uint32_t i = 0; i < 256; ++i) EXPECT_EQ(table[i], entry(i)) << i;
  EXPECT_EQ(table[0xFF], 0xE718u);
  unsigned changed = 0;
  for (uint32_t at = 0; at < 0x20000; at += 4) changed += Fb32At(at) != 0x5A5A5A5Au;
  EXPECT_EQ(changed, 0u) << "video memory at the destination origin is the scan-out image";
  EXPECT_TRUE(faults_.empty()) << faults_.front();
  // The load has ended with the table: a further data packet finds no load waiting.
  end = Put(end, {0x0F0E0D0C, 1, 2, 3, 4});
  W32(0x1E5C, static_cast<uint32_t>(end));
  ASSERT_FALSE(faults_.empty());
  EXPECT_NE(faults_[0].find("without an image load"), std::string::npos) << faults_[0];
  // Part of the table: entries 16 .. 20 from three dwords, the rest kept; past entry 255 a fault.
  faults_.clear();
  W32(0x1C6C, 16), W32(0x1C60, 20), W32(0x1C00, 0x840C4099), W32(0x1D88, 7u << 16 | 9);
  for (uint32_t v : {0x00020001u, 0x00040003u, 0xFFFF0005u}) W32(0x1C30, v);
  const std::vector<uint16_t> part = chip_->ExpansionTable();
  for (uint32_t i = 15; i < 22; ++i)
    EXPECT_EQ(part[i], i >= 16 && i <= 20 ? i - 15 : entry(i)) << i;
  EXPECT_TRUE(faults_.empty()) << faults_.front();
  W32(0x1C6C, 200), W32(0x1C60, 256), W32(0x1D00, 0x840C4099);
  ASSERT_EQ(faults_.size(), 1u);
  EXPECT_NE(faults_[0].find("past its 256 entries"), std::string::npos) << faults_[0];
}

}  // namespace
