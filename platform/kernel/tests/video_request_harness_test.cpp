// The standard palette, colour, cursor, font and hardware-state requests reach a miniport through
// the video port with the records and lengths a display driver gives them.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel_service.h"
#include "sim/machine/faults.h"
#include "sim/testing/machine_folder.h"
#include "video_request_harness.h"
#include "winplat/kernel_sim.h"

namespace {

// Sends palette, colour, font, cursor and hardware-state requests to a test miniport and checks
// the bytes and lengths it received. The fixture describes a machine with a PCI video chip tied to
// the vidtest service, then installs and starts that service. A test sends one request through the
// harness and then calls Last(), which asks the miniport what it saw. Last() has to come before
// the next request, because the miniport's record covers just the latest one.
constexpr ULONG kLastRequest = 0x232040;  // the test miniport's record of the last request

// Filled as raw bytes by the miniport, so the field order and sizes (12 + 64 = 76 bytes) must
// match what it writes.
struct LastRequest {
  ULONG code, input_length, output_length;
  // Holds just the start of a long request: the font request is 4104 bytes, so input_length can
  // exceed this array.
  UCHAR input[64];
};

class VideoRequestHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    simtest::MachineDescription d;
    d.VirtualClock().MemorySize("16M");
    d.Pci("00:05.0").VideoChip("4M");
    d.Set({{"pnp 0000:00:05.0", "service", "vidtest"}});
    folder_.Open("video-requests", d);
    ASSERT_EQ(kerneltest::InstallKernelService("vidtest.sys", "vidtest"), 0u);
    ASSERT_EQ(kerneltest::StartService("vidtest"), 0u);
  }
  // Runs even when an ASSERT in SetUp fails, hence the check that the driver is loaded before
  // stopping it.
  void TearDown() override {
    sim::ClearFaults();
    if (winkernel::DriverLoaded("vidtest.sys")) kerneltest::StopService("vidtest");
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value; if the request
  // fails, the mismatch is reported and the test goes on.
  static LastRequest Last() {
    LastRequest last{};
    EXPECT_EQ(videotest::SendVideoRequest(kLastRequest, nullptr, 0, &last, sizeof last),
              STATUS_SUCCESS);
    return last;
  }
  simtest::MachineFolder folder_;
};

TEST_F(VideoRequestHarness, PaletteColourAndFontRecordsArriveWhole) {
  // Palette registers: 4 bytes of count and first entry, then a word a colour.
  ASSERT_EQ(videotest::SetPaletteRegisters(2, {0x11, 0x22, 0x33}), STATUS_SUCCESS);
  LastRequest last = Last();
  EXPECT_EQ(last.code, 0x00230418u);
  EXPECT_EQ(last.input_length, 10u);
  const UCHAR palette[10] = {3, 0, 2, 0, 0x11, 0, 0x22, 0, 0x33, 0};
  EXPECT_EQ(std::memcmp(last.input, palette, sizeof palette), 0);

  ASSERT_EQ(videotest::SetColorRegisters(16, {{1, 2, 3, 0}, {4, 5, 6, 0}}), STATUS_SUCCESS);
  last = Last();
  EXPECT_EQ(last.code, 0x0023041Cu);
  EXPECT_EQ(last.input_length, 12u);
  const UCHAR clut[12] = {2, 0, 16, 0, 1, 2, 3, 0, 4, 5, 6, 0};
  EXPECT_EQ(std::memcmp(last.input, clut, sizeof clut), 0);

  // A font of 256 glyphs 16 lines high: 8 bytes of header, then 4096 bytes.
  std::vector<UCHAR> glyphs(256 * 16, 0xA5);
  ASSERT_EQ(videotest::LoadFont(9, 16, glyphs), STATUS_SUCCESS);
  last = Last();
  EXPECT_EQ(last.code, 0x00230414u);
  EXPECT_EQ(last.input_length, 8u + 4096u);
  // Little-endian header: width 9, height 16, then the size 4096 = 0x1000 as 00 10 00 00; the
  // ninth byte is the first glyph byte.
  const UCHAR font[9] = {9, 0, 16, 0, 0x00, 0x10, 0, 0, 0xA5};
  EXPECT_EQ(std::memcmp(last.input, font, sizeof font), 0);
}

TEST_F(VideoRequestHarness, CursorRequestsSetAndQueryTheirRecords) {
  VIDEO_CURSOR_ATTRIBUTES attributes{};
  attributes.Width = 15;
  attributes.Height = 13;
  attributes.Enable = 1;
  ASSERT_EQ(videotest::SetCursorAttributes(attributes), STATUS_SUCCESS);
  EXPECT_EQ(Last().input_length, 10u);
  // Columns and rows count from zero, so 79, 24 is the last cell of an 80 by 25 screen.
  ASSERT_EQ(videotest::SetCursorPosition(79, 24), STATUS_SUCCESS);
  LastRequest last = Last();
  EXPECT_EQ(last.code, 0x00230430u);
  EXPECT_EQ(last.input_length, 4u);
  const UCHAR position[4] = {79, 0, 24, 0};
  EXPECT_EQ(std::memcmp(last.input, position, 4), 0);

  VIDEO_CURSOR_ATTRIBUTES back{};
  ASSERT_EQ(videotest::QueryCursorAttributes(&back), STATUS_SUCCESS);
  EXPECT_EQ(Last().output_length, 10u);
  EXPECT_EQ(back.Width, 15);
  EXPECT_EQ(back.Height, 13);
  EXPECT_EQ(back.Enable, 1);
  VIDEO_CURSOR_POSITION where{};
  ASSERT_EQ(videotest::QueryCursorPosition(&where), STATUS_SUCCESS);
  EXPECT_EQ(where.Column, 79);
  EXPECT_EQ(where.Row, 24);
}

TEST_F(VideoRequestHarness, HardwareStateIsSavedIntoTheCallersHeaderAndRestoredFromIt) {
  // The 0xEE fill shows that the 168 read from the header below was written by the save.
  std::vector<UCHAR> buffer(263704, 0xEE);
  ULONG length = 0;
  ULONG_PTR returned = 0;
  ASSERT_EQ(videotest::SaveHardwareState(&buffer, &length, &returned), STATUS_SUCCESS);
  EXPECT_EQ(returned, 16u) << "VIDEO_HARDWARE_STATE: the header's address and the length";
  EXPECT_EQ(Last().output_length, 16u);
  ULONG header_length;
  std::memcpy(&header_length, buffer.data(), 4);
  EXPECT_EQ(header_length, 168u);
  EXPECT_EQ(length, 168u);
  ASSERT_EQ(videotest::RestoreHardwareState(&buffer, length), STATUS_SUCCESS);
  LastRequest last = Last();
  EXPECT_EQ(last.code, 0x00230204u);
  EXPECT_EQ(last.input_length, 16u);
  ULONG restored_length;
  // The record is an 8-byte pointer, a 4-byte length and 4 bytes of padding, so the length sits at
  // offset 8.
  std::memcpy(&restored_length, last.input + 8, 4);
  EXPECT_EQ(restored_length, 168u);

  // Too small an answer buffer: the miniport's error comes back.
  std::vector<UCHAR> tiny(8);
  EXPECT_NE(videotest::SaveHardwareState(&tiny, &length), STATUS_SUCCESS);
}

}  // namespace
