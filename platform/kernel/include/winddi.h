// The graphics engine's interface to a display driver: the records exchanged at enable time
// (driver function table, engine capabilities GDIINFO of 320 bytes, device record DEVINFO of 312),
// the engine's objects (surfaces, clip regions, brushes, colour translations), the DDI function
// indices and the engine's services, among them its own drawing routines on bitmaps of 1 to 32
// bits per pixel.
#pragma once
#include <cstddef>

#include "wingdi.h"
#include "winerror.h"  // the Win32 codes EngDeviceIoControl answers

// Fixes the binary layout of what the engine and a display driver pass each other. A driver hands
// over a counted table of index and function pairs, fills the capability and device records when
// its device is enabled, then creates surfaces and associates them with hook flags that choose
// which drawing calls reach it. A drawing call brings surfaces together with a clip region, a
// colour translation and a brush, and the driver can pass the same objects on to the matching Eng
// routine. Regions, paths and strings are read by enumeration: a start call, then batches. The
// static_asserts pin the 64-bit layout.
typedef struct _DHPDEV* DHPDEV;
typedef struct _DHSURF* DHSURF;
typedef struct _HDEV* HDEV;
typedef struct _HSURF* HSURF;
typedef struct _HDRVOBJ* HDRVOBJ;
// A type-erased function pointer. The entries of a driver's table have many different signatures,
// so each is cast to PFN for storage and must be cast back to its real type before it is called.
typedef LONG_PTR (*PFN)();
typedef ULONG HGLYPH;
typedef LONG LDECI4;

// ---- Enable records ---------------------------------------------------------------------------
typedef struct _DRVFN {
  // One of the INDEX_Drv values. The index identifies the function, not the entry's place in the
  // table, so a table may be in any order and leave out what the driver does not implement.
  ULONG iFunc;
  PFN pfn;
} DRVFN, *PDRVFN;
// 4 bytes of index, 4 of padding and an 8-byte pointer. With 32-bit pointers the size would be 8
// and the build would stop here.
static_assert(sizeof(DRVFN) == 16);

typedef struct tagDRVENABLEDATA {
  ULONG iDriverVersion;  // 0
  // The number of entries at pdrvfn. The table has no end marker, so this count must match the
  // array exactly.
  ULONG c;               // 4
  DRVFN* pdrvfn;         // 8
} DRVENABLEDATA, *PDRVENABLEDATA;
static_assert(sizeof(DRVENABLEDATA) == 16 && offsetof(DRVENABLEDATA, pdrvfn) == 8);

// The values rise with each interface version, so a version can be tested with a plain comparison:
// 0x00030100 is above 0x00030000, which is above 0x00020003.
#define DDI_DRIVER_VERSION_NT4 0x00020000
#define DDI_DRIVER_VERSION_SP3 0x00020003
#define DDI_DRIVER_VERSION_NT5 0x00030000
#define DDI_DRIVER_VERSION_NT5_01 0x00030100
#define GDI_DRIVER_VERSION 0x4000

typedef struct _CIECHROMA {
  LDECI4 x;
  LDECI4 y;
  LDECI4 Y;
} CIECHROMA;
typedef struct _COLORINFO {
  CIECHROMA Red;
  CIECHROMA Green;
  CIECHROMA Blue;
  CIECHROMA Cyan;
  CIECHROMA Magenta;
  CIECHROMA Yellow;
  CIECHROMA AlignmentWhite;
  LDECI4 RedGamma;
  LDECI4 GreenGamma;
  LDECI4 BlueGamma;
  LDECI4 MagentaInCyanDye;
  LDECI4 YellowInCyanDye;
  LDECI4 CyanInMagentaDye;
  LDECI4 YellowInMagentaDye;
  LDECI4 CyanInYellowDye;
  LDECI4 MagentaInYellowDye;
} COLORINFO, *PCOLORINFO;
// Seven chromaticities of 12 bytes (84) and nine LDECI4 values (36) make 120. GDIINFO embeds this
// record at 108, which puts the field after it at 228.
static_assert(sizeof(COLORINFO) == 120);

// The engine capabilities record: 320 bytes, ending with the halftone pattern pointers.
typedef struct _GDIINFO {
  ULONG ulVersion;              // 0
  ULONG ulTechnology;           // 4
  ULONG ulHorzSize;             // 8
  ULONG ulVertSize;             // 12
  ULONG ulHorzRes;              // 16
  ULONG ulVertRes;              // 20
  ULONG cBitsPixel;             // 24
  ULONG cPlanes;                // 28
  ULONG ulNumColors;            // 32
  ULONG flRaster;               // 36
  ULONG ulLogPixelsX;           // 40
  ULONG ulLogPixelsY;           // 44
  ULONG flTextCaps;             // 48
  ULONG ulDACRed;               // 52
  ULONG ulDACGreen;             // 56
  ULONG ulDACBlue;              // 60
  ULONG ulAspectX;              // 64
  ULONG ulAspectY;              // 68
  ULONG ulAspectXY;             // 72
  LONG xStyleStep;              // 76
  LONG yStyleStep;              // 80
  LONG denStyleStep;            // 84
  POINTL ptlPhysOffset;         // 88
  SIZEL szlPhysSize;            // 96
  ULONG ulNumPalReg;            // 104
  COLORINFO ciDevice;           // 108
  ULONG ulDevicePelsDPI;        // 228
  ULONG ulPrimaryOrder;         // 232
  ULONG ulHTPatternSize;        // 236
  ULONG ulHTOutputFormat;       // 240
  ULONG flHTFlags;              // 244
  ULONG ulVRefresh;             // 248
  ULONG ulBltAlignment;         // 252
  ULONG ulPanningHorzRes;       // 256
  ULONG ulPanningVertRes;       // 260
  ULONG xPanningAlignment;      // 264
  ULONG yPanningAlignment;      // 268
  ULONG cxHTPat;                // 272
  ULONG cyHTPat;                // 276
  // The first 8-byte field. The fields before it fill exactly 280 bytes, a multiple of 8, so no
  // padding comes before it; one more ULONG above would add 4 bytes of padding and move all the
  // fields below by 8.
  LPBYTE pHTPatA;               // 280
  LPBYTE pHTPatB;               // 288
  LPBYTE pHTPatC;               // 296
  ULONG flShadeBlend;           // 304
  ULONG ulPhysicalPixelCharacteristics;  // 308
  ULONG ulPhysicalPixelGamma;   // 312
} GDIINFO, *PGDIINFO;
static_assert(offsetof(GDIINFO, ciDevice) == 108 && offsetof(GDIINFO, ulVRefresh) == 248 &&
              offsetof(GDIINFO, pHTPatA) == 280);
// The last field ends at 316; the record is padded to 320 because its pointers need 8-byte
// alignment, in arrays too.
static_assert(sizeof(GDIINFO) == 320);

// The device record: 312 bytes.
typedef struct _DEVINFO {
  FLONG flGraphicsCaps;   // 0
  LOGFONTW lfDefaultFont; // 4
  LOGFONTW lfAnsiVarFont; // 96
  LOGFONTW lfAnsiFixFont; // 188
  ULONG cFonts;           // 280
  ULONG iDitherFormat;    // 284
  USHORT cxDither;        // 288
  USHORT cyDither;        // 290
  // The two USHORTs before it end at 292, so 4 bytes of padding bring the handle to 296. The same
  // alignment rounds the record's end from 308 up to 312.
  HPALETTE hpalDefault;   // 296
  FLONG flGraphicsCaps2;  // 304
} DEVINFO, *PDEVINFO;
static_assert(sizeof(DEVINFO) == 312 && offsetof(DEVINFO, cFonts) == 280 &&
              offsetof(DEVINFO, hpalDefault) == 296);

#define DT_RASDISPLAY 1
#define TC_RA_ABLE 0x00002000
#define RC_BITBLT 0x0001
#define RC_PALETTE 0x0100
#define HT_FORMAT_8BPP 4
#define HT_PATSIZE_4x4_M 3

// ---- Bitmap formats and surfaces -----------------------------------------------------------
#define BMF_1BPP 1
// The codes are ordinals, not bit depths: 16 bits per pixel is code 4 and 32 is code 6. Map the
// code to a depth before computing a row's size from it.
#define BMF_4BPP 2
#define BMF_8BPP 3
#define BMF_16BPP 4
#define BMF_24BPP 5
#define BMF_32BPP 6
#define BMF_4RLE 7
#define BMF_8RLE 8

#define BMF_TOPDOWN 0x0001
#define BMF_NOZEROINIT 0x0002
#define BMF_DONTCACHE 0x0004
#define BMF_USERMEM 0x0008
#define BMF_KMSECTION 0x0010
#define BMF_NOTSYSMEM 0x0020

// Code that touches pixels directly has to look at the type first: a bitmap's pixels are in memory
// at pvScan0, while a device surface is known to the engine by the driver's dhsurf.
#define STYPE_BITMAP 0
#define STYPE_DEVICE 1
#define STYPE_DEVBITMAP 3

typedef struct _SURFOBJ {
  DHSURF dhsurf;       // 0
  HSURF hsurf;         // 8
  DHPDEV dhpdev;       // 16
  HDEV hdev;           // 24
  SIZEL sizlBitmap;    // 32
  ULONG cjBits;        // 40
  PVOID pvBits;        // 48
  // The topmost row, not always the lowest address. Row y starts at pvScan0 + y * lDelta, and
  // lDelta is negative for a bottom-up bitmap. With 10 bottom-up rows of 64 bytes, pvScan0 is
  // pvBits + 576 and lDelta is -64, so row 9 lies at pvBits.
  PVOID pvScan0;       // 56
  LONG lDelta;         // 64
  ULONG iUniq;         // 68
  ULONG iBitmapFormat; // 72
  USHORT iType;        // 76
  USHORT fjBitmap;     // 78
} SURFOBJ, *PSURFOBJ;
static_assert(sizeof(SURFOBJ) == 80 && offsetof(SURFOBJ, lDelta) == 64);

// ---- Clip regions -------------------------------------------------------------------------
#define DC_TRIVIAL 0
// With DC_RECT the bounds rectangle alone is the clip; with DC_COMPLEX the rectangles must be
// enumerated. These values belong to iDComplexity; the FC_ values below form another scale, for
// iFComplexity, where 3 again means complex but 2 is used as well.
#define DC_RECT 1
#define DC_COMPLEX 3
#define FC_RECT 1
#define FC_RECT4 2
#define FC_COMPLEX 3
#define TC_RECTANGLES 0
#define TC_PATHOBJ 2
#define CT_RECTANGLES 0
// Bit 0 selects leftward and bit 1 upward order, so 3 is both. The order matters when source and
// target overlap on one surface: a copy that moves pixels to the right must go leftward, or it
// overwrites source pixels it has not read yet. CD_ANY is a value of its own, for when the order
// makes no difference.
#define CD_RIGHTDOWN 0x00000000
#define CD_LEFTDOWN 0x00000001
#define CD_RIGHTUP 0x00000002
#define CD_LEFTUP 0x00000003
#define CD_ANY 0x00000004

typedef struct _CLIPOBJ {
  ULONG iUniq;          // 0
  RECTL rclBounds;      // 4
  BYTE iDComplexity;    // 20
  BYTE iFComplexity;    // 21
  BYTE iMode;           // 22
  BYTE fjOptions;       // 23
} CLIPOBJ, *PCLIPOBJ;
static_assert(sizeof(CLIPOBJ) == 24);

// What CLIPOBJ_bEnum fills: a count and that many rectangles (the caller sizes the array).
typedef struct _ENUMRECTS {
  ULONG c;
  // Declared with one element but used as a variable-length tail. A buffer for n rectangles needs
  // 4 + 16 * n bytes, so 20 rectangles take 324, and that byte size is what CLIPOBJ_bEnum gets as
  // cj.
  RECTL arcl[1];
} ENUMRECTS;

// ---- Brushes and colour translation --------------------------------------------------------
typedef struct _BRUSHOBJ {
  ULONG iSolidColor;  // 0xFFFFFFFF: a pattern brush
  // The driver's own realization of the brush. A driver fetches it through BRUSHOBJ_pvGetRbrush,
  // which has it realized when there is none yet, instead of relying on this field being filled.
  PVOID pvRbrush;
  FLONG flColorType;
} BRUSHOBJ, *PBRUSHOBJ;
static_assert(sizeof(BRUSHOBJ) == 24);

#define XO_TRIVIAL 0x00000001
#define XO_TABLE 0x00000002
#define XO_TO_MONO 0x00000004
#define XO_FROM_CMYK 0x00000008
#define PAL_INDEXED 0x00000001
#define PAL_BITFIELDS 0x00000002
#define PAL_RGB 0x00000004
#define PAL_BGR 0x00000008

typedef struct _XLATEOBJ {
  ULONG iUniq;
  FLONG flXlate;
  USHORT iSrcType;
  USHORT iDstType;
  ULONG cEntries;
  // With XO_TABLE in flXlate, the target colour of source index i is pulXlate[i], valid for i
  // below cEntries. With XO_TRIVIAL colours pass unchanged and no table is needed.
  ULONG* pulXlate;
} XLATEOBJ, *PXLATEOBJ;
static_assert(sizeof(XLATEOBJ) == 24);

typedef struct _BLENDOBJ {
  BLENDFUNCTION BlendFunction;
} BLENDOBJ, *PBLENDOBJ;

// Stretching modes (EngStretchBlt's iMode).
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4

// ---- Paths and lines ----------------------------------------------------------------------
typedef float FLOATL;
// The union carries no tag: LA_GEOMETRIC in the LINEATTRS that holds it tells which member is
// meant, the float for geometric lines and the integer for cosmetic ones. Reading the wrong one
// gives nonsense, since 1.0 read as a LONG is 1065353216.
typedef union _FLOAT_LONG {
  FLOATL e;
  LONG l;
} FLOAT_LONG, *PFLOAT_LONG;

typedef struct _RECTFX {
  FIX xLeft;
  FIX yTop;
  FIX xRight;
  FIX yBottom;
} RECTFX, *PRECTFX;

// A path: figures of points in 28.4 fixed point, enumerated record by record.
typedef struct _PATHOBJ {
  FLONG fl;
  ULONG cCurves;
} PATHOBJ, *PPATHOBJ;
static_assert(sizeof(PATHOBJ) == 8);
#define PO_BEZIERS 0x00000001
#define PO_ELLIPSE 0x00000002
#define PO_ALL_INTEGERS 0x00000004
#define PO_ENUM_AS_INTEGERS 0x00000008

typedef struct _PATHDATA {
  // A figure may be spread over several records: PD_BEGINSUBPATH marks its first and PD_ENDSUBPATH
  // its last. A record without PD_BEGINSUBPATH continues from the last point of the one before, so
  // a reader has to keep that point. PD_CLOSEFIGURE asks for a line back to the figure's start.
  // With PD_BEZIERS the points after the starting point come in threes.
  FLONG flags;
  ULONG count;
  POINTFIX* pptfx;
} PATHDATA, *PPATHDATA;
static_assert(sizeof(PATHDATA) == 16);
#define PD_BEGINSUBPATH 0x00000001
#define PD_ENDSUBPATH 0x00000002
#define PD_RESETSTYLE 0x00000004
#define PD_CLOSEFIGURE 0x00000008
#define PD_BEZIERS 0x00000010
#define PD_ALL (PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_RESETSTYLE | PD_CLOSEFIGURE | PD_BEZIERS)

// A line cut by a clip region: the runs of its pixels (counted from its start) that are visible.
typedef struct _RUN {
  // Both ends belong to the run: 3 to 7 is five pixels.
  LONG iStart;
  LONG iStop;
} RUN, *PRUN;
typedef struct _CLIPLINE {
  POINTFIX ptfxA;
  POINTFIX ptfxB;
  LONG lStyleState;
  ULONG c;
  // The first of c runs. A record with n runs takes 24 + 8 * n bytes, so a buffer for 10 runs
  // needs 104; PATHOBJ_bEnumClipLines is given that size as cb.
  RUN arun[1];
} CLIPLINE, *PCLIPLINE;
static_assert(sizeof(CLIPLINE) == 32 && offsetof(CLIPLINE, arun) == 24);

typedef struct _LINEATTRS {
  FLONG fl;                  // 0
  ULONG iJoin;               // 4
  ULONG iEndCap;             // 8
  FLOAT_LONG elWidth;        // 12
  FLOATL eMiterLimit;        // 16
  ULONG cstyle;              // 20
  PFLOAT_LONG pstyle;        // 24
  // The position within the dash pattern, which carries over from one line to the next so that a
  // styled path does not restart its pattern at each segment.
  FLOAT_LONG elStyleState;   // 32
} LINEATTRS, *PLINEATTRS;
static_assert(sizeof(LINEATTRS) == 40 && offsetof(LINEATTRS, pstyle) == 24);
#define LA_GEOMETRIC 0x00000001
#define LA_ALTERNATE 0x00000002
#define LA_STARTGAP 0x00000004
#define LA_STYLED 0x00000008

typedef struct _XFORMOBJ {
  ULONG ulReserved;
} XFORMOBJ, *PXFORMOBJ;

// Binary raster operations of a MIX (low byte: foreground, high byte: background).
#define R2_BLACK 1
// Each code is one more than a four-bit truth table in which bit (pen<<1 | destination) is the
// result. R2_COPYPEN is 13: 12 is binary 1100, set where the pen is 1. R2_XORPEN is 7: 6 is binary
// 0110, set where the two differ. A MIX that uses R2_COPYPEN for both foreground and background is
// 0x0D0D.
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16

// ---- Text ---------------------------------------------------------------------------------
typedef struct _GLYPHBITS {
  POINTL ptlOrigin;  // of the bitmap's top left pixel, relative to the glyph's position
  SIZEL sizlBitmap;
  // Pixel x of row y is the bit 0x80 >> (x % 8) in byte y * ((cx + 7) / 8) + x / 8. A glyph 13
  // pixels wide has rows of 2 bytes, whose last 3 bits are unused. The array is a variable-length
  // tail, so sizeof(GLYPHBITS) does not give a glyph's size.
  BYTE aj[1];        // rows of (cx + 7) / 8 bytes, most significant bit leftmost
} GLYPHBITS, *PGLYPHBITS;
typedef union _GLYPHDEF {
  // Nothing in the union tells bits from outlines; the reader has to know which form the font's
  // glyphs were asked for in.
  GLYPHBITS* pgb;
  PATHOBJ* ppo;
} GLYPHDEF, *PGLYPHDEF;
typedef struct _GLYPHPOS {
  HGLYPH hg;
  GLYPHDEF* pgdf;
  POINTL ptl;
} GLYPHPOS, *PGLYPHPOS;
static_assert(sizeof(GLYPHPOS) == 24);

typedef struct _STROBJ {
  ULONG cGlyphs;       // 0
  FLONG flAccel;       // 4
  // When it is not zero, the positions follow from the first glyph: with 8 and a first glyph at x
  // = 100, the third stands at 116.
  ULONG ulCharInc;     // 8: a fixed increment in x (0: positions as given)
  RECTL rclBkGround;   // 12
  GLYPHPOS* pgp;       // 32: null when the glyphs come by STROBJ_bEnum
  LPWSTR pwszOrg;      // 40
} STROBJ, *PSTROBJ;
static_assert(sizeof(STROBJ) == 48 && offsetof(STROBJ, pgp) == 32);
#define SO_FLAG_DEFAULT_PLACEMENT 0x00000001
#define SO_HORIZONTAL 0x00000002

typedef struct _FONTOBJ {
  ULONG iUniq;
  ULONG iFace;
  ULONG cxMax;
  FLONG flFontType;
  ULONG_PTR iTTUniq;
  ULONG_PTR iFile;
  SIZEL sizLogResPpi;
  ULONG ulStyleSize;
  PVOID pvConsumer;  // the driver's own record for this font
  PVOID pvProducer;
} FONTOBJ, *PFONTOBJ;
static_assert(sizeof(FONTOBJ) == 64 && offsetof(FONTOBJ, pvConsumer) == 48);

// ---- Palettes -------------------------------------------------------------------------------
typedef struct _PALOBJ {
  ULONG ulReserved;
} PALOBJ, *PPALOBJ;
#define XO_SRCPALETTE 1
#define XO_DESTPALETTE 2
#define XO_DESTDCPALETTE 3

// Memory flags of EngAllocMem.
#define FL_ZERO_MEMORY 0x00000001
#define FL_NONPAGED_MEMORY 0x00000002

// A driver's brush realization, which the engine calls from BRUSHOBJ_pvGetRbrush.
typedef BOOL (*PFN_DrvRealizeBrush)(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern,
                                    SURFOBJ* psoMask, XLATEOBJ* pxlo, ULONG iHatch);

// ---- Raster operations ------------------------------------------------------------------------
// A ROP4: the low byte is the ternary operation where the mask is 1 (foreground), the high byte
// where it is 0 (background). Bit (P<<2 | S<<1 | D) of a ternary operation is the result bit.
#define R3_BLACKNESS 0x00
// The codes can be derived from the rule above: the source is 1 in bits 2, 3, 6 and 7, which gives
// 0xCC for a plain copy. An operation ignores the pattern when its two hex digits are equal, and
// ignores the source when ((r >> 2) ^ r) & 0x33 is 0, as for 0xF0 and 0x5A.
#define R3_NOTSRCERASE 0x11
#define R3_NOTSRCCOPY 0x33
#define R3_SRCERASE 0x44
#define R3_DSTINVERT 0x55
#define R3_PATINVERT 0x5A
#define R3_SRCINVERT 0x66
#define R3_SRCAND 0x88
#define R3_MERGEPAINT 0xBB
#define R3_MERGECOPY 0xC0
#define R3_SRCCOPY 0xCC
#define R3_SRCPAINT 0xEE
#define R3_PATCOPY 0xF0
#define R3_WHITENESS 0xFF
// Puts the same operation in both bytes, so the mask makes no difference: 0xCC becomes 0xCCCC. The
// argument must fit in 8 bits, or its upper bits run into the background byte. A masked copy needs
// two different bytes: 0xAACC copies where the mask is 1 and keeps the destination where it is 0.
#define ROP4_FROM_ROP3(r3) ((ROP4)(((r3) << 8) | (r3)))

// ---- DDI function indices -------------------------------------------------------------------
#define INDEX_DrvEnablePDEV 0
#define INDEX_DrvCompletePDEV 1
#define INDEX_DrvDisablePDEV 2
#define INDEX_DrvEnableSurface 3
#define INDEX_DrvDisableSurface 4
#define INDEX_DrvAssertMode 5
#define INDEX_DrvOffset 6
#define INDEX_DrvResetPDEV 7
#define INDEX_DrvDisableDriver 8
#define INDEX_DrvCreateDeviceBitmap 10
#define INDEX_DrvDeleteDeviceBitmap 11
#define INDEX_DrvRealizeBrush 12
#define INDEX_DrvDitherColor 13
#define INDEX_DrvStrokePath 14
#define INDEX_DrvFillPath 15
#define INDEX_DrvStrokeAndFillPath 16
#define INDEX_DrvPaint 17
#define INDEX_DrvBitBlt 18
#define INDEX_DrvCopyBits 19
#define INDEX_DrvStretchBlt 20
#define INDEX_DrvSetPalette 22
#define INDEX_DrvTextOut 23
#define INDEX_DrvEscape 24
#define INDEX_DrvDrawEscape 25
#define INDEX_DrvQueryFont 26
#define INDEX_DrvQueryFontTree 27
#define INDEX_DrvQueryFontData 28
#define INDEX_DrvSetPointerShape 29
#define INDEX_DrvMovePointer 30
#define INDEX_DrvLineTo 31
#define INDEX_DrvSendPage 32
#define INDEX_DrvStartPage 33
#define INDEX_DrvEndDoc 34
#define INDEX_DrvStartDoc 35
#define INDEX_DrvGetGlyphMode 37
#define INDEX_DrvSynchronize 38
#define INDEX_DrvSaveScreenBits 40
#define INDEX_DrvGetModes 41
#define INDEX_DrvFree 42
#define INDEX_DrvDestroyFont 43
#define INDEX_DrvSetPixelFormat 54
#define INDEX_DrvDescribePixelFormat 55
#define INDEX_DrvSwapBuffers 56
#define INDEX_DrvGetDirectDrawInfo 59
#define INDEX_DrvEnableDirectDraw 60
#define INDEX_DrvDisableDirectDraw 61
#define INDEX_DrvIcmSetDeviceGammaRamp 67
#define INDEX_DrvGradientFill 68
#define INDEX_DrvStretchBltROP 69
#define INDEX_DrvPlgBlt 70
#define INDEX_DrvAlphaBlend 71
#define INDEX_DrvTransparentBlt 74
#define INDEX_DrvDeriveSurface 85
#define INDEX_DrvNotify 87
#define INDEX_DrvSynchronizeSurface 88
// One more than the highest index, 88, so an array of this size can be indexed by any of them. The
// numbering has gaps, such as 9 and 21, whose slots stay empty.
#define INDEX_LAST 89

// DrvSetPointerShape's answers and flags.
#define SPS_ERROR 0
#define SPS_DECLINE 1
#define SPS_ACCEPT_NOEXCLUDE 2
#define SPS_ACCEPT_EXCLUDE 3
// From here on the values are flags passed in, not answers, although the numbers overlap: 1 is
// SPS_CHANGE as a flag and SPS_DECLINE as an answer.
#define SPS_CHANGE 0x00000001L
#define SPS_ASYNCCHANGE 0x00000002L
#define SPS_ANIMATESTART 0x00000004L
#define SPS_ANIMATEUPDATE 0x00000008L
// DrvIcmSetDeviceGammaRamp's formats.
#define IGRF_RGB_256BYTES 0
// Both formats hold 256 entries for red, then green, then blue: 768 bytes in the byte format, 1536
// in this one.
#define IGRF_RGB_256WORDS 1
// DrvNotify's notifications.
#define DN_ACCELERATION_LEVEL 1
#define DN_DEVICE_ORIGIN 2
#define DN_SLEEP_MODE 3
#define DN_DRAWING_BEGIN 4
// DrvSynchronizeSurface's reasons.
#define DSS_TIMER_EVENT 0x0001
#define DSS_FLUSH_EVENT 0x0002

// Drawing calls a driver hooks on its surfaces (EngAssociateSurface).
// Brush realization and colour dithering.
#define RB_DITHERCOLOR 0x80000000L
#define DM_DEFAULT 0x00000001
#define DM_MONOCHROME 0x00000002
#define DCR_SOLID 0
#define DCR_DRIVER 1
#define DCR_HALFTONE 2

#define HOOK_BITBLT 0x00000001
#define HOOK_STRETCHBLT 0x00000002
#define HOOK_PLGBLT 0x00000004
#define HOOK_TEXTOUT 0x00000008
#define HOOK_PAINT 0x00000010
#define HOOK_STROKEPATH 0x00000020
#define HOOK_FILLPATH 0x00000040
#define HOOK_STROKEANDFILLPATH 0x00000080
#define HOOK_LINETO 0x00000100
#define HOOK_COPYBITS 0x00000400
#define HOOK_MOVEPANNING 0x00000800
#define HOOK_SYNCHRONIZE 0x00001000
#define HOOK_STRETCHBLTROP 0x00002000
#define HOOK_SYNCHRONIZEACCESS 0x00004000
#define HOOK_TRANSPARENTBLT 0x00008000
#define HOOK_ALPHABLEND 0x00010000
#define HOOK_GRADIENTFILL 0x00020000
// The union of the hooks above except HOOK_MOVEPANNING (0x800) and HOOK_SYNCHRONIZEACCESS
// (0x4000). It is a written-out number, so a new hook has to be added to it by hand.
#define HOOK_FLAGS 0x0003B5FF

// ---- Engine services ----------------------------------------------------------------------
extern "C" {
HBITMAP EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits);
HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat);
HBITMAP EngCreateDeviceBitmap(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat);
BOOL EngDeleteSurface(HSURF hsurf);
// A handle must be locked to reach its SURFOBJ, and each lock needs its EngUnlockSurface before
// the surface is deleted.
SURFOBJ* EngLockSurface(HSURF hsurf);
void EngUnlockSurface(SURFOBJ* pso);
// Comes after the surface is created and before it is drawn on: flHooks decides which drawing
// calls go to the driver and which the engine carries out itself.
BOOL EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks);

CLIPOBJ* EngCreateClip();
void EngDeleteClip(CLIPOBJ* pco);
ULONG CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL bAll, ULONG iType, ULONG iDirection, ULONG cLimit);
// TRUE means that more rectangles remain. The batch that comes with FALSE can still hold
// rectangles, so process the buffer first and test the result afterwards.
BOOL CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pul);

// The operation decides which arguments matter: 0xF0F0 needs a brush but no source, 0xCCCC a
// source but no brush, and a mask is needed when the two bytes of rop4 differ.
BOOL EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
               RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
               ROP4 rop4);
BOOL EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                 POINTL* pptlSrc);
BOOL EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                   XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest,
                   RECTL* prclSrc, POINTL* pptlMask, ULONG iMode);
BOOL EngTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                       RECTL* prclDst, RECTL* prclSrc, ULONG iTransColor, ULONG Reserved);
BOOL EngAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                   RECTL* prclSrc, BLENDOBJ* pBlendObj);
BOOL EngGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex,
                     ULONG nVertex, PVOID pMesh, ULONG nMesh, RECTL* prclExtents,
                     POINTL* pptlDitherOrg, ULONG ulMode);
ULONG XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor);
ULONG* XLATEOBJ_piVector(XLATEOBJ* pxlo);
ULONG XLATEOBJ_cGetPalette(XLATEOBJ* pxlo, ULONG iPal, ULONG cPal, ULONG* pPal);

BOOL EngLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
               RECTL* prclBounds, MIX mix);
BOOL EngStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                   POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix);
void PATHOBJ_vEnumStart(PATHOBJ* ppo);
// Follows PATHOBJ_vEnumStart and has the same protocol as CLIPOBJ_bEnum: the record returned
// together with FALSE is the last one and still has to be drawn.
BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd);
void PATHOBJ_vGetBounds(PATHOBJ* ppo, PRECTFX prectfx);
void PATHOBJ_vEnumStartClipLines(PATHOBJ* ppo, CLIPOBJ* pco, SURFOBJ* pso, LINEATTRS* pla);
BOOL PATHOBJ_bEnumClipLines(PATHOBJ* ppo, ULONG cb, CLIPLINE* pcl);

BOOL EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg,
                MIX mix);
void STROBJ_vEnumStart(STROBJ* pstro);
BOOL STROBJ_bEnum(STROBJ* pstro, ULONG* pc, PGLYPHPOS* ppgpos);

HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed, FLONG flGreen,
                          FLONG flBlue);
BOOL EngDeletePalette(HPALETTE hpal);
ULONG PALOBJ_cGetColors(PALOBJ* ppalo, ULONG iStart, ULONG cColors, ULONG* pulColors);

// Meant to be called from within the driver's DrvRealizeBrush, to get the memory that
// BRUSHOBJ_pvGetRbrush then returns to the drawing code.
PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj);
PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo);
ULONG BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* pbo);

// Answers an error code rather than a BOOL: 0 is success, so a plain truth test on the result
// reads the wrong way round.
DWORD EngDeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer,
                         DWORD nInBufferSize, LPVOID lpOutBuffer, DWORD nOutBufferSize,
                         DWORD* lpBytesReturned);
// Without FL_ZERO_MEMORY the contents are undefined. The result can be null and must be checked;
// release it with EngFreeMem.
PVOID EngAllocMem(ULONG Flags, ULONG MemSize, ULONG Tag);
void EngFreeMem(PVOID Mem);
void EngQueryPerformanceCounter(LONGLONG* pPerformanceCount);
void EngQueryPerformanceFrequency(LONGLONG* pFrequency);
typedef enum _ENG_SYSTEM_ATTRIBUTE {
  EngProcessorFeature = 1,
  EngNumberOfProcessors,
  EngOptimumAvailableUserMemory,
  EngOptimumAvailableSystemMemory
} ENG_SYSTEM_ATTRIBUTE;
// Only EngNumberOfProcessors is answered (the kernel's active processors); FALSE otherwise.
BOOL EngQuerySystemAttribute(ENG_SYSTEM_ATTRIBUTE CapNum, DWORD* pCapability);
}  // extern "C"
