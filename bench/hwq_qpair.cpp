// The queue-pair 10 GbE card on a machine whose card is the queue-pair NIC model, in driver mode:
//  - programming a 1 MiB flash image: controller commands per dword against the protocol's floor
//    (write enable, program, one status read: 3 commands, and the data register write: 4 register
//    writes), driver requests and machine time per dword, and the part's page-program time per
//    dword for comparison;
//  - the receive path in PHY loopback: completion-queue entries read per received frame (the
//    family scans all 66 entries) against a head-pointer walk that reads one entry per frame;
//  - 1,000 transmit-and-confirm frames against memcpy of the same bytes.
//
// Counters: commands, requests, sim_us (per dword or per frame), floor, page_us, entries.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "../sdk/hwq/adapters/module4/krosk_module.h"
#include "hwq.h"
#include "hwq_test_support.h"
#include "sim/hw/models/qpair_server.h"
#include "bench_driver_requests.h"
#include "sim/machine/clock.h"
#include "sim/machine/machine.h"
#include "sim/standins/hwq_driver.h"
#include "sim/testing/machine_description.h"

namespace {

constexpr uint32_t kQpCard = HwqMakePciAddress(0, 7, 0, 0);
constexpr uint32_t kQpFlashBytes = 0x100000;

void UseQpCard() {
  simtest::MachineDescription d;
  d.Pci("07:00.0")
      .Vendor(0x1678)
      .Device(0x0110)
      .Class(0x020000)
      .Bar(0, "mem32 4K registers")
      .Model(sim::kQpairServerModel)
      .Set("phy_type", "9");
  hwqtest::ResetPlatform();
  hwqtest::UseMachine(d);
  hwqtest::SetDirectAccessMode(false);
  HwqSetDebugMask(0);
}

uint64_t QpNowUs() {
  return sim::Clock::Current().NowMicroseconds();
}
void QpResetRequests() {
  sim::Machine::Current().Get<sim::HwqDriver>().ResetRequestCounts();
}
sim::QpairCard& QpCard() {
  return sim::FindQpairNicModels(sim::Machine::Current())->Find(sim::PciLocation{0, 7, 0, 0})->Card();
}

HWQ_ADAPTER_HANDLE OpenQp(uint32_t flags) {
  HWQ_ADAPTER_HANDLE handle = nullptr;
  if (HwqInitializeAdapter(hwqtest::Location(kQpCard), nullptr, &handle, flags) != HWQ_SUCCESS)
    return nullptr;
  return handle;
}

// A started port in PHY loopback.
HWQ_ADAPTER_HANDLE StartedInLoopback() {
  HWQ_ADAPTER_HANDLE handle = OpenQp(0xA0000000);
  if (handle == nullptr || HwqStartAdapter(handle) != HWQ_SUCCESS) return nullptr;
  HWQ_LINK_SETTINGS settings = {28, 1, 0x80, 0, 0xFFFF, 2, 0};
  (void)HwqResetLink(handle, &settings, nullptr);
  return handle;
}

void BM_ProgramFlashImage(benchmark::State& state) {
  UseQpCard();
  HWQ_ADAPTER_HANDLE handle = OpenQp(0x40000000);
  if (handle == nullptr) {
    state.SkipWithError("the card did not open");
    return;
  }
  std::vector<uint8_t> image(kQpFlashBytes);
  for (uint32_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13);
  const double dwords = kQpFlashBytes / 4.0;
  uint64_t commands = 0, requests = 0, sim_us = 0, runs = 0;
  for (auto _ : state) {
    QpCard().ClearFlashCommands();
    QpResetRequests();
    const uint64_t start = QpNowUs();
    if (HwqWriteFlashImage(handle, image.data(), kQpFlashBytes, nullptr) != HWQ_SUCCESS) {
      state.SkipWithError("the image was not written");
      break;
    }
    sim_us += QpNowUs() - start;
    requests += BenchDriverRequests();
    for (uint32_t command : QpCard().FlashCommands()) commands += (command >> 24) != 0xD8;
    ++runs;
  }
  if (runs == 0) return;
  state.counters["commands"] = commands / (runs * dwords);
  state.counters["floor"] = 3;
  state.counters["requests"] = requests / (runs * dwords);
  state.counters["sim_us"] = sim_us / (runs * dwords);
  // The serial part's page program: 700 us for 256 bytes.
  state.counters["page_us"] = 700.0 / 64;
  HwqReleaseAdapter(handle);
}
BENCHMARK(BM_ProgramFlashImage)->Iterations(1)->Unit(benchmark::kMillisecond);

// The family's receive: each frame's completion found by a scan of all 66 entries.
void BM_ReceiveFamilyScan(benchmark::State& state) {
  UseQpCard();
  HWQ_ADAPTER_HANDLE handle = StartedInLoopback();
  if (handle == nullptr) {
    state.SkipWithError("the card did not start");
    return;
  }
  const std::vector<uint8_t> frame(256, 0x5A);
  std::vector<uint8_t> buffer(2048);
  uint64_t requests = 0, frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QpCard().Receive(0, frame);
    QpResetRequests();
    state.ResumeTiming();
    uint32_t length = static_cast<uint32_t>(buffer.size()), status = 0;
    if (HwqReceiveDataOnQueue(handle, 0, buffer.data(), &length, &status) != HWQ_SUCCESS) {
      state.SkipWithError("no frame");
      break;
    }
    requests += BenchDriverRequests();
    ++frames;
  }
  if (frames == 0) return;
  state.counters["entries"] = HWQ_KROSK_NIC_CQ_ENTRIES;
  state.counters["requests"] = static_cast<double>(requests) / frames;
  HwqReleaseAdapter(handle);
}
BENCHMARK(BM_ReceiveFamilyScan)->Iterations(500);

// The reference: the completion at the head pointer read alone, consumed and the head advanced.
void BM_ReceiveHeadPointerWalk(benchmark::State& state) {
  UseQpCard();
  HWQ_ADAPTER_HANDLE handle = StartedInLoopback();
  if (handle == nullptr) {
    state.SkipWithError("the card did not start");
    return;
  }
  HWQ_KROSK_CONTEXT* context = KroskContext(handle);
  HWQ_KROSK_COMPLETION_QUEUE& cq = context->CompletionQueues[1];
  const uint32_t first = QpCard().Queues(0).cqs.at(16).producer;
  uint32_t head = first;
  const std::vector<uint8_t> frame(256, 0x5A);
  uint64_t requests = 0, frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QpCard().Receive(0, frame);
    QpResetRequests();
    state.ResumeTiming();
    HWQ_KROSK_NIC_COMPLETION entry;
    HwqCopyFromDmaMemory(&entry, cq.Ring + sizeof(entry) * head, sizeof(entry));
    if ((entry.Flags & 0x80000000u) == 0) {
      state.SkipWithError("no completion at the head");
      break;
    }
    HwqSetDmaMemory(cq.Ring + sizeof(entry) * head, 0, sizeof(entry));
    head = (head + 1) % cq.Size;
    _HwqKroskCompletionDoorbell(handle, 16, 1);
    _HwqKroskWorkDoorbell(handle, 16, false, 1);
    requests += BenchDriverRequests();
    ++frames;
  }
  if (frames == 0) return;
  state.counters["entries"] = 1;
  state.counters["requests"] = static_cast<double>(requests) / frames;
  HwqReleaseAdapter(handle);
}
BENCHMARK(BM_ReceiveHeadPointerWalk)->Iterations(500);

void BM_TransmitAndConfirm1000(benchmark::State& state) {
  UseQpCard();
  HWQ_ADAPTER_HANDLE handle = StartedInLoopback();
  if (handle == nullptr) {
    state.SkipWithError("the card did not start");
    return;
  }
  // Without a receive path the loopback would fill the receive ring: send to the wire.
  HWQ_LINK_SETTINGS settings = {28, 1, 0x80, 0, 0xFFFF, 0, 0};
  (void)HwqResetLink(handle, &settings, nullptr);
  const std::vector<uint8_t> frame(1024, 0x33);
  uint64_t sim_us = 0, runs = 0;
  for (auto _ : state) {
    const uint64_t start = QpNowUs();
    for (int i = 0; i < 1000; ++i) {
      if (HwqTransmitDataOnQueueAndConfirm(handle, 0, frame.data(), 1024, 0, nullptr) !=
          HWQ_SUCCESS) {
        state.SkipWithError("a frame was not confirmed");
        break;
      }
    }
    sim_us += QpNowUs() - start;
    ++runs;
  }
  if (runs != 0) state.counters["sim_us"] = static_cast<double>(sim_us) / (runs * 1000);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1000 * 1024);
  HwqReleaseAdapter(handle);
}
BENCHMARK(BM_TransmitAndConfirm1000)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_MemcpyReference1000(benchmark::State& state) {
  const std::vector<uint8_t> frame(1024, 0x33);
  std::vector<uint8_t> target(1024);
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      std::memcpy(target.data(), frame.data(), frame.size());
      benchmark::DoNotOptimize(target.data());
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1000 * 1024);
}
BENCHMARK(BM_MemcpyReference1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
