// The video miniport's interrupt handler: one soft trap served (its command record processed and
// primary DMA restarted) against an interrupt the handler does not claim; and a private request's
// round trip through the kernel and the video port (the 644-byte settings copy) against a code
// nobody serves. The soft trap's interrupt stays disabled in the chip, so that the handler runs
// only on the benchmark's thread. Register accesses per call, by the handler's path: unclaimed 3
// (video-input status, status, enable); soft trap 8 (those, the engine-ready status, the trap
// data, the clear, the DMA start and end).
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>

#include "bench_kernel_service.h"
#include "miniport.h"
#include "shared_block.h"
#include "sim/hw/models/video_chip.h"
#include "sim/testing/machine_folder.h"
#include "video_private_shared.h"
#include "video_request_harness.h"
#include "winplat/video_port_sim.h"

namespace fs = std::filesystem;

namespace {

struct VideoMachine {
  simtest::MachineFolder folder;
  PVIDEO_PRIV_DEVICE_EXTENSION extension = nullptr;
  sim::VideoChip* chip = nullptr;
  VideoMachine() {
    simtest::MachineDescription d;
    d.VirtualClock().MemorySize("64M");
    d.Pci("00:05.0").VideoChip("8M");
    d.Set({{"pnp 0000:00:05.0", "service", "V310rkm"}});
    folder.Open("bench-v310rkm", d);
    StartBenchKernelService(folder.path(), fs::path(BENCH_DRIVER_DIR) / "V310rkm.sys",
                            "V310rkm.sys", "V310rkm", false);
    winkernel::VideoAdapterInfo info;
    if (!winkernel::VideoAdapterState(0, &info)) throw std::runtime_error("no adapter");
    extension = static_cast<PVIDEO_PRIV_DEVICE_EXTENSION>(info.hw_extension);
    chip = sim::FindVideoChipModels(sim::Machine::Current())->Find(sim::PciLocation{0, 0, 5, 0});
  }
  ~VideoMachine() { StopBenchKernelService("V310rkm"); }
};

void BM_SoftTrap(benchmark::State& state) {
  VideoMachine m;
  auto* shared = static_cast<VIDEO_PRIV_SHARED_BLOCK*>(m.extension->SharedBlock);
  video_private::CommandStream stream{};
  auto* record = reinterpret_cast<VIDEO_PRIV_COMMAND_RECORD*>(shared->RecordBase);
  *record = {5, 0, shared->PhysicalLow + 64, 0, 0, 0, {}, 0};
  stream.last_end = shared->PhysicalLow + 64;  // an empty run: the engine stays idle
  shared->CommandStream = &stream;
  m.chip->WriteRegister(0x1E1C, 4, 0);
  for (auto _ : state) {
    m.chip->WriteRegister(0x2C48, 4, 0);  // the trap, its data the record's offset
    if (!HwInterrupt(m.extension)) state.SkipWithError("not claimed");
  }
  shared->CommandStream = nullptr;
  state.counters["register_accesses"] = 8;
}

void BM_UnclaimedInterrupt(benchmark::State& state) {
  VideoMachine m;
  m.chip->WriteRegister(0x1E1C, 4, 0);
  for (auto _ : state)
    if (HwInterrupt(m.extension)) state.SkipWithError("claimed");
  state.counters["register_accesses"] = 3;
}

void RequestRoundTrip(benchmark::State& state, ULONG code, ULONG out) {
  VideoMachine m;
  std::vector<uint8_t> buffer(out + 16);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        videotest::SendVideoRequest(code, nullptr, 0, buffer.data(), out));
}
void BM_SettingsRequest(benchmark::State& state) { RequestRoundTrip(state, 0x23203C, 644); }
void BM_UnknownRequest(benchmark::State& state) { RequestRoundTrip(state, 0x2320A8, 644); }

}  // namespace

BENCHMARK(BM_SoftTrap);
BENCHMARK(BM_UnclaimedInterrupt);
BENCHMARK(BM_SettingsRequest);
BENCHMARK(BM_UnknownRequest);
BENCHMARK_MAIN();
