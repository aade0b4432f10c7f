// The return to 80 x 25 text (the reset request, the port driver's reset call, the hardware
// layer's restore step) and the text console's font, cursor and palette requests.
#include <algorithm>
#include <cstring>

#include "vga_machine.h"

namespace {

using vgatest::VgaMachine;

// Runs the miniport's way back to text mode and the text requests on a simulated VGA, then checks
// the chip's registers, its planes and the driver's own text state. Font, cursor and palette tests
// start with Reset(), because the reset fills Vga.Text, and font and cursor requests answer
// STATUS_NOT_IMPLEMENTED until it has. Refused requests are followed by reads showing that nothing
// changed. A second fixture at the end starts the adapter without the VGA windows, where the video
// BIOS sets the text mode and the text requests stay unavailable.
class VgaText : public VgaMachine {};

TEST_F(VgaText, RestoreStepLoadsTheTextRegisterSet) {
  PHAL state = extension_->Hal;
  // Width and DesktopHeight get nonzero values so that clearing them shows. Depth lies beyond the
  // cleared 16 bytes and must survive.
  state->HeadMode[0].Width = 1024;
  state->HeadMode[0].DesktopHeight = 768;
  state->HeadMode[0].Depth = 32;
  ASSERT_EQ(ChipRestoreVga(state), 0u);
  EXPECT_EQ(In(0x3CC), 0x67) << "miscellaneous output";
  // The comparison starts at index 1, so sequencer register 0 is not checked.
  const uint8_t sequencer[] = {0x20, 0x03, 0x00, 0x02};
  for (uint8_t i = 0; i < 4; ++i) EXPECT_EQ(Indexed(0x3C4, i + 1), sequencer[i]) << int{i};
  // Register 0x12 holds 0x8F and bit 1 of register 7 supplies bit 8, giving 0x18F = 399, that is
  // 400 lines. Register 9 holds 15 in its low five bits, so cells are 16 lines high and 400 / 16
  // gives 25 rows.
  const uint8_t crtc[25] = {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00,
                            0x4F, 0x0D, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x9C, 0x8E,
                            0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF};
  for (uint8_t i = 0; i < 25; ++i) EXPECT_EQ(Indexed(0x3D4, i), crtc[i]) << "CRTC " << int{i};
  // Entry 0x10 is 0x0C, with the blink bit (3) still set after this step alone. After the full
  // reset the next test expects that bit clear.
  const uint8_t attribute[20] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39,
                                 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08};
  for (uint8_t i = 0; i < 20; ++i) EXPECT_EQ(Attribute(i), attribute[i]) << "attribute " << int{i};
  const uint8_t graphics[9] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF};
  for (uint8_t i = 0; i < 9; ++i) EXPECT_EQ(Indexed(0x3CE, i), graphics[i]) << int{i};
  EXPECT_EQ(Indexed(0x3DE, 1), 0x88) << "CRTC extension 1: syncs on again";
  EXPECT_EQ(Indexed(0x3DE, 3), 0x00) << "VGA operation";
  EXPECT_EQ(Indexed(0x3DE, 0), 0x00);
  EXPECT_EQ(Indexed(0x3DE, 6), 0x00);
  EXPECT_EQ(state->HeadMode[0].Width, 0u) << "the mode is forgotten";
  EXPECT_EQ(state->HeadMode[0].DesktopHeight, 0u);
  EXPECT_EQ(state->HeadMode[0].Depth, 32u) << "only the first 16 bytes are cleared";
}

// The first half goes through the reset request. The second spoils the state by hand and calls
// HwResetHw directly, so each path must reach text mode by itself.
TEST_F(VgaText, ResetRequestAndPortResetReturnTo80x25Text) {
  // Kept for comparison: the reset may change bit 1 of this register for a while, but the other
  // seven bits must come back as they were.
  const uint8_t before = static_cast<uint8_t>(Chip()->ReadRegister(0x3DFF, 1));
  ASSERT_EQ(Reset(), STATUS_SUCCESS);
  std::vector<std::string> rows = Chip()->CaptureText();
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[0].size(), 80u);
  EXPECT_EQ(vgatest::Captured(), "VGA text mode, 80x25");
  EXPECT_EQ(Indexed(0x3DE, 3), 0x00) << "the chip in VGA operation";
  EXPECT_EQ(Chip()->ReadRegister(0x3DFF, 1) & 0x02, 0u) << "bit 1 of 0x3DFF set only meanwhile";
  EXPECT_EQ(Chip()->ReadRegister(0x3DFF, 1) & ~0x02u, before & ~0x02u);
  EXPECT_EQ(Indexed(0x3C4, 7) & 0x10, 0) << "sequencer 7 bit 4 cleared";
  EXPECT_EQ(Attribute(0x10) & 0x08, 0) << "no blinking: attribute mode control bit 3 cleared";
  EXPECT_EQ(Indexed(0x3C4, 6), 0x12) << "the extended-register reset stream ran";
  const V310_TEXT_STATE& t = extension_->Vga.Text;
  EXPECT_EQ(t.Valid, 1);
  EXPECT_EQ(t.Columns, 80);
  EXPECT_EQ(t.Rows, 25);
  EXPECT_EQ(t.Width, 720);
  EXPECT_EQ(t.Height, 400);
  EXPECT_EQ(t.RowBytes, 160);
  EXPECT_EQ(t.Window, 0x10000u);
  EXPECT_EQ(t.CursorEnabled, 1);
  EXPECT_FALSE(extension_->ModeSetSinceReset);

  // The port driver's reset after a mode set: text again, and FALSE (the BIOS finishes it).
  Out(0x3C4, 1);
  // Sequencer register 1 with bit 5 set blanks the screen. Together with the changes below it
  // removes what the first reset left, so the later checks cannot pass on old state.
  Out(0x3C5, 0x21);
  SetIndexed(0x3DE, 3, 0x83);
  extension_->Vga.Text.Valid = 0;
  extension_->ModeSetSinceReset = TRUE;
  extension_->Hal->HeadMode[0].ModeFlags = 0x1200000;
  EXPECT_FALSE(HwResetHw(extension_, 80, 25));
  EXPECT_EQ(Indexed(0x3DE, 3), 0x00);
  EXPECT_EQ(extension_->Vga.Text.Valid, 1);
  rows = Chip()->CaptureText();
  EXPECT_EQ(rows.size(), 25u);
  EXPECT_FALSE(extension_->ModeSetSinceReset);
}

TEST_F(VgaText, FontLoadSetsGlyphsRowsAndCursorLines) {
  EXPECT_EQ(Font(9, 16, 4096, 12 + 4096), STATUS_NOT_IMPLEMENTED) << "no text state yet";
  ASSERT_EQ(Reset(), STATUS_SUCCESS);
  // 256 glyphs of 16 lines: glyph c has line r = c ^ r.
  std::vector<UCHAR> data(12 + 4096);
  // The request holds width at byte 0, height at 2, glyph size at 4 and the glyphs from byte 8.
  const USHORT words[2] = {9, 16};
  const ULONG size = 4096;
  std::memcpy(data.data(), words, 4);
  std::memcpy(data.data() + 4, &size, 4);
  for (unsigned c = 0; c < 256; ++c)
    for (unsigned r = 0; r < 16; ++r) data[8 + 16 * c + r] = static_cast<UCHAR>(c ^ r);
  ASSERT_EQ(Send(IOCTL_VIDEO_LOAD_AND_SET_FONT, data.data(), 11 + size), STATUS_SUCCESS)
      << "12 + size - 1 bytes are enough";
  // Glyphs are packed 16 bytes apart in the request but 32 apart in plane 2: glyph 0x41 moves from
  // byte 8 + 1040 to offset 2080.
  for (unsigned c : {0x00u, 0x41u, 0xFFu})
    for (unsigned r = 0; r < 16; ++r)
      ASSERT_EQ(Plane(2, 32 * c + r), static_cast<uint8_t>(c ^ r)) << c << " line " << r;
  EXPECT_EQ(Plane(2, 32 * 0x41 + 16), 0) << "the 32-byte cell's rest is untouched";
  // A 9 x 16 font on the 720 x 400 screen: 25 rows of 80 columns.
  EXPECT_EQ(extension_->Vga.Text.Rows, 25);
  EXPECT_EQ(extension_->Vga.Text.Columns, 80);
  EXPECT_EQ(Indexed(0x3D4, 0x09) & 0x1F, 15);
  // 16 * 25 - 1 is 399, or 0x18F. This register holds only the low byte, 0x8F.
  EXPECT_EQ(Indexed(0x3D4, 0x12), (16 * 25 - 1) & 0xFF);
  // Loading a font also moves the cursor to the last two lines of the new cell: 14 and 15 here, 6
  // and 7 for the 8-line font.
  EXPECT_EQ(Indexed(0x3D4, 0x0B), 15);
  EXPECT_EQ(Indexed(0x3D4, 0x0A), 14);
  // Plane 2 is reached with another write mask and memory mapping. If these were not put back,
  // text written afterwards would miss its character and attribute planes.
  EXPECT_EQ(Indexed(0x3C4, 2), 0x03) << "text planes again";
  EXPECT_EQ(Indexed(0x3CE, 6), 0x0E);
  EXPECT_EQ(Chip()->CaptureText().size(), 25u);

  // An 8 x 8 font: 50 rows; 90 columns would be more than the 80 kept.
  ASSERT_EQ(Font(8, 8, 2048, 12 + 2048), STATUS_SUCCESS);
  EXPECT_EQ(extension_->Vga.Text.Rows, 50);
  EXPECT_EQ(extension_->Vga.Text.Columns, 80);
  EXPECT_EQ(Indexed(0x3D4, 0x09) & 0x1F, 7);
  EXPECT_EQ(Indexed(0x3D4, 0x0B), 7);
  EXPECT_EQ(Indexed(0x3D4, 0x0A), 6);
  EXPECT_EQ(Chip()->CaptureText().size(), 50u);
}

TEST_F(VgaText, FontRequestsRefusedWithTheirCodes) {
  ASSERT_EQ(Reset(), STATUS_SUCCESS);
  // `size` is the glyph size announced in the request and `length` the buffer length passed with
  // it. In the wrapping case 12 + 0xFFFFFFFF - 1 becomes 10 in 32 bits, which a 4108-byte buffer
  // would seem to satisfy, so the check must not rely on that sum.
  const struct {
    const char* what;
    USHORT width, height;
    ULONG size, length;
    NTSTATUS expected;
  } cases[] = {
      {"below 12 bytes", 8, 16, 0, 11, STATUS_BUFFER_TOO_SMALL},
      {"below 12 + size - 1", 8, 16, 4096, 10 + 4096, STATUS_BUFFER_TOO_SMALL},
      {"header and glyphs alone", 8, 16, 4096, 8 + 4096, STATUS_BUFFER_TOO_SMALL},
      {"width 7", 7, 16, 4096, 12 + 4096, STATUS_INVALID_PARAMETER},
      {"width 10", 10, 16, 4096, 12 + 4096, STATUS_INVALID_PARAMETER},
      {"height 33", 8, 33, 33 * 256, 12 + 33 * 256, STATUS_INVALID_PARAMETER},
      {"height 0", 8, 0, 0, 12, STATUS_INVALID_PARAMETER},
      {"size below height x 256", 8, 16, 4095, 12 + 4095, STATUS_BUFFER_TOO_SMALL},
      {"size wrapping the length", 8, 16, 0xFFFFFFFFu, 12 + 4096, STATUS_BUFFER_TOO_SMALL},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Font(c.width, c.height, c.size, c.length), c.expected) << c.what;
  EXPECT_EQ(extension_->Vga.Text.FontHeight, 0) << "nothing stored";
  EXPECT_EQ(extension_->Vga.Text.Rows, 25);
  extension_->Vga.Text.Flags |= V310_TEXT_GRAPHICS;
  EXPECT_EQ(Font(8, 16, 4096, 12 + 4096), STATUS_INVALID_PARAMETER) << "in a graphics mode";
}

TEST_F(VgaText, CursorShapeAndPlace) {
  VIDEO_CURSOR_ATTRIBUTES a = {};
  VIDEO_CURSOR_POSITION p = {};
  EXPECT_EQ(videotest::QueryCursorAttributes(&a), STATUS_NOT_IMPLEMENTED) << "no text state";
  EXPECT_EQ(videotest::SetCursorPosition(1, 1), STATUS_NOT_IMPLEMENTED);
  ASSERT_EQ(Reset(), STATUS_SUCCESS);
  // A reset alone leaves FontHeight at 0, so a font is loaded to give the cursor lines a 16-line
  // cell.
  ASSERT_EQ(Font(9, 16, 4096, 12 + 4096), STATUS_SUCCESS);

  // Start line 13, end line 20 with a 16-line font: the end line programmed is 15.
  Out(0x3D4, 0x0A);
  // Bits 7-6 are set by hand to show that the cursor request keeps them.
  Out(0x3D5, 0xC0 | 0x05);
  a = {};
  // In this structure Height carries the cursor's start line and Width its end line.
  a.Height = 13, a.Width = 20, a.Enable = 1;
  ASSERT_EQ(videotest::SetCursorAttributes(a), STATUS_SUCCESS);
  EXPECT_EQ(Indexed(0x3D4, 0x0A), 0xC0 | 13) << "bits 7-6 kept, bit 5 clear while enabled";
  EXPECT_EQ(Indexed(0x3D4, 0x0B) & 0x1F, 15);
  VIDEO_CURSOR_ATTRIBUTES q = {};
  ULONG_PTR returned = 0;
  ASSERT_EQ(Send(IOCTL_VIDEO_QUERY_CURSOR_ATTR, nullptr, 0, &q, sizeof q, &returned),
            STATUS_SUCCESS);
  EXPECT_EQ(returned, 10u);
  EXPECT_EQ(q.Height, 13);
  // The query returns the requested 20 although the register holds 15, so it cannot be answered
  // from the register.
  EXPECT_EQ(q.Width, 20);
  EXPECT_EQ(q.Enable, 1);
  // An end line above the start line is accepted and programmed as given.
  a.Enable = 0, a.Width = 3;
  ASSERT_EQ(videotest::SetCursorAttributes(a), STATUS_SUCCESS);
  EXPECT_EQ(Indexed(0x3D4, 0x0A), 0xC0 | 0x20 | 13) << "disabled";
  EXPECT_EQ(Indexed(0x3D4, 0x0B) & 0x1F, 3);

  // The two limits differ: the end line may exceed the font height, as 20 did, but not 31, while
  // the start line must lie inside the cell.
  const struct {
    const char* what;
    USHORT start, end;
  } refused[] = {{"end line 32", 2, 32}, {"start line at the font height", 16, 4}};
  for (const auto& c : refused) {
    a.Height = c.start, a.Width = c.end;
    EXPECT_EQ(videotest::SetCursorAttributes(a), STATUS_INVALID_PARAMETER) << c.what;
  }
  EXPECT_EQ(Send(IOCTL_VIDEO_SET_CURSOR_ATTR, &a, 9), STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(Send(IOCTL_VIDEO_QUERY_CURSOR_ATTR, nullptr, 0, &q, 9), STATUS_BUFFER_TOO_SMALL);

  // Row 2, column 5: cell 165.
  ASSERT_EQ(videotest::SetCursorPosition(5, 2), STATUS_SUCCESS);
  EXPECT_EQ(Indexed(0x3D4, 0x0E) << 8 | Indexed(0x3D4, 0x0F), 165);
  ASSERT_EQ(videotest::QueryCursorPosition(&p), STATUS_SUCCESS);
  EXPECT_EQ(p.Column, 5);
  EXPECT_EQ(p.Row, 2);
  ASSERT_EQ(videotest::SetCursorPosition(79, 24), STATUS_SUCCESS);
  // The last cell is 1999, or 0x7CF, so both location registers hold a nonzero byte.
  EXPECT_EQ(Indexed(0x3D4, 0x0E) << 8 | Indexed(0x3D4, 0x0F), 80 * 24 + 79);
  const struct { SHORT column, row; } outside[] = {{80, 0}, {0, 25}, {-1, 0}, {0, -1}};
  for (const auto& c : outside)
    EXPECT_EQ(videotest::SetCursorPosition(c.column, c.row), STATUS_INVALID_PARAMETER)
        << c.column << "," << c.row;
  EXPECT_EQ(Indexed(0x3D4, 0x0E) << 8 | Indexed(0x3D4, 0x0F), 80 * 24 + 79) << "unchanged";
  EXPECT_EQ(Send(IOCTL_VIDEO_SET_CURSOR_POSITION, &p, 3), STATUS_BUFFER_TOO_SMALL);
  extension_->Vga.Text.Flags |= V310_TEXT_GRAPHICS;
  EXPECT_EQ(videotest::SetCursorPosition(1, 1), STATUS_INVALID_PARAMETER) << "graphics mode";
}

TEST_F(VgaText, PaletteRegisters) {
  ASSERT_EQ(Reset(), STATUS_SUCCESS);
  ASSERT_EQ(videotest::SetPaletteRegisters(2, {0x3F, 0x107}), STATUS_SUCCESS);
  EXPECT_EQ(Attribute(2), 0x3F);
  EXPECT_EQ(Attribute(3), 0x07) << "the colour's low byte";
  EXPECT_EQ(Attribute(4), 0x04) << "the next register untouched";
  // Reading 0x3DA makes the attribute controller expect an index again, so the next read of 0x3C0
  // returns the index with its display-enable bit 5.
  In(0x3DA);
  EXPECT_EQ(In(0x3C0) & 0x20, 0x20) << "the display on again at the end";
  ASSERT_EQ(videotest::SetPaletteRegisters(15, {0x21}), STATUS_SUCCESS);
  EXPECT_EQ(Attribute(15), 0x21);
  EXPECT_EQ(videotest::SetPaletteRegisters(15, {1, 2}), STATUS_INVALID_PARAMETER)
      << "past register 15";
  // The words are the entry count, the first register and then the colours.
  const USHORT none[3] = {0, 0, 1};
  EXPECT_EQ(Send(IOCTL_VIDEO_SET_PALETTE_REGISTERS, none, sizeof none), STATUS_INVALID_PARAMETER)
      << "no entries";
  // The low byte of 256 is 0, so a truncated index would write register 0. The last check of this
  // test reads that register.
  EXPECT_EQ(videotest::SetPaletteRegisters(256, {1}), STATUS_INVALID_PARAMETER);
  const USHORT short_data[3] = {3, 0, 1};  // three entries announced, one given
  // Three entries need 4 + 3 * 2 = 10 bytes, and only 6 are sent.
  EXPECT_EQ(Send(IOCTL_VIDEO_SET_PALETTE_REGISTERS, short_data, sizeof short_data),
            STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(Send(IOCTL_VIDEO_SET_PALETTE_REGISTERS, short_data, 5), STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(Attribute(15), 0x21) << "nothing written by a refused request";
  EXPECT_EQ(Attribute(0), 0x00);
}

}  // namespace

namespace {

// As the adapter starts on this chip: no VGA windows mapped, so no emulator entries either.
class VgaWithoutSaveArea : public miniporttest::StartedMiniport {};

TEST_F(VgaWithoutSaveArea, ResetGivesBiosTextAndTheTextRequestsAnswerOne) {
  StartOne("v310rkm-vga-bios");
  ASSERT_FALSE(extension_->VgaSaveAreaMapped);
  sim::VideoChip* chip =
      sim::FindVideoChipModels(sim::Machine::Current())->Find(sim::PciLocation{0, 0, 5, 0});
  // Selects extension register 3 and takes the chip out of VGA operation, so the zero read after
  // the reset is the reset's work.
  chip->WriteRegister(0x1FDE, 1, 3);
  chip->WriteRegister(0x1FDF, 1, 0x83);
  ASSERT_EQ(videotest::SendVideoRequest(IOCTL_VIDEO_RESET_DEVICE, nullptr, 0, nullptr, 0),
            STATUS_SUCCESS);
  EXPECT_EQ(chip->CaptureText().size(), 25u) << "text mode 3 through the video BIOS";
  EXPECT_EQ(vgatest::Captured(), "VGA text mode, 80x25");
  // The index is selected again because the reset may have left another one in place.
  chip->WriteRegister(0x1FDE, 1, 3);
  EXPECT_EQ(chip->ReadRegister(0x1FDF, 1), 0u) << "VGA operation";
  VIDEO_CURSOR_POSITION p = {};
  EXPECT_EQ(videotest::QueryCursorPosition(&p), STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(videotest::SetPaletteRegisters(0, {1}), STATUS_NOT_IMPLEMENTED);
  std::vector<UCHAR> s(263704);
  ULONG length = 0;
  EXPECT_EQ(videotest::SaveHardwareState(&s, &length), STATUS_NOT_IMPLEMENTED);
}

}  // namespace
