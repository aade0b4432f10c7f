// One public adapter function of the NIC library (HwqReadMacRegister32: the handle looked up in
// the table of open adapters, the argument check, the call through the adapter's operation slot,
// the debug print's mask test) against a call of the same slot function on its own. The adapter
// is opened by the library's own open on a simulated machine, served by a small family placed
// in a module slot for the run; its register read answers a word of its module context, so
// what the two measurements differ by is the library's dispatch alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "hwq_bus.h"
#include "hwq_internal.h"
#include "hwq_library.h"
#include "hwq_module.h"
#include "hwq_test_hooks.h"
#include "sim/machine/machine.h"

namespace {

constexpr uint32_t kBenchSlot = 9;  // a stub slot: no family of the library is displaced
constexpr uint16_t kBenchVendor = 0x8086;
constexpr uint16_t kBenchDevice = 0x7E5B;
constexpr uint32_t kBenchAddress = HwqMakePciAddress(0, 0, 5, 0);
constexpr uint32_t kRegisterOffset = 0x10;
constexpr uint32_t kRegisterValue = 0x600D600D;

// ---- The benchmark family -------------------------------------------------------------------
uint32_t g_Registers[64];

bool IsBenchDevice(const uint8_t* header) {
  return (header[0] | header[1] << 8) == kBenchVendor &&
         (header[2] | header[3] << 8) == kBenchDevice;
}

HWQ_STATUS ReadBenchRegister(HWQ_ADAPTER_HANDLE handle, uint32_t offset, uint32_t* value) {
  const auto* registers = static_cast<const volatile uint32_t*>(handle->ModuleContext);
  *value = registers[(offset / 4) % 64];
  return HWQ_SUCCESS;
}

void InstallBenchOperations(HWQ_ADAPTER_STRUCTURE* adapter, uint32_t) {
  adapter->Operations.ReadMacRegister32 = ReadBenchRegister;
}

HWQ_STATUS InitializeBenchAdapter(HWQ_DEVICE_LOCATION, HWQ_DEVICE*, HWQ_ADAPTER_HANDLE* handle,
                                  uint32_t);

// A physical-function family without virtual functions or branding names.
constexpr HWQ_MODULE_FAMILY kBenchFamily = {
    kBenchSlot,
    IsBenchDevice,
    nullptr,  // no MAC type from the header: the constant
    HWQ_MAC_TYPE{kBenchSlot} << 16 | 1,
    InitializeBenchAdapter,
    nullptr,
    nullptr,
    nullptr,
    false,
    nullptr,
    0,
};
const ModuleEntryPoints kBenchEntryPoints = HwqMakeModuleEntryPoints<kBenchFamily>();

HWQ_STATUS InitializeBenchAdapter(HWQ_DEVICE_LOCATION, HWQ_DEVICE*, HWQ_ADAPTER_HANDLE* handle,
                                  uint32_t) {
  if (handle == nullptr || !HwqIsHandleValid(*handle, __FILE__, __LINE__))
    return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_ADAPTER_STRUCTURE* adapter = *handle;
  adapter->MacType = kBenchFamily.ConstantMacType;
  adapter->ModuleContext = g_Registers;
  InstallBenchOperations(adapter, 0);
  adapter->Operations.InstallAdapterOperations = InstallBenchOperations;
  adapter->Operations.InitializeAdapter = InitializeBenchAdapter;
  return HWQ_SUCCESS;
}

// ---- The run --------------------------------------------------------------------------------
// The library started, the family in its slot and the adapter opened through HwqInitializeAdapter.
class OpenAdapter {
 public:
  OpenAdapter() {
    previous_ = _HwqReplaceModuleEntryPoints(kBenchSlot, &kBenchEntryPoints);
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
    _HwqReplaceModuleEntryPoints(kBenchSlot, previous_);
  }
  OpenAdapter(const OpenAdapter&) = delete;
  OpenAdapter& operator=(const OpenAdapter&) = delete;

  HWQ_ADAPTER_HANDLE handle() const { return handle_; }
  // Empty when the adapter is open.
  const std::string& error() const { return error_; }

 private:
  const ModuleEntryPoints* previous_ = nullptr;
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
  const std::string dir = (std::filesystem::temp_directory_path() /
                           ("bench-hwq-public-call-" + std::to_string(::getpid())))
                              .string();
  std::filesystem::remove_all(dir);
  char description[512];
  std::snprintf(description, sizeof description,
                "[machine]\nname = bench\n[memory]\nsize = 2M\n[hwq driver]\nfiles = all\n"
                "[pci 00:00.0]\nvendor = 0x8086\ndevice = 0x0E00\nclass = 0x060000\n"
                "[pci 00:05.0]\nvendor = 0x%04X\ndevice = 0x%04X\nclass = 0x020000\n",
                kBenchVendor, kBenchDevice);
  sim::Machine::CreateWithDescription(dir, description);
  sim::Machine::Open(dir);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(dir);
  return 0;
}
