// The video chip as software reaches it through its registers, built here over a block of memory
// with a clock the test moves: the pixel clock synthesiser and its lock, the CRTC timing with the
// line counter, vertical retrace and the latched vertical-sync status, interrupt clear and enable,
// hot-plug and load sense, CRTC write protection, video memory that wraps at its size, and the
// picture of the screen in 8 and 32 bits per pixel with palette and zoom. Offsets and formulas
// are the chip's, written out here.
#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <vector>

#include "sim/hw/models/video_chip.h"
#include "video_chip_test_modes.h"

namespace {

uint64_t g_vc_now_ns = 0;

class VideoChipTest : public ::testing::Test {
 protected:
  void Build(uint64_t memory = 8u << 20, bool monitor = true) {
    sim::VideoChipSettings s;
    s.memory_bytes = memory;
    s.monitor = monitor;
    block_.assign(sim::VideoChip::kStateBytes + memory, 0);
    g_vc_now_ns = 1000000;
    chip_ = std::make_unique<sim::VideoChip>(
        block_.data(), s, [] { return g_vc_now_ns; }, true);
  }
  void SetUp() override { Build(); }
  void W8(uint32_t offset, uint8_t v) { chip_->Registers().Write(offset, 1, v); }
  uint8_t R8(uint32_t offset) { return static_cast<uint8_t>(chip_->Registers().Read(offset, 1)); }
  uint32_t R32(uint32_t offset) {
    return static_cast<uint32_t>(chip_->Registers().Read(offset, 4));
  }
  void W32(uint32_t offset, uint32_t v) { chip_->Registers().Write(offset, 4, v); }
  void Dac(uint8_t index, uint8_t v) {
    W8(0x3C00, index);
    W8(0x3C0A, v);
  }
  uint8_t DacRead(uint8_t index) {
    W8(0x3C00, index);
    return R8(0x3C0A);
  }
  void Crtc(uint8_t index, uint8_t v) {
    W8(0x1FD4, index);
    W8(0x1FD5, v);
  }
  void CrtcExt(uint8_t index, uint8_t v) {
    W8(0x1FDE, index);
    W8(0x1FDF, v);
  }
  void Program640x480(uint8_t color_mode, uint8_t ext3, uint32_t pitch_pixels, unsigned bits) {
    vctest::Program640x480(chip_->Registers(), color_mode, ext3, pitch_pixels, bits);
  }
  std::vector<uint8_t> block_;
  std::unique_ptr<sim::VideoChip> chip_;
};

TEST_F(VideoChipTest, PixelClockTimingLineCounterAndRetrace) {
  // The synthesiser reports lock 100 us after it was programmed.
  Dac(0x2C, 0x10);
  EXPECT_EQ(DacRead(0x2F) & 0x40, 0);
  g_vc_now_ns += 100000;
  EXPECT_EQ(DacRead(0x2F) & 0x40, 0x40);

  Program640x480(0, 0x80, 640, 8);
  const sim::VideoTiming t = chip_->Timing();
  EXPECT_EQ(t.pixel_clock_khz, 145u * 33333 / (12 * 16));
  EXPECT_EQ(t.width, 640u);
  EXPECT_EQ(t.height, 480u);
  EXPECT_EQ(t.horizontal_total, 800u);
  EXPECT_EQ(t.vertical_total, 525u);
  EXPECT_EQ(t.refresh_mhz() / 1000, 59u);  // 25173 kHz / (800 x 525) = 59.93 Hz

  // One line lasts 800 / 25173 kHz = 31.78 us.
  EXPECT_EQ(R32(0x1E20), 0u);
  Crtc(0x11, 0x0C), Crtc(0x11, 0x1C);  // vertical interrupt cleared, then armed
  g_vc_now_ns += 10 * 31780 + 100;
  EXPECT_EQ(R32(0x1E20), 10u);
  EXPECT_EQ(R32(0x1E14) & 0x8, 0u);
  g_vc_now_ns += 481 * 31781;  // line 491: inside vertical sync (490-491)
  EXPECT_EQ(R32(0x1E20), 491u);
  EXPECT_EQ(R32(0x1E14) & 0x18, 0x18u) << "retrace live and vertical sync latched";
  EXPECT_EQ(R8(0x1FDA) & 0x09, 0x09);
  Crtc(0x11, 0x0C);
  EXPECT_EQ(R32(0x1E14) & 0x10, 0u) << "cleared by CRTC 0x11 bit 4 clear";
  Crtc(0x11, 0x1C);
  EXPECT_EQ(R32(0x1E20), 491u) << "re-arming does not restart the frame";
  g_vc_now_ns += 525 * 31781;  // a frame later: latched again
  EXPECT_EQ(R32(0x1E14) & 0x10, 0x10u);

  // A stopped clock freezes the counter (DAC index 0x1A bit 2).
  Dac(0x1A, 0x04);
  EXPECT_EQ(chip_->Timing().pixel_clock_khz, 0u);
  const uint32_t frozen = R32(0x1E20);
  g_vc_now_ns += 1000000;
  EXPECT_EQ(R32(0x1E20), frozen);
}

TEST_F(VideoChipTest, FrameRestartsOnlyWhenTheTimingChanges) {
  // One line lasts 800 / 25173 kHz = 31.78 us; 100 lines in, each write either keeps the frame
  // running or starts it again at line 0.
  struct Case {
    const char* what;
    uint32_t index_port, data_port;
    uint8_t index, value;
    bool restarts;
  } cases[] = {
      {"display start low (CRTC 0x0D)", 0x1FD4, 0x1FD5, 0x0D, 0x40, false},
      {"display start high (CRTC 0x0C)", 0x1FD4, 0x1FD5, 0x0C, 0x01, false},
      {"line offset (CRTC 0x13)", 0x1FD4, 0x1FD5, 0x13, 0x50, false},
      {"interrupt re-arm (CRTC 0x11 = 0x1C)", 0x1FD4, 0x1FD5, 0x11, 0x1C, false},
      {"start address bits (extension 0)", 0x1FDE, 0x1FDF, 0x00, 0x01, false},
      {"same vertical total (CRTC 6)", 0x1FD4, 0x1FD5, 0x06, 523 & 0xFF, false},
      {"vertical total (CRTC 6)", 0x1FD4, 0x1FD5, 0x06, 0x20, true},
      {"horizontal total (CRTC 0)", 0x1FD4, 0x1FD5, 0x00, 0x60, true},
      {"vertical sync end (CRTC 0x11 bits 3-0)", 0x1FD4, 0x1FD5, 0x11, 0x1D, true},
      {"pixel clock N (DAC 0xB7)", 0x3C00, 0x3C0A, 0xB7, 150, true},
  };
  for (const Case& c : cases) {
    Program640x480(0, 0x80, 640, 8);
    Crtc(0x11, 0x0C);
    g_vc_now_ns += 525 * 31781;  // restart from here on whatever the previous case left
    Program640x480(0, 0x80, 640, 8);
    const uint32_t before = R32(0x1E20);
    g_vc_now_ns += 100 * 31781;
    const uint32_t running = (before + 100) % 525;
    ASSERT_EQ(R32(0x1E20), running) << c.what;
    W8(c.index_port, c.index);
    W8(c.data_port, c.value);
    EXPECT_EQ(R32(0x1E20), c.restarts ? 0u : running) << c.what;
  }
  // The miscellaneous output written with the value it holds keeps the frame; another clock
  // select restarts it.
  Program640x480(0, 0x80, 640, 8);
  g_vc_now_ns += 50 * 31781;
  const uint32_t line = R32(0x1E20);
  W8(0x1FC2, R8(0x1FCC));
  EXPECT_EQ(R32(0x1E20), line);
  W8(0x1FC2, 0x03);
  EXPECT_EQ(R32(0x1E20), 0u);
}

TEST_F(VideoChipTest, VerticalInterruptFollowsCrtc11AndNotTheEnableRegister) {
  // CRTC 0x11 bit 4 clear clears the vertical interrupt and holds it clear; bit 5 set keeps it
  // off the interrupt line. Status bit 4 shows the latched interrupt; 0x1E1C has no say (its other
  // sources, the line event and hot-plug, stay off here).
  struct Case {
    uint8_t bits_5_4;
    uint32_t enable;
    bool latched, line;
  } cases[] = {
      {0x10, 0x00000000, true, true},  {0x10, 0xFFFFFDAF, true, true}, {0x10, 0x10, true, true},
      {0x30, 0x00000010, true, false}, {0x00, 0x10, false, false},     {0x20, 0x10, false, false},
  };
  for (const Case& c : cases) {
    Build();
    unsigned raised = 0;
    chip_->SetInterruptListener([&] { ++raised; });
    Program640x480(0, 0x80, 640, 8);
    W32(0x1E1C, c.enable);
    Crtc(0x11, static_cast<uint8_t>(c.bits_5_4 | 0x0C));
    g_vc_now_ns += 491 * 31781;  // line 491: the retrace began at 490
    EXPECT_EQ((R32(0x1E14) & 0x10) != 0, c.latched) << int(c.bits_5_4) << " " << c.enable;
    EXPECT_EQ(chip_->InterruptAsserted(), c.line) << int(c.bits_5_4) << " " << c.enable;
    EXPECT_EQ(raised, c.line ? 1u : 0u);
    // Turning the interrupt on with one pending raises the line at once.
    Crtc(0x11, static_cast<uint8_t>((c.bits_5_4 & 0x10) | 0x0C));
    EXPECT_EQ(chip_->InterruptAsserted(), c.latched);
    EXPECT_EQ(raised, c.latched ? 1u : 0u);
    // The miniport's acknowledgement: bits 5-4 cleared, then bit 4 set.
    Crtc(0x11, 0x0C);
    EXPECT_EQ(R32(0x1E14) & 0x10, 0u);
    EXPECT_FALSE(chip_->InterruptAsserted());
    Crtc(0x11, 0x1C);
    EXPECT_EQ(R32(0x1E14) & 0x10, 0u) << "armed again: nothing until the next retrace";
    g_vc_now_ns += 525 * 31781;
    EXPECT_TRUE(chip_->InterruptAsserted());
    // Writing its bit to the clear register does not acknowledge it.
    W32(0x1E18, 0x10);
    EXPECT_EQ(R32(0x1E14) & 0x10, 0x10u);
  }
}

TEST_F(VideoChipTest, LineEventAtTheLineCompareLine) {
  // Line compare 300 (CRTC 0x18 = 0x2C, CRTC 7 bit 4 = bit 8): status bit 6 latches as line 300
  // begins, interrupts through enable bit 6, and is acknowledged by writing bit 6 to 0x1E18.
  unsigned raised = 0;
  chip_->SetInterruptListener([&] { ++raised; });
  Program640x480(0, 0x80, 640, 8);
  Crtc(0x18, 300 & 0xFF);
  W8(0x1FD4, 7);
  Crtc(7, static_cast<uint8_t>(R8(0x1FD5) | 0x10));
  W32(0x1E18, 0x40);  // the event of line compare 0 at the frame's start
  g_vc_now_ns += 299 * 31781;
  EXPECT_EQ(R32(0x1E20), 299u);
  EXPECT_EQ(R32(0x1E14) & 0x40, 0u);
  g_vc_now_ns += 31781;
  EXPECT_EQ(R32(0x1E14) & 0x40, 0x40u);
  EXPECT_FALSE(chip_->InterruptAsserted()) << "enable bit 6 clear";
  EXPECT_EQ(raised, 0u);
  W32(0x1E1C, 0x40);
  EXPECT_TRUE(chip_->InterruptAsserted());
  EXPECT_EQ(raised, 1u);
  W32(0x1E18, 0x40);
  EXPECT_FALSE(chip_->InterruptAsserted());
  g_vc_now_ns += 525 * 31781;  // the next frame's line 300
  EXPECT_TRUE(chip_->InterruptAsserted());
  EXPECT_EQ(raised, 2u);
  // A new line-compare line counts from its next pass only.
  W32(0x1E18, 0x40);
  Crtc(0x18, 10);  // line 266 (bit 8 still set): passed already in this frame
  EXPECT_FALSE(chip_->InterruptAsserted());
  g_vc_now_ns += 525 * 31781;
  EXPECT_TRUE(chip_->InterruptAsserted());
}

TEST_F(VideoChipTest, InterruptsHotPlugAndLoadSense) {
  EXPECT_FALSE(chip_->InterruptAsserted());
  chip_->SetMonitor(false);
  EXPECT_EQ(R32(0x1E14) & 0x200, 0x200u);
  EXPECT_FALSE(chip_->InterruptAsserted()) << "source 0x200 not enabled";
  W32(0x1E1C, 0x200);
  EXPECT_TRUE(chip_->InterruptAsserted());
  W32(0x1E18, 0x200);
  EXPECT_FALSE(chip_->InterruptAsserted());
  // Load sense (DAC index 0x3A, bit 7 on): no monitor leaves comparator bits 2-0 set.
  Dac(0x3A, 0x80);
  EXPECT_EQ(DacRead(0x3A) & 0x07, 0x07);
  chip_->SetMonitor(true);
  EXPECT_EQ(DacRead(0x3A) & 0x07, 0x00);
  // Status bits 31-29 are kept by software; the others are the chip's, and 0x1E18 leaves them.
  W32(0x1E14, 0xFFFFFFFF);
  EXPECT_EQ(R32(0x1E14) & 0xE0000011u, 0xE0000000u);
  W32(0x1E18, 0xFFFFFFFF);
  EXPECT_EQ(R32(0x1E14) & 0xE0000000u, 0xE0000000u);
  W32(0x1E1C, 0xFFFFFFFF);
  EXPECT_FALSE(chip_->InterruptAsserted()) << "software bits are no interrupt sources";
  W32(0x1E14, 0xA0000000u);
  EXPECT_EQ(R32(0x1E14) & 0xE0000000u, 0xA0000000u) << "bit 30 cleared by read, and, write";
  EXPECT_EQ(R32(0x3E00), 0xFFFFFFFFu) << "no video-input unit";
}

TEST_F(VideoChipTest, CrtcLockPaletteAndPlainRegisters) {
  Crtc(0x11, 0x80);  // locked
  Crtc(0, 0x55);
  W8(0x1FD4, 0);
  EXPECT_EQ(R8(0x1FD5), 0);
  Crtc(0x11, 0x00);
  Crtc(0, 0x55);
  W8(0x1FD4, 0);
  EXPECT_EQ(R8(0x1FD5), 0x55);
  // Palette: write index, then red, green, blue per entry; read back through the read index.
  W8(0x3C00, 7);
  for (uint8_t v : {1, 2, 3, 4, 5, 6}) W8(0x3C01, v);
  W8(0x3C03, 8);
  EXPECT_EQ(R8(0x3C01), 4);
  EXPECT_EQ(R8(0x3C01), 5);
  W32(0x1C24, 0x12345678);
  EXPECT_EQ(R32(0x1C24), 0x12345678u);
}

TEST_F(VideoChipTest, VideoMemoryWrapsAtItsSize) {
  for (uint64_t size : {2u << 20, 4u << 20, 16u << 20}) {
    Build(size);
    chip_->FrameBuffer().Write(0, 4, 0);
    chip_->FrameBuffer().Write(size, 4, 0x55AA55AA);
    EXPECT_EQ(chip_->FrameBuffer().Read(0, 4), 0x55AA55AAu) << size;
    chip_->FrameBuffer().Write(size - 2, 4, 0xA1B2C3D4);  // straddles the wrap
    EXPECT_EQ(chip_->FrameBuffer().Read(0, 2), 0xA1B2u);
  }
}

TEST_F(VideoChipTest, PictureIn8And32BitsWithPaletteAndZoom) {
  Program640x480(0, 0x80, 640, 8);
  W8(0x3C00, 0);
  for (int i = 0; i < 256; ++i)
    W8(0x3C01, uint8_t(i)), W8(0x3C01, uint8_t(255 - i)), W8(0x3C01, uint8_t(i / 2));
  chip_->FrameBuffer().Write(640 * 2 + 5, 1, 200);  // pixel (5, 2)
  sim::ScreenPicture p = chip_->Capture();
  ASSERT_EQ(p.width, 640u);
  ASSERT_EQ(p.height, 480u);
  const uint8_t* px = &p.rgb[(2 * 640 + 5) * 3];
  EXPECT_EQ(px[0], 200);
  EXPECT_EQ(px[1], 55);
  EXPECT_EQ(px[2], 100);

  // 32 bits per pixel (colour mode 7, extension 3 = 0x83) with a linear ramp and zoom 2: pixel
  // (3, 1) of memory shows at (6..7, 2..3).
  Program640x480(7, 0x83, 320, 32);
  Crtc(9, 0x01);
  Dac(0x38, 0x01);
  W8(0x3C00, 0);
  for (int i = 0; i < 256; ++i)
    W8(0x3C01, uint8_t(i)), W8(0x3C01, uint8_t(i)), W8(0x3C01, uint8_t(i));
  chip_->FrameBuffer().Write((1 * 320 + 3) * 4, 4, 0x00102030);  // blue 0x30, green 0x20, red 0x10
  p = chip_->Capture();
  for (int y : {2, 3})
    for (int x : {6, 7}) {
      const uint8_t* q = &p.rgb[(y * 640 + x) * 3];
      EXPECT_EQ(q[0], 0x10);
      EXPECT_EQ(q[1], 0x20);
      EXPECT_EQ(q[2], 0x30);
    }
  EXPECT_EQ(p.rgb[(4 * 640 + 6) * 3], 0);

  // Screen off: black.
  W8(0x1FC4, 1);
  W8(0x1FC5, 0x20);
  p = chip_->Capture();
  EXPECT_EQ(p.rgb[(2 * 640 + 6) * 3], 0);
}

TEST_F(VideoChipTest, PictureOfEveryDirectDepthThroughThePalette) {
  // Pixel (x, 1) holds the same colour in each depth's memory form. The palette is a ramp whose
  // entry i holds i widened to 8 bits (i, or i << 3 and i << 2 for a 5- and 6-bit component:
  // a component's own value is its index), or the inverse of that ramp (255 minus it); the
  // expected RGB is worked out per case.
  struct Case {
    uint8_t color_mode, ext3;
    unsigned bits, bytes;
    uint32_t pixel;  // memory form of red 0x80, green 0x40, blue 0x20 (reduced depths round down)
    uint8_t r, g, b;
    unsigned red_blue_shift, green_shift;  // the ramp's widening
  } cases[] = {
      {7, 0x83, 32, 4, 0x00804020, 0x80, 0x40, 0x20, 0, 0},
      {3, 0x82, 24, 3, 0x804020, 0x80, 0x40, 0x20, 0, 0},
      {2, 0x81, 16, 2, (0x80 >> 3) << 11 | (0x40 >> 2) << 5 | (0x20 >> 3), 0x80, 0x40, 0x20, 3, 2},
      {1, 0x81, 15, 2, (0x80 >> 3) << 10 | (0x40 >> 3) << 5 | (0x20 >> 3), 0x80, 0x40, 0x20, 3, 3},
  };
  for (bool invert : {false, true}) {
    for (const Case& c : cases) {
      Program640x480(c.color_mode, c.ext3, 640, c.bytes * 8);  // 15 bits take 2 bytes a pixel
      W8(0x3C00, 0);
      for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k) {
          const uint8_t v = uint8_t(i << (k == 1 ? c.green_shift : c.red_blue_shift));
          W8(0x3C01, uint8_t(invert ? 255 - v : v));
        }
      // Pixels 0..6 of row 1: every position of a four-pixel step and the tail.
      for (uint32_t x = 0; x < 7; ++x)
        for (unsigned k = 0; k < c.bytes; ++k)
          chip_->FrameBuffer().Write((640 + x) * c.bytes + k, 1, (c.pixel >> (8 * k)) & 0xFF);
      const sim::ScreenPicture p = chip_->Capture();
      for (uint32_t x = 0; x < 8; ++x) {
        const uint8_t* q = &p.rgb[(640 + x) * 3];
        const uint8_t r = x < 7 ? c.r : 0, g = x < 7 ? c.g : 0, b = x < 7 ? c.b : 0;
        EXPECT_EQ(q[0], invert ? 255 - r : r) << c.bits << " bits, pixel " << x;
        EXPECT_EQ(q[1], invert ? 255 - g : g) << c.bits << " bits, pixel " << x;
        EXPECT_EQ(q[2], invert ? 255 - b : b) << c.bits << " bits, pixel " << x;
      }
      EXPECT_EQ(p.rgb.size(), 640u * 480 * 3);
      for (uint32_t x = 0; x < 7; ++x)
        for (unsigned k = 0; k < c.bytes; ++k)
          chip_->FrameBuffer().Write((640 + x) * c.bytes + k, 1, 0);
    }
  }
}

TEST_F(VideoChipTest, HardwareCursorOverThePicture) {
  Program640x480(7, 0x83, 640, 32);
  W8(0x3C00, 0);
  for (int i = 0; i < 256; ++i)
    for (int k = 0; k < 3; ++k) W8(0x3C01, uint8_t(i));
  for (uint32_t x = 0; x < 16; ++x) chip_->FrameBuffer().Write((20 * 640 + x) * 4, 4, 0x00102030);
  // Two-colour image at 1 MB (base 1024 KB): row 0's pixels 0..3 are colour 1, colour 0,
  // transparent, inverted; every other pixel transparent.
  const uint64_t base = 1u << 20;
  for (uint32_t r = 0; r < 64; ++r) {
    chip_->FrameBuffer().Write(base + r * 16, 8, r == 0 ? 0x9000000000000000ull : 0);
    chip_->FrameBuffer().Write(base + r * 16 + 8, 8, r == 0 ? 0x3FFFFFFFFFFFFFFFull : ~0ull);
  }
  Dac(4, 0x00), Dac(5, 0x04);                   // base in KB units
  Dac(8, 0x01), Dac(9, 0x02), Dac(10, 0x03);    // cursor colour 0
  Dac(12, 0xF1), Dac(13, 0xF2), Dac(14, 0xF3);  // cursor colour 1
  Dac(6, 2);                                    // two colours
  // Position (10, 20): the registers hold x + 64 and y + 64.
  W8(0x3C0C, 74), W8(0x3C0D, 0), W8(0x3C0E, 84), W8(0x3C0F, 0);
  sim::ScreenPicture p = chip_->Capture();
  auto at = [&](uint32_t x, uint32_t y) {
    return std::vector<uint8_t>(&p.rgb[(y * 640 + x) * 3], &p.rgb[(y * 640 + x) * 3] + 3);
  };
  EXPECT_EQ(at(10, 20), (std::vector<uint8_t>{0xF1, 0xF2, 0xF3}));
  EXPECT_EQ(at(11, 20), (std::vector<uint8_t>{0x01, 0x02, 0x03}));
  EXPECT_EQ(at(12, 20), (std::vector<uint8_t>{0x10, 0x20, 0x30})) << "transparent: the screen";
  EXPECT_EQ(at(13, 20), (std::vector<uint8_t>{0xEF, 0xDF, 0xCF})) << "inverted screen";
  EXPECT_EQ(at(10, 21), (std::vector<uint8_t>{0x00, 0x00, 0x00}));
  // Sixteen colours: index 5 (cursor colour 5 at 96 + 6) for pixel 1 of row 0.
  chip_->FrameBuffer().Write(base, 1, 0x50);
  for (uint32_t r = 0; r < 64; ++r) {
    chip_->FrameBuffer().Write(base + r * 48 + 32, 8, 0);
    chip_->FrameBuffer().Write(base + r * 48 + 40, 8, r == 0 ? 0xBFFFFFFFFFFFFFFFull : ~0ull);
  }
  Dac(102, 0x55), Dac(103, 0x66), Dac(104, 0x77);
  Dac(6, 4);
  p = chip_->Capture();
  EXPECT_EQ(at(11, 20), (std::vector<uint8_t>{0x55, 0x66, 0x77}));
  EXPECT_EQ(at(10, 20), (std::vector<uint8_t>{0x10, 0x20, 0x30}));
  // Hidden (position 0: the image lies left of and above the screen) or switched off.
  W8(0x3C0C, 0), W8(0x3C0E, 0);
  p = chip_->Capture();
  EXPECT_EQ(at(11, 20), (std::vector<uint8_t>{0x10, 0x20, 0x30}));
}

TEST(VideoChipPng, EncodesRowsThatInflateBack) {
  sim::ScreenPicture p;
  p.width = 3;
  p.height = 2;
  p.rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  const std::vector<uint8_t> png = sim::EncodePng(p);
  ASSERT_GT(png.size(), 8u + 25 + 12 + 12);
  EXPECT_EQ(std::vector<uint8_t>(png.begin(), png.begin() + 8),
            (std::vector<uint8_t>{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));
  EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
  EXPECT_EQ(png[16 + 3], 3);  // width
  EXPECT_EQ(png[20 + 3], 2);  // height
  EXPECT_EQ(png[24], 8);      // bit depth
  EXPECT_EQ(png[25], 2);      // RGB
  // IDAT follows IHDR (8 + 4 + 4 + 13 + 4 bytes in).
  const size_t at = 8 + 25;
  const uint32_t n = png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
  EXPECT_EQ(std::string(png.begin() + at + 4, png.begin() + at + 8), "IDAT");
  std::vector<uint8_t> raw(2 * (1 + 9));
  uLongf raw_length = raw.size();
  ASSERT_EQ(uncompress(raw.data(), &raw_length, png.data() + at + 8, n), Z_OK);
  EXPECT_EQ(raw, (std::vector<uint8_t>{0, 1,  2,  3,  4,  5,  6,  7,  8,  9,
                                       0, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
  // The CRC of each chunk covers its type and data.
  const uint32_t crc = static_cast<uint32_t>(crc32(0, png.data() + 12, 17));
  EXPECT_EQ(png[29], crc >> 24);
  EXPECT_EQ(png[32], crc & 0xFF);
}

}  // namespace
