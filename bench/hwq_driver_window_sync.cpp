// What one driver request costs in direct mode with windows mapped: every request brings the
// process's windows over device memory up to date (software's writes to the models, the models'
// changes back), so its cost grows with what is mapped. Measured with N one-megabyte maps of the
// PCI Express configuration window (one per bus), with the whole 256 MB window in one map, and
// with a 4 MB register BAR of a model in one map.
//
// Reference in the same run: the same request with nothing mapped.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/hw/pci_bus.h"
#include "sim/hw/regfile.h"
#include "sim/testing/hwq_driver_machine.h"

namespace {

namespace hd = simtest::hwqdrv;

struct Maps {
  hd::TestMachine machine{"bench-window-sync"};
  hd::Client client{machine.driver()};
  std::vector<std::pair<uint64_t, uint64_t>> mapped;  // {va, phys}, with their lengths below
  std::vector<uint32_t> lengths;

  Maps() {
    machine.StartDriver();
    machine.driver().Open();
    sim::AttachPciEcamWindow(machine.machine());
  }
  ~Maps() {
    for (size_t i = 0; i < mapped.size(); ++i)
      client.Unmap(mapped[i].first, mapped[i].second, lengths[i], true);
    machine.driver().Close();
  }
  bool Map(uint64_t phys, uint32_t length) {
    uint32_t granted = length;
    uint64_t va = 0;
    if (client.Map(phys, &granted, &va, true) != 0 || granted != length) return false;
    mapped.emplace_back(va, phys);
    lengths.push_back(granted);
    return true;
  }
};

void BM_RequestWithConfigurationMaps(benchmark::State& state) {
  Maps maps;
  const uint64_t base = maps.machine.bus().EcamBase();
  for (int64_t bus = 0; bus < state.range(0); ++bus) {
    if (!maps.Map(base + (static_cast<uint64_t>(bus) << 20), 0x100000)) {
      state.SkipWithError("a map was refused or cut");
      return;
    }
  }
  for (auto _ : state) maps.client.Delay(1);
}
BENCHMARK(BM_RequestWithConfigurationMaps)->Arg(0)->Arg(1)->Arg(16)->Arg(256);

void BM_RequestWithTheWholeConfigurationWindow(benchmark::State& state) {
  Maps maps;
  if (!maps.Map(maps.machine.bus().EcamBase(), 0x10000000)) {
    state.SkipWithError("the map was refused or cut");
    return;
  }
  for (auto _ : state) maps.client.Delay(1);
}
BENCHMARK(BM_RequestWithTheWholeConfigurationWindow);

void BM_RequestWithARegisterBar(benchmark::State& state) {
  Maps maps;
  constexpr uint64_t kBar = 0xD0000000, kSize = 0x400000;
  sim::RegisterFile registers("bench bar", kSize);
  for (uint64_t offset = 0; offset < 0x10000; offset += 4)
    registers.Declare({.name = "R" + std::to_string(offset), .offset = offset});
  if (!maps.machine.memory().AddMmio(kBar, kSize, &registers) || !maps.Map(kBar, kSize)) {
    state.SkipWithError("the BAR was not mapped");
    return;
  }
  for (auto _ : state) maps.client.Delay(1);
  maps.client.Unmap(maps.mapped[0].first, kBar, kSize, true);
  maps.mapped.clear();
  maps.lengths.clear();
  maps.machine.memory().RemoveMmio(kBar);
}
BENCHMARK(BM_RequestWithARegisterBar);

}  // namespace

BENCHMARK_MAIN();
