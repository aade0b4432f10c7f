// Mode requests on the default monitor (largest size 1280 x 1024): a request taken only when its
// listed size and depth give a pair, the closest offered mode, the n-th timing of a desktop, and
// the TV child's enumeration.
#include <gtest/gtest.h>

#include <cstring>

#include "mode_request.h"
#include "mode_machine.h"
#include "mode_table.h"

namespace {

class ModeTryRequests : public ModeMachine {
 protected:
  void SetUp() override { OpenModes(); }
};

TEST_F(ModeTryRequests, TryRequestTakesOnlyAListedPair) {
  DisplayConfiguration& display = extension_->ModeState.Display;
  const DisplayConfiguration before = display;
  struct Case {
    ULONG width, height, depth;
    BOOLEAN taken;
  } refused[] = {
      {1000, 700, 16, FALSE},   // not a listed size
      {1024, 768, 12, FALSE},   // not a listed depth
      {1600, 1200, 16, FALSE},  // listed, larger than the monitor
      {720, 480, 16, FALSE},    // listed, a TV size
  };
  for (const Case& c : refused) {
    VIDEO_PRIV_MODE_REQUEST r = ModeRequest(c.width, c.height, c.depth);
    const ULONG flags = r.ConfigFlags;
    EXPECT_FALSE(TryRequest(extension_, &r)) << c.width << "x" << c.height << "x" << c.depth;
    EXPECT_EQ(r.ConfigFlags, flags);
    EXPECT_EQ(std::memcmp(&display, &before, sizeof display), 0) << "nothing taken";
  }
  // A listed pair: the request's header is taken, marked as tried.
  VIDEO_PRIV_MODE_REQUEST r = ModeRequest(1024, 768, 16);
  r.StepFlags[1] = 0x05;
  EXPECT_TRUE(TryRequest(extension_, &r));
  EXPECT_EQ(display.StepFlags[1], 0x05);
  EXPECT_EQ(display.ConfigFlags, before.ConfigFlags | 0x2);
  EXPECT_EQ(r.ConfigFlags, before.ConfigFlags) << "the request's own flags are restored";
  EXPECT_EQ(display.Limits[0].MaxWidth, before.Limits[0].MaxWidth) << "limits stay the adapter's";
  // A configuration with no pair building (32) offers nothing.
  VIDEO_PRIV_MODE_REQUEST none = ModeRequest(1024, 768, 16);
  none.Configuration = 32;
  EXPECT_FALSE(TryRequest(extension_, &none));
}

TEST_F(ModeTryRequests, ClosestModeMeasuresSizeAndDepth) {
  struct Case {
    ULONG width, height, depth;
    ULONG want_width, want_height, want_depth;
  } cases[] = {
      {1000, 700, 16, 1024, 768, 16},    // the Part's example
      {1024, 768, 16, 1024, 768, 16},    // offered as it is
      {1600, 1200, 32, 1280, 1024, 32},  // the monitor's largest
      {1024, 768, 12, 1024, 768, 8},     // 8 and 16 as near: the first depth of the list
      {1024, 768, 30, 1024, 768, 32},
  };
  for (const Case& c : cases) {
    VIDEO_PRIV_MODE_REQUEST r = ModeRequest(c.width, c.height, c.depth);
    r.Width = 1, r.Height = 1;  // only the head size is measured from
    ASSERT_TRUE(ClosestMode(extension_, &r)) << c.width << "x" << c.height;
    EXPECT_EQ(r.Width, c.want_width);
    EXPECT_EQ(r.HeadWidth, c.want_width);
    EXPECT_EQ(r.Height, c.want_height);
    EXPECT_EQ(r.HeadHeight, c.want_height);
    EXPECT_EQ(r.Depth, c.want_depth) << c.width << "x" << c.height << "x" << c.depth;
  }
  VIDEO_PRIV_MODE_REQUEST none = ModeRequest(1024, 768, 16);
  none.Configuration = 32;
  EXPECT_FALSE(ClosestMode(extension_, &none));
  EXPECT_EQ(none.Width | none.Height | none.HeadWidth | none.HeadHeight | none.Depth, 0u);
}

TEST_F(ModeTryRequests, NthTimingOfADesktop) {
  VIDEO_PRIV_MODE_REQUEST r = ModeRequest(1024, 768, 8);
  VIDEO_PRIV_MODE_RECORD m = {};
  ASSERT_TRUE(NthTiming(extension_, &r, &m, 0));
  EXPECT_EQ(m.Width, 1024u);
  EXPECT_EQ(m.Refresh, 60u);
  ASSERT_TRUE(NthTiming(extension_, &r, &m, 1));
  EXPECT_EQ(m.Refresh, 70u);
  EXPECT_FALSE(NthTiming(extension_, &r, &m, 2)) << "beyond the list";
  // A head size of 0 takes the desktop's.
  r.HeadWidth = r.HeadHeight = 0;
  ASSERT_TRUE(NthTiming(extension_, &r, &m, 0));
  EXPECT_EQ(m.Height, 768u);
  VIDEO_PRIV_MODE_REQUEST big = ModeRequest(1600, 1200, 8);
  EXPECT_FALSE(NthTiming(extension_, &big, &m, 0)) << "no pair";
}

TEST_F(ModeTryRequests, TvChildFlipsOnlyWithAMonitorOnHeadZero) {
  V310_MODE_STATE& ms = extension_->ModeState;
  ASSERT_FALSE(ms.TvChild);
  RefreshChildren(extension_, FALSE);
  EXPECT_FALSE(ms.TvChild);
  RefreshChildren(extension_, TRUE);
  EXPECT_TRUE(ms.TvChild);
  RefreshChildren(extension_, FALSE);
  EXPECT_FALSE(ms.TvChild);
  extension_->Hal->Monitor[0].Flags &= ~0x2u;  // no valid EDID
  RefreshChildren(extension_, TRUE);
  EXPECT_FALSE(ms.TvChild);
}

}  // namespace
