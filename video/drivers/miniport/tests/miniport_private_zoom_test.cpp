// The private requests of panning and zoom and of a mode's timing, sent as the display driver
// sends them: the timing the mode list sets a desktop with, the current mode set again at a zoom
// factor, the second CRTC's half of a span shifted and switched off again, and a record's timing
// adjusted one numbered step at a time.
#include "miniport_private_test_fixture.h"

namespace {

constexpr ULONG kModeTiming = 0x23206C, kModeSelector = 0x232044, kPanZoom = 0x2321E4;
constexpr ULONG kAdjustMode = 0x232154;

class PrivateZoom : public miniporttest::StartedAdapter {
 protected:
  // The display driver's mode request {0, 0, 1, record} for a desktop at a refresh.
  static std::vector<uint8_t> TimingRequest(ULONG width, ULONG height, ULONG depth, ULONG refresh) {
    std::vector<uint8_t> in(140, 0);
    const ULONG head[3] = {0, 0, 1};
    std::memcpy(in.data(), head, sizeof head);
    VIDEO_PRIV_MODE_RECORD r = {};
    r.Width = r.DesktopWidth = width;
    r.Height = r.DesktopHeight = height;
    r.Depth = depth;
    r.Variant = 1;
    r.Refresh = refresh;
    std::memcpy(&in[12], &r, sizeof r);
    return in;
  }
  // Sets the listed mode through the standard request.
  void SetMode(ULONG width, ULONG height, ULONG depth, ULONG refresh) {
    VIDEO_MODE mode = {~0u};
    for (const VIDEO_MODE_INFORMATION& m : StandardModes())
      if (m.VisScreenWidth == width && m.VisScreenHeight == height && m.BitsPerPlane == depth &&
          m.Frequency == refresh)
        mode.RequestedMode = m.ModeIndex;
    ASSERT_NE(mode.RequestedMode, ~0u);
    ASSERT_EQ(Send(IOCTL_VIDEO_SET_CURRENT_MODE, &mode, sizeof mode, nullptr, 0), 0);
  }
  // A 1024 x 768 record at 60 Hz with the standard timing.
  static VIDEO_PRIV_MODE_RECORD Xga() {
    VIDEO_PRIV_MODE_RECORD r = {};
    r.Width = r.DesktopWidth = 1024;
    r.Height = r.DesktopHeight = 768;
    r.Depth = 16;
    r.Variant = 1;
    r.Refresh = 60, r.LineFrequency = 48, r.PixelClock = 65000;
    r.HFrontPorch = 24, r.HSyncWidth = 136, r.HBackPorch = 160;
    r.VFrontPorch = 3, r.VSyncWidth = 6, r.VBackPorch = 29;
    return r;
  }
};

TEST_F(PrivateZoom, Lengths) {
  const miniporttest::RequestRow rows[] = {
      {kModeTiming, 139, 32, STATUS_BUFFER_TOO_SMALL, 0, "timing, short input"},
      {kModeTiming, 140, 31, STATUS_BUFFER_TOO_SMALL, 0, "timing, short output"},
      {kModeTiming, 140, 32, STATUS_INVALID_PARAMETER, 0, "timing of a zero record"},
      {kModeSelector, 3, 0, STATUS_BUFFER_TOO_SMALL, 0, "selector, short input"},
      {kPanZoom, 3, 0, STATUS_BUFFER_TOO_SMALL, 0, "pan, short input"},
      {kPanZoom, 4, 0, STATUS_INVALID_PARAMETER, 0, "pan without a span"},
      {kAdjustMode, 135, 136, STATUS_BUFFER_TOO_SMALL, 0, "adjust, short input"},
      {kAdjustMode, 136, 135, STATUS_BUFFER_TOO_SMALL, 0, "adjust, short output"},
  };
  CheckRows(rows, sizeof rows / sizeof rows[0]);
}

// {clock, width, front porch, sync, back porch, height, front porch, sync, back porch, flags for
// timing bits 1, 0, 2 and 3}: the standard timings of the size at the asked refresh; a refresh
// the desktop is not offered at, or a desktop nothing times, answers 87 and writes nothing; the
// adapter's configuration keeps no pair.
TEST_F(PrivateZoom, ModeTimingOfADesktop) {
  const struct {
    ULONG width, height, refresh;
    uint16_t expected[16];  // clock (two words), then the fourteen words
  } cases[] = {
      {1024, 768, 60, {65000 & 0xFFFF, 65000 >> 16, 1024, 24, 136, 160, 768, 3, 6, 29, 0, 0, 0, 0}},
      {800, 600, 60, {40000, 0, 800, 40, 128, 88, 600, 1, 4, 23, 0, 0, 1, 1}},
      {800, 600, 72, {50000, 0, 800, 56, 120, 64, 600, 37, 6, 23, 0, 0, 1, 1}},
      {1024, 768, 70, {75000 & 0xFFFF, 75000 >> 16, 1024, 24, 136, 144, 768, 3, 6, 29, 0, 0, 0, 0}},
      {640, 480, 60, {25175, 0, 640, 16, 96, 48, 480, 10, 2, 33, 0, 0, 0, 0}},
  };
  const DisplayConfiguration before = extension_->ModeState.Display;
  for (const auto& c : cases) {
    std::vector<uint8_t> in = TimingRequest(c.width, c.height, 16, c.refresh);
    uint16_t out[16];
    std::memset(out, 0xEE, sizeof out);
    ULONG_PTR returned = 0;
    ASSERT_EQ(Send(kModeTiming, in.data(), 140, out, 32, &returned), STATUS_SUCCESS) << c.width;
    EXPECT_EQ(returned, 32u);
    for (int i = 0; i < 14; ++i) EXPECT_EQ(out[i], c.expected[i]) << c.width << " word " << i;
  }
  EXPECT_EQ(std::memcmp(&extension_->ModeState.Display, &before, 32), 0);
  // The default monitor takes 1024 x 768 at 60 and 70 Hz only.
  for (ULONG refresh : {61u, 75u}) {
    std::vector<uint8_t> in = TimingRequest(1024, 768, 16, refresh);
    uint8_t out[32];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(Send(kModeTiming, in.data(), 140, out, 32), STATUS_INVALID_PARAMETER) << refresh;
    EXPECT_EQ(out[0], 0xEE) << "nothing written";
  }
  uint8_t out[32];
  std::vector<uint8_t> in;
  in = TimingRequest(2000, 1500, 16, 60);
  EXPECT_EQ(Send(kModeTiming, in.data(), 140, out, 32), STATUS_INVALID_PARAMETER);
}

// The selector is the zoom factor the current mode is set again with (1, 2 or 4); another factor,
// a head without a mode or a TV configuration answers 87.
TEST_F(PrivateZoom, SelectorZoomsTheCurrentMode) {
  VIDEO_PRIV_MODE_RECORD& head = extension_->Hal->HeadMode[0];
  const VIDEO_PRIV_MODE_RECORD saved = head;
  head.Width = 0;
  ULONG selector = 2;
  EXPECT_EQ(Send(kModeSelector, &selector, 4, nullptr, 0), STATUS_INVALID_PARAMETER) << "no mode";
  head = saved;
  SetMode(1024, 768, 16, 60);
  for (ULONG zoom : {2u, 4u, 1u}) {
    ASSERT_EQ(Send(kModeSelector, &zoom, 4, nullptr, 0), STATUS_SUCCESS) << zoom;
    EXPECT_EQ(chip_->Timing().zoom_x, zoom);
    EXPECT_EQ(chip_->Timing().zoom_y, zoom);
    EXPECT_EQ(chip_->Timing().width, 1024u);
  }
  selector = 3;
  EXPECT_EQ(Send(kModeSelector, &selector, 4, nullptr, 0), STATUS_INVALID_PARAMETER);
  DisplayConfiguration& display = extension_->ModeState.Display;
  const ULONG configuration = display.Configuration;
  display.Configuration = 64;
  selector = 2;
  EXPECT_EQ(Send(kModeSelector, &selector, 4, nullptr, 0), STATUS_INVALID_PARAMETER) << "TV";
  display.Configuration = configuration;
}

// What the request asks the chip layer: the records it programs and the display starts it sets.
struct ChipCall {
  ULONG slot;
  uintptr_t a, b;
  ULONG flags;
};
std::vector<ChipCall> g_chip_calls;
uint32_t RecordSetMode(VIDEO_PRIV_HAL_STATE* state, uintptr_t a, uintptr_t, uintptr_t) {
  g_chip_calls.push_back({4, a, 0, reinterpret_cast<const VIDEO_PRIV_MODE_RECORD*>(a)->ModeFlags});
  return state->Status;
}
uint32_t RecordDisplayStart(VIDEO_PRIV_HAL_STATE* state, uintptr_t x, uintptr_t y, uintptr_t) {
  g_chip_calls.push_back({7, x, y, 0});
  return state->Status;
}

// On a span each head shown on the second CRTC alone and in use (bit 22 without bits 21 and 20)
// is programmed again and its start moved by half its width (horizontal span, 4) or height
// (vertical span, 8); input 0 programs it once more with flags 0x100000 (0x180000 with bit 19).
// The first listed adapter starts shifted, so input 1 does nothing until input 0 has cleared
// the flag; a repeated input and any other input do nothing.
TEST_F(PrivateZoom, PanShiftOfASpan) {
  VIDEO_PRIV_HAL_STATE* hal = extension_->Hal;
  DisplayConfiguration& display = extension_->ModeState.Display;
  const ULONG configuration = display.Configuration;
  const VIDEO_PRIV_MODE_RECORD saved[2] = {hal->HeadMode[0], hal->HeadMode[1]};
  const VIDEO_PRIV_HAL_SLOT set_mode = hal->Slots[4], display_start = hal->Slots[7];
  hal->Slots[4] = RecordSetMode;
  hal->Slots[7] = RecordDisplayStart;
  ASSERT_TRUE(extension_->PanShifted) << "the first adapter starts shifted";
  const auto send = [&](ULONG input) {
    g_chip_calls.clear();
    EXPECT_EQ(Send(kPanZoom, &input, 4, nullptr, 0), STATUS_SUCCESS) << input;
  };
  VIDEO_PRIV_MODE_RECORD first = Xga(), second = Xga();
  first.ModeFlags = 0x1200000;    // first CRTC, analog output
  second.ModeFlags = 0x10400000;  // second CRTC, digital output
  hal->HeadMode[0] = first, hal->HeadMode[1] = second;
  display.Configuration = 4;
  send(1);
  EXPECT_TRUE(g_chip_calls.empty()) << "still shifted";
  send(5);
  EXPECT_TRUE(g_chip_calls.empty());
  EXPECT_TRUE(extension_->PanShifted);
  send(0);
  ASSERT_EQ(g_chip_calls.size(), 1u);
  EXPECT_EQ(g_chip_calls[0].slot, 4u);
  EXPECT_EQ(g_chip_calls[0].flags, 0x100000u) << "switched off";
  EXPECT_FALSE(extension_->PanShifted);
  send(0);
  EXPECT_TRUE(g_chip_calls.empty()) << "not shifted";
  const struct { ULONG configuration, x, y; } spans[] = {{4, 512, 0}, {8, 0, 384}, {12, 512, 384}};
  for (const auto& s : spans) {
    display.Configuration = s.configuration;
    send(1);
    ASSERT_EQ(g_chip_calls.size(), 2u) << s.configuration;
    EXPECT_EQ(g_chip_calls[0].slot, 4u);
    EXPECT_EQ(g_chip_calls[0].flags, 0x10400000u);
    EXPECT_EQ(g_chip_calls[1].slot, 7u);
    EXPECT_EQ(g_chip_calls[1].a, s.x) << s.configuration;
    EXPECT_EQ(g_chip_calls[1].b, s.y) << s.configuration;
    EXPECT_TRUE(extension_->PanShifted);
    send(1);
    EXPECT_TRUE(g_chip_calls.empty()) << "once";
    hal->HeadMode[1].ModeFlags = second.ModeFlags | 0x80000;
    send(0);
    ASSERT_EQ(g_chip_calls.size(), 1u);
    EXPECT_EQ(g_chip_calls[0].flags, 0x180000u) << "bit 19 kept";
    hal->HeadMode[1] = second;
  }
  // Heads also on the first CRTC, or unused, are left alone; two second-CRTC heads both move.
  for (ULONG flags : {0x600000u, 0x500000u}) {
    hal->HeadMode[1].ModeFlags = flags;
    send(1);
    EXPECT_TRUE(g_chip_calls.empty()) << std::hex << flags;
    send(0);
    EXPECT_TRUE(g_chip_calls.empty()) << std::hex << flags;
  }
  hal->HeadMode[0] = second, hal->HeadMode[1] = second;
  send(1);
  EXPECT_EQ(g_chip_calls.size(), 4u);
  send(0);
  EXPECT_EQ(g_chip_calls.size(), 2u);
  hal->Slots[4] = set_mode, hal->Slots[7] = display_start;
  hal->HeadMode[0] = saved[0], hal->HeadMode[1] = saved[1];
  display.Configuration = configuration;
  extension_->PanShifted = TRUE;
  hal->Status = 0;
}

// {record, operation, argument}: the operation's result and the 136 bytes, also when it fails.
TEST_F(PrivateZoom, AdjustModeSteps) {
  const struct {
    ULONG operation, argument;
    NTSTATUS expected;
    ULONG refresh, clock, h_front, v_back, timing_flags;
    const char* what;
  } cases[] = {
      {24, 0, STATUS_SUCCESS, 60, 65382, 32, 29, 0, "front porch one step wider"},
      {7, 1, STATUS_SUCCESS, 60, 65000, 24, 29, 4, "horizontal sync positive"},
      {29, 0, STATUS_SUCCESS, 60, 65076, 24, 30, 0, "vertical back porch one line more"},
      {2, 0, STATUS_INVALID_PARAMETER, 60, 65000, 24, 29, 0, "an unused code"},
      {39, 0, STATUS_INVALID_PARAMETER, 60, 65000, 24, 29, 0, "a code above 38"},
  };
  for (const auto& c : cases) {
    uint8_t in[136];
    const VIDEO_PRIV_MODE_RECORD xga = Xga();
    std::memcpy(in, &xga, 128);
    std::memcpy(in + 128, &c.operation, 4);
    std::memcpy(in + 132, &c.argument, 4);
    uint8_t out[136];
    std::memcpy(out, in, sizeof in);
    ULONG_PTR returned = 0;
    EXPECT_EQ(Send(kAdjustMode, out, 136, out, 136, &returned), c.expected) << c.what;
    EXPECT_EQ(returned, 136u) << c.what;
    const auto r = At<VIDEO_PRIV_MODE_RECORD>(out, 0);
    EXPECT_EQ(r.Refresh, c.refresh) << c.what;
    EXPECT_EQ(r.PixelClock, c.clock) << c.what;
    EXPECT_EQ(r.HFrontPorch, c.h_front) << c.what;
    EXPECT_EQ(r.VBackPorch, c.v_back) << c.what;
    EXPECT_EQ(r.TimingFlags, c.timing_flags) << c.what;
    EXPECT_EQ(At<ULONG>(out, 128), c.operation) << c.what;
  }
  // Interlace is refused for a mode 640 pixels wide.
  uint8_t in[136] = {};
  VIDEO_PRIV_MODE_RECORD vga = Xga();
  vga.Width = vga.DesktopWidth = 640;
  std::memcpy(in, &vga, 128);
  const ULONG code[2] = {12, 1};
  std::memcpy(in + 128, code, 8);
  EXPECT_EQ(Send(kAdjustMode, in, 136, in, 136), STATUS_INVALID_PARAMETER);
}

}  // namespace
