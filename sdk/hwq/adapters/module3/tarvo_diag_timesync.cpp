// IEEE 1588 time sync of the 10 GbE family: the system time and its increment, the transmit and
// receive timestamp latches, adjustments and the time-sync control words.
#include <initializer_list>

#include "tarvo_security.h"

namespace {

// Drives the adapter's IEEE 1588 clock through its registers. Setup programs the increment that
// advances the clock, switches on timestamping in both directions and empties the latches. After
// that the clock can be read, stepped or sped up and slowed down, and each latch yields one
// timestamp at a time, freed by reading its high word. The clock period and mode come from the
// handle's TimeSyncSettings, so these must be in place before setup uses them. MACs up to T104 and
// later ones part ways in how the time is adjusted and in the use of the auxiliary control
// register.
constexpr uint32_t kTsTxControl = 0x8C00, kTsTxLow = 0x8C04, kTsTxHigh = 0x8C08;
constexpr uint32_t kTsTimeLow = 0x8C0C, kTsTimeHigh = 0x8C10, kTsIncrement = 0x8C14;
constexpr uint32_t kTsAdjustLow = 0x8C18, kTsAdjustHigh = 0x8C1C, kTsAuxControl = 0x8C20;
constexpr uint32_t kTsRxControl = 0x5188, kTsRxLow = 0x51E8, kTsRxHigh = 0x51A4;
constexpr uint32_t kTsRxSource = 0x51A8, kTsEtherTypeFilter = 0x5128, kTsRxMessageType = 0x5120;
constexpr uint32_t kTsControlWrite = 0x5808, kTsControlRead = 0x5810;
// The step count takes the low 24 bits of the increment register, and bit 24 is set along with it
// on each write in this file.
constexpr uint32_t kTsIncrementOn = 0x01000000, kTsIncrementField = 0xFFFFFF;
constexpr HWQ_DEBUG_MASK kTsTrace = 0x100000;

// Read, modify, write: bits in clear are dropped first, so a bit named in both masks ends up set.
void TsUpdate(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint32_t clear, uint32_t set) {
  TarvoDiagWrite(handle, reg, (TarvoDiagRead(handle, reg) & ~clear) | set);
}

// Turns the configured clock period into a step count by dividing the hardware period by the
// requested one. If the two normalize to 1600 and 100, the count is 16. The division works on
// copies, so the stored settings change only in the fallback.
void TsProgramIncrement(HWQ_ADAPTER_HANDLE handle) {
  HWQ_TIME_SYNC_SETTINGS settings = handle->TimeSyncSettings;
  HWQ_SCALED_VALUE hardware = {16, 2};
  HWQ_SCALED_VALUE requested = settings.ClockPeriod;
  (void)HwqNormalizeScaledValues(&hardware, &requested);
  // Zero would divide by zero, and a period longer than the hardware's would give a count of 0;
  // both go to the fallback.
  if (requested.Value != 0 && requested.Value <= hardware.Value) {
    uint64_t steps = hardware.Value / requested.Value;
    // A larger count would spill into bit 24 and above.
    if (steps > kTsIncrementField) steps = kTsIncrementField;
    TarvoDiagWrite(handle, kTsIncrement, static_cast<uint32_t>(steps) | kTsIncrementOn);
    return;
  }
  // The fallback uses the hardware period itself, one step per tick, and records it in the
  // settings so that they agree with the register.
  settings.ClockPeriod = HWQ_SCALED_VALUE{16, 2};
  (void)HwqSetTimeSyncSettings(handle, &settings);
  TarvoDiagWrite(handle, kTsIncrement, 0x01000001);
}

// A latch: bit 0 of the control register says a timestamp waits; reading the high word frees it.
HWQ_STATUS TsReadLatch(HWQ_ADAPTER_HANDLE handle, uint32_t control, uint32_t low, uint32_t high,
                       uint64_t* time) {
  // Cleared up front, so a caller that gets HWQ_NO_TIMESTAMP sees 0 and not an old value.
  if (time != nullptr) *time = 0;
  if ((TarvoDiagRead(handle, control) & 1) == 0) return HWQ_NO_TIMESTAMP;
  // Low must come before high, because the high read frees the latch and a new timestamp could
  // then replace the low word. Both are read even when time is null.
  const uint32_t l = TarvoDiagRead(handle, low);
  const uint32_t h = TarvoDiagRead(handle, high);
  if (time != nullptr) *time = uint64_t{h} << 32 | l;
  return HWQ_SUCCESS;
}

// Negates in unsigned arithmetic, so that the most negative int64_t gives 2^63 without signed
// overflow.
uint64_t TsMagnitude(int64_t value) {
  return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

// current x numerator / denominator, saturated at the increment field.
uint64_t TsScale(uint64_t current, uint64_t numerator, uint64_t denominator) {
  // Splitting off the whole part keeps the products small. For 8 x 5 / 2, whole is 2 and rest is
  // 1, giving 16 + 4 = 20.
  const uint64_t whole = numerator / denominator, rest = numerator % denominator;
  // One more than the field can hold, which makes the caller's clamps take effect.
  if (whole > kTsIncrementField) return kTsIncrementField + 1;
  uint64_t part = 0;
  // The zero test guards the division on its right. Where the product would not fit in 64 bits,
  // doubles give an approximate result instead.
  if (current == 0 || rest <= UINT64_MAX / current)
    part = current * rest / denominator;
  else
    part = static_cast<uint64_t>(static_cast<double>(current) * static_cast<double>(rest) /
                                 static_cast<double>(denominator));
  return current * whole + part;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqTarvoSetTimeSyncDefaults(HWQ_ADAPTER_HANDLE Handle) {
  if (Handle == nullptr) return HWQ_INVALID_PARAMETER;
  // Starting from a copy keeps the settings that are not reset here.
  HWQ_TIME_SYNC_SETTINGS settings = Handle->TimeSyncSettings;
  settings.Mode = 0;
  settings.ClockPeriod = HWQ_SCALED_VALUE{1, 0};
  return HwqSetTimeSyncSettings(Handle, &settings);
}

// Switches time sync on or off. Below T102, enabling is refused but disabling succeeds, since
// there is nothing to switch off.
HWQ_STATUS _HwqTarvoSetupTimeSync(HWQ_ADAPTER_HANDLE Handle, bool Defaults, bool Enable) {
  if (Handle == nullptr) return HWQ_INVALID_PARAMETER;
  const HWQ_MAC_TYPE type = Handle->MacType;
  if (type < HWQ_TARVO_T102) return Enable ? HWQ_FEATURE_NOT_SUPPORTED : HWQ_SUCCESS;
  // Must precede the increment and message-type writes below, which read the settings from the
  // handle.
  if (Defaults) (void)_HwqTarvoSetTimeSyncDefaults(Handle);
  if (!Enable) {
    TsUpdate(Handle, kTsTxControl, 0x10, 0);
    TsUpdate(Handle, kTsRxControl, 0x10, 0);
    (void)TarvoDiagRead(Handle, kTsRxHigh);
    (void)TarvoDiagRead(Handle, kTsTxHigh);
    if (type > HWQ_TARVO_T104) TsUpdate(Handle, kTsAuxControl, 0, 0x80000000);
    return HWQ_SUCCESS;
  }
  // Plain writes replace the whole control registers, unlike the disable path, which clears just
  // the one bit.
  TarvoDiagWrite(Handle, kTsTxControl, 0x10);
  TarvoDiagWrite(Handle, kTsRxControl, 0x10);
  TsProgramIncrement(Handle);
  // Clears the bit that the disable path sets, and that _HwqTarvoWriteSystemTime sets while it
  // loads the clock.
  if (type > HWQ_TARVO_T104) TsUpdate(Handle, kTsAuxControl, 0x80000000, 0);
  TarvoDiagWrite(Handle, kTsEtherTypeFilter, 0xC00088F7);  // the IEEE 1588 EtherType
  TarvoDiagWrite(Handle, kTsRxMessageType, Handle->TimeSyncSettings.Mode == 0 ? 0x100 : 0);
  // Stale latches are dropped by reading them.
  for (uint32_t reg : {kTsRxHigh, kTsTxHigh, kTsTxControl, kTsRxControl, kTsRxControl})
    (void)TarvoDiagRead(Handle, reg);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoReadSystemTime(HWQ_ADAPTER_HANDLE Handle, uint64_t* Time) {
  if (Handle == nullptr || Time == nullptr) return HWQ_INVALID_PARAMETER;
  const uint32_t low = TarvoDiagRead(Handle, kTsTimeLow);
  const uint32_t high = TarvoDiagRead(Handle, kTsTimeHigh);
  *Time = uint64_t{high} << 32 | low;
  return HWQ_SUCCESS;
}

// Time may be null, in which case a waiting timestamp is dropped; the unlatch functions rely on
// this. HWQ_NO_TIMESTAMP means none was waiting.
HWQ_STATUS _HwqTarvoReadTxTimestamp(HWQ_ADAPTER_HANDLE Handle, uint64_t* Time) {
  if (Handle == nullptr) return HWQ_INVALID_PARAMETER;
  return TsReadLatch(Handle, kTsTxControl, kTsTxLow, kTsTxHigh, Time);
}
HWQ_STATUS _HwqTarvoReadRxTimestamp(HWQ_ADAPTER_HANDLE Handle, uint64_t* Time) {
  if (Handle == nullptr) return HWQ_INVALID_PARAMETER;
  return TsReadLatch(Handle, kTsRxControl, kTsRxLow, kTsRxHigh, Time);
}
HWQ_STATUS _HwqTarvoUnlatchTxTimestamp(HWQ_ADAPTER_HANDLE Handle) {
  return _HwqTarvoReadTxTimestamp(Handle, nullptr);
}
HWQ_STATUS _HwqTarvoUnlatchRxTimestamp(HWQ_ADAPTER_HANDLE Handle) {
  return _HwqTarvoReadRxTimestamp(Handle, nullptr);
}

HWQ_STATUS _HwqTarvoReadRxTimestampSourceId(HWQ_ADAPTER_HANDLE Handle, uint16_t* Id) {
  if (Handle == nullptr || Id == nullptr) return HWQ_INVALID_PARAMETER;
  *Id = static_cast<uint16_t>(TarvoDiagRead(Handle, kTsRxSource) >> 16);
  return HWQ_SUCCESS;
}

// Scales the increment now in the register by Adjustment / Base, so repeated calls compound. With
// 100 in the register, Base 1000 and Adjustment -250, delta is 25 and 75 is written.
HWQ_STATUS _HwqTarvoSetTimeIncrement(HWQ_ADAPTER_HANDLE Handle, uint64_t Base, int64_t Adjustment) {
  if (Handle == nullptr || Base == 0) return HWQ_INVALID_PARAMETER;
  const uint64_t current = TarvoDiagRead(Handle, kTsIncrement) & kTsIncrementField;
  const uint64_t delta = TsScale(current, TsMagnitude(Adjustment), Base);
  uint64_t next = 0;
  if (Adjustment > 0)
    next = current + delta > kTsIncrementField ? kTsIncrementField : current + delta;
  else
    next = delta >= current ? 1 : current - delta;
  // An increment of 0 would stop the clock, so 1 is the lowest value written.
  if (next == 0) next = 1;
  TarvoDiagWrite(Handle, kTsIncrement, static_cast<uint32_t>(next) | kTsIncrementOn);
  return HWQ_SUCCESS;
}

// Handle must not be null, as it is not tested here. Bit 31 of the auxiliary register is set while
// the two halves are written, and the earlier value is then restored.
HWQ_STATUS _HwqTarvoWriteSystemTime(HWQ_ADAPTER_HANDLE Handle, uint64_t Time) {
  const uint32_t aux = TarvoDiagRead(Handle, kTsAuxControl);
  TarvoDiagWrite(Handle, kTsAuxControl, aux | 0x80000000);
  TarvoDiagWrite(Handle, kTsTimeLow, static_cast<uint32_t>(Time));
  TarvoDiagWrite(Handle, kTsTimeHigh, static_cast<uint32_t>(Time >> 32));
  TarvoDiagWrite(Handle, kTsAuxControl, aux);
  return HWQ_SUCCESS;
}

// The hardware takes sign and magnitude, not two's complement. On MACs up to T104, -5 is written
// as 5 in the low register and 0x80000000 in the high one.
HWQ_STATUS _HwqTarvoAdjustSystemTime(HWQ_ADAPTER_HANDLE Handle, int64_t Offset) {
  if (Handle == nullptr) return HWQ_INVALID_PARAMETER;
  const uint64_t size = TsMagnitude(Offset);
  const uint32_t sign = Offset < 0 ? 0x80000000 : 0;
  if (Handle->MacType <= HWQ_TARVO_T104) {
    TarvoDiagWrite(Handle, kTsAdjustLow, static_cast<uint32_t>(size));
    TarvoDiagWrite(Handle, kTsAdjustHigh, static_cast<uint32_t>(size >> 32) | sign);
    return HWQ_SUCCESS;
  }
  // Offsets this large go through a read and rewrite of the clock instead of the single adjustment
  // register, so time passing between the two is lost.
  if (size >= 0x8000000) {
    uint64_t now = 0;
    (void)HwqReadSystemTime(Handle, &now);
    // The unsigned addition wraps, so a negative offset subtracts.
    return _HwqTarvoWriteSystemTime(Handle, now + static_cast<uint64_t>(Offset));
  }
  const uint32_t value = (static_cast<uint32_t>(size) & 0x3FFFFFFF) | sign;
  if (value != 0) TarvoDiagWrite(Handle, kTsAdjustLow, value);
  return HWQ_SUCCESS;
}

// Passes when both latches hold a nonzero timestamp. Both valid bits are tested before any
// timestamp is read, so a missing one leaves the latches as they were. Success uses the timestamps
// up: reading the high words frees both latches.
HWQ_STATUS _HwqTarvoVerifyTimestamps(HWQ_ADAPTER_HANDLE Handle) {
  if (Handle == nullptr) return HWQ_INVALID_PARAMETER;
  const uint32_t rx = TarvoDiagRead(Handle, kTsRxControl);
  if ((rx & 1) == 0) {
    HwqDebugPrint(kTsTrace, "Valid Bit not set for Rx: %08X\n", rx);
    return HWQ_REGISTER_TEST_FAILED;
  }
  const uint32_t tx = TarvoDiagRead(Handle, kTsTxControl);
  if ((tx & 1) == 0) {
    HwqDebugPrint(kTsTrace, "Valid Bit not set for Tx: %08X\n", tx);
    return HWQ_REGISTER_TEST_FAILED;
  }
  const uint32_t rx_high = TarvoDiagRead(Handle, kTsRxHigh);
  const uint32_t rx_low = TarvoDiagRead(Handle, kTsRxLow);
  if (rx_high == 0 && rx_low == 0) {
    HwqDebugPrint(kTsTrace, "Timestamp is 0 for Rx: %08X'%08X\n", rx_high, rx_low);
    return HWQ_REGISTER_TEST_FAILED;
  }
  const uint32_t tx_high = TarvoDiagRead(Handle, kTsTxHigh);
  const uint32_t tx_low = TarvoDiagRead(Handle, kTsTxLow);
  if (tx_high == 0 && tx_low == 0) {
    HwqDebugPrint(kTsTrace, "Timestamp is 0 for Tx: %08X'%08X\n", tx_high, tx_low);
    return HWQ_REGISTER_TEST_FAILED;
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoWriteTimeSyncControl(HWQ_ADAPTER_HANDLE Handle, uint32_t Value) {
  if (Handle == nullptr) return HWQ_INVALID_PARAMETER;
  TarvoDiagWrite(Handle, kTsControlWrite, Value);
  return HWQ_SUCCESS;
}
// Writes all ones to the address that the read function uses, not to the one for control writes.
HWQ_STATUS _HwqTarvoResetTimeSyncControl(HWQ_ADAPTER_HANDLE Handle) {
  if (Handle == nullptr) return HWQ_INVALID_PARAMETER;
  TarvoDiagWrite(Handle, kTsControlRead, 0xFFFFFFFF);
  return HWQ_SUCCESS;
}
HWQ_STATUS _HwqTarvoReadTimeSyncControl(HWQ_ADAPTER_HANDLE Handle, uint32_t* Value) {
  if (Handle == nullptr || Value == nullptr) return HWQ_INVALID_PARAMETER;
  *Value = TarvoDiagRead(Handle, kTsControlRead);
  return HWQ_SUCCESS;
}

}  // extern "C"
