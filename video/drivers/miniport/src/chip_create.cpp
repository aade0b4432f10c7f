// Creation of the hardware-layer object: identity, the operation slots this chip provides, the
// apertures and the chip defaults.
#include <cstring>

#include "crtc.h"
#include "i2c.h"
#include "miniport.h"

namespace {

#define CC_SLOT(fn) reinterpret_cast<VIDEO_PRIV_HAL_SLOT>(fn)

// Maps both apertures from the PCI base address registers. The masks strip the flag bits and align
// the register base to 16 KB and the frame buffer base to 4 MB; the mapped lengths are 16 KB and
// 16 MB. A mapping that fails leaves the owner's pointer as it was.
uint32_t CcMapApertures(PHAL state, uintptr_t, uintptr_t, uintptr_t) {
  if (HalFailed(state->Status)) return state->Status;
  ULONG registers = 0, frame_buffer = 0;
  ChipReadConfig32(state, 0x14, &registers);
  ChipReadConfig32(state, 0x10, &frame_buffer);
  state->RegisterAperture = registers & ~0x3FFFu;
  state->FrameBufferAperture = frame_buffer & 0xFFC00000u;
  PVIDEO_PRIV_DEVICE_EXTENSION owner = static_cast<PVIDEO_PRIV_DEVICE_EXTENSION>(state->Owner);
  PVOID reg = MapAccessRange(state, state->RegisterAperture, 0x4000);
  PVOID fb = MapAccessRange(state, state->FrameBufferAperture, 0x1000000);
  if (reg != nullptr) owner->RegisterBase = owner->ByteAccessBase = static_cast<PUCHAR>(reg);
  if (fb != nullptr) owner->FrameBufferBase = static_cast<PUCHAR>(fb);
  return state->Status;
}

// Re-reads the apertures and remaps one that moved.
uint32_t CcRefreshApertures(PHAL state, uintptr_t, uintptr_t, uintptr_t) {
  if (HalFailed(state->Status)) return state->Status;
  ULONG registers = 0, frame_buffer = 0;
  ChipReadConfig32(state, 0x14, &registers);
  ChipReadConfig32(state, 0x10, &frame_buffer);
  registers &= ~0x3FFFu;
  frame_buffer &= 0xFFC00000u;
  PVIDEO_PRIV_DEVICE_EXTENSION owner = static_cast<PVIDEO_PRIV_DEVICE_EXTENSION>(state->Owner);
  // A base that reads as zero is taken as unassigned and leaves the present mapping alone. For a
  // real move, the old range must be unmapped by its old address before RegisterAperture is
  // overwritten, since that field is the only record of it here.
  if (registers != 0 && registers != state->RegisterAperture) {
    UnmapAccessRange(state, state->RegisterAperture);
    state->RegisterAperture = registers;
    owner->RegisterBase = owner->ByteAccessBase =
        static_cast<PUCHAR>(MapAccessRange(state, registers, 0x4000));
  }
  if (frame_buffer != 0 && frame_buffer != state->FrameBufferAperture) {
    UnmapAccessRange(state, state->FrameBufferAperture);
    state->FrameBufferAperture = frame_buffer;
    owner->FrameBufferBase = static_cast<PUCHAR>(MapAccessRange(state, frame_buffer, 0x1000000));
  }
  return state->Status;
}

uint32_t CcInitChipDefaults(PHAL state, uintptr_t, uintptr_t, uintptr_t) {
  if (HalFailed(state->Status)) return state->Status;
  // Must come before EngineCaps below, which depends on the MemoryType determined here.
  LoadChipDefaults(state);
  state->MaxPixelClockByDepth[0] = state->MaxPixelClock[0];
  // The table is shifted by one against its source: entries 0 and 1 both hold the first limit, and
  // entries 2 to 4 hold the second to fourth.
  for (ULONG i = 0; i < 4; ++i) state->MaxPixelClockByDepth[i + 1] = state->MaxPixelClock[i];
  state->OutputKind = 0x8001;
  state->Zero328 = 0;
  ULONG interrupt = 0;
  ChipReadConfig32(state, 0x3C, &interrupt);
  state->InterruptConfig = interrupt;
  // Memory types 5 and 6 give 0x16F771FB, the others 0x16F779FB; only bit 0x800 differs.
  state->EngineCaps =
      0x16F77000u | (state->MemoryType == 5 || state->MemoryType == 6 ? 0x1FBu : 0x9FBu);
  return state->Status;
}

uint32_t CcProbeFeatures(PHAL state, uintptr_t, uintptr_t, uintptr_t) {
  if (!HalFailed(state->Status)) state->Features = 1;
  return state->Status;
}

uint32_t CcSelectSystemClock(PHAL state, uintptr_t record, uintptr_t, uintptr_t) {
  return SelectSystemClock(state, reinterpret_cast<const VIDEO_PRIV_SYSTEM_CLOCK*>(record));
}

uint32_t CcQueryStatus(PHAL state, uintptr_t, uintptr_t, uintptr_t) {
  return state->Status;
}

uint32_t CcChipSpecificAccess(PHAL state, uintptr_t, uintptr_t, uintptr_t) {
  return ChipRaise(state, HAL_SLOT35_NOT_PROVIDED);
}

uint32_t CcPowerControl(PHAL state, uintptr_t command, uintptr_t, uintptr_t) {
  return ChipPowerControlSlot(state, static_cast<ULONG>(command));
}

// Replaces the "not provided" defaults that SetUpSlots put in place, so it must run after them.
// The I2C and output code add their own entries at the end.
uint32_t CcFillOperationSlots(PHAL state, uintptr_t, uintptr_t, uintptr_t) {
  // VGA, TV and output operations join their slots with the code that drives them; until then
  // those slots answer "not provided".
  state->Slots[kSlotValidateModeLayout] = CC_SLOT(ValidateModeLayoutSlot);
  state->Slots[kSlotValidateModeClock] = CC_SLOT(ValidateModeClockSlot);
  state->Slots[kSlotSetMode] = CC_SLOT(SetModeSlot);
  state->Slots[kSlotSetDisplayStart] = CC_SLOT(SetDisplayStartSlot);
  state->Slots[kSlotPowerControl] = CC_SLOT(CcPowerControl);
  state->Slots[kSlotSelectSystemClock] = CC_SLOT(CcSelectSystemClock);
  state->Slots[kSlotRestoreVga] = CC_SLOT(RestoreVgaSlot);
  state->Slots[kSlotProbeFeatures] = CC_SLOT(CcProbeFeatures);
  state->Slots[kSlotInitializeChip] = CC_SLOT(InitializeChipSlot);
  state->Slots[kSlotRefreshApertures] = CC_SLOT(CcRefreshApertures);
  state->Slots[kSlotQueryStatus] = CC_SLOT(CcQueryStatus);
  state->Slots[kSlotChipSpecificAccess] = CC_SLOT(CcChipSpecificAccess);
  I2cFillLineSlots(state);
  CrtcFillOutputSlots(state);
  return state->Status;
}

}  // namespace

// Clears the status first, so that an earlier failure cannot decide the answer. The whole word is
// compared, vendor in the low half and device in the high half.
ULONG CheckChipId(PHAL state) {
  state->Status = 0;
  ULONG id = 0;
  ChipReadConfig32(state, 0, &id);
  if (HalGood(state->Status) && id != 0x0520102B && id != 0x0521102B && id != 0x0533102B)
    ChipRaise(state, HAL_BAD_CHIP_ID);
  return state->Status;
}

// Provides just the three slots that SetUpSlots calls next; the rest are filled through
// kSlotFillOperationSlots. An unsupported device leaves all three at their defaults.
ULONG SelectChip(PHAL state) {
  ULONG id = 0, subsystem = 0;
  ChipReadConfig32(state, 0, &id);
  ChipReadConfig32(state, 0x2C, &subsystem);
  if (HalFailed(state->Status)) return state->Status;
  const ULONG device = id >> 16;
  if ((device < 0x0520 || device > 0x0521) && device != 0x0533)
    return ChipRaise(state, HAL_CHIP_NOT_SUPPORTED);
  state->Slots[kSlotMapApertures] = CC_SLOT(CcMapApertures);
  state->Slots[kSlotInitChipDefaults] = CC_SLOT(CcInitChipDefaults);
  state->Slots[kSlotFillOperationSlots] = CC_SLOT(CcFillOperationSlots);
  return state->Status;
}

// The order of calls is fixed: every slot first gets a valid target, then the apertures are
// mapped, because the chip defaults read registers and frame buffer memory. The operation slots
// come last.
ULONG SetUpSlots(PHAL state) {
  for (ULONG i = 0; i < kVideoPrivHalSlots; ++i) state->Slots[i] = CC_SLOT(ChipSlotNotProvided);
  SelectChip(state);
  ChipCallSlot(state, kSlotMapApertures);
  ChipCallSlot(state, kSlotInitChipDefaults);
  ChipCallSlot(state, kSlotFillOperationSlots);
  state->Zero1576 = 0;
  return state->Status;
}

// Starts from a cleared state, so everything below has to be set after the memset. The identity is
// read from PCI configuration space before the slots are set up, and the default head records are
// written last.
ULONG ChipCreate(PHAL state) {
  std::memset(state, 0, 2040);
  state->Constant0 = 0x520;
  state->Constant4 = 0x214;
  state->Constant1312 = 0x198;
  state->Constant1316 = 1;
  state->Constant1720 = 320;
  state->Constant1724 = 1;
  ULONG id = 0, revision = 0, subsystem = 0, class_code = 0;
  ChipReadConfig32(state, 0, &id);
  ChipReadConfig32(state, 8, &revision);
  ChipReadConfig32(state, 0x2C, &subsystem);
  class_code = revision >> 8;
  state->VendorId = static_cast<USHORT>(id);
  state->DeviceId = static_cast<USHORT>(id >> 16);
  state->Revision = revision & 0xFF;
  state->SubsystemId = subsystem;
  SetUpSlots(state);
  // The word at offset 8 holds the revision in its low byte and the class code above it. For
  // 0x03000001 the class code is 0x030000 and its subclass byte is 0, a VGA-compatible function;
  // 0x03800001 gives 0x80 and leaves the bit clear. InitializeChipSlot uses this bit to decide
  // whether to set a mode itself.
  if (((class_code >> 8) & 0xFF) == 0) state->StateBits |= HAL_STATE_VGA_FUNCTION;
  ChipCallSlot(state, kSlotProbeFeatures);
  for (ULONG head = 0; head < 2; ++head) {
    std::memset(&state->HeadMode[head], 0, 16);
    // Both heads start with output off (0x100000); the second is also marked slaved (0x80000).
    state->HeadMode[head].ModeFlags = head == 0 ? 0x100000 : 0x180000;
  }
  std::memset(&state->CurrentClock, 0, sizeof state->CurrentClock);
  return state->Status;
}
