// The video miniport's EDID read over the chip's display data channel, in machine time: one try
// (128 bytes at the clock value 5000, 10-microsecond half periods) and the worst case of a
// detection (3 tries, then 16 with the last two at the slow clock, every block with a bad sum),
// against a minimal bit-banging master reading the same 128 bytes on the same bus with the same
// half and quarter periods (goal: within 2 times).
//
// Counters: driver_us and reference_us (machine microseconds per read or per detection) and
// ratio = driver_us / reference_us.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "edid.h"
#include "i2c.h"
#include "bench_video_miniport.h"
#include "sim/hw/models/video_chip.h"
#include "sim/machine/clock.h"

namespace {

using Rig = VideoMiniportRig;

Rig& TheRig() {
  static Rig* rig = new Rig("edidbench");
  return *rig;
}

uint64_t Now() { return sim::Clock::Current().NowMicroseconds(); }

// The minimal master: the bus's lines driven directly, the same periods as the driver's.
class Master {
 public:
  Master(sim::I2cBus& bus, ULONG clock)
      : bus_(bus), half_(100000 / (2 * clock)), quarter_(100000 / (4 * clock)) {}
  void Read(uint8_t address, uint8_t offset, uint8_t* out, int count) {
    Start();
    Write(address), Write(offset);
    Start();  // repeated
    Write(address | 1);
    for (int i = 0; i < count; ++i) out[i] = ReadByte(i + 1 < count);
    Stop();
  }

 private:
  void Lines(bool scl, bool sda) { scl_ = scl, sda_ = sda, bus_.Drive(scl, sda); }
  void Wait(ULONG us) { KeStallExecutionProcessor(us); }
  void Start() {
    Lines(false, true), Wait(half_), Lines(true, true), Wait(half_), Lines(true, false);
    Wait(half_), Lines(false, false);
  }
  void Stop() {
    Lines(false, false), Wait(half_), Lines(true, false), Wait(half_), Lines(true, true);
  }
  void Write(uint8_t byte) {
    for (int bit = 7; bit >= 0; --bit) {
      Lines(false, (byte >> bit) & 1), Wait(half_), Lines(true, sda_), Wait(half_);
      Lines(false, sda_);
    }
    Lines(false, true), Wait(half_), Lines(true, true), Wait(half_), Lines(false, true);
  }
  uint8_t ReadByte(bool ack) {
    uint8_t byte = 0;
    Lines(false, true);
    for (int bit = 0; bit < 8; ++bit) {
      Wait(2 * quarter_), Lines(true, true), Wait(quarter_);
      byte = static_cast<uint8_t>(byte << 1 | (bus_.Sda() ? 1 : 0));
      Wait(quarter_), Lines(false, true);
    }
    Lines(false, !ack), Wait(half_), Lines(true, !ack), Wait(half_), Lines(false, true);
    return byte;
  }
  sim::I2cBus& bus_;
  ULONG half_, quarter_;
  bool scl_ = true, sda_ = true;
};

void BM_EdidReadOneTry(benchmark::State& state) {
  Rig& rig = TheRig();
  if (!rig.ok || rig.extension == nullptr || rig.chip == nullptr) {
    state.SkipWithError("the miniport did not start");
    return;
  }
  PHAL hal = rig.extension->Hal;
  UCHAR block[128], reference[128];
  uint64_t driver_us = 0, reference_us = 0;
  for (auto _ : state) {
    hal->Status = 0;
    uint64_t t = Now();
    DdcReadBytes(hal, 0, 0xA0, 0, block, sizeof block);
    driver_us += Now() - t;
    t = Now();
    Master(rig.chip->DdcBus(), DDC_CLOCK).Read(0xA0, 0, reference, sizeof reference);
    reference_us += Now() - t;
  }
  if (std::memcmp(block, reference, sizeof block) != 0 || hal->Status != 0)
    state.SkipWithError("the two reads differ");
  const double n = static_cast<double>(state.iterations());
  state.counters["driver_us"] = static_cast<double>(driver_us) / n;
  state.counters["reference_us"] = static_cast<double>(reference_us) / n;
  state.counters["ratio"] = static_cast<double>(driver_us) / static_cast<double>(reference_us);
}
BENCHMARK(BM_EdidReadOneTry);

void BM_EdidDetectionWorstCase(benchmark::State& state) {
  Rig& rig = TheRig();
  if (!rig.ok || rig.extension == nullptr || rig.chip == nullptr) {
    state.SkipWithError("the miniport did not start");
    return;
  }
  // Every try reads a whole block whose sum is wrong.
  sim::I2cRegisterDevice& edid = rig.chip->Edid();
  const uint8_t sum = edid.Peek(127);
  edid.Poke(127, static_cast<uint8_t>(sum + 1));
  UCHAR reference[128];
  uint64_t driver_us = 0, reference_us = 0;
  for (auto _ : state) {
    uint64_t t = Now();
    DetectMonitor(rig.extension, 0);
    driver_us += Now() - t;
    t = Now();
    for (int i = 0; i < 19; ++i)
      Master(rig.chip->DdcBus(), i < 17 ? DDC_CLOCK : DDC_SLOW_CLOCK)
          .Read(0xA0, 0, reference, sizeof reference);
    reference_us += Now() - t;
  }
  edid.Poke(127, sum);
  const double n = static_cast<double>(state.iterations());
  state.counters["driver_us"] = static_cast<double>(driver_us) / n;
  state.counters["reference_us"] = static_cast<double>(reference_us) / n;
  state.counters["ratio"] = static_cast<double>(driver_us) / static_cast<double>(reference_us);
}
BENCHMARK(BM_EdidDetectionWorstCase)->Iterations(3);

}  // namespace
BENCHMARK_MAIN();
