// The chip layer's mode checks and mode set: pitch and layout checks, the clock limits, the
// display priority levels, and a mode set whose timing the chip measures as programmed.
#include <gtest/gtest.h>

#include <cstring>

#include "crtc.h"
#include "crtc_test_modes.h"
#include "miniport.h"
#include "miniport_machine.h"
#include "sim/hw/models/video_chip.h"
#include "sim/hw/pci_bus.h"

namespace {

using crtctest::Mode;

// A hardware-layer state of its own for the checks that touch no register.
struct BareState {
  BareState() {
    // Zeroed first, so Status, Capabilities and the monitor flags start at 0 and a case changes
    // just the fields it names.
    std::memset(&hal, 0, sizeof hal);
    hal.MemorySize = 0x800000;
    // Entry i is the bandwidth at which the level drops to i - 1: 510 in entry 5 gives level 4,
    // 3100 in entry 1 gives level 0.
    const ULONG thresholds[8] = {0, 3100, 2600, 1900, 1200, 510, 0, 0};
    std::memcpy(hal.PriorityThresholds, thresholds, sizeof thresholds);
    // 200000 kHz lies above the clocks tried below, so a clock refusal comes from a limit the test
    // lowers or from a rule outside this table.
    for (ULONG i = 0; i < 4; ++i) hal.MaxPixelClock[i] = 200000;
  }
  VIDEO_PRIV_HAL_STATE hal;
};

TEST(ModeChecks, PitchByWidthAndDepth) {
  // The pitch is counted in pixels, but its rounding unit depends on the depth: 1 pixel at 8 bits
  // becomes 64, while 800 at 15 bits stays 800 although it is no multiple of 64. At 1000 pixels
  // the depths from 8 to 32 bits agree on 1024.
  struct Case {
    ULONG width, depth, pitch;
  } cases[] = {{1024, 8, 1024},  {1024, 16, 1024}, {1000, 8, 1024}, {1000, 16, 1024},
               {1000, 24, 1024}, {1000, 32, 1024}, {800, 15, 800},  {1, 8, 64}};
  for (const Case& c : cases) {
    // A new state for the case, since a refusal can leave its code in hal.Status and would
    // otherwise carry over to the next one.
    BareState s;
    VIDEO_PRIV_MODE_RECORD m = Mode(c.width, 600, c.depth);
    EXPECT_EQ(ComputePitch(&s.hal, &m), 0u) << c.width << "x" << c.depth;
    EXPECT_EQ(m.Pitch, c.pitch) << c.width << "x" << c.depth;
  }
  BareState s;
  VIDEO_PRIV_MODE_RECORD odd = Mode(640, 480, 12);
  // 12 bits is no depth the chip takes, so the call answers with an error code where the cases
  // above get 0.
  EXPECT_EQ(ComputePitch(&s.hal, &odd), 0xB090C100u);
}

TEST(ModeChecks, LayoutRefusesWideZoomedAndOversizedModes) {
  // The desktop width is tested at 8 bits to keep memory out of the way: 8192 x 768 bytes is about
  // 6 MB of the 8. The memory limit itself is inclusive: 1024 x 2048 x 4 = 0x800000 passes.
  struct Case {
    ULONG desktop_width, variant, height, depth, status;
  } cases[] = {
      {8192, 1, 768, 8, 0xB0903190},    // virtual width beyond the chip
      {8191, 1, 768, 8, 0},             // the widest it takes
      {1024, 3, 768, 8, 0xB09030F0},    // no such zoom
      {512, 2, 768, 8, 0xB09030F0},     // zoom needs the desktop to cover the screen
      {1024, 4, 768, 8, 0},             //
      {1024, 1, 2048, 32, 0},           // exactly 8 MB
      {1024, 1, 2049, 32, 0xB0903020},  // one line more than memory holds
  };
  for (const Case& c : cases) {
    BareState s;
    VIDEO_PRIV_MODE_RECORD m = Mode(1024, c.height, c.depth);
    m.DesktopWidth = c.desktop_width;
    m.Variant = c.variant;
    // The check has the signature of a hardware-layer slot, a state and three machine words, so
    // the record travels as its address in the first word and the other two stay 0.
    EXPECT_EQ(ValidateModeLayoutSlot(&s.hal, reinterpret_cast<uintptr_t>(&m), 0, 0), c.status)
        << c.desktop_width << " zoom " << c.variant << " height " << c.height;
  }
}

TEST(ModeChecks, ClockLimitsByDepthAndOutput) {
  // The limits are inclusive on both sides: 7000 and 150000 pass, 6999 and 150001 do not. In the
  // last three rows the second monitor's flags decide together with the mode flags: a scaled mode
  // fails with 0x1200000 and 0x8, passes with 0x8480000 and 0x8, and fails again with 0x40.
  struct Case {
    ULONG clock, depth, flags, timing_flags, vborder, monitor1, status;
  } cases[] = {
      {6999, 8, 0x1200000, 0, 0, 0, 0xB0904031},
      {7000, 8, 0x1200000, 0, 0, 0, 0},
      {150001, 32, 0x1200000, 0, 0, 0, 0xB0904030},  // 32-bit limit 150000
      {150000, 32, 0x1200000, 0, 0, 0, 0},
      {65000, 12, 0x1200000, 0, 0, 0, 0xB0904100},
      {65000, 8, 0x1200000, 0, 1, 0, 0xB0904070},         // vertical border
      {65000, 8, 0x1200000, 0x2000, 0, 0x8, 0xB0904070},  // scaled on a digital second head
      {65000, 8, 0x8480000, 0x2000, 0, 0x8, 0},
      {65000, 8, 0x8480000, 0x2000, 0, 0x40, 0xB0904070},
  };
  for (const Case& c : cases) {
    BareState s;
    // Entry 3 is the one a 32-bit mode is held to. The other entries keep 200000, so the row at
    // 150001 fails on this value alone.
    s.hal.MaxPixelClock[3] = 150000;
    s.hal.Monitor[1].Flags = c.monitor1;
    VIDEO_PRIV_MODE_RECORD m = Mode(1024, 768, c.depth);
    m.PixelClock = c.clock;
    m.ModeFlags = c.flags;
    m.TimingFlags = c.timing_flags;
    m.VBorder = c.vborder;
    EXPECT_EQ(ValidateModeClockSlot(&s.hal, reinterpret_cast<uintptr_t>(&m), 0, 0), c.status)
        << c.clock << " " << c.depth;
  }
  // The second CRTC stops at 112 MHz on boards with either capability bit.
  BareState s;
  // The clock table still allows 200000 here, so the refusal of 112001 can come only from the
  // capability bit.
  s.hal.Capabilities = 0x2000;
  VIDEO_PRIV_MODE_RECORD m = Mode(1024, 768, 8);
  m.ModeFlags = 0x8480000;
  m.PixelClock = 112001;
  EXPECT_EQ(ValidateModeClockSlot(&s.hal, reinterpret_cast<uintptr_t>(&m), 0, 0), 0xB0904030u);
}

TEST(ModeChecks, OutputRoutingClasses) {
  // 0x400000 alone does not settle the route: with monitor flags 0x8 it gives 5, with 0x10 it
  // gives 6, and with neither it gives 0, which means no route.
  struct Case {
    ULONG flags, monitor1, routing;
  } cases[] = {{0x100000, 0, 1},   {0x1200000, 0, 2}, {0x200000, 0, 2},
               {0x400000, 0x8, 5}, {0x2400000, 0, 6}, {0x400000, 0x10, 6},
               {0x11600000, 0, 3}, {0x3600000, 0, 4}, {0x400000, 0, 0}};
  for (const Case& c : cases) {
    BareState s;
    s.hal.Monitor[1].Flags = c.monitor1;
    VIDEO_PRIV_MODE_RECORD m = Mode(640, 480, 8);
    m.ModeFlags = c.flags;
    EXPECT_EQ(OutputRouting(&s.hal, &m), c.routing) << std::hex << c.flags;
    // The routing value has no room for an error code, so a failed route is reported through
    // hal.Status. ChipSetMode hands the same code to its caller.
    EXPECT_EQ(s.hal.Status, c.routing == 0 ? 0xB12011D0u : 0u) << std::hex << c.flags;
  }
}

TEST(ModeChecks, PriorityLevelAtTheThresholds) {
  BareState s;
  struct Case {
    // A threshold counts as reached when the bandwidth equals it: 509 is still level 5 and 510 is
    // level 4. A higher bandwidth gives a lower level.
    ULONG bandwidth, level;
  } cases[] = {{0, 5}, {509, 5}, {510, 4}, {1199, 4}, {1200, 3}, {3099, 1}, {3100, 0}};
  for (const Case& c : cases) EXPECT_EQ(PriorityLevel(&s.hal, c.bandwidth), c.level) << c.bandwidth;
}

TEST(ModeChecks, StartOffsetAlignsToTheFetchUnit) {
  struct Case {
    ULONG depth, origin, desktop_width, start, aligned_origin;
  } cases[] = {
      {8, 0, 1024, 0, 0},       {8, 10, 1024, 64, 64},  // 64-byte unit, mask 8 leaves 64
      {16, 10, 1024, 128, 128},                         // 256-byte unit: 128 pixels
      {24, 1, 1024, 64, 64},                            // 192-byte unit: 64 pixels
      {8, 0, 1000, 64, 52},  // centred: 12 pixels in, the start moved to 64
  };
  for (const Case& c : cases) {
    BareState s;
    VIDEO_PRIV_MODE_RECORD m = Mode(1024, 768, c.depth);
    m.DesktopWidth = c.desktop_width;
    // The pitch is set by hand because ComputePitch does not run here. With a desktop of 1000 it
    // leaves 24 pixels over, and half of them is the centring offset of 12.
    m.Pitch = 1024;
    m.Origin = c.origin;
    AlignStartOffset(&s.hal, &m);
    EXPECT_EQ(m.DisplayStart, c.start) << c.depth << " " << c.origin;
    // The origin is moved along with the start, so that start = origin + centring offset still
    // holds: in the last row 52 + 12 = 64.
    EXPECT_EQ(m.Origin, c.aligned_origin) << c.depth << " " << c.origin;
  }
}

class ChipModeSet : public miniporttest::StartedMiniport {
 protected:
  void SetUp() override {
    StartOne("v310rkm-modeset");
    // A fatal failure inside StartOne returns from StartOne alone. Without this check the next
    // line would use an extension that may not exist.
    if (HasFatalFailure()) return;
    hal_ = extension_->Hal;
    chip_ = sim::FindVideoChipModels(sim::Machine::Current())->Find(sim::PciLocation{0, 0, 5, 0});
    ASSERT_NE(chip_, nullptr);
  }
  // Reads an indexed register straight from the chip model, past the driver: the index goes to the
  // port and the data comes from the port after it. The index register keeps the new value.
  uint8_t Indexed(uint32_t port, uint8_t index) {
    chip_->WriteRegister(port, 1, index);
    return static_cast<uint8_t>(chip_->ReadRegister(port + 1, 1));
  }
  PHAL hal_ = nullptr;
  sim::VideoChip* chip_ = nullptr;
};

// Clock is in kHz. The h fields are in pixels and the v fields in lines: front porch, sync width,
// back porch. The rows below fill this by position, so the order of the fields matters.
struct Timing {
  ULONG width, height, depth, refresh, clock, hf, hs, hb, vf, vs, vb, flags;
};

// Starts from the shared Mode record and replaces its timing, so the fields not named here, such
// as ModeFlags and the desktop size, keep what Mode gives them.
VIDEO_PRIV_MODE_RECORD FromTiming(const Timing& t) {
  VIDEO_PRIV_MODE_RECORD m = Mode(t.width, t.height, t.depth);
  m.Refresh = t.refresh;
  m.PixelClock = t.clock;
  m.HFrontPorch = t.hf, m.HSyncWidth = t.hs, m.HBackPorch = t.hb;
  m.VFrontPorch = t.vf, m.VSyncWidth = t.vs, m.VBackPorch = t.vb;
  m.TimingFlags = t.flags;
  return m;
}

TEST_F(ChipModeSet, TheChipMeasuresTheProgrammedTiming) {
  // Standard monitor timings: totals 800 x 525, 1056 x 628, 1344 x 806, 1688 x 1066.
  const Timing timings[] = {
      {640, 480, 8, 60, 25175, 16, 96, 48, 10, 2, 33, 0},
      {800, 600, 16, 60, 40000, 40, 128, 88, 1, 4, 23, 0xC},
      {1024, 768, 8, 60, 65000, 24, 136, 160, 3, 6, 29, 0},
      {1280, 1024, 32, 60, 108000, 48, 112, 248, 1, 3, 38, 0xC},
  };
  // A total is the visible size plus both porches and the sync: 640 + 16 + 96 + 48 = 800 and 480 +
  // 10 + 2 + 33 = 525.
  const ULONG totals[][2] = {{800, 525}, {1056, 628}, {1344, 806}, {1688, 1066}};
  for (size_t i = 0; i < std::size(timings); ++i) {
    const Timing& t = timings[i];
    VIDEO_PRIV_MODE_RECORD m = FromTiming(t);
    // Copied before the call, to show that the mode set makes its adjustments outside the caller's
    // record.
    const VIDEO_PRIV_MODE_RECORD before = m;
    ASSERT_EQ(ChipSetMode(hal_, &m), 0u) << t.width;
    EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0) << "the caller's record is kept";
    const sim::VideoTiming measured = chip_->Timing();
    EXPECT_EQ(measured.width, t.width);
    EXPECT_EQ(measured.height, t.height);
    EXPECT_EQ(measured.horizontal_total, totals[i][0]) << t.width;
    EXPECT_EQ(measured.vertical_total, totals[i][1]) << t.width;
    // Lines count from 0, hence the - 1: for 640 x 480 the sync starts at 480 + 10 - 1 = 489.
    EXPECT_EQ(measured.vsync_start, t.height + t.vf - 1) << t.width;
    EXPECT_EQ(measured.bits_per_pixel, t.depth);
    EXPECT_EQ(measured.pitch_bytes, t.width * t.depth / 8);
    EXPECT_EQ(measured.start_bytes, 0u);
    EXPECT_TRUE(measured.extended);
    EXPECT_TRUE(measured.screen_on);
    EXPECT_EQ(measured.zoom_x, 1u);
    EXPECT_EQ(measured.zoom_y, 1u);
    const ULONG clock = measured.pixel_clock_khz;
    // The clock may miss by half a percent, 125 kHz at 25175. The values are unsigned, so the
    // smaller is taken from the larger to keep the difference from wrapping.
    EXPECT_LE(clock > t.clock ? clock - t.clock : t.clock - clock, t.clock / 200) << t.width;
    // Rounds millihertz to the nearest hertz: 25175000 / (800 x 525) is about 59.94 Hz, which
    // becomes 60.
    EXPECT_EQ((measured.refresh_mhz() + 500) / 1000, t.refresh) << t.width;
    // The head record holds the mode as set, and the surface behind it.
    EXPECT_EQ(hal_->HeadMode[0].Width, t.width);
    // The head record keeps the pitch in pixels, unlike the measured pitch in bytes above. These
    // four widths need no rounding, so it equals the width.
    EXPECT_EQ(hal_->HeadMode[0].Pitch, t.width);
    EXPECT_EQ(hal_->SurfaceBytes, t.width * t.height * t.depth / 8);
    // Surface and remainder together make up the whole 8 MB: 1280 x 1024 x 4 = 5242880 bytes
    // leaves 3145728 behind it.
    EXPECT_EQ(hal_->SurfaceBytes + hal_->MemoryBehindSurface, 0x800000u);
    // Sync polarities: bit 6 and 7 of the miscellaneous output are set for negative syncs.
    const uint8_t misc = static_cast<uint8_t>(chip_->ReadRegister(0x1FCC, 1));
    EXPECT_EQ(misc & 0xC0, (t.flags & 0xC) ? 0 : 0xC0) << t.width;
  }
}

TEST_F(ChipModeSet, TwentyFourBitLineOnTheFetchBoundaryGetsOneMoreCharacter) {
  // 640 + 16 + 96 + 120 = 872 pixels: 109 characters, 104 after the bias of 5, which ends in 8.
  VIDEO_PRIV_MODE_RECORD m = FromTiming({640, 480, 24, 60, 25175, 16, 96, 120, 10, 2, 33, 0});
  ASSERT_EQ(ChipSetMode(hal_, &m), 0u);
  EXPECT_EQ(m.HBackPorch, 120u) << "the caller's record is kept";
  // The extra character of 8 pixels goes into the back porch.
  EXPECT_EQ(hal_->HeadMode[0].HBackPorch, 128u);
  // The clock grows in the same ratio as the line, 25175 x 880 / 872 = 25405, so the line rate and
  // the refresh stay about the same. Multiplying first keeps the precision of the integer
  // division.
  EXPECT_EQ(hal_->HeadMode[0].PixelClock, 25175u * 880 / 872);
  EXPECT_EQ(chip_->Timing().horizontal_total, 880u);
}

TEST_F(ChipModeSet, TallModesHalveTheVerticalTiming) {
  VIDEO_PRIV_MODE_RECORD m = FromTiming({1024, 2048, 8, 30, 65000, 24, 136, 160, 4, 6, 30, 0});
  ASSERT_EQ(ChipSetMode(hal_, &m), 0u);
  // Bit 2 is the difference between 0xC7 and the normal 0xC3. With it set the vertical values are
  // programmed at half: 2048 becomes 1024, and 2048 + 4 + 6 + 30 = 2088 becomes 1044.
  EXPECT_EQ(Indexed(0x1FD4, 0x17), 0xC7);
  EXPECT_EQ(chip_->Timing().height, 1024u);
  EXPECT_EQ(chip_->Timing().vertical_total, 1044u);
  // A normal mode afterwards shows that the halving bit is cleared again and does not leak into
  // later modes.
  VIDEO_PRIV_MODE_RECORD normal = FromTiming({1024, 768, 8, 60, 65000, 24, 136, 160, 3, 6, 29, 0});
  ASSERT_EQ(ChipSetMode(hal_, &normal), 0u);
  EXPECT_EQ(Indexed(0x1FD4, 0x17), 0xC3);
}

TEST_F(ChipModeSet, DisplayStartAndZoom) {
  VIDEO_PRIV_MODE_RECORD m = FromTiming({640, 480, 16, 60, 25175, 16, 96, 48, 10, 2, 33, 0});
  m.DesktopWidth = 1280, m.DesktopHeight = 960, m.Variant = 2;
  ASSERT_EQ(ChipSetMode(hal_, &m), 0u);
  sim::VideoTiming t = chip_->Timing();
  EXPECT_EQ(t.zoom_x, 2u);
  EXPECT_EQ(t.zoom_y, 2u);
  // The pitch follows the desktop and not the screen: 1280 pixels x 2 bytes = 2560.
  EXPECT_EQ(t.pitch_bytes, 2560u);
  ASSERT_EQ(ChipSetDisplayStart(hal_, 32, 10), 0u);
  // The view position is in desktop pixels: ten lines of 1280 plus 32 pixels, at 2 bytes each, is
  // 25664 bytes.
  EXPECT_EQ(chip_->Timing().start_bytes, (10u * 1280 + 32) * 2);
  EXPECT_EQ(hal_->HeadMode[0].ViewX, 32u);
  EXPECT_EQ(hal_->HeadMode[0].ViewY, 10u);
  // A mode the chip cannot route changes nothing on the screen.
  VIDEO_PRIV_MODE_RECORD bad = FromTiming({800, 600, 8, 60, 40000, 40, 128, 88, 1, 4, 23, 0});
  bad.ModeFlags = 0x400000;
  EXPECT_EQ(ChipSetMode(hal_, &bad), 0xB12011D0u);
  EXPECT_EQ(chip_->Timing().width, 640u);
  // The refusal leaves its code in the state, so it is cleared before anything after the test can
  // meet it.
  hal_->Status = 0;
}

TEST_F(ChipModeSet, DefaultModeAndBlanking) {
  // A mode that differs in size and depth goes first, so the 640 x 480 at 8 bits measured below
  // must come from ProgramDefaultMode.
  VIDEO_PRIV_MODE_RECORD big = FromTiming({1024, 768, 16, 60, 65000, 24, 136, 160, 3, 6, 29, 0});
  ASSERT_EQ(ChipSetMode(hal_, &big), 0u);
  ASSERT_EQ(ProgramDefaultMode(extension_), 0u);
  sim::VideoTiming t = chip_->Timing();
  EXPECT_EQ(t.width, 640u);
  EXPECT_EQ(t.height, 480u);
  EXPECT_EQ(t.bits_per_pixel, 8u);
  EXPECT_EQ(t.horizontal_total, 800u);
  EXPECT_EQ(t.vertical_total, 525u);
  EXPECT_TRUE(t.screen_on);
  BlankDisplay(extension_);
  EXPECT_FALSE(chip_->Timing().screen_on);
}

}  // namespace
