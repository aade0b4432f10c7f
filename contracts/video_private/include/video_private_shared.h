// The video drivers' shared contract: the shared command block that the miniport allocates and
// both drivers address at fixed byte offsets, its command records, the command stream's context
// and interlocked-functions record as the miniport's interrupt handler reads them, the buffer
// service request, the engine packet's index rule, and the chip registers and bits the two
// drivers and the chip model agree on. Offsets are bytes; the layouts are those of a 64-bit
// kernel.
#pragma once
#include <cstddef>
#include <cstdint>

namespace video_private {

static_assert(sizeof(void*) == 8, "the shared layouts are those of a 64-bit kernel");

// ---- Shared command block (4096 bytes, zeroed by the miniport) --------------------------------
inline constexpr uint32_t kSharedBlockBytes = 4096;
inline constexpr uint32_t kSharedBlockSignature = 0xBADABE01;

namespace shared {
inline constexpr uint32_t kSyncWord = 4;      // the last sync tag the engine stored
inline constexpr uint32_t kSyncCounter = 32;  // the display driver adds 4 a tag
inline constexpr uint32_t kPhysicalLow = 36;  // the block's own bus address, low 32 bits
inline constexpr uint32_t kSignature = 40;
inline constexpr uint32_t kBoardType = 44;
inline constexpr uint32_t kRegisterWindow = 48;  // u64
inline constexpr uint32_t kFrameBuffer = 56;     // u64
inline constexpr uint32_t kMultiBuffer = 64;
inline constexpr uint32_t kEngineOwner = 68;    // 8 2-D drawing, 256 the other client
inline constexpr uint32_t kCommandStream = 80;  // CommandStream*
inline constexpr uint32_t kTransferList = 88;   // u64, then two further slots at 96 and 104
inline constexpr uint32_t kVsyncCount = 112;
inline constexpr uint32_t kFlipAddress = 116;
inline constexpr uint32_t kFlipFlags = 120;
inline constexpr uint32_t kRestartAddress = 136;
inline constexpr uint32_t kFlipInterval = 140;
inline constexpr uint32_t kVsyncsSinceFlip = 144;
inline constexpr uint32_t kOverlayFlags = 152;
inline constexpr uint32_t kOverlayLine = 156;
inline constexpr uint32_t kOverlayTime = 168;  // u64
inline constexpr uint32_t kOverlayMask = 184;
inline constexpr uint32_t kOverlayValues = 188;  // 8 x u32
inline constexpr uint32_t kOverlayDueLine = 220;
inline constexpr uint32_t kOverlayMode = 232;
inline constexpr uint32_t kOverlayTimeStamp = 264;
inline constexpr uint32_t kFirstOverlayTime = 272;  // u64
inline constexpr uint32_t kOverlayStamped = 288;
inline constexpr uint32_t kRecordAreaBytes = 296;
inline constexpr uint32_t kRecordAreaKernel = 304;    // pointer
inline constexpr uint32_t kRecordAreaPhysical = 312;  // u64
inline constexpr uint32_t kRecordBase = 320;          // pointer
inline constexpr uint32_t kSections = 328;            // 6 x u64, to 368
inline constexpr uint32_t kSectionConstants = 376;    // 6 x u32: 2, 4, 2, 2, 32, 1744
inline constexpr uint32_t kClearedAtOpen = 400;       // 24 bytes
// The pan notification (flag, then the kernel event object) and the second notification. No
// driver sets them: they stay 0 (zeroed block) and both notifications stay off. A client that
// wants one stores the event (referenced through the miniport's event request) before the flag.
inline constexpr uint32_t kPanNotifyFlag = 424;
inline constexpr uint32_t kPanNotifyEvent = 432;  // u64
inline constexpr uint32_t kSecondNotifyFlag = 472;
inline constexpr uint32_t kSecondNotifyEvent = 480;  // u64
inline constexpr uint32_t kPioSecondaryStart = 520;  // u64
inline constexpr uint32_t kPioOperation = 528;
// The two interlocked busy words of the query interfaces. The first is the engine lock: the
// display driver's entry sequence takes it (interlocked exchange of 1 until the old value is 0)
// and its closing steps store 0, as the engine-lock interface of other clients does.
inline constexpr uint32_t kEngineLock = 532;
inline constexpr uint32_t kDisplayPathBusy = 536;
inline constexpr uint32_t kNextHeapId = 548;
inline constexpr uint32_t kLoadedSurface = 552;    // -1 none
inline constexpr uint32_t kLastSource = 560;       // u64
inline constexpr uint32_t kLastDestination = 568;  // u64
inline constexpr uint32_t kDeviceFlag400 = 584;
inline constexpr uint32_t kInterfaceLevel = 592;  // 0x500 or 0x501
// Fields the alpha blend and the gradient fill cite and the block's tables leave out: the sync
// tag of the last alpha blend and the record of what register 0x2C3C holds.
inline constexpr uint32_t kAlphaSyncWord = 596;
inline constexpr uint32_t kTextureStageRecord = 600;
inline constexpr uint32_t kHighestField = 604;
}  // namespace shared

static_assert(shared::kHighestField <= kSharedBlockBytes);
static_assert(shared::kSections + 6 * 8 == shared::kSectionConstants);
static_assert(shared::kSectionConstants + 6 * 4 == shared::kClearedAtOpen);
static_assert(shared::kClearedAtOpen + 24 == shared::kPanNotifyFlag);
static_assert(shared::kOverlayValues + 8 * 4 == shared::kOverlayDueLine);

// ---- Command records (56 bytes in the 4096-byte record area) ----------------------------------
struct CommandRecord {
  uint16_t type;   // 1 flip, 2 overlay, 3 deferred restart, 4 video buffer, 5 ring, 6 callback
  uint16_t flags;  // bit 0 (bit 16 of the first dword): processed, the buffer is free
  uint32_t restart_address;  // where primary DMA restarts
  uint32_t current_start;    // type 5: the finished buffer's bus start
  uint32_t last_dword;       // type 5: the bus address of its last dword
  uint32_t word16;           // type 2 mask and fields, type 6 value, type 1 bit 0 at once
  uint32_t values[8];        // type 1 display start; type 2 overlay values; type 4 values
  uint32_t due_line;         // type 2
};
static_assert(sizeof(CommandRecord) == 56);
static_assert(offsetof(CommandRecord, restart_address) == 4);
static_assert(offsetof(CommandRecord, word16) == 16);
static_assert(offsetof(CommandRecord, values) == 20);
static_assert(offsetof(CommandRecord, due_line) == 52);
inline constexpr uint32_t kRecordFree = 1u << 16;  // in the record's first dword
inline constexpr uint32_t kRecordCount = 73;

// ---- The stream's interlocked functions and its context ---------------------------------------
struct InterlockedFunctions {
  int32_t valid;  // 1 after a successful request
  int32_t lock;   // 0 free; the display driver stores 1, the interrupt handler 2
  int32_t spare;
  void* exchange;  // the video port's interlocked exchange, increment and decrement
  void* increment;
  void* decrement;
};
static_assert(sizeof(InterlockedFunctions) == 40);
static_assert(offsetof(InterlockedFunctions, lock) == 4);
static_assert(offsetof(InterlockedFunctions, exchange) == 16);

inline constexpr uint32_t kStreamOperations = 20;

// The command stream's context, its fields in order (376 bytes: the operation table is followed
// by 8 reserved bytes).
struct CommandStream {
  uint32_t size;  // 376
  uint32_t form;  // 1 programmed I/O, 2 DMA from general buffers, 3 DMA from command-kind buffers
  uint32_t open_count;
  uint32_t ring_mode;
  uint32_t busy;
  uint32_t dma_mode_bits;
  uint32_t lock_use;
  uint32_t kicks_queued;
  uint32_t kicks_outstanding;  // interlocked increment and decrement only
  uint32_t current_bus_start;
  uint32_t last_end;
  InterlockedFunctions interlocked;
  void* first_buffer;
  void* current_buffer;
  uint32_t* write_pointer;
  uint32_t* command_limit;
  int32_t free_dwords;
  uint32_t* pio_buffer_start;
  uint32_t generation;
  uint64_t address_delta;
  uint32_t options;
  uint64_t end_mask;
  void* shared_block;
  uint32_t twice_smallest_buffer;
  uint32_t throttle_samples, throttle_wait_ms, work_counter;
  uint32_t second_work_counter;
  int64_t ticks_per_ms;
  void* operations[kStreamOperations];
  uint8_t reserved[8];
};
static_assert(sizeof(CommandStream) == 376);
// What the miniport's interrupt handler reads.
static_assert(offsetof(CommandStream, kicks_outstanding) == 32);
static_assert(offsetof(CommandStream, current_bus_start) == 36);
static_assert(offsetof(CommandStream, last_end) == 40);
static_assert(offsetof(CommandStream, interlocked) == 48);
static_assert(offsetof(CommandStream, options) == 152);
inline constexpr uint32_t kStreamOptionSharedLock = 0x4;
inline constexpr uint32_t kStreamFormCommandKind = 3;
// The DMA form with command-kind buffers needs the hardware layer's AGP word (0x8E4) non-zero:
// the word is 0 or 1, read as a flag. On the PCI chip 0x0533 it is 0, so the stream runs in form 2.
inline constexpr uint32_t kHalAgpUsable = 0x8E4;

// ---- Buffer service request (five 64-bit slots) -------------------------------------------------
struct BufferRequest {
  uint64_t sub_command;
  uint64_t input;
  uint64_t input_length;
  uint64_t output;
  uint64_t output_length;
};
static_assert(sizeof(BufferRequest) == 40);

// ---- Engine packets -------------------------------------------------------------------------
// A header of four register indices (first in the low byte), then one data dword per index. The
// packet ends early after a soft trap (0x92) or a secondary call's end (0x91): a soft-trap pair is
// two dwords, the call {0x15159190, start | 1, end | 2} three.
namespace packet {
inline constexpr uint8_t kPad = 0x15;
inline constexpr uint8_t kSecondaryStart = 0x90;
inline constexpr uint8_t kSecondaryEnd = 0x91;
inline constexpr uint8_t kSoftTrap = 0x92;
inline constexpr uint8_t kSyncTag = 0x93;
inline constexpr uint32_t kPadPacket = 0x15151515;
inline constexpr uint32_t kSecondaryCall = 0x15159190;
inline constexpr uint32_t kSoftTrapPair = 0x15151592;
inline constexpr uint32_t kSyncPacket = 0x15159315;
constexpr uint32_t Register(uint8_t index) {
  return index < 0x80 ? 0x1C00u + 4u * index : 0x2C00u + 4u * (index - 0x80u);
}
constexpr unsigned Dwords(uint32_t header) {
  for (unsigned i = 0; i < 4; ++i) {
    const uint32_t index = (header >> (8 * i)) & 0xFF;
    if (index == kSecondaryEnd || index == kSoftTrap) return i + 2;
  }
  return 5;
}
static_assert(Register(kPad) == 0x1C54);
static_assert(Register(kSecondaryStart) == 0x2C40 && Register(kSoftTrap) == 0x2C48);
static_assert(Dwords(kSoftTrapPair) == 2 && Dwords(kSecondaryCall) == 3 &&
              Dwords(kSyncPacket) == 5);
// Image data in a stream: a load started through the command register's start alias (0x1D00)
// takes packets of the data registers 0x1C30-0x1C3C or the pad port after it; a load started
// through another start alias (0x1D88, 0x1D60, 0x1D5C) takes the raw dwords right after its
// packet, or a secondary call placed there instead, whose buffer holds them. A chunk of raw data
// whose first dword equals kSecondaryCall goes through a call.
}  // namespace packet

// ---- Chip registers both drivers and the chip agree on ------------------------------------------
namespace chip {
inline constexpr uint32_t kStatus = 0x1E14;
inline constexpr uint32_t kInterruptClear = 0x1E18;
inline constexpr uint32_t kInterruptEnable = 0x1E1C;
// The block whose byte kSyncWord takes the engine's sync tags: the miniport writes the shared
// block's bus address (its offset 36) here when it allocates the block, on every board; the
// display driver's own write on boards 15 and 17 writes the same value.
inline constexpr uint32_t kSyncAddress = 0x1E50;
inline constexpr uint32_t kPrimaryStart = 0x1E58;
inline constexpr uint32_t kPrimaryEnd = 0x1E5C;
// Written: the secondary buffer's start. Read: the data of the last soft trap (the record offset
// the stream wrote through index 0x92), which the interrupt handler reads.
inline constexpr uint32_t kSecondaryStartOrTrapData = 0x2C40;
inline constexpr uint32_t kSoftTrapRegister = 0x2C48;
// Status and interrupt bits. The engine event (bit 5) and the line event (bit 6) are separate
// sources, each acknowledged by writing its bit to the clear register; the line interrupt is
// bit 6 in the status, clear and enable registers alike. The engine event latches each time
// primary DMA has run every dword up to its end (not when a soft trap stops it); nothing needs it
// enabled, and a handler that enables it acknowledges it. The vertical interrupt (bit 4) is
// enabled, acknowledged and re-armed through CRTC 0x11 alone, never through 0x1E18 or 0x1E1C.
inline constexpr uint32_t kStatusSoftTrap = 1u << 0;
inline constexpr uint32_t kStatusRetrace = 1u << 3;
inline constexpr uint32_t kStatusVsync = 1u << 4;
inline constexpr uint32_t kStatusEngineEvent = 1u << 5;
inline constexpr uint32_t kStatusLineEvent = 1u << 6;
inline constexpr uint32_t kStatusHotPlug = 1u << 9;
inline constexpr uint32_t kStatusEngineBusy = 1u << 16;
inline constexpr uint32_t kStatusEngineReady = 1u << 17;
// Bits 31-29 are software's storage: 29 surface enabled, 30 restart pending, 31 memory set up.
inline constexpr uint32_t kStatusSoftware = 0xE0000000u;
inline constexpr uint32_t kStatusRestartPending = 1u << 30;
inline constexpr uint32_t kStatusMemorySetUp = 1u << 31;
inline constexpr uint8_t kCrtcInterruptControl = 0x11;
inline constexpr uint8_t kCrtcVerticalInterruptOff = 0x20;    // set: off the interrupt line
inline constexpr uint8_t kCrtcVerticalInterruptArmed = 0x10;  // clear: cleared and held clear
}  // namespace chip

// ---- The drawing engine's expansion table (the rotated and inverted refresh at 8 bits) -------
// An image load with command bit 7 fills the engine's table, not video memory: entries 0x1C6C to
// 0x1C60, 16 bits each, two a dword with the lower-numbered entry in the low half, in one row
// whatever 0x1C90 and 0x1C5C hold. The whole table is 128 dwords: 32 packets of the data
// registers, and no data after them (the load has ended; a data register written then is a fault).
namespace expansion {
inline constexpr uint32_t kCommand = 0x840C4099;  // started through 0x1D00
inline constexpr uint32_t kEntries = 256;
inline constexpr uint32_t kDwords = kEntries / 2;
inline constexpr uint32_t kDataPacket = 0x0F0E0D0C;  // 0x1C30, 0x1C34, 0x1C38, 0x1C3C
inline constexpr uint32_t kPackets = kDwords / 4;
// Entry i: the 3-3-2 index spread into a 5-6-5 value.
constexpr uint16_t Entry(uint32_t i) {
  return static_cast<uint16_t>((i >> 5) << 13 | ((i >> 2) & 7) << 8 | (i & 3) << 3);
}
static_assert(kPackets == 32 && (kCommand & 0xF) == 9 && (kCommand & 0x80) != 0);
static_assert(Entry(0xFF) == 0xE718 && Entry(0x24) == 0x2100);
}  // namespace expansion

// IOCTL_VIDEO_PRIV_SET_MODE_SELECTOR's u32 is the zoom factor (1, 2 or 4: the display driver sends
// 1 << zoom level): it becomes the copy's zoom (its Variant) before the mode is set again.
inline constexpr uint32_t kModeSelectorZooms[] = {1, 2, 4};

}  // namespace video_private
