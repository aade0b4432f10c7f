// The PCI-X 10 GbE family's statistics: the hardware counters clear when read, so every reading
// is added to a 64-bit accumulator per register and to the family's 42 counters (register pairs
// joined as low plus high shifted by 32).
#include <cstring>

#include "vandu_module.h"

namespace {

constexpr uint32_t kStatsFailuresRegister = 0x2068;

// The counter of a statistics register, and whether the register is the high half of a pair.
struct VanduCounterPlace {
  uint32_t counter;
  bool high;
};

// Pairs 0x2000/0x2004 to 0x2040/0x2044 (9), singles 0x2048 and 0x2050 to 0x2080 by 8 (8), pairs
// 0x2100/0x2104 to 0x2140/0x2144 (9), singles 0x2148, 0x2150 and 0x2170 to 0x21D8 by 8 (16).
VanduCounterPlace VanduPlaceOf(uint32_t reg) {
  if (reg < 0x2048) return {(reg - 0x2000) / 8, (reg & 4) != 0};
  if (reg == 0x2048) return {9, false};
  if (reg <= 0x2080) return {10 + (reg - 0x2050) / 8, false};
  if (reg < 0x2148) return {17 + (reg - 0x2100) / 8, (reg & 4) != 0};
  if (reg == 0x2148) return {26, false};
  if (reg == 0x2150) return {27, false};
  return {28 + (reg - 0x2170) / 8, false};
}

uint32_t VanduIndexOf(uint32_t reg) {
  for (uint32_t i = 0; i < BRASK_STATISTICS_REGISTERS; ++i)
    if (brask_statistics_register(i) == reg) return i;
  return BRASK_STATISTICS_REGISTERS;
}

void VanduAccumulate(HWQ_ADAPTER_HANDLE handle, uint32_t reg) {
  HWQ_VANDU_CONTEXT* context = VanduContext(handle);
  const uint32_t value = HwqReadMacRegister(handle, reg);
  const uint32_t index = VanduIndexOf(reg);
  if (index < BRASK_STATISTICS_REGISTERS) context->RegisterCounters.Counter[index] += value;
  const VanduCounterPlace place = VanduPlaceOf(reg);
  context->Statistics.Counter[place.counter] += place.high ? uint64_t{value} << 32 : value;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqVanduUpdateAdapterStatistics(HWQ_ADAPTER_HANDLE Handle, uint8_t First,
                                            uint8_t Second) {
  if (VanduContext(Handle) == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (First == 1) {
    VanduAccumulate(Handle, 0x2100);
    VanduAccumulate(Handle, 0x2104);
  }
  if (Second == 1) {
    VanduAccumulate(Handle, 0x2000);
    VanduAccumulate(Handle, 0x2004);
  }
  return HWQ_SUCCESS;
}

uint32_t _HwqVanduGetHwStatFailures(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_VANDU_CONTEXT* context = VanduContext(Handle);
  if (context == nullptr) return 0;
  VanduAccumulate(Handle, kStatsFailuresRegister);
  return static_cast<uint32_t>(
      context->Statistics.Counter[VanduPlaceOf(kStatsFailuresRegister).counter]);
}

HWQ_STATUS _HwqVanduGetAdapterStatistics(HWQ_ADAPTER_HANDLE Handle, void* Buffer, uint32_t Size) {
  if (!_HwqVanduIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_VANDU_CONTEXT* context = VanduContext(Handle);
  (void)_HwqVanduUpdateAdapterStatistics(Handle, 1, 1);
  (void)_HwqVanduGetHwStatFailures(Handle);
  for (uint32_t i = 0; i < BRASK_STATISTICS_REGISTERS; ++i) {
    const uint32_t reg = brask_statistics_register(i);
    if (reg == 0x2000 || reg == 0x2004 || reg == 0x2100 || reg == 0x2104 ||
        reg == kStatsFailuresRegister)
      continue;
    VanduAccumulate(Handle, reg);
  }
  if (Buffer == nullptr) return HWQ_INVALID_PARAMETER;
  if (Size == sizeof(HWQ_VANDU_STATISTICS)) {
    std::memcpy(Buffer, &context->Statistics, sizeof(context->Statistics));
  } else if (Size == sizeof(HWQ_VANDU_REGISTER_COUNTERS)) {
    std::memcpy(Buffer, &context->RegisterCounters, sizeof(context->RegisterCounters));
  } else {
    return HWQ_NOT_ENOUGH_SPACE;
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqVanduClearAdapterStatistics(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqVanduIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_VANDU_CONTEXT* context = VanduContext(Handle);
  brask_clear_hw_cntrs(&context->Hw);
  std::memset(&context->RegisterCounters, 0, sizeof(context->RegisterCounters));
  std::memset(&context->Statistics, 0, sizeof(context->Statistics));
  return HWQ_SUCCESS;
}

}  // extern "C"
