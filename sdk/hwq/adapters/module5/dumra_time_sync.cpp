// IEEE 1588 time synchronisation of a 40 GbE port: the system time and its clock increment, the
// latched transmit and receive time stamps, the time-sync control registers, and the defaults
// (a 1600 ps nominal clock period) that adapter initialisation stores.
#include <initializer_list>
#include <utility>

#include "dumra_txrx.h"

namespace {

// Drives the port's clock through a handful of register pairs, each holding a 64-bit value as a
// low and a high word. Small helpers read and write these pairs, and the exported functions add
// argument checks and range limits on top. Reading a time stamp and unlatching it share one path,
// the second merely dropping the value. The nominal clock period in the handle's TimeSyncSettings
// is the yardstick for new rates, so the defaults have to be stored before a rate is set. The
// control registers at the end go through the firmware register functions instead.
constexpr uint32_t kTsTimeLow = 0x1E4100, kTsTimeHigh = 0x1E4120;
constexpr uint32_t kTsIncrementLow = 0x1E4040, kTsIncrementHigh = 0x1E4060;
constexpr uint32_t kTsAdjust = 0x1E4280;
constexpr uint32_t kTsTxControl = 0x1E4200, kTsTxStatus = 0x1E4220;
constexpr uint32_t kTsTxLow = 0x1E41C0, kTsTxHigh = 0x1E41E0;
constexpr uint32_t kTsRxControl = 0x85020, kTsRxStatus = 0x85140;
constexpr uint32_t kTsRxLow = 0x850C0, kTsRxHigh = 0x85040;
constexpr uint32_t kTsEnable = 0x80000000u;
constexpr uint64_t kTsNominalPeriod = 1600;
constexpr int32_t kTsNominalExponent = 1;

uint32_t TsRead(HWQ_ADAPTER_HANDLE handle, uint32_t reg) {
  // Starts at zero because the read's status is dropped: a read that stores nothing then yields 0,
  // not garbage.
  uint32_t value = 0;
  (void)HwqReadMacRegister32(handle, reg, &value);
  return value;
}
void TsWrite(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint32_t value) {
  (void)HwqWriteMacRegister32(handle, reg, value);
}
uint64_t TsPair(HWQ_ADAPTER_HANDLE handle, uint32_t low, uint32_t high) {
  // The low word is read in a statement of its own because C++ does not fix the order in which the
  // operands of | are evaluated; this way low always comes before high.
  const uint32_t l = TsRead(handle, low);
  return uint64_t{TsRead(handle, high)} << 32 | l;
}

// The increment register pair: low word, and bits 32-37 in the second register.
uint64_t TsIncrement(HWQ_ADAPTER_HANDLE handle) {
  return uint64_t{TsRead(handle, kTsIncrementHigh) & 0x3F} << 32 | TsRead(handle, kTsIncrementLow);
}
// An increment of 0x333333333 puts 0x33333333 in the low register and 3 in the high one.
void TsSetIncrement(HWQ_ADAPTER_HANDLE handle, uint64_t increment) {
  TsWrite(handle, kTsIncrementLow, static_cast<uint32_t>(increment));
  TsWrite(handle, kTsIncrementHigh, static_cast<uint32_t>(increment >> 32));
}

uint64_t TsNominal(HWQ_ADAPTER_HANDLE handle) { return handle->TimeSyncSettings.ClockPeriod.Value; }

// Reads every latched stamp, even when value is null, because the unlatch function relies on these
// reads alone. With nothing latched the result is HWQ_NO_TIMESTAMP and the output is 0.
HWQ_STATUS TsReadRxLatches(HWQ_ADAPTER_HANDLE handle, uint64_t* value) {
  const uint32_t latched = TsRead(handle, kTsRxStatus) & 0xF;
  if (value != nullptr) *value = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    if ((latched >> i & 1) == 0) continue;
    // Status 0x5 means latches 0 and 2: the second pair read is 0x85100 and 0x85080. The later
    // stamp overwrites the earlier, so the highest latched index is what the caller gets.
    const uint64_t stamp = TsPair(handle, kTsRxLow + 32 * i, kTsRxHigh + 32 * i);
    if (value != nullptr) *value = stamp;
  }
  return latched != 0 ? HWQ_SUCCESS : HWQ_NO_TIMESTAMP;
}

HWQ_STATUS TsReadTxLatch(HWQ_ADAPTER_HANDLE handle, uint64_t* value) {
  if (value != nullptr) *value = 0;
  if ((TsRead(handle, kTsTxStatus) & 0x10) == 0) return HWQ_NO_TIMESTAMP;
  // Both words are read even if the caller passed null, since the unlatch function consists of
  // nothing else.
  const uint64_t stamp = TsPair(handle, kTsTxLow, kTsTxHigh);
  if (value != nullptr) *value = stamp;
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqDumraSetDefaultFilterSettings(HWQ_ADAPTER_HANDLE Handle) {
  // Fields other than the clock period are stored as zero, so earlier settings are replaced, not
  // merged.
  HWQ_TIME_SYNC_SETTINGS settings = {};
  settings.ClockPeriod.Value = kTsNominalPeriod;
  settings.ClockPeriod.Exponent = kTsNominalExponent;
  return HwqSetTimeSyncSettings(Handle, &settings);
}

HWQ_STATUS _HwqDumraSetTimeSync(HWQ_ADAPTER_HANDLE Handle, bool Refresh, bool Enable) {
  if (Refresh) (void)_HwqDumraSetDefaultFilterSettings(Handle);
  for (uint32_t reg : {kTsTxControl, kTsRxControl}) {
    const uint32_t value = TsRead(Handle, reg);
    // Only bit 31 changes; the other control bits are written back as read.
    TsWrite(Handle, reg, Enable ? value | kTsEnable : value & ~kTsEnable);
  }
  // Stamps latched before the stop are read away here, so they are not taken for fresh ones after
  // the next start.
  if (!Enable) {
    (void)HwqUnlatchTxTimestamp(Handle);
    (void)HwqUnlatchRxTimestamp(Handle);
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraReadSystemTime(HWQ_ADAPTER_HANDLE Handle, uint64_t* Time) {
  if (Time == nullptr) return HWQ_INVALID_PARAMETER;
  *Time = TsPair(Handle, kTsTimeLow, kTsTimeHigh);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraReadTxTimestamp(HWQ_ADAPTER_HANDLE Handle, uint64_t* Stamp) {
  if (Stamp == nullptr) return HWQ_INVALID_PARAMETER;
  return TsReadTxLatch(Handle, Stamp);
}

HWQ_STATUS _HwqDumraUnlatchTxTimestamp(HWQ_ADAPTER_HANDLE Handle) {
  return TsReadTxLatch(Handle, nullptr);
}

HWQ_STATUS _HwqDumraReadRxTimestamp(HWQ_ADAPTER_HANDLE Handle, uint64_t* Stamp) {
  if (Stamp == nullptr) return HWQ_INVALID_PARAMETER;
  return TsReadRxLatches(Handle, Stamp);
}

HWQ_STATUS _HwqDumraUnlatchRxTimestamp(HWQ_ADAPTER_HANDLE Handle) {
  return TsReadRxLatches(Handle, nullptr);
}

HWQ_STATUS _HwqDumraSetTimeIncrement(HWQ_ADAPTER_HANDLE Handle, uint64_t Divisor,
                                     int64_t Dividend) {
  // A zero divisor means no change: it avoids a division by zero and leaves the registers alone.
  if (Divisor == 0) return HWQ_SUCCESS;
  uint64_t increment = TsIncrement(Handle) + static_cast<uint64_t>(Dividend) / Divisor;
  const uint64_t cap = TsNominal(Handle) + TsNominal(Handle) / 2;
  if (increment > cap) increment = cap;
  TsSetIncrement(Handle, increment);
  return HWQ_SUCCESS;
}

// A period outside half to one and a half times the nominal one is refused with 1.
HWQ_STATUS _HwqDumraSetSystemTime(HWQ_ADAPTER_HANDLE Handle, HWQ_SCALED_VALUE* Value) {
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  // A copy, so that normalising cannot alter the settings held in the handle. The caller's value
  // is passed by pointer and may come back rescaled.
  HWQ_SCALED_VALUE nominal = Handle->TimeSyncSettings.ClockPeriod;
  (void)HwqNormalizeScaledValues(Value, &nominal);
  const HWQ_SCALED_VALUE& stored = Handle->TimeSyncSettings.ClockPeriod;
  // For the default period of 1600 the limits are 800 and 2400, both included. The accepted 1600
  // itself becomes (1600 << 33) / 1000 = 0x333333333.
  const uint64_t low = stored.Value - stored.Value / 2, high = stored.Value + stored.Value / 2;
  // The plain values can be compared only when both have the same exponent, so a mismatch left
  // after normalising is refused too.
  if (Value->Exponent != stored.Exponent || Value->Value < low || Value->Value > high) return 1;
  // Within 1.5 x the nominal period the product stays far below 2^64.
  TsSetIncrement(Handle, (Value->Value << 33) / 1000);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraAdjustSystemTime(HWQ_ADAPTER_HANDLE Handle, int64_t Delta) {
  // Negating in unsigned arithmetic keeps the most negative Delta well defined; its magnitude is
  // 2^63.
  const uint64_t magnitude =
      Delta < 0 ? uint64_t{0} - static_cast<uint64_t>(Delta) : static_cast<uint64_t>(Delta);
  // The adjust register has 31 bits of magnitude, so larger steps read the clock, add Delta and
  // write it back. Unsigned wrap-around makes the same addition work for a negative Delta.
  if (magnitude > 0x7FFFFFFF) {
    const uint64_t time = TsPair(Handle, kTsTimeLow, kTsTimeHigh) + static_cast<uint64_t>(Delta);
    TsWrite(Handle, kTsTimeLow, static_cast<uint32_t>(time));
    TsWrite(Handle, kTsTimeHigh, static_cast<uint32_t>(time >> 32));
  } else if (magnitude != 0) {
    // Bit 31 carries the sign: +5 is written as 0x00000005 and -5 as 0x80000005. A Delta of 0
    // writes nothing.
    TsWrite(Handle, kTsAdjust, static_cast<uint32_t>(magnitude) | (Delta < 0 ? 0x80000000u : 0));
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraWriteTimeSyncControl(HWQ_ADAPTER_HANDLE Handle, uint32_t Value) {
  // Each bit is added by a read and a write back, so the other bits of these shared registers
  // survive. Value is written only after all three are set.
  for (const auto& [reg, bit] : {std::pair{0xB8080u, 1u}, std::pair{0x6B200u, 0x20u},
                                 std::pair{0x6C800u, 1u}}) {
    uint32_t value = 0;
    (void)_HwqDumraReadRegisterEx(Handle, reg, &value);
    (void)_HwqDumraWriteRegisterEx(Handle, reg, value | bit);
  }
  (void)_HwqDumraWriteRegisterEx(Handle, 0x6B400, Value);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraResetTimeSyncControl(HWQ_ADAPTER_HANDLE Handle) {
  return _HwqDumraWriteRegisterEx(Handle, 0x6B600, 0xFFFFFFFFu);
}

HWQ_STATUS _HwqDumraReadTimeSyncControl(HWQ_ADAPTER_HANDLE Handle, uint32_t* Value) {
  // A null pointer gives the bare status 1 here, unlike the HWQ_INVALID_PARAMETER of the time and
  // stamp readers above.
  if (Value == nullptr) return 1;
  return _HwqDumraReadRegisterEx(Handle, 0x6B600, Value);
}

}  // extern "C"
