// Head records set outside the mode table and the outputs around a mode, on the default machine:
// a TV switch's records, a timing applied again at the remembered display start, the fixed
// output size of each second output, the TV encoder's settings (through an encoder's slots put
// in for the test), and the return to the VGA text screen.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mode_machine.h"
#include "mode_request.h"
#include "mode_set_output.h"
#include "edid.h"

namespace {

class ModeSetOutput : public ModeMachine {
 protected:
  void SetUp() override { OpenModes(); }
  // The n-th timing of a single-head desktop.
  VIDEO_PRIV_MODE_RECORD Timed(ULONG width, ULONG height, ULONG depth, ULONG n) {
    VIDEO_PRIV_MODE_REQUEST r = {};
    r.Width = r.HeadWidth = width;
    r.Height = r.HeadHeight = height;
    r.Depth = depth;
    std::memcpy(&r.Configuration, &extension_->ModeState.Display, 32);
    VIDEO_PRIV_MODE_RECORD m = {};
    EXPECT_TRUE(NthTiming(extension_, &r, &m, n));
    return m;
  }
};

// What the encoder slots of the test were given.
struct TvCalls {
  std::vector<std::pair<ULONG, uintptr_t>> calls;
  VIDEO_PRIV_TV_PARAMS_CALL written;
} g_tv;

uint32_t TvRecord(PHAL state, ULONG slot, uintptr_t a) {
  g_tv.calls.push_back({slot, slot == 9 || slot == 10 ? 0 : a});
  if (slot == 10) g_tv.written = *reinterpret_cast<VIDEO_PRIV_TV_PARAMS_CALL*>(a);
  return state->Status;
}
uint32_t TvReadSlot(PHAL s, uintptr_t a, uintptr_t, uintptr_t) {
  return TvRecord(s, 9, a);
}
uint32_t TvWriteSlot(PHAL s, uintptr_t a, uintptr_t, uintptr_t) {
  return TvRecord(s, 10, a);
}
uint32_t TvStandardSlot(PHAL s, uintptr_t a, uintptr_t, uintptr_t) {
  return TvRecord(s, 12, a);
}
uint32_t TvCableSlot(PHAL s, uintptr_t a, uintptr_t, uintptr_t) {
  return TvRecord(s, 13, a);
}

TEST_F(ModeSetOutput, TvSwitchRecordsAndTheStoredMode) {
  VIDEO_PRIV_MODE_RECORD records[2] = {Timed(1024, 768, 16, 0), Record(1024, 768, 16)};
  records[1].ModeFlags = 0x180000;  // unused
  ASSERT_EQ(records[0].Refresh, 60u);
  ASSERT_EQ(SetModeRecords(extension_, records, 2, 0x100000), 0u);
  const sim::VideoTiming t = Chip()->Timing();
  EXPECT_EQ(t.width, 1024u);
  EXPECT_EQ(t.height, 768u);
  EXPECT_EQ(t.bits_per_pixel, 16u);
  EXPECT_NEAR(double(t.refresh_mhz()) / 1000, 60.0, 0.5);
  EXPECT_EQ(hal_->FullMemoryWord, 0x100000u);
  EXPECT_TRUE(extension_->ModeState.HasMode);
  // A record the chip refuses (a desktop 8192 wide) fails and keeps the stored mode.
  VIDEO_PRIV_MODE_RECORD wide = Timed(1024, 768, 16, 0);
  wide.DesktopWidth = 8192;
  EXPECT_EQ(SetModeRecords(extension_, &wide, 1, 0x200000), 0xB090C140u) << "its pitch";
  EXPECT_EQ(hal_->FullMemoryWord, 0x100000u);
}

TEST_F(ModeSetOutput, TimingAppliedAgainAtTheRememberedStart) {
  VIDEO_PRIV_MODE_RECORD first = Timed(1024, 768, 16, 0);
  ASSERT_EQ(SetModeRecords(extension_, &first, 1, 0x100000), 0u);
  extension_->ModeState.ViewStart[0][0] = 0;
  extension_->ModeState.ViewStart[0][1] = 8;
  VIDEO_PRIV_MODE_RECORD faster = Timed(1024, 768, 16, 1);
  ASSERT_EQ(faster.Refresh, 70u);
  ASSERT_EQ(ApplyTiming(extension_, &faster), 0u);
  const sim::VideoTiming t = Chip()->Timing();
  EXPECT_NEAR(double(t.refresh_mhz()) / 1000, 70.0, 0.7);
  EXPECT_EQ(t.start_bytes, 8 * t.pitch_bytes) << "line 8 of the surface";
  // An unused record is left alone.
  VIDEO_PRIV_MODE_RECORD unused = Timed(1024, 768, 16, 0);
  unused.ModeFlags = 0x100000;
  ASSERT_EQ(ApplyTiming(extension_, &unused), 0u);
  EXPECT_NEAR(double(Chip()->Timing().refresh_mhz()) / 1000, 70.0, 0.7);
}

TEST_F(ModeSetOutput, FixedOutputSizeOfEachSecondOutput) {
  MonitorRecord* second = HeadMonitor(hal_, 1);
  auto sizes = [&](ULONG sw, ULONG sh, ULONG lw, ULONG lh, ULONG pw, ULONG ph) {
    second->SmallestWidth = sw, second->SmallestHeight = sh;
    second->LargestWidth = lw, second->LargestHeight = lh;
    second->PreferredWidth = pw, second->PreferredHeight = ph;
    hal_->FixedOutput[0] = hal_->FixedOutput[1] = 7;
    DefaultOutputSize(extension_);
    return std::make_pair(hal_->FixedOutput[0], hal_->FixedOutput[1]);
  };
  using Size = std::pair<ULONG, ULONG>;
  // No second output: unchanged.
  hal_->Features = 1;
  EXPECT_EQ(sizes(800, 600, 1280, 1024, 1280, 1024), Size(7, 7));
  // A second analog output: the smallest size.
  hal_->Features = 1 | 2;
  second->Flags = 0;
  EXPECT_EQ(sizes(800, 600, 1280, 1024, 1280, 1024), Size(800, 600));
  // A digital panel: the smallest size, or the preferred one when the smallest and largest agree
  // in a dimension (the largest without a preferred size).
  hal_->Features = 1 | 4;
  second->Flags = 8;
  EXPECT_EQ(sizes(800, 600, 1280, 1024, 1280, 1024), Size(800, 600));
  EXPECT_EQ(sizes(1024, 768, 1280, 768, 1200, 768), Size(1200, 768));
  EXPECT_EQ(sizes(1280, 600, 1280, 1024, 0, 1024), Size(1280, 1024));
  // A TV alone: 640 x 480, except on the chips of classes 0x7F.
  hal_->Features = 1 | 8;
  second->Flags = 0;
  const Size tv = IsChipInClass(extension_, 0x7F) ? Size(7, 7) : Size(640, 480);
  EXPECT_EQ(sizes(800, 600, 1280, 1024, 1280, 1024), tv);
}

TEST_F(ModeSetOutput, ScalingBitsFollowTheConfiguration) {
  DisplayConfiguration c = extension_->ModeState.Display;
  PAIR_REQUEST request = {1, 8, 800, 600, {800, 800}, {600, 600}};
  PAIR_LISTS lists = {};
  auto scaling = [&](ULONG configuration) {
    c.Configuration = configuration;
    hal_->OutputMode = 0x4 | 0x2 | 0x8;  // bit 2 is the output's own
    PairTimings(extension_, &request, &c, &lists);
    return hal_->OutputMode;
  };
  EXPECT_EQ(scaling(16), 0x4u | 0x2u) << "clone scaling for a clone";
  EXPECT_EQ(scaling(1), 0x4u);
  EXPECT_EQ(scaling(4), 0x4u);
  // A TV alone: TV scaling in place of clone scaling on a late chip revision only.
  hal_->Features = 1 | 8;
  const bool late = IsLateChipRevision(extension_);
  EXPECT_EQ(scaling(16), late ? 0x4u | 0x8u : 0x4u | 0x2u);
  EXPECT_EQ(scaling(8), late ? 0x4u | 0x8u : 0x4u);
  EXPECT_EQ(scaling(1), 0x4u);
}

TEST_F(ModeSetOutput, TvSettingsReachTheEncoder) {
  EXPECT_EQ(ApplyTvSettings(extension_), 0xA060A060u) << "no encoder: its standard is refused";
  hal_->Features |= 8;
  hal_->Slots[9] = TvReadSlot;
  hal_->Slots[10] = TvWriteSlot;
  hal_->Slots[12] = TvStandardSlot;
  hal_->Slots[13] = TvCableSlot;
  extension_->Runtime.Tv.Standard = 1;
  extension_->Runtime.Tv.CableType = 2;
  extension_->Runtime.Tv.ParameterSet = 1;
  for (ULONG row = 64; row <= 70; ++row) extension_->Settings.Value[row] = int32_t(row);
  g_tv = {};
  ASSERT_EQ(ApplyTvSettings(extension_), 0u);
  using Call = std::pair<ULONG, uintptr_t>;
  EXPECT_EQ(g_tv.calls, (std::vector<Call>{{12, 1}, {13, 2}, {9, 0}, {10, 0}}));
  EXPECT_EQ(g_tv.written.Set, 1u);
  EXPECT_EQ(g_tv.written.Mask, 0x7Fu);
  // Rows 64-70: brightness, saturation, contrast, hue, gamma, anti-flicker, options.
  const ULONG* v = g_tv.written.Record.Value;
  EXPECT_EQ(v[kTvBrightness], 64u);
  EXPECT_EQ(v[kTvSaturation], 65u);
  EXPECT_EQ(v[kTvContrast], 66u);
  EXPECT_EQ(v[kTvHue], 67u);
  EXPECT_EQ(v[kTvGamma], 68u);
  EXPECT_EQ(v[kTvAntiFlicker], 69u);
  EXPECT_EQ(v[kTvOptions], 70u);
}

TEST_F(ModeSetOutput, ReturnToTheTextScreen) {
  VIDEO_PRIV_MODE_RECORD m = Timed(1024, 768, 16, 0);
  ASSERT_EQ(SetModeRecords(extension_, &m, 1, 0x100000), 0u);
  ASSERT_TRUE(Chip()->Timing().extended);
  // Not the VGA function: nothing happens.
  hal_->StateBits &= ~0x1u;
  EXPECT_EQ(ReturnToTextMode(extension_), 0u);
  EXPECT_TRUE(Chip()->Timing().extended);
  hal_->StateBits |= 0x1;
  ASSERT_EQ(ReturnToTextMode(extension_), 0u);
  EXPECT_FALSE(Chip()->Timing().extended) << "back in VGA operation";
  EXPECT_EQ(Chip()->CaptureText().size(), 25u) << "80 x 25 text";
}

}  // namespace
