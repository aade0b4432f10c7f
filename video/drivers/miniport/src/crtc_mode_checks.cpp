// The checks of a mode record against the chip: output routing, pitch, the start offset's
// alignment, the memory a layout needs and the pixel clock a depth allows.
#include "crtc.h"

namespace {

// Checks a mode record against the chip's limits and completes it on the way. The layout check
// runs ComputePitch, which also settles the output flags, then AlignStartOffset, and compares the
// resulting size with both memory banks. The clock check compares the pixel clock with a limit for
// the depth. Both slots return at once when state->Status already holds a failure, and both raise
// a code for each refusal. The record passed in is changed, so callers see the adjusted pitch,
// origin and flags.
ULONG McMax(ULONG a, ULONG b) {
  return a > b ? a : b;
}

bool McFastMemory(const VIDEO_PRIV_HAL_STATE* state) {
  return state->MemoryType == 5 || state->MemoryType == 6;
}

}  // namespace

ULONG DepthBytes(ULONG depth) {
  switch (depth) {
    case 8:
      return 1;
    case 15:
    case 16:
      return 2;
    case 24:
      return 3;
    case 32:
      return 4;
    default:
      return 0;
  }
}

// Adds the missing output flags before matching. A second-CRTC mode with neither TV nor digital
// set takes its type from Monitor[1], and digital wins when both monitor bits are set. The masked
// flags must then equal one of the six combinations exactly.
ULONG OutputRouting(PHAL state, VIDEO_PRIV_MODE_RECORD* mode) {
  if (mode->ModeFlags & MODE_FIRST_CRTC) mode->ModeFlags |= MODE_ANALOG;
  if ((mode->ModeFlags & MODE_SECOND_CRTC) && !(mode->ModeFlags & (MODE_TV | MODE_DIGITAL))) {
    const ULONG second = state->Monitor[1].Flags;
    if (second & 0x8)
      mode->ModeFlags |= MODE_DIGITAL;
    else if (second & 0x10)
      mode->ModeFlags |= MODE_TV;
  }
  switch (mode->ModeFlags & 0x13700000u) {
    case 0x100000:
      return 1;
    case 0x1200000:
      return 2;
    case 0x11600000:
      return 3;
    case 0x3600000:
      return 4;
    case 0x10400000:
      return 5;
    case 0x2400000:
      return 6;
    default:
      ChipRaise(state, 0xB12011D0);
      return 0;
  }
}

ULONG ComputePitch(PHAL state, VIDEO_PRIV_MODE_RECORD* mode) {
  const ULONG routing = OutputRouting(state, mode);
  // The incoming pitch counts as a minimum, so validating the same record again does not shrink
  // it. A width of 800 becomes 832 at 8 bits but stays 800 at 16 bits, where the step is 32
  // pixels.
  const ULONG w = McMax(McMax(mode->Width, mode->DesktopWidth), mode->Pitch);
  ULONG pitch = 0;
  switch (mode->Depth) {
    case 8:
    case 24:
      pitch = (w + 63) & ~63u;
      break;
    case 15:
    case 16:
    case 32:
      pitch = (w + 31) & ~31u;
      break;
    default:
      return ChipRaise(state, 0xB090C100);
  }
  // On these two routings the pitch must exceed the visible width: 1024 becomes 1088.
  if (pitch == mode->Width && (routing == 4 || routing == 6) && mode->Width > 640)
    pitch = (pitch + 64) & ~63u;
  // Refused before the store, so the record keeps its old pitch.
  if (w > 8191) return ChipRaise(state, 0xB090C140);
  mode->Pitch = pitch;
  return state->Status;
}

CRTC_PIXEL_FORMAT SetPixelFormatFields(PHAL state, const VIDEO_PRIV_MODE_RECORD* mode) {
  CRTC_PIXEL_FORMAT format = {};
  // Slow memory yields 0x35, or 0x34 at 24 bits; fast memory yields 0x30 at every depth.
  format.Format = (mode->Depth != 24 && !McFastMemory(state)) ? 1 : 0;
  if (!McFastMemory(state)) format.Format |= 4;
  format.Format |= 0x30;
  format.AlignMask = (mode->Depth == 15 || mode->Depth == 16) ? 4 : mode->Depth == 32 ? 2 : 8;
  format.Further = 1;
  return format;
}

ULONG AlignStartOffset(PHAL state, VIDEO_PRIV_MODE_RECORD* mode) {
  // The row part uses mode->Pitch, so ComputePitch has to run first.
  const ULONG cx = mode->DesktopWidth < mode->Width ? (mode->Width - mode->DesktopWidth) / 2 : 0;
  const ULONG cy =
      mode->DesktopHeight < mode->Height ? (mode->Height - mode->DesktopHeight) / 2 : 0;
  mode->DisplayStart = mode->Origin + cx + cy * mode->Pitch;
  // Adding one makes depth 15 count as two bytes, like depth 16.
  const ULONG b = (mode->Depth + 1) / 8;
  if (b != 0) {
    // The start is rounded up to a whole unit in bytes. At 16 bits a start of 100 is byte 200, 56
    // short of 256, so 28 pixels are added. The 24-bit unit is 192, a multiple of three, which
    // keeps the correction a whole number of pixels. Origin moves by the same amount.
    const ULONG unit = (b == 2 || b == 4) ? 256 : b * 64;
    const ULONG remainder = b * mode->DisplayStart % unit;
    if (remainder != 0) {
      mode->DisplayStart += (unit - remainder) / b;
      mode->Origin += (unit - remainder) / b;
    }
  }
  const CRTC_PIXEL_FORMAT format = SetPixelFormatFields(state, mode);
  mode->Origin &= ~format.AlignMask;
  return state->Status;
}

uint32_t ValidateModeLayoutSlot(PHAL state, uintptr_t argument, uintptr_t, uintptr_t) {
  if (HalFailed(state->Status)) return state->Status;
  VIDEO_PRIV_MODE_RECORD* mode = reinterpret_cast<VIDEO_PRIV_MODE_RECORD*>(argument);
  if (mode->DesktopWidth > 8191) return ChipRaise(state, 0xB0903190);
  // Variant 1 passes with any desktop size; 2 and 4 need a desktop at least as large as the
  // visible mode in both directions.
  const bool covers = mode->DesktopWidth >= mode->Width && mode->DesktopHeight >= mode->Height;
  if (mode->Variant != 1 && !((mode->Variant == 2 || mode->Variant == 4) && covers))
    return ChipRaise(state, 0xB09030F0);
  ComputePitch(state, mode);
  AlignStartOffset(state, mode);
  if (HalFailed(state->Status)) return state->Status;
  const ULONG bytes = DepthBytes(mode->Depth);
  if (bytes == 0) return ChipRaise(state, 0xB0903100);
  // Computed in 64 bits so that a large height times pitch cannot wrap and pass the check. With
  // origin 0, 768 lines at pitch 1024 and 2 bytes need 1572864 bytes.
  const uint64_t needed =
      (uint64_t{mode->Origin} + uint64_t{McMax(mode->Height, mode->DesktopHeight)} * mode->Pitch) *
      bytes;
  if (needed > uint64_t{state->MemorySize} + state->SecondBankSize)
    return ChipRaise(state, 0xB0903020);
  return state->Status;
}

uint32_t ValidateModeClockSlot(PHAL state, uintptr_t argument, uintptr_t, uintptr_t) {
  if (HalFailed(state->Status)) return state->Status;
  VIDEO_PRIV_MODE_RECORD* mode = reinterpret_cast<VIDEO_PRIV_MODE_RECORD*>(argument);
  if (mode->PixelClock < 7000) return ChipRaise(state, 0xB0904031);
  ULONG limit = 0;
  switch (mode->Depth) {
    case 8:
      limit = state->MaxPixelClock[0];
      break;
    case 15:
    case 16:
      limit = state->MaxPixelClock[1];
      break;
    case 24:
      limit = state->MaxPixelClock[2];
      break;
    case 32:
      limit = state->MaxPixelClock[3];
      break;
    default:
      return ChipRaise(state, 0xB0904100);
  }
  if (mode->PixelClock > limit) return ChipRaise(state, 0xB0904030);
  const bool second = (mode->ModeFlags & MODE_SECOND_CRTC) != 0;
  // The second CRTC has a lower ceiling when either capability bit is set, whatever the depth's
  // own limit.
  if (second && mode->PixelClock > 112000 && (state->Capabilities & 0x6000))
    return ChipRaise(state, 0xB0904030);
  if (mode->TimingFlags & 0x2000) {
    const ULONG monitor = state->Monitor[1].Flags;
    if (monitor & (second ? 0x40u : 0x8u)) return ChipRaise(state, 0xB0904070);
  }
  if (mode->VBorder != 0) return ChipRaise(state, 0xB0904070);
  SetPixelFormatFields(state, mode);
  return state->Status;
}
