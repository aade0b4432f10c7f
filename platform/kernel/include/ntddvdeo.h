// The video port's published requests (device type 0x23, buffered) and their records, which a
// display driver sends to its miniport and the miniport serves.
#pragma once
#include <cstddef>

#include "ntdef.h"

#define IOCTL_VIDEO_ENABLE_VDM 0x00230000
#define IOCTL_VIDEO_HANDLE_VIDEOPARAMETERS 0x00230020
#define IOCTL_VIDEO_SAVE_HARDWARE_STATE 0x00230200
#define IOCTL_VIDEO_RESTORE_HARDWARE_STATE 0x00230204
#define IOCTL_VIDEO_QUERY_AVAIL_MODES 0x00230400
#define IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES 0x00230404
#define IOCTL_VIDEO_QUERY_CURRENT_MODE 0x00230408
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
  ULONG RequestedMode;
} VIDEO_MODE, *PVIDEO_MODE;
// Flags of a requested mode index.
#define VIDEO_MODE_NO_ZERO_MEMORY 0x80000000
#define VIDEO_MODE_MAP_MEM_LINEAR 0x40000000

typedef struct _VIDEO_NUM_MODES {
  ULONG NumModes;
  ULONG ModeInformationLength;
} VIDEO_NUM_MODES, *PVIDEO_NUM_MODES;
static_assert(sizeof(VIDEO_NUM_MODES) == 8);

typedef struct _VIDEO_MODE_INFORMATION {
  ULONG Length;
  ULONG ModeIndex;
  ULONG VisScreenWidth;
  ULONG VisScreenHeight;
  ULONG ScreenStride;
  ULONG NumberOfPlanes;
  ULONG BitsPerPlane;
  ULONG Frequency;
  ULONG XMillimeter;
  ULONG YMillimeter;
  ULONG NumberRedBits;
  ULONG NumberGreenBits;
  ULONG NumberBlueBits;
  ULONG RedMask;
  ULONG GreenMask;
  ULONG BlueMask;
  ULONG AttributeFlags;
  ULONG VideoMemoryBitmapWidth;
  ULONG VideoMemoryBitmapHeight;
  ULONG DriverSpecificAttributeFlags;
} VIDEO_MODE_INFORMATION, *PVIDEO_MODE_INFORMATION;
static_assert(sizeof(VIDEO_MODE_INFORMATION) == 80);
static_assert(offsetof(VIDEO_MODE_INFORMATION, AttributeFlags) == 64);
#define VIDEO_MODE_COLOR 0x0001
#define VIDEO_MODE_GRAPHICS 0x0002
#define VIDEO_MODE_PALETTE_DRIVEN 0x0004

typedef struct _VIDEO_MEMORY {
  PVOID RequestedVirtualAddress;
} VIDEO_MEMORY, *PVIDEO_MEMORY;

typedef struct _VIDEO_MEMORY_INFORMATION {
  PVOID VideoRamBase;
  ULONG VideoRamLength;
  PVOID FrameBufferBase;
  ULONG FrameBufferLength;
} VIDEO_MEMORY_INFORMATION, *PVIDEO_MEMORY_INFORMATION;
static_assert(sizeof(VIDEO_MEMORY_INFORMATION) == 32);

typedef struct _VIDEO_PUBLIC_ACCESS_RANGES {
  ULONG InIoSpace;
  ULONG MappedInIoSpace;
  PVOID VirtualAddress;
} VIDEO_PUBLIC_ACCESS_RANGES, *PVIDEO_PUBLIC_ACCESS_RANGES;
static_assert(sizeof(VIDEO_PUBLIC_ACCESS_RANGES) == 16);

typedef struct _VIDEO_SHARE_MEMORY {
  HANDLE ProcessHandle;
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
    ULONG RgbLong;
  } LookupTable[1];
} VIDEO_CLUT, *PVIDEO_CLUT;
static_assert(sizeof(VIDEO_CLUT) == 8);

// IOCTL_VIDEO_SET_PALETTE_REGISTERS: the attribute controller's 16 palette registers.
typedef struct _VIDEO_PALETTE_DATA {
  USHORT NumEntries;
  USHORT FirstEntry;
  USHORT Colors[1];
} VIDEO_PALETTE_DATA, *PVIDEO_PALETTE_DATA;
static_assert(sizeof(VIDEO_PALETTE_DATA) == 6);

// The text cursor (IOCTL_VIDEO_QUERY/SET_CURSOR_ATTR and _POSITION).
typedef struct _VIDEO_CURSOR_ATTRIBUTES {
  USHORT Width;
  USHORT Height;
  SHORT Column;
  SHORT Row;
  UCHAR Rate;
  UCHAR Enable;
} VIDEO_CURSOR_ATTRIBUTES, *PVIDEO_CURSOR_ATTRIBUTES;
static_assert(sizeof(VIDEO_CURSOR_ATTRIBUTES) == 10);

typedef struct _VIDEO_CURSOR_POSITION {
  SHORT Column;
  SHORT Row;
} VIDEO_CURSOR_POSITION, *PVIDEO_CURSOR_POSITION;
static_assert(sizeof(VIDEO_CURSOR_POSITION) == 4);

// IOCTL_VIDEO_LOAD_AND_SET_FONT: the glyphs follow the 8-byte header.
typedef struct _VIDEO_LOAD_FONT_INFORMATION {
  USHORT WidthInPixels;
  USHORT HeightInPixels;
  ULONG FontSize;
  UCHAR Font[1];
} VIDEO_LOAD_FONT_INFORMATION, *PVIDEO_LOAD_FONT_INFORMATION;
static_assert(sizeof(VIDEO_LOAD_FONT_INFORMATION) == 12);
static_assert(offsetof(VIDEO_LOAD_FONT_INFORMATION, Font) == 8);

// IOCTL_VIDEO_SAVE/RESTORE_HARDWARE_STATE: the state is a header whose offsets locate each block.
typedef struct _VIDEO_HARDWARE_STATE_HEADER {
  ULONG Length;
  UCHAR PortValue[0x30];
  ULONG AttribIndexDataState;
  ULONG BasicSequencerOffset;
  ULONG BasicCrtContOffset;
  ULONG BasicGraphContOffset;
  ULONG BasicAttribContOffset;
  ULONG BasicDacOffset;
  ULONG BasicLatchesOffset;
  ULONG ExtendedSequencerOffset;
  ULONG ExtendedCrtContOffset;
  ULONG ExtendedGraphContOffset;
  ULONG ExtendedAttribContOffset;
  ULONG ExtendedDacOffset;
  ULONG ExtendedValidatorStateOffset;
  ULONG ExtendedMiscDataOffset;
  ULONG PlaneLength;
  ULONG Plane1Offset;
  ULONG Plane2Offset;
  ULONG Plane3Offset;
  ULONG Plane4Offset;
  ULONG VGAStateFlags;
  ULONG DIBOffset;
  ULONG DIBBitsPerPixel;
  ULONG DIBXResolution;
  ULONG DIBYResolution;
  ULONG DIBXlatOffset;
  ULONG DIBXlatLength;
  ULONG VesaInfoOffset;
  PVOID FrameBufferData;
} VIDEO_HARDWARE_STATE_HEADER, *PVIDEO_HARDWARE_STATE_HEADER;
static_assert(sizeof(VIDEO_HARDWARE_STATE_HEADER) == 168);
static_assert(offsetof(VIDEO_HARDWARE_STATE_HEADER, BasicSequencerOffset) == 56);
static_assert(offsetof(VIDEO_HARDWARE_STATE_HEADER, PlaneLength) == 108);
#define VIDEO_STATE_NON_STANDARD_VGA 0x00000001
#define VIDEO_STATE_UNEMULATED_VGA_STATE 0x00000002
#define VIDEO_STATE_PACKED_CHAIN4_MODE 0x00000004

typedef struct _VIDEO_HARDWARE_STATE {
  PVIDEO_HARDWARE_STATE_HEADER StateHeader;
  ULONG StateLength;
} VIDEO_HARDWARE_STATE, *PVIDEO_HARDWARE_STATE;
static_assert(sizeof(VIDEO_HARDWARE_STATE) == 16);

// IOCTL_VIDEO_SET_COLOR_LUT_DATA.
typedef struct _VIDEO_COLOR_LUT_DATA {
  ULONG Length;
  ULONG LutDataFormat;
  UCHAR LutData[1];
} VIDEO_COLOR_LUT_DATA, *PVIDEO_COLOR_LUT_DATA;
static_assert(sizeof(VIDEO_COLOR_LUT_DATA) == 12);
#define VIDEO_COLOR_LUT_DATA_FORMAT_RGB256WORDS 0x00000001
#define VIDEO_COLOR_LUT_DATA_FORMAT_PRIVATEFORMAT 0x80000000

// IOCTL_VIDEO_HANDLE_VIDEOPARAMETERS: television output and copy protection.
typedef struct _VIDEOPARAMETERS {
  GUID Guid;
  ULONG dwOffset;
  ULONG dwCommand;
  ULONG dwFlags;
  ULONG dwMode;
  ULONG dwTVStandard;
  ULONG dwAvailableModes;
  ULONG dwAvailableTVStandard;
  ULONG dwFlickerFilter;
  ULONG dwOverScanX;
  ULONG dwOverScanY;
  ULONG dwMaxUnscaledX;
  ULONG dwMaxUnscaledY;
  ULONG dwPositionX;
  ULONG dwPositionY;
  ULONG dwBrightness;
  ULONG dwContrast;
  ULONG dwCPType;
  ULONG dwCPCommand;
  ULONG dwCPStandard;
  ULONG dwCPKey;
  ULONG bCP_APSTriggerBits;
  UCHAR bOEMCopyProtection[256];
} VIDEOPARAMETERS, *PVIDEOPARAMETERS;
static_assert(sizeof(VIDEOPARAMETERS) == 356);
