// The video port's published requests (device type 0x23, buffered) and their records, which a
// display driver sends to its miniport and the miniport serves.
#pragma once
#include <cstddef>

#include "ntdef.h"

// Sets the buffer format between a display driver and its miniport: a control code picks the
// request, and one of the records below lays out its input or output. Mode setting uses several in
// turn: the mode count and record size come back first, then the mode list, then the chosen index
// goes down and the video memory is mapped. The assertions pin sizes and offsets for 8-byte
// pointers, because both sides read the same bytes without conversion. Records that end in a
// one-element array are headers of variable-length data.
#define IOCTL_VIDEO_ENABLE_VDM 0x00230000
#define IOCTL_VIDEO_HANDLE_VIDEOPARAMETERS 0x00230020
#define IOCTL_VIDEO_SAVE_HARDWARE_STATE 0x00230200
#define IOCTL_VIDEO_RESTORE_HARDWARE_STATE 0x00230204
// Send the next request first: its answer gives the record count and size from which this one's
// output buffer is sized.
#define IOCTL_VIDEO_QUERY_AVAIL_MODES 0x00230400
#define IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES 0x00230404
#define IOCTL_VIDEO_QUERY_CURRENT_MODE 0x00230408
// A code packs the device type from bit 16, the access in bits 15-14, the function number in bits
// 13-2 and the transfer method in bits 1-0. Here 0x40C >> 2 gives function 0x103, with access and
// method both 0.
#define IOCTL_VIDEO_SET_CURRENT_MODE 0x0023040C
#define IOCTL_VIDEO_RESET_DEVICE 0x00230410
#define IOCTL_VIDEO_LOAD_AND_SET_FONT 0x00230414
#define IOCTL_VIDEO_SET_PALETTE_REGISTERS 0x00230418
#define IOCTL_VIDEO_SET_COLOR_REGISTERS 0x0023041C
#define IOCTL_VIDEO_SET_CURSOR_ATTR 0x00230428
#define IOCTL_VIDEO_QUERY_CURSOR_ATTR 0x0023042C
#define IOCTL_VIDEO_SET_CURSOR_POSITION 0x00230430
#define IOCTL_VIDEO_QUERY_CURSOR_POSITION 0x00230434
#define IOCTL_VIDEO_GET_BANK_SELECT_CODE 0x00230454
#define IOCTL_VIDEO_MAP_VIDEO_MEMORY 0x00230458
#define IOCTL_VIDEO_UNMAP_VIDEO_MEMORY 0x0023045C
#define IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES 0x00230460
#define IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES 0x00230464
#define IOCTL_VIDEO_SHARE_VIDEO_MEMORY 0x00230474
#define IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY 0x00230478
#define IOCTL_VIDEO_SET_COLOR_LUT_DATA 0x0023047C
#define IOCTL_VIDEO_GET_CHILD_STATE 0x00230480

typedef struct _VIDEO_MODE {
  // A ModeIndex from the mode list, with the flag bits below optionally ORed in.
  ULONG RequestedMode;
} VIDEO_MODE, *PVIDEO_MODE;
// Flags of a requested mode index.
#define VIDEO_MODE_NO_ZERO_MEMORY 0x80000000
// Both flags share the word with the mode index, so they must be masked off before the mode is
// looked up: 0x40000003 & 0x3FFFFFFF leaves mode 3.
#define VIDEO_MODE_MAP_MEM_LINEAR 0x40000000

typedef struct _VIDEO_NUM_MODES {
  ULONG NumModes;
  // Step through the returned list by this length rather than by sizeof, so that the walk holds
  // even if the two sides' records differ in size. Ten modes of 80 bytes need an 800-byte buffer.
  ULONG ModeInformationLength;
} VIDEO_NUM_MODES, *PVIDEO_NUM_MODES;
static_assert(sizeof(VIDEO_NUM_MODES) == 8);

typedef struct _VIDEO_MODE_INFORMATION {
  ULONG Length;
  ULONG ModeIndex;
  ULONG VisScreenWidth;
  ULONG VisScreenHeight;
  // Bytes from one scan line to the next, which can exceed the visible width: 1024 pixels of 4
  // bytes need 4096, and any padding comes on top.
  ULONG ScreenStride;
  ULONG NumberOfPlanes;
  // Multiply by NumberOfPlanes for the colour depth: 4 planes of 1 bit make 4 bits, or 16 colours.
  ULONG BitsPerPlane;
  ULONG Frequency;
  ULONG XMillimeter;
  ULONG YMillimeter;
  ULONG NumberRedBits;
  ULONG NumberGreenBits;
  ULONG NumberBlueBits;
  // The masks locate each colour inside a pixel and must agree with the bit counts above: a 5-6-5
  // pixel has 0xF800, 0x07E0 and 0x001F.
  ULONG RedMask;
  ULONG GreenMask;
  ULONG BlueMask;
  ULONG AttributeFlags;
  ULONG VideoMemoryBitmapWidth;
  ULONG VideoMemoryBitmapHeight;
  ULONG DriverSpecificAttributeFlags;
} VIDEO_MODE_INFORMATION, *PVIDEO_MODE_INFORMATION;
static_assert(sizeof(VIDEO_MODE_INFORMATION) == 80);
// Sixteen 4-byte fields come before it, hence 64; inserting a field earlier would shift the flags
// for both sides.
static_assert(offsetof(VIDEO_MODE_INFORMATION, AttributeFlags) == 64);
#define VIDEO_MODE_COLOR 0x0001
#define VIDEO_MODE_GRAPHICS 0x0002
// Pixels are palette indexes in such a mode, so colours come from the lookup table and not from
// the masks. A colour graphics mode with a palette has flags 1 | 2 | 4 = 7.
#define VIDEO_MODE_PALETTE_DRIVEN 0x0004

typedef struct _VIDEO_MEMORY {
  PVOID RequestedVirtualAddress;
} VIDEO_MEMORY, *PVIDEO_MEMORY;

typedef struct _VIDEO_MEMORY_INFORMATION {
  PVOID VideoRamBase;
  ULONG VideoRamLength;
  // The displayed part of the video memory, which need not start at VideoRamBase or span its whole
  // length.
  PVOID FrameBufferBase;
  ULONG FrameBufferLength;
} VIDEO_MEMORY_INFORMATION, *PVIDEO_MEMORY_INFORMATION;
// Each ULONG is followed by 4 bytes of padding to keep the pointers aligned: (8 + 4 + 4) * 2 = 32.
static_assert(sizeof(VIDEO_MEMORY_INFORMATION) == 32);

typedef struct _VIDEO_PUBLIC_ACCESS_RANGES {
  ULONG InIoSpace;
  ULONG MappedInIoSpace;
  PVOID VirtualAddress;
} VIDEO_PUBLIC_ACCESS_RANGES, *PVIDEO_PUBLIC_ACCESS_RANGES;
static_assert(sizeof(VIDEO_PUBLIC_ACCESS_RANGES) == 16);

typedef struct _VIDEO_SHARE_MEMORY {
  HANDLE ProcessHandle;
  // Offset and size select a part of the video memory, so their sum has to stay within its length;
  // adding two ULONGs can wrap.
  ULONG ViewOffset;
  ULONG ViewSize;
  PVOID RequestedVirtualAddress;
} VIDEO_SHARE_MEMORY, *PVIDEO_SHARE_MEMORY;
static_assert(sizeof(VIDEO_SHARE_MEMORY) == 24);

typedef struct _VIDEO_SHARE_MEMORY_INFORMATION {
  ULONG SharedViewOffset;
  ULONG SharedViewSize;
  PVOID VirtualAddress;
} VIDEO_SHARE_MEMORY_INFORMATION, *PVIDEO_SHARE_MEMORY_INFORMATION;
static_assert(sizeof(VIDEO_SHARE_MEMORY_INFORMATION) == 16);

typedef struct _VIDEO_CLUTDATA {
  UCHAR Red;
  UCHAR Green;
  UCHAR Blue;
  UCHAR Unused;
} VIDEO_CLUTDATA, *PVIDEO_CLUTDATA;
typedef struct _VIDEO_CLUT {
  USHORT NumEntries;
  USHORT FirstEntry;
  union {
    VIDEO_CLUTDATA RgbArray;
    // Overlays the four bytes above. On a little-endian processor Red is the lowest byte: red
    // 0x12, green 0x34, blue 0x56 and a zero Unused read as 0x00563412.
    ULONG RgbLong;
  } LookupTable[1];
} VIDEO_CLUT, *PVIDEO_CLUT;
// The size already includes one table entry. A table of n entries takes 4 + 4 * n bytes, so 256
// entries need 1028.
static_assert(sizeof(VIDEO_CLUT) == 8);

// IOCTL_VIDEO_SET_PALETTE_REGISTERS: the attribute controller's palette registers from FirstEntry.
typedef struct _VIDEO_PALETTE_DATA {
  USHORT NumEntries;
  // The first register to change; FirstEntry + NumEntries must stay within the register set, and
  // the input must really hold NumEntries colours.
  USHORT FirstEntry;
  USHORT Colors[1];
} VIDEO_PALETTE_DATA, *PVIDEO_PALETTE_DATA;
// The header is 4 bytes and each colour 2, so 16 palette registers take 36 bytes.
static_assert(sizeof(VIDEO_PALETTE_DATA) == 6 && offsetof(VIDEO_PALETTE_DATA, Colors) == 4);

// IOCTL_VIDEO_SET_CURSOR_ATTR and IOCTL_VIDEO_QUERY_CURSOR_ATTR: the text-mode cursor.
typedef struct _VIDEO_CURSOR_ATTRIBUTES {
  USHORT Width;
  USHORT Height;
  SHORT Column;
  SHORT Row;
  UCHAR Rate;
  UCHAR Enable;
} VIDEO_CURSOR_ATTRIBUTES, *PVIDEO_CURSOR_ATTRIBUTES;
// Four 2-byte fields and two single bytes; the alignment is 2, so no padding follows.
static_assert(sizeof(VIDEO_CURSOR_ATTRIBUTES) == 10 &&
              offsetof(VIDEO_CURSOR_ATTRIBUTES, Rate) == 8);

// IOCTL_VIDEO_SET_CURSOR_POSITION and IOCTL_VIDEO_QUERY_CURSOR_POSITION.
typedef struct _VIDEO_CURSOR_POSITION {
  SHORT Column;
  SHORT Row;
} VIDEO_CURSOR_POSITION, *PVIDEO_CURSOR_POSITION;
static_assert(sizeof(VIDEO_CURSOR_POSITION) == 4);

// IOCTL_VIDEO_LOAD_AND_SET_FONT: a text-mode font of FontSize bytes following the header.
typedef struct _VIDEO_LOAD_FONT_INFORMATION {
  USHORT WidthInPixels;
  USHORT HeightInPixels;
  // Counts the glyph bytes alone. 256 characters of 8 x 16 pixels take 256 * 16 = 4096 bytes, and
  // the whole request 8 + 4096 = 4104.
  ULONG FontSize;
  UCHAR Font[1];
} VIDEO_LOAD_FONT_INFORMATION, *PVIDEO_LOAD_FONT_INFORMATION;
// The size is rounded up from 9 to 12, so buffer lengths must be computed from the offset of Font,
// not from sizeof.
static_assert(sizeof(VIDEO_LOAD_FONT_INFORMATION) == 12 &&
              offsetof(VIDEO_LOAD_FONT_INFORMATION, Font) == 8);

// IOCTL_VIDEO_SAVE_HARDWARE_STATE and IOCTL_VIDEO_RESTORE_HARDWARE_STATE: the state buffer starts
// with this header; each offset (from the header's start) locates one saved part, 0 when absent.
typedef struct _VIDEO_HARDWARE_STATE_HEADER {
  ULONG Length;                       // 0
  // Indexed by port number minus 0x3B0: port 0x3C0 is saved at index 0x10.
  UCHAR PortValue[0x30];              // 4: the ports 0x3B0-0x3DF
  ULONG AttribIndexDataState;         // 52
  ULONG BasicSequencerOffset;         // 56
  ULONG BasicCrtContOffset;           // 60
  ULONG BasicGraphContOffset;         // 64
  ULONG BasicAttribContOffset;        // 68
  ULONG BasicDacOffset;               // 72
  ULONG BasicLatchesOffset;           // 76
  ULONG ExtendedSequencerOffset;      // 80
  ULONG ExtendedCrtContOffset;        // 84
  ULONG ExtendedGraphContOffset;      // 88
  ULONG ExtendedAttribContOffset;     // 92
  ULONG ExtendedDacOffset;            // 96
  ULONG ExtendedValidatorStateOffset; // 100
  ULONG ExtendedMiscDataOffset;       // 104
  // One length serves all four planes, whose contents are located separately by the offsets that
  // follow.
  ULONG PlaneLength;                  // 108
  ULONG Plane1Offset;                 // 112
  ULONG Plane2Offset;                 // 116
  ULONG Plane3Offset;                 // 120
  ULONG Plane4Offset;                 // 124
  ULONG VGAStateFlags;                // 128
  ULONG DIBOffset;                    // 132
  ULONG DIBBitsPerPixel;              // 136
  ULONG DIBXResolution;               // 140
  ULONG DIBYResolution;               // 144
  ULONG DIBXlatOffset;                // 148
  ULONG DIBXlatLength;                // 152
  ULONG VesaInfoOffset;               // 156
  // A real pointer, unlike the offsets above, so copying the state buffer does not copy what it
  // points to.
  PVOID FrameBufferData;              // 160
} VIDEO_HARDWARE_STATE_HEADER, *PVIDEO_HARDWARE_STATE_HEADER;
static_assert(sizeof(VIDEO_HARDWARE_STATE_HEADER) == 168);
static_assert(offsetof(VIDEO_HARDWARE_STATE_HEADER, AttribIndexDataState) == 52 &&
              offsetof(VIDEO_HARDWARE_STATE_HEADER, PlaneLength) == 108 &&
              offsetof(VIDEO_HARDWARE_STATE_HEADER, VGAStateFlags) == 128 &&
              offsetof(VIDEO_HARDWARE_STATE_HEADER, FrameBufferData) == 160);
#define VIDEO_STATE_NON_STANDARD_VGA 0x00000001
#define VIDEO_STATE_UNEMULATED_VGA_STATE 0x00000002
#define VIDEO_STATE_PACKED_CHAIN4_MODE 0x00000004

typedef struct _VIDEO_HARDWARE_STATE {
  // The saved state lives in a separate buffer of StateLength bytes; this record only refers to
  // it.
  PVIDEO_HARDWARE_STATE_HEADER StateHeader;
  ULONG StateLength;
} VIDEO_HARDWARE_STATE, *PVIDEO_HARDWARE_STATE;
static_assert(sizeof(VIDEO_HARDWARE_STATE) == 16);

// IOCTL_VIDEO_SET_COLOR_LUT_DATA: a gamma ramp of 256 16-bit entries per colour, or a format of
// the miniport's own.
typedef struct _VIDEO_LUT_RGB256WORDS {
  USHORT Red[256];
  USHORT Green[256];
  USHORT Blue[256];
} VIDEO_LUT_RGB256WORDS, *PVIDEO_LUT_RGB256WORDS;
// 3 colours * 256 entries * 2 bytes.
static_assert(sizeof(VIDEO_LUT_RGB256WORDS) == 1536);
typedef struct _VIDEO_COLOR_LUT_DATA {
  ULONG Length;
  // Says how to interpret LutData, so check it before casting those bytes to a ramp.
  ULONG LutDataFormat;
  UCHAR LutData[1];
} VIDEO_COLOR_LUT_DATA, *PVIDEO_COLOR_LUT_DATA;
// A 256-entry ramp fills bytes 8 to 1543, 1544 in all; adding 1536 to sizeof would count 4 bytes
// too many.
static_assert(sizeof(VIDEO_COLOR_LUT_DATA) == 12 && offsetof(VIDEO_COLOR_LUT_DATA, LutData) == 8);
#define VIDEO_COLOR_LUT_DATA_FORMAT_RGB256WORDS 0x00000001
#define VIDEO_COLOR_LUT_DATA_FORMAT_PRIVATEFORMAT 0x80000000

// IOCTL_VIDEO_HANDLE_VIDEOPARAMETERS: the television output's settings, read (VP_COMMAND_GET) or
// written (VP_COMMAND_SET); dwFlags says which fields are meant.
typedef struct _VIDEOPARAMETERS {
  GUID Guid;                      // 0
  ULONG dwOffset;                 // 16
  ULONG dwCommand;                // 20
  ULONG dwFlags;                  // 24
  ULONG dwMode;                   // 28
  ULONG dwTVStandard;             // 32
  // The two available fields describe what the hardware offers, while dwMode and dwTVStandard hold
  // the current choice.
  ULONG dwAvailableModes;         // 36
  ULONG dwAvailableTVStandard;    // 40
  ULONG dwFlickerFilter;          // 44
  ULONG dwOverScanX;              // 48
  ULONG dwOverScanY;              // 52
  ULONG dwMaxUnscaledX;           // 56
  ULONG dwMaxUnscaledY;           // 60
  ULONG dwPositionX;              // 64
  ULONG dwPositionY;              // 68
  ULONG dwBrightness;             // 72
  ULONG dwContrast;               // 76
  ULONG dwCPType;                 // 80
  ULONG dwCPCommand;              // 84
  ULONG dwCPStandard;             // 88
  ULONG dwCPKey;                  // 92
  ULONG bCP_APSTriggerBits;       // 96
  UCHAR bOEMCopyProtection[256];  // 100
} VIDEOPARAMETERS, *PVIDEOPARAMETERS, *LPVIDEOPARAMETERS;
// The GUID takes 16 bytes and the 21 ULONGs 84, which puts the byte array at 100 and the end at
// 356 without padding.
static_assert(sizeof(VIDEOPARAMETERS) == 356 &&
              offsetof(VIDEOPARAMETERS, bOEMCopyProtection) == 100);
// The values of dwCommand; the same record serves as input and, for a read, as the answer.
#define VP_COMMAND_GET 0x0001
#define VP_COMMAND_SET 0x0002
