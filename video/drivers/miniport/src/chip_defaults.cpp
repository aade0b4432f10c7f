// The chip defaults: PINS, memory type, memory controller, memory size and the three
// system-clock records.
#include <cstring>

#include "hal.h"

namespace {

// A divider code and the clock it makes of the record's clock: 0x11 keeps it, 0x23 takes 3/2,
// 0x12 doubles it.
UCHAR CdDivider(bool one_to_one, bool two_to_three) {
  // One-to-one wins when both flags are set.
  return one_to_one ? 0x11 : two_to_three ? 0x23 : 0x12;
}

// The multiplication comes before the division: 100000 kHz with code 0x23 gives 150000, with 0x12
// it gives 200000.
ULONG CdScaled(ULONG khz, UCHAR divider) {
  return divider == 0x23 ? khz * 3 / 2 : divider == 0x12 ? khz * 2 : khz;
}

void CdSet(VIDEO_PRIV_SYSTEM_CLOCK* record, ULONG khz, UCHAR d0, UCHAR d1, UCHAR d2) {
  record->ClockKhz = khz;
  record->Zero = 0;
  record->Divider[0][0] = d0;
  record->Divider[1][0] = d1;
  record->Divider[2][0] = d2;
}

}  // namespace

// Each step feeds the next: the PINS data decides the memory type, SetUpMemory relies on that
// type, and sizing needs a working memory controller.
ULONG LoadChipDefaults(PHAL state) {
  if (HalFailed(state->Status)) return state->Status;
  ULONG version = 0, build = 0;
  LoadPins(state, &version, &build);
  state->BiosVersion = version;
  state->BiosBuild = build;
  ParsePins(state);
  const UCHAR* p = state->Pins;
  if (p[52] & 0x10)
    state->MemoryType = (p[52] & 0x40) ? 6 : 5;
  else
    state->MemoryType = (p[54] & 7) >= 2 ? 2 : 1;
  ULONG status_register = 0;
  ChipReadReg32(state, 0x1E14, &status_register);
  if (!(status_register & 0x80000000u)) SetUpMemory(state);
  state->SecondBankSize = 0;
  ULONG memory = state->MemorySize;
  // The size is written back only on success, so a failed probe keeps the previous MemorySize.
  SizeMemory(state, &memory);
  state->MemorySize = memory;
  ComputeClockRecords(state);
  return state->Status;
}

void ComputeClockRecords(PHAL state) {
  const UCHAR* p = state->Pins;
  for (auto& record : state->Clocks) {
    std::memset(&record, 0, sizeof record);
    // CdSet does not touch Option, so the value set here survives the calls below.
    record.Option = state->OptionValue;
  }
  // Normal and high-bandwidth records.
  const UCHAR first = CdDivider(p[58] & 0x04, p[52] & 0x01);
  const UCHAR second = CdDivider(p[58] & 0x08, p[52] & 0x02);
  const UCHAR third = CdDivider(p[58] & 0x10, p[52] & 0x20);
  const ULONG high = p[44] * 1000u;
  // A byte of 0xFF means "no value" and falls back to the high-bandwidth clock.
  const ULONG normal = (p[43] == 0xFF ? p[44] : p[43]) * 1000u;
  // Only the first divider scales the clock; the other two are just stored.
  CdSet(&state->Clocks[1], CdScaled(high, first), first, second, third);
  CdSet(&state->Clocks[0], CdScaled(normal, first), first, second, third);
  // The record for other modes.
  if (p[60] == 0xFF) {
    state->Clocks[2] = state->Clocks[1];
  } else {
    const UCHAR f = CdDivider(p[61] & 0x04, p[61] & 0x80);
    const UCHAR s = CdDivider(p[61] & 0x08, p[61] & 0x40);
    const UCHAR t = CdDivider(p[61] & 0x10, p[61] & 0x20);
    CdSet(&state->Clocks[2], CdScaled(p[60] * 1000u, f), f, s, t);
  }
}

// Records the choice in CurrentClock without touching a register; a null record keeps the present
// one.
ULONG SelectSystemClock(PHAL state, const VIDEO_PRIV_SYSTEM_CLOCK* record) {
  if (HalFailed(state->Status)) return state->Status;
  if (record != nullptr) state->CurrentClock = *record;
  return state->Status;
}
