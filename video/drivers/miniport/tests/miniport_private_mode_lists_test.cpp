// The private requests over the mode lists, sent as the display driver sends them: lengths
// checked before anything is touched, the records a mode request expands to (counted, then
// listed), the refresh rates of the mode on the screen and the modes offered to a child monitor.
#include <array>
#include <set>

#include "miniport_private_test_fixture.h"
#include "video_private_mode_request.h"

namespace {

constexpr ULONG kQueryModeCount = 0x232060, kQueryModes = 0x232064;
constexpr ULONG kRefreshCount = 0x232074, kRefreshRates = 0x232078, kChildModes = 0x232118;
constexpr ULONG kSetRequest = 0x232144, kCompleteRequest = 0x232158;

class PrivateModeLists : public miniporttest::StartedAdapter {
 protected:
  // {flags, reserved, n, n records}; each record asks for width x height at `depth`.
  static std::vector<uint8_t> Query(ULONG flags, ULONG reserved,
                                    const std::vector<std::array<ULONG, 3>>& sizes) {
    std::vector<uint8_t> in(12 + 128 * std::max<size_t>(sizes.size(), 1), 0);
    const ULONG head[3] = {flags, reserved, static_cast<ULONG>(sizes.size())};
    std::memcpy(in.data(), head, sizeof head);
    for (size_t i = 0; i < sizes.size(); ++i) {
      VIDEO_PRIV_MODE_RECORD r = {};
      r.Width = r.DesktopWidth = sizes[i][0];
      r.Height = r.DesktopHeight = sizes[i][1];
      r.Depth = sizes[i][2];
      r.Variant = 1;
      std::memcpy(&in[12 + 128 * i], &r, sizeof r);
    }
    return in;
  }
};

TEST_F(PrivateModeLists, LengthsAndEmptyQueries) {
  const miniporttest::RequestRow rows[] = {
      {kQueryModeCount, 139, 8, STATUS_BUFFER_TOO_SMALL, 0, "mode count, short input"},
      {kQueryModeCount, 140, 7, STATUS_BUFFER_TOO_SMALL, 0, "mode count, short output"},
      {kQueryModeCount, 140, 8, STATUS_SUCCESS, 8, "mode count of no record"},
      {kQueryModes, 139, 140, STATUS_BUFFER_TOO_SMALL, 0, "modes, short input"},
      {kQueryModes, 140, 139, STATUS_BUFFER_TOO_SMALL, 0, "modes, short output"},
      {kQueryModes, 140, 140, STATUS_SUCCESS, 12, "modes of no record"},
      {kRefreshCount, 139, 8, STATUS_BUFFER_TOO_SMALL, 0, "refresh count, short input"},
      {kRefreshCount, 140, 7, STATUS_BUFFER_TOO_SMALL, 0, "refresh count, short output"},
      {kRefreshRates, 139, 12, STATUS_BUFFER_TOO_SMALL, 0, "refresh rates, short input"},
      {kRefreshRates, 140, 11, STATUS_BUFFER_TOO_SMALL, 0, "refresh rates, short output"},
      {kChildModes, 3, 4, STATUS_BUFFER_TOO_SMALL, 0, "child modes, short input"},
      {kChildModes, 4, 3, STATUS_BUFFER_TOO_SMALL, 0, "child modes, short output"},
      {kSetRequest, 55, 0, STATUS_BUFFER_TOO_SMALL, 0, "set request, short input"},
      {kCompleteRequest, 55, 56, STATUS_BUFFER_TOO_SMALL, 0, "complete, short input"},
      {kCompleteRequest, 56, 55, STATUS_BUFFER_TOO_SMALL, 0, "complete, short output"},
  };
  CheckRows(rows, sizeof rows / sizeof rows[0]);
  // No record: {0, 12} and {flags, unchanged, 0}.
  std::vector<uint8_t> in = Query(5, 0xABCD, {});
  ULONG out[35] = {};
  ULONG_PTR returned = 0;
  ASSERT_EQ(Send(kQueryModeCount, in.data(), 140, out, 8, &returned), STATUS_SUCCESS);
  EXPECT_EQ(out[0], 0u);
  EXPECT_EQ(out[1], 12u);
  ASSERT_EQ(Send(kQueryModes, in.data(), 140, out, 140, &returned), STATUS_SUCCESS);
  EXPECT_EQ(returned, 12u);
  EXPECT_EQ(out[0], 5u);
  EXPECT_EQ(out[1], 0xABCDu);
  EXPECT_EQ(out[2], 0u);
  // Two records announced, one given.
  in = Query(0, 0, {{1024, 768, 16}});
  in[8] = 2;
  EXPECT_EQ(Send(kQueryModeCount, in.data(), 140, out, 8), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Send(kQueryModes, in.data(), 140, out, 140), STATUS_INVALID_PARAMETER);
  // Input 1: no second CRTC is active.
  const ULONG one = 1;
  EXPECT_EQ(Send(kChildModes, &one, 4, out, 4), STATUS_INVALID_PARAMETER);
}

TEST_F(PrivateModeLists, RequestsExpandToTheirDesktops) {
  // Without size flags a request is its own desktop; 2000 x 1500 has no timing here.
  std::vector<uint8_t> in = Query(0, 7, {{1024, 768, 16}, {2000, 1500, 16}, {800, 600, 32}});
  ULONG count[2] = {};
  ASSERT_EQ(Send(kQueryModeCount, in.data(), static_cast<ULONG>(in.size()), count, 8), 0);
  EXPECT_EQ(count[0], 2u);
  EXPECT_EQ(count[1], 2u * 128 + 12);
  std::vector<uint8_t> out(std::max<size_t>(in.size(), 12 + 2 * 128));
  ULONG_PTR returned = 0;
  ASSERT_EQ(Send(kQueryModes, in.data(), static_cast<ULONG>(in.size()), out.data(),
                 static_cast<ULONG>(out.size()), &returned),
            0);
  ASSERT_EQ(returned, 12u + 2 * 128);
  EXPECT_EQ(At<ULONG>(out.data(), 4), 7u) << "the reserved word unchanged";
  EXPECT_EQ(At<ULONG>(out.data(), 8), 2u);
  const auto first = At<VIDEO_PRIV_MODE_RECORD>(out.data(), 12);
  const auto second = At<VIDEO_PRIV_MODE_RECORD>(out.data(), 12 + 128);
  EXPECT_EQ(first.DesktopWidth, 1024u);
  EXPECT_EQ(first.DesktopHeight, 768u);
  EXPECT_EQ(first.Depth, 16u);
  EXPECT_NE(first.Variant & 1, 0u) << "zoom 1 is among the variants";
  EXPECT_EQ(second.DesktopWidth, 800u);
  EXPECT_EQ(second.Depth, 32u);

  // Flag 4: every listed standard size covering 1024 x 768; the count and the list agree, and an
  // output with room for one record takes none.
  in = Query(4, 0, {{1024, 768, 16}});
  ASSERT_EQ(Send(kQueryModeCount, in.data(), 140, count, 8), 0);
  ASSERT_GT(count[0], 1u);
  out.assign(12 + 128 * count[0], 0);
  const ULONG out_length = static_cast<ULONG>(out.size());
  ASSERT_EQ(Send(kQueryModes, in.data(), 140, out.data(), out_length, &returned), 0);
  ASSERT_EQ(returned, 12 + 128 * count[0]);
  for (ULONG i = 0; i < count[0]; ++i) {
    const auto r = At<VIDEO_PRIV_MODE_RECORD>(out.data(), 12 + 128 * i);
    EXPECT_GE(r.DesktopWidth, 1024u) << i;
    EXPECT_GE(r.DesktopHeight, 768u) << i;
  }
  EXPECT_EQ(Send(kQueryModes, in.data(), 140, out.data(), 140), STATUS_BUFFER_TOO_SMALL);
}

// The rates of the record at input byte 12 are those the standard mode list offers for its
// desktop and depth; the adapter's configuration keeps no pair of them.
TEST_F(PrivateModeLists, RefreshRatesOfTheRecord) {
  const std::vector<VIDEO_MODE_INFORMATION> modes = StandardModes();
  const auto listed_rates = [&](ULONG width, ULONG height, ULONG depth) {
    std::set<ULONG> rates;
    for (const VIDEO_MODE_INFORMATION& m : modes)
      if (m.VisScreenWidth == width && m.VisScreenHeight == height && m.BitsPerPlane == depth)
        rates.insert(m.Frequency);
    return rates;
  };
  const std::set<ULONG> listed = listed_rates(1024, 768, 16);
  ASSERT_TRUE(listed.count(60));
  const DisplayConfiguration before = extension_->ModeState.Display;
  std::vector<uint8_t> in = Query(0, 0, {{1024, 768, 16}});
  ULONG count[2] = {};
  ASSERT_EQ(Send(kRefreshCount, in.data(), 140, count, 8), 0);
  EXPECT_EQ(count[0], listed.size());
  EXPECT_EQ(count[1], count[0] * 4 + 8);
  EXPECT_EQ(std::memcmp(&extension_->ModeState.Display, &before, sizeof before), 0);
  // -1 asks for the current head's rate; the list is cut to the output's room.
  VIDEO_MODE mode = {~0u};
  for (const VIDEO_MODE_INFORMATION& m : modes)
    if (m.VisScreenWidth == 1024 && m.VisScreenHeight == 768 && m.BitsPerPlane == 16 &&
        m.Frequency == 60)
      mode.RequestedMode = m.ModeIndex;
  ASSERT_EQ(Send(IOCTL_VIDEO_SET_CURRENT_MODE, &mode, sizeof mode, nullptr, 0), 0);
  const ULONG current = 0xFFFFFFFF;
  std::memcpy(&in[4], &current, 4);
  std::vector<ULONG> rates(2 + count[0]);
  ULONG_PTR returned = 0;
  ASSERT_EQ(Send(kRefreshRates, in.data(), 140, rates.data(), static_cast<ULONG>(rates.size() * 4),
                 &returned),
            0);
  EXPECT_EQ(returned, count[0] * 4 + 8);
  EXPECT_EQ(rates[0], 60u);
  EXPECT_EQ(rates[1], count[0]);
  EXPECT_EQ(std::set<ULONG>(rates.begin() + 2, rates.end()), listed);
  const ULONG seventy = 70;
  std::memcpy(&in[4], &seventy, 4);
  ASSERT_EQ(Send(kRefreshRates, in.data(), 140, rates.data(), 12, &returned), 0);
  EXPECT_EQ(returned, 12u);
  EXPECT_EQ(rates[0], 70u);
  EXPECT_EQ(rates[1], 1u);
  // Another record, other rates; a desktop nothing times has none.
  for (const auto& size : std::vector<std::array<ULONG, 3>>{{800, 600, 32}, {640, 480, 8}}) {
    in = Query(0, 0, {size});
    ASSERT_EQ(Send(kRefreshCount, in.data(), 140, count, 8), 0);
    EXPECT_EQ(count[0], listed_rates(size[0], size[1], size[2]).size()) << size[0];
    EXPECT_GT(count[0], 0u) << size[0];
  }
  in = Query(0, 0, {{2000, 1500, 16}});
  ASSERT_EQ(Send(kRefreshCount, in.data(), 140, count, 8), 0);
  EXPECT_EQ(count[0], 0u);
}

TEST_F(PrivateModeLists, ChildModesSizeThenRecords) {
  ULONG size = 0;
  const ULONG zero = 0;
  ULONG_PTR returned = 0;
  ASSERT_EQ(Send(kChildModes, &zero, 4, &size, 4, &returned), 0);
  EXPECT_EQ(returned, 4u);
  ASSERT_GT(size, 0u);
  ASSERT_EQ(size % 24, 0u);
  std::vector<ULONG> records(size / 4);
  ASSERT_EQ(Send(kChildModes, &zero, 4, records.data(), size, &returned), 0);
  EXPECT_EQ(returned, size);
  bool found = false;
  for (size_t i = 0; i < records.size(); i += 6) {
    EXPECT_LE(records[i], 1280u) << "the monitor's largest width";
    found = found || (records[i] == 1024 && records[i + 1] == 768 && records[i + 2] == 1024 &&
                      records[i + 3] == 768 && records[i + 4] == 16 && records[i + 5] == 60);
  }
  EXPECT_TRUE(found) << "1024 x 768 at 16 bits and 60 Hz";
  // Room for one record less: whole records only.
  ASSERT_EQ(Send(kChildModes, &zero, 4, records.data(), size - 1, &returned), 0);
  EXPECT_EQ(returned, size - 24);
}

// A request is completed with the listed mode nearest to its head size and depth (depth weighs
// 4096 a bit); its header gets its recipe and the request mark (bit 1).
TEST_F(PrivateModeLists, CompletedRequestTakesTheClosestListedMode) {
  const struct {
    ULONG width, height, depth;
    ULONG want_width, want_height, want_depth;
  } cases[] = {{1000, 700, 16, 1024, 768, 16},
               {800, 600, 8, 800, 600, 8},
               {1030, 770, 17, 1024, 768, 16},
               {5000, 5000, 32, 1280, 1024, 32}};
  for (const auto& c : cases) {
    VIDEO_PRIV_MODE_REQUEST r = {};
    r.Width = r.HeadWidth = c.width;
    r.Height = r.HeadHeight = c.height;
    r.Depth = c.depth;
    std::memcpy(&r.Configuration, &extension_->ModeState.Display, 32);
    r.ConfigFlags = 0;
    VIDEO_PRIV_MODE_REQUEST out = {};
    ULONG_PTR returned = 0;
    ASSERT_EQ(Send(kCompleteRequest, &r, 56, &out, 56, &returned), STATUS_SUCCESS) << c.width;
    EXPECT_EQ(returned, 56u);
    EXPECT_EQ(out.Width, c.want_width) << c.width;
    EXPECT_EQ(out.HeadWidth, c.want_width) << c.width;
    EXPECT_EQ(out.Height, c.want_height) << c.width;
    EXPECT_EQ(out.HeadHeight, c.want_height) << c.width;
    EXPECT_EQ(out.Depth, c.want_depth) << c.width;
    EXPECT_EQ(out.ConfigFlags & 0x2, 0x2u) << c.width;
  }
  // A configuration without pair building offers no mode.
  VIDEO_PRIV_MODE_REQUEST none = {};
  none.Width = none.HeadWidth = 1024;
  none.Height = none.HeadHeight = 768;
  none.Depth = 16;
  none.Configuration = 32;
  EXPECT_EQ(Send(kCompleteRequest, &none, 56, &none, 56), STATUS_INVALID_PARAMETER);
}

// A request that yields a pair is taken into the adapter's configuration, marked as a request's
// (bit 1); an unlisted size is refused and leaves the configuration as it was.
TEST_F(PrivateModeLists, SetRequestTakesOnlyAListedPair) {
  DisplayConfiguration& display = extension_->ModeState.Display;
  const DisplayConfiguration before = display;
  VIDEO_PRIV_MODE_REQUEST r = {};
  r.Width = r.HeadWidth = 1000;
  r.Height = r.HeadHeight = 700;
  r.Depth = 16;
  std::memcpy(&r.Configuration, &display, 32);
  EXPECT_EQ(Send(kSetRequest, &r, 56, nullptr, 0), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(std::memcmp(&display, &before, sizeof display), 0) << "nothing taken";
  const V310_HISTORY& history = *extension_->History;
  EXPECT_EQ(history.Events[(history.Next + V310_HISTORY_ENTRIES - 1) % V310_HISTORY_ENTRIES], 39u);
  r.Width = r.HeadWidth = 1024;
  r.Height = r.HeadHeight = 768;
  EXPECT_EQ(Send(kSetRequest, &r, 56, nullptr, 0), STATUS_SUCCESS);
  EXPECT_EQ(display.ConfigFlags, before.ConfigFlags | 0x2);
}

}  // namespace
