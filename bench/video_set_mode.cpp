// The video miniport's IOCTL_VIDEO_SET_CURRENT_MODE in machine time, against one frame of the new
// mode as the chip counts it (goal: at most 3 frames). Each iteration changes the mode (between
// 1024 x 768 at 16 bits and 800 x 600 at 32 bits, both at 60 Hz), so that every set programs the
// chip in full. The machine's clock runs at real time, so that the driver's waits for the chip
// (the frame it lets pass, its register polling) count as they would on the server.
//
// Counters: set_us (machine microseconds per set), frame_us (one frame of the mode just set, from
// the chip's measured refresh) and frames = set_us / frame_us.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_video_miniport.h"
#include "sim/machine/clock.h"

namespace {

// The benchmark's machine and the standard requests sent straight to the miniport's dispatcher.
struct Rig : VideoMiniportRig {
  Rig() : VideoMiniportRig("setmodebench", "1") {}
  VP_STATUS Send(ULONG code, void* in, ULONG in_bytes, void* out, ULONG out_bytes) {
    STATUS_BLOCK status = {};
    VIDEO_REQUEST_PACKET p = {code, &status, in, in_bytes, out, out_bytes};
    BOOLEAN handled = FALSE;
    return DispatchStandardRequest(extension, &p, &handled);
  }
  // The position of a listed mode, or -1.
  LONG Find(ULONG width, ULONG height, ULONG bits, ULONG refresh) {
    VIDEO_NUM_MODES num = {};
    if (Send(IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, nullptr, 0, &num, sizeof num) != NO_ERROR)
      return -1;
    std::vector<VIDEO_MODE_INFORMATION> modes(num.NumModes);
    if (Send(IOCTL_VIDEO_QUERY_AVAIL_MODES, nullptr, 0, modes.data(),
             static_cast<ULONG>(modes.size() * sizeof modes[0])) != NO_ERROR)
      return -1;
    for (size_t i = 0; i < modes.size(); ++i)
      if (modes[i].VisScreenWidth == width && modes[i].VisScreenHeight == height &&
          modes[i].BitsPerPlane == bits && modes[i].Frequency == refresh)
        return static_cast<LONG>(i);
    return -1;
  }
};

Rig& TheRig() {
  static Rig* rig = new Rig;
  return *rig;
}

uint64_t Now() {
  return sim::Clock::Current().NowMicroseconds();
}

void BM_SetCurrentMode(benchmark::State& state) {
  Rig& rig = TheRig();
  if (!rig.ok) {
    state.SkipWithError("the miniport did not start");
    return;
  }
  const LONG modes[2] = {rig.Find(1024, 768, 16, 60), rig.Find(800, 600, 32, 60)};
  if (modes[0] < 0 || modes[1] < 0) {
    state.SkipWithError("the modes are not listed");
    return;
  }
  uint64_t set_us = 0;
  double frame_us = 0;
  ULONG next = 0;
  for (auto _ : state) {
    VIDEO_MODE mode = {static_cast<ULONG>(modes[next])};
    next ^= 1;
    const uint64_t t = Now();
    const VP_STATUS status = rig.Send(IOCTL_VIDEO_SET_CURRENT_MODE, &mode, sizeof mode, nullptr, 0);
    set_us += Now() - t;
    const uint64_t refresh_mhz = rig.chip->Timing().refresh_mhz();
    if (status != NO_ERROR || refresh_mhz == 0) {
      state.SkipWithError("the mode was not set");
      return;
    }
    frame_us += 1e9 / static_cast<double>(refresh_mhz);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["set_us"] = static_cast<double>(set_us) / n;
  state.counters["frame_us"] = frame_us / n;
  state.counters["frames"] = static_cast<double>(set_us) / frame_us;
}
BENCHMARK(BM_SetCurrentMode)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
