// The colour side of the display: the default 8-bit palette in the engine and the DAC, palette
// changes through the gamma ramp, and the device gamma ramp.
#include <array>
#include <cstring>
#include <vector>

#include "display_test_fixture.h"
#include "sim/machine/registry_store.h"
#include "v310rkd.h"

namespace {

using displaytest::DisplayDriverTest;
using Rgb = std::array<int, 3>;

// Tests of how colours travel from the engine to the DAC, checked by reading the DAC's entries
// back. Each test enables a mode, changes colours through a scene step or a direct driver call,
// and compares the entries with the expected ones. Palette expectations pass through Shifted,
// which reduces them to the DAC's width; the 32-bit ramp test compares full 8-bit values.
class DisplayPalette : public DisplayDriverTest {
 protected:
  // The DAC's palette entry (red, green, blue) as the chip holds it.
  Rgb Dac(int index) {
    // The index is written once; the three reads of the same data register then return red, green
    // and blue in turn, so their order matters.
    chip_->WriteRegister(0x3C03, 1, static_cast<uint64_t>(index));
    Rgb rgb{};
    for (int& c : rgb) c = static_cast<int>(chip_->ReadRegister(0x3C01, 1));
    return rgb;
  }
  // The miniport's default gamma tables: words whose high byte is f(i).
  static void SetDefaultGamma(int (*red)(int), int (*green)(int), int (*blue)(int)) {
    int (*const f[3])(int) = {red, green, blue};
    const char* names[3] = {"ColorControl.GammaTableRed", "ColorControl.GammaTableGreen",
                            "ColorControl.GammaTableBlue"};
    for (int t = 0; t < 3; ++t) {
      std::vector<uint8_t> table(512);
      // Byte 2 * i + 1 is the high byte of little-endian word i; the low byte stays 0. A value of
      // 155 at i = 100 is stored as 0x9B00.
      for (int i = 0; i < 256; ++i) table[2 * i + 1] = static_cast<uint8_t>(f[t](i));
      sim::Machine::Current().Get<sim::RegistryStore>().SetValue(
          "HKLM\\System\\CurrentControlSet\\Services\\V310rkm\\Device0", names[t], sim::kRegBinary,
          table);
    }
  }
  void Enable(ULONG bpp) {
    ASSERT_NE(Load(), nullptr);
    ASSERT_TRUE(host_->EnableDevice(Mode(640, 480, bpp, 60)));
    ASSERT_TRUE(host_->EnableSurface());
  }
  // With a 6-bit DAC the shift is 2 and 192 is expected as 48; with 8 bits nothing is lost.
  int Shift() { return 8 - static_cast<int>(host_->Caps().ulDACRed); }
  Rgb Shifted(Rgb c) {
    for (int& v : c) v >>= Shift();
    return c;
  }
};

TEST_F(DisplayPalette, DefaultPaletteIsTheCubeWithTheStaticColours) {
  Enable(8);
  // Cube entries read as 3 bits red, 3 green, 2 blue, scaled to 255: 200 is 110 010 00, so red 6 *
  // 255 / 7 = 219, green 2 * 255 / 7 = 73, blue 0. Entries 10 and 245 are the cube's ends next to
  // the static colours.
  struct Case {
    int index;
    Rgb rgb;
  } cases[] = {{0, {0, 0, 0}},         {7, {192, 192, 192}},  {8, {192, 220, 192}},
               {9, {166, 202, 240}},   {10, {0, 73, 170}},    {11, {0, 73, 255}},
               {200, {219, 73, 0}},    {245, {255, 182, 85}}, {246, {255, 251, 240}},
               {247, {160, 160, 164}}, {250, {0, 255, 0}},    {255, {255, 255, 255}}};
  ASSERT_NE(host_->Info().hpalDefault, nullptr);
  ULONG engine[256] = {};
  ASSERT_EQ(PALOBJ_cGetColors(reinterpret_cast<PALOBJ*>(host_->Info().hpalDefault), 0, 256, engine),
            256u);
  for (const Case& c : cases) {
    const ULONG e = engine[c.index];
    // Engine colours hold red in the low byte, then green, then blue.
    EXPECT_EQ((Rgb{int(e & 0xFF), int(e >> 8 & 0xFF), int(e >> 16 & 0xFF)}), c.rgb)
        << "engine entry " << c.index;
    EXPECT_EQ(Dac(c.index), Shifted(c.rgb)) << "DAC entry " << c.index;
  }
}

TEST_F(DisplayPalette, SetPaletteWithAnIdentityRampSendsTheColours) {
  Enable(8);
  ASSERT_TRUE(Draw("palette 16 8"));
  for (int i = 16; i < 24; ++i) EXPECT_EQ(Dac(i), Shifted({i, i, i})) << i;
  EXPECT_EQ(Dac(15), Shifted({0, 109, 255})) << "outside the range: the cube's entry";
  EXPECT_EQ(Dac(24), Shifted({0, 219, 0}));
  // A palette object giving fewer colours than asked: refused, nothing sent.
  ULONG four[4] = {0x102030, 0x405060, 0x708090, 0xA0B0C0};
  HPALETTE small = EngCreatePalette(PAL_INDEXED, 4, four, 0, 0, 0);
  ASSERT_NE(small, nullptr);
  auto* pdev = reinterpret_cast<DHPDEV>(host_->Surface()->dhpdev);
  EXPECT_FALSE(dvddi::SetPalette(pdev, reinterpret_cast<PALOBJ*>(small), 0, 0, 8));
  // This range would also run past entry 255, to 259.
  EXPECT_FALSE(dvddi::SetPalette(pdev, reinterpret_cast<PALOBJ*>(small), 0, 250, 10));
  EngDeletePalette(small);
  // Entries 0 and 250 start the two refused ranges, so even a partial write would show here.
  EXPECT_EQ(Dac(0), Shifted({0, 0, 0}));
  EXPECT_EQ(Dac(250), Shifted({0, 255, 0}));
}

TEST_F(DisplayPalette, SetPalettePassesTheColoursThroughTheDefaultGamma) {
  // The tables go into the registry before Enable loads the driver. Each channel has its own
  // curve, so swapped channels would show: entry 100 becomes 155, 50, 100.
  SetDefaultGamma([](int i) { return 255 - i; }, [](int i) { return i / 2; },
                  [](int i) { return i; });
  Enable(8);
  ASSERT_TRUE(Draw("palette 100 3"));
  for (int i = 100; i < 103; ++i) EXPECT_EQ(Dac(i), Shifted({255 - i, i / 2, i})) << i;
  // Through the gamma tables this entry would be 0, 125, 240.
  EXPECT_EQ(Dac(246), Shifted({255, 251, 240})) << "the surface enable loads the plain palette";
}

TEST_F(DisplayPalette, DeviceGammaRampTakesOnlyThreeArraysOfWords) {
  Enable(32);
  auto* pdev = reinterpret_cast<DHPDEV>(host_->Surface()->dhpdev);
  std::vector<USHORT> ramp(768);
  for (int i = 0; i < 256; ++i) {
    ramp[i] = static_cast<USHORT>((255 - i) << 8);
    ramp[256 + i] = static_cast<USHORT>(i / 2 << 8);
    // The low byte is filled to show that only the high byte counts: word 5 is 0x05FF and the DAC
    // still holds 5.
    ramp[512 + i] = static_cast<USHORT>(i << 8 | 0xFF);
  }
  ASSERT_TRUE(dvddi::IcmSetDeviceGammaRamp(pdev, 1, ramp.data()));
  EXPECT_EQ(Dac(5), (Rgb{250, 2, 5}));
  EXPECT_EQ(Dac(200), (Rgb{55, 100, 200}));
  EXPECT_FALSE(dvddi::IcmSetDeviceGammaRamp(pdev, 2, ramp.data()));
  EXPECT_FALSE(dvddi::IcmSetDeviceGammaRamp(pdev, 0x80000000u, ramp.data()));
  EXPECT_FALSE(dvddi::IcmSetDeviceGammaRamp(pdev, 1, nullptr));
  EXPECT_EQ(Dac(5), (Rgb{250, 2, 5})) << "a refused ramp changes nothing";
  // The engine's own identity ramp through its scene step.
  ASSERT_TRUE(Draw("gamma"));
  EXPECT_EQ(Dac(5), (Rgb{5, 5, 5}));
  EXPECT_EQ(Dac(200), (Rgb{200, 200, 200}));
}

}  // namespace
