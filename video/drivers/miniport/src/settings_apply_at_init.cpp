// The adapter's settings first applied to the chip at initialisation: the run-time flags they
// decide, the VGA and TV-out values written back, the widest mode, bus mastering and the clock
// words derived from the high-bandwidth system clock.
#include "mode_lists.h"
#include "settings.h"

namespace {

#define SA_LIVE_WINDOW_BOARDS 0x600u  // configuration bits of boards without the live window
#define SA_TV_ENCODER_CONFIG 0x20u
#define SA_TV_OUTPUT_CONFIG 0x40u
#define SA_SLOT36_CONFIG 0x100u
#define SA_NO_BUS_MASTER_CONFIG 0x800u
#define SA_FEATURE_TV_ENCODER 0x8u
#define SA_FEATURE_SLOT36 0x20000u
#define SA_WIDE_MODE_CLASSES 0x580u

}  // namespace

// Works on rows that are already loaded: corrections go into the adapter's own block in place, and
// only the VGA and TV-out results are also stored in the registry.
void ApplySettingsAtInit(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  PHAL state = extension->Hal;
  int32_t* row = extension->Settings.Value;
  V310_RUN_FLAGS* run = &extension->ModeState.Run;
  run->Uswc = FALSE;
  run->HeadActivity[0] = run->HeadActivity[1] = FALSE;
  run->DriverFlags[0] = run->DriverFlags[1] = 0;
  extension->ModeState.HasMode = FALSE;

  if ((state->ConfigBits & SA_LIVE_WINDOW_BOARDS) && row[kRowLiveWindow] != 0)
    row[kRowLiveWindow] = 0;

  const ULONG vga = (state->StateBits & HAL_STATE_VGA_FUNCTION) ? 1 : 0;
  // The row is only raised here, while the registry value follows the chip state: without the VGA
  // function, a row of 1 stays 1 in memory but 0 is stored.
  if (vga && row[kRowVgaCompatible] == 0) row[kRowVgaCompatible] = 1;
  RegistryWriteValue(extension, WSTR("VgaCompatible"), &vga, 4);

  // These feature bits must be folded into ConfigBits first, since the TV-out test below reads the
  // encoder bit and clears the row unless the encoder and output bits are both set.
  if (state->Features & SA_FEATURE_TV_ENCODER) state->ConfigBits |= SA_TV_ENCODER_CONFIG;
  if (state->Features & SA_FEATURE_SLOT36) state->ConfigBits |= SA_SLOT36_CONFIG;
  if ((!(state->ConfigBits & SA_TV_ENCODER_CONFIG) || !(state->ConfigBits & SA_TV_OUTPUT_CONFIG)) &&
      row[kRowTvOut] != 0) {
    row[kRowTvOut] = 0;
    const ULONG zero = 0;
    RegistryWriteValue(extension, WSTR("User.TVOut"), &zero, 4);
  }

  if (IsChipInClass(extension, SA_WIDE_MODE_CLASSES)) {
    ChipWriteReg32(state, 0x3D20, 0);
    state->MaxBitmapWidth = 4096;
  } else {
    state->MaxBitmapWidth = 2048;
  }

  const bool panel = HasOutput(extension, 2) != FALSE;
  if (panel && vga) run->VgaFixupTable = run->PanelWidth == 1280 ? 1 : 2;
  if (!panel) run->PanelType = 0;

  if (!IsChipInClass(extension, 1) && !(state->ConfigBits & SA_NO_BUS_MASTER_CONFIG)) {
    state->Status = 0;
    ULONG command = 0;
    // Offset 4 of PCI configuration space holds the command register; setting bit 2 lets the
    // device master the bus while the other command bits keep their values.
    ChipReadConfig32(state, 4, &command);
    ChipWriteConfig32(state, 4, command | 0x4);
    run->BusMaster = TRUE;
    ChipWriteReg32(state, 0x1E58, 0);
    ChipWriteReg32(state, 0x1E5C, 0);
  }

  run->Chipset1531 = g_V310.Has1531;
  run->SetUp = TRUE;
  const VIDEO_PRIV_SYSTEM_CLOCK& clock = state->Clocks[1];
  const ULONG ratio = clock.Divider[1][0];
  state->HighBandwidthClock = clock.ClockKhz;
  // The low four bits of the ratio divide and the bits above them multiply: 0x42 with a clock of
  // 100000 gives 100000 * 4 / 2 = 200000. The product is 64 bits wide so that it cannot overflow
  // before the division, and a zero divisor yields 0.
  state->HighBandwidthDerived =
      (ratio & 0xF) == 0
          ? 0
          : static_cast<ULONG>(uint64_t{clock.ClockKhz} * (ratio >> 4) / (ratio & 0xF));
  run->UserTimings = AnyUserTiming(extension);
}
