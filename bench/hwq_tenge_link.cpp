// The 10 GbE fiber port on the NIC model (0x10FB, a dual-rate module in the cage):
//  - one byte of the module's identification EEPROM read through the product (the shared code's
//    bit-banged I2C master, in driver mode) against a direct read of the same byte from the model;
//    counters: register accesses per byte and per clocked bit (36 bits clock a byte read: three
//    address or offset bytes and the data byte, each with its acknowledge);
//  - a 10 Gb/s bring-up through the library's link reset from a port at 1 Gb/s (module
//    identification, the dual-rate set-up with its rate select, link-mode switch and laser flap,
//    the link state), its wall time against the machine time its waits take (sim_us).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "../sdk/hwq/adapters/module3/shared/tarvo_api.h"
#include "../sdk/hwq/adapters/module3/tarvo_module.h"
#include "hwq.h"
#include "hwq_test_support.h"
#include "sim/hw/models/tenge_server.h"
#include "sim/machine/clock.h"
#include "sim/machine/machine.h"
#include "sim/testing/machine_description.h"

namespace {

constexpr uint32_t kLinkCard = HwqMakePciAddress(0, 6, 0, 0);
constexpr uint32_t kLinkEepromUse = 0x20000000;
constexpr uint8_t kVendorNameByte = 20;
constexpr double kBitsPerByteRead = 36;

void UseFiberCard() {
  simtest::MachineDescription d;
  d.Pci("06:00.0")
      .Vendor(0x8086)
      .Device(0x10FB)
      .Class(0x020000)
      .Bar(0, "mem64 512K registers")
      .Model(sim::kTengeServerModel)
      .Set("mac_address", "02-00-4F-A3-00-00");
  hwqtest::ResetPlatform();
  hwqtest::UseMachine(d);
  hwqtest::SetDirectAccessMode(false);
}

sim::TengeFunction& LinkFunction() {
  return *sim::FindTengeNicModels(sim::Machine::Current())->Find(sim::PciLocation{0, 6, 0, 0});
}

uint64_t MachineUs() {
  return sim::Clock::Current().NowMicroseconds();
}

void BM_ModuleByteThroughProduct(benchmark::State& state) {
  UseFiberCard();
  HWQ_ADAPTER_HANDLE handle = nullptr;
  if (HwqInitializeAdapter(hwqtest::Location(kLinkCard), nullptr, &handle, kLinkEepromUse) !=
      HWQ_SUCCESS) {
    state.SkipWithError("the card did not open");
    return;
  }
  tarvo_hw* hw = TarvoHw(handle);
  hw->phy.sfp_type = 5;  // a module is known: one attempt per read
  LinkFunction().Module().SetByte(kVendorNameByte, 0x4F);
  sim::RegisterFile& registers = LinkFunction().Registers();
  registers.EnableLog(true);
  uint64_t accesses = 0, bytes = 0;
  for (auto _ : state) {
    registers.ClearLog();
    uint8_t value = 0;
    if (tarvo_read_i2c_eeprom(hw, kVendorNameByte, &value) != TARVO_SUCCESS || value != 0x4F) {
      state.SkipWithError("the module byte was not read");
      break;
    }
    accesses += registers.Log().size();
    ++bytes;
  }
  registers.EnableLog(false);
  HwqReleaseAdapter(handle);
  if (bytes == 0) return;
  const double per_byte = static_cast<double>(accesses) / static_cast<double>(bytes);
  state.counters["accesses"] = per_byte;
  state.counters["per_bit"] = per_byte / kBitsPerByteRead;
}
BENCHMARK(BM_ModuleByteThroughProduct)->Unit(benchmark::kMicrosecond);

// Reference: the same byte taken from the model.
void BM_ModuleByteDirect(benchmark::State& state) {
  UseFiberCard();
  sim::SfpModule& module = LinkFunction().Module();
  module.SetByte(kVendorNameByte, 0x4F);
  for (auto _ : state) benchmark::DoNotOptimize(module.Byte(kVendorNameByte));
}
BENCHMARK(BM_ModuleByteDirect)->Unit(benchmark::kMicrosecond);

void BM_TenGigabitBringUp(benchmark::State& state) {
  uint64_t machine_us = 0, runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    UseFiberCard();
    HWQ_ADAPTER_HANDLE handle = nullptr;
    const bool opened = HwqInitializeAdapter(hwqtest::Location(kLinkCard), nullptr, &handle,
                                             kLinkEepromUse) == HWQ_SUCCESS;
    if (opened) (void)HwqResetAdapter(handle);
    // The port runs at 1 Gb/s: the bring-up switches the module and the MAC to 10 Gb/s.
    LinkFunction().Registers().Poke(0x42A0, 0x4000);
    state.ResumeTiming();
    if (!opened) {
      state.SkipWithError("the card did not open");
      break;
    }
    const uint64_t start = MachineUs();
    HWQ_LINK_SETTINGS settings = {};
    settings.Size = sizeof(settings);
    settings.AutoNegEnabled = 1;
    settings.AutoNegAdvertisedSpeedDuplex = 0xA0;
    settings.ForcedSpeedDuplex = 0xFFFF;
    HWQ_LINK_STATE link = {};
    link.Size = sizeof(link);
    const HWQ_STATUS status = HwqResetLink(handle, &settings, &link);
    machine_us += MachineUs() - start;
    ++runs;
    state.PauseTiming();
    HwqReleaseAdapter(handle);
    state.ResumeTiming();
    if (status != HWQ_SUCCESS || link.LinkSpeedDuplex != 0x80) {
      state.SkipWithError("no 10 Gb/s link");
      break;
    }
  }
  if (runs > 0)
    state.counters["sim_us"] = static_cast<double>(machine_us) / static_cast<double>(runs);
}
BENCHMARK(BM_TenGigabitBringUp)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
