// Power of the adapter and its children: monitor states through the sync signals and the
// screen, adapter states through the hardware layer's save and restore, once per change.
#include "hot_plug.h"
#include "shared_block.h"

namespace {

BOOLEAN IsMonitorId(ULONG id) {
  // The four ids differ only in bits 0 and 7.
  return id == 0x504C4D00 || id == 0x504C4D80 || id == 0x504C4D01 || id == 0x504C4D81;
}
BOOLEAN IsChildId(ULONG id) { return IsMonitorId(id) || id == 0x80000004; }

BOOLEAN MemoryDecoding(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  UCHAR command = 0;
  ChipRawReadConfig8(extension->Hal, 4, &command);
  // Bit 1 of the PCI command register enables memory decoding; while it is clear the chip does not
  // answer at its memory-mapped registers.
  return (command & 2) != 0;
}

// States 1, 5 and 6 turn the monitor on; 2, 3 and 4 are the deepening off states. With memory
// decoding off the request succeeds without touching a register.
VP_STATUS SetMonitorPower(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG state) {
  VIDEO_PRIV_HAL_STATE* hal = extension->Hal;
  if (state < 1 || state > 6) return ERROR_INVALID_PARAMETER;
  if (!MemoryDecoding(extension)) return NO_ERROR;
  // Bits 4 and 5 stop the sync signals, so both are cleared before the new state is put in.
  const UCHAR control = ReadIndexedRegister(extension, V310_CRTC_EXT_INDEX, 1) & ~0x30;
  if (state == 1 || state == 5 || state == 6) {
    WriteIndexedRegister(extension, V310_CRTC_EXT_INDEX, 1, control | 0x88);
    ChipScreenOn(hal);
    ChipPowerControl(hal, 0x10000000);
    return NO_ERROR;
  }
  // Both tables are indexed by state - 2: state 3 uses 0x20 and 0x10000004. The first two states
  // stop one sync signal each, state 4 both.
  static const UCHAR kSyncOff[3] = {0x10, 0x20, 0x30};
  static const ULONG kCommands[3] = {0x10000001, 0x10000004, 0x10000008};
  WriteIndexedRegister(extension, V310_CRTC_EXT_INDEX, 1, control | kSyncOff[state - 2]);
  BOOLEAN was_on = FALSE;
  ChipScreenOff(hal, &was_on);
  ChipPowerControl(hal, kCommands[state - 2]);
  return NO_ERROR;
}

BOOLEAN NeedsConfigurationReset(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  const USHORT d = extension->DeviceId;
  return g_V310.InterfaceLevel <= 0x500 && (d == 0x0521 || d == 0x1001 || d == 0x0525) &&
         extension->Hal->Revision < 133;
}

void PowerUp(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  VIDEO_PRIV_HAL_STATE* hal = extension->Hal;
  UCHAR command = 0;
  ChipRawReadConfig8(hal, 4, &command);
  // Decoding must be on before the steps below that reach the chip, and before the command dword
  // is saved, so that restoring it keeps decoding enabled.
  if (!(command & 2)) ChipRawWriteConfig8(hal, 4, command | 2);
  FindHostBridge(extension);
  if (NeedsConfigurationReset(extension)) {
    // The command, cache line and latency, three base registers, ROM base and interrupt line are
    // read before the writes to 0xE0 and put back after them.
    static const ULONG kSaved[7] = {0x4, 0xC, 0x10, 0x14, 0x18, 0x30, 0x3C};
    ULONG saved[7];
    for (ULONG i = 0; i < 7; ++i) ChipRawReadConfig32(hal, kSaved[i], &saved[i]);
    ChipRawWriteConfig8(hal, 0xE0, 3);
    ChipRawWriteConfig8(hal, 0xE0, 0);
    // The argument is in microseconds, so this busy-waits for 10 ms before the configuration is
    // written again.
    VideoPortStallExecution(10000);
    for (ULONG i = 0; i < 7; ++i) ChipRawWriteConfig32(hal, kSaved[i], saved[i]);
    ChipPowerControl(hal, 0x80000000);
    ApplyHostBridgeFixup(extension);
  } else {
    ChipPowerControl(hal, 0x80000000);
  }
  NotifyPowerHook(extension, TRUE);
}

void PowerDown(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  // Without memory decoding there is nothing to switch and the hook is not told; the caller still
  // records the new state.
  if (!MemoryDecoding(extension)) return;
  ChipPowerControl(extension->Hal, 0x80000008);
  ClearPendingInterrupts(extension);
  NotifyPowerHook(extension, FALSE);
}

VP_STATUS SetAdapterPower(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG id, ULONG state) {
  // Comes before the id and state checks, so an adapter that is not set up accepts any request.
  if (!extension->Found || !extension->Initialised) return NO_ERROR;
  // Clears an error left by earlier work, so this request starts from a good status.
  extension->Hal->Status = 0;
  if (IsMonitorId(id)) return SetMonitorPower(extension, state);
  // This child has no power control of its own; its state is only checked for range.
  if (id == 0x80000004) return state >= 1 && state <= 6 ? NO_ERROR : ERROR_INVALID_PARAMETER;
  if (id != DISPLAY_ADAPTER_HW_ID) return ERROR_INVALID_PARAMETER;
  if (state < 1 || state > 6) return ERROR_INVALID_PARAMETER;
  // Repeating a state does nothing, but going from 4 to 2 still runs PowerDown, since only the
  // exact state is compared.
  if (state == extension->LastPowerState) return NO_ERROR;
  if (state == 1)
    PowerUp(extension);
  else
    PowerDown(extension);
  extension->LastPowerState = state;
  return NO_ERROR;
}

}  // namespace

// Answers only whether the id and state are acceptable and changes no power state.
VP_STATUS HwGetPowerState(PVOID hw_extension, ULONG id, PVIDEO_POWER_MANAGEMENT power) {
  auto* extension = static_cast<PVIDEO_PRIV_DEVICE_EXTENSION>(hw_extension);
  const ULONG state = power->PowerState;
  // Adapter states 1 to 6 are recorded as events 31 to 36 and others as 37; requests for other ids
  // are event 22.
  if (id == DISPLAY_ADAPTER_HW_ID)
    RecordEvent(extension, state >= 1 && state <= 6 ? 30 + state : 37);
  else
    RecordEvent(extension, 22);
  if (!extension->Found || !extension->Initialised) return NO_ERROR;
  extension->Hal->Status = 0;
  if (!IsChildId(id) && id != DISPLAY_ADAPTER_HW_ID) return ERROR_INVALID_PARAMETER;
  return state >= 1 && state <= 6 ? NO_ERROR : ERROR_INVALID_PARAMETER;
}

VP_STATUS HwSetPowerState(PVOID hw_extension, ULONG id, PVIDEO_POWER_MANAGEMENT power) {
  auto* extension = static_cast<PVIDEO_PRIV_DEVICE_EXTENSION>(hw_extension);
  const ULONG state = power->PowerState;
  // Adapter states 1 to 6 become events 16 to 21, distinct from those of the query above; the rest
  // share 22.
  RecordEvent(extension, id == DISPLAY_ADAPTER_HW_ID && state >= 1 && state <= 6 ? 15 + state : 22);
  if (g_V310.MultiDesktop == 0) return SetAdapterPower(extension, id, state);
  VP_STATUS result = NO_ERROR;
  // With several desktops the request goes to each adapter in the list, and each keeps its own
  // last state.
  for (V310_ADAPTER_NODE* node = g_V310.First; node != nullptr; node = node->Next)
    if (node->Extension != nullptr) result = SetAdapterPower(node->Extension, id, state);
  return result;
}
