// The private requests that read the mode lists and the display configuration, and those that
// move the display start and synchronise the heads, sent as the display driver sends them.
#include "crtc.h"
#include "miniport_private_test_fixture.h"

namespace {

constexpr ULONG kModeLists = 0x232110, kResolution = 0x232210, kModeHeader = 0x232218;
constexpr ULONG kDisplayStart = 0x232124, kSyncHeads = 0x232258;

// The built-in resolutions, in their order.
constexpr ULONG kBuiltInSizes[30][2] = {
    {640, 480},   {720, 480},   {720, 576},   {768, 576},   {800, 600},   {848, 480},
    {856, 480},   {1024, 768},  {1024, 1280}, {1024, 1536}, {1152, 864},  {1200, 1600},
    {1280, 720},  {1280, 800},  {1280, 1024}, {1360, 766},  {1600, 1024}, {1600, 1200},
    {1600, 1280}, {1792, 1344}, {1800, 1440}, {1856, 1392}, {1920, 1034}, {1920, 1080},
    {1920, 1200}, {1920, 1440}, {2048, 1536}, {320, 200},   {320, 240},   {512, 384}};

using PrivateModeTables = miniporttest::StartedAdapter;

TEST_F(PrivateModeTables, Lengths) {
  const miniporttest::RequestRow rows[] = {
      {kModeLists, 0, 15, STATUS_BUFFER_TOO_SMALL, 0, "list sizes, short output"},
      {kModeLists, 0, 16, STATUS_SUCCESS, 16, "list sizes"},
      {kModeLists, 3, 16, STATUS_SUCCESS, 16, "input below 4 bytes: list sizes"},
      {kModeLists, 4, 31 * 4 - 1, STATUS_BUFFER_TOO_SMALL, 0, "widths, short output"},
      {kModeLists, 4, 31 * 4, STATUS_SUCCESS, 31 * 4, "widths"},
      {kResolution, 3, 4, STATUS_BUFFER_TOO_SMALL, 0, "resolution, short input"},
      {kResolution, 4, 3, STATUS_BUFFER_TOO_SMALL, 0, "resolution, short output"},
      {kModeHeader, 0, 31, STATUS_BUFFER_TOO_SMALL, 0, "header, short output"},
      {kModeHeader, 0, 32, STATUS_SUCCESS, 32, "header"},
      {kDisplayStart, 15, 0, STATUS_BUFFER_TOO_SMALL, 0, "display start, short input"},
  };
  CheckRows(rows, sizeof rows / sizeof rows[0]);
  const ULONG list = 4;
  ULONG out[4] = {};
  EXPECT_EQ(Send(kModeLists, &list, 4, out, sizeof out), STATUS_INVALID_PARAMETER);
}

// Without registry lists: the 30 built-in resolutions, each list ended by a 0, the depths as
// bytes; the size table starts with the resolutions.
TEST_F(PrivateModeTables, ListsOfTheBuiltInModes) {
  ULONG counts[4] = {};
  ASSERT_EQ(Send(kModeLists, nullptr, 0, counts, 16), STATUS_SUCCESS);
  EXPECT_EQ(counts[0], 31u);
  EXPECT_EQ(counts[1], 31u);
  ASSERT_GE(counts[2], 2u);
  EXPECT_LE(counts[2], 6u);
  EXPECT_GE(counts[3], 30u);
  for (ULONG list = 0; list < 2; ++list) {
    ULONG values[31] = {};
    ULONG_PTR returned = 0;
    ASSERT_EQ(Send(kModeLists, &list, 4, values, sizeof values, &returned), STATUS_SUCCESS);
    EXPECT_EQ(returned, sizeof values);
    for (ULONG i = 0; i < 30; ++i) EXPECT_EQ(values[i], kBuiltInSizes[i][list]) << list << i;
    EXPECT_EQ(values[30], 0u);
  }
  uint8_t depths[8];
  std::memset(depths, 0xEE, sizeof depths);
  const ULONG two = 2;
  ULONG_PTR returned = 0;
  ASSERT_EQ(Send(kModeLists, &two, 4, depths, sizeof depths, &returned), STATUS_SUCCESS);
  EXPECT_EQ(returned, counts[2]);
  const std::vector<uint8_t> built_in = {8, 15, 16, 24, 32};
  for (ULONG i = 0; i + 1 < counts[2]; ++i)
    EXPECT_NE(std::find(built_in.begin(), built_in.end(), depths[i]), built_in.end()) << i;
  EXPECT_EQ(depths[counts[2] - 1], 0);
  const ULONG three = 3;
  std::vector<ULONG> sizes(2 * counts[3]);
  ASSERT_EQ(Send(kModeLists, &three, 4, sizes.data(), 8 * counts[3], &returned), STATUS_SUCCESS);
  EXPECT_EQ(returned, 8 * counts[3]);
  for (ULONG i = 0; i < 30; ++i) {
    EXPECT_EQ(sizes[2 * i], kBuiltInSizes[i][0]) << i;
    EXPECT_EQ(sizes[2 * i + 1], kBuiltInSizes[i][1]) << i;
  }
  EXPECT_EQ(Send(kModeLists, &three, 4, sizes.data(), 8 * counts[3] - 1), STATUS_BUFFER_TOO_SMALL);
}

// The display driver asks for the size list with 1024 bytes and finds each mode's size at the
// index its attribute bits 16-22 give.
TEST_F(PrivateModeTables, ModeInformationIndexesTheSizeList) {
  const ULONG three = 3;
  ULONG sizes[256] = {};
  ASSERT_EQ(Send(kModeLists, &three, 4, sizes, sizeof sizes), STATUS_SUCCESS);
  const std::vector<VIDEO_MODE_INFORMATION> modes = StandardModes();
  ASSERT_FALSE(modes.empty());
  for (const VIDEO_MODE_INFORMATION& m : modes) {
    const ULONG index = (m.DriverSpecificAttributeFlags >> 16) & 0x7F;
    if (index == 0x7F || (m.DriverSpecificAttributeFlags & 0x8000)) continue;
    EXPECT_EQ(sizes[2 * index], m.VisScreenWidth) << m.ModeIndex;
    EXPECT_EQ(sizes[2 * index + 1], m.VisScreenHeight) << m.ModeIndex;
  }
}

TEST_F(PrivateModeTables, ResolutionByIndexAndTheConfigurationHeader) {
  const struct {
    ULONG index, answer;
  } cases[] = {{0, 640u << 16 | 480}, {7, 1024u << 16 | 768}, {29, 512u << 16 | 384}, {30, 0}};
  for (const auto& c : cases) {
    ULONG out = 0xEEEEEEEE;
    ULONG_PTR returned = 0;
    ASSERT_EQ(Send(kResolution, &c.index, 4, &out, 4, &returned), STATUS_SUCCESS) << c.index;
    EXPECT_EQ(returned, 4u);
    EXPECT_EQ(out, c.answer) << c.index;
  }
  uint8_t header[32] = {};
  ASSERT_EQ(Send(kModeHeader, nullptr, 0, header, 32), STATUS_SUCCESS);
  EXPECT_EQ(std::memcmp(header, &extension_->ModeState.Display, 32), 0);
}

// {value, x, y, head}: history event 54; a non-zero value becomes the head's surface origin
// (record byte 100), 0 keeps it; the start moves to (x, y); a head above 1 answers 87.
TEST_F(PrivateModeTables, DisplayStartMoves) {
  VIDEO_PRIV_HAL_STATE* hal = extension_->Hal;
  ULONG in[4] = {0x1234, 64, 32, 0};
  ASSERT_EQ(Send(kDisplayStart, in, 16, nullptr, 0), STATUS_SUCCESS);
  uint32_t origin = 0;
  std::memcpy(&origin, reinterpret_cast<const uint8_t*>(&hal->HeadMode[0]) + 100, 4);
  EXPECT_EQ(origin, 0x1234u);
  EXPECT_EQ(hal->HeadMode[0].ViewX, 64u);
  EXPECT_EQ(hal->HeadMode[0].ViewY, 32u);
  const V310_HISTORY& history = *extension_->History;
  EXPECT_EQ(history.Events[(history.Next + V310_HISTORY_ENTRIES - 1) % V310_HISTORY_ENTRIES], 54u);
  ULONG keep[4] = {0, 8, 4, 1};
  ASSERT_EQ(Send(kDisplayStart, keep, 16, nullptr, 0), STATUS_SUCCESS);
  EXPECT_EQ(hal->HeadMode[0].Origin, 0x1234u);
  EXPECT_EQ(hal->HeadMode[0].ViewX, 8u);
  ULONG bad[4] = {0x99, 1, 1, 2};
  EXPECT_EQ(Send(kDisplayStart, bad, 16, nullptr, 0), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(hal->HeadMode[0].ViewX, 8u) << "nothing moved";
}

// The current mode goes to every listed adapter (one here), which is marked synchronised (state
// bit 31) with CRTC extension 1 bits 0x88 set and DAC line 6 pulsed back high; once the first
// adapter is synchronised the request does nothing.
TEST_F(PrivateModeTables, HeadsSynchronisedOnce) {
  VIDEO_PRIV_HAL_STATE* hal = extension_->Hal;
  for (const VIDEO_MODE_INFORMATION& m : StandardModes())
    if (m.VisScreenWidth == 1024 && m.VisScreenHeight == 768 && m.BitsPerPlane == 16) {
      VIDEO_MODE mode = {m.ModeIndex};
      ASSERT_EQ(Send(IOCTL_VIDEO_SET_CURRENT_MODE, &mode, sizeof mode, nullptr, 0), 0);
      break;
    }
  SetIndexedBits(hal, CRTC_EXT, 1, 0x88, 0);
  SetDacBits(hal, 0x2A, 0x40, 0);
  SetDacBits(hal, 0x2B, 0x40, 0);
  hal->Status = 0;
  ASSERT_EQ(Send(kSyncHeads, nullptr, 0, nullptr, 0), STATUS_SUCCESS);
  UCHAR line[2] = {};
  ChipReadDacIndexed(hal, 0x2A, &line[0]);
  ChipReadDacIndexed(hal, 0x2B, &line[1]);
  EXPECT_EQ(line[0] & 0x40, 0x40) << "line 6 driven";
  EXPECT_EQ(line[1] & 0x40, 0x40) << "line 6 high after the pulse";
  EXPECT_EQ(hal->StateBits & 0x80000000u, 0x80000000u);
  EXPECT_EQ(ReadIndexedByte(hal, CRTC_EXT, 1) & 0x88, 0x88);
  EXPECT_EQ(hal->HeadMode[0].Width, 1024u) << "the mode programmed again";
  SetIndexedBits(hal, CRTC_EXT, 1, 0x88, 0);
  ASSERT_EQ(Send(kSyncHeads, nullptr, 0, nullptr, 0), STATUS_SUCCESS);
  EXPECT_EQ(ReadIndexedByte(hal, CRTC_EXT, 1) & 0x88, 0) << "synchronised already";
}

}  // namespace
