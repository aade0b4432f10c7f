// The VGA side of the miniport: the register sets and command streams that return the chip to
// VGA text operation, the text-mode state with its font and cursor, the hardware state saved
// around full-screen text use and the trapped VGA ports with their synchronous-reset queue.
#pragma once
#include <cstddef>

#include "miniport_os.h"
#include "video_private_hal.h"

struct _VIDEO_PRIV_DEVICE_EXTENSION;
typedef struct _VIDEO_PRIV_DEVICE_EXTENSION* PV310_VGA_EXTENSION;

// The state of the last text mode set (zero until one is set).
typedef struct _V310_TEXT_STATE {
  UCHAR Valid;           // 0
  UCHAR Reserved1;       // 1
  UCHAR Flags;           // 2: bit 1 graphics mode, bit 0 the entry's depth is not 1
  UCHAR Reserved3;       // 3
  USHORT Depth;          // 4
  USHORT One;            // 6
  USHORT Columns;        // 8
  USHORT Rows;           // 10
  USHORT Width;          // 12
  USHORT Height;         // 14
  USHORT RowBytes;       // 16
  USHORT Reserved18;     // 18
  ULONG Window;          // 20
  USHORT FontCode;       // 24
  UCHAR Reserved26;      // 26
  UCHAR CursorEnabled;   // 27
  UCHAR CursorStart;     // 28
  UCHAR CursorEnd;       // 29
  USHORT CursorColumn;   // 30
  USHORT CursorRow;      // 32
  USHORT FontWidth;      // 34
  USHORT FontHeight;     // 36
  UCHAR Reserved38[42];  // 38
} V310_TEXT_STATE;
static_assert(sizeof(V310_TEXT_STATE) == 80, "text-mode state");
static_assert(offsetof(V310_TEXT_STATE, Window) == 20 &&
                  offsetof(V310_TEXT_STATE, FontCode) == 24 &&
                  offsetof(V310_TEXT_STATE, CursorEnabled) == 27 &&
                  offsetof(V310_TEXT_STATE, FontHeight) == 36,
              "text-mode state fields");
#define V310_TEXT_GRAPHICS 0x2

// The writes held back while the sequencer is in synchronous reset.
#define V310_VGA_QUEUE_ENTRIES 45
#define V310_VGA_QUEUE_FLUSH 44
typedef struct _V310_VGA_QUEUED_WRITE {
  ULONG Port;
  UCHAR Width;  // 1 byte, 2 word, 3 dword
  UCHAR Reserved[3];
  ULONG Value;
} V310_VGA_QUEUED_WRITE;
static_assert(sizeof(V310_VGA_QUEUED_WRITE) == 12, "queued write");

typedef struct _V310_VGA_QUEUE {
  ULONG Count;
  V310_VGA_QUEUED_WRITE Entries[V310_VGA_QUEUE_ENTRIES];
  ULONG SequencerIndex;  // the last index written while queuing
  ULONG TrapRangeCount;  // the trapping set in force
  const VIDEO_ACCESS_RANGE* TrapRanges;
} V310_VGA_QUEUE;
static_assert(sizeof(V310_VGA_QUEUE) == 560, "the queue as saved with the hardware state");
static_assert(offsetof(V310_VGA_QUEUE, SequencerIndex) == 544 &&
                  offsetof(V310_VGA_QUEUE, TrapRanges) == 552,
              "queue fields");

typedef struct _V310_VGA_STATE {
  V310_TEXT_STATE Text;
  V310_VGA_QUEUE Queue;  // queuing while it holds a write
} V310_VGA_STATE;

// A VGA mode entry as the text mode set reads it.
typedef struct _V310_VGA_MODE {
  ULONG Flags;  // 0x40000000: the 80 x 25 text mode
  ULONG Depth;
  ULONG Width;
  ULONG Height;
  USHORT FontCodes[2];
} V310_VGA_MODE;

// The built-in 80 x 25 text mode (720 x 400).
extern const V310_VGA_MODE kVgaTextMode80x25;
// The trapping sets: ports 0x3C2 and 0x3C4-0x3C5 trapped, or every VGA port trapped.
extern const VIDEO_ACCESS_RANGE kVgaOpenTrapSet[4];
extern const VIDEO_ACCESS_RANGE kVgaClosedTrapSet[2];

#define V310_VGA_STATE_SIZE 263704u
#define V310_VGA_BIOS_FAILED 0x9006A000u

// ---- Registers and streams (vga_registers.cpp, vga_streams.cpp) -------------------------------
extern const UCHAR kVgaTextRegisters[59];
ULONG LoadVgaRegisters(VIDEO_PRIV_HAL_STATE* state, const UCHAR* registers);
uint32_t RestoreVgaSlot(VIDEO_PRIV_HAL_STATE* state, uintptr_t, uintptr_t, uintptr_t);
BOOLEAN RunVgaCommandStream(PV310_VGA_EXTENSION extension, const USHORT* stream);
extern const USHORT kVgaExtendedResetStream[];
extern const USHORT kVgaFontPlaneStream[];
extern const USHORT kVgaTextPlaneStream[];

// ---- Ports (vga_ports.cpp) ----------------------------------------------------------------------
UCHAR VgaIn(PV310_VGA_EXTENSION extension, ULONG port);
void VgaOut(PV310_VGA_EXTENSION extension, ULONG port, UCHAR value);
void VgaOutWord(PV310_VGA_EXTENSION extension, ULONG port, USHORT value);
USHORT VgaInWord(PV310_VGA_EXTENSION extension, ULONG port);
void VgaOutDword(PV310_VGA_EXTENSION extension, ULONG port, ULONG value);
ULONG VgaInDword(PV310_VGA_EXTENSION extension, ULONG port);
UCHAR VgaReadIndexed(PV310_VGA_EXTENSION extension, ULONG port, UCHAR index);
void VgaWriteIndexed(PV310_VGA_EXTENSION extension, ULONG port, UCHAR index, UCHAR value);
BOOLEAN VgaPortsPresent(PV310_VGA_EXTENSION extension);

// ---- Text mode and requests (vga_text_mode.cpp, vga_text_requests.cpp, vga_requests.cpp) -------
// The chip back in VGA operation and 80 x 25 text; the hardware layer's status.
ULONG ReturnVgaToText(PV310_VGA_EXTENSION extension);
ULONG SetVgaTextMode(PV310_VGA_EXTENSION extension, const V310_VGA_MODE* mode, ULONG index);
VP_STATUS VgaLoadFont(PV310_VGA_EXTENSION extension, PVIDEO_REQUEST_PACKET packet);
VP_STATUS VgaCursorRequest(PV310_VGA_EXTENSION extension, PVIDEO_REQUEST_PACKET packet);
VP_STATUS VgaSetPaletteRegisters(PV310_VGA_EXTENSION extension, PVIDEO_REQUEST_PACKET packet);
VP_STATUS VgaSaveHardwareState(PV310_VGA_EXTENSION extension, PVIDEO_REQUEST_PACKET packet);
VP_STATUS VgaRestoreHardwareState(PV310_VGA_EXTENSION extension, PVIDEO_REQUEST_PACKET packet);
VP_STATUS VgaResetDevice(PV310_VGA_EXTENSION extension);
// The standard requests of the VGA side; false for any other code.
BOOLEAN VgaStandardRequest(PV310_VGA_EXTENSION extension, PVIDEO_REQUEST_PACKET packet,
                           VP_STATUS* status);

// ---- Trapped ports (vga_trap.cpp) -------------------------------------------------------------
VP_STATUS VgaTrapByte(ULONG_PTR context, ULONG port, UCHAR mode, PUCHAR data);
VP_STATUS VgaTrapWord(ULONG_PTR context, ULONG port, UCHAR mode, PUSHORT data);
VP_STATUS VgaTrapDword(ULONG_PTR context, ULONG port, UCHAR mode, PULONG data);
void VgaTrapPorts(PV310_VGA_EXTENSION extension, const VIDEO_ACCESS_RANGE* set, ULONG count);
