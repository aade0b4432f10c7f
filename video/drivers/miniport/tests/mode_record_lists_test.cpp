// The private requests' mode lists on the default monitor (largest 1280 x 1024, table rates 60
// and 70 Hz at 1024 x 768): the stored pair's refreshes, a request expanded to desktops, and the
// child monitor's modes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mode_pipeline.h"
#include "mode_record_lists.h"
#include "mode_machine.h"
#include "mode_table.h"

namespace {

class ModeRecordLists : public ModeMachine {
 protected:
  void SetUp() override { OpenModes(); }
  struct Expanded {
    ULONG status, count;
    std::vector<VIDEO_PRIV_MODE_RECORD> records;
  };
  Expanded Expand(const VIDEO_PRIV_MODE_RECORD& request, ULONG flags, BOOLEAN skip,
                  ULONG room = 16) {
    Expanded e{};
    e.records.resize(room);
    hal_->Status = 0;
    e.status = ModeRecordList(extension_, &extension_->ModeState.Display, &request,
                              e.records.data(), room * 128, &e.count, flags, skip);
    e.records.resize(std::min(e.count, room));
    return e;
  }
  static std::vector<std::pair<ULONG, ULONG>> Desktops(const Expanded& e) {
    std::vector<std::pair<ULONG, ULONG>> d;
    for (const auto& r : e.records) d.push_back({r.DesktopWidth, r.DesktopHeight});
    return d;
  }
};

TEST_F(ModeRecordLists, RefreshListOfTheStoredPair) {
  DisplayConfiguration& c = extension_->ModeState.Display;
  const ULONG pair[8] = {2, 8, 1024, 768, 1024, 768, 1024, 768};
  std::memcpy(c.CurrentPair, pair, sizeof pair);
  UCHAR rates[8] = {};
  ASSERT_EQ(RefreshList(extension_, &c, rates, 8), 2u);
  EXPECT_EQ(rates[0], 60);
  EXPECT_EQ(rates[1], 70);
  std::memset(rates, 0, sizeof rates);
  ASSERT_EQ(RefreshList(extension_, &c, rates, 1), 1u) << "at most max";
  EXPECT_EQ(rates[1], 0);
  const ULONG big[8] = {2, 8, 1600, 1200, 1600, 1200, 1600, 1200};
  std::memcpy(c.CurrentPair, big, sizeof big);
  EXPECT_EQ(RefreshList(extension_, &c, rates, 8), 0u);
}

TEST_F(ModeRecordLists, ExpandErrors) {
  DisplayConfiguration* c = &extension_->ModeState.Display;
  const VIDEO_PRIV_MODE_RECORD request = Record(1024, 768, 8);
  VIDEO_PRIV_MODE_RECORD out[2];
  ULONG count = 0;
  EXPECT_EQ(ModeRecordList(extension_, c, nullptr, out, 256, &count, 0, FALSE), 0x9001D306u);
  hal_->Status = 0;
  EXPECT_EQ(ModeRecordList(extension_, c, &request, out, 127, &count, 0, FALSE), 0x9001D305u);
  hal_->Status = 0;
  EXPECT_EQ(ModeRecordList(extension_, c, &request, out, 256, nullptr, 0, FALSE), 0x9001D130u);
  EXPECT_EQ(count, 0u);
}

TEST_F(ModeRecordLists, ExpandToDesktops) {
  const VIDEO_PRIV_MODE_RECORD request = Record(1024, 768, 8);
  // Without flags: the request's own size, with its variant mask.
  Expanded own = Expand(request, 0, FALSE);
  ASSERT_EQ(own.count, 1u);
  EXPECT_EQ(own.records[0].Width, 1024u);
  EXPECT_EQ(own.records[0].DesktopWidth, 1024u);
  EXPECT_NE(own.records[0].Variant & 1, 0u);
  // Listed sizes covering the request, standard sizes only; timed on a monitor of 1280 x 1024
  // the larger desktops still fit (the head stays at 1024 x 768).
  Expanded listed = Expand(request, 4, TRUE);
  EXPECT_EQ(Desktops(listed),
            (std::vector<std::pair<ULONG, ULONG>>{
                {1024, 768}, {1152, 864}, {1280, 1024}, {1600, 1200}, {1600, 1280}}));
  EXPECT_EQ(listed.status, 0x9001E000u) << "1024 x 1280 and others are no standard size";
  // Twice the width and twice the height, up to the chip's widest mode.
  Expanded doubled = Expand(request, 3, TRUE);
  EXPECT_EQ(Desktops(doubled), (std::vector<std::pair<ULONG, ULONG>>{{2048, 768}, {1024, 1536}}));
  const ULONG widest = hal_->MaxBitmapWidth;
  ASSERT_TRUE(widest == 2048 || widest == 4096);
  const VIDEO_PRIV_MODE_RECORD wide = Record(widest / 2 + 8, 768, 8);
  Expanded too_wide = Expand(wide, 1, TRUE);
  EXPECT_EQ(too_wide.count, 0u);
  EXPECT_EQ(too_wide.status, 0x9001E000u);
  // Doubling a width near 2^31 does not wrap to a small desktop.
  Expanded wrapped = Expand(Record(0x80000200u, 768, 8), 1, TRUE);
  EXPECT_EQ(wrapped.count, 0u);
  Expanded wrapped_high = Expand(Record(1024, 0x80000200u, 8), 2, TRUE);
  EXPECT_EQ(wrapped_high.count, 0u);
  // A size below 640 x 480 is refused with flags.
  Expanded small = Expand(Record(320, 200, 8), 2, TRUE);
  EXPECT_EQ(Desktops(small), (std::vector<std::pair<ULONG, ULONG>>{}));
  EXPECT_EQ(small.status, 0x9001E000u);
  // The count goes on when the output is full.
  Expanded one = Expand(request, 4, TRUE, 1);
  EXPECT_EQ(one.count, 5u);
  EXPECT_EQ(Desktops(one), (std::vector<std::pair<ULONG, ULONG>>{{1024, 768}}));
}

TEST_F(ModeRecordLists, ChildModes) {
  DisplayConfiguration* c = &extension_->ModeState.Display;
  const ULONG total = ChildModeList(extension_, c, nullptr, 0);
  ASSERT_GT(total, 4u);
  std::vector<ULONG> words(total * 6 + 6, 0xEEEEEEEE);
  ASSERT_EQ(ChildModeList(extension_, c, reinterpret_cast<UCHAR*>(words.data()), total * 24),
            total);
  EXPECT_EQ(words[total * 6], 0xEEEEEEEEu) << "nothing past the records";
  // The first depth's first size: 640 x 480 at 8 bits, 60 and 72 Hz on this monitor.
  const ULONG first[12] = {640, 480, 640, 480, 8, 60, 640, 480, 640, 480, 8, 72};
  EXPECT_EQ(std::vector<ULONG>(words.begin(), words.begin() + 12),
            std::vector<ULONG>(first, first + 12));
  // 1600 x 1200 has no timing of its own: its heads take 1280 x 1024, the next smaller
  // standard size, on a 1600 x 1200 desktop.
  bool found = false;
  for (ULONG i = 0; i < total; ++i) {
    const ULONG* r = &words[i * 6];
    if (r[2] == 1600 && r[3] == 1200 && r[4] == 8) {
      found = true;
      EXPECT_EQ(r[0], 1280u);
      EXPECT_EQ(r[1], 1024u);
      EXPECT_EQ(r[5], 60u);
    }
  }
  EXPECT_TRUE(found);
  // Records stop where the next does not fit.
  std::vector<ULONG> two(18, 0xEEEEEEEE);
  EXPECT_EQ(ChildModeList(extension_, c, reinterpret_cast<UCHAR*>(two.data()), 2 * 24 + 23), 2u);
  EXPECT_EQ(two[12], 0xEEEEEEEEu);
}

}  // namespace
