// The private requests between the display driver and the miniport: their codes, the buffer
// service's request, the command record and the shared command block as a structure, with every
// offset either driver uses pinned. The named offsets of video_private_shared.h and this layout
// agree (checked below).
#pragma once
#include <cstddef>
#include <cstdint>

#include "video_private_shared.h"

// ---- Codes: device type 0x23, buffered, any access: 0x230000 + 4 x function -------------------
// Device, adapter and hardware-layer information.
#define IOCTL_VIDEO_PRIV_GET_POINTER_CAPS 0x23200Cu
// Worked backwards, 0x232014 less 0x230000 is 0x2014, and a quarter of that is function 0x805.
// Windows leaves functions from 0x800 up to driver writers. The list is grouped by subject and not
// sorted by number, so a new code has to be compared with every group before it is taken.
#define IOCTL_VIDEO_PRIV_GET_BOARD_TYPE 0x232014u
#define IOCTL_VIDEO_PRIV_SELECT_DEVICE 0x232020u
#define IOCTL_VIDEO_PRIV_GET_DEVICE_COUNT 0x23204Cu
#define IOCTL_VIDEO_PRIV_CHECK_DEVICE 0x232050u
#define IOCTL_VIDEO_PRIV_GET_PCI_ID 0x232040u
#define IOCTL_VIDEO_PRIV_GET_HAL_STATE 0x232048u
#define IOCTL_VIDEO_PRIV_GET_KERNEL_POINTERS 0x2321C4u
#define IOCTL_VIDEO_PRIV_GET_INTERLOCKED_FUNCTIONS 0x232238u
#define IOCTL_VIDEO_PRIV_GET_HEAD_INFO 0x232244u
#define IOCTL_VIDEO_PRIV_GET_HAL_FLAG_29 0x23224Cu
#define IOCTL_VIDEO_PRIV_GET_HAL_FLAG_40 0x232264u
#define IOCTL_VIDEO_PRIV_GET_DEVICE_MAP 0x232114u
#define IOCTL_VIDEO_PRIV_GET_PCI_IDENTITY 0x232280u
#define IOCTL_VIDEO_PRIV_GET_SETTING_2 0x23202Cu
#define IOCTL_VIDEO_PRIV_GET_FLAGS 0x232088u
#define IOCTL_VIDEO_PRIV_GET_DESKTOP_VALUES 0x2320B4u
// Settings, registry and stored data.
#define IOCTL_VIDEO_PRIV_GET_SETTINGS 0x23203Cu
#define IOCTL_VIDEO_PRIV_RELOAD_SETTINGS 0x2320A4u
#define IOCTL_VIDEO_PRIV_WRITE_SETTINGS 0x232188u
#define IOCTL_VIDEO_PRIV_READ_SETTINGS 0x23218Cu
#define IOCTL_VIDEO_PRIV_WRITE_REGISTRY 0x232180u
#define IOCTL_VIDEO_PRIV_READ_REGISTRY 0x232184u
#define IOCTL_VIDEO_PRIV_GET_LAYOUT 0x23211Cu
#define IOCTL_VIDEO_PRIV_GET_USER_BLOB 0x232268u
#define IOCTL_VIDEO_PRIV_SET_USER_BLOB 0x23226Cu
#define IOCTL_VIDEO_PRIV_GET_SELECTION 0x232270u
#define IOCTL_VIDEO_PRIV_SET_PALETTE_MODE 0x232274u
#define IOCTL_VIDEO_PRIV_SET_OUTPUT_VALUE 0x232068u
#define IOCTL_VIDEO_PRIV_SET_HAL_VALUE 0x2320BCu
#define IOCTL_VIDEO_PRIV_SET_HAL_PAIR 0x232164u
#define IOCTL_VIDEO_PRIV_SET_SURFACE_ACTIVE 0x232250u
#define IOCTL_VIDEO_PRIV_SET_GLOBAL_FLAG 0x232128u
// Modes and display state.
#define IOCTL_VIDEO_PRIV_GET_MODE_FORMAT 0x232028u
#define IOCTL_VIDEO_PRIV_GET_EDID_PRESENT 0x232054u
#define IOCTL_VIDEO_PRIV_QUERY_MODE_COUNT 0x232060u
// The low two bits of a control code select the transfer method, and 0 means buffered. Windows
// then uses one system buffer for input and output, so a handler has to read what it needs from
// the input before it writes its answer.
#define IOCTL_VIDEO_PRIV_QUERY_MODES 0x232064u
#define IOCTL_VIDEO_PRIV_GET_MODE_TIMING 0x23206Cu
#define IOCTL_VIDEO_PRIV_SET_MODE_TIMING 0x232070u
#define IOCTL_VIDEO_PRIV_QUERY_REFRESH_COUNT 0x232074u
#define IOCTL_VIDEO_PRIV_QUERY_REFRESH_RATES 0x232078u
#define IOCTL_VIDEO_PRIV_SET_MODE_SELECTOR 0x232044u
#define IOCTL_VIDEO_PRIV_GET_MODE_LISTS 0x232110u
#define IOCTL_VIDEO_PRIV_QUERY_CHILD_MODES 0x232118u
#define IOCTL_VIDEO_PRIV_SET_DISPLAY_START 0x232124u
#define IOCTL_VIDEO_PRIV_SET_PAN_ZOOM 0x2321E4u
#define IOCTL_VIDEO_PRIV_SYNC_ALL_HEADS 0x232258u
#define IOCTL_VIDEO_PRIV_INIT_HAL 0x2321DCu
#define IOCTL_VIDEO_PRIV_VALIDATE_MODE 0x232140u
#define IOCTL_VIDEO_PRIV_SET_MODE_REQUEST 0x232144u
#define IOCTL_VIDEO_PRIV_FIND_MODE 0x232148u
#define IOCTL_VIDEO_PRIV_CHECK_MODE_RECORD 0x23214Cu
#define IOCTL_VIDEO_PRIV_PROGRAM_MODE_RECORD 0x232150u
#define IOCTL_VIDEO_PRIV_ADJUST_MODE 0x232154u
#define IOCTL_VIDEO_PRIV_COMPLETE_MODE_REQUEST 0x232158u
#define IOCTL_VIDEO_PRIV_RESTORE_SAVED_TIMING 0x23215Cu
#define IOCTL_VIDEO_PRIV_SWAP_HEADS 0x232160u
#define IOCTL_VIDEO_PRIV_PROBE_MODES 0x232200u
#define IOCTL_VIDEO_PRIV_TEST_MODE 0x232204u
#define IOCTL_VIDEO_PRIV_TEST_MODE_2 0x232208u
#define IOCTL_VIDEO_PRIV_PROBE_MODES_2 0x23220Cu
#define IOCTL_VIDEO_PRIV_GET_RESOLUTION 0x232210u
#define IOCTL_VIDEO_PRIV_GET_NTH_MODE 0x232214u
#define IOCTL_VIDEO_PRIV_GET_CURRENT_MODE_HEADER 0x232218u
#define IOCTL_VIDEO_PRIV_BUILD_MODE 0x232230u
// Monitor, outputs and power.
#define IOCTL_VIDEO_PRIV_GET_POWER_CAPS 0x232030u
#define IOCTL_VIDEO_PRIV_GET_POWER_STATE 0x232034u
#define IOCTL_VIDEO_PRIV_SET_POWER_STATE 0x232038u
#define IOCTL_VIDEO_PRIV_GET_EDID 0x23208Cu
#define IOCTL_VIDEO_PRIV_GET_MONITOR_LIMITS 0x23221Cu
#define IOCTL_VIDEO_PRIV_SET_MONITOR_LIMITS 0x232220u
#define IOCTL_VIDEO_PRIV_SET_MONITOR_PROFILE 0x232224u
#define IOCTL_VIDEO_PRIV_I2C_TRANSFER 0x23210Cu
#define IOCTL_VIDEO_PRIV_SET_OUTPUT_SWITCH 0x232108u
#define IOCTL_VIDEO_PRIV_SET_OUTPUT_ROUTING 0x23227Cu
#define IOCTL_VIDEO_PRIV_GET_DEFAULT_GAMMA 0x232278u
// TV encoder.
#define IOCTL_VIDEO_PRIV_SET_TV_BRIGHTNESS 0x2320D0u
#define IOCTL_VIDEO_PRIV_SET_TV_CONTRAST 0x2320D4u
#define IOCTL_VIDEO_PRIV_SET_TV_HUE 0x2320D8u
#define IOCTL_VIDEO_PRIV_SET_TV_SATURATION 0x2320DCu
#define IOCTL_VIDEO_PRIV_SET_TV_ANTIFLICKER 0x2320E4u
#define IOCTL_VIDEO_PRIV_SET_TV_OPTION_1 0x2320E8u
#define IOCTL_VIDEO_PRIV_SET_TV_OPTION_2 0x2320ECu
#define IOCTL_VIDEO_PRIV_SET_TV_OPTION_4 0x2320F0u
#define IOCTL_VIDEO_PRIV_ENABLE_TV 0x2320F4u
#define IOCTL_VIDEO_PRIV_SET_TV_STANDARD_NOW 0x2320FCu
#define IOCTL_VIDEO_PRIV_GET_TV_STATUS 0x232100u
#define IOCTL_VIDEO_PRIV_SWITCH_TV_OUTPUT 0x232104u
#define IOCTL_VIDEO_PRIV_GET_TV_PARAMS 0x232168u
#define IOCTL_VIDEO_PRIV_APPLY_TV_SETTINGS 0x23216Cu
#define IOCTL_VIDEO_PRIV_SELECT_TV_SET 0x232170u
#define IOCTL_VIDEO_PRIV_SET_TV_CABLE_TYPE 0x232174u
#define IOCTL_VIDEO_PRIV_SET_TV_STANDARD 0x232178u
#define IOCTL_VIDEO_PRIV_SET_TV_POWER 0x23217Cu
// The suffix marks a separate request, not an alias: 0x232234 here against 0x23217C above. A
// dispatcher has to list both codes.
#define IOCTL_VIDEO_PRIV_SET_TV_POWER_2 0x232234u
// Memory, mappings and kernel services.
#define IOCTL_VIDEO_PRIV_BUFFER_SERVICE 0x2321C0u
#define IOCTL_VIDEO_PRIV_MAP_PHYSICAL 0x2320C8u
#define IOCTL_VIDEO_PRIV_UNMAP_PHYSICAL 0x2320CCu
#define IOCTL_VIDEO_PRIV_MAP_IO_SPACE 0x2321D4u
#define IOCTL_VIDEO_PRIV_UNMAP_IO_SPACE 0x2321D8u
#define IOCTL_VIDEO_PRIV_ALLOC_PAGES 0x232228u
#define IOCTL_VIDEO_PRIV_ALLOC_POOL 0x23225Cu
#define IOCTL_VIDEO_PRIV_FREE_POOL 0x232260u
#define IOCTL_VIDEO_PRIV_FREE_POOL_2 0x23222Cu
#define IOCTL_VIDEO_PRIV_SYNC_REGISTER_ACCESS 0x23223Cu
#define IOCTL_VIDEO_PRIV_CALL_RECORD_CALLBACK 0x232240u
// Video input.
#define IOCTL_VIDEO_PRIV_SET_VIDEO_CAPTURE 0x2321C8u
#define IOCTL_VIDEO_PRIV_CONFIGURE_VIDEO_CAPTURE 0x2321CCu
#define IOCTL_VIDEO_PRIV_SET_CAPTURE_VALUE 0x2321D0u
// Event objects and notification (the registered request table).
#define IOCTL_VIDEO_PRIV_SET_NOTIFY_EVENT 0x232404u
// The numbers jump here: 0x232404 is function 0x901, and this group holds 0x901 to 0x903 and 0x911
// to 0x913. Every other code in the list lies below 0x232400, so the two ranges do not collide.
#define IOCTL_VIDEO_PRIV_CLEAR_NOTIFY_EVENT 0x232408u
#define IOCTL_VIDEO_PRIV_GET_NOTIFY_STATUS 0x23240Cu
#define IOCTL_VIDEO_PRIV_REFERENCE_EVENT 0x232444u
#define IOCTL_VIDEO_PRIV_DEREFERENCE_EVENT 0x232448u
#define IOCTL_VIDEO_PRIV_SIGNAL_EVENT 0x23244Cu
// Sent by the display driver, served by nobody: they fall to the registered table.
#define IOCTL_VIDEO_PRIV_READ_IMAGE 0x2320A8u
#define IOCTL_VIDEO_PRIV_WRITE_IMAGE 0x2320ACu
#define IOCTL_VIDEO_PRIV_QUERY_VALUE 0x2320C0u

// ---- The buffer service --------------------------------------------------------------------
typedef struct _VIDEO_PRIV_BUFFER_REQUEST {
  // Takes one of the BUFFER_CMD_ values. The slot is 64 bits wide although the constants are 32,
  // so a sender has to fill the upper half with zero as well; a plain assignment of the unsigned
  // constant does that.
  uint64_t SubCommand;
  uint64_t Input;  // a kernel address in the caller's memory; begins with the signature
  uint64_t InputLength;
  uint64_t Output;  // begins with a u32 status
  uint64_t OutputLength;
} VIDEO_PRIV_BUFFER_REQUEST;
static_assert(sizeof(VIDEO_PRIV_BUFFER_REQUEST) == 40);
// This compares sizes only. All five slots are 64-bit integers, so two exchanged fields would
// still pass; a change of order has to be made by hand in both structures.
static_assert(sizeof(VIDEO_PRIV_BUFFER_REQUEST) == sizeof(video_private::BufferRequest));

// These numbers travel in SubCommand, so they are part of the contract between the two drivers.
// The gaps are not free to close by renumbering.
#define BUFFER_CMD_NOOP_1 1u
#define BUFFER_CMD_ALLOC 3u
#define BUFFER_CMD_NOOP_4 4u
#define BUFFER_CMD_FREE 5u
#define BUFFER_CMD_ALLOC_COMMAND 13u
#define BUFFER_CMD_FREE_COMMAND 14u
#define BUFFER_CMD_MAP_USER 33u
#define BUFFER_CMD_UNMAP_USER 34u

// ---- Command record (56 bytes; the miniport reads the fields below) ---------------------------
typedef struct _VIDEO_PRIV_COMMAND_RECORD {
  // Type and Flags share the record's first dword. On a little-endian machine bit 0 of Flags is
  // bit 16 of that dword, which is kRecordFree: a processed record of type 2 reads as 0x00010002.
  // A 32-bit store of the bare type therefore clears the processed mark too.
  uint16_t Type;
  uint16_t Flags;  // bit 0: processed
  uint32_t RestartAddress;
  uint32_t CurrentStart;
  uint32_t LastDword;
  // Named after its offset, because its meaning changes with Type; the same holds for Values. Read
  // Type before interpreting either one.
  uint32_t Word16;
  uint32_t Values[8];
  uint32_t DueLine;
} VIDEO_PRIV_COMMAND_RECORD;
static_assert(sizeof(VIDEO_PRIV_COMMAND_RECORD) == 56);
static_assert(offsetof(VIDEO_PRIV_COMMAND_RECORD, Flags) == 2);
static_assert(offsetof(VIDEO_PRIV_COMMAND_RECORD, RestartAddress) == 4);
static_assert(offsetof(VIDEO_PRIV_COMMAND_RECORD, Word16) == 16);
static_assert(offsetof(VIDEO_PRIV_COMMAND_RECORD, Values) == 20);
// Checking single elements pins the element size as well as the start of the array: 20 + 1 x 4 =
// 24 here and 20 + 3 x 4 = 32 below.
static_assert(offsetof(VIDEO_PRIV_COMMAND_RECORD, Values[1]) == 24);
static_assert(offsetof(VIDEO_PRIV_COMMAND_RECORD, Values[3]) == 32);
static_assert(offsetof(VIDEO_PRIV_COMMAND_RECORD, DueLine) == 52);
// Holds kRecordCount records: 73 x 56 = 4088 bytes, with 8 left over. A larger record would lower
// the count that fits in the area.
#define VIDEO_PRIV_RECORD_AREA_BYTES 4096u

// ---- The shared command block (4096 bytes) ------------------------------------------------------
typedef struct _VIDEO_PRIV_SHARED_BLOCK {
  uint32_t Word0;
  // The engine itself writes this word, at byte 4 from the bus address held in kSyncAddress.
  // Moving the field would break the hardware's store as well as the two drivers.
  uint32_t SyncWord;
  // The number in a Reserved name is its byte offset. This gap covers bytes 8 to 31 and puts
  // SyncCounter at 32. A field placed inside a gap has to shorten it by the same number of bytes,
  // or everything behind it moves.
  uint8_t Reserved8[24];
  // The step of 4 leaves the low two bits of the counter unchanged from tag to tag.
  uint32_t SyncCounter;
  uint32_t PhysicalLow;
  uint32_t Signature;
  uint32_t BoardType;
  uint64_t RegisterWindow;
  uint64_t FrameBuffer;
  uint32_t MultiBuffer;
  uint32_t EngineOwner;
  uint8_t Reserved72[8];
  // The type is qualified because the member has the same name. Pointer members take 8 bytes, so
  // the offsets behind them hold only in a 64-bit build, which the shared header asserts.
  video_private::CommandStream* CommandStream;
  // Three 8-byte slots at 88, 96 and 104, ending where VsyncCount starts at 112.
  uint64_t TransferList[3];
  uint32_t VsyncCount;
  uint32_t FlipAddress;
  uint32_t FlipFlags;  // bit 0 flip pending, bit 1 waiting for the flip record
  uint8_t Reserved124[12];
  uint32_t RestartAddress;
  uint32_t FlipInterval;
  uint32_t VsyncsSinceFlip;
  uint32_t Reserved148;
  uint32_t OverlayFlags;  // bit 0 pending or done, bit 1 waiting for the line, bit 6 vsync only
  uint32_t OverlayLine;
  uint8_t Reserved160[8];
  uint64_t OverlayTime;
  uint8_t Reserved176[8];
  uint32_t OverlayMask;
  // The mask, the eight values and the due line lie in the same order and widths as Word16, Values
  // and DueLine in a command record: 4 + 32 + 4 = 40 bytes, here from 184 to 223.
  uint32_t OverlayValues[8];
  uint32_t OverlayDueLine;
  uint8_t Reserved224[8];
  uint32_t OverlayMode;
  uint8_t Reserved236[28];
  // Only 32 bits wide, unlike OverlayTime and FirstOverlayTime, so a full 64-bit time does not fit
  // here.
  uint32_t OverlayTimeStamp;
  uint32_t Reserved268;
  uint64_t FirstOverlayTime;
  uint8_t Reserved280[8];
  uint32_t OverlayStamped;
  uint32_t Reserved292;
  // The record area's allocation: size, kernel address, physical address.
  uint32_t RecordAreaBytes;
  // Brings the next pointer to a multiple of 8. The compiler would insert the same four bytes;
  // naming them keeps the layout readable and gives them a known place.
  uint32_t Reserved300;
  void* RecordAreaKernel;
  uint64_t RecordAreaPhysical;
  uint8_t* RecordBase;
  uint64_t Sections[6];
  // The arrays from here back to Sections run without a gap: 328 + 6 x 8 = 376, 376 + 6 x 4 = 400,
  // and ClearedAtOpen ends at 424. Changing one length moves PanNotifyFlag and all that follows.
  uint32_t SectionConstants[6];
  uint8_t ClearedAtOpen[24];
  uint32_t PanNotifyFlag;
  uint32_t Reserved428;
  uint64_t PanNotifyEvent;
  uint8_t Reserved440[32];
  uint32_t SecondNotifyFlag;
  uint32_t Reserved476;
  // Both notifications have the same shape, a 32-bit flag, four bytes of padding and the event 8
  // bytes after the flag: 424 and 432 for the first, 472 and 480 for this one.
  uint64_t SecondNotifyEvent;
  uint8_t Reserved488[32];
  uint64_t PioSecondaryStart;
  uint32_t PioOperation;
  // Exchanging 1 into a word that already holds 1 changes nothing, so a waiter may retry without
  // disturbing the owner. Only the caller whose exchange returned 0 has the lock, and only that
  // caller may store 0 again.
  uint32_t EngineLock;
  uint32_t DisplayPathBusy;
  uint8_t Reserved540[8];
  uint32_t NextHeapId;
  // The mark for none is -1, which is 0xFFFFFFFF in this unsigned field. A freshly zeroed block
  // holds 0 instead, so the mark has to be stored explicitly.
  uint32_t LoadedSurface;
  uint32_t Reserved556;
  uint64_t LastSource;
  uint64_t LastDestination;
  uint8_t Reserved576[8];
  uint32_t DeviceFlag400;
  uint32_t Reserved588;
  uint32_t InterfaceLevel;
  uint32_t AlphaSyncWord;
  uint32_t TextureStageRecord;
  // Starts at 604, the value of kHighestField, and fills the block with 3492 bytes. A field added
  // in front of it has to raise both the 604 here and that constant by its size.
  uint8_t Rest[4096 - 604];
} VIDEO_PRIV_SHARED_BLOCK;

// Each use makes two checks: the field against the literal offset, and the field against the
// constant whose name is k followed by the field's name. SyncWord, for example, is compared with 4
// and with shared::kSyncWord. A new field therefore needs a constant of the matching name, or the
// line does not compile.
#define VIDEO_PRIV_BLOCK_AT(field, offset)                                          \
  static_assert(offsetof(VIDEO_PRIV_SHARED_BLOCK, field) == (offset), #field);     \
  static_assert(offsetof(VIDEO_PRIV_SHARED_BLOCK, field) == video_private::shared::k##field)
// The offset checks do not cover the tail, so the total size is checked separately; it catches a
// wrong length of Rest.
static_assert(sizeof(VIDEO_PRIV_SHARED_BLOCK) == 4096);
// Word0 has no constant in the shared header, so the macro cannot be used for it.
static_assert(offsetof(VIDEO_PRIV_SHARED_BLOCK, Word0) == 0);
static_assert(offsetof(VIDEO_PRIV_SHARED_BLOCK, FrameBuffer) == 56);
VIDEO_PRIV_BLOCK_AT(SyncWord, 4);
VIDEO_PRIV_BLOCK_AT(SyncCounter, 32);
VIDEO_PRIV_BLOCK_AT(PhysicalLow, 36);
VIDEO_PRIV_BLOCK_AT(Signature, 40);
VIDEO_PRIV_BLOCK_AT(BoardType, 44);
VIDEO_PRIV_BLOCK_AT(RegisterWindow, 48);
VIDEO_PRIV_BLOCK_AT(MultiBuffer, 64);
VIDEO_PRIV_BLOCK_AT(EngineOwner, 68);
VIDEO_PRIV_BLOCK_AT(CommandStream, 80);
// Only the start of an array is checked. Its length is confirmed by the next field's check, here
// 88 + 3 x 8 = 112.
VIDEO_PRIV_BLOCK_AT(TransferList, 88);
VIDEO_PRIV_BLOCK_AT(VsyncCount, 112);
VIDEO_PRIV_BLOCK_AT(FlipAddress, 116);
VIDEO_PRIV_BLOCK_AT(FlipFlags, 120);
VIDEO_PRIV_BLOCK_AT(RestartAddress, 136);
VIDEO_PRIV_BLOCK_AT(FlipInterval, 140);
VIDEO_PRIV_BLOCK_AT(VsyncsSinceFlip, 144);
VIDEO_PRIV_BLOCK_AT(OverlayFlags, 152);
VIDEO_PRIV_BLOCK_AT(OverlayLine, 156);
VIDEO_PRIV_BLOCK_AT(OverlayTime, 168);
VIDEO_PRIV_BLOCK_AT(OverlayMask, 184);
VIDEO_PRIV_BLOCK_AT(OverlayValues, 188);
VIDEO_PRIV_BLOCK_AT(OverlayDueLine, 220);
VIDEO_PRIV_BLOCK_AT(OverlayMode, 232);
VIDEO_PRIV_BLOCK_AT(OverlayTimeStamp, 264);
VIDEO_PRIV_BLOCK_AT(FirstOverlayTime, 272);
VIDEO_PRIV_BLOCK_AT(OverlayStamped, 288);
VIDEO_PRIV_BLOCK_AT(RecordAreaBytes, 296);
VIDEO_PRIV_BLOCK_AT(RecordAreaKernel, 304);
VIDEO_PRIV_BLOCK_AT(RecordAreaPhysical, 312);
VIDEO_PRIV_BLOCK_AT(RecordBase, 320);
VIDEO_PRIV_BLOCK_AT(Sections, 328);
VIDEO_PRIV_BLOCK_AT(SectionConstants, 376);
VIDEO_PRIV_BLOCK_AT(ClearedAtOpen, 400);
VIDEO_PRIV_BLOCK_AT(PanNotifyFlag, 424);
VIDEO_PRIV_BLOCK_AT(PanNotifyEvent, 432);
VIDEO_PRIV_BLOCK_AT(SecondNotifyFlag, 472);
VIDEO_PRIV_BLOCK_AT(SecondNotifyEvent, 480);
VIDEO_PRIV_BLOCK_AT(PioSecondaryStart, 520);
VIDEO_PRIV_BLOCK_AT(PioOperation, 528);
VIDEO_PRIV_BLOCK_AT(EngineLock, 532);
VIDEO_PRIV_BLOCK_AT(DisplayPathBusy, 536);
VIDEO_PRIV_BLOCK_AT(NextHeapId, 548);
VIDEO_PRIV_BLOCK_AT(LoadedSurface, 552);
VIDEO_PRIV_BLOCK_AT(LastSource, 560);
VIDEO_PRIV_BLOCK_AT(LastDestination, 568);
VIDEO_PRIV_BLOCK_AT(DeviceFlag400, 584);
VIDEO_PRIV_BLOCK_AT(InterfaceLevel, 592);
VIDEO_PRIV_BLOCK_AT(AlphaSyncWord, 596);
// The last named field: 600 + 4 = 604, where Rest begins. A check for any later field belongs
// before the macro is undefined.
VIDEO_PRIV_BLOCK_AT(TextureStageRecord, 600);
#undef VIDEO_PRIV_BLOCK_AT
