// Cost of programming flash over the bit-banged serial bus: simulated microseconds and register
// accesses per programmed byte when the library page-programs a serial part through the NIC's
// flash-access register, against the part's own page-program time for the same bytes.
//
// Counters (per programmed byte): sim_us (machine time), register_accesses, part_us (the
// part's page-program time), and ratio = sim_us / part_us.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "hwq_test_support.h"
#include "hwqflash.h"
#include "serial_flash_bus.h"
#include "sim/hw/blocks/flash_sequencer.h"
#include "sim/hw/blocks/parallel_flash.h"
#include "sim/hw/blocks/serial_flash.h"
#include "sim/machine/clock.h"
#include "sim/machine/machine.h"

namespace {

constexpr uint32_t kBytes = 4096;
constexpr uint64_t kPageProgramUs = 700;

// A machine with a virtual clock, a serial part on the gigabit controllers' flash bus, and a
// library adapter whose register slots reach the bus.
class Bench {
 public:
  Bench() {
    // The machine of the adapter's function (virtual clock); the support library removes it.
    hwqtest::ResetPlatform();
    hwqtest::AddTestFunction();
    auto clock = [] { return sim::Clock::Current().NowMicroseconds(); };
    part_ = std::make_unique<sim::SerialFlashPart>(
        sim::SerialFlashConfig{
            .size = 0x10000, .capacity = 0x10, .page_program_us = kPageProgramUs},
        clock);
    bus_ = std::make_unique<sim::SerialFlashBus>(*part_, sim::SerialFlashBusLayout{}, clock);
    instance_ = this;

    module_ = std::make_unique<hwqtest::ScopedTestModule>(hwqtest::kTestSlot);
    adapter_ = hwqtest::OpenAdapter(hwqtest::Location(hwqtest::kTestAddress));
    adapter_->Operations.ReadMacRegister32 =
        +[](HWQ_ADAPTER_HANDLE, uint32_t offset, uint32_t* value) {
          *value = instance_->bus_->Read32(offset);
          return HWQ_SUCCESS;
        };
    adapter_->Operations.WriteMacRegister32 =
        +[](HWQ_ADAPTER_HANDLE, uint32_t offset, uint32_t value) {
          instance_->bus_->Write32(offset, value);
          return HWQ_SUCCESS;
        };
    HWQ_FLASH_INFO& flash = adapter_->FlashInfo;
    hwqtest::DescribeFlaSerialBus(flash);
    identified_ = HwqDetectFlash(adapter_) == HWQ_SUCCESS;
  }
  ~Bench() {
    hwqtest::CloseAdapter(adapter_);
    module_.reset();
    instance_ = nullptr;
  }

  static inline Bench* instance_ = nullptr;
  std::unique_ptr<sim::SerialFlashPart> part_;
  std::unique_ptr<sim::SerialFlashBus> bus_;
  std::unique_ptr<hwqtest::ScopedTestModule> module_;
  HWQ_ADAPTER_HANDLE adapter_ = nullptr;
  bool identified_ = false;
};

std::vector<uint8_t> Data() {
  std::vector<uint8_t> data(kBytes);
  for (uint32_t i = 0; i < kBytes; ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
  return data;
}

void SetCounters(benchmark::State& state, uint64_t simUs, uint64_t accesses, uint64_t bytes) {
  const double perByte = static_cast<double>(simUs) / static_cast<double>(bytes);
  const double partPerByte = static_cast<double>(kPageProgramUs) / 256.0;
  state.counters["sim_us"] = perByte;
  state.counters["register_accesses"] = static_cast<double>(accesses) / static_cast<double>(bytes);
  state.counters["part_us"] = partPerByte;
  state.counters["ratio"] = perByte / partPerByte;
}

// The library's page programming over the bit-banged bus.
void BM_BitBangedPageProgram(benchmark::State& state) {
  Bench bench;
  if (!bench.identified_) {
    state.SkipWithError("the serial part was not identified");
    return;
  }
  const std::vector<uint8_t> data = Data();
  uint64_t simUs = 0;
  uint64_t accesses = 0;
  uint64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bench.part_->Fill(0xFF);
    hwqtest::ClearDebugLines();
    bench.bus_->ResetAccessCount();
    const uint64_t start = sim::Clock::Current().NowMicroseconds();
    state.ResumeTiming();
    const HWQ_STATUS status =
        _HwqAtmelSerialFlashWriteImage(bench.adapter_, data.data(), kBytes, 0, nullptr);
    state.PauseTiming();
    if (status != HWQ_SUCCESS || bench.part_->Contents()[kBytes - 1] != data[kBytes - 1]) {
      state.SkipWithError("the image was not programmed");
      break;
    }
    simUs += sim::Clock::Current().NowMicroseconds() - start;
    accesses += bench.bus_->Accesses();
    bytes += kBytes;
    state.ResumeTiming();
  }
  if (bytes > 0) SetCounters(state, simUs, accesses, bytes);
}
BENCHMARK(BM_BitBangedPageProgram)->Iterations(3)->Unit(benchmark::kMillisecond);

// Reference: the part programming the same pages by itself (its page-program time alone).
void BM_PartPageProgram(benchmark::State& state) {
  Bench bench;
  const std::vector<uint8_t> data = Data();
  uint64_t simUs = 0;
  uint64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bench.part_->Fill(0xFF);
    const uint64_t start = sim::Clock::Current().NowMicroseconds();
    state.ResumeTiming();
    for (uint32_t page = 0; page < kBytes; page += 256) {
      bench.part_->ControllerProgram(page, data.data() + page, 256, kPageProgramUs);
      while (bench.part_->Busy()) sim::Clock::Current().AdvanceMicroseconds(1);
    }
    state.PauseTiming();
    simUs += sim::Clock::Current().NowMicroseconds() - start;
    bytes += kBytes;
    state.ResumeTiming();
  }
  SetCounters(state, simUs, 0, bytes);
}
BENCHMARK(BM_PartPageProgram)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
