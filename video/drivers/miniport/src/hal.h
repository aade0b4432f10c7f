// The hardware layer: the sticky status, the guarded and unguarded primitives through which the
// miniport reaches the chip, the operation slots and their dispatch wrappers, the BIOS and board
// parameters, chip initialisation and the clock synthesiser.
#pragma once
#include "miniport_os.h"
#include "video_private_hal.h"

typedef VIDEO_PRIV_HAL_STATE* PHAL;

// Status severities (bits 31-30): 0 success, 1 informational, 2 warning, 3 error.
inline bool HalFailed(ULONG status) {
  return (status >> 30) >= 2;
}
inline bool HalGood(ULONG status) {
  return !HalFailed(status);
}

// Codes the layer raises (area in bits 27-16).
#define HAL_CONFIG_READ8_SHORT 0x90007301u
#define HAL_CONFIG_READ32_SHORT 0x90008301u
#define HAL_CONFIG_WRITE8_SHORT 0x90009301u
#define HAL_CONFIG_WRITE32_SHORT 0x9000A301u
#define HAL_MAP_PHYSICAL_FAILED 0x9001E000u
#define HAL_ROM_MULTI_HEAD 0xA0019170u
#define HAL_ROM_ALREADY_ENABLED 0xA0019240u
#define HAL_UNKNOWN_ACCESS 0xA00190E0u
#define HAL_NO_RESULT_RECORD 0x9001B230u
#define HAL_NO_ROM_IMAGE 0x90017170u
#define HAL_NO_PINS 0x90017160u
#define HAL_BAD_CHIP_ID 0xA0203060u
#define HAL_SLOT_NOT_PROVIDED 0xB0303065u
#define HAL_CHIP_NOT_SUPPORTED 0xB0302060u
#define HAL_SLOT35_NOT_PROVIDED 0xB0C15065u
#define HAL_BOARD_UNKNOWN 0x90052060u
#define HAL_RANGES_REJECTED 0x90056060u
#define HAL_RANGE_NOT_FOUND 0x90058130u
#define HAL_RANGE_NOT_MAPPED_INFO 0x50057307u
#define HAL_RANGE_MAP_FAILED 0x90057180u
#define HAL_HEAD_NAME_FAILED 0x9005A130u
#define HAL_RAW_READ8_FAILED 0x90064301u
#define HAL_RAW_READ32_FAILED 0x90065301u
#define HAL_RAW_WRITE8_FAILED 0x90066301u
#define HAL_RAW_WRITE32_FAILED 0x90067301u

// State bits (offset 452).
#define HAL_STATE_VGA_FUNCTION 0x1u
#define HAL_STATE_INITIALISED 0x2u
#define HAL_STATE_MEMORY_CONFIG 0xE0u
#define HAL_STATE_POWER_SAVED 0x20000u
#define HAL_STATE_SET_UP 0x40000u
#define HAL_STATE_INIT_ALLOWED 0x1000000u
#define HAL_MULTI_HEAD_CONFIG 0xE400u

// Operation slots.
enum HalSlot {
  kSlotPowerControl = 0,
  kSlotValidateModeLayout = 1,
  kSlotValidateModeClock = 2,
  kSlotRestoreVga = 3,
  kSlotSetMode = 4,
  kSlotSelectSystemClock = 5,
  kSlotSetDisplayStart = 7,
  kSlotTvAdjustMode = 8,
  kSlotTvReadParams = 9,
  kSlotTvWriteParams = 10,
  kSlotTvApplyParams = 11,
  kSlotTvSetStandard = 12,
  kSlotTvSetCable = 13,
  kSlotTvGetStatus = 14,
  kSlotTvPowerOn2 = 15,  // the encoder's second switch-on form
  kSlotTvPowerOn = 16,
  kSlotTvSwitchOutput = 17,
  kSlotTvPowerOff = 18,
  kSlotI2cWriteScl = 19,
  kSlotI2cReadScl = 20,
  kSlotI2cWriteSda = 21,
  kSlotI2cReadSda = 22,
  kSlotI2cPortClockLimit = 23,
  kSlotMapApertures = 24,
  kSlotInitChipDefaults = 25,
  kSlotProbeMonitor = 26,
  kSlotProbeFeatures = 27,
  kSlotSenseMonitorLoad = 28,
  kSlotFillOperationSlots = 29,
  kSlotSelectOutputMode = 30,
  kSlotSelectSyncSource = 31,
  kSlotInitializeChip = 32,
  kSlotRefreshApertures = 33,
  kSlotQueryStatus = 34,
  kSlotChipSpecificAccess = 35,
  kSlot36 = 36,
};

// ---- Status (hal_status.cpp) ------------------------------------------------------------------
ULONG ChipMergeStatus(ULONG current, ULONG next);
ULONG ChipRaise(PHAL state, ULONG code);

// ---- Primitives (hal_registers.cpp, hal_config.cpp) -------------------------------------------
ULONG ChipReadReg8(PHAL state, ULONG offset, UCHAR* value);
ULONG ChipWriteReg8(PHAL state, ULONG offset, UCHAR value);
ULONG ChipReadReg32(PHAL state, ULONG offset, ULONG* value);
ULONG ChipWriteReg32(PHAL state, ULONG offset, ULONG value);
ULONG ChipReadFb8(PHAL state, ULONG offset, UCHAR* value);
ULONG ChipReadFb32(PHAL state, ULONG offset, ULONG* value);
ULONG ChipWriteFb32(PHAL state, ULONG offset, ULONG value);
ULONG ChipReadConfig8(PHAL state, ULONG offset, UCHAR* value);
ULONG ChipReadConfig32(PHAL state, ULONG offset, ULONG* value);
ULONG ChipWriteConfig8(PHAL state, ULONG offset, UCHAR value);
ULONG ChipWriteConfig32(PHAL state, ULONG offset, ULONG value);
ULONG ChipStall(PHAL state, ULONG microseconds);
ULONG ChipRawReadConfig8(PHAL state, ULONG offset, UCHAR* value);
ULONG ChipRawReadConfig32(PHAL state, ULONG offset, ULONG* value);
ULONG ChipRawWriteConfig8(PHAL state, ULONG offset, UCHAR value);
ULONG ChipRawWriteConfig32(PHAL state, ULONG offset, ULONG value);
ULONG ChipRawReadReg8(PHAL state, ULONG offset, UCHAR* value);
ULONG ChipRawWriteReg8(PHAL state, ULONG offset, UCHAR value);
ULONG ChipRawReadReg32(PHAL state, ULONG offset, ULONG* value);
ULONG ChipRawWriteReg32(PHAL state, ULONG offset, ULONG value);
// DAC indexed registers, CRTC extension and sequencer (guarded).
ULONG ChipReadDacIndexed(PHAL state, UCHAR index, UCHAR* value);
ULONG ChipWriteDacIndexed(PHAL state, UCHAR index, UCHAR value);
ULONG ChipReadIndexed(PHAL state, ULONG index_port, UCHAR index, UCHAR* value);
ULONG ChipWriteIndexed(PHAL state, ULONG index_port, UCHAR index, UCHAR value);

// The TV encoder's parameter record: one u32 per parameter.
enum TvField : ULONG {
  kTvOptions = 0,
  kTvAntiFlicker = 1,
  kTvSaturation = 2,
  kTvBrightness = 3,
  kTvContrast = 4,
  kTvHue = 5,
  kTvGamma = 6,
  kTvFields = 8
};
typedef struct _VIDEO_PRIV_TV_PARAMS {
  ULONG Value[kTvFields];
} VIDEO_PRIV_TV_PARAMS;
static_assert(sizeof(VIDEO_PRIV_TV_PARAMS) == 32);
// What the read and write slots (9 and 10) are given: the parameter set (or record kind), the
// change mask of a write, and the record.
typedef struct _VIDEO_PRIV_TV_PARAMS_CALL {
  ULONG Set;
  ULONG Mask;
  VIDEO_PRIV_TV_PARAMS Record;
} VIDEO_PRIV_TV_PARAMS_CALL;

// ---- Slots and wrappers (hal_slots.cpp) -------------------------------------------------------
uint32_t ChipSlotNotProvided(PHAL state, uintptr_t, uintptr_t, uintptr_t);
ULONG ChipCallSlot(PHAL state, ULONG slot, uintptr_t a = 0, uintptr_t b = 0, uintptr_t c = 0);
ULONG ChipPowerControl(PHAL state, ULONG command);
ULONG ChipValidateModeLayout(PHAL state, VIDEO_PRIV_MODE_RECORD* mode);
ULONG ChipValidateModeClock(PHAL state, VIDEO_PRIV_MODE_RECORD* mode);
// The chip's check of a mode record: its layout (which completes pitch and start), then its clock.
ULONG ChipCheckModeRecord(PHAL state, VIDEO_PRIV_MODE_RECORD* mode);
ULONG ChipRestoreVga(PHAL state);
ULONG ChipSetMode(PHAL state, VIDEO_PRIV_MODE_RECORD* mode);
ULONG ChipSetDisplayStart(PHAL state, ULONG x, ULONG y);
ULONG ChipInitialize(PHAL state);
ULONG ChipSlot36(PHAL state, uintptr_t a, uintptr_t b);
ULONG ChipTvOperation(PHAL state, ULONG slot, uintptr_t a);
ULONG ChipTvGetStatus(PHAL state, uintptr_t a);
ULONG ChipHardwareAccess(PHAL state, ULONG code, const void* request, ULONG request_bytes,
                         void* result, ULONG result_bytes);

// ---- Hardware-access requests (hal_access.cpp) ------------------------------------------------
ULONG ChipReadRom(PHAL state, ULONG offset, ULONG count, UCHAR* result);
ULONG ChipWriteRom(PHAL state, ULONG offset, ULONG length, const UCHAR* data, ULONG* written);
ULONG ChipReadConfigBytes(PHAL state, ULONG offset, ULONG length, UCHAR* result);
ULONG ChipWriteConfigBytes(PHAL state, ULONG offset, ULONG length, const UCHAR* data,
                           UCHAR* result);

// ---- BIOS and PINS (bios_version.cpp, pins_read.cpp, pins_parse.cpp, head_name.cpp) ------------
extern const UCHAR kBuiltInPins[64];
ULONG ReadBiosVersion(PHAL state, ULONG* version, ULONG* build);
ULONG LoadPins(PHAL state, ULONG* version, ULONG* build);
ULONG ParsePins(PHAL state);
ULONG BusConfigCode(PHAL state, ULONG* code);
ULONG ReadPins(PHAL state, UCHAR* image, ULONG* version);
BOOLEAN PinsBlockValid(const UCHAR* block, ULONG available);
ULONG PinsClockKhz(UCHAR value);
ULONG MakeHeadName(PHAL state);
BOOLEAN AppendHeadDigit(const char* text, ULONG count, char* buffer, ULONG size, char character);
// Where a ROM image was found in a window of `bytes` bytes (pins_scan.cpp): the PINS block (copied
// to `out`, 128 bytes) and the version from the PCI data structure.
BOOLEAN ScanRomForPins(const UCHAR* image, ULONG bytes, UCHAR* out);
BOOLEAN RomVersion(const UCHAR* image, ULONG bytes, ULONG* version);
ULONG RomBuildCharacters(const UCHAR* image, ULONG bytes);

// ---- Chip (chip_create.cpp, chip_defaults.cpp, chip_memory.cpp, chip_clock.cpp, chip_power.cpp)
ULONG ChipCreate(PHAL state);
ULONG CheckChipId(PHAL state);
ULONG SetUpSlots(PHAL state);
ULONG SelectChip(PHAL state);
ULONG LoadChipDefaults(PHAL state);
// The three system-clock records from the PINS block at offset 1352 and the option value.
void ComputeClockRecords(PHAL state);
ULONG SetUpMemory(PHAL state);
ULONG SizeMemory(PHAL state, ULONG* bytes);
ULONG PrepareChip(PHAL state);
// The 640 x 480 mode at 8 bits per pixel on the first CRTC that the chip starts with.
void DefaultModeRecord(VIDEO_PRIV_MODE_RECORD* mode);
uint32_t InitializeChipSlot(PHAL state, uintptr_t, uintptr_t, uintptr_t);
BOOLEAN ComputePixelPll(ULONG khz, UCHAR* m, UCHAR* n, UCHAR* p);
ULONG ProgramPixelPll(PHAL state, const VIDEO_PRIV_MODE_RECORD* mode);
ULONG WaitEngineIdle(PHAL state);
ULONG ChipPowerControlSlot(PHAL state, ULONG command);
ULONG SelectSystemClock(PHAL state, const VIDEO_PRIV_SYSTEM_CLOCK* record);
ULONG ChipScreenOff(PHAL state, BOOLEAN* was_on);
ULONG ChipScreenOn(PHAL state);
ULONG SetBasicMode(PHAL state, const VIDEO_PRIV_MODE_RECORD* mode);

// The owner extension's windows (hal_registers.cpp).
PUCHAR HalRegisterWindow(PHAL state);
PUCHAR HalFrameBufferWindow(PHAL state);
PVOID HalPortExtension(PHAL state);
ULONG HalSlotNumber(PHAL state);
ULONG HalBusNumber(PHAL state);
