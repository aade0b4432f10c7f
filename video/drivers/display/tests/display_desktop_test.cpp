// The desktop command's road: a copy of the default server driven by V310rkm and V310rkd, whose
// machine host draws the scripted scene through the display driver at 8, 16 and 32 bits a pixel;
// the chip's picture shows the graphics engine's own drawing of the scene in the colours the
// depth can show. And the engine's colours as the driver receives them: the scene's 0x00RRGGBB
// colours translated to the device's format (the nearest entry of the driver's 8-bit palette,
// the 5-6-5 bit fields at 16 bits), in video memory.
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "display_test_fixture.h"

namespace {

using displaytest::DisplayDriverTest;

// The default 8-bit palette of the display driver, 0x00RRGGBB: a 3-3-2 colour cube (each field
// widened to 8 bits by repeating its bits) whose first and last ten entries are the 20 static
// colours.
std::vector<uint32_t> DdDefaultPalette() {
  static const uint32_t kStatic[20] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080,
                                       0x800080, 0x008080, 0xC0C0C0, 0xC0DCC0, 0xA6CAF0,
                                       0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00,
                                       0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  const uint32_t three[8] = {0, 36, 73, 109, 146, 182, 219, 255}, two[4] = {0, 85, 170, 255};
  std::vector<uint32_t> palette(256);
  for (uint32_t i = 0; i < 256; ++i)
    palette[i] = i < 10     ? kStatic[i]
                 : i >= 246 ? kStatic[i - 236]
                            : three[i >> 5] << 16 | three[(i >> 2) & 7] << 8 | two[i & 3];
  return palette;
}

// The index of the palette's entry nearest to a colour (squared distance; the first of equals).
uint32_t DdNearest(const std::vector<uint32_t>& palette, uint32_t rgb) {
  auto distance = [&](uint32_t c) {
    int d = 0;
    for (int shift : {0, 8, 16}) {
      const int v = static_cast<int>((c >> shift) & 0xFF) - static_cast<int>((rgb >> shift) & 0xFF);
      d += v * v;
    }
    return d;
  };
  uint32_t best = 0;
  for (uint32_t i = 1; i < palette.size(); ++i)
    if (distance(palette[i]) < distance(palette[best])) best = i;
  return best;
}

std::string DdRead(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class DisplayDesktop : public ::testing::TestWithParam<uint32_t> {};

TEST_P(DisplayDesktop, DefaultServerDrawsTheSceneThroughTheDisplayDriver) {
  const uint32_t bits = GetParam();
  simtest::MachineFolder folder;
  const std::string dir = folder.CreateFromDefault("v310-desktop");
  std::ofstream(dir + "/machine.d/video.ini", std::ios::trunc)
      << "[pnp 0000:00:05.0]\nservice = V310rkm\n\n[video]\nservice = V310rkm\n"
         "miniport = V310rkm.sys\ndisplay = V310rkd.dll\nmode = 640x480x"
      << bits << " 60\n";
  sim::Machine& machine = folder.Open();
  std::string log;
  for (int i = 0; i < 1200 && log.find("graphics engine:") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    log = DdRead(machine.StatePath("machine-host.log"));
  }
  ASSERT_NE(log.find("graphics engine: the scene is drawn on 640x480, " + std::to_string(bits) +
                     " bits per pixel"),
            std::string::npos)
      << log;
  ASSERT_TRUE(sim::AttachDeviceModels(machine));
  sim::VideoChip* chip = sim::FindVideoChipModels(machine)->First();
  ASSERT_NE(chip, nullptr);
  const sim::ScreenPicture screen = chip->Capture();
  ASSERT_EQ(screen.width, 640u);
  ASSERT_EQ(screen.height, 480u);

  simeng::Scene scene;
  std::string error;
  ASSERT_TRUE(simeng::ParseScene(simeng::DefaultSceneScript(), &scene, &error)) << error;
  simeng::ScreenColours colours;
  colours.bits = bits;
  if (bits == 8) colours.palette = DdDefaultPalette();
  size_t first = 0;
  EXPECT_EQ(simeng::PixelsDifferingFromScene(screen.rgb.data(), 640, 480, scene, &first, colours),
            0u)
      << "first at (" << first % 640 << ", " << first / 640 << ")";
}

INSTANTIATE_TEST_SUITE_P(Depths, DisplayDesktop, ::testing::Values(8u, 16u, 32u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           return std::to_string(info.param) + "bpp";
                         });

// The colours the driver receives, read back from the desktop in video memory.
class DisplayColours : public DisplayDriverTest {
 protected:
  void Enable(ULONG bpp) {
    ASSERT_NE(Load(), nullptr);
    ASSERT_TRUE(host_->EnableDevice(Mode(640, 480, bpp, 60)));
    ASSERT_TRUE(host_->EnableSurface());
  }
  // The desktop's pixel as the chip scans it out (the value of the device's format).
  uint32_t Pixel(uint32_t x, uint32_t y) {
    const sim::VideoTiming t = chip_->Timing();
    const uint32_t bytes = (t.bits_per_pixel + 1) / 8;
    uint32_t v = 0;
    std::memcpy(&v, chip_->Memory() + t.start_bytes + y * t.pitch_bytes + x * bytes, bytes);
    return v;
  }
  // The engine's image step on a 32-bit bitmap: the scene's colours of the image's pixels.
  std::vector<uint32_t> ImageColours(const char* step, LONG w, LONG h) {
    simeng::Scene scene;
    std::string error;
    EXPECT_TRUE(simeng::ParseScene(step, &scene, &error)) << error;
    HSURF handle =
        reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{w, h}, 0, BMF_32BPP, BMF_TOPDOWN, nullptr));
    SURFOBJ* bitmap = EngLockSurface(handle);
    std::vector<uint32_t> colours;
    if (bitmap != nullptr && simeng::DrawSceneOnBitmap(bitmap, scene))
      for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x)
          colours.push_back(
              reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(bitmap->pvScan0) +
                                                y * bitmap->lDelta)[x] &
              0xFFFFFF);
    if (bitmap != nullptr) EngUnlockSurface(bitmap);
    EngDeleteSurface(handle);
    return colours;
  }
};

// Fills, lines, text and its opaque background, and the key of a transparent copy: each colour
// of the scene in the device's format at 8, 16 and 32 bits.
TEST_F(DisplayColours, SolidColoursReachTheDriverInTheDevicesFormat) {
  const char* script =
      "fill 0 0 640 480 0x00204060\n"
      "fill 10 10 20 20 0x00FF8040\n"
      "fill 30 10 40 20 0x00FF0000\n"
      "fill 50 10 60 20 0x00C0C0C0\n"
      "line 10 30 60 30 0x00FFFF00\n"
      "text 10 40 0x0000FF00 0x00000080 \"I\"\n"
      "fill 70 10 80 20 0x00FFFFFF\n"
      "transparent 70 10 80 20 90 10 0x00FFFFFF\n";
  struct Probe {
    uint32_t x, y, rgb;
  } const probes[] = {{5, 5, 0x204060},   {15, 15, 0xFF8040}, {35, 15, 0xFF0000},
                      {55, 15, 0xC0C0C0}, {20, 30, 0xFFFF00}, {11, 40, 0x00FF00},
                      {11, 41, 0x000080}, {95, 15, 0x204060}};
  const std::vector<uint32_t> palette = DdDefaultPalette();
  struct Depth {
    ULONG bpp;
    // The values the Parts' palette gives for the probes: 8 bits nearest (with exact entries at
    // 224 for red, 7 for silver, 4 for navy), 16 bits 5-6-5, 32 bits as given.
    uint32_t literal[3];  // fill 0x00FF8040, fill red, fill silver
  } const depths[] = {{8, {DdNearest(palette, 0xFF8040), 224, 7}},
                      {16, {0xFC08, 0xF800, 0xC618}},
                      {32, {0xFF8040, 0xFF0000, 0xC0C0C0}}};
  for (const Depth& d : depths) {
    SCOPED_TRACE(d.bpp);
    Enable(d.bpp);
    ASSERT_TRUE(Draw(script));
    ASSERT_TRUE(Draw("synchronize\n"));
    EXPECT_EQ(Pixel(15, 15), d.literal[0]);
    EXPECT_EQ(Pixel(35, 15), d.literal[1]);
    EXPECT_EQ(Pixel(55, 15), d.literal[2]);
    for (const Probe& p : probes) {
      const uint32_t r = p.rgb >> 16, g = (p.rgb >> 8) & 0xFF, b = p.rgb & 0xFF;
      const uint32_t want = d.bpp == 8    ? DdNearest(palette, p.rgb)
                            : d.bpp == 16 ? (r >> 3) << 11 | (g >> 2) << 5 | b >> 3
                                          : p.rgb;
      EXPECT_EQ(Pixel(p.x, p.y), want) << "(" << p.x << ", " << p.y << ")";
    }
    host_->TearDown();
    host_.reset();
  }
}

// A 32-bit bitmap reaches the device through the translation object of the scene's colours: at
// 32 bits as it is, at 16 bits cut to 5-6-5, at 8 bits each pixel the nearest palette entry.
TEST_F(DisplayColours, ThirtyTwoBitImageIsTranslatedToTheDevicesFormat) {
  const std::vector<uint32_t> image = ImageColours("image 0 0 40 24\n", 40, 24);
  ASSERT_EQ(image.size(), 40u * 24u);
  const std::vector<uint32_t> palette = DdDefaultPalette();
  for (ULONG bpp : {8u, 16u, 32u}) {
    SCOPED_TRACE(bpp);
    Enable(bpp);
    ASSERT_TRUE(Draw("image 100 50 40 24\nsynchronize\n"));
    int wrong = 0;
    for (uint32_t y = 0; y < 24; ++y)
      for (uint32_t x = 0; x < 40; ++x) {
        const uint32_t c = image[y * 40 + x], r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
        const uint32_t want = bpp == 8    ? DdNearest(palette, c)
                              : bpp == 16 ? (r >> 3) << 11 | (g >> 2) << 5 | b >> 3
                                          : c;
        if (Pixel(100 + x, 50 + y) != want && wrong++ < 3)
          ADD_FAILURE() << "(" << x << ", " << y << ") colour " << std::hex << c << ": "
                        << Pixel(100 + x, 50 + y) << ", not " << want;
      }
    EXPECT_EQ(wrong, 0);
    host_->TearDown();
    host_.reset();
  }
}

// The engine's palette follows its palette changes: a grey that had no entry of its own finds
// the entry the palette step gave it, and the DAC shows it.
TEST_F(DisplayColours, PaletteStepChangesTheEntriesColoursFind) {
  Enable(8);
  ASSERT_TRUE(Draw("fill 0 0 10 10 0x00121212\nsynchronize\n"));
  EXPECT_EQ(Pixel(5, 5), 0u) << "black is the first of the two nearest entries";
  ASSERT_TRUE(Draw("palette 16 8\nfill 0 0 10 10 0x00121212\nsynchronize\n"));
  EXPECT_EQ(Pixel(5, 5), 18u);
  ULONG entry = 0;
  ASSERT_EQ(PALOBJ_cGetColors(reinterpret_cast<PALOBJ*>(host_->DevicePalette()), 18, 1, &entry),
            1u);
  EXPECT_EQ(entry, 0x121212u);
  const sim::ScreenPicture screen = chip_->Capture();
  EXPECT_EQ(screen.rgb[3 * (5 * 640 + 5)], 0x12);
  // The driver's own palette object stays as the driver made it.
  ASSERT_EQ(PALOBJ_cGetColors(reinterpret_cast<PALOBJ*>(host_->Info().hpalDefault), 18, 1, &entry),
            1u);
  EXPECT_EQ(entry, 0xAA9200u) << "the cube's entry 18: green 146, blue 170";
}

}  // namespace
