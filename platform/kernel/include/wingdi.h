// The graphics records a display driver shares with the graphics engine: points, rectangles,
// sizes, logical fonts, the display mode record, palette entries, blend and gradient records.
#pragma once
#include <cstddef>

#include "winnt.h"

// Defines the plain value records that drawing calls, font descriptions and mode settings are
// built from. They hold no behaviour, only a layout that driver and engine must agree on byte for
// byte, which the static_asserts check. Some records depend on each other: gradient meshes refer
// to vertices by index, and the mode record's flag word tells which of its other fields count.
typedef ULONG FLONG;
typedef ULONG ROP4;
typedef ULONG MIX;
typedef ULONG COLORREF;
// Fixed point with four fractional bits, so one pixel is 16 units and 10.5 pixels is 168.
typedef LONG FIX;
typedef USHORT COLOR16;
typedef struct HPALETTE__* HPALETTE;
typedef struct HBITMAP__* HBITMAP;

typedef struct _POINTL {
  LONG x;
  LONG y;
} POINTL, *PPOINTL;
typedef struct _POINTFIX {
  FIX x;
  FIX y;
} POINTFIX, *PPOINTFIX;
// Right and bottom are exclusive: left 10 and right 30 cover the pixels 10 to 29, and the width is
// right - left with no correction.
typedef struct _RECTL {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECTL, *PRECTL;
typedef struct tagSIZE {
  LONG cx;
  LONG cy;
} SIZEL, *PSIZEL;
static_assert(sizeof(RECTL) == 16 && sizeof(POINTL) == 8 && sizeof(SIZEL) == 8);

#define LF_FACESIZE 32
typedef struct tagLOGFONTW {
  // Negative values ask for a character height and positive ones for a cell height, so the sign
  // must be kept.
  LONG lfHeight;
  LONG lfWidth;
  // In tenths of a degree: 900 is a quarter turn.
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  // The terminating zero is included, which leaves 31 characters for the name.
  WCHAR lfFaceName[LF_FACESIZE];
} LOGFONTW, *PLOGFONTW;
static_assert(sizeof(LOGFONTW) == 92);
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FW_NORMAL 400
#define FW_BOLD 700
#define CLIP_STROKE_PRECIS 2
#define PROOF_QUALITY 2

typedef struct tagPALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
} PALETTEENTRY, *PPALETTEENTRY;

typedef struct _BLENDFUNCTION {
  BYTE BlendOp;
  BYTE BlendFlags;
  // Applies to the whole source, 255 meaning opaque. With AC_SRC_ALPHA the source colours are
  // already multiplied by their own alpha: a stored 100 with alpha 128 over 200 gives 100 + 200 *
  // 127 / 255, about 200.
  BYTE SourceConstantAlpha;
  BYTE AlphaFormat;
} BLENDFUNCTION, *PBLENDFUNCTION;
#define AC_SRC_OVER 0x00
#define AC_SRC_ALPHA 0x01

typedef struct _TRIVERTEX {
  LONG x;
  LONG y;
  // Channels use the full 16 bits, so an 8-bit value goes in the high byte: 0x80 becomes 0x8000.
  COLOR16 Red;
  COLOR16 Green;
  COLOR16 Blue;
  COLOR16 Alpha;
} TRIVERTEX, *PTRIVERTEX;
typedef struct _GRADIENT_RECT {
  // An index into the TRIVERTEX array passed with the mesh, not a coordinate; it must be below
  // that array's count.
  ULONG UpperLeft;
  ULONG LowerRight;
} GRADIENT_RECT, *PGRADIENT_RECT;
typedef struct _GRADIENT_TRIANGLE {
  ULONG Vertex1;
  ULONG Vertex2;
  ULONG Vertex3;
} GRADIENT_TRIANGLE, *PGRADIENT_TRIANGLE;
#define GRADIENT_FILL_RECT_H 0x00
#define GRADIENT_FILL_RECT_V 0x01
#define GRADIENT_FILL_TRIANGLE 0x02
static_assert(sizeof(TRIVERTEX) == 16);

typedef struct tagCOLORADJUSTMENT {
  WORD caSize;
  WORD caFlags;
  WORD caIlluminantIndex;
  WORD caRedGamma;
  WORD caGreenGamma;
  WORD caBlueGamma;
  WORD caReferenceBlack;
  WORD caReferenceWhite;
  SHORT caContrast;
  SHORT caBrightness;
  SHORT caColorfulness;
  SHORT caRedGreenTint;
} COLORADJUSTMENT, *PCOLORADJUSTMENT;
static_assert(sizeof(COLORADJUSTMENT) == 24);

// The display mode record: 220 bytes; a driver's own data follows it (dmDriverExtra bytes).
#define CCHDEVICENAME 32
#define CCHFORMNAME 32
typedef struct _devicemodeW {
  WCHAR dmDeviceName[CCHDEVICENAME];  // 0
  WORD dmSpecVersion;                 // 64
  WORD dmDriverVersion;               // 66
  WORD dmSize;                        // 68
  // The next record in a list starts dmSize + dmDriverExtra bytes on: with 220 and 20 that is 240,
  // so sizeof is the wrong step.
  WORD dmDriverExtra;                 // 70
  // A field counts when its DM_ bit is set here; width, height and depth together are 0x001C0000.
  DWORD dmFields;                     // 72
  // Both arms take 16 bytes and share them, so writing dmPosition overwrites the paper fields.
  union {                             // 76
    struct {
      short dmOrientation;
      short dmPaperSize;
      short dmPaperLength;
      short dmPaperWidth;
      short dmScale;
      short dmCopies;
      short dmDefaultSource;
      short dmPrintQuality;
    };
    struct {
      POINTL dmPosition;
      DWORD dmDisplayOrientation;
      DWORD dmDisplayFixedOutput;
    };
  };
  short dmColor;                      // 92
  short dmDuplex;                     // 94
  short dmYResolution;                // 96
  short dmTTOption;                   // 98
  short dmCollate;                    // 100
  WCHAR dmFormName[CCHFORMNAME];      // 102
  WORD dmLogPixels;                   // 166
  DWORD dmBitsPerPel;                 // 168
  DWORD dmPelsWidth;                  // 172
  DWORD dmPelsHeight;                 // 176
  union {
    DWORD dmDisplayFlags;             // 180
    DWORD dmNup;
  };
  DWORD dmDisplayFrequency;           // 184
  DWORD dmICMMethod;                  // 188
  DWORD dmICMIntent;                  // 192
  DWORD dmMediaType;                  // 196
  DWORD dmDitherType;                 // 200
  DWORD dmReserved1;                  // 204
  DWORD dmReserved2;                  // 208
  DWORD dmPanningWidth;               // 212
  DWORD dmPanningHeight;              // 216
} DEVMODEW, *PDEVMODEW, *LPDEVMODEW;
static_assert(sizeof(DEVMODEW) == 220);
static_assert(offsetof(DEVMODEW, dmFields) == 72 && offsetof(DEVMODEW, dmBitsPerPel) == 168 &&
              offsetof(DEVMODEW, dmDisplayFrequency) == 184 &&
              offsetof(DEVMODEW, dmPanningHeight) == 216);
#define DM_ORIENTATION 0x00000001
#define DM_POSITION 0x00000020
#define DM_DISPLAYORIENTATION 0x00000080
#define DM_BITSPERPEL 0x00040000
#define DM_PELSWIDTH 0x00080000
#define DM_PELSHEIGHT 0x00100000
#define DM_DISPLAYFLAGS 0x00200000
#define DM_DISPLAYFREQUENCY 0x00400000
#define DM_PANNINGWIDTH 0x08000000
#define DM_PANNINGHEIGHT 0x10000000
