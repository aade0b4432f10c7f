// The standard mode requests on the default machine: the list follows a mode-count query, holds
// no 24-bit and no TV-sized mode, and a mode set by index (with the port's flag bits) appears on
// the chip at its size and refresh.
#include <vector>

#include "crtc.h"
#include "mode_sources.h"
#include "mode_table.h"
#include "sim/hw/models/video_chip.h"
#include "v310_machine.h"

namespace {

class RequestModes : public V310Machine {
 protected:
  void SetUp() override {
    Open();
    if (HasFatalFailure()) return;
    chip_ = Chip();
    ASSERT_NE(chip_, nullptr);
  }
  std::vector<VIDEO_MODE_INFORMATION> Modes() {
    VIDEO_NUM_MODES num = {};
    EXPECT_EQ(Send(IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, nullptr, 0, &num, sizeof num), 0u);
    EXPECT_EQ(num.ModeInformationLength, 80u);
    std::vector<VIDEO_MODE_INFORMATION> modes(num.NumModes);
    EXPECT_EQ(Send(IOCTL_VIDEO_QUERY_AVAIL_MODES, nullptr, 0, modes.data(),
                   static_cast<ULONG>(modes.size() * 80)),
              0u);
    EXPECT_EQ(status_.Information, modes.size() * 80);
    return modes;
  }
  // Sets the listed 1024 x 768 mode of `bits` bits per pixel.
  bool Set1024x768(ULONG bits) {
    for (const VIDEO_MODE_INFORMATION& m : Modes())
      if (m.VisScreenWidth == 1024 && m.VisScreenHeight == 768 && m.BitsPerPlane == bits) {
        VIDEO_MODE mode = {m.ModeIndex};
        return Send(IOCTL_VIDEO_SET_CURRENT_MODE, &mode, sizeof mode, nullptr, 0) == 0;
      }
    return false;
  }
  // The colour of pixel x of the top line, 0xRRGGBB.
  uint32_t Pixel(uint32_t x) {
    const sim::ScreenPicture p = chip_->Capture();
    const uint8_t* q = &p.rgb[3 * x];
    return uint32_t{q[0]} << 16 | uint32_t{q[1]} << 8 | q[2];
  }
  void Write16(uint32_t x, uint16_t value) {
    const uint32_t start = chip_->Timing().start_bytes;
    chip_->FrameBuffer().Write(start + 2 * x, 1, value & 0xFF);
    chip_->FrameBuffer().Write(start + 2 * x + 1, 1, value >> 8);
  }
  sim::VideoChip* chip_ = nullptr;
};

TEST_F(RequestModes, QueriesBeforeTheirPrerequisites) {
  VIDEO_MODE_INFORMATION info[4] = {};
  EXPECT_EQ(Send(IOCTL_VIDEO_QUERY_AVAIL_MODES, nullptr, 0, info, sizeof info), 87u);
  EXPECT_EQ(Send(IOCTL_VIDEO_QUERY_CURRENT_MODE, nullptr, 0, info, sizeof info), 87u);
  VIDEO_NUM_MODES num = {};
  EXPECT_EQ(Send(IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, nullptr, 0, &num, 7), 122u);
  ASSERT_EQ(Send(IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, nullptr, 0, &num, sizeof num), 0u);
  ASSERT_GT(num.NumModes, 1u);
  EXPECT_EQ(Send(IOCTL_VIDEO_QUERY_AVAIL_MODES, nullptr, 0, info, num.NumModes * 80 - 1), 122u);
  VIDEO_MODE mode = {num.NumModes};
  EXPECT_EQ(Send(IOCTL_VIDEO_SET_CURRENT_MODE, &mode, sizeof mode, nullptr, 0), 87u);
  EXPECT_EQ(Send(IOCTL_VIDEO_SET_CURRENT_MODE, &mode, 3, nullptr, 0), 122u);
}

TEST_F(RequestModes, DefaultMonitorsModeList) {
  const std::vector<VIDEO_MODE_INFORMATION> modes = Modes();
  ASSERT_FALSE(modes.empty());
  std::vector<ULONG> rates_1024x768x8;
  for (size_t i = 0; i < modes.size(); ++i) {
    const VIDEO_MODE_INFORMATION& m = modes[i];
    EXPECT_EQ(m.ModeIndex, i);
    EXPECT_EQ(m.Length, 80u);
    EXPECT_NE(m.BitsPerPlane, 24u) << "no 24-bit mode";
    EXPECT_FALSE((m.VisScreenWidth == 720 || m.VisScreenWidth == 856) && m.VisScreenHeight == 480)
        << "TV sizes are refused";
    EXPECT_LE(m.VisScreenWidth, 1280u) << "the monitor's largest size";
    // The table's rates stop at the range limit's 74 Hz; the EDID's own 1152 x 864 at 75 Hz
    // is the monitor's claim and is offered as it stands.
    EXPECT_LE(m.Frequency, m.VisScreenWidth == 1152 ? 75u : 74u) << m.VisScreenWidth;
    EXPECT_EQ(m.ScreenStride % ((m.BitsPerPlane + 1) / 8), 0u);
    if (m.VisScreenWidth == 1024 && m.VisScreenHeight == 768 && m.BitsPerPlane == 8)
      rates_1024x768x8.push_back(m.Frequency);
    if (m.BitsPerPlane == 16) {
      EXPECT_EQ(m.RedMask, 0xF800u);
      EXPECT_EQ(m.GreenMask, 0x7E0u);
      EXPECT_EQ(m.NumberGreenBits, 6u);
    }
  }
  EXPECT_EQ(rates_1024x768x8, (std::vector<ULONG>{60, 70}));
}

TEST_F(RequestModes, SetCurrentModeStripsThePortsFlagBits) {
  const std::vector<VIDEO_MODE_INFORMATION> modes = Modes();
  ASSERT_GT(modes.size(), 3u);
  const VIDEO_MODE_INFORMATION& third = modes[3];
  for (ULONG requested : {0x80000003u, 0x40000003u, 0xC0000003u, 3u}) {
    VIDEO_MODE mode = {requested};
    ASSERT_EQ(Send(IOCTL_VIDEO_SET_CURRENT_MODE, &mode, sizeof mode, nullptr, 0), 0u)
        << std::hex << requested;
    VIDEO_MODE_INFORMATION current = {};
    ASSERT_EQ(Send(IOCTL_VIDEO_QUERY_CURRENT_MODE, nullptr, 0, &current, sizeof current), 0u);
    EXPECT_EQ(current.ModeIndex, 3u);
    EXPECT_EQ(current.VisScreenWidth, third.VisScreenWidth);
    EXPECT_EQ(current.Frequency, third.Frequency);
    const sim::VideoTiming t = chip_->Timing();
    EXPECT_EQ(t.width, third.VisScreenWidth);
    EXPECT_EQ(t.height, third.VisScreenHeight);
    EXPECT_EQ(t.bits_per_pixel, third.BitsPerPlane);
    EXPECT_NEAR(double(t.refresh_mhz()) / 1000, third.Frequency, 1.0);
    EXPECT_EQ(t.pitch_bytes, third.ScreenStride);
    EXPECT_TRUE(t.screen_on);
  }
  EXPECT_TRUE(extension_->ModeSetSinceReset);
}

TEST_F(RequestModes, EveryListedModeRunsOnTheChipAtItsRefresh) {
  const std::vector<VIDEO_MODE_INFORMATION> modes = Modes();
  for (size_t i = 0; i < modes.size(); ++i) {
    VIDEO_MODE mode = {static_cast<ULONG>(i)};
    ASSERT_EQ(Send(IOCTL_VIDEO_SET_CURRENT_MODE, &mode, sizeof mode, nullptr, 0), 0u) << i;
    const sim::VideoTiming t = chip_->Timing();
    EXPECT_EQ(t.width, modes[i].VisScreenWidth) << i;
    EXPECT_EQ(t.height, modes[i].VisScreenHeight) << i;
    // Nominal rates: 640 x 480 at "72" Hz runs at 72.8 Hz.
    EXPECT_NEAR(double(t.refresh_mhz()) / 1000, modes[i].Frequency, 1.0) << i;
  }
}

// Colours on the screen: at 16 bits each component's own value picks the DAC's entry, and the
// driver's ramp widens it (0xF800 is pure red 0xF8, 0xC618 a grey of 0xC0); at 8 bits a pixel
// shows the palette entry the colour-register request wrote.
TEST_F(RequestModes, PixelsShowTheirColoursAtSixteenAndEightBits) {
  ASSERT_TRUE(Set1024x768(16));
  const struct {
    uint16_t value;
    uint32_t rgb;
  } sixteen[] = {{0xF800, 0xF80000}, {0xC618, 0xC0C0C0}, {0x07E0, 0x00FC00},
                 {0x001F, 0x0000F8}, {0xFFFF, 0xF8FCF8}, {0x0841, 0x080808}};
  for (uint32_t x = 0; x < 6; ++x) Write16(x, sixteen[x].value);
  for (uint32_t x = 0; x < 6; ++x)
    EXPECT_EQ(Pixel(x), sixteen[x].rgb) << std::hex << "16 bits, 0x" << sixteen[x].value;

  ASSERT_TRUE(Set1024x768(8));
  const uint32_t start8 = chip_->Timing().start_bytes;
  struct {
    VIDEO_CLUT clut;
    VIDEO_CLUTDATA more[1];
  } colours = {};
  colours.clut.NumEntries = 2;
  colours.clut.FirstEntry = 0xE0;
  colours.clut.LookupTable[0].RgbArray = {0xF8, 0x10, 0x20, 0};
  colours.more[0] = {0x30, 0xC0, 0x40, 0};
  ASSERT_EQ(Send(IOCTL_VIDEO_SET_COLOR_REGISTERS, &colours, sizeof colours, nullptr, 0), 0u);
  chip_->FrameBuffer().Write(start8, 1, 0xE0);
  chip_->FrameBuffer().Write(start8 + 1, 1, 0xE1);
  EXPECT_EQ(Pixel(0), 0xF81020u);
  EXPECT_EQ(Pixel(1), 0x30C040u);
}

// Each head's timing source is chosen as the adapter starts: the default monitor has an EDID
// and no profile, so the built-in table (2) times both heads.
TEST_F(RequestModes, OutputsDetectedAtStart) {
  EXPECT_EQ(HeadTimingSource(extension_->Hal, 0), 2u);
  EXPECT_EQ(HeadTimingSource(extension_->Hal, 1), 2u);
}

// A ramp in the adapter's key ("ColorControl.GammaTable*", 256 words each) is loaded over the
// default palette when a mode above 8 bits is set, and again when a timing is applied.
class RequestModesGamma : public RequestModes {
 protected:
  void SetUp() override {
    // Red inverted, green halved, blue as it is.
    std::vector<uint8_t> red(512), green(512), blue(512);
    for (int i = 0; i < 256; ++i) {
      const auto put = [i](std::vector<uint8_t>& t, uint16_t v) {
        t[2 * i] = v & 0xFF, t[2 * i + 1] = v >> 8;
      };
      put(red, static_cast<uint16_t>((255 - i) << 8));
      put(green, static_cast<uint16_t>((i / 2) << 8));
      put(blue, static_cast<uint16_t>(i << 8));
    }
    Open("1.3", 0x0E00,
         {{"ColorControl.GammaTableRed", red},
          {"ColorControl.GammaTableGreen", green},
          {"ColorControl.GammaTableBlue", blue}});
    if (HasFatalFailure()) return;
    chip_ = Chip();
    ASSERT_NE(chip_, nullptr);
  }
};

TEST_F(RequestModesGamma, RampFollowsTheModeAndTheTiming) {
  ASSERT_TRUE(Set1024x768(16));
  // Component c of 5 bits takes ramp index c x 255 / 31 rounded (31: 255, 16: 132, 0: 0); green's
  // 6 bits c x 255 / 63 (63: 255, 32: 130).
  const struct {
    uint16_t value;
    uint32_t rgb;
  } cases[] = {{0x0000, 0xFF0000}, {0xFFFF, 0x007FFF}, {0x8410, 0x7B4184}};
  for (uint32_t x = 0; x < 3; ++x) Write16(x, cases[x].value);
  for (uint32_t x = 0; x < 3; ++x) EXPECT_EQ(Pixel(x), cases[x].rgb) << std::hex << cases[x].value;

  // The palette overwritten, then the timing applied again: the ramp is back.
  VIDEO_PRIV_MODE_RECORD record = extension_->ModeState.Programmed[0];
  LoadDefaultPalette(extension_->Hal, 16);
  ASSERT_EQ(Pixel(0), 0x000000u);
  EXPECT_EQ(ApplyTiming(extension_, &record), 0u);
  EXPECT_EQ(Pixel(0), 0xFF0000u);
}

}  // namespace
