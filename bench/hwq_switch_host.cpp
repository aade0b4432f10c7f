// What the switch host-interface family costs, each against its reference in the same run:
//  - BM_SwitchFlashRead / BM_SwitchFlashBurstWrite: 1 MiB read (the image read) and written
//    (burst programming, erase first) through the SPI engine of the model's global window, in
//    driver access mode. Counters: spi_commands_per_4_bytes (the engine's control words that
//    sent, shifted or ended, per 4 bytes; the floor is 1), machine_ms (virtual time of the
//    machine) and, for the write, floor_ms (one page-program time of the part per 256 bytes)
//    and ratio = machine_ms / floor_ms.
//  - BM_SwitchCrc16 against BM_ZlibCrc32: the mailbox CRC and zlib's CRC-32 over the same 64 KiB.
//  - BM_SwitchTlvBuildParse against BM_Memcpy508: a 127-word message (header, string, values,
//    structure) built and parsed against one 508-byte copy.
//  - BM_SwitchStatisticsUpdate: the PF's statistics update over 128 queues on the card; counter
//    register_reads_per_queue against the minimum (the owner words and each counter word once).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "../sdk/hwq/adapters/module6/tests/switch_card_rig.h"
#include "sim/machine/clock.h"

namespace {

constexpr uint32_t kMiB = 0x100000;

uint64_t NowUs() { return sim::Clock::Current().NowMicroseconds(); }

HWQ_ADAPTER_HANDLE OpenCard(benchmark::State& state, uint32_t flags) {
  hwqtest::ResetPlatform();
  hwqtest::UseMachine(switchcard::SwitchDescription());
  hwqtest::SetDirectAccessMode(false);
  HWQ_ADAPTER_HANDLE handle = nullptr;
  if (HwqInitializeAdapter(hwqtest::Location(switchcard::kPf), nullptr, &handle, flags) != HWQ_SUCCESS) {
    state.SkipWithError("the card did not open");
    return nullptr;
  }
  return handle;
}

sim::SwitchHostCard& Card() {
  return sim::FindSwitchHostModels(sim::Machine::Current())->Find(switchcard::kPfAt)->Card();
}

void BM_SwitchFlashRead(benchmark::State& state) {
  HWQ_ADAPTER_HANDLE handle = OpenCard(state, switchcard::kFlash);
  if (handle == nullptr) return;
  std::vector<uint8_t> image(kMiB);
  for (auto _ : state) {
    const uint64_t commands = Card().SpiCommands();
    const uint64_t start = NowUs();
    uint32_t length = kMiB;
    if (HwqReadFlashImage(handle, image.data(), &length, nullptr) != HWQ_SUCCESS)
      state.SkipWithError("the read failed");
    state.counters["spi_commands_per_4_bytes"] = double(Card().SpiCommands() - commands) / (kMiB / 4);
    state.counters["machine_ms"] = double(NowUs() - start) / 1000;
  }
  HwqReleaseAdapter(handle);
}

void BM_SwitchFlashBurstWrite(benchmark::State& state) {
  HWQ_ADAPTER_HANDLE handle = OpenCard(state, switchcard::kFlash);
  if (handle == nullptr) return;
  std::vector<uint8_t> image(kMiB);
  for (uint32_t i = 0; i < kMiB; ++i) image[i] = static_cast<uint8_t>(i * 31 + 7);
  const double floor_ms = double(kMiB / 256) * double(Card().Flash()->Config().page_program_us) / 1000;
  for (auto _ : state) {
    const uint64_t commands = Card().SpiCommands();
    const uint64_t start = NowUs();
    if (HwqWriteFlashRegion(handle, image.data(), kMiB, 0, nullptr) != HWQ_SUCCESS)
      state.SkipWithError("the write failed");
    const double machine_ms = double(NowUs() - start) / 1000;
    state.counters["spi_commands_per_4_bytes"] = double(Card().SpiCommands() - commands) / (kMiB / 4);
    state.counters["machine_ms"] = machine_ms;
    state.counters["floor_ms"] = floor_ms;
    state.counters["ratio"] = machine_ms / floor_ms;
  }
  HwqReleaseAdapter(handle);
}

std::vector<uint32_t> Words(size_t count) {
  std::vector<uint32_t> words(count);
  for (size_t i = 0; i < count; ++i) words[i] = static_cast<uint32_t>(i * 2654435761u);
  return words;
}

void BM_SwitchCrc16(benchmark::State& state) {
  const std::vector<uint32_t> words = Words(16384);
  for (auto _ : state) benchmark::DoNotOptimize(pelst_crc16(words.data(), 0xFFFF, 2 * 16384));
  state.SetBytesProcessed(int64_t(state.iterations()) * 65536);
}

void BM_ZlibCrc32(benchmark::State& state) {
  const std::vector<uint32_t> words = Words(16384);
  for (auto _ : state)
    benchmark::DoNotOptimize(crc32(0, reinterpret_cast<const Bytef*>(words.data()), 65536));
  state.SetBytesProcessed(int64_t(state.iterations()) * 65536);
}

int32_t KeepResult(pelst_hw*, const pelst_tlv_msg** results, pelst_mbx_info*) {
  return results[1] != nullptr ? 0 : -1;
}

void BM_SwitchTlvBuildParse(benchmark::State& state) {
  static const pelst_tlv_attr_rule rules[] = {{1, PELST_ATTR_STRING, 420}, {2, PELST_ATTR_UINT, 8},
                                              {3, PELST_ATTR_STRUCT, 64}, {0xFFFFFFFF, 0, 0}};
  static const pelst_msg_handler handlers[] = {{7, rules, KeepResult},
                                               {0xFFFFFFFF, nullptr, pelst_tlv_msg_error}};
  // 420 string bytes (106 words), a 64-bit value (3) and a 64-byte structure (17): 127 words.
  std::string text(419, 'x');
  uint32_t structure[16] = {};
  pelst_hw hw = {};
  uint32_t msg[128];
  for (auto _ : state) {
    pelst_tlv_msg_init(msg, 7);
    pelst_tlv_attr_put_null_string(msg, 1, text.c_str());
    pelst_tlv_attr_put_value(msg, 2, 0x0123456789ABCDEFull, 8);
    pelst_tlv_attr_put_le_struct(msg, 3, structure, sizeof(structure));
    benchmark::DoNotOptimize(pelst_tlv_msg_parse(&hw, msg, &hw.mbx, handlers));
  }
  state.counters["message_words"] = pelst_tlv_msg_words(msg);
}

void BM_Memcpy508(benchmark::State& state) {
  uint8_t from[508], to[508];
  std::memset(from, 0x5A, sizeof(from));
  for (auto _ : state) {
    std::memcpy(to, from, sizeof(to));
    benchmark::DoNotOptimize(to);
    benchmark::ClobberMemory();
  }
}

void BM_SwitchStatisticsUpdate(benchmark::State& state) {
  HWQ_ADAPTER_HANDLE handle = OpenCard(state, 0);
  if (handle == nullptr) return;
  sim::RegisterFile& registers = sim::FindSwitchHostModels(sim::Machine::Current())->Find(switchcard::kPfAt)->Registers();
  pelst_stats_block stats = {};
  pelst_hw* hw = PelstHw(handle);
  pelst_rebind_hw_stats(hw, &stats);
  for (auto _ : state) {
    // Traffic on every queue since the last update: each counter has moved.
    for (uint32_t q = 0; q < 128; ++q)
      for (uint32_t word : {0x8009u, 0x800Au, 0x400Au, 0x400Bu, 0x400Cu})
        registers.Poke((word + 64 * q) * 4, registers.Peek((word + 64 * q) * 4) + 1);
    registers.EnableLog(true);
    registers.ClearLog();
    pelst_update_hw_stats(hw, &stats);
    uint64_t reads = 0;
    for (const sim::RegisterAccess& a : registers.Log()) reads += a.write ? 0 : 1;
    registers.EnableLog(false);
    // At least the two owner words and the seven counter words of a queue, each once.
    state.counters["register_reads_per_queue"] = double(reads) / 128;
    state.counters["minimum_per_queue"] = 9;
  }
  HwqReleaseAdapter(handle);
}

}  // namespace

BENCHMARK(BM_SwitchFlashRead)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwitchFlashBurstWrite)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwitchCrc16);
BENCHMARK(BM_ZlibCrc32);
BENCHMARK(BM_SwitchTlvBuildParse);
BENCHMARK(BM_Memcpy508);
BENCHMARK(BM_SwitchStatisticsUpdate)->Iterations(5);

BENCHMARK_MAIN();
