// One 40 GbE port's IEEE 1588 clock on the machine clock: the system time advances at the rate
// its increment register gives (the reset increment is the nominal one: 1 ns per ns), reading the
// low word latches the high word, writes and adjustments move it; frames of EtherType 0x88F7
// latch transmit and receive time stamps while time stamping is on, and reading a latch's high
// word frees it.
#include "sim/hw/models/fortyge_server.h"

namespace sim {

namespace {

constexpr uint32_t kTmTimeLow = 0x1E4100, kTmTimeHigh = 0x1E4120, kTmAdjust = 0x1E4280;
constexpr uint32_t kTmIncrementLow = 0x1E4040, kTmIncrementHigh = 0x1E4060;
constexpr uint32_t kTmTxControl = 0x1E4200, kTmTxStatus = 0x1E4220;
constexpr uint32_t kTmTxLow = 0x1E41C0, kTmTxHigh = 0x1E41E0;
constexpr uint32_t kTmRxControl = 0x85020, kTmRxStatus = 0x85140;
constexpr uint32_t kTmRxLow = 0x850C0, kTmRxHigh = 0x85040;
constexpr uint64_t kTmNominalIncrement = (uint64_t{1600} << 33) / 1000;  // 1600 ps in 2^-33 ns
constexpr uint16_t kTmPtpType = 0x88F7;

}  // namespace

// The registers are read before the clock's lock is taken: register hooks hold the file's lock
// and then take the clock's.
uint64_t FortygeFunction::ClockNs() {
  const uint64_t increment = (registers_.Peek(kTmIncrementHigh) & 0x3F) << 32 |
                             (registers_.Peek(kTmIncrementLow) & 0xFFFFFFFFu);
  std::lock_guard<std::mutex> lock(clock_mutex_);
  const uint64_t now = registers_.NowUs();
  const double rate = static_cast<double>(increment) / static_cast<double>(kTmNominalIncrement);
  clock_base_ns_ +=
      static_cast<uint64_t>(static_cast<double>(now - clock_base_us_) * 1000.0 * rate);
  clock_base_us_ = now;
  return clock_base_ns_;
}

void FortygeFunction::SetClockNs(uint64_t ns) {
  std::lock_guard<std::mutex> lock(clock_mutex_);
  clock_base_us_ = registers_.NowUs();
  clock_base_ns_ = ns;
}

void FortygeFunction::AppendTimeSyncRegisters(std::vector<RegisterDef>& table) {
  table.push_back({.name = "PRTTSYN_INC_L",
                   .offset = kTmIncrementLow,
                   .reset = kTmNominalIncrement & 0xFFFFFFFFu});
  table.push_back({.name = "PRTTSYN_INC_H",
                   .offset = kTmIncrementHigh,
                   .reset = kTmNominalIncrement >> 32,
                   .write_mask = 0x3F});
  table.push_back({.name = "PRTTSYN_TIME_L",
                   .offset = kTmTimeLow,
                   .on_read =
                       [this](RegisterFile& file, uint64_t) {
                         const uint64_t ns = ClockNs();
                         file.Poke(kTmTimeHigh, ns >> 32);
                         return ns & 0xFFFFFFFFu;
                       },
                   .on_write =
                       [this](RegisterFile& file, uint64_t, uint64_t value) {
                         SetClockNs((file.Peek(kTmTimeHigh) & 0xFFFFFFFFu) << 32 | value);
                       }});
  table.push_back({.name = "PRTTSYN_TIME_H",
                   .offset = kTmTimeHigh,
                   .on_write =
                       [this](RegisterFile&, uint64_t, uint64_t value) {
                         SetClockNs((value & 0xFFFFFFFFu) << 32 | (ClockNs() & 0xFFFFFFFFu));
                       }});
  table.push_back({.name = "PRTTSYN_ADJ",
                   .offset = kTmAdjust,
                   .on_write =
                       [this](RegisterFile&, uint64_t, uint64_t value) {
                         const uint64_t magnitude = value & 0x7FFFFFFF;
                         const uint64_t now = ClockNs();
                         SetClockNs((value & 0x80000000u) != 0 ? now - magnitude : now + magnitude);
                       }});
  table.push_back({.name = "PRTTSYN_CTL1", .offset = kTmTxControl});
  table.push_back({.name = "PRTTSYN_STAT_0", .offset = kTmTxStatus, .write_mask = 0});
  table.push_back({.name = "PRTTSYN_TXTIME_L", .offset = kTmTxLow, .write_mask = 0});
  table.push_back({.name = "PRTTSYN_TXTIME_H",
                   .offset = kTmTxHigh,
                   .write_mask = 0,
                   .on_read = [](RegisterFile& file, uint64_t stored) {
                     file.ClearBits(kTmTxStatus, 0x10);
                     return stored;
                   }});
  table.push_back({.name = "PRTTSYN_RXCTL", .offset = kTmRxControl});
  table.push_back({.name = "PRTTSYN_STAT_1", .offset = kTmRxStatus, .write_mask = 0});
  for (uint32_t i = 0; i < 4; ++i) {
    table.push_back({.name = "PRTTSYN_RXTIME_L", .offset = kTmRxLow + 32 * i, .write_mask = 0});
    table.push_back({.name = "PRTTSYN_RXTIME_H",
                     .offset = kTmRxHigh + 32 * i,
                     .write_mask = 0,
                     .on_read = [i](RegisterFile& file, uint64_t stored) {
                       file.ClearBits(kTmRxStatus, 1u << i);
                       return stored;
                     }});
  }
}

// A frame seen by the port: a 1588 frame latches its time stamp when stamping is on and a latch
// is free.
void FortygeFunction::StampFrame(bool transmit, const std::vector<uint8_t>& frame) {
  if (frame.size() < 14 || (frame[12] << 8 | frame[13]) != kTmPtpType) return;
  if ((registers_.Peek(transmit ? kTmTxControl : kTmRxControl) & 0x80000000u) == 0) return;
  const uint64_t ns = ClockNs();
  if (transmit) {
    if ((registers_.Peek(kTmTxStatus) & 0x10) != 0) return;
    registers_.Poke(kTmTxLow, ns & 0xFFFFFFFFu);
    registers_.Poke(kTmTxHigh, ns >> 32);
    registers_.SetBits(kTmTxStatus, 0x10);
    return;
  }
  const uint64_t latched = registers_.Peek(kTmRxStatus) & 0xF;
  for (uint32_t i = 0; i < 4; ++i) {
    if ((latched >> i & 1) != 0) continue;
    registers_.Poke(kTmRxLow + 32 * i, ns & 0xFFFFFFFFu);
    registers_.Poke(kTmRxHigh + 32 * i, ns >> 32);
    registers_.SetBits(kTmRxStatus, 1u << i);
    return;
  }
}

}  // namespace sim
