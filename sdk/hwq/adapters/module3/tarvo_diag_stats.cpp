// The MAC's statistics counters gathered into the module's 200 64-bit entries, their clearing,
// interrupt masks and throttling, and the largest frame.
#include <cstring>
#include <vector>

#include "tarvo_diag.h"

namespace {

// Collects hardware counters into a running array in the adapter's context and copies that array
// to the caller. A gather first builds a list of register sources for the MAC, then reads them in
// list order and adds each value to its entry, so totals grow until the clear routine zeroes them.
// The T101 variant also corrects some entries, which depends on the order of the list. The
// remaining routines write interrupt masks and throttle intervals and work out the largest frame,
// and share no state with the counters.
constexpr uint32_t kTgStatisticsBytes = HWQ_TARVO_STATISTICS_COUNTERS * 8;

// One source of an entry: a 32-bit register, or a low/high pair read low first.
struct TarvoStatSource {
  // Index into the context's Statistics array, not a position in the source list.
  uint32_t entry;
  uint32_t reg;
  // When set, the high half is read from reg + 4.
  bool pair;
};

// Both ends are included. With first 5, last 12, reg 0x3FA0 and step 4, eight sources are added
// and entry 7 reads 0x3FA8.
void TarvoAddRange(std::vector<TarvoStatSource>& out, uint32_t first, uint32_t last, uint32_t reg,
                   uint32_t step) {
  for (uint32_t e = first; e <= last; ++e) out.push_back({e, reg + step * (e - first), false});
}

// The sources of every entry on MACs from T102 on (`t101` switches the ranges that differ).
std::vector<TarvoStatSource> TarvoStatSources(bool t101) {
  std::vector<TarvoStatSource> s;
  s.push_back({1, 0x4004, false});
  s.push_back({2, 0x4008, false});
  s.push_back({3, 0x4010, false});
  TarvoAddRange(s, 5, 12, 0x3FA0, 4);
  s.push_back({13, 0x4034, false});
  s.push_back({14, 0x4038, false});
  s.push_back({15, 0x4040, false});
  // Entries 16 and 18 have fixed addresses, while 17 and 19 move with the MAC, so the four are
  // listed by hand instead of as a range.
  const uint32_t e16[4] = {0x3F60, t101 ? 0xCF60u : 0x41A4u, 0x3F68, t101 ? 0xCF68u : 0x41A8u};
  for (uint32_t i = 0; i < 4; ++i) s.push_back({16 + i, e16[i], false});
  TarvoAddRange(s, 20, 27, 0x3F00, 4);
  TarvoAddRange(s, 28, 35, t101 ? 0xCF00 : 0x4140, 4);
  TarvoAddRange(s, 36, 43, 0x3F20, 4);
  TarvoAddRange(s, 44, 51, t101 ? 0xCF20 : 0x4160, 4);
  TarvoAddRange(s, 52, 57, 0x405C, 4);
  s.push_back({58, 0x4074, false});
  s.push_back({59, 0x4078, false});
  s.push_back({60, 0x407C, false});
  s.push_back({61, 0x4080, false});
  // The T101 reads one 32-bit register at the address that is the high half of the pair on later
  // MACs: 0x408C against 0x4088 with 0x408C.
  if (t101) {
    s.push_back({62, 0x408C, false});
    s.push_back({63, 0x4094, false});
  } else {
    s.push_back({62, 0x4088, true});
    s.push_back({63, 0x4090, true});
  }
  TarvoAddRange(s, 64, 71, 0x3FC0, 4);
  TarvoAddRange(s, 72, 77, 0x40A4, 4);
  s.push_back({78, 0xCF90, false});
  s.push_back(t101 ? TarvoStatSource{79, 0x40C4, false} : TarvoStatSource{79, 0x40C0, true});
  // Entries 80 and 81 get no source, so a gather leaves them unchanged.
  TarvoAddRange(s, 82, 89, 0x40D8, 4);
  s.push_back({90, 0x4120, false});
  // Sixteen entries at a stride of 0x40: entry 106 reads 0x1030 + 15 * 0x40 = 0x13F0.
  TarvoAddRange(s, 91, 106, 0x1030, 0x40);
  TarvoAddRange(s, 107, 122, 0x6030, 0x40);
  TarvoAddRange(s, 123, 138, 0x1034, 0x40);
  if (t101) {
    TarvoAddRange(s, 139, 154, 0x6034, 0x40);
  } else {
    TarvoAddRange(s, 139, 154, 0x8700, 8);
  }
  return s;
}

// The high word is widened to 64 bits before the shift, because shifting a 32-bit value by 32 is
// undefined.
uint64_t TarvoReadSource(HWQ_ADAPTER_HANDLE handle, const TarvoStatSource& s) {
  const uint64_t low = TarvoDiagRead(handle, s.reg);
  if (!s.pair) return low;
  return uint64_t{TarvoDiagRead(handle, s.reg + 4)} << 32 | low;
}

HWQ_STATUS TarvoGatherStatistics(HWQ_ADAPTER_HANDLE handle, void* buffer, uint32_t size,
                                 bool t101) {
  if (!HwqIsHandleValid(handle, __FILE__, __LINE__) || TarvoContext(handle) == nullptr)
    return HWQ_INVALID_ADAPTER_HANDLE;
  // A larger buffer is accepted, but no more than kTgStatisticsBytes is written to it.
  if (buffer == nullptr || size < kTgStatisticsBytes) return HWQ_NOT_ENOUGH_SPACE;
  HWQ_TARVO_CONTEXT* context = TarvoContext(handle);
  uint64_t* e = context->Statistics;
  (void)_HwqTarvoUpdateAdapterStatistics(handle, 1, 1);
  (void)_HwqTarvoGetHwStatFailures(handle);
  uint64_t missed_sum = 0, value_4078 = 0;
  for (const TarvoStatSource& s : TarvoStatSources(t101)) {
    const uint64_t value = TarvoReadSource(handle, s);
    e[s.entry] += value;
    // The source list places entries 5 to 12 before 58, and 59 before 60, so both helper values
    // are complete when the corrections below use them. Reordering the list would break this.
    if (s.entry >= 5 && s.entry <= 12) missed_sum += value;
    if (s.entry == 59) value_4078 = value;
    if (!t101) continue;
    // The T101 counts missed packets into its received and XOFF counters too.
    if (s.entry == 58 && e[58] >= missed_sum) e[58] -= missed_sum;
    // The comparison keeps the unsigned total from wrapping below zero: with e[60] at 100 and 30
    // read for entry 59, the result is 70.
    if (s.entry == 60 && e[60] >= value_4078) e[60] -= value_4078;
  }
  // Entry 4 has no register of its own; on the T101 it accumulates the sum of entries 5 to 12.
  if (t101) e[4] += missed_sum;
  const HWQ_MAC_TYPE type = handle->MacType;
  if (type == HWQ_TARVO_T104 && !TarvoIsVfAdapter(handle)) {
    uint16_t a = 0, b = 0;
    (void)HwqReadPhyRegister16Ex(handle, 3, 0xE820, &a);
    (void)HwqReadPhyRegister16Ex(handle, 3, 0xE821, &b);
    // Two 16-bit halves make one count, the second being the high one: 0x1234 and 0x0001 give
    // 0x11234.
    e[194] += uint32_t{a} | uint32_t{b} << 16;
    (void)HwqReadPhyRegister16Ex(handle, 3, 0xE810, &a);
    (void)HwqReadPhyRegister16Ex(handle, 3, 0xE811, &b);
    // Only five bits of the high half count here, which makes the value 21 bits wide.
    e[195] += uint32_t{a} | uint32_t{b & 0x1Fu} << 16;
  }
  memcpy(buffer, e, kTgStatisticsBytes);
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqTarvoGetAdapterStatistics(HWQ_ADAPTER_HANDLE Handle, void* Buffer, uint32_t Size) {
  return TarvoGatherStatistics(Handle, Buffer, Size, false);
}

HWQ_STATUS _HwqTarvoT101GetAdapterStatistics(HWQ_ADAPTER_HANDLE Handle, void* Buffer,
                                             uint32_t Size) {
  return TarvoGatherStatistics(Handle, Buffer, Size, true);
}

// Clears the hardware as well as the array; otherwise counts still held in registers would be
// added back by the next gather.
HWQ_STATUS _HwqTarvoClearAdapterStatistics(HWQ_ADAPTER_HANDLE Handle) {
  if (!HwqIsHandleValid(Handle, __FILE__, __LINE__) || TarvoContext(Handle) == nullptr)
    return HWQ_INVALID_ADAPTER_HANDLE;
  (void)tarvo_clear_hw_cntrs(TarvoHw(Handle));
  memset(TarvoContext(Handle)->Statistics, 0, kTgStatisticsBytes);
  return HWQ_SUCCESS;
}

// Enabling is a single write. Disabling takes several steps with a microsecond after each, and the
// value read from 0x800 is thrown away.
HWQ_STATUS _HwqTarvoSetInterrupts(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Enable) {
    TarvoDiagWrite(Handle, 0x880, 0xFFFFFFFF);
    return HWQ_SUCCESS;
  }
  TarvoDiagWrite(Handle, 0x810, 0);
  HwqDelayMicroseconds(1);
  TarvoDiagWrite(Handle, 0x888, 0xFFFFFFFF);
  HwqDelayMicroseconds(1);
  (void)TarvoDiagRead(Handle, 0x800);
  HwqDelayMicroseconds(1);
  TarvoDiagWrite(Handle, 0x11068, 0xFFFFF);
  HwqDelayMicroseconds(1);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoSetInterruptThrottling(HWQ_ADAPTER_HANDLE Handle, uint32_t Vector,
                                           uint32_t Interval) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  // The registers lie in two blocks: vector 23 maps to 0x87C, and vector 24 to 0x122A0 + 96 =
  // 0x12300.
  const uint32_t reg = Vector <= 23 ? 0x820 + 4 * Vector : 0x122A0 + 4 * Vector;
  // The interval starts at bit 3, and the mask clears bits 0 to 2 and 12 to 15. An interval of 100
  // becomes 0x320, and 511 is the largest of the low values to pass whole.
  TarvoDiagWrite(Handle, reg, (Interval << 3) & ~0xF007u);
  return HWQ_SUCCESS;
}

// Returns the smaller of the MAC's limit and the largest DMA allocation, and also stores it in the
// handle. An invalid handle yields 0. A T101 with a 4096-byte allocation limit reports 4096, not
// 8128.
uint32_t _HwqTarvoGetMaximumFrameSize(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqTarvoIsValid(Handle)) return 0;
  const uint32_t limit = Handle->MacType == HWQ_TARVO_T101 ? 0x1FC0 : 0x3E00;
  const uint32_t largest = HwqGetMaximumDmaAllocationSize();
  Handle->MaximumFrameSize = largest < limit ? largest : limit;
  return Handle->MaximumFrameSize;
}

}  // extern "C"
