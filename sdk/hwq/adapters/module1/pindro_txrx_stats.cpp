// The 10/100 family's statistics: the dump area the controller writes its counters into, and the
// 64-bit totals every dump-and-reset adds to.
#include <cstring>

#include "pindro_module.h"

namespace {

// Asks the controller to dump and reset its counters, waits, and adds the sixteen 32-bit values it
// wrote to the running totals in the context. The dump area must be allocated, and its address
// given to the controller, before a dump can add anything. Reading or clearing the statistics and
// asking for the failure count each request a fresh dump first. The byte totals kept by the
// traffic code sit in the same structure.
constexpr uint32_t kStatsCompletionOffset = 64;
constexpr uint16_t kStatsCompletion = 0xA007;
constexpr HWQ_DEBUG_MASK kStatsTrace = HWQ_PINDRO_TRACE;

// One dump-and-reset added to the totals: 0, 0xC86A2003 when the adapter is not started, or the
// allocation failure. Started but without a dump area nothing can be taken: the answer is 0.
HWQ_STATUS StatsDump(HWQ_ADAPTER_HANDLE handle) {
  HWQ_PINDRO_CONTEXT* context = PindroContext(handle);
  if (!context->AdapterStarted) return HWQ_ADAPTER_START_REQUIRED;
  if (context->DumpArea == nullptr) return HWQ_SUCCESS;
  // Allocated before the command goes out: a failure here returns while the controller still holds
  // its counts, so none are lost.
  auto* copy =
      static_cast<uint8_t*>(HwqAllocateMemory(HWQ_PINDRO_DUMP_USED_BYTES, __FILE__, __LINE__));
  if (copy == nullptr) {
    HwqDebugPrint(kStatsTrace, "HwqPindroGetAdapterStatistics: Memory allocation failed\n");
    return HWQ_RESOURCE_ALLOCATION_FAILED;
  }
  (void)_HwqPindroIssueScbCommand(handle, HWQ_PINDRO_DUMP_RESET, 0);
  // The command's status is dropped and the wait is fixed; the completion word alone decides
  // whether there are values to add.
  HwqDelayMilliseconds(20);
  uint8_t word[2] = {};
  auto* area = static_cast<uint8_t*>(context->DumpArea);
  HwqCopyFromDmaMemory(word, area + kStatsCompletionOffset, 2);
  if ((word[0] | word[1] << 8) == kStatsCompletion) {
    HwqCopyFromDmaMemory(copy, area, HWQ_PINDRO_DUMP_USED_BYTES);
    const uint8_t zero[2] = {};
    // Cleared so that the next call cannot take this dump's mark for its own.
    HwqCopyToDmaMemory(area + kStatsCompletionOffset, zero, 2);
    for (uint32_t i = 0; i < 16; ++i) {
      uint32_t value = 0;
      std::memcpy(&value, copy + 4 * i, 4);
      // Each dump resets the controller's counters, so a value is the growth since the last one:
      // dumps of 5 and then 3 add 8 to the total.
      context->Statistics.Counter[i] += value;
    }
  }
  HwqFreeMemory(copy, __FILE__, __LINE__);
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqPindroAllocateStatisticsMemory(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_PINDRO_CONTEXT* context = PindroContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (context->DumpArea != nullptr) return HWQ_SUCCESS;
  context->DumpArea = HwqAllocateDeviceDma(Handle, HWQ_PINDRO_DUMP_BYTES, 4,
                                           &context->DumpAreaPhysical, __FILE__, __LINE__);
  HwqDebugPrint(kStatsTrace, "Allocated stats memory at 0x%08x'%08x\n",
                static_cast<uint32_t>(context->DumpAreaPhysical >> 32),
                static_cast<uint32_t>(context->DumpAreaPhysical));
  // The load command carries a 32-bit operand, so the area must lie below 4 GB: an address of
  // 0x100000000 would be cut to 0. Memory beyond that is given back and reported as an allocation
  // failure.
  if (context->DumpArea != nullptr && context->DumpAreaPhysical < 0xFFFFFFFFull) {
    HwqSetDmaMemory(context->DumpArea, 0, HWQ_PINDRO_DUMP_BYTES);
    HwqDebugPrint(kStatsTrace, "Issuing CSR command giving HW stats memory address\n");
    return _HwqPindroIssueScbCommand(Handle, HWQ_PINDRO_LOAD_DUMP_ADDRESS,
                                     static_cast<uint32_t>(context->DumpAreaPhysical));
  }
  HwqDebugPrint(kStatsTrace,
                "Stats memory either out of range for adapter or failed to allocate\n");
  HwqFreeDeviceDma(Handle, context->DumpArea, __FILE__, __LINE__);
  context->DumpArea = nullptr;
  return HWQ_RESOURCE_ALLOCATION_FAILED;
}

void _HwqPindroFreeStatisticsMemory(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_PINDRO_CONTEXT* context = PindroContext(Handle);
  if (context == nullptr) return;
  HwqDebugPrint(kStatsTrace, "Freeing statistics memory\n");
  HwqFreeDeviceDma(Handle, context->DumpArea, __FILE__, __LINE__);
  // Null lets a later call allocate a new area, and makes dumps until then add nothing.
  context->DumpArea = nullptr;
}

HWQ_STATUS HwqPindroGetAdapterStatistics(HWQ_ADAPTER_HANDLE Handle, void* Buffer, uint32_t Size) {
  if (!_HwqPindroIsValid(Handle)) return HWQ_SUCCESS;
  const HWQ_STATUS status = StatsDump(Handle);
  // When the adapter is not started the call goes on: the existing totals are still copied, and
  // the start-required status is returned with them.
  if (status == HWQ_RESOURCE_ALLOCATION_FAILED) return status;
  if (Buffer == nullptr) return HWQ_INVALID_PARAMETER;
  if (Size < sizeof(HWQ_PINDRO_STATISTICS)) return HWQ_NOT_ENOUGH_SPACE;
  std::memcpy(Buffer, &PindroContext(Handle)->Statistics, sizeof(HWQ_PINDRO_STATISTICS));
  return status;
}

HWQ_STATUS _HwqPindroUpdateAdapterStatistics(HWQ_ADAPTER_HANDLE Handle, uint8_t, uint8_t) {
  if (_HwqPindroIsValid(Handle)) (void)StatsDump(Handle);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqPindroClearAdapterStatistics(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqPindroIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_PINDRO_CONTEXT* context = PindroContext(Handle);
  (void)HwqUpdateAdapterStatistics(Handle, 0, 0);
  // This also zeroes the transmitted and received byte totals. The update above comes first so
  // that the counts it collects are erased too.
  std::memset(&context->Statistics, 0, sizeof(context->Statistics));
  if (context->DumpArea != nullptr)
    HwqSetDmaMemory(context->DumpArea, 0, HWQ_PINDRO_DUMP_USED_BYTES);
  return HWQ_SUCCESS;
}

uint32_t _HwqPindroGetHwStatFailures(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqPindroIsValid(Handle)) return 0;
  (void)StatsDump(Handle);
  const HWQ_PINDRO_STATISTICS& s = PindroContext(Handle)->Statistics;
  // The sum covers everything since the totals were last cleared, not just this dump, and keeps
  // the low 32 bits: 0x100000002 gives 2.
  return static_cast<uint32_t>(s.Counter[10] + s.Counter[11]);
}

}  // extern "C"
