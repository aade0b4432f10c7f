// The private requests that check a mode or find its timing without setting it, sent as a kernel
// client sends them: a mode request validated against the lists (the configuration untouched), a
// record checked by the chip, a record given its best refresh, and the n-th timing of a desktop
// (progressive timings before interlaced ones).
#include <set>

#include "miniport_private_test_fixture.h"
#include "video_private_mode_request.h"

namespace {

constexpr ULONG kValidate = 0x232140, kSetModeRequest = 0x232144, kFindMode = 0x232148;
constexpr ULONG kCheckRecord = 0x23214C, kNthMode = 0x232214;

// Mode flags: shown on CRTC 1; completed by the TV slot; given the best refresh.
constexpr ULONG kFirstCrtc = 0x200000, kTvRecord = 0x800000, kBestRefresh = 0x8000000;

class PrivateModeFind : public miniporttest::StartedAdapter {
 protected:
  // A head-0 record of the size and depth with the built-in table's 60 Hz timing of the size
  // (640 x 480, 800 x 600, else 1024 x 768).
  static VIDEO_PRIV_MODE_RECORD Record(ULONG width, ULONG height, ULONG depth, ULONG flags) {
    VIDEO_PRIV_MODE_RECORD r = {};
    r.Width = r.DesktopWidth = width;
    r.Height = r.DesktopHeight = height;
    r.Depth = depth;
    r.ModeFlags = flags;
    r.Variant = 1;
    r.Refresh = 60;
    const ULONG t[3][8] = {{31, 25175, 16, 96, 48, 10, 2, 33},
                           {38, 40000, 40, 128, 88, 1, 4, 23},
                           {48, 65000, 24, 136, 160, 3, 6, 29}};
    const ULONG* row = width == 640 ? t[0] : width == 800 ? t[1] : t[2];
    r.LineFrequency = row[0], r.PixelClock = row[1];
    r.HFrontPorch = row[2], r.HSyncWidth = row[3], r.HBackPorch = row[4];
    r.VFrontPorch = row[5], r.VSyncWidth = row[6], r.VBackPorch = row[7];
    return r;
  }
  void SetHeadSource(ULONG head, ULONG code) {
    std::memcpy(reinterpret_cast<UCHAR*>(extension_->Hal) + 2120 + 16 * head, &code, 4);
  }
  // The n-th mode of a request: its status and record.
  NTSTATUS Nth(const VIDEO_PRIV_MODE_REQUEST& r, ULONG index, VIDEO_PRIV_MODE_RECORD* out) {
    uint8_t in[60];
    std::memcpy(in, &r, 56);
    std::memcpy(in + 56, &index, 4);
    ULONG_PTR returned = 0;
    const NTSTATUS status = Send(kNthMode, in, sizeof in, out, 128, &returned);
    EXPECT_EQ(returned, NT_SUCCESS(status) ? 128u : 0u);
    return status;
  }
};

TEST_F(PrivateModeFind, Lengths) {
  const miniporttest::RequestRow rows[] = {
      {kValidate, 55, 0, STATUS_BUFFER_TOO_SMALL, 0, "validate, short input"},
      {kCheckRecord, 127, 0, STATUS_BUFFER_TOO_SMALL, 0, "check, short input"},
      {kFindMode, 0, 128, STATUS_INVALID_PARAMETER, 0, "find, no input"},
      {kFindMode, 128, 0, STATUS_INVALID_PARAMETER, 0, "find, no output"},
      {kFindMode, 0, 0, STATUS_INVALID_PARAMETER, 0, "find, no buffers"},
      {kFindMode, 127, 128, STATUS_BUFFER_TOO_SMALL, 0, "find, short input"},
      {kFindMode, 128, 127, STATUS_BUFFER_TOO_SMALL, 0, "find, short output"},
      {kNthMode, 59, 128, STATUS_BUFFER_TOO_SMALL, 0, "n-th, short input"},
      {kNthMode, 60, 127, STATUS_BUFFER_TOO_SMALL, 0, "n-th, short output"},
  };
  CheckRows(rows, sizeof rows / sizeof rows[0]);
}

// A listed size and depth validate (0) without the adapter's configuration changing, where the
// set request takes the same request; an unlisted size, an unlisted depth or a configuration
// without pair building answer 87.
TEST_F(PrivateModeFind, ValidatedRequestLeavesTheConfiguration) {
  const DisplayConfiguration& display = extension_->ModeState.Display;
  const DisplayConfiguration before = display;
  VIDEO_PRIV_MODE_REQUEST r = ModeRequest(1024, 768, 16);
  EXPECT_EQ(Send(kValidate, &r, 56, nullptr, 0), STATUS_SUCCESS);
  EXPECT_EQ(std::memcmp(&display, &before, sizeof display), 0) << "nothing taken";
  const struct {
    ULONG width, height, depth, configuration;
    const char* what;
  } refused[] = {{1000, 700, 16, 0, "unlisted size"},
                 {1024, 768, 12, 0, "unlisted depth"},
                 {1024, 768, 16, 32, "configuration 32 builds no pair"}};
  for (const auto& c : refused) {
    VIDEO_PRIV_MODE_REQUEST bad = ModeRequest(c.width, c.height, c.depth);
    if (c.configuration != 0) bad.Configuration = c.configuration;
    EXPECT_EQ(Send(kValidate, &bad, 56, nullptr, 0), STATUS_INVALID_PARAMETER) << c.what;
  }
  EXPECT_EQ(std::memcmp(&display, &before, sizeof display), 0);
  ASSERT_EQ(Send(kSetModeRequest, &r, 56, nullptr, 0), STATUS_SUCCESS);
  EXPECT_EQ(display.ConfigFlags, before.ConfigFlags | 0x2) << "the set request takes it";
}

// The chip checks a record's layout and its clock: a pixel clock above the chip's limit, a depth
// without a pixel format or a record shown on no output answers 87.
TEST_F(PrivateModeFind, RecordCheckedByTheChip) {
  VIDEO_PRIV_MODE_RECORD good = Record(1024, 768, 16, kFirstCrtc);
  EXPECT_EQ(Send(kCheckRecord, &good, 128, nullptr, 0), STATUS_SUCCESS);
  VIDEO_PRIV_MODE_RECORD fast = good;
  fast.PixelClock = 1000000;
  VIDEO_PRIV_MODE_RECORD depth = good;
  depth.Depth = 12;
  VIDEO_PRIV_MODE_RECORD nowhere = good;
  nowhere.ModeFlags = 0;
  for (VIDEO_PRIV_MODE_RECORD* bad : {&fast, &depth, &nowhere})
    EXPECT_EQ(Send(kCheckRecord, bad, 128, nullptr, 0), STATUS_INVALID_PARAMETER)
        << bad->PixelClock << " " << bad->Depth << " " << bad->ModeFlags;
}

// A record flagged for the best refresh gets the highest rate of its head's source not above
// 85 Hz: the built-in table's 85 Hz timings of 1024 x 768 and 640 x 480; with the EDID as the
// source, its 60 Hz timing. The desktop and flags the caller gave are kept.
TEST_F(PrivateModeFind, BestRefreshOfTheHeadsSource) {
  const struct {
    ULONG source, width, height;
    ULONG refresh, clock, h_front, v_back;
  } cases[] = {{2, 1024, 768, 85, 94500, 48, 36},
               {2, 640, 480, 85, 36000, 56, 25},
               {2, 800, 600, 85, 56250, 32, 27},
               {16, 1024, 768, 60, 65000, 24, 29}};
  for (const auto& c : cases) {
    SetHeadSource(0, c.source);
    VIDEO_PRIV_MODE_RECORD in = Record(c.width, c.height, 16, kFirstCrtc | kBestRefresh);
    in.DesktopWidth = c.width + 64;
    VIDEO_PRIV_MODE_RECORD out = {};
    ULONG_PTR returned = 0;
    ASSERT_EQ(Send(kFindMode, &in, 128, &out, 128, &returned), STATUS_SUCCESS) << c.width;
    EXPECT_EQ(returned, 128u);
    EXPECT_EQ(out.Refresh, c.refresh) << c.width;
    EXPECT_EQ(out.PixelClock, c.clock) << c.width;
    EXPECT_EQ(out.HFrontPorch, c.h_front) << c.width;
    EXPECT_EQ(out.VBackPorch, c.v_back) << c.width;
    EXPECT_EQ(out.Width, c.width);
    EXPECT_EQ(out.DesktopWidth, c.width + 64) << "the caller's desktop";
    EXPECT_EQ(out.ModeFlags & in.ModeFlags, in.ModeFlags) << "the caller's flags";
  }
  // No timing of the size: no clock found, 87 and nothing written.
  SetHeadSource(0, 2);
  VIDEO_PRIV_MODE_RECORD none = Record(1000, 700, 16, kFirstCrtc | kBestRefresh);
  VIDEO_PRIV_MODE_RECORD out;
  std::memset(&out, 0xEE, sizeof out);
  EXPECT_EQ(Send(kFindMode, &none, 128, &out, 128), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(out.Width, 0xEEEEEEEEu);
}

// Without either flag the checked record comes back with its own timing; a TV record needs the
// TV encoder this chip lacks; a record the chip refuses answers 87 before anything else.
TEST_F(PrivateModeFind, PlainTvAndRefusedRecords) {
  VIDEO_PRIV_MODE_RECORD in = Record(1024, 768, 32, kFirstCrtc);
  VIDEO_PRIV_MODE_RECORD out = {};
  ASSERT_EQ(Send(kFindMode, &in, 128, &out, 128), STATUS_SUCCESS);
  EXPECT_EQ(out.PixelClock, 65000u);
  EXPECT_EQ(out.Refresh, 60u);
  EXPECT_EQ(out.Pitch, 1024u) << "completed by the chip's check";
  VIDEO_PRIV_MODE_RECORD tv = Record(1024, 768, 32, kFirstCrtc | kTvRecord | kBestRefresh);
  EXPECT_EQ(Send(kFindMode, &tv, 128, &out, 128), STATUS_INVALID_PARAMETER);
  VIDEO_PRIV_MODE_RECORD fast = Record(1024, 768, 32, kFirstCrtc | kBestRefresh);
  fast.PixelClock = 1000000;
  std::memset(&out, 0xEE, sizeof out);
  EXPECT_EQ(Send(kFindMode, &fast, 128, &out, 128), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(out.Width, 0xEEEEEEEEu) << "nothing written";
}

// The n-th timing of 1024 x 768 at 16 bits: the rates the standard mode list offers for it, in
// ascending order; past the last one 87.
TEST_F(PrivateModeFind, NthModeWalksTheDesktopsTimings) {
  const VIDEO_PRIV_MODE_REQUEST r = ModeRequest(1024, 768, 16);
  std::vector<ULONG> rates;
  VIDEO_PRIV_MODE_RECORD out = {};
  for (ULONG i = 0; i < 12 && NT_SUCCESS(Nth(r, i, &out)); ++i) {
    EXPECT_EQ(out.Width, 1024u);
    EXPECT_EQ(out.Height, 768u);
    EXPECT_EQ(out.Depth, 16u);
    EXPECT_NE(out.PixelClock, 0u);
    rates.push_back(out.Refresh);
  }
  std::set<ULONG> listed;
  for (const VIDEO_MODE_INFORMATION& m : StandardModes())
    if (m.VisScreenWidth == 1024 && m.VisScreenHeight == 768 && m.BitsPerPlane == 16)
      listed.insert(m.Frequency);
  EXPECT_EQ(rates, std::vector<ULONG>(listed.begin(), listed.end())) << "ascending";
  EXPECT_TRUE(listed.count(60) && !listed.count(85)) << "the monitor takes 50 to 75 Hz";
  EXPECT_EQ(Nth(r, static_cast<ULONG>(rates.size()), &out), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Nth(ModeRequest(1000, 700, 16), 0, &out), STATUS_INVALID_PARAMETER) << "no timing";
}

// A user timing of 1024 x 768 that is interlaced at 50 Hz sorts first by refresh, yet the walk
// gives the progressive timings first and the interlaced one last.
class PrivateModeFindInterlaced : public PrivateModeFind {
 protected:
  void SetUp() override {
    // {refresh, line kHz, clock kHz, h front, sync, back, v front, sync, back, flags}.
    std::vector<uint8_t> timing(24, 0);
    const uint16_t words[2] = {50, 40};
    const uint32_t clock = 65000;
    const uint16_t porches[6] = {24, 136, 160, 3, 6, 29};
    const uint32_t flags = 1;  // interlaced
    std::memcpy(&timing[0], words, 4);
    std::memcpy(&timing[4], &clock, 4);
    std::memcpy(&timing[8], porches, 12);
    std::memcpy(&timing[20], &flags, 4);
    Open("1.3", 0x0E00, {{"Graphic.1024.768", timing}});
  }
};

TEST_F(PrivateModeFindInterlaced, ProgressiveTimingsFirst) {
  const VIDEO_PRIV_MODE_REQUEST r = ModeRequest(1024, 768, 16);
  std::vector<std::pair<ULONG, ULONG>> walk;  // {refresh, interlaced}
  VIDEO_PRIV_MODE_RECORD out = {};
  for (ULONG i = 0; i < 12 && NT_SUCCESS(Nth(r, i, &out)); ++i)
    walk.emplace_back(out.Refresh, out.TimingFlags & 1);
  ASSERT_GE(walk.size(), 2u);
  EXPECT_EQ(walk.back(), (std::pair<ULONG, ULONG>{50, 1})) << "the interlaced timing last";
  for (size_t i = 0; i + 1 < walk.size(); ++i) EXPECT_EQ(walk[i].second, 0u) << i;
  EXPECT_EQ(walk.front().first, 60u);
}

}  // namespace
