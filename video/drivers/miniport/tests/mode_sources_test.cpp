// Timings by source on the default monitor (range limits 50-74 Hz, 30-81 kHz): each source code
// with its refusals, the head's own code, the best timing of the table around a ceiling, the
// checked timing, and the formula at the highest refresh a head's limits allow.
#include <gtest/gtest.h>

#include <cstring>

#include "edid.h"
#include "mode_sources.h"
#include "mode_timing.h"
#include "mode_machine.h"
#include "mode_table.h"

namespace {

class ModeSources : public ModeMachine {
 protected:
  void SetUp() override { OpenModes(); }
  ULONG Source(VIDEO_PRIV_MODE_RECORD* m, LONG source, ULONG n) {
    hal_->Status = 0;
    return SourceTiming(extension_, m, source, n);
  }
  // The head's source code in the hardware layer: a word at 2120, 16 bytes per head.
  void SetHeadSource(ULONG head, ULONG code) {
    std::memcpy(reinterpret_cast<UCHAR*>(hal_) + 2120 + 16 * head, &code, 4);
  }
};

TEST_F(ModeSources, EachSourceCodeAndItsRefusals) {
  struct Case {
    const char* what;
    ULONG width, height;
    LONG source;
    ULONG n, status, refresh;
  } cases[] = {
      {"table: its n-th timing of the size", 1024, 768, 2, 1, 0, 70},
      {"table: past its timings", 1024, 768, 2, 4, 0xA0501040, 0},
      {"table: above 1600 x 1200 in both", 1920, 1440, 2, 0, 0x90021112, 0},
      {"table: 1600 wide is not above", 1600, 1200, 2, 0, 0, 60},
      {"table at 60 Hz", 1024, 768, 1, 0, 0, 60},
      {"table at 60 Hz: one timing only", 1024, 768, 1, 1, 0x90021040, 0},
      {"formula at 60 Hz", 1024, 768, 128, 0, 0, 60},
      {"formula: one timing only", 1024, 768, 128, 1, 0x90021040, 0},
      {"EDID", 1024, 768, 16, 0, 0, 60},
      {"no profile", 1024, 768, 4, 0, 0x90021040, 0},
      {"unknown code", 1024, 768, 99, 0, 0x90021070, 0},
      {"below 640 x 480 the table serves", 320, 240, 16, 0, 0, 85},
  };
  for (const Case& c : cases) {
    VIDEO_PRIV_MODE_RECORD m = Record(c.width, c.height);
    EXPECT_EQ(Source(&m, c.source, c.n), c.status) << c.what;
    if (c.status == 0) EXPECT_EQ(m.Refresh, c.refresh) << c.what;
  }
}

TEST_F(ModeSources, FormulaTimingMatchesTheFormulaAt60Hz) {
  VIDEO_PRIV_MODE_RECORD m = Record(1280, 1024);
  ASSERT_EQ(Source(&m, 128, 0), 0u);
  // The formula's 1280 x 1024 at 60 Hz: 108.8 MHz over 1712 x 1060.
  EXPECT_EQ(m.Width + m.HFrontPorch + m.HSyncWidth + m.HBackPorch, 1712u);
  EXPECT_EQ(m.Height + m.VFrontPorch + m.VSyncWidth + m.VBackPorch, 1060u);
  EXPECT_NEAR(m.PixelClock, 108880u, 100u);
}

TEST_F(ModeSources, TheHeadsOwnCodeAndTheTvMode) {
  VIDEO_PRIV_MODE_RECORD m = Record(1024, 768);
  SetHeadSource(0, 1);
  ASSERT_EQ(Source(&m, -1, 0), 0u);
  EXPECT_EQ(m.Refresh, 60u);
  SetHeadSource(0, 0);
  EXPECT_EQ(Source(&m, -1, 0), 0x90021070u) << "no code chosen";
  // Head 1's code is the next word.
  SetHeadSource(1, 2);
  VIDEO_PRIV_MODE_RECORD second = Record(1024, 768);
  second.ModeFlags = 0x8480000;
  ASSERT_EQ(Source(&second, -1, 3), 0u);
  EXPECT_EQ(second.Refresh, 85u);
  // A TV mode asks the encoder, which this board lacks.
  VIDEO_PRIV_MODE_RECORD tv = Record(1024, 768);
  tv.ModeFlags |= 0x2000000;
  EXPECT_EQ(Source(&tv, 16, 0), 0xA0601060u);
}

TEST_F(ModeSources, BestTableTimingAroundTheCeiling) {
  // The table holds 1024 x 768 at 60, 70, 75 and 85 Hz.
  struct Case {
    ULONG ceiling, refresh;
  } cases[] = {{100, 85}, {85, 85}, {75, 75}, {72, 70}, {50, 60}};
  for (const Case& c : cases) {
    VIDEO_PRIV_MODE_RECORD m = Record(1024, 768);
    hal_->Status = 0;
    EXPECT_EQ(BestTiming(extension_, &m, 2, c.ceiling), 0u) << c.ceiling;
    EXPECT_EQ(m.Refresh, c.refresh) << c.ceiling;
  }
  // Other sources take their highest refresh whatever the ceiling (this monitor's EDID times
  // 1024 x 768 at 60 Hz only).
  VIDEO_PRIV_MODE_RECORD edid = Record(1024, 768);
  hal_->Status = 0;
  ASSERT_EQ(BestTiming(extension_, &edid, 16, 50), 0u);
  EXPECT_EQ(edid.Refresh, 60u);
  VIDEO_PRIV_MODE_RECORD none = Record(1000, 700);
  hal_->Status = 0;
  EXPECT_EQ(BestTiming(extension_, &none, 2, 60), 0x90021040u);
}

TEST_F(ModeSources, CheckedTimingChecksMemoryFirst) {
  VIDEO_PRIV_MODE_RECORD tv = Record(720, 480);
  hal_->Status = 0;
  EXPECT_EQ(CheckedTiming(extension_, &tv, 2, 0), 0x90020112u);
  // 1024 pixels at 32 bits: 2043 lines fit the chip's 8 MB but not with the 0x5800-byte reserve.
  VIDEO_PRIV_MODE_RECORD big = Record(1024, 768, 32);
  big.DesktopHeight = 2043;
  hal_->Status = 0;
  EXPECT_EQ(CheckedTiming(extension_, &big, 2, 0), 0x90032020u);
  VIDEO_PRIV_MODE_RECORD fits = Record(1024, 768, 32);
  hal_->Status = 0;
  EXPECT_EQ(CheckedTiming(extension_, &fits, 2, 3), 0u);
  EXPECT_EQ(fits.Refresh, 85u);
}

// The chip's timing check as a chip without interlaced support would answer.
uint32_t RefuseInterlaced(PHAL state, uintptr_t record, uintptr_t, uintptr_t) {
  if (reinterpret_cast<VIDEO_PRIV_MODE_RECORD*>(record)->TimingFlags & 1)
    ChipRaise(state, 0xB0903100);
  return state->Status;
}

class ModeSourcesInterlaced : public ModeMachine {
 protected:
  void SetUp() override { OpenModes("interlaced"); }
};

TEST_F(ModeSourcesInterlaced, SharedHeadKeepsAnInterlacedTimingTheChipRefuses) {
  hal_->Slots[2] = RefuseInterlaced;
  VIDEO_PRIV_MODE_RECORD own = Record(1920, 1080, 8);
  ASSERT_EQ(SourceTiming(extension_, &own, 16, 0), 0u);
  ASSERT_NE(own.TimingFlags & 1, 0u) << "the monitor's 1920 x 1080 is interlaced";
  own = Record(1920, 1080, 8);
  hal_->Status = 0;
  EXPECT_EQ(CheckedTiming(extension_, &own, 16, 0), 0xB0903100u);
  // A second head shown from the first head's memory (mode flag bit 19) takes it, informational.
  VIDEO_PRIV_MODE_RECORD shared = Record(1920, 1080, 8);
  shared.ModeFlags |= 0x80000;
  hal_->Status = 0;
  EXPECT_EQ(CheckedTiming(extension_, &shared, 16, 0), 0x5002230Fu);
  EXPECT_EQ(shared.Height, 1080u);
  EXPECT_NE(shared.TimingFlags & 1, 0u);
}

TEST_F(ModeSources, FormulaSourceTakesTheHighestRefreshTheHeadAccepts) {
  HEAD_LIMITS limits = extension_->ModeState.Display.Limits[0];
  const MonitorRecord* monitor = HeadMonitor(hal_, 0);
  ASSERT_EQ(monitor->MaxVertical, 74u);
  ASSERT_EQ(monitor->MaxHorizontal, 81u);
  VIDEO_PRIV_MODE_RECORD m = Record(1024, 768);
  ASSERT_EQ(GtfSourceTiming(extension_, &limits, &m), 0u);
  EXPECT_EQ(m.Refresh, 74u) << "the monitor's ceiling";
  limits.MaxRefresh = 70;
  m = Record(1024, 768);
  ASSERT_EQ(GtfSourceTiming(extension_, &limits, &m), 0u);
  EXPECT_EQ(m.Refresh, 70u) << "the limits' lower ceiling";
  // 1600 x 1200 runs into the monitor's 81 kHz or its pixel clock limit, or the chip's clock,
  // below 74 Hz: the refresh just under the first limit it meets.
  limits.MaxRefresh = 74;
  m = Record(1600, 1200);
  ASSERT_EQ(GtfSourceTiming(extension_, &limits, &m), 0u);
  EXPECT_LE(m.LineFrequency, 81u);
  VIDEO_PRIV_MODE_RECORD above = Record(1600, 1200);
  ASSERT_EQ(GtfTiming(hal_, &above, m.Refresh + 1), 0u);
  hal_->Status = 0;
  EXPECT_TRUE(above.LineFrequency > 81u || above.PixelClock > monitor->MaxPixelClock ||
              ChipValidateModeClock(hal_, &above) != 0)
      << m.Refresh << " Hz, " << above.PixelClock << " kHz " << monitor->MaxPixelClock << " "
      << monitor->MinVertical << " " << monitor->MinHorizontal << " " << above.Refresh << " "
      << above.LineFrequency;
  EXPECT_LE(m.PixelClock, monitor->MaxPixelClock);
  // A floor above every refresh the line limit leaves: nothing.
  limits.MinRefresh = m.Refresh + 1;
  VIDEO_PRIV_MODE_RECORD none = Record(1600, 1200);
  EXPECT_EQ(GtfSourceTiming(extension_, &limits, &none), 0x90021040u);
}

TEST_F(ModeSources, FormulaStepOfTheTimingPipeline) {
  DisplayConfiguration c = extension_->ModeState.Display;
  std::memset(c.SourceIds, 0, sizeof c.SourceIds);
  std::memset(c.StepFlags, 0, sizeof c.StepFlags);
  c.SourceIds[0] = 2;
  VIDEO_PRIV_MODE_RECORD request = Record(1024, 768);
  request.Pitch = 1024;
  VIDEO_PRIV_MODE_RECORD out[10] = {};
  ASSERT_EQ(CollectTimings(extension_, &c, 0, &request, out), 1u);
  EXPECT_EQ(out[0].Refresh, 74u);
}

}  // namespace
