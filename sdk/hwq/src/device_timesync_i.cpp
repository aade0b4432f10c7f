// Scaled values (a value times a power of 1000) and the SDP pulse output of the time
// synchronisation settings.
#include "hwq_dispatch.h"

extern "C" {

HWQ_STATUS HwqNormalizeScaledValues(HWQ_SCALED_VALUE* First, HWQ_SCALED_VALUE* Second) {
  if (First == nullptr || Second == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_SCALED_VALUE* larger = First->Exponent > Second->Exponent ? First : Second;
  HWQ_SCALED_VALUE* smaller = larger == First ? Second : First;
  // Each step keeps the amount and lowers the exponent: 5 with exponent 2 becomes 5000000 with
  // exponent 0 to match a partner at 0. Equal exponents change nothing.
  while (larger->Exponent > smaller->Exponent) {
    larger->Value *= 1000;
    --larger->Exponent;
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS HwqScaledValueReciprocal(const HWQ_SCALED_VALUE* Source, HWQ_SCALED_VALUE* Target) {
  if (Target == nullptr || Source == nullptr) return HWQ_INVALID_PARAMETER;
  if (Source->Value == 0) {
    Target->Value = 0;
    return HWQ_INVALID_PARAMETER;
  }
  int32_t exponent = Source->Exponent + 1;
  uint64_t m = 1000;
  // The loop looks for a multiple of 1000 that divides evenly, and stops at exponent 0 at the
  // latest. A Value of 8 gives 125 at once.
  while (exponent > 0 && m % Source->Value != 0) {
    m *= 1000;
    --exponent;
  }
  Target->Exponent = exponent;
  Target->Value = m / Source->Value;
  return HWQ_SUCCESS;
}

uint64_t HwqScaledValueRatio(const HWQ_SCALED_VALUE* X, const HWQ_SCALED_VALUE* Y) {
  if (X == nullptr || Y == nullptr || X->Value == 0) return 0;
  uint64_t r = Y->Value;
  for (int32_t e = X->Exponent; e < Y->Exponent; ++e) r *= 1000;
  // Scaling down happens before the final division, and both drop remainders.
  for (int32_t e = Y->Exponent; e < X->Exponent; ++e) r /= 1000;
  return r / X->Value;
}

HWQ_STATUS HwqSetSdpOutput(HWQ_ADAPTER_HANDLE Handle, const HWQ_SCALED_VALUE* PulsePeriod,
                           uint8_t Pin) {
  HWQ_STATUS status = HWQ_INVALID_PARAMETER;
  uint64_t delay = 0;
  if (HwqIsHandleValid(Handle, "device_i", __LINE__) && PulsePeriod != nullptr) {
    HWQ_TIME_SYNC_SETTINGS& settings = Handle->TimeSyncSettings;
    HWQ_SCALED_VALUE frequency = {};
    HwqScaledValueReciprocal(PulsePeriod, &frequency);
    // A copy is normalised, so the adapter's own ClockPeriod keeps its scale.
    HWQ_SCALED_VALUE clock = settings.ClockPeriod;
    HwqNormalizeScaledValues(&frequency, &clock);
    // This is half the ratio in whole numbers: 1000 against 8 gives 125, then 62.
    delay = HwqScaledValueRatio(&clock, &frequency) / 2;
    // A refused period clears delay and pin but leaves SdpPulsePeriod alone.
    if (frequency.Value < clock.Value) {
      settings.SdpDelay = 0;
      settings.SdpPin = 0;
    } else {
      settings.SdpPulsePeriod = *PulsePeriod;
      settings.SdpPin = Pin;
      settings.SdpDelay = delay;
      status = HWQ_SUCCESS;
    }
  }
  HwqDebugPrint(0x100000, "Sdp Delay = %d\n", static_cast<int>(delay));
  return status;
}

}  // extern "C"
