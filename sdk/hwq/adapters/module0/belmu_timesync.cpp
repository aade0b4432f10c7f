// The IEEE 1588 time-sync unit: system time, its increment and adjustments, the latched transmit
// and receive timestamps, the target time of the pulse output, and the unit's set-up.
#include "belmu_access.h"
#include "belmu_link.h"

namespace {

// Drives the time-sync unit through MAC register accesses on the adapter handle. Set-up enables
// both stamp directions, programs the increment from the stored clock period and then drains old
// latches; the other entries read, steer or check the running unit. Two increment formats exist
// side by side: below BELMU_ID_G128 a 24-bit step with an enable bit, from there on a signed
// correction that starts at 0. Handle->TimeSyncSettings is the shared state: the system-time
// setters may replace its clock period, and the target-time routine takes its interval from
// SdpDelay.
constexpr uint32_t kSystemTimeLow = 0xB600, kSystemTimeHigh = 0xB604, kSystemTimeLatch = 0xB6F8;
constexpr uint32_t kIncrement = 0xB608, kAdjustLow = 0xB60C, kAdjustHigh = 0xB610;
constexpr uint32_t kTimeSyncTxControl = 0xB614, kTxStampLow = 0xB618, kTxStampHigh = 0xB61C;
constexpr uint32_t kTimeSyncRxControl = 0xB620, kRxStampLow = 0xB624, kRxStampHigh = 0xB628;
constexpr uint32_t kRxSourceId = 0xB630, kRxMessageFilter = 0xB634, kAuxControl = 0xB640;
constexpr uint32_t kTargetLow = 0xB644, kTargetHigh = 0xB648;
constexpr uint32_t kControlWrite = 0x5808, kControlRead = 0x5810;
constexpr uint32_t kTimeSyncEthertype0 = 0x5CB0, kSdpControl = 0x3C, kFilterQueue = 0x5F50;
constexpr uint32_t kValid = 0x1, kEnable = 0x10;
// The enable is bit 24, directly above the 24-bit increment, so OR-ing it in cannot disturb a
// value kept within the mask.
constexpr uint32_t kIncrementEnable = 0x01000000, kIncrementMask = 0xFFFFFF;
// The largest offset the G131 variant hands to the adjustment register. It lies below 2^30
// (1073741824), so it fits the 30 magnitude bits used there.
constexpr uint64_t kLargeAdjustmentNs = 999999900;
constexpr uint32_t kMaxToleratedMisses = 100;
constexpr HWQ_DEBUG_MASK kTimeSync = 0x100000;

bool IsValidTimeSyncHandle(HWQ_ADAPTER_HANDLE handle, uint32_t line) {
  return HwqIsHandleValid(handle, "belmu_timesync", line);
}

// Negating as an unsigned number keeps the most negative input defined: INT64_MIN gives 2^63,
// where a signed negation would overflow. The sign is lost here, so callers test the original
// value for it.
uint64_t Magnitude(int64_t value) {
  return value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

// floor(x * y / d) without overflow, saturating at the largest 64-bit value.
uint64_t MulDiv(uint64_t x, uint64_t y, uint64_t d) {
  // A zero divisor saturates like any other quotient that is too large, instead of trapping.
  if (d == 0) return UINT64_MAX;
  const uint64_t x_lo = x & 0xFFFFFFFF, x_hi = x >> 32, y_lo = y & 0xFFFFFFFF, y_hi = y >> 32;
  // Long multiplication on 32-bit halves: a product of two such halves always fits 64 bits.
  const uint64_t lo_lo = x_lo * y_lo, hi_lo = x_hi * y_lo, lo_hi = x_lo * y_hi;
  // Three terms below 2^32 are added, so this sum cannot overflow; its upper half is the carry
  // into the high word.
  const uint64_t cross = (lo_lo >> 32) + (hi_lo & 0xFFFFFFFF) + (lo_hi & 0xFFFFFFFF);
  uint64_t high = x_hi * y_hi + (hi_lo >> 32) + (lo_hi >> 32) + (cross >> 32);
  uint64_t low = (cross << 32) | (lo_lo & 0xFFFFFFFF);
  // A high word of at least d means the quotient needs more than 64 bits. With x = y = 2^32 and d
  // = 1, high is 1 and the result saturates. Passing this test also gives the division its
  // starting rule, a remainder below d.
  if (high >= d) return UINT64_MAX;
  uint64_t quotient = 0;
  // Binary long division: high is the running remainder, low feeds in its top bit each round, and
  // one quotient bit comes out.
  for (int bit = 0; bit < 64; ++bit) {
    // With d above 2^63 the shift can push a bit out of high. The true remainder then exceeds d,
    // and the wrapping subtraction below still leaves the right value.
    const bool carry = (high >> 63) != 0;
    high = (high << 1) | (low >> 63);
    low <<= 1;
    quotient <<= 1;
    if (carry || high >= d) {
      high -= d;
      quotient |= 1;
    }
  }
  return quotient;
}

// The low word is read in a statement of its own because the order matters: for a latched stamp,
// the read of the high word frees the latch. Put into one expression, the two reads could run in
// either order.
uint64_t ReadTime(HWQ_ADAPTER_HANDLE handle, uint32_t low, uint32_t high) {
  const uint32_t l = BelmuMacRead(handle, low);
  return uint64_t{BelmuMacRead(handle, high)} << 32 | l;
}

// From the G128 on, the latch register has to be read before the two halves. That read is done for
// its effect, and its value is dropped.
uint64_t SystemTime(HWQ_ADAPTER_HANDLE handle) {
  if (BelmuId(handle) >= BELMU_ID_G128) (void)BelmuMacRead(handle, kSystemTimeLatch);
  return ReadTime(handle, kSystemTimeLow, kSystemTimeHigh);
}

// Bit 31 of the auxiliary control is set around the two writes. The value read at the start is put
// back at the end, so the bit and its neighbours finish as they were found.
void WriteSystemTime(HWQ_ADAPTER_HANDLE handle, uint64_t time) {
  const uint32_t aux = BelmuMacRead(handle, kAuxControl);
  BelmuMacWrite(handle, kAuxControl, aux | 0x80000000u);
  BelmuMacWrite(handle, kSystemTimeLow, static_cast<uint32_t>(time));
  BelmuMacWrite(handle, kSystemTimeHigh, static_cast<uint32_t>(time >> 32));
  BelmuMacWrite(handle, kAuxControl, aux);
}

// Serves both reading and unlatching, for either direction. A null time means the caller just
// wants the latch freed, so both words are read even then.
HWQ_STATUS ReadStamp(HWQ_ADAPTER_HANDLE handle, uint32_t control, uint32_t low, uint32_t high,
                     uint64_t* time) {
  if (!IsValidTimeSyncHandle(handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if ((BelmuMacRead(handle, control) & kValid) == 0) {
    // Zeroing the output keeps a caller that ignores the status from using an old stamp.
    if (time != nullptr) *time = 0;
    return HWQ_NO_TIMESTAMP;
  }
  const uint64_t stamp = ReadTime(handle, low, high);  // reading the high word frees the latch
  if (time != nullptr) *time = stamp;
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" {

// Fields not named here stay zero, so the defaults carry Mode 0 and an SdpDelay of 0. With that
// delay _HwqBelmuConfigureTargetTime refuses to work until an interval is set.
void _HwqBelmuSetDefaultTimeSyncSettings(HWQ_ADAPTER_HANDLE Adapter) {
  HWQ_TIME_SYNC_SETTINGS settings = {};
  settings.ClockPeriod.Value = 1;
  settings.ClockPeriod.Exponent = BelmuId(Adapter) >= BELMU_ID_G128 ? 2 : 0;
  (void)HwqSetTimeSyncSettings(Adapter, &settings);
}

HWQ_STATUS _HwqBelmuReadSystemTime(HWQ_ADAPTER_HANDLE Handle, uint64_t* Time) {
  if (!IsValidTimeSyncHandle(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Time == nullptr) return HWQ_INVALID_PARAMETER;
  *Time = SystemTime(Handle);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuReadTxTimestamp(HWQ_ADAPTER_HANDLE Handle, uint64_t* Time) {
  // Null has to be refused here, because ReadStamp would take it as a request to drop the stamp
  // unread.
  if (Time == nullptr) return HWQ_INVALID_PARAMETER;
  return ReadStamp(Handle, kTimeSyncTxControl, kTxStampLow, kTxStampHigh, Time);
}

HWQ_STATUS _HwqBelmuReadRxTimestamp(HWQ_ADAPTER_HANDLE Handle, uint64_t* Time) {
  if (Time == nullptr) return HWQ_INVALID_PARAMETER;
  return ReadStamp(Handle, kTimeSyncRxControl, kRxStampLow, kRxStampHigh, Time);
}

// Returns HWQ_NO_TIMESTAMP when nothing was latched, so a caller that just wants a clear latch can
// accept that status too.
HWQ_STATUS _HwqBelmuUnlatchTxTimestamp(HWQ_ADAPTER_HANDLE Handle) {
  return ReadStamp(Handle, kTimeSyncTxControl, kTxStampLow, kTxStampHigh, nullptr);
}

HWQ_STATUS _HwqBelmuUnlatchRxTimestamp(HWQ_ADAPTER_HANDLE Handle) {
  return ReadStamp(Handle, kTimeSyncRxControl, kRxStampLow, kRxStampHigh, nullptr);
}

// The id is the upper half of the register: 0x12340000 gives 0x1234. The receive valid bit is not
// consulted.
HWQ_STATUS _HwqBelmuReadRxTimestampSourceId(HWQ_ADAPTER_HANDLE Handle, uint16_t* Id) {
  if (!IsValidTimeSyncHandle(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Id == nullptr) return HWQ_INVALID_PARAMETER;
  *Id = static_cast<uint16_t>(BelmuMacRead(Handle, kRxSourceId) >> 16);
  return HWQ_SUCCESS;
}

// Scales the increment now in the register by Change/Divisor, so repeated calls build on each
// other. An increment of 1000 with Change -50 and Divisor 1000 gives d = 50 and a new increment of
// 950. A zero Divisor counts as nothing to do, unlike in the G128 variant, which rejects it.
HWQ_STATUS _HwqBelmuSetTimeIncrement(HWQ_ADAPTER_HANDLE Handle, uint64_t Divisor, int64_t Change) {
  if (!IsValidTimeSyncHandle(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Divisor == 0) return HWQ_SUCCESS;
  const uint64_t v = BelmuMacRead(Handle, kIncrement) & kIncrementMask;
  // The result is rounded down, so a small change can vanish: 16 * 1 / 1000000000 is 0 and the
  // increment stays 16.
  const uint64_t d = MulDiv(v, Magnitude(Change), Divisor);
  uint64_t next = 0;
  if (Change > 0) {
    // Comparing d with the room left, instead of adding first, keeps a saturated MulDiv result
    // from wrapping round to a small increment.
    next = d > kIncrementMask - v ? kIncrementMask : v + d;
  } else {
    // A Change of 0 also comes this way: d is 0 and v is kept, unless v itself is 0 and becomes 1.
    next = d >= v ? 1 : v - d;
  }
  // The unit stops at an increment of 0 and has 24 bits for it.
  if (next < 1) next = 1;
  if (next > kIncrementMask) next = kIncrementMask;
  // The mask took the enable bit off when the increment was read, so it has to be added again.
  BelmuMacWrite(Handle, kIncrement, static_cast<uint32_t>(next) | kIncrementEnable);
  return HWQ_SUCCESS;
}

// Here the register holds a correction in sign-and-magnitude form: bit 31 is the sign, the lower
// 31 bits the size. The change is added to the correction already in force, and the status of the
// register write goes back to the caller.
HWQ_STATUS _HwqBelmuSetTimeIncrementG128(HWQ_ADAPTER_HANDLE Handle, uint64_t Divisor,
                                         int64_t Change) {
  if (!IsValidTimeSyncHandle(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Divisor == 0) return HWQ_INVALID_PARAMETER;
  const uint32_t reg = BelmuMacRead(Handle, kIncrement);
  const uint32_t magnitude = reg & 0x7FFFFFFF;
  // The sum is done in two's complement, since magnitudes with different signs cannot simply be
  // added.
  const uint32_t old = (reg & 0x80000000u) ? 0u - magnitude : magnitude;
  // The ratio is scaled by 2^35: Change 1 over Divisor 1000000000 gives 34. Starting from a
  // register of 0, a Change of -1 therefore ends as 0x80000022.
  const uint32_t delta =
      static_cast<uint32_t>(MulDiv(Magnitude(Change), uint64_t{1} << 35, Divisor));
  const uint32_t next = Change < 0 ? old - delta : old + delta;  // kept to 32 bits
  const bool negative = (next & 0x80000000u) != 0;
  const uint32_t written = negative ? 0x80000000u | ((0u - next) & 0x7FFFFFFF) : next;
  return HwqWriteMacRegister32(Handle, kIncrement, written);
}

// Sets the clock's increment and leaves the time itself alone. The increment is the reference over
// the requested period once both are normalised: values of 16 and 8 give 2, written as 0x01000002.
HWQ_STATUS _HwqBelmuSetSystemTime(HWQ_ADAPTER_HANDLE Handle, HWQ_SCALED_VALUE* Period) {
  if (!IsValidTimeSyncHandle(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Period == nullptr) return HWQ_INVALID_PARAMETER;
  // Normalising alters its arguments, so it works on a copy and the caller's period stays as it
  // was.
  HWQ_SCALED_VALUE requested = *Period;
  HWQ_SCALED_VALUE reference = {16, 2};
  (void)HwqNormalizeScaledValues(&requested, &reference);
  // These two tests keep the quotient at 1 or more and rule out a division by zero.
  if (reference.Value >= requested.Value && requested.Value != 0) {
    BelmuMacWrite(Handle, kIncrement,
                  static_cast<uint32_t>(reference.Value / requested.Value) | kIncrementEnable);
  } else {
    // A period that cannot be produced is not an error: the increment becomes 1 and the stored
    // period is replaced, so that is where to look for the period in force.
    Handle->TimeSyncSettings.ClockPeriod = reference;
    BelmuMacWrite(Handle, kIncrement, kIncrementEnable | 1);
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuSetSystemTimeG128(HWQ_ADAPTER_HANDLE Handle, HWQ_SCALED_VALUE* Period) {
  if (!IsValidTimeSyncHandle(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Period == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_SCALED_VALUE requested = *Period;
  HWQ_SCALED_VALUE reference = {1, 2};
  // A second copy is normalised, so that the plain reference is still at hand to be stored.
  HWQ_SCALED_VALUE normalised = reference;
  (void)HwqNormalizeScaledValues(&requested, &normalised);
  if (requested.Value != normalised.Value) Handle->TimeSyncSettings.ClockPeriod = reference;
  // The register is a correction on this family, so 0 means no correction. It also discards what
  // _HwqBelmuSetTimeIncrementG128 had built up.
  BelmuMacWrite(Handle, kIncrement, 0);
  return HWQ_SUCCESS;
}

// The offset goes out as a magnitude over two registers with the sign in bit 31 of the high one:
// -5 is written as 5 and then 0x80000000.
HWQ_STATUS _HwqBelmuAdjustSystemTime(HWQ_ADAPTER_HANDLE Handle, int64_t Offset) {
  if (!IsValidTimeSyncHandle(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  const uint64_t magnitude = Magnitude(Offset);
  BelmuMacWrite(Handle, kAdjustLow, static_cast<uint32_t>(magnitude));
  uint32_t high = static_cast<uint32_t>(magnitude >> 32);
  if (Offset < 0) high |= 0x80000000u;
  BelmuMacWrite(Handle, kAdjustHigh, high);
  return HWQ_SUCCESS;
}

// This variant packs the offset into one register, with the sign in bit 31: -5 becomes 0x80000005.
// An offset of exactly kLargeAdjustmentNs still goes that way, and an offset of 0 writes nothing.
HWQ_STATUS _HwqBelmuAdjustSystemTimeG131(HWQ_ADAPTER_HANDLE Handle, int64_t Offset) {
  if (!IsValidTimeSyncHandle(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  const uint64_t magnitude = Magnitude(Offset);
  if (magnitude > kLargeAdjustmentNs) {
    // Beyond what the adjustment register takes: the time itself is rewritten.
    WriteSystemTime(Handle, SystemTime(Handle) + static_cast<uint64_t>(Offset));
    return HWQ_SUCCESS;
  }
  uint32_t value = static_cast<uint32_t>(magnitude & 0x3FFFFFFF);
  if (Offset < 0) value |= 0x80000000u;
  if (value != 0) BelmuMacWrite(Handle, kAdjustLow, value);
  return HWQ_SUCCESS;
}

// Keeps one target armed on a multiple of the interval. It can succeed without arming anything,
// when the pin's level does not match; a later call, for a target of the other parity, may then
// arm one.
HWQ_STATUS _HwqBelmuConfigureTargetTime(HWQ_ADAPTER_HANDLE Handle) {
  if (!IsValidTimeSyncHandle(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  const uint64_t interval = Handle->TimeSyncSettings.SdpDelay;
  if (interval == 0) return HWQ_INVALID_PARAMETER;
  const uint32_t aux = BelmuMacRead(Handle, kAuxControl);
  const uint64_t now = SystemTime(Handle);
  bool renew = true;
  // Bit 0 is set below once a target is written. Without it the target registers hold nothing
  // worth comparing.
  if (aux & 0x1) {
    const uint64_t target = ReadTime(Handle, kTargetLow, kTargetHigh);
    HwqDebugPrint(kTimeSync, "SystemTime   %08X'%08X\n", static_cast<uint32_t>(now >> 32),
                  static_cast<uint32_t>(now));
    HwqDebugPrint(kTimeSync, "TargetTime   %08X'%08X\n", static_cast<uint32_t>(target >> 32),
                  static_cast<uint32_t>(target));
    // A target at most one interval ahead is kept. One that has passed, or lies further off
    // because the clock was set back, is replaced. Testing target < now first keeps the unsigned
    // difference from wrapping.
    renew = target < now || target - now > interval;
  }
  if (!renew) return HWQ_SUCCESS;
  HwqDebugPrint(kTimeSync, "Reset\n");
  // Picks the next multiple strictly after now: with an interval of 1000, 2500 gives 3000 and 3000
  // itself gives 4000. For 3000 the count is 3, which is odd, so the pin must be high for it to be
  // armed.
  const uint64_t target = (now / interval + 1) * interval;
  const uint64_t parity = (target / interval) % 2;
  const bool level = (BelmuMacRead(Handle, BELMU_REG_CTRL) & (1u << 18)) != 0;
  // The pin toggles at each target: a target is armed only when it leaves the pin's level in
  // step with the interval count.
  if ((parity == 0 && !level) || (parity == 1 && level)) {
    // Both halves are in place before the enable bit is set, so no half-written target is ever
    // armed.
    BelmuMacWrite(Handle, kTargetLow, static_cast<uint32_t>(target));
    BelmuMacWrite(Handle, kTargetHigh, static_cast<uint32_t>(target >> 32));
    BelmuMacSet(Handle, kAuxControl, 0x1);
  }
  return HWQ_SUCCESS;
}

// Checks that a packet was stamped in both directions: first the valid bits, then that neither
// stamp is zero. A transmit miss on a G127 SerDes port is counted in the context instead of
// failing at once.
HWQ_STATUS _HwqBelmuVerifyTimestamps(HWQ_ADAPTER_HANDLE Handle) {
  if (!IsValidTimeSyncHandle(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_BELMU_CONTEXT* context = BelmuContext(Handle);
  bool failed = false, tolerated = false;
  const uint32_t rx = BelmuMacRead(Handle, kTimeSyncRxControl);
  if ((rx & kValid) == 0) {
    HwqDebugPrint(kTimeSync, "Valid Bit not set for Rx 0x%X\n", rx);
    failed = true;
  } else {
    HwqDebugPrint(kTimeSync, "TSYNCRXCTL set to Rx 0x%X\n", rx);
    const uint32_t tx = BelmuMacRead(Handle, kTimeSyncTxControl);
    if ((tx & kValid) == 0) {
      HwqDebugPrint(kTimeSync, "Valid Bit not set for Tx %d\n", tx);
      // The G127's SerDes ports may miss a transmit stamp now and then.
      if (BelmuId(Handle) == BELMU_ID_G127 &&
          BelmuHw(Handle)->phy.media_type == sorvel_media_type_internal_serdes) {
        tolerated = true;
      } else {
        failed = true;
      }
    }
    if (!failed) {
      const uint32_t rx_high = BelmuMacRead(Handle, kRxStampHigh);
      const uint32_t rx_low = BelmuMacRead(Handle, kRxStampLow);
      if (rx_high == 0 && rx_low == 0) {
        HwqDebugPrint(kTimeSync, "Timestamp is 0 for Rx %d %d\n", rx_high, rx_low);
        failed = true;
      } else {
        const uint32_t tx_high = BelmuMacRead(Handle, kTxStampHigh);
        const uint32_t tx_low = BelmuMacRead(Handle, kTxStampLow);
        if (tx_high == 0 && tx_low == 0) {
          HwqDebugPrint(kTimeSync, "Timestamp is 0 for Tx %d %d\n", tx_high, tx_low);
          // After a tolerated miss a zero transmit stamp is what one would expect, so it does not
          // fail the check.
          if (!tolerated) failed = true;
        }
      }
    }
  }
  // The count belongs to this adapter: another port's misses never fail this one's check.
  if (tolerated && !failed) {
    ++context->ToleratedTimestampMisses;
    // The first 99 tolerated misses in the count pass and the 100th fails. Further misses keep
    // failing until a check without one sets the count back to 0.
    if (context->ToleratedTimestampMisses >= kMaxToleratedMisses) failed = true;
  } else if (!tolerated) {
    context->ToleratedTimestampMisses = 0;
  }
  return failed ? HWQ_REGISTER_TEST_FAILED : HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuWriteTimeSyncControl(HWQ_ADAPTER_HANDLE Handle, uint32_t Value) {
  return HwqWriteMacRegister32(Handle, kControlWrite, Value);
}

HWQ_STATUS _HwqBelmuResetTimeSyncControl(HWQ_ADAPTER_HANDLE Handle) {
  // All ones go to the register that _HwqBelmuReadTimeSyncControl reads, not to the one
  // _HwqBelmuWriteTimeSyncControl writes.
  return HwqWriteMacRegister32(Handle, kControlRead, 0xFFFFFFFF);
}

HWQ_STATUS _HwqBelmuReadTimeSyncControl(HWQ_ADAPTER_HANDLE Handle, uint32_t* Value) {
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  return HwqReadMacRegister32(Handle, kControlRead, Value);
}

// LoadDefaults counts when it is exactly 1, while any non-zero Enable switches the unit on.
// Defaults are loaded before Enable is looked at, so a disabling call can load them as well.
HWQ_STATUS _HwqBelmuSetupTimeSync(HWQ_ADAPTER_HANDLE Adapter, uint8_t LoadDefaults,
                                  uint8_t Enable) {
  const uint32_t id = BelmuId(Adapter);
  if (!BelmuHasTimeSync(id)) return HWQ_FEATURE_NOT_SUPPORTED;
  if (LoadDefaults == 1) _HwqBelmuSetDefaultTimeSyncSettings(Adapter);
  if (Enable == 0) {
    // Stamping is switched off before the high words are read, so a new stamp cannot take the
    // latch again after it was freed.
    BelmuMacClear(Adapter, kTimeSyncTxControl, kEnable);
    BelmuMacClear(Adapter, kTimeSyncRxControl, kEnable);
    (void)BelmuMacRead(Adapter, kRxStampHigh);
    (void)BelmuMacRead(Adapter, kTxStampHigh);
    return HWQ_SUCCESS;
  }
  BelmuMacWrite(Adapter, kTimeSyncTxControl, kEnable);
  BelmuMacWrite(Adapter, kTimeSyncRxControl, kEnable);
  HWQ_TIME_SYNC_SETTINGS& settings = Adapter->TimeSyncSettings;
  // The setters get a copy, yet may still replace the stored period through the handle.
  HWQ_SCALED_VALUE period = settings.ClockPeriod;
  if (id >= BELMU_ID_G128) {
    (void)_HwqBelmuSetSystemTimeG128(Adapter, &period);
  } else {
    (void)_HwqBelmuSetSystemTime(Adapter, &period);
  }
  if (id == BELMU_ID_G127 || id >= BELMU_ID_G128) {
    BelmuMacWrite(Adapter, kSdpControl, settings.SdpPin != 0 ? 0x100 : 0);
    BelmuMacWrite(Adapter, kTargetLow, 0);
    BelmuMacWrite(Adapter, kTargetHigh, 0);
    BelmuMacClear(Adapter, kAuxControl, 0x80000000u);
    // Both filter registers are written in either mode, so changing the mode leaves nothing of the
    // previous filter behind.
    const bool filtered = settings.Mode == 0;
    BelmuMacWrite(Adapter, kTimeSyncEthertype0, filtered ? 0xC40088F7 : 0);
    BelmuMacWrite(Adapter, kFilterQueue, filtered ? 0x100 : 0);
  } else {
    const uint32_t filter = settings.Mode != 0 ? 0x88F7 : 0x010088F7;
    BelmuMacWrite(Adapter, kRxMessageFilter, filter);
    if (id == BELMU_ID_G116) BelmuMacWrite(Adapter, kRxMessageFilter, filter);
  }
  // Stale latches from before the set-up are released.
  (void)BelmuMacRead(Adapter, kRxStampHigh);
  (void)BelmuMacRead(Adapter, kTxStampHigh);
  (void)BelmuMacRead(Adapter, kRxSourceId);
  (void)BelmuMacRead(Adapter, kTimeSyncTxControl);
  (void)BelmuMacRead(Adapter, kTimeSyncRxControl);
  (void)BelmuMacRead(Adapter, kTimeSyncRxControl);
  return HWQ_SUCCESS;
}

}  // extern "C"
