// The chip's mode programming: the checks of a mode record against the chip, the CRTC, offset and
// start-address registers, the DAC's pixel format, zoom, display priority and the display control
// around a mode change.
#pragma once
#include "miniport.h"

// VGA register windows mirrored in the register aperture.
#define CRTC_SEQ 0x1FC4u
#define CRTC_INDEX 0x1FD4u
#define CRTC_EXT 0x1FDEu
#define CRTC_MISC_WRITE 0x1FC2u
#define CRTC_MISC_READ 0x1FCCu
#define CRTC_STATUS 0x1E14u
#define CRTC_PIXEL_MASK 0x3C02u

// Record flags the chip layer reads.
#define MODE_SLAVED 0x80000u
#define MODE_OUTPUT_OFF 0x100000u
#define MODE_FIRST_CRTC 0x200000u
#define MODE_SECOND_CRTC 0x400000u
#define MODE_ANALOG 0x1000000u
#define MODE_TV 0x2000000u
#define MODE_DIGITAL 0x10000000u
#define MODE_DOUBLE_OFFSET 0x10000u

// The depth-dependent words that go with a mode.
typedef struct _CRTC_PIXEL_FORMAT {
  ULONG Format;
  ULONG AlignMask;
  ULONG Further;
} CRTC_PIXEL_FORMAT;

// Checks (crtc_mode_checks.cpp).
ULONG OutputRouting(PHAL state, VIDEO_PRIV_MODE_RECORD* mode);
ULONG ComputePitch(PHAL state, VIDEO_PRIV_MODE_RECORD* mode);
CRTC_PIXEL_FORMAT SetPixelFormatFields(PHAL state, const VIDEO_PRIV_MODE_RECORD* mode);
ULONG AlignStartOffset(PHAL state, VIDEO_PRIV_MODE_RECORD* mode);
uint32_t ValidateModeLayoutSlot(PHAL state, uintptr_t mode, uintptr_t, uintptr_t);
uint32_t ValidateModeClockSlot(PHAL state, uintptr_t mode, uintptr_t, uintptr_t);

// Register programming (crtc_program.cpp, crtc_offset.cpp, dac_depth.cpp).
ULONG ProgramCrtc(PHAL state, VIDEO_PRIV_MODE_RECORD* mode);
ULONG ProgramOffset(PHAL state, const VIDEO_PRIV_MODE_RECORD* mode);
ULONG ProgramStartAddress(PHAL state, ULONG x, ULONG y);
ULONG ProgramDacDepth(PHAL state, const VIDEO_PRIV_MODE_RECORD* mode);
ULONG ProgramZoom(PHAL state, ULONG zoom);
ULONG ProgramPriority(PHAL state);
// In multi-desktop mode ("User.EnableMultiDesktop") an 8-bit mode just set runs at priority 0.
ULONG MultiDesktopPriority(PHAL state, ULONG depth);
// The level the priority thresholds give a bandwidth (MB/s).
ULONG PriorityLevel(const VIDEO_PRIV_HAL_STATE* state, ULONG bandwidth);

// Display control (crtc_display.cpp).
ULONG BlankForClockChange(PHAL state);
BOOLEAN IsDisplayRunning(PHAL state);
ULONG WaitForVsync(PHAL state);
ULONG LockCrtc(PHAL state);
ULONG UnlockCrtc(PHAL state);
void SetIndexedBits(PHAL state, ULONG port, UCHAR index, UCHAR clear, UCHAR set);
UCHAR ReadIndexedByte(PHAL state, ULONG port, UCHAR index);
void SetDacBits(PHAL state, UCHAR index, UCHAR clear, UCHAR set);

// Palette and cursor colours (dac_palette.cpp). SetColorRegisters answers a Win32 code for the
// colour-register and lookup-table requests.
ULONG WritePaletteEntry(PHAL state, ULONG index, UCHAR red, UCHAR green, UCHAR blue);
ULONG WritePaletteEntrySlow(PHAL state, ULONG index, UCHAR red, UCHAR green, UCHAR blue);
VP_STATUS SetColorRegisters(PHAL state, ULONG code, const void* buffer, ULONG length);
ULONG LoadDefaultPalette(PHAL state, ULONG depth);
ULONG SetCursorColors(PHAL state, ULONG first, ULONG second);
// The hardware cursor on or off.
ULONG SetCursorMode(PHAL state, BOOLEAN on);

// The gamma ramp kept in the adapter's key (dac_gamma.cpp): three tables of 256 16-bit values,
// red, green and blue. ReadRegistryGamma answers FALSE unless all three are there whole.
#define GAMMA_RAMP_ENTRIES 256u
BOOLEAN ReadRegistryGamma(PVIDEO_PRIV_DEVICE_EXTENSION extension,
                          USHORT ramp[3][GAMMA_RAMP_ENTRIES]);
ULONG ApplyRegistryGamma(PVIDEO_PRIV_DEVICE_EXTENSION extension);

// Monitor power (crtc_power.cpp): 0 on, 1 standby, 2 suspend, 4 off.
ULONG SetMonitorPowerState(PHAL state, ULONG power);
ULONG GetMonitorPowerState(PHAL state, ULONG* power);
// The monitor power management the chip offers: a version and a mask of the states.
ULONG GetPowerCaps(PHAL state, ULONG* version, ULONG* states);

// Outputs (crtc_outputs.cpp): the DAC's output and sync controls, the load sense and the choice of
// each output's timing source. The slot forms fill slots 28, 30 and 31.
ULONG SenseMonitorLoad(PHAL state, ULONG* present);
ULONG SelectOutputMode(PHAL state, ULONG selector);
ULONG SelectSyncSource(PHAL state, ULONG selector);
void CrtcFillOutputSlots(PHAL state);
// Output kinds: 1 built-in table at 60 Hz, 2 built-in table, 4 monitor profile, 0x10 EDID,
// 0x80 GTF.
#define OUTPUT_KINDS_DEFAULT 0x97u
ULONG DetectOutputs(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG kinds, ULONG output);

// Registers outside a mode set (crtc_lines.cpp).
ULONG SetLineCompare(PHAL state, ULONG line);
// Answers whether the adapter takes the interrupt the port driver offers in `config`.
BOOLEAN AcceptInterrupt(PVIDEO_PRIV_DEVICE_EXTENSION extension, PVIDEO_PORT_CONFIG_INFO config);
ULONG PulseDacLine6(PHAL state);
ULONG WaitFrames(PHAL state, ULONG frames);

// A mode with a zoom factor, checked against the output state first (crtc_zoom.cpp).
ULONG SetModeWithZoom(PHAL state, VIDEO_PRIV_MODE_RECORD* mode, ULONG zoom);

// The 60-byte description of the current head's mode for the display driver
// (crtc_mode_format.cpp).
#define MODE_FORMAT_BYTES 60u
ULONG GetModeFormat(PHAL state, UCHAR* out);

// The mode set (mode_set_chip.cpp).
ULONG AdjustClockForWidth(PHAL state, VIDEO_PRIV_MODE_RECORD* mode);
BOOLEAN SameModeCheck(PHAL state, const VIDEO_PRIV_MODE_RECORD* mode);
ULONG EnterChipMode(PHAL state);
uint32_t SetModeSlot(PHAL state, uintptr_t mode, uintptr_t, uintptr_t);
uint32_t SetDisplayStartSlot(PHAL state, uintptr_t x, uintptr_t y, uintptr_t);
// Bytes per pixel of a depth (15 counts as 2), or 0 for a depth the chip has no format for.
ULONG DepthBytes(ULONG depth);
