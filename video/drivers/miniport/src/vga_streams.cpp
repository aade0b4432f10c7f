// The VGA command-stream interpreter and the streams the text mode set and the font load run.
#include "miniport.h"
#include "vga.h"

// Each output is (0x14: word output, port, value).
const USHORT kVgaExtendedResetStream[] = {0x14, 0x3C4, 0x1206, 0x14, 0x3C4, 0x0012,
                                          0x14, 0x3CE, 0x0009, 0x14, 0x3CE, 0x000A,
                                          0x14, 0x3CE, 0x000B, 0};
// Plane 2 alone, sequential addressing, 64 KB at 0xA0000: where the font lives.
const USHORT kVgaFontPlaneStream[] = {0x14,   0x3C4,  0x0100, 0x14,   0x3CE,  0x0204, 0x14,   0x3CE,
                                      0x0005, 0x14,   0x3CE,  0x0406, 0x14,   0x3C4,  0x0402, 0x14,
                                      0x3C4,  0x0404, 0x14,   0x3C4,  0x0300, 0};
// Back to planes 0 and 1, odd/even addressing, 32 KB at 0xB8000.
const USHORT kVgaTextPlaneStream[] = {0x14,   0x3C4,  0x0100, 0x14,   0x3CE,  0x0004, 0x14,   0x3CE,
                                      0x1005, 0x14,   0x3CE,  0x0E06, 0x14,   0x3C4,  0x0302, 0x14,
                                      0x3C4,  0x0204, 0x14,   0x3C4,  0x0300, 0};

namespace {

// Port input and output (codes 0x10-0x1F); the stream pointer moves past the operands.
BOOLEAN VsPortCommand(PV310_VGA_EXTENSION e, USHORT code, const USHORT** at) {
  const USHORT* p = *at;
  const ULONG port = *p++;
  const bool word = (code & 0x4) != 0;
  if (code & 0x8) {
    if (word)
      VgaInWord(e, port);
    else
      VgaIn(e, port);
  } else if (!(code & 0x2)) {
    const USHORT value = *p++;
    if (word)
      VgaOutWord(e, port, value);
    else
      VgaOut(e, port, static_cast<UCHAR>(value));
  } else {
    const USHORT count = *p++;
    for (USHORT i = 0; i < count; ++i, ++p) {
      if (word)
        VgaOutWord(e, port, *p);
      else
        VgaOut(e, port, static_cast<UCHAR>(*p));
    }
  }
  *at = p;
  return TRUE;
}

// Indexed output (codes 0x20-0x2F).
BOOLEAN VsIndexedCommand(PV310_VGA_EXTENSION e, USHORT code, const USHORT** at) {
  const USHORT* p = *at;
  const ULONG port = *p++;
  switch (code & 0xF) {
    case 0: {
      const USHORT count = *p++, start = *p++;
      for (USHORT i = 0; i < count; ++i, ++p)
        VgaOutWord(e, port, static_cast<USHORT>(((start + i) & 0xFF) | (*p << 8)));
      break;
    }
    case 1: {
      const USHORT count = *p++, start = *p++;
      for (USHORT i = 0; i < count; ++i, ++p) {
        VgaOut(e, port, static_cast<UCHAR>(start + i));
        VgaOut(e, port, static_cast<UCHAR>(*p));
      }
      break;
    }
    case 2: {
      const USHORT and_mask = *p++, xor_mask = *p++;
      VgaOut(e, port, static_cast<UCHAR>((VgaIn(e, port) & and_mask) ^ xor_mask));
      break;
    }
    default:
      return FALSE;
  }
  *at = p;
  return TRUE;
}

}  // namespace

BOOLEAN RunVgaCommandStream(PV310_VGA_EXTENSION extension, const USHORT* stream) {
  for (;;) {
    const USHORT code = *stream++;
    if (code == 0) return TRUE;
    BOOLEAN ok = TRUE;
    if ((code & 0xFFF0) == 0x10)
      ok = VsPortCommand(extension, code, &stream);
    else if ((code & 0xFFF0) == 0x20)
      ok = VsIndexedCommand(extension, code, &stream);
    else if ((code & 0xFFF0) != 0xF0)
      ok = FALSE;
    if (!ok) return FALSE;
  }
}
