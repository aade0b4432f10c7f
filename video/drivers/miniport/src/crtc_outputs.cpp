// The DAC's outputs: the output and sync-source controls, the load sense that finds a monitor
// without its data channel, and the timing source each output starts with.
#include <cstring>

#include "crtc.h"
#include "edid.h"

namespace {

// Drives the DAC's output controls and decides which timing source each output uses. The first
// three operations are also reachable through the slot table, where thin wrappers convert the
// untyped argument. Load sensing sets a default mode, shows a flat grey and polls the comparators
// at a steady point of the frame. DetectOutputs works on software state instead: it narrows the
// requested kinds by the stored profile and the EDID flag, then records one choice for the output.
#define CO_SENSE_INDEX 0x3Au
#define CO_SENSE_ON 0x80u
#define CO_SENSE_GREY 0x5Cu
#define CO_SENSE_READS 10u
#define CO_SENSE_PRESENT 5u  // readings with a comparator low that mean a monitor
#define CO_WAIT_READS 10000000u
#define CO_LINE_COUNTER 0x1E20u
#define CO_BAD_SELECTOR 0xB0912130u
#define CO_NO_PROFILE 0x5001A304u
#define CO_NO_EDID 0x5001A0A0u

#define CO_SLOT(fn) reinterpret_cast<VIDEO_PRIV_HAL_SLOT>(fn)

// Reads the status register until the retrace bit is as asked, or the reads run out.
void CoWaitRetrace(PHAL state, bool in_retrace) {
  ULONG value = 0;
  // A timeout returns quietly, so callers go on even if the retrace bit never changed.
  for (ULONG i = 0; i < CO_WAIT_READS && HalGood(state->Status); ++i) {
    ChipReadReg32(state, CRTC_STATUS, &value);
    if (((value & 0x8) != 0) == in_retrace) return;
  }
}

void CoWaitLineChange(PHAL state) {
  ULONG first = 0, value = 0;
  ChipReadReg32(state, CO_LINE_COUNTER, &first);
  for (ULONG i = 0; i < CO_WAIT_READS && HalGood(state->Status); ++i) {
    ChipReadReg32(state, CO_LINE_COUNTER, &value);
    if (value != first) return;
  }
}

uint32_t CoSenseSlot(PHAL state, uintptr_t present, uintptr_t, uintptr_t) {
  return SenseMonitorLoad(state, reinterpret_cast<ULONG*>(present));
}
uint32_t CoOutputModeSlot(PHAL state, uintptr_t selector, uintptr_t, uintptr_t) {
  return SelectOutputMode(state, static_cast<ULONG>(selector));
}
uint32_t CoSyncSourceSlot(PHAL state, uintptr_t selector, uintptr_t, uintptr_t) {
  return SelectSyncSource(state, static_cast<ULONG>(selector));
}

// Whether the output has a monitor profile; `refresh` gets its first record's refresh.
bool CoProfileRefresh(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG output, ULONG* refresh) {
  // Room for the profile header and one record, since only the first record is looked at.
  const ULONG bytes = PROFILE_RECORDS_AT + sizeof(VIDEO_PRIV_MODE_RECORD);
  UCHAR* buffer = static_cast<UCHAR*>(AllocatePool(extension, TRUE, bytes));
  if (buffer == nullptr) return false;
  std::memset(buffer, 0, bytes);
  VIDEO_PRIV_MODE_RECORD first;
  std::memset(&first, 0, sizeof first);
  first.Width = 0xFFFFFFFFu;  // the buffer holds no profile yet
  std::memcpy(buffer + PROFILE_RECORDS_AT, &first, sizeof first);
  bool found = false;
  if (HalGood(LoadHeadProfile(extension, output, buffer, bytes))) {
    std::memcpy(&first, buffer + PROFILE_RECORDS_AT, sizeof first);
    // A load that succeeds can still leave the marker width or a zero width; both count as no
    // profile.
    found = first.Width != 0 && first.Width != 0xFFFFFFFFu;
    *refresh = first.Refresh;
  }
  FreePool(extension, buffer);
  return found;
}

}  // namespace

// Replaces the current mode and palette and does not put them back, so the caller has to set its
// mode again afterwards.
ULONG SenseMonitorLoad(PHAL state, ULONG* present) {
  if (HalFailed(state->Status)) return state->Status;
  VIDEO_PRIV_MODE_RECORD mode;
  DefaultModeRecord(&mode);
  ChipCallSlot(state, kSlotSetMode, reinterpret_cast<uintptr_t>(&mode));
  ChipWriteDacIndexed(state, 6, 0);
  ChipWriteDacIndexed(state, CO_SENSE_INDEX, CO_SENSE_ON);
  // A mid grey on every entry gives the comparators a level to measure the load against.
  for (ULONG i = 0; i < 256; ++i)
    WritePaletteEntry(state, i, CO_SENSE_GREY, CO_SENSE_GREY, CO_SENSE_GREY);
  // Waiting for a retrace to begin and then end places the readings in the visible part of a
  // frame, and the line change starts them near the beginning of a line.
  CoWaitRetrace(state, true);
  CoWaitRetrace(state, false);
  CoWaitLineChange(state);
  ULONG low = 0;
  for (ULONG i = 0; i < CO_SENSE_READS; ++i) {
    // Starts as all comparators high, so a read that leaves it untouched does not count as a load.
    UCHAR value = 0x07;
    ChipReadDacIndexed(state, CO_SENSE_INDEX, &value);
    // One low comparator is enough: 0x06 counts, 0x07 does not. Half of the ten readings must
    // agree, which filters out single glitches.
    if ((value & 0x07) != 0x07) ++low;
  }
  const bool found = low >= CO_SENSE_PRESENT;
  MonitorRecord* head = HeadMonitor(state, 0);
  head->Flags = found ? head->Flags | MONITOR_PRESENT : head->Flags & ~MONITOR_PRESENT;
  if (present != nullptr) *present = found ? 1 : 0;
  ChipWriteDacIndexed(state, CO_SENSE_INDEX, 0);
  return state->Status;
}

ULONG SelectOutputMode(PHAL state, ULONG selector) {
  if (HalFailed(state->Status)) return state->Status;
  UCHAR value = 0;
  ChipReadDacIndexed(state, 0x1E, &value);
  // Keeps only bits 0, 3 and 4. The values added below use other bits, so the additions cannot
  // carry.
  value &= 0x19;
  bool known = true;
  switch (selector) {
    case 0:
      value |= 0x06;
      break;
    case 1:
      value += 0x42;
      break;
    case 2:
      value += 0x02;
      break;
    default:
      known = false;  // the masked value goes out all the same
      break;
  }
  ChipWriteDacIndexed(state, 0x1E, value);
  if (!known) ChipRaise(state, CO_BAD_SELECTOR);
  return state->Status;
}

ULONG SelectSyncSource(PHAL state, ULONG selector) {
  UCHAR value = 0;
  ChipReadDacIndexed(state, 0x1A, &value);
  // The two low bits are cleared first, so adding sets them. Any selector other than 2 is treated
  // as source 1.
  ChipWriteDacIndexed(state, 0x1A, static_cast<UCHAR>((value & 0xFC) + (selector == 2 ? 2 : 1)));
  UnlockCrtc(state);
  if (selector == 2)
    SetIndexedBits(state, CRTC_EXT, 1, 0, 0x88);
  else
    SetIndexedBits(state, CRTC_EXT, 1, 0x88, 0);
  LockCrtc(state);
  return state->Status;
}

void CrtcFillOutputSlots(PHAL state) {
  state->Slots[kSlotSenseMonitorLoad] = CO_SLOT(CoSenseSlot);
  state->Slots[kSlotSelectOutputMode] = CO_SLOT(CoOutputModeSlot);
  state->Slots[kSlotSelectSyncSource] = CO_SLOT(CoSyncSourceSlot);
}

// Status is reset on entry, so an earlier failure does not stop detection, and an output above 1
// returns with nothing else changed.
ULONG DetectOutputs(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG kinds, ULONG output) {
  PHAL state = extension->Hal;
  state->Status = 0;
  if (output > 1) return state->Status;
  if (kinds == 0) kinds = OUTPUT_KINDS_DEFAULT;
  if (kinds & 0x4) {
    ULONG refresh = 0;
    if (!CoProfileRefresh(extension, output, &refresh)) {
      // Drops the failure left by the profile load, so the missing profile is what gets raised.
      state->Status = 0;
      ChipRaise(state, CO_NO_PROFILE);
      kinds &= ~0x4u;
    } else {
      // A usable profile outranks everything else that was asked for, including the EDID.
      kinds = 0x4;
      uint32_t& bits = output == 0 ? state->OutputOptions0 : state->OutputMode;
      // A 60 Hz profile sets bit 2 and a 75 Hz one clears it. The word differs by output.
      bits = refresh > 61 ? bits & ~0x4u : bits | 0x4u;
    }
  }
  if ((kinds & 0x10) && !(HeadMonitor(state, output)->Flags & MONITOR_EDID_VALID)) {
    ChipRaise(state, CO_NO_EDID);
    kinds &= ~0x10u;
  }
  // Fixed precedence is 0x2, then 0x80, then 0x1: kinds 0x83 gives 0x2 and 0x81 gives 0x80.
  // Without any of them the remaining kinds are stored as they are, which may be 0.
  ULONG source = kinds;
  if (kinds & 0x2)
    source = 0x2;
  else if (kinds & 0x80)
    source = 0x80;
  else if (kinds & 0x1)
    source = 0x1;
  (output == 0 ? state->TimingSource0 : state->TimingSource1) = source;
  return state->Status;
}
