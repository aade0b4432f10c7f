// The T106 card (0x1563) on the NIC model, whose NVM and flash the library reaches only through
// the firmware's host interface:
//  - the whole flash (1 MB) read with the library's image read, against memcpy of the same image;
//    counters: host-interface commands sent and size / 1024 (one command per 1024 bytes);
//  - the NVM checksum walk, its commands against the count its rule gives (one 66-word header
//    read, then one 256-word window per started 256 words of each module walked);
//  - a 1 MB image written to the flash of an outside PHY behind its NVR registers (erase, then
//    4096 page programs of 64 four-byte transfers each), wall time against the machine time the
//    write took (counter machine_ms).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "../sdk/hwq/adapters/module3/shared/tarvo_t106.h"
#include "../sdk/hwq/adapters/module3/tarvo_module.h"
#include "../sdk/hwq/adapters/shared/phy_nvm.h"
#include "hwq.h"
#include "hwq_test_support.h"
#include "sim/machine/clock.h"
#include "sim/hw/models/tenge_server.h"
#include "sim/machine/machine.h"
#include "sim/testing/machine_description.h"

namespace {

constexpr uint32_t kT106Card = HwqMakePciAddress(0, 6, 0, 0);
constexpr uint32_t kT106FlashUse = 0x20000000 | 0x40000000;
constexpr uint32_t kT106FlashBytes = 0x100000;

void UseT106Card() {
  simtest::MachineDescription d;
  d.Pci("06:00.0")
      .Vendor(0x8086)
      .Device(0x1563)
      .Class(0x020000)
      .Bar(0, "mem64 512K registers")
      .Model(sim::kTengeServerModel)
      .Set("mac_address", "02-00-4F-A3-00-00");
  hwqtest::ResetPlatform();
  hwqtest::UseMachine(d);
  hwqtest::SetDirectAccessMode(false);
}

sim::TengeFunction& T106Function() {
  return *sim::FindTengeNicModels(sim::Machine::Current())->Find(sim::PciLocation{0, 6, 0, 0});
}

HWQ_ADAPTER_HANDLE OpenT106() {
  HWQ_ADAPTER_HANDLE handle = nullptr;
  if (HwqInitializeAdapter(hwqtest::Location(kT106Card), nullptr, &handle, kT106FlashUse) !=
      HWQ_SUCCESS)
    return nullptr;
  return handle;
}

void BM_T106FlashReadThroughFirmware(benchmark::State& state) {
  UseT106Card();
  HWQ_ADAPTER_HANDLE handle = OpenT106();
  if (handle == nullptr) {
    state.SkipWithError("the card did not open");
    return;
  }
  std::vector<uint8_t> image(kT106FlashBytes);
  uint64_t commands = 0, runs = 0;
  for (auto _ : state) {
    const size_t before = T106Function().HostCommands().size();
    uint32_t size = kT106FlashBytes;
    if (HwqReadFlashImage(handle, image.data(), &size, nullptr) != HWQ_SUCCESS) {
      state.SkipWithError("the flash was not read");
      break;
    }
    commands += T106Function().HostCommands().size() - before;
    ++runs;
  }
  HwqReleaseAdapter(handle);
  if (runs == 0) return;
  state.counters["commands"] = static_cast<double>(commands) / static_cast<double>(runs);
  state.counters["size_per_1024"] = kT106FlashBytes / 1024.0;
}
BENCHMARK(BM_T106FlashReadThroughFirmware)->Iterations(3)->Unit(benchmark::kMillisecond);

// Reference: memcpy of the flash image from the model.
void BM_T106FlashMemcpy(benchmark::State& state) {
  UseT106Card();
  const std::vector<uint8_t> flash = T106Function().Card().Flash()->Contents();
  std::vector<uint8_t> copy(flash.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), flash.data(), flash.size());
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_T106FlashMemcpy)->Unit(benchmark::kMillisecond);

// The commands the checksum rule needs for the card's image.
uint64_t ChecksumCommandsOfRule() {
  sim::NvmImageFile& nvm = T106Function().Card().Nvm();
  const uint32_t words = nvm.Words();
  uint64_t commands = 1;
  for (uint32_t w = 2; w <= 0x0E; ++w) {
    if (w == 4 || w == 5) continue;
    const uint16_t p = nvm.Read(w);
    if (p == 0 || p == 0xFFFF || p >= words) continue;
    uint32_t span = w == 6 ? 36 : (w == 7 || w == 8) ? 8 : 0;
    if (span == 0) {
      const uint16_t length = nvm.Read(p);
      span = length == 0 || length == 0xFFFF || p + length >= words ? 1 : length + 1u;
    }
    commands += (span + 255) / 256;
  }
  return commands;
}

void BM_T106EepromChecksum(benchmark::State& state) {
  UseT106Card();
  HWQ_ADAPTER_HANDLE handle = OpenT106();
  if (handle == nullptr) {
    state.SkipWithError("the card did not open");
    return;
  }
  tarvo_hw* hw = TarvoHw(handle);
  uint64_t commands = 0, runs = 0;
  for (auto _ : state) {
    const size_t before = T106Function().HostCommands().size();
    if (tarvo_calc_eeprom_checksum_T106(hw) < 0) {
      state.SkipWithError("the checksum failed");
      break;
    }
    commands += T106Function().HostCommands().size() - before;
    ++runs;
  }
  state.counters["commands"] = runs != 0 ? static_cast<double>(commands) / runs : 0;
  state.counters["rule_commands"] = static_cast<double>(ChecksumCommandsOfRule());
  HwqReleaseAdapter(handle);
}
BENCHMARK(BM_T106EepromChecksum)->Unit(benchmark::kMillisecond);

void BM_OutsidePhyImageWrite1MB(benchmark::State& state) {
  UseT106Card();
  sim::SerialFlashConfig config;
  config.name = "outside PHY flash";
  config.manufacturer = 0x1F;
  config.device_type = 0x45;  // density code 5: 1 MB
  config.capacity = 0x01;
  config.size = 0x100000;
  T106Function().AttachNvrPhy(config);
  HWQ_ADAPTER_HANDLE handle = OpenT106();
  if (handle == nullptr) {
    state.SkipWithError("the card did not open");
    return;
  }
  HwqInstallNvrPhyFlashOperations(handle);
  HWQ_PHY_FLASH_INFO info = {};
  if (HwqDetectPhyFlash(handle, &info) != HWQ_SUCCESS || info.SizeInBytes != config.size) {
    HwqReleaseAdapter(handle);
    state.SkipWithError("the PHY flash was not detected");
    return;
  }
  std::vector<uint8_t> image(config.size);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 31 + (i >> 12));
  uint64_t machine_us = 0, runs = 0;
  for (auto _ : state) {
    const uint64_t start = sim::Clock::Current().NowMicroseconds();
    if (HwqWritePhyFlashImage(handle, image.data(), config.size, 1, nullptr) != HWQ_SUCCESS) {
      state.SkipWithError("the image was not written");
      break;
    }
    machine_us += sim::Clock::Current().NowMicroseconds() - start;
    ++runs;
  }
  HwqReleaseAdapter(handle);
  if (runs == 0) return;
  state.counters["machine_ms"] = static_cast<double>(machine_us) / 1000.0 / static_cast<double>(runs);
}
BENCHMARK(BM_OutsidePhyImageWrite1MB)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
