// The VGA text mode set through the video BIOS, and the return of the adapter to 80 x 25 text
// when the system takes the screen back.
#include <cstring>

#include "miniport.h"
#include "vga.h"

// Flags bit 30 sends SetVgaTextMode down its text path, BIOS mode 3. At 80 x 25, the 720 x 400
// dots give cells 9 wide and 16 high.
const V310_VGA_MODE kVgaTextMode80x25 = {0xC0000000u, 4, 720, 400, {0, 0}};

namespace {

// Registers not passed go in as 0. out_eax is written only when the call succeeds, so its caller
// must preset it.
BOOLEAN VtBios(PV310_VGA_EXTENSION e, ULONG eax, ULONG ebx = 0, ULONG ecx = 0,
               ULONG* out_eax = nullptr) {
  VIDEO_X86_BIOS_ARGUMENTS r = {};
  r.Eax = eax, r.Ebx = ebx, r.Ecx = ecx;
  if (VideoPortInt10(e, &r) != NO_ERROR) return FALSE;
  if (out_eax) *out_eax = r.Eax;
  return TRUE;
}

}  // namespace

ULONG SetVgaTextMode(PV310_VGA_EXTENSION extension, const V310_VGA_MODE* mode, ULONG index) {
  PHAL state = extension->Hal;
  state->Status = 0;
  const bool text = (mode->Flags & 0x40000000u) != 0;
  const USHORT font = mode->FontCodes[index & 1];
  const ULONG bios_mode = text ? 3 : 0x12;
  if (!text) {
    // The scan lines and font the graphics mode is to use.
    BOOLEAN ok = VtBios(extension, 0x1203, 0xA2);
    if (ok && mode->Width == 640) ok = VtBios(extension, font == 'H' ? 0x1201 : 0x1200, 0xA3);
    if (ok) ok = VtBios(extension, 0x1203, 0xA4, 0);
    if (!ok) return ChipRaise(state, V310_VGA_BIOS_FAILED);
  }
  // Success from the set call is not enough: function 0x0F reads the current mode back, and its
  // low byte must be 3 or 0x12.
  ULONG eax = 0;
  if (!VtBios(extension, bios_mode) || !VtBios(extension, 0x0F00, 0, 0, &eax) ||
      (eax & 0xFF) != bios_mode)
    return ChipRaise(state, V310_VGA_BIOS_FAILED);
  RunVgaCommandStream(extension, kVgaExtendedResetStream);
  VgaWriteIndexed(extension, 0x3C4, 7,
                  static_cast<UCHAR>(VgaReadIndexed(extension, 0x3C4, 7) & ~0x10));
  // Reading 0x3DA makes the next 0x3C0 write an index. It is repeated before the write-back so
  // that 0x30 lands as index 0x10 again and the following byte as its data.
  VgaIn(extension, 0x3DA);
  VgaOut(extension, 0x3C0, 0x30);  // attribute mode control, display kept on
  const UCHAR control = VgaIn(extension, 0x3C1);
  VgaIn(extension, 0x3DA);
  VgaOut(extension, 0x3C0, 0x30);
  // With bit 3 (blink) clear, attribute bit 7 selects a bright background.
  VgaOut(extension, 0x3C0, static_cast<UCHAR>(control & ~0x08));
  if (HalFailed(state->Status)) return state->Status;
  V310_TEXT_STATE& t = extension->Vga.Text;
  // FontHeight and the cursor fields start at 0; VgaLoadFont fills in the height.
  std::memset(&t, 0, sizeof t);
  t.Valid = 1;
  t.Flags = static_cast<UCHAR>((text ? 0 : V310_TEXT_GRAPHICS) | (mode->Depth != 1 ? 1 : 0));
  t.Depth = static_cast<USHORT>(mode->Depth);
  t.One = 1;
  t.Columns = 80, t.Rows = 25;
  t.Width = static_cast<USHORT>(mode->Width), t.Height = static_cast<USHORT>(mode->Height);
  // 80 cells of two bytes, character and attribute.
  t.RowBytes = 160;
  t.Window = 0x10000;
  t.FontCode = font;
  t.CursorEnabled = 1;
  extension->ModeSetSinceReset = FALSE;
  return state->Status;
}

// The chip is restored before any mode set, and a failure there ends the return. Without VGA ports
// only BIOS mode 3 is asked for, and the text state is left alone.
ULONG ReturnVgaToText(PV310_VGA_EXTENSION extension) {
  PHAL state = extension->Hal;
  if (!(state->StateBits & HAL_STATE_VGA_FUNCTION)) return 0;
  const ULONG status = ChipRestoreVga(state);
  if (HalFailed(status)) return status;
  if (VgaPortsPresent(extension)) return SetVgaTextMode(extension, &kVgaTextMode80x25, 0);
  VIDEO_X86_BIOS_ARGUMENTS r = {};
  r.Eax = 3;
  return VideoPortInt10(extension, &r) == NO_ERROR ? 0 : ChipRaise(state, V310_VGA_BIOS_FAILED);
}

void RestoreVgaTextMode(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  ReturnVgaToText(extension);
}
