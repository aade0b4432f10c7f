// One public adapter function of the NIC library (HwqReadMacRegister32: the handle looked up in
// the table of open adapters, the argument check, the call through the adapter's operation slot,
// the debug print's mask test) against a call of the same slot function on its own. The adapter
// is opened by the library's own open on a simulated machine, served by the library's test family
// placed in a module slot for the run; its register read answers a word of memory, so what the
// two measurements differ by is the library's dispatch alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>
#include <string>

#include "hwq_internal.h"
#include "hwq_library.h"
#include "sim/testing/machine_folder.h"
#include "sim/testing/pci_machine.h"
#include "test_family.h"

namespace {

constexpr uint32_t kBenchSlot = 9;  // a stub slot: no family of the library is displaced
constexpr uint32_t kBenchAddress = HwqMakePciAddress(0, 0, 5, 0);
constexpr uint32_t kRegisterOffset = 0x10;
constexpr uint32_t kRegisterValue = 0x600D600D;

// ---- The benchmark's family: the library's test family with a register read of its own -------
uint32_t g_Registers[64];

HWQ_STATUS ReadBenchRegister(HWQ_ADAPTER_HANDLE, uint32_t offset, uint32_t* value) {
  const volatile uint32_t* registers = g_Registers;
  *value = registers[(offset / 4) % 64];
  return HWQ_SUCCESS;
}

// ---- The run --------------------------------------------------------------------------------
// The library started, the family in its slot and the adapter opened through HwqInitializeAdapter.
class OpenAdapter {
 public:
  OpenAdapter() {
    hwqtest::ResetFamily();
    hwqtest::SetFamilyInstall([](HWQ_ADAPTER_STRUCTURE* adapter) {
      adapter->Operations.ReadMacRegister32 = ReadBenchRegister;
    });
    module_.emplace(kBenchSlot);
    if (HwqInitializeLibrary() != HWQ_SUCCESS) {
      error_ = "the library did not start";
      return;
    }
    started_ = true;
    HWQ_DEVICE_LOCATION location = {};
    location.PciAddress = kBenchAddress;
    HWQ_STATUS status = HwqInitializeAdapter(location, nullptr, &handle_, 0);
    if (status != HWQ_SUCCESS) {
      char text[64];
      std::snprintf(text, sizeof text, "the adapter did not open (0x%08X)",
                    static_cast<unsigned>(status));
      error_ = text;
    }
    g_Registers[kRegisterOffset / 4] = kRegisterValue;
  }
  ~OpenAdapter() {
    if (handle_ != nullptr) HwqReleaseAdapter(handle_);
    if (started_) HwqReleaseLibrary();
    module_.reset();
    hwqtest::ResetFamily();
  }
  OpenAdapter(const OpenAdapter&) = delete;
  OpenAdapter& operator=(const OpenAdapter&) = delete;

  HWQ_ADAPTER_HANDLE handle() const { return handle_; }
  // Empty when the adapter is open.
  const std::string& error() const { return error_; }

 private:
  std::optional<hwqtest::ScopedTestModule> module_;
  bool started_ = false;
  HWQ_ADAPTER_HANDLE handle_ = nullptr;
  std::string error_;
};

void BM_PublicFunction(benchmark::State& state) {
  OpenAdapter adapter;
  if (!adapter.error().empty()) {
    state.SkipWithError(adapter.error().c_str());
    return;
  }
  HWQ_ADAPTER_HANDLE handle = adapter.handle();
  uint32_t value = 0;
  HWQ_STATUS status = HWQ_SUCCESS;
  for (auto _ : state) {
    benchmark::DoNotOptimize(handle);
    status |= HwqReadMacRegister32(handle, kRegisterOffset, &value);
    benchmark::DoNotOptimize(value);
  }
  if (status != HWQ_SUCCESS || value != kRegisterValue)
    state.SkipWithError("the public function read another value");
}

void BM_SlotFunction(benchmark::State& state) {
  OpenAdapter adapter;
  if (!adapter.error().empty()) {
    state.SkipWithError(adapter.error().c_str());
    return;
  }
  HWQ_ADAPTER_HANDLE handle = adapter.handle();
  // The slot as the public function finds it, hidden from the optimiser so that the call stays
  // an indirect call, as the public function's is.
  auto slot = handle->Operations.ReadMacRegister32;
  uint32_t value = 0;
  HWQ_STATUS status = HWQ_SUCCESS;
  for (auto _ : state) {
    benchmark::DoNotOptimize(handle);
    benchmark::DoNotOptimize(slot);
    status |= slot(handle, kRegisterOffset, &value);
    benchmark::DoNotOptimize(value);
  }
  if (status != HWQ_SUCCESS || value != kRegisterValue)
    state.SkipWithError("the slot read another value");
}

BENCHMARK(BM_PublicFunction);
BENCHMARK(BM_SlotFunction);

}  // namespace

int main(int argc, char** argv) {
  // The host bridge and a function of the test family.
  simtest::MachineDescription d;
  d.MachineName("bench").MemorySize("2M").Section("hwq driver").Set("files", "all");
  simtest::pci::HostBridge(d);
  d.Pci("00:05.0").Vendor(hwqtest::kTestVendor).Device(hwqtest::kTestDevice).Class(0x020000);
  simtest::MachineFolder machine("bench-hwq-public-call", d);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
