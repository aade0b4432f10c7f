// The mode setting's checks of a head record on an adapter with 8 MB: TV sizes, the memory a
// surface needs (with a requested desktop that does not fit), the bandwidth limit at its edge,
// and the drawing engine's set-up for a depth.
#include <gtest/gtest.h>

#include "crtc.h"
#include "miniport_machine.h"
#include "mode_set_checks.h"
#include "sim/hw/models/video_chip.h"

namespace {

// The desktop starts equal to the head size, and Pitch, Origin and DisplayStart stay zero; a test
// that needs them sets them afterwards.
VIDEO_PRIV_MODE_RECORD Record(ULONG width, ULONG height, ULONG depth, ULONG refresh = 60) {
  VIDEO_PRIV_MODE_RECORD m{};
  m.Width = m.DesktopWidth = width;
  m.Height = m.DesktopHeight = height;
  m.Depth = depth;
  m.Refresh = refresh;
  m.Variant = 1;
  m.ModeFlags = 0x1200000;
  return m;
}

class ModeSetChecks : public miniporttest::StartedMiniport {
 protected:
  void SetUp() override {
    StartOne("v310rkm-modechecks");
    // A fatal failure inside StartOne only returns from StartOne, so without this check extension_
    // would be used after a failed start.
    if (HasFatalFailure()) return;
    hal_ = extension_->Hal;
    hal_->Status = 0;
    // The line counts in the memory tests are worked out for exactly 8 MB, so another size stops
    // the test here.
    ASSERT_EQ(hal_->MemorySize + hal_->SecondBankSize, 0x800000u);
  }
  void TearDown() override {
    // hal_ is still null when SetUp returned early. Otherwise the status left by an expected
    // refusal is cleared before the base class shuts down.
    if (hal_) hal_->Status = 0;
    StartedMiniport::TearDown();
  }
  // The record is passed by value, so adjustments to it are lost; tests that look at the resulting
  // desktop call AdjustAndCheckMemory themselves.
  ULONG Check(VIDEO_PRIV_MODE_RECORD m, ULONG desktop_width = 0, ULONG desktop_height = 0) {
    hal_->Status = 0;
    return AdjustAndCheckMemory(extension_, &m, desktop_width, desktop_height, FALSE);
  }
  PHAL hal_ = nullptr;
};

TEST_F(ModeSetChecks, TvSizesAreRefused) {
  struct Case {
    // 848 x 480 and 640 x 480 pass beside the refused 856 x 480, so neither the height nor a range
    // of widths decides.
    ULONG width, height, status;
  } cases[] = {{720, 480, 0x90020112}, {720, 576, 0x90020112}, {768, 576, 0x90020112},
               {856, 480, 0x90020112}, {848, 480, 0},          {640, 480, 0},
               {800, 600, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(Check(Record(c.width, c.height, 8)), c.status) << c.width << "x" << c.height;
}

TEST_F(ModeSetChecks, MemoryForTheSurfaceAndItsReserve) {
  // 1024 pixels at 32 bits: 4096 bytes a line, plus 0x5800 bytes; 2042 lines fit in 8 MB.
  VIDEO_PRIV_MODE_RECORD fits = Record(1024, 768, 32);
  // 2042 x 4096 + 22528 = 8386560, just under 8388608; one more line gives 8390656.
  fits.DesktopHeight = 2042;
  EXPECT_EQ(Check(fits), 0u);
  VIDEO_PRIV_MODE_RECORD over = Record(1024, 768, 32);
  over.DesktopHeight = 2043;
  EXPECT_EQ(Check(over), 0x90032020u);
  // Half the memory in dual view.
  hal_->Status = 0;
  // 1020 lines take 4177920 bytes, which fits half the memory (4194304); only the 22528 reserve
  // bytes push it over.
  VIDEO_PRIV_MODE_RECORD half = Record(1024, 1020, 32);
  EXPECT_EQ(AdjustAndCheckMemory(extension_, &half, 0, 0, TRUE), 0x90032020u);
  hal_->Status = 0;
  half = Record(1024, 1020, 32);
  EXPECT_EQ(AdjustAndCheckMemory(extension_, &half, 0, 0, FALSE), 0u);
}

TEST_F(ModeSetChecks, RequestedDesktopThatDoesNotFitKeepsTheModesOwn) {
  VIDEO_PRIV_MODE_RECORD m = Record(1024, 768, 32);
  hal_->Status = 0;
  // 2048 x 2048 x 4 is 16 MB. The status is nonzero, yet the record keeps a usable desktop.
  EXPECT_EQ(AdjustAndCheckMemory(extension_, &m, 2048, 2048, FALSE), 0x50020113u);
  EXPECT_EQ(m.DesktopWidth, 1024u);
  EXPECT_EQ(m.DesktopHeight, 768u);
  m = Record(1024, 768, 8);
  hal_->Status = 0;
  // At one byte a pixel the request takes 3 MB, so it replaces the record's desktop.
  EXPECT_EQ(AdjustAndCheckMemory(extension_, &m, 2048, 1536, FALSE), 0u);
  EXPECT_EQ(m.DesktopWidth, 2048u);
  EXPECT_EQ(m.DesktopHeight, 1536u);
}

TEST_F(ModeSetChecks, BandwidthLimitAtItsEdge) {
  struct Case {
    ULONG width, height, depth, refresh, status;
  } cases[] = {
      {1600, 1200, 32, 85, 0x9001C250},  // about 653 MB/s
      {1600, 1200, 32, 60, 0x9001C250},  // about 461 MB/s
      {1280, 1024, 32, 75, 0},           // exactly 393216000
      {1280, 1024, 32, 76, 0x9001C250}, {1600, 1200, 16, 85, 0},
  };
  for (const Case& c : cases) {
    hal_->Status = 0;
    const VIDEO_PRIV_MODE_RECORD m = Record(c.width, c.height, c.depth, c.refresh);
    EXPECT_EQ(BandwidthCheck(hal_, &m), c.status) << c.width << " " << c.depth << " " << c.refresh;
  }
}

TEST_F(ModeSetChecks, PixelDepthSetsUpTheEngine) {
  sim::VideoChip* chip =
      sim::FindVideoChipModels(sim::Machine::Current())->Find(sim::PciLocation{0, 0, 5, 0});
  ASSERT_NE(chip, nullptr);
  struct Case {
    ULONG depth, format, colours;
  } cases[] = {{8, 0, 256}, {15, 0x80000001, 0x8000}, {16, 1, 0x10000}, {32, 2, 0x1000000}};
  for (const Case& c : cases) {
    VIDEO_PRIV_MODE_RECORD m = Record(1024, 768, c.depth);
    // Wider than the 1024 pixels shown, so the register read below tells pitch from width.
    m.Pitch = 1088;
    // Becomes 100, 200, 200 and 400 bytes over the cases; adding 1 before dividing makes depth 15
    // count as two bytes.
    m.Origin = 100;
    hal_->Status = 0;
    // Cleared on each pass, so that TRUE afterwards comes from this call.
    extension_->ModeState.HasMode = FALSE;
    ASSERT_EQ(SetPixelDepth(extension_, &m), 0u);
    EXPECT_EQ(chip->ReadRegister(0x1C8C, 4), 1088u);
    EXPECT_EQ(chip->ReadRegister(0x1C04, 4), c.format) << c.depth;
    // This chip takes the origin in bytes.
    EXPECT_EQ(chip->ReadRegister(0x2CB8, 4), 100u * ((c.depth + 1) / 8)) << c.depth;
    EXPECT_EQ(extension_->ModeState.ColorCount, c.colours);
    EXPECT_TRUE(extension_->ModeState.HasMode);
  }
}

TEST_F(ModeSetChecks, ScaledCloneKeepsThePanningStart) {
  VIDEO_PRIV_MODE_RECORD m = Record(1024, 768, 8);
  // 5000 - 1000 = 4000 from the origin, and 4000 = 3 x 1024 + 928 gives the line and column.
  m.Pitch = 1024, m.Origin = 1000, m.DisplayStart = 5000;
  hal_->OutputMode |= 0x2;
  ASSERT_EQ(FinishDepthSetUp(hal_, &m), 0u);
  EXPECT_EQ(hal_->StartDistance, 4000u);
  EXPECT_EQ(hal_->StartLine, 3u);
  EXPECT_EQ(hal_->StartColumn, 928u);
  EXPECT_EQ(hal_->HeadActive, 1u);
  hal_->OutputMode &= ~0x2u;
  ASSERT_EQ(FinishDepthSetUp(hal_, &m), 0u);
  // The same record now gives 0, so the distance from the first call does not linger.
  EXPECT_EQ(hal_->StartDistance, 0u);
}

}  // namespace
