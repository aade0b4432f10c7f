// One register read of the NIC library: in driver access mode a kernel driver request, in
// direct access mode one load from the range the driver mapped into the process. Both read the
// same machine memory through the machine's stand-in of the kernel driver.
#include <benchmark/benchmark.h>

#include <string>

#include <windows.h>

#include "hwq_services.h"
#include "sim/testing/machine_folder.h"

namespace {

constexpr uint64_t kPhysical = 0x20000;

void UseAccessMode(bool direct) {
  HKEY key = nullptr;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Orvik\\SDK", 0, nullptr, 0, KEY_ALL_ACCESS,
                  nullptr, &key, nullptr);
  const DWORD mapToUser = direct ? 1 : 2;
  RegSetValueExA(key, "MapToUser", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mapToUser), 4);
  RegCloseKey(key);
}

void RegisterRead(benchmark::State& state, bool direct) {
  UseAccessMode(direct);
  if (HwqInitializeLibrary() != HWQ_SUCCESS || HwqIsDirectAccessMode() != direct) {
    state.SkipWithError("the library did not start in this mode");
    return;
  }
  void* mapped = nullptr;
  uint32_t length = 0x1000;
  if (HwqMmapAddress(&mapped, kPhysical, &length) != HWQ_SUCCESS) {
    state.SkipWithError("no mapping");
    HwqReleaseLibrary();
    return;
  }
  void* reg = static_cast<uint8_t*>(mapped) + 8;
  HwqWriteRegister32(reg, 0x600D);
  uint32_t value = 0;
  for (auto _ : state) {
    value = HwqReadRegister32(reg);
    benchmark::DoNotOptimize(value);
  }
  if (value != 0x600D) state.SkipWithError("read another value than written");
  HwqUnmapAddress(mapped, kPhysical, length);
  HwqReleaseLibrary();
}

void BM_RegisterReadDirect(benchmark::State& state) {
  RegisterRead(state, true);
}
void BM_RegisterReadDriver(benchmark::State& state) {
  RegisterRead(state, false);
}
BENCHMARK(BM_RegisterReadDirect);
BENCHMARK(BM_RegisterReadDriver);

}  // namespace

int main(int argc, char** argv) {
  simtest::MachineDescription d;
  d.MachineName("bench").MemorySize("2M").Section("hwq driver").Set("files", "all");
  simtest::MachineFolder machine("bench-register-read", d);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
