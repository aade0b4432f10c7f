// The capture tool in another process of the machine: what it reports of a mode set here by
// register writes (resolution, depth, refresh), the PNG it writes of the screen (palette, zoom),
// and the text of a VGA text mode written through the legacy window.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sim/hw/models/video_chip.h"
#include "sim/testing/machine_description.h"
#include "sim/testing/pci_machine.h"

namespace {

std::string RunVideocap(const std::string& arguments) {
  std::string out;
  FILE* p = ::popen((std::string(VIDEOCAP_PATH) + " " + arguments + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
  ::pclose(p);
  return out;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  int c;
  while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return bytes;
}

class VideoCaptureTool : public ::testing::Test {
 protected:
  void SetUp() override {
    simtest::MachineDescription d = simtest::pci::TestDescription();
    d.VirtualClock();
    d.Pci("00:05.0").VideoChip("4M");
    machine_ = std::make_unique<simtest::pci::TestMachine>("video-capture-tool", d);
    auto* models = sim::FindVideoChipModels(machine_->machine());
    ASSERT_NE(models, nullptr);
    ASSERT_TRUE(models->Attach());
    chip_ = models->First();
  }
  void W8(uint32_t at, uint8_t v) { chip_->Registers().Write(at, 1, v); }
  void Crtc(uint8_t i, uint8_t v) { W8(0x1FD4, i), W8(0x1FD5, v); }
  void Ext(uint8_t i, uint8_t v) { W8(0x1FDE, i), W8(0x1FDF, v); }
  void Dac(uint8_t i, uint8_t v) { W8(0x3C00, i), W8(0x3C0A, v); }
  std::unique_ptr<simtest::pci::TestMachine> machine_;
  sim::VideoChip* chip_ = nullptr;
};

TEST_F(VideoCaptureTool, ReportsTheModeAndWritesItsPicture) {
  // 800 x 600 at 60 Hz (40 MHz; horizontal 800 + 40 + 128 + 88, vertical 600 + 1 + 4 + 23),
  // 8 bits per pixel through the palette, horizontal and vertical zoom 2.
  Crtc(0x11, 0);
  Crtc(0, 1056 / 8 - 5);
  Crtc(1, 800 / 8 - 1);
  const unsigned vt = 628 - 2, vd = 599, vs = 601;
  Crtc(6, vt & 0xFF);
  Crtc(7, ((vt >> 8) & 1) | ((vd >> 8) & 1) << 1 | ((vs >> 8) & 1) << 2 | ((vt >> 9) & 1) << 5 |
              ((vd >> 9) & 1) << 6 | ((vs >> 9) & 1) << 7);
  Crtc(0x10, vs & 0xFF);
  Crtc(0x11, (vs + 4) & 0x0F);
  Crtc(0x12, vd & 0xFF);
  Crtc(0x13, 400 * 8 / 128);  // 400 pixels a row in memory
  Crtc(9, 0x01);              // each line twice
  Ext(3, 0x80);
  Dac(0x19, 0);
  Dac(0x38, 0x01);  // each pixel twice
  // 40000 kHz: N = 36, M = 3, P = 10 -> 36 x 33333 / 30 = 39999 kHz.
  Dac(0xB7, 36 - 1), Dac(0xB6, 3 - 1), Dac(0xB8, 10 - 1);
  W8(0x1FC2, 0x0F);
  Dac(0x1A, 0);
  W8(0x1FC4, 1), W8(0x1FC5, 0);
  W8(0x3C00, 7);
  for (uint8_t v : {0xFF, 0x80, 0x00}) W8(0x3C01, v);
  chip_->FrameBuffer().Write(10 * 400 + 20, 1,
                             7);  // memory pixel (20, 10): screen (40..41, 20..21)
  const std::string png = machine_->dir() + "/screen.png";
  const std::string out = RunVideocap("--png " + png);
  EXPECT_NE(out.find("800x600, 8 bits per pixel, 60."), std::string::npos) << out;
  EXPECT_NE(out.find("pixel clock 39999 kHz, zoomed"), std::string::npos) << out;
  const std::vector<uint8_t> bytes = ReadFile(png);
  ASSERT_GT(bytes.size(), 33u) << out;
  EXPECT_EQ(bytes[1], 'P');
  EXPECT_EQ(bytes[16 + 2] << 8 | bytes[16 + 3], 800);
  EXPECT_EQ(bytes[20 + 2] << 8 | bytes[20 + 3], 600);
  const sim::ScreenPicture picture = chip_->Capture();
  const uint8_t* px = &picture.rgb[(21 * 800 + 41) * 3];
  EXPECT_EQ(px[0], 0xFF);
  EXPECT_EQ(px[1], 0x80);
  EXPECT_EQ(px[2], 0x00);
}

TEST_F(VideoCaptureTool, PrintsVgaTextMode) {
  // 80 x 25 text as the BIOS programs mode 3, then characters through the legacy window.
  W8(0x1FC2, 0x67);
  const uint8_t seq[] = {0x03, 0x00, 0x03, 0x00, 0x02};
  for (uint8_t i = 0; i < 5; ++i) W8(0x1FC4, i), W8(0x1FC5, seq[i]);
  Crtc(0x11, 0x0E);
  const uint8_t crtc[] = {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00,
                          0x4F, 0x0D, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x9C, 0x8E,
                          0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF};
  for (uint8_t i = 0; i < sizeof crtc; ++i) Crtc(i, crtc[i]);
  const uint8_t gfx[] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x0F, 0xFF};
  for (uint8_t i = 0; i < sizeof gfx; ++i) W8(0x1FCE, i), W8(0x1FCF, gfx[i]);
  for (uint32_t i = 0; i < 80 * 25; ++i) chip_->LegacyWindow().Write(0x18000 + 2 * i, 2, 0x0720);
  const std::string line = "Starting the server...";
  for (size_t i = 0; i < line.size(); ++i)
    chip_->LegacyWindow().Write(0x18000 + 2 * (80 + i), 2, 0x0700 | static_cast<uint8_t>(line[i]));
  const std::string out = RunVideocap("");
  EXPECT_EQ(out.rfind("VGA text mode, 80x25\n\nStarting the server...\n", 0), 0u) << out;
  size_t lines = 0;
  for (char c : out) lines += c == '\n';
  EXPECT_EQ(lines, 26u);
}

}  // namespace
