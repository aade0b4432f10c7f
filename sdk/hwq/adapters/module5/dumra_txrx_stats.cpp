// Adapter statistics: 102 64-bit counters from the port's and the main VSI's statistics
// registers, each relative to the baseline the last clear took, and the store-bad-packet switch.
#include <cstring>

#include "dumra_txrx.h"

namespace {

constexpr uint32_t kDumraCounters = 102;
constexpr uint32_t kDumraStatisticsBytes = kDumraCounters * 8;
constexpr uint32_t kDumraStoreBadPacket = 0x256BE0;

// One run of counters: first counter, count, first register, stride, width (32 or 48), and
// whether the register moves with the port (a) or the VSI (s, 4 x v for the last kind).
enum DumraStatBank : uint8_t { kDumraPort, kDumraVsi, kDumraVsiWord };
struct DumraStatRun {
  uint8_t first, count;
  uint32_t reg, stride;
  uint8_t width;
  DumraStatBank bank;
};

constexpr DumraStatRun kDumraFirstGroup[] = {
    {74, 5, 0x3006A0, 0x20, 48, kDumraPort}, {80, 1, 0x300740, 0, 48, kDumraPort},
    {6, 1, 0x300680, 0, 48, kDumraPort},     {7, 3, 0x3009C0, 0x20, 48, kDumraPort},
    {10, 1, 0x348000, 0, 32, kDumraPort},    {96, 1, 0x328000, 0, 48, kDumraVsi},
    {97, 3, 0x33C000, 0xC00, 48, kDumraVsi}, {101, 1, 0x344000, 0, 32, kDumraVsiWord},
};
constexpr DumraStatRun kDumraSecondGroup[] = {
    {63, 5, 0x300480, 0x20, 48, kDumraPort}, {69, 1, 0x300520, 0, 48, kDumraPort},
    {0, 1, 0x300000, 0, 48, kDumraPort},     {1, 3, 0x3005A0, 0x20, 48, kDumraPort},
    {4, 1, 0x300600, 0, 32, kDumraPort},     {90, 1, 0x358000, 0, 48, kDumraVsi},
    {91, 3, 0x36C000, 0xC00, 48, kDumraVsi}, {94, 1, 0x310000, 0, 32, kDumraVsi},
    {95, 1, 0x36E400, 0, 32, kDumraVsi},
};
constexpr DumraStatRun kDumraGetOnly[] = {
    {37, 1, 0x300980, 0, 32, kDumraPort},    {38, 1, 0x3009A0, 0, 32, kDumraPort},
    {13, 1, 0x300080, 0, 32, kDumraPort},    {14, 1, 0x3000E0, 0, 32, kDumraPort},
    {15, 1, 0x3000C0, 0, 32, kDumraPort},    {81, 1, 0x300060, 0, 32, kDumraPort},
    {16, 1, 0x300020, 0, 32, kDumraPort},    {17, 1, 0x300040, 0, 32, kDumraPort},
    {18, 1, 0x3000A0, 0, 32, kDumraPort},    {70, 1, 0x300100, 0, 32, kDumraPort},
    {71, 1, 0x300560, 0, 32, kDumraPort},    {72, 1, 0x300120, 0, 32, kDumraPort},
    {73, 1, 0x300580, 0, 32, kDumraPort},    {19, 1, 0x300140, 0, 32, kDumraPort},
    {20, 1, 0x300160, 0, 32, kDumraPort},    {55, 8, 0x300380, 0x20, 32, kDumraPort},
    {39, 8, 0x300780, 0x20, 32, kDumraPort}, {47, 8, 0x300880, 0x20, 32, kDumraPort},
    {21, 8, 0x300180, 0x20, 32, kDumraPort}, {29, 8, 0x300280, 0x20, 32, kDumraPort},
};

uint64_t* DumraCounters(HWQ_DUMRA_CONTEXT* context) { return context->Statistics; }
uint64_t* DumraBaselines(HWQ_DUMRA_CONTEXT* context) {
  return context->Statistics + kDumraCounters;
}

// The main VSI's statistics index: the 16-bit after its SEID and uplink words.
uint32_t DumraVsiStatIndex(const HWQ_DUMRA_CONTEXT* context) {
  return context->VsiContext.reply_word2;
}

template <size_t N>
void DumraRefresh(HWQ_ADAPTER_HANDLE handle, const DumraStatRun (&runs)[N], uint64_t* out) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(handle);
  const uint32_t a = 8 * _HwqDumraGetPortNumber(handle);
  const uint32_t v = DumraVsiStatIndex(context);
  for (const DumraStatRun& run : runs) {
    const uint32_t shift = run.bank == kDumraPort ? a : (run.bank == kDumraVsi ? 8 * v : 4 * v);
    for (uint32_t i = 0; i < run.count; ++i) {
      const uint32_t low = run.reg + shift + run.stride * i;
      const uint32_t c = run.first + i;
      _HwqDumraReadStatisticCounter(handle, low, run.width == 48 ? low + 4 : 0, &out[c],
                                    DumraBaselines(context)[c]);
    }
  }
}

// Counters, refreshed, into `out` (the context's counters, or its baselines during a clear).
void DumraRefreshAll(HWQ_ADAPTER_HANDLE handle, uint64_t* out) {
  DumraRefresh(handle, kDumraFirstGroup, out);
  DumraRefresh(handle, kDumraSecondGroup, out);
  DumraRefresh(handle, kDumraGetOnly, out);
}

}  // namespace

extern "C" {

// A register below its baseline wrapped (or the device's counters restarted): the count is taken
// modulo the register's width, so it never reads as a huge or negative number.
uint64_t _HwqDumraReadStatisticCounter(HWQ_ADAPTER_HANDLE Handle, uint32_t Low, uint32_t High,
                                       uint64_t* Value, uint64_t Baseline) {
  uint64_t raw = HwqReadMacRegister(Handle, Low);
  uint64_t mask = 0xFFFFFFFFull;
  if (High != 0) {
    raw |= uint64_t{HwqReadMacRegister(Handle, High) & 0xFFFF} << 32;
    mask = (uint64_t{1} << 48) - 1;
  }
  *Value = raw >= Baseline ? raw - Baseline : (raw - Baseline) & mask;
  return *Value;
}

HWQ_STATUS _HwqDumraUpdateAdapterStatistics(HWQ_ADAPTER_HANDLE Handle, uint8_t First,
                                            uint8_t Second) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (First == 1) DumraRefresh(Handle, kDumraFirstGroup, DumraCounters(context));
  if (Second == 1) DumraRefresh(Handle, kDumraSecondGroup, DumraCounters(context));
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraGetAdapterStatistics(HWQ_ADAPTER_HANDLE Handle, void* Buffer, uint32_t Size) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Size < kDumraStatisticsBytes) return HWQ_NOT_ENOUGH_SPACE;
  if (Buffer == nullptr) return HWQ_INVALID_PARAMETER;
  DumraRefreshAll(Handle, DumraCounters(context));
  std::memcpy(Buffer, DumraCounters(context), kDumraStatisticsBytes);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraClearAdapterStatistics(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  std::memset(context->Statistics, 0, sizeof context->Statistics);
  // With zero baselines the refresh reads the raw registers: they become the new baselines.
  uint64_t raw[kDumraCounters] = {};
  DumraRefreshAll(Handle, raw);
  std::memcpy(DumraBaselines(context), raw, sizeof raw);
  std::memset(DumraCounters(context), 0, kDumraStatisticsBytes);
  return HWQ_SUCCESS;
}

uint32_t _HwqDumraGetHwStatFailures(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  if (context == nullptr) return 0;
  const uint32_t a = 8 * _HwqDumraGetPortNumber(Handle);
  DumraCounters(context)[13] += HwqReadMacRegister(Handle, 0x300080 + a);
  return static_cast<uint32_t>(DumraCounters(context)[13]);
}

HWQ_STATUS _HwqDumraSetStoreBadPacket(HWQ_ADAPTER_HANDLE Handle, uint8_t On) {
  if (DumraContext(Handle) == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  uint32_t value = HwqReadMacRegister(Handle, kDumraStoreBadPacket);
  value = On ? (value & ~0x1FFu) | 0x80000000u : value & ~0x80000000u;
  (void)HwqWriteMacRegister32(Handle, kDumraStoreBadPacket, value);
  return HWQ_SUCCESS;
}

bool _HwqDumraIsVlanEnabled(HWQ_ADAPTER_HANDLE Handle, uint32_t Index) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  return context != nullptr && Index < 128 && context->VlanFiltering;
}

}  // extern "C"
