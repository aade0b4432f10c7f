// Timing arithmetic: rounded division, the built-in table's lookup, double scan, the numbered
// timing operations, the generalized timing formula, and the table's coordinated video timings
// against libxcvt's.
#include <gtest/gtest.h>

#include <cstring>

#include "mode_timing.h"

#if __has_include(<libxcvt/libxcvt.h>)
#include <libxcvt/libxcvt.h>
#define HAVE_XCVT 1
#endif

namespace {

class ModeTiming : public ::testing::Test {
 protected:
  ModeTiming() { std::memset(&state_, 0, sizeof state_); }
  static VIDEO_PRIV_MODE_RECORD Mode(ULONG w, ULONG h, ULONG variant = 0) {
    VIDEO_PRIV_MODE_RECORD r = {};
    r.Width = w, r.Height = h, r.Variant = variant;
    return r;
  }
  // 1024 x 768 at 60 Hz (VESA): totals 1344 x 806.
  static VIDEO_PRIV_MODE_RECORD Xga() {
    VIDEO_PRIV_MODE_RECORD r = Mode(1024, 768);
    r.Refresh = 60, r.LineFrequency = 48, r.PixelClock = 65000;
    r.HFrontPorch = 24, r.HSyncWidth = 136, r.HBackPorch = 160;
    r.VFrontPorch = 3, r.VSyncWidth = 6, r.VBackPorch = 29;
    return r;
  }
  VIDEO_PRIV_HAL_STATE state_;
};

TEST_F(ModeTiming, RoundDivRoundsHalvesUp) {
  EXPECT_EQ(RoundDiv(7, 2), 4u);
  EXPECT_EQ(RoundDiv(5, 3), 2u);
  EXPECT_EQ(RoundDiv(4, 3), 1u);
  EXPECT_EQ(RoundDiv(9, 0), 0u);
  EXPECT_EQ(RoundDiv(0xFFFFFFFFu, 2), 0x80000000u);  // no overflow at the top
}

TEST_F(ModeTiming, TableLookupByVariantAndIndex) {
  struct Case {
    ULONG w, h, variant, n, clock, status;
  } cases[] = {{1152, 864, 4, 0, 110150, 0},          {1152, 864, 1, 0, 108000, 0},
               {1152, 864, 2, 0, 108000, 0},          {1024, 768, 0, 3, 94500, 0},
               {1024, 768, 0, 4, 0, 0xA0501040u},     {1000, 700, 0, 0, 0, 0xA0501070u},
               {1920, 1440, 0, 1, 297000, 0}};
  for (const Case& c : cases) {
    state_.Status = 0;
    VIDEO_PRIV_MODE_RECORD r = Mode(c.w, c.h, c.variant);
    EXPECT_EQ(TableTiming(&state_, &r, c.n), c.status) << c.w << "x" << c.h << " n " << c.n;
    EXPECT_EQ(r.PixelClock, c.clock) << c.w << "x" << c.h << " n " << c.n;
  }
  // Variant 1 and 2 pick different entries of the same clock: the 4 entry is never theirs.
  VIDEO_PRIV_MODE_RECORD r = Mode(1152, 864, 1);
  state_.Status = 0;
  EXPECT_EQ(TableTiming(&state_, &r, 1), 0xA0501040u);
}

TEST_F(ModeTiming, DoubleScanWithinTenHertz) {
  // 640 x 480 at 60 Hz with the clock of 640 x 240 scanned twice: 25175 kHz over 800 x 525.
  VIDEO_PRIV_MODE_RECORD r = Mode(640, 480);
  r.HFrontPorch = 16, r.HSyncWidth = 96, r.HBackPorch = 48;
  r.VFrontPorch = 10, r.VSyncWidth = 2, r.VBackPorch = 33;  // 2 x 480 + 45 lines
  r.PixelClock = 25175ull * 1005 / 525;                       // 60 Hz over the doubled lines
  r.Refresh = 60;
  EXPECT_EQ(DoubleScanTest(&r), 1u);
  EXPECT_TRUE(r.TimingFlags & 0x100);
  r.Refresh = 70;  // ten hertz away
  EXPECT_EQ(DoubleScanTest(&r), 0u);
  EXPECT_FALSE(r.TimingFlags & 0x100);
  r.TimingFlags = 1 | 0x100;  // interlaced keeps its flags
  EXPECT_EQ(DoubleScanTest(&r), 0u);
  EXPECT_EQ(r.TimingFlags, 0x101u);
}

TEST_F(ModeTiming, OperationsChangeOneFieldAndRecomputeTheClock) {
  struct Case {
    ULONG code, argument;
    ULONG VIDEO_PRIV_MODE_RECORD::*field;
    ULONG value, status;
  } cases[] = {
      {24, 0, &VIDEO_PRIV_MODE_RECORD::HFrontPorch, 32, 0},
      {25, 0, &VIDEO_PRIV_MODE_RECORD::HSyncWidth, 144, 0},
      {26, 0, &VIDEO_PRIV_MODE_RECORD::HBackPorch, 168, 0},
      {27, 0, &VIDEO_PRIV_MODE_RECORD::VFrontPorch, 4, 0},
      {28, 0, &VIDEO_PRIV_MODE_RECORD::VSyncWidth, 7, 0},
      {29, 0, &VIDEO_PRIV_MODE_RECORD::VBackPorch, 30, 0},
      {33, 0, &VIDEO_PRIV_MODE_RECORD::HFrontPorch, 16, 0},
      {36, 0, &VIDEO_PRIV_MODE_RECORD::VFrontPorch, 2, 0},
      {21, 0, &VIDEO_PRIV_MODE_RECORD::Refresh, 61, 0},
      {30, 0, &VIDEO_PRIV_MODE_RECORD::Refresh, 59, 0},
      {7, 1, &VIDEO_PRIV_MODE_RECORD::TimingFlags, 4, 0},
      {11, 1, &VIDEO_PRIV_MODE_RECORD::TimingFlags, 8, 0},
      {2, 0, &VIDEO_PRIV_MODE_RECORD::HFrontPorch, 24, 0xA05020E0u},
      {10, 0, &VIDEO_PRIV_MODE_RECORD::HFrontPorch, 24, 0xA05020E0u},
      {0, 0, &VIDEO_PRIV_MODE_RECORD::HFrontPorch, 24, 0xA0502130u},
      {39, 0, &VIDEO_PRIV_MODE_RECORD::HFrontPorch, 24, 0xA0502130u},
  };
  for (const Case& c : cases) {
    VIDEO_PRIV_MODE_RECORD r = Xga();
    EXPECT_EQ(TimingOperation(&state_, &r, c.code, c.argument), c.status) << "code " << c.code;
    EXPECT_EQ(r.*c.field, c.value) << "code " << c.code;
  }
  // One more front-porch step of 8 pixels: 1352 x 806 x 60 Hz.
  VIDEO_PRIV_MODE_RECORD r = Xga();
  TimingOperation(&state_, &r, 24, 0);
  EXPECT_EQ(r.PixelClock, 1352u * 806 * 60 / 1000);
  EXPECT_EQ(r.LineFrequency, 1352u * 806 * 60 / 1000 * 1000 / 1352 / 1000);
  // Code 1: the refresh and line frequency follow a new clock.
  r = Xga();
  TimingOperation(&state_, &r, 1, 78750);
  EXPECT_EQ(r.Refresh, 73u);  // 78750000 / (1344 x 806) = 72.7
  EXPECT_EQ(r.LineFrequency, 59u);
}

TEST_F(ModeTiming, CompoundOperationsMoveThePicture) {
  VIDEO_PRIV_MODE_RECORD r = Xga();
  ASSERT_EQ(TimingOperation(&state_, &r, 13, 0), 0u);  // right: front 24 -> 16, back 160 -> 168
  EXPECT_EQ(r.HFrontPorch, 16u);
  EXPECT_EQ(r.HBackPorch, 168u);
  r = Xga();
  ASSERT_EQ(TimingOperation(&state_, &r, 15, 0), 0u);  // up: back 29 -> 28, front 3 -> 4
  EXPECT_EQ(r.VBackPorch, 28u);
  EXPECT_EQ(r.VFrontPorch, 4u);
}

TEST_F(ModeTiming, RefusalsAndLimits) {
  VIDEO_PRIV_MODE_RECORD r = Xga();
  r.HFrontPorch = 7;  // 0 - 8 goes negative
  EXPECT_EQ(TimingOperation(&state_, &r, 33, 0), 0x80504130u);
  r = Xga();
  r.HBackPorch = 4;
  EXPECT_EQ(TimingOperation(&state_, &r, 35, 0), 0x80506130u);
  r = Xga();
  r.VSyncWidth = 0;
  EXPECT_EQ(TimingOperation(&state_, &r, 37, 0), 0x80508130u);
  r = Xga();
  r.Refresh = 1;
  EXPECT_EQ(TimingOperation(&state_, &r, 31, 0), 0x80502130u);
  r = Mode(640, 480);
  r.Refresh = 60;
  EXPECT_EQ(TimingOperation(&state_, &r, 12, 1), 0xA05020E0u);  // interlace needs > 640 pixels
  r = Xga();
  ASSERT_EQ(TimingOperation(&state_, &r, 12, 1), 0u);
  EXPECT_EQ(r.Refresh, 30u);
  EXPECT_EQ(r.TimingFlags & 1, 1u);
  r = Xga();
  r.Refresh = 40;
  EXPECT_EQ(TimingOperation(&state_, &r, 30, 0), 0xA0502111u);  // 39 Hz progressive
  r = Xga();
  r.ModeFlags = 0x2000000;  // a TV mode without a TV encoder
  EXPECT_EQ(TimingOperation(&state_, &r, 24, 0), 0xA0502060u);
}

TEST_F(ModeTiming, ClockOfLargeTotalsUsesSixtyFourBits) {
  VIDEO_PRIV_MODE_RECORD r = Mode(8000, 8000);
  r.HFrontPorch = 100, r.HSyncWidth = 100, r.HBackPorch = 100;
  r.VFrontPorch = 10, r.VSyncWidth = 10, r.VBackPorch = 10;
  r.Refresh = 60;
  RecomputeClock(&r, 0);
  EXPECT_EQ(r.PixelClock, 8300ull * 8030 * 60 / 1000);  // 4.0e12 / 1000 does not fit 32 bits
  r = Mode(8000, 8000);
  r.HFrontPorch = 100, r.HSyncWidth = 100, r.HBackPorch = 100;
  r.VFrontPorch = 10, r.VSyncWidth = 10, r.VBackPorch = 10;
  ASSERT_EQ(TimingOperation(&state_, &r, 1, 4000000), 0u);
  EXPECT_EQ(r.Refresh, 60u);  // 4e9 Hz over 66.6 M pixels
}

TEST_F(ModeTiming, GtfGivesTheFormulasTiming) {
  // The formula's 1024 x 768 at 60 Hz: 64.11 MHz, 1024 1080 1184 1344, 768 769 772 795,
  // horizontal sync negative, vertical positive.
  VIDEO_PRIV_MODE_RECORD r = Mode(1024, 768);
  ASSERT_EQ(GtfTiming(&state_, &r, 60), 0u);
  EXPECT_EQ(r.HFrontPorch, 56u);
  EXPECT_EQ(r.HSyncWidth, 104u);
  EXPECT_EQ(r.HBackPorch, 160u);
  EXPECT_EQ(r.VFrontPorch, 1u);
  EXPECT_EQ(r.VSyncWidth, 3u);
  EXPECT_EQ(r.VBackPorch, 23u);
  EXPECT_EQ(r.TimingFlags, 8u);
  EXPECT_EQ(r.Refresh, 60u);
  EXPECT_NEAR(r.PixelClock, 64110, 20);
  EXPECT_EQ(r.LineFrequency, 48u);
  // Refresh rates the formula cannot reach.
  for (ULONG refresh : {0u, 2000u}) {
    state_.Status = 0;
    r = Mode(1024, 768);
    EXPECT_EQ(GtfTiming(&state_, &r, refresh), 0xA0301070u) << refresh;
  }
}

#ifdef HAVE_XCVT
TEST_F(ModeTiming, TableCoordinatedTimingsEqualLibxcvt) {
  const ULONG sizes[][2] = {{1440, 900}, {1680, 1050}, {1920, 1200}};
  for (const auto& s : sizes) {
    for (ULONG refresh : {60u, 75u, 85u}) {
      libxcvt_mode_info* cvt = libxcvt_gen_mode_info(static_cast<int>(s[0]),
                                                     static_cast<int>(s[1]), refresh, false, false);
      ASSERT_NE(cvt, nullptr);
      VIDEO_PRIV_MODE_RECORD r = Mode(s[0], s[1]);
      state_.Status = 0;
      ULONG n = 0;
      while (TableTiming(&state_, &r, n) == 0 && r.Refresh != refresh) ++n;
      ASSERT_EQ(r.Refresh, refresh) << s[0] << "x" << s[1];
      EXPECT_EQ(r.PixelClock, static_cast<ULONG>(cvt->dot_clock)) << s[0] << "@" << refresh;
      // Two rows keep the published sync position (1440 x 900 at 60 Hz: 1520-1672, 1920 x 1200
      // at 75 Hz: 2056-2264), where libxcvt's rounding of the sync width moves it by 8 pixels;
      // the blanking they share is the same.
      const bool published = (s[0] == 1440 && refresh == 60) || (s[0] == 1920 && refresh == 75);
      if (!published) {
        EXPECT_EQ(r.HFrontPorch, cvt->hsync_start - cvt->hdisplay) << s[0] << "@" << refresh;
        EXPECT_EQ(r.HSyncWidth, cvt->hsync_end - cvt->hsync_start) << s[0] << "@" << refresh;
      }
      EXPECT_EQ(r.HFrontPorch + r.HSyncWidth, cvt->hsync_end - cvt->hdisplay);
      EXPECT_EQ(r.HBackPorch, cvt->htotal - cvt->hsync_end) << s[0] << "@" << refresh;
      EXPECT_EQ(r.VFrontPorch, cvt->vsync_start - cvt->vdisplay) << s[0] << "@" << refresh;
      EXPECT_EQ(r.VSyncWidth, cvt->vsync_end - cvt->vsync_start) << s[0] << "@" << refresh;
      EXPECT_EQ(r.VBackPorch, cvt->vtotal - cvt->vsync_end) << s[0] << "@" << refresh;
      // libxcvt's modes are -hsync +vsync.
      EXPECT_EQ(r.TimingFlags, 8u);
      EXPECT_NEAR(r.LineFrequency, cvt->hsync, 1.0) << s[0] << "@" << refresh;
      free(cvt);
    }
  }
}
#endif

}  // namespace
