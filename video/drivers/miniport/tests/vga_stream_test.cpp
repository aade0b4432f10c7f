// The VGA command-stream interpreter's codes and the text mode set's graphics form and BIOS
// failures.
#include "vga_machine.h"

namespace {

class VgaStream : public vgatest::VgaMachine {};

TEST_F(VgaStream, EveryCodeOfTheStream) {
  SetIndexed(0x3CE, 8, 0xF0);
  const USHORT stream[] = {
      0x10, 0x3C4, 0x03,                          // byte output: sequencer index 3
      0x18, 0x3DA,                                // byte input, discarded
      0x1C, 0x3CC,                                // word input, discarded
      0xF5,                                       // nothing
      0x12, 0x3C5, 1,      0x0105,                // a block of one byte: 0x05
      0x14, 0x3CE, 0x1101,                        // word output: graphics 1 := 0x11
      0x16, 0x3CE, 2,      0x2202, 0x3303,        // a block of words: graphics 2, 3
      0x20, 0x3C4, 2,      1,      0x0F,   0x06,  // indexed words: sequencer 1 := 0x0F, 2 := 0x06
      0x21, 0x3C0, 2,      0x20,   0x00,   0x00,  // attribute style (through 0x3DA before)
      0x10, 0x3CE, 0x08,                          // graphics index 8
      0x22, 0x3CF, 0xCF,   0x05,                  // graphics 8: (0xF0 and 0xCF) xor 0x05
      0};
  In(0x3DA);
  ASSERT_TRUE(RunVgaCommandStream(extension_, stream));
  EXPECT_EQ(Indexed(0x3C4, 3), 0x05);
  EXPECT_EQ(Indexed(0x3CE, 1), 0x11);
  EXPECT_EQ(Indexed(0x3CE, 2), 0x22);
  EXPECT_EQ(Indexed(0x3CE, 3), 0x33);
  EXPECT_EQ(Indexed(0x3C4, 1), 0x0F);
  EXPECT_EQ(Indexed(0x3C4, 2), 0x06);
  EXPECT_EQ(Indexed(0x3CE, 8), 0xC5);

  // An unknown code fails the stream and stops it there.
  const USHORT unknown[] = {0x14, 0x3CE, 0x4401, 0x23, 0x3C4, 0x14, 0x3CE, 0x5501, 0};
  EXPECT_FALSE(RunVgaCommandStream(extension_, unknown));
  EXPECT_EQ(Indexed(0x3CE, 1), 0x44);
  const USHORT other[] = {0x30, 0x14, 0x3CE, 0x6601, 0};
  EXPECT_FALSE(RunVgaCommandStream(extension_, other));
  EXPECT_EQ(Indexed(0x3CE, 1), 0x44);
}

TEST_F(VgaStream, GraphicsFormAndBiosFailures) {
  const V310_VGA_MODE graphics = {0x80000000u, 4, 640, 480, {'H', 0}};
  ASSERT_EQ(SetVgaTextMode(extension_, &graphics, 0), 0u);
  EXPECT_EQ(extension_->Vga.Text.Valid, 1);
  EXPECT_EQ(extension_->Vga.Text.Flags, V310_TEXT_GRAPHICS | 1);
  EXPECT_EQ(extension_->Vga.Text.FontCode, 'H');
  EXPECT_EQ(extension_->Vga.Text.Width, 640);
  EXPECT_EQ(In(0x3CC), 0xE3) << "BIOS mode 0x12";
  EXPECT_EQ(Font(8, 16, 4096, 12 + 4096), STATUS_INVALID_PARAMETER) << "a graphics mode";

  // A failing BIOS call leaves the state as it was.
  extension_->Vga.Text.Valid = 0;
  for (int nth : {1, 2, 3}) {
    sim::FailCall("VideoPortInt10", 87, nth);
    EXPECT_EQ(SetVgaTextMode(extension_, &graphics, 0), 0x9006A000u) << "call " << nth;
    EXPECT_EQ(extension_->Vga.Text.Valid, 0);
    sim::ClearFaults();
  }
  sim::FailCall("VideoPortInt10", 87, 2);
  EXPECT_EQ(SetVgaTextMode(extension_, &kVgaTextMode80x25, 0), 0x9006A000u) << "the read-back";
  sim::ClearFaults();
  EXPECT_EQ(extension_->Vga.Text.Valid, 0);
  EXPECT_EQ(SetVgaTextMode(extension_, &kVgaTextMode80x25, 0), 0u);
  EXPECT_EQ(extension_->Vga.Text.Flags, 1) << "text; the entry's depth is not 1";
}

}  // namespace
