// One register write of a kernel driver to a mapped device register: through
// WRITE_REGISTER_ULONG, and as a plain volatile store that the register window traps and
// emulates. Both reach the same device handler at the same offset. Beside them, a 4 KB fill of
// the window: one trapped rep stosl (1024 device writes) against 1024 register calls.
#include <benchmark/benchmark.h>

#include "ntddk.h"
#include "sim/hw/physmem.h"
#include "sim/testing/machine_folder.h"

namespace {

constexpr uint64_t kBase = 0xF4000000;

class SinkDevice : public sim::MmioHandler {
 public:
  uint64_t Read(uint64_t, unsigned) override { return last; }
  void Write(uint64_t, unsigned, uint64_t value) override { last = value; }
  uint64_t last = 0;
};

struct Rig {
  Rig() {
    simtest::MachineDescription d;
    d.VirtualClock().MemorySize("16M");
    folder.Open("bench-register-window", d);
    sim::Machine::Current().Get<sim::PhysicalMemory>().AddMmio(kBase, 0x1000, &device);
    PHYSICAL_ADDRESS physical;
    physical.QuadPart = kBase;
    window = static_cast<volatile ULONG*>(MmMapIoSpace(physical, 0x1000, MmNonCached));
  }
  ~Rig() {
    if (window) MmUnmapIoSpace(const_cast<ULONG*>(window), 0x1000);
    sim::Machine::Current().Get<sim::PhysicalMemory>().RemoveMmio(kBase);
  }
  simtest::MachineFolder folder;
  SinkDevice device;
  volatile ULONG* window = nullptr;
};

void BM_RegisterWriteCall(benchmark::State& state) {
  Rig rig;
  ULONG i = 0;
  for (auto _ : state) WRITE_REGISTER_ULONG(rig.window + 4, ++i);
  if (rig.device.last != i) state.SkipWithError("the device did not see the last write");
}
BENCHMARK(BM_RegisterWriteCall);

void BM_RegisterWriteTrapped(benchmark::State& state) {
  Rig rig;
  ULONG i = 0;
  for (auto _ : state) rig.window[4] = ++i;
  if (rig.device.last != i) state.SkipWithError("the device did not see the last write");
}
BENCHMARK(BM_RegisterWriteTrapped);

constexpr ULONG kFillWords = 0x1000 / sizeof(ULONG);

void BM_RegisterFillCalls(benchmark::State& state) {
  Rig rig;
  ULONG i = 0;
  for (auto _ : state) {
    ++i;
    for (ULONG n = 0; n < kFillWords; ++n) WRITE_REGISTER_ULONG(rig.window + n, i);
  }
  if (rig.device.last != i) state.SkipWithError("the device did not see the last write");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 0x1000);
}
BENCHMARK(BM_RegisterFillCalls);

void BM_RegisterFillTrappedRepStos(benchmark::State& state) {
  Rig rig;
  ULONG i = 0;
  for (auto _ : state) {
    ++i;
    void* destination = const_cast<ULONG*>(rig.window);
    uint64_t count = kFillWords;
    __asm__ volatile("rep stosl" : "+D"(destination), "+c"(count) : "a"(i) : "memory");
  }
  if (rig.device.last != i) state.SkipWithError("the device did not see the last write");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 0x1000);
}
BENCHMARK(BM_RegisterFillTrappedRepStos);

}  // namespace

BENCHMARK_MAIN();
