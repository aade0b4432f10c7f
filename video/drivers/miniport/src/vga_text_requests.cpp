// The text-mode requests: the font load, the text cursor's shape and place, and the attribute
// controller's palette registers.
#include <cstring>

#include "miniport.h"
#include "vga.h"

namespace {

// The CRTC's index port at the colour or the monochrome address.
ULONG VqCrtc(PV310_VGA_EXTENSION e) {
  // Bit 0 of the miscellaneous output register, read back at 0x3CC, selects the address. It is
  // read on each call, so the port follows a mode set that moves the CRTC.
  return (VgaIn(e, 0x3CC) & 1) ? 0x3D4 : 0x3B4;
}

void VqWriteCrtc(PV310_VGA_EXTENSION e, UCHAR index, UCHAR value) {
  VgaWriteIndexed(e, VqCrtc(e), index, value);
}
UCHAR VqReadCrtc(PV310_VGA_EXTENSION e, UCHAR index) {
  return VgaReadIndexed(e, VqCrtc(e), index);
}

// A text state in a text mode, or the request's answer.
VP_STATUS VqTextCheck(PV310_VGA_EXTENSION e) {
  // Valid is set by SetVgaTextMode once its mode set has succeeded, so the requests that depend on
  // rows, columns and font size are refused before that.
  if (!VgaPortsPresent(e) || !e->Vga.Text.Valid) return ERROR_INVALID_FUNCTION;
  if (e->Vga.Text.Flags & V310_TEXT_GRAPHICS) return ERROR_INVALID_PARAMETER;
  return NO_ERROR;
}

VP_STATUS VqQueryCursorAttributes(PV310_VGA_EXTENSION e, PVIDEO_REQUEST_PACKET packet) {
  if (packet->OutputBufferLength < sizeof(VIDEO_CURSOR_ATTRIBUTES))
    return ERROR_INSUFFICIENT_BUFFER;
  VIDEO_CURSOR_ATTRIBUTES out = {};
  // Height carries the cursor's first scan line and Width its last, the same meaning
  // VqSetCursorAttributes gives them.
  out.Height = e->Vga.Text.CursorStart;
  out.Width = e->Vga.Text.CursorEnd;
  out.Enable = e->Vga.Text.CursorEnabled;
  std::memcpy(packet->OutputBuffer, &out, sizeof out);
  packet->StatusBlock->Information = sizeof out;
  return NO_ERROR;
}

VP_STATUS VqSetCursorAttributes(PV310_VGA_EXTENSION e, PVIDEO_REQUEST_PACKET packet) {
  if (packet->InputBufferLength < sizeof(VIDEO_CURSOR_ATTRIBUTES)) return ERROR_INSUFFICIENT_BUFFER;
  VIDEO_CURSOR_ATTRIBUTES in;
  std::memcpy(&in, packet->InputBuffer, sizeof in);
  V310_TEXT_STATE& t = e->Vga.Text;
  // The first line must lie inside the glyph, so while FontHeight is 0 each shape is refused. The
  // last line need only fit the register's five bits.
  if (in.Height >= t.FontHeight || in.Width >= 32) return ERROR_INVALID_PARAMETER;
  t.CursorStart = static_cast<UCHAR>(in.Height);
  t.CursorEnd = static_cast<UCHAR>(in.Width);
  t.CursorEnabled = in.Enable;
  const UCHAR start = VqReadCrtc(e, 0x0A);
  // Bits 4-0 hold the first line and bit 5 switches the cursor off; bits 7-6 are kept as read.
  VqWriteCrtc(e, 0x0A,
              static_cast<UCHAR>((in.Height & 0x1F) | (start & 0xC0) | (in.Enable ? 0 : 0x20)));
  // The register gets at most the glyph's last line, while CursorEnd keeps the value asked for.
  // With a 16-line font, a Width of 31 writes 15 but is still reported as 31.
  const USHORT end = in.Width < t.FontHeight - 1 ? in.Width : t.FontHeight - 1;
  const UCHAR old_end = VqReadCrtc(e, 0x0B);
  VqWriteCrtc(e, 0x0B, static_cast<UCHAR>((old_end & 0xE0) | (end & 0x1F)));
  return NO_ERROR;
}

VP_STATUS VqQueryCursorPosition(PV310_VGA_EXTENSION e, PVIDEO_REQUEST_PACKET packet) {
  if (packet->OutputBufferLength < sizeof(VIDEO_CURSOR_POSITION)) return ERROR_INSUFFICIENT_BUFFER;
  VIDEO_CURSOR_POSITION out = {static_cast<SHORT>(e->Vga.Text.CursorColumn),
                               static_cast<SHORT>(e->Vga.Text.CursorRow)};
  std::memcpy(packet->OutputBuffer, &out, sizeof out);
  packet->StatusBlock->Information = sizeof out;
  return NO_ERROR;
}

VP_STATUS VqSetCursorPosition(PV310_VGA_EXTENSION e, PVIDEO_REQUEST_PACKET packet) {
  if (packet->InputBufferLength < sizeof(VIDEO_CURSOR_POSITION)) return ERROR_INSUFFICIENT_BUFFER;
  VIDEO_CURSOR_POSITION in;
  std::memcpy(&in, packet->InputBuffer, sizeof in);
  V310_TEXT_STATE& t = e->Vga.Text;
  // A negative column or row counts as a large one: it names no cell.
  const USHORT column = static_cast<USHORT>(in.Column), row = static_cast<USHORT>(in.Row);
  if (column >= t.Columns || row >= t.Rows) return ERROR_INVALID_PARAMETER;
  t.CursorColumn = column, t.CursorRow = row;
  // The CRTC takes the cursor as a cell offset, not a byte offset. With 80 columns, row 10 and
  // column 5 give 805, or 0x325: 0x25 goes to register 0x0F and 0x03 to 0x0E.
  const ULONG at = static_cast<ULONG>(row) * t.Columns + column;
  VqWriteCrtc(e, 0x0F, static_cast<UCHAR>(at));
  VqWriteCrtc(e, 0x0E, static_cast<UCHAR>(at >> 8));
  return NO_ERROR;
}

}  // namespace

// All checks come before the first change to the text state or the chip, so a refused font leaves
// both as they were.
VP_STATUS VgaLoadFont(PV310_VGA_EXTENSION e, PVIDEO_REQUEST_PACKET packet) {
  if (const VP_STATUS check = VqTextCheck(e)) return check;
  const ULONG length = packet->InputBufferLength;
  if (length < sizeof(VIDEO_LOAD_FONT_INFORMATION)) return ERROR_INSUFFICIENT_BUFFER;
  VIDEO_LOAD_FONT_INFORMATION in;
  // Only the fields ahead of Font are copied; the glyphs are read later straight from the input
  // buffer.
  std::memcpy(&in, packet->InputBuffer, offsetof(VIDEO_LOAD_FONT_INFORMATION, Font));
  // The sum is made in 64 bits so that a huge FontSize cannot wrap to a small length. The 1 taken
  // off is the first glyph byte, which the structure already counts.
  if (length < uint64_t{sizeof(VIDEO_LOAD_FONT_INFORMATION)} + in.FontSize - 1)
    return ERROR_INSUFFICIENT_BUFFER;
  // A height of 0 would leave no row to divide the screen into.
  if ((in.WidthInPixels != 8 && in.WidthInPixels != 9) || in.HeightInPixels > 32 ||
      in.HeightInPixels == 0)
    return ERROR_INVALID_PARAMETER;
  // One byte per row for 256 glyphs: a 16-line font needs 4096 bytes.
  if (in.FontSize < ULONG{in.HeightInPixels} * 256) return ERROR_INSUFFICIENT_BUFFER;
  V310_TEXT_STATE& t = e->Vga.Text;
  const USHORT height = in.HeightInPixels;
  t.FontHeight = height, t.FontWidth = in.WidthInPixels;
  // A 400-line screen holds 25 rows of a 16-line font or 50 of an 8-line one.
  t.Rows = static_cast<USHORT>(t.Height / height);
  const USHORT columns = static_cast<USHORT>(t.Width / in.WidthInPixels);
  // Columns can only shrink: 720 dots at 8 per cell would fit 90, but 80 stays.
  if (columns < t.Columns) t.Columns = columns;
  // The glyph writes must stay between the two streams: this one maps plane 2 at the window, and
  // the second brings the text cells back.
  RunVgaCommandStream(e, kVgaFontPlaneStream);
  const PUCHAR glyphs =
      static_cast<PUCHAR>(packet->InputBuffer) + offsetof(VIDEO_LOAD_FONT_INFORMATION, Font);
  const PUCHAR window = static_cast<PUCHAR>(e->VgaMemory);
  // Each glyph has a 32-byte slot whatever its height, hence the limit of 32 lines. With 16 lines,
  // character 65 is read from offset 1040 and written at 2080.
  for (ULONG c = 0; c < 256; ++c)
    for (ULONG r = 0; r < height; ++r)
      VideoPortWriteRegisterUchar(window + c * 32 + r, glyphs[c * height + r]);
  RunVgaCommandStream(e, kVgaTextPlaneStream);
  // Bits 4-0 hold the cell's last scan line, 15 for a 16-line font; bits 7-5 have other uses and
  // are kept.
  VqWriteCrtc(e, 0x09, static_cast<UCHAR>((VqReadCrtc(e, 0x09) & 0xE0) | (height - 1)));
  // Low eight bits of the last displayed line: 16 x 25 - 1 is 399, or 0x18F, so 0x8F is written.
  // The higher bits sit in register 7, which is not touched here.
  VqWriteCrtc(e, 0x12, static_cast<UCHAR>(height * t.Rows - 1));
  // The cursor becomes the bottom two lines of the cell, 14 and 15 when 400 lines hold 25 rows.
  const ULONG line = t.Rows ? t.Height / t.Rows : height;
  VqWriteCrtc(e, 0x0B, static_cast<UCHAR>(line - 1));
  VqWriteCrtc(e, 0x0A, static_cast<UCHAR>(line - 2));
  return NO_ERROR;
}

VP_STATUS VgaCursorRequest(PV310_VGA_EXTENSION e, PVIDEO_REQUEST_PACKET packet) {
  if (const VP_STATUS check = VqTextCheck(e)) return check;
  switch (packet->IoControlCode) {
    case IOCTL_VIDEO_QUERY_CURSOR_ATTR:
      return VqQueryCursorAttributes(e, packet);
    case IOCTL_VIDEO_SET_CURSOR_ATTR:
      return VqSetCursorAttributes(e, packet);
    case IOCTL_VIDEO_QUERY_CURSOR_POSITION:
      return VqQueryCursorPosition(e, packet);
    // Any code not named above is handled as a position set, so the caller must route only the
    // cursor requests here.
    default:
      return VqSetCursorPosition(e, packet);
  }
}

// There is no text-state check, so this also works in graphics modes. The input is a count, a
// first register, then one 16-bit value per register, of which the low byte is used.
VP_STATUS VgaSetPaletteRegisters(PV310_VGA_EXTENSION e, PVIDEO_REQUEST_PACKET packet) {
  if (!VgaPortsPresent(e)) return ERROR_INVALID_FUNCTION;
  if (packet->InputBufferLength < sizeof(VIDEO_PALETTE_DATA)) return ERROR_INSUFFICIENT_BUFFER;
  const PUCHAR in = static_cast<PUCHAR>(packet->InputBuffer);
  USHORT entries, first;
  std::memcpy(&entries, in, 2);
  std::memcpy(&first, in + 2, 2);
  if (packet->InputBufferLength < 4u + 2u * entries) return ERROR_INSUFFICIENT_BUFFER;
  // Only palette registers 0-15 may be reached; from 0x10 on, the same index port leads to the
  // mode control and its neighbours.
  if (first >= 256 || entries == 0 || first + entries > 16) return ERROR_INVALID_PARAMETER;
  VgaIn(e, 0x3DA);  // the attribute flip-flop to its index state
  for (USHORT i = 0; i < entries; ++i) {
    USHORT colour;
    std::memcpy(&colour, in + 4 + 2 * i, 2);
    VgaOut(e, 0x3C0, static_cast<UCHAR>(first + i));
    VgaOut(e, 0x3C0, static_cast<UCHAR>(colour));
  }
  // The indexes written in the loop have bit 5 clear, which blanks the display; index 0x20 sets it
  // and turns the picture back on.
  VgaOut(e, 0x3C0, 0x20);
  return NO_ERROR;
}
