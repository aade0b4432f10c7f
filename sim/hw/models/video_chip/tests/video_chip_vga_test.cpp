// The video chip's VGA memory and text: the legacy window as the graphics controller maps it
// (0xB8000 for text, 0xA0000 for graphics), odd/even addressing of characters and attributes,
// chain-4, planar writes through the map mask and reads through the read map select, the text of
// an 80 x 25 mode as a BIOS programs it, and the monochrome ports in a machine. Register values
// are the VGA's, written out here.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/hw/ioports.h"
#include "sim/hw/models/video_chip.h"
#include "sim/testing/machine_description.h"
#include "sim/testing/pci_machine.h"

namespace {

class VideoChipVga : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::VideoChipSettings s;
    s.memory_bytes = 2u << 20;
    block_.assign(sim::VideoChip::kStateBytes + s.memory_bytes, 0);
    chip_ = std::make_unique<sim::VideoChip>(
        block_.data(), s, [] { return uint64_t{0}; }, true);
  }
  void W8(uint32_t at, uint8_t v) { chip_->Registers().Write(at, 1, v); }
  void Seq(uint8_t i, uint8_t v) { W8(0x1FC4, i), W8(0x1FC5, v); }
  void Gfx(uint8_t i, uint8_t v) { W8(0x1FCE, i), W8(0x1FCF, v); }
  void Crtc(uint8_t i, uint8_t v) { W8(0x1FD4, i), W8(0x1FD5, v); }
  // 80 x 25 text (720 x 400, 9 x 16 characters) as the BIOS's mode 3 table programs it.
  void TextMode3() {
    W8(0x1FC2, 0x67);
    const uint8_t seq[] = {0x03, 0x00, 0x03, 0x00, 0x02};
    for (uint8_t i = 0; i < 5; ++i) Seq(i, seq[i]);
    Crtc(0x11, 0x0E);
    const uint8_t crtc[] = {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00,
                            0x4F, 0x0D, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x9C, 0x8E,
                            0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF};
    for (uint8_t i = 0; i < sizeof crtc; ++i) Crtc(i, crtc[i]);
    const uint8_t gfx[] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x0F, 0xFF};
    for (uint8_t i = 0; i < sizeof gfx; ++i) Gfx(i, gfx[i]);
  }
  void Text(uint32_t row, uint32_t column, const std::string& s, uint8_t attribute = 0x07) {
    for (size_t i = 0; i < s.size(); ++i) {
      const uint32_t at = 0x18000 + 2 * (row * 80 + column + static_cast<uint32_t>(i));
      chip_->LegacyWindow().Write(at, 2, uint64_t{attribute} << 8 | static_cast<uint8_t>(s[i]));
    }
  }
  std::vector<uint8_t> block_;
  std::unique_ptr<sim::VideoChip> chip_;
};

TEST_F(VideoChipVga, TextModeShowsItsCharacters) {
  TextMode3();
  for (uint32_t r = 0; r < 25; ++r) Text(r, 0, std::string(80, ' '));
  Text(0, 0, "C:\\>dir");
  Text(24, 70, "last line!", 0x1F);
  const std::vector<std::string> rows = chip_->CaptureText();
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[0].size(), 80u);
  EXPECT_EQ(rows[0].substr(0, 8), "C:\\>dir ");
  EXPECT_EQ(rows[24].substr(70), "last line!");
  // Characters in plane 0 and attributes in plane 1, each at the even plane address.
  EXPECT_EQ(chip_->FrameBuffer().Read((2 * (24 * 80 + 70)) * 4 + 0, 1), uint64_t{'l'});
  EXPECT_EQ(chip_->FrameBuffer().Read((2 * (24 * 80 + 70)) * 4 + 1, 1), 0x1Fu);
  EXPECT_EQ(chip_->LegacyWindow().Read(0x18000 + 2 * (24 * 80 + 70), 2), 0x1F6Cu)
      << "read back through odd/even";
  // The start address scrolls the screen by a row.
  Crtc(0x0C, 0), Crtc(0x0D, 80);
  EXPECT_EQ(chip_->CaptureText()[23].substr(70), "last line!");
  // Outside the text map (0xB8000-0xBFFFF) the window neither reads nor writes.
  chip_->LegacyWindow().Write(0x0, 1, 0x41);
  EXPECT_EQ(chip_->LegacyWindow().Read(0x0, 1), 0xFFu);
  // A graphics mode or the chip's own modes show no text.
  Gfx(6, 0x05);
  EXPECT_TRUE(chip_->CaptureText().empty());
}

TEST_F(VideoChipVga, ChainFourAndPlanarAccess) {
  // Mode 13h: chain-4, the window at 0xA0000 addresses video memory bytes one to one.
  Seq(2, 0x0F), Seq(4, 0x0E), Gfx(5, 0x40), Gfx(6, 0x05);
  chip_->LegacyWindow().Write(0x1235, 1, 0x5A);
  EXPECT_EQ(chip_->FrameBuffer().Read(0x1235, 1), 0x5Au);
  EXPECT_EQ(chip_->LegacyWindow().Read(0x1235, 1), 0x5Au);
  // Planar: a write lands in every plane of the map mask; a read comes from one plane.
  Seq(4, 0x06), Seq(2, 0x05), Gfx(6, 0x05);
  chip_->LegacyWindow().Write(0x10, 1, 0xC3);
  for (unsigned p = 0; p < 4; ++p)
    EXPECT_EQ(chip_->FrameBuffer().Read(0x10 * 4 + p, 1), (p == 0 || p == 2) ? 0xC3u : 0u) << p;
  Gfx(4, 2);
  EXPECT_EQ(chip_->LegacyWindow().Read(0x10, 1), 0xC3u);
  Gfx(4, 1);
  EXPECT_EQ(chip_->LegacyWindow().Read(0x10, 1), 0x00u);
  // The 64 KB map at 0xA0000 ends at 0xAFFFF.
  Gfx(6, 0x05);
  EXPECT_EQ(chip_->LegacyWindow().Read(0x10010, 1), 0xFFu);
}

TEST_F(VideoChipVga, SixteenColourPlanarPicture) {
  // Mode 0x12 as the VGA's table programs it: 640 x 480, four planes, 80 bytes a line.
  W8(0x1FC2, 0xE3);
  const uint8_t seq[] = {0x03, 0x01, 0x0F, 0x00, 0x06};
  for (uint8_t i = 0; i < 5; ++i) Seq(i, seq[i]);
  Crtc(0x11, 0x0C);
  const uint8_t crtc[] = {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0x0B, 0x3E, 0x00,
                          0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xEA, 0x8C,
                          0xDF, 0x28, 0x00, 0xE7, 0x04, 0xE3, 0xFF};
  for (uint8_t i = 0; i < sizeof crtc; ++i) Crtc(i, crtc[i]);
  const uint8_t gfx[] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF};
  for (uint8_t i = 0; i < sizeof gfx; ++i) Gfx(i, gfx[i]);
  // Attribute palette: colour i to DAC entry 0x20 + i (index then value; the flip-flop starts at
  // the index); mode control 0x01, all planes enabled.
  chip_->Registers().Read(0x1FDA, 1);
  for (uint8_t i = 0; i < 16; ++i) W8(0x1FC0, i), W8(0x1FC0, static_cast<uint8_t>(0x20 + i));
  W8(0x1FC0, 0x10), W8(0x1FC0, 0x01);
  W8(0x1FC0, 0x12), W8(0x1FC0, 0x0F);
  W8(0x1FC0, 0x14), W8(0x1FC0, 0x00);
  W8(0x1FC0, 0x20);
  // DAC entries 0x20 + i: 6-bit components (i, 2i, 63 - i).
  W8(0x3C00, 0x20);
  for (uint8_t i = 0; i < 16; ++i)
    W8(0x3C01, i), W8(0x3C01, uint8_t(2 * i)), W8(0x3C01, uint8_t(63 - i));
  // Line 3, byte 2 (pixels 16..23): plane p gets 0x80 >> p, so pixel 16 + p has colour 1 << p;
  // pixel 20 has every plane's bit (byte 0x08 in all planes): colour 15.
  for (uint8_t p = 0; p < 4; ++p) {
    Seq(2, uint8_t(1u << p));
    chip_->LegacyWindow().Write(3 * 80 + 2, 1, (0x80u >> p) | 0x08);
  }
  const sim::ScreenPicture pic = chip_->Capture();
  ASSERT_EQ(pic.width, 640u);
  ASSERT_EQ(pic.height, 480u);
  auto rgb = [&](uint32_t x, uint32_t y) {
    const uint8_t* q = &pic.rgb[(y * 640 + x) * 3];
    return std::vector<uint8_t>{q[0], q[1], q[2]};
  };
  auto dac = [](unsigned i) {
    auto up = [](unsigned v) { return uint8_t(v << 2 | v >> 4); };
    return std::vector<uint8_t>{up(i), up(2 * i), up(63 - i)};
  };
  for (unsigned p = 0; p < 4; ++p) EXPECT_EQ(rgb(16 + p, 3), dac(1u << p)) << p;
  EXPECT_EQ(rgb(20, 3), dac(15));
  EXPECT_EQ(rgb(21, 3), dac(0));
  EXPECT_EQ(rgb(16, 4), dac(0));
  // Plane 3 disabled in the attribute controller: pixel 19 shows colour 0, pixel 20 colour 7.
  chip_->Registers().Read(0x1FDA, 1);
  W8(0x1FC0, 0x12), W8(0x1FC0, 0x07), W8(0x1FC0, 0x20);
  const sim::ScreenPicture masked = chip_->Capture();
  EXPECT_EQ(
      std::vector<uint8_t>(&masked.rgb[(3 * 640 + 19) * 3], &masked.rgb[(3 * 640 + 19) * 3] + 3),
      dac(0));
  EXPECT_EQ(
      std::vector<uint8_t>(&masked.rgb[(3 * 640 + 20) * 3], &masked.rgb[(3 * 640 + 20) * 3] + 3),
      dac(7));
  // Chain-4 (mode 0x13's addressing) is not a planar picture.
  Seq(4, 0x0E);
  EXPECT_EQ(chip_->Capture().width, 0u);
}

TEST(VideoChipVgaMachine, MonochromeAndColourPortsFollowTheMiscellaneousOutput) {
  simtest::MachineDescription d = simtest::pci::TestDescription();
  d.VirtualClock();
  d.Pci("00:05.0").VideoChip("2M");
  simtest::pci::TestMachine m("video-chip-vga", d);
  auto* models = sim::FindVideoChipModels(m.machine());
  ASSERT_NE(models, nullptr);
  ASSERT_TRUE(models->Attach());
  auto& ports = m.machine().Get<sim::IoPortSpace>();
  // Colour addressing (bit 0 set): the CRTC at 0x3D4/0x3D5, nothing at 0x3B4/0x3B5.
  ports.Write(0x3C2, 1, 0x67);
  ports.Write(0x3D4, 1, 0x0A);
  ports.Write(0x3D5, 1, 0x0D);
  EXPECT_EQ(ports.Read(0x3B5, 1), 0xFFu);
  // Monochrome addressing: the same CRTC at 0x3B4/0x3B5; input status 1 at 0x3BA.
  ports.Write(0x3C2, 1, 0x66);
  ports.Write(0x3B4, 1, 0x0A);
  EXPECT_EQ(ports.Read(0x3B5, 1), 0x0Du);
  ports.Write(0x3B5, 1, 0x0E);
  EXPECT_NE(ports.Read(0x3BA, 1), 0xFFu);
  EXPECT_EQ(ports.Read(0x3D5, 1), 0xFFu);
  EXPECT_EQ(ports.Read(0x3DA, 1), 0xFFu);
  ports.Write(0x3C2, 1, 0x67);
  EXPECT_EQ(ports.Read(0x3D5, 1), 0x0Eu);
}

}  // namespace
