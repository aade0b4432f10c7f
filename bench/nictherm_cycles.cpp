// One sensor cycle and one data cycle of the thermal service for eight cards (two ports each, a
// miniport per port), on a simulated server whose own firmware frees the cards: CPU time per
// cycle, and as counters the driver requests (miniports and the library's kernel driver) and
// the device handles opened per cycle. The reference in the same run is one thermal query of one miniport,
// the unit that the cycles are made of (a handle opened, one request, the handle closed).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <windows.h>

#include "common.h"
#include "data_adapter.h"
#include "hwq_driver_request.h"
#include "sensor_adapter.h"
#include "service_events.h"
#include "sim/firmware/optioncards.h"
#include "sim/machine/devices.h"
#include "sim/machine/machine.h"
#include "sim/standins/hwq_driver.h"
#include "sim/standins/miniport.h"
#include "sim/testing/machine_folder.h"
#include "sim/testing/pci_machine.h"
#include "tmsvc.h"
#include "winplat/strings.h"

namespace {

using namespace nictherm;

constexpr int kCards = 8;

// Eight two-port cards on buses 0x10 to 0x17: gigabit (0x1521, subsystem 0x2003) and 10 GbE
// (0x10FB) in turn, each listed in both option-card areas.
simtest::MachineDescription Description() {
  simtest::MachineDescription d;
  // The machine's clock runs 1000 times faster than real time, so that its firmware (the machine
  // host's option-card agent, one cycle a machine second) frees the cards every millisecond.
  d.MachineName("bench").ClockSpeed("1000").MemorySize("8M");
  d.Section("hwq driver").Set("files", "zrtw64e.sys");
  simtest::pci::Root(d);
  d.Set({{"option_cards", "sensor_interval", "10"},
         {"option_cards", "data_stride", "0x1000"},
         {"option_cards", "agent_cycle", "1"}});
  auto hex = [](unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof(text), "%0*X", digits, value);
    return std::string(text);
  };
  for (int c = 0; c < kCards; ++c) {
    const unsigned bus = 0x10 + c;
    const bool gigabit = c % 2 == 0;
    for (unsigned f = 0; f < 2; ++f) {
      const std::string location =
          sim::PciLocation{0, static_cast<uint8_t>(bus), 0, static_cast<uint8_t>(f)}.ToString();
      d.Pci(location)
          .Vendor(0x8086)
          .Device(gigabit ? 0x1521 : 0x10FB)
          .Class(0x020000)
          .Subsystem(0x8086, gigabit ? 0x2003 : 0x000C)
          .Capabilities("pm, msi, pcie")
          .PcieType("endpoint")
          .Set("link_speed", 2)
          .Set("link_width", gigabit ? 4 : 8);
      d.Miniport(location)
          .DeviceName("ORVK" + hex(bus, 2) + "0" + std::to_string(f))
          .Guid("{3B9E5A10-7C42-4E8F-A1D3-0000000" + hex(bus, 2) + "00" + std::to_string(f) + "}")
          .Set("link speed", gigabit ? 1000 : 10000)
          .Set("permanent address", "02-00-4F-A3-" + hex(bus, 2) + "-" + hex(f, 2))
          .Set("rx unicast rate", 1000)
          .Set("tx unicast rate", 800)
          .Set("sensor0", "1, 50, 95, 105")
          .Set("sensor1", "2, 45, 100, 110");
    }
    d.Section("option card c" + std::to_string(c)).Set("bus", bus).Set("device", 0);
  }
  return d;
}

// What passes through the device namespace: handles opened and requests sent. The counting
// devices stay registered for the whole run, so their counters live as long: one for the
// miniports, one for the kernel driver's device (its opens; its requests the driver counts).
struct Traffic {
  uint64_t opens = 0;
  uint64_t requests = 0;
};
Traffic g_MiniportTraffic;
Traffic g_HwqTraffic;

class CountingFile : public sim::DeviceFile {
 public:
  CountingFile(std::shared_ptr<sim::DeviceFile> inner, Traffic* traffic)
      : inner_(std::move(inner)), traffic_(traffic) {}
  uint32_t IoControl(uint32_t code, void* in, uint32_t in_length, void* out, uint32_t out_length,
                     uint32_t* returned) override {
    ++traffic_->requests;
    return inner_->IoControl(code, in, in_length, out, out_length, returned);
  }
  uint32_t Read(void* buffer, uint32_t length, uint32_t* done) override {
    return inner_->Read(buffer, length, done);
  }
  uint32_t Write(const void* buffer, uint32_t length, uint32_t* done) override {
    return inner_->Write(buffer, length, done);
  }
  void Close() override { inner_->Close(); }

 private:
  std::shared_ptr<sim::DeviceFile> inner_;
  Traffic* traffic_;
};

class CountingDevice : public sim::Device {
 public:
  CountingDevice(std::shared_ptr<sim::Device> inner, Traffic* traffic)
      : inner_(std::move(inner)), traffic_(traffic) {}
  sim::DeviceSecurity Security() const override { return inner_->Security(); }
  uint32_t Open(const sim::DeviceOpenRequest& request,
                std::shared_ptr<sim::DeviceFile>* file) override {
    std::shared_ptr<sim::DeviceFile> opened;
    uint32_t error = inner_->Open(request, &opened);
    if (error != 0) return error;
    ++traffic_->opens;
    *file = std::make_shared<CountingFile>(std::move(opened), traffic_);
    return 0;
  }

 private:
  std::shared_ptr<sim::Device> inner_;
  Traffic* traffic_;
};

// Puts a counting device in front of the device a name leads to.
void Count(const std::string& name, Traffic* traffic) {
  auto& devices = sim::Devices();
  std::shared_ptr<sim::Device> device = devices.Resolve(winplat::ToUtf16(name));
  if (device == nullptr || dynamic_cast<CountingDevice*>(device.get()) != nullptr) return;
  devices.Register(name, std::make_shared<CountingDevice>(device, traffic));
}

uint64_t HwqRequests() {
  auto& driver = sim::Machine::Current().Get<sim::HwqDriver>();
  return driver.RequestCount(IOCTL_HWQ_OS_REQUEST) + driver.RequestCount(IOCTL_HWQ_PCI_REQUEST) +
         driver.RequestCount(IOCTL_HWQ_INTERRUPT_REQUEST) +
         driver.RequestCount(IOCTL_HWQ_DRIVER_REQUEST);
}

// The service as its run builds it: the option-card library over the areas, the adapter sets
// bound to their miniports and the first identity pass done; every device counted.
class Service {
 public:
  Service() {
    for (const auto& m : sim::Machine::Current().Get<sim::MiniportSet>().All()) {
      Count(m->DevicePath(), &traffic);
      Count(m->GuidPath(), &traffic);
      Count(m->InterfacePath(), &traffic);
    }
    Count("HWQ", &hwq_traffic);
    ok = events.Create() && cards.InitializeCommon();
    Count("HWQ", &hwq_traffic);  // again, should the driver's start have registered its device anew
    if (ok) {
      const OptionCardContext* context = cards.Context();
      sensors.Build(context->SensorKeys, context->SensorNodeCount);
      data.Build(context->DataKeys, context->DataNodeCount);
      ok = sensors.Count() == kCards && data.Count() == kCards;
    }
    if (ok) data.RefreshStaticData();  // the first identity pass
  }
  ~Service() {
    if (cards.ContextValid()) cards.ReleaseCommon();
  }

  Traffic& traffic = g_MiniportTraffic;
  Traffic& hwq_traffic = g_HwqTraffic;
  ServiceEvents events;
  OptionCardLibrary cards;
  SensorAdapterSet sensors{cards, events};
  DataAdapterSet data{cards, events};
  bool ok = false;
};

// What the timed loop caused: miniport traffic, kernel driver requests and opens.
struct Snapshot {
  Traffic miniports;
  uint64_t hwq_requests;
  uint64_t hwq_opens;
};

Snapshot Take(const Service& s) {
  return {s.traffic, HwqRequests(), s.hwq_traffic.opens};
}

// Per-cycle counters: every driver request (miniports and the kernel driver), the kernel
// driver's share, and the device handles opened.
void SetCounters(benchmark::State& state, const Snapshot& before, const Snapshot& after) {
  auto per_cycle = [](uint64_t value) {
    return benchmark::Counter(static_cast<double>(value), benchmark::Counter::kAvgIterations);
  };
  uint64_t hwq = after.hwq_requests - before.hwq_requests;
  state.counters["driver_requests"] =
      per_cycle(after.miniports.requests - before.miniports.requests + hwq);
  state.counters["hwq_requests"] = per_cycle(hwq);
  state.counters["handles_opened"] = per_cycle(after.miniports.opens - before.miniports.opens +
                                               after.hwq_opens - before.hwq_opens);
}

void BM_SensorCycle(benchmark::State& state) {
  Service s;
  if (!s.ok) {
    state.SkipWithError("the service did not start on the bench server");
    return;
  }
  Snapshot before = Take(s);
  for (auto _ : state) s.sensors.RunCycle();
  SetCounters(state, before, Take(s));
}
BENCHMARK(BM_SensorCycle)->Unit(benchmark::kMicrosecond);

// Whether the firmware has freed every card (cleared its ready word).
bool AllReleased(sim::OptionCardAgent& firmware) {
  for (int c = 0; c < kCards; ++c) {
    uint32_t ready = 1;
    if (!firmware.ReadyWord(static_cast<size_t>(c), &ready) || ready != 0) return false;
  }
  return true;
}

void BM_DataCycle(benchmark::State& state) {
  Service s;
  if (!s.ok) {
    state.SkipWithError("the service did not start on the bench server");
    return;
  }
  sim::OptionCardAgent firmware(sim::Machine::Current());
  Snapshot before = Take(s);
  for (auto _ : state) {
    state.PauseTiming();
    // The machine's firmware frees the cards for the cycle's records at its next cycle.
    for (int waits = 0; waits < 1000 && !AllReleased(firmware); ++waits)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    state.ResumeTiming();
    s.data.RunCycle();
  }
  SetCounters(state, before, Take(s));
  if (firmware.Read().data_cards[0].ports.size() != 2)
    state.SkipWithError("the cycle wrote no port records");
}
BENCHMARK(BM_DataCycle)->Unit(benchmark::kMicrosecond);

// The reference: one thermal query of one miniport through its interface object, made as the
// sensor adapters make theirs.
void BM_OneThermalQuery(benchmark::State& state) {
  Service s;
  const auto& miniports = sim::Machine::Current().Get<sim::MiniportSet>().All();
  std::unique_ptr<MiniportInterface> m;
  if (s.ok && !miniports.empty()) {
    m.reset(CreateMiniportInterface(winplat::ToUtf16(miniports[0]->InterfacePath()).c_str(),
                                    &s.events));
  }
  HWQ_THERMAL_DATA probe;
  if (m == nullptr || !m->QueryThermalData(&probe)) {
    state.SkipWithError("no answering miniport");
    return;
  }
  Snapshot before = Take(s);
  HWQ_THERMAL_DATA thermal;
  for (auto _ : state) {
    benchmark::DoNotOptimize(m->QueryThermalData(&thermal));
  }
  SetCounters(state, before, Take(s));
}
BENCHMARK(BM_OneThermalQuery)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  simtest::MachineFolder machine("bench-nictherm-cycles", Description());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
