// Panning and zoom over the real miniport and the modes stand-in (which answers and records the
// display-start and mode-selector requests): zoom levels around the pointer through escape
// 0x504C4DE9, the window following the pointer with its alignment, the pan escape, and the two
// notification events of the shared block.
#include <cstring>
#include <vector>

#include "display_test_fixture.h"
#include "v310rkd.h"

namespace {

using displaytest::DisplayDriverTest;

constexpr uint32_t kZoom = 0x504C4DE9, kPan = 0x504C4DE8, kPanOrigin = 0x504C4DEF;

class DisplayPan : public DisplayDriverTest {
 protected:
  // Showing the pointer on board 15 waits for retrace edges. The modes stand-in's mode sets leave
  // the chip without a timing, where each wait polls to its limit (seconds of trapped reads a
  // case): the miniport's first mode runs the screen, on a clock that runs.
  const char* ScaledClock() const override { return "20"; }
  bool UsesModesDouble() const override { return true; }
  void SetUp() override {
    DisplayDriverTest::SetUp();
    if (HasFatalFailure()) return;
    VIDEO_NUM_MODES count = {};  // the miniport lists its modes on the count query
    ASSERT_EQ(videotest::SendVideoRequest(IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, nullptr, 0, &count,
                                          sizeof count),
              STATUS_SUCCESS);
    ASSERT_GT(count.NumModes, 0u);
    VIDEO_MODE first = {0};
    ASSERT_EQ(videotest::SendVideoRequest(IOCTL_VIDEO_SET_CURRENT_MODE, &first, sizeof first,
                                          nullptr, 0),
              STATUS_SUCCESS);
    control_.serve_display = 1;
    ControlModes(&control_);
    // Pan alignment 32 x 16 from head 0's record.
    extension_->Hal->HeadMode[0].LineFrequency = 1;
    extension_->Hal->HeadMode[0].PanAlignX = 32;
    extension_->Hal->HeadMode[0].PanAlignY = 16;
  }
  void Enable(ULONG width, ULONG height, ULONG bpp) {
    ASSERT_NE(Load(), nullptr);
    ASSERT_TRUE(host_->EnableDevice(Mode(width, height, bpp, 60)));
    ASSERT_TRUE(host_->EnableSurface());
    ASSERT_EQ(Pdev()->hw.pan_align_x, 32u);
    ASSERT_EQ(Pdev()->hw.pan_align_y, 16u);
  }
  // A display of 640 x 480 (the stand-in's first resolution pair) on a 1024 x 768 desktop.
  void SmallerDisplay() {
    control_.pairs_valid = 1;
    control_.pairs[0] = 640;
    control_.pairs[1] = 480;
    Enable(1024, 768, 16);
  }
  ULONG Zoom(uint32_t level) { return host_->ExtEscape(kZoom, 4, &level, 0, nullptr); }
  std::pair<uint32_t, uint32_t> Origin() {
    uint32_t out[2] = {0xAAAAAAAA, 0xAAAAAAAA};
    EXPECT_EQ(host_->ExtEscape(kPanOrigin, 0, nullptr, sizeof out, out), 1u);
    return {out[0], out[1]};
  }
  std::pair<uint32_t, uint32_t> LastStart() {
    if (control_.start_count == 0) return {0xFFFFFFFF, 0xFFFFFFFF};
    return {control_.starts[control_.start_count - 1][0],
            control_.starts[control_.start_count - 1][1]};
  }
  DvPdev* Pdev() { return reinterpret_cast<DvPdev*>(host_->Surface()->dhpdev); }
  ModesDoubleControl control_{};
};

using Pair = std::pair<uint32_t, uint32_t>;

TEST_F(DisplayPan, ZoomLevelsAroundThePointer) {
  Enable(640, 480, 32);
  ASSERT_GE(control_.selector_count, 1u);
  EXPECT_EQ(control_.selectors[0], 1u) << "the set-up selects zoom level 0";
  ASSERT_TRUE(Draw("pointer 400 300\n"));
  const uint32_t selectors = control_.selector_count;
  ASSERT_EQ(Zoom(2), 1u);
  ASSERT_EQ(control_.selector_count, selectors + 1);
  EXPECT_EQ(control_.selectors[selectors], 2u) << "factor 1 << level";
  EXPECT_EQ(Pdev()->zoom_level, 1u);
  // (400 - 0) x 1/2 = 200, 32-aligned 192; (300 - 0) / 2 = 150, 16-aligned 144.
  EXPECT_EQ(Origin(), Pair(192, 144));
  EXPECT_EQ(LastStart(), Pair(192, 144));
  // Level 5 is refused and changes nothing; level 3 is level 1 again (no request).
  EXPECT_EQ(Zoom(5), 0u);
  EXPECT_EQ(Zoom(3), 1u);
  EXPECT_EQ(control_.selector_count, selectors + 1);
  EXPECT_EQ(Origin(), Pair(192, 144));
  // Back to level 0: the whole display again.
  ASSERT_EQ(Zoom(0), 1u);
  EXPECT_EQ(Pdev()->zoom_level, 0u);
  EXPECT_EQ(Origin(), Pair(0, 0));
  EXPECT_EQ(LastStart(), Pair(0, 0));
}

// Zooming from level 0 to 1 with the pointer at x = 800 and the origin at 0 moves the origin to
// 400 (384 once aligned to 32).
TEST_F(DisplayPan, ZoomInFromThePointerAtEightHundred) {
  Enable(1024, 768, 16);
  ASSERT_TRUE(Draw("pointer 800 100\n"));
  ASSERT_EQ(Zoom(2), 1u);
  EXPECT_EQ(Origin(), Pair(384, 48));
  EXPECT_EQ(Pdev()->pan.right, 384 + 512);
  EXPECT_EQ(Pdev()->pan.bottom, 48 + 384);
}

TEST_F(DisplayPan, FailedModeSelectorLeavesLevelAndWindow) {
  Enable(640, 480, 32);
  ASSERT_TRUE(Draw("pointer 400 300\n"));
  control_.fail_selector = 1;
  EXPECT_EQ(Zoom(2), 1u);
  EXPECT_EQ(Pdev()->zoom_level, 0u);
  EXPECT_EQ(Origin(), Pair(0, 0));
  EXPECT_EQ(control_.start_count, 0u);
}

// A display of 640 x 480 on a 1024 x 768 desktop: the window follows the pointer by whole
// alignment steps and stays inside the desktop.
TEST_F(DisplayPan, WindowFollowsThePointer) {
  SmallerDisplay();
  ASSERT_EQ(Pdev()->display_width, 640u);
  ASSERT_TRUE(Draw("pointer 10 10\n"));
  // 10 pixels beyond the right edge (640 to 649) with an alignment of 32: the window moves by 32.
  ASSERT_TRUE(Draw("move 649 10\n"));
  EXPECT_EQ(Origin(), Pair(32, 0));
  EXPECT_EQ(LastStart(), Pair(32, 0));
  ASSERT_TRUE(Draw("move 5 10\n"));
  EXPECT_EQ(Origin(), Pair(0, 0)) << "left of the window: the aligned pointer position";
  ASSERT_TRUE(Draw("move 1023 767\n"));
  EXPECT_EQ(Origin(), Pair(384, 288)) << "to the desktop's far corner";
  EXPECT_EQ(Pdev()->pan.right, 1024);
  EXPECT_EQ(Pdev()->pan.bottom, 768);
  const uint32_t starts = control_.start_count;
  ASSERT_TRUE(Draw("move 1024 100\n"));
  EXPECT_EQ(control_.start_count, starts) << "a pointer at the pan limit moves nothing";
  EXPECT_EQ(Origin(), Pair(384, 288));
}

TEST_F(DisplayPan, NoDisplayStartWhenTheDisplayShowsTheWholeDesktop) {
  Enable(640, 480, 32);
  ASSERT_TRUE(Draw("pointer 10 10\nmove 639 479\nmove 0 0\nmove 320 240\n"));
  EXPECT_EQ(control_.start_count, 0u);
}

// With the second notification flag set and a zoom factor of 2 in head 0's record, a pan only
// signals the event; the pan notification is signalled after every display-start change.
TEST_F(DisplayPan, NotificationEvents) {
  SmallerDisplay();
  ASSERT_TRUE(Draw("pointer 10 10\n"));
  static KEVENT second, pan;
  KeInitializeEvent(&second, NotificationEvent, FALSE);
  KeInitializeEvent(&pan, NotificationEvent, FALSE);
  Shared()->SecondNotifyEvent = reinterpret_cast<uintptr_t>(&second);
  Shared()->SecondNotifyFlag = 1;
  extension_->Hal->HeadMode[0].Variant = 2;
  ASSERT_TRUE(Draw("move 700 10\n"));
  EXPECT_NE(KeReadStateEvent(&second), 0);
  EXPECT_EQ(control_.start_count, 0u) << "the display start stays";
  EXPECT_EQ(Origin(), Pair(0, 0)) << "the window restored";
  extension_->Hal->HeadMode[0].Variant = 1;
  Shared()->SecondNotifyFlag = 0;

  Shared()->PanNotifyEvent = reinterpret_cast<uintptr_t>(&pan);
  Shared()->PanNotifyFlag = 1;
  const uint32_t start[3] = {0, 64, 32};
  EXPECT_EQ(host_->ExtEscape(kPan, sizeof start, const_cast<uint32_t*>(start), 0, nullptr), 1u);
  EXPECT_EQ(LastStart(), Pair(64, 32));
  EXPECT_NE(KeReadStateEvent(&pan), 0);
  Shared()->PanNotifyFlag = 0;
}

TEST_F(DisplayPan, ZoomRefusedOnAPannedDesktopMode) {
  control_.attributes[0] = 1u << 23;
  Enable(640, 480, 32);
  ASSERT_TRUE(Draw("pointer 400 300\n"));
  EXPECT_EQ(Zoom(2), 0u);
  EXPECT_EQ(Pdev()->zoom_level, 0u);
}

}  // namespace
