// The timing pipeline on the default monitor: the display configuration, the records a head
// collects for each listed size and depth, and the sizes and rates it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "edid.h"
#include "mode_pipeline.h"
#include "v310_machine.h"

namespace {

class ModePipeline : public V310Machine {
 protected:
  void SetUp() override {
    Open();
    if (HasFatalFailure()) return;
    BuildDisplayConfiguration(extension_);
  }
  // The refreshes PairTimings finds for a single-head desktop, or empty.
  std::vector<ULONG> Refreshes(ULONG width, ULONG height, ULONG depth) {
    PAIR_REQUEST request = {1, depth, width, height, {width, width}, {height, height}};
    PAIR_LISTS lists = {};
    std::vector<ULONG> rates;
    if (!PairTimings(extension_, &request, &extension_->ModeState.Display, &lists)) return rates;
    for (ULONG i = 0; i < lists.Count[0]; ++i) rates.push_back(lists.Records[0][i].Refresh);
    return rates;
  }
};

TEST_F(ModePipeline, DefaultMonitorGivesTheConfigurationAndItsRecipe) {
  const DisplayConfiguration& c = extension_->ModeState.Display;
  EXPECT_EQ(c.Configuration, 1u);
  EXPECT_EQ(c.Options, 0x11u) << "landscape modes when neither orientation is set";
  EXPECT_EQ(c.ConfigFlags, 0x10u) << "own pruning by default";
  // The monitor's range limits and largest size.
  EXPECT_EQ(c.Limits[0].MaxWidth, 1280);
  EXPECT_EQ(c.Limits[0].MaxHeight, 1024);
  EXPECT_EQ(c.Limits[0].MinRefresh, 50);
  EXPECT_EQ(c.Limits[0].MaxRefresh, 74);
  EXPECT_EQ(c.Limits[0].MinLine, 30);
  EXPECT_EQ(c.Limits[0].MaxLine, 81);
  // Per-monitor values, EDID with aspect, the table with aspect and monitor check, TV.
  const UCHAR sources[8] = {1, 3, 4, 7, 0, 0, 0, 0};
  const UCHAR flags[8] = {0, 0x04, 0x14, 0x14, 0, 0, 0, 0};
  for (int s = 0; s < 8; ++s) {
    EXPECT_EQ(c.SourceIds[s], sources[s]) << s;
    EXPECT_EQ(c.StepFlags[s], flags[s]) << s;
  }
}

TEST_F(ModePipeline, RefreshesWithinTheMonitorsLimits) {
  struct Case {
    ULONG width, height;
    std::vector<ULONG> rates;
  } cases[] = {
      {640, 480, {60, 72}},  // 75 and 85 Hz lie above the monitor's 74 Hz
      {800, 600, {60, 72}},  // never the table's 56 Hz
      {1024, 768, {60, 70}}, {1280, 1024, {60}}, {1600, 1200, {}},  // larger than the monitor
      {720, 480, {}},                                               // a TV size
      {856, 480, {}},
  };
  for (ULONG depth : {8u, 16u, 32u})
    for (const Case& c : cases)
      EXPECT_EQ(Refreshes(c.width, c.height, depth), c.rates)
          << c.width << "x" << c.height << "x" << depth;
}

TEST_F(ModePipeline, BandwidthLimitsTheRatesOfLargeDeepModes) {
  HEAD_LIMITS& limits = extension_->ModeState.Display.Limits[0];
  limits.MaxWidth = 2048, limits.MaxHeight = 1536;
  limits.MaxRefresh = 100, limits.MaxLine = 150;
  // 1280 x 1024 x 4 bytes: 75 Hz is exactly the limit, 85 Hz beyond it.
  const std::vector<ULONG> deep = Refreshes(1280, 1024, 32);
  EXPECT_NE(std::find(deep.begin(), deep.end(), 75u), deep.end());
  EXPECT_EQ(std::find(deep.begin(), deep.end(), 85u), deep.end());
  const std::vector<ULONG> shallow = Refreshes(1280, 1024, 16);
  EXPECT_NE(std::find(shallow.begin(), shallow.end(), 85u), shallow.end());
  // 1600 x 1200 x 4 bytes reads too much even at 60 Hz.
  EXPECT_TRUE(Refreshes(1600, 1200, 32).empty());
  EXPECT_FALSE(Refreshes(1600, 1200, 16).empty());
}

}  // namespace
