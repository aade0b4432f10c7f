// The 10 GbE server NIC model's IPsec tables, flow director and time sync (see the header).
#include "sim/hw/models/tenge_server_security.h"

namespace sim {

namespace {

// Gives the IPsec, flow director and time registers their behaviour through hooks. Software fills
// data registers and then writes a command register, whose hook moves an entry between those
// registers and the tables kept here and clears the command bits to show that it is done. The
// clock is not ticked but brought up to date whenever it is used, also by SeeFrame, which latches
// it for time sync frames. One mutex guards the tables and the clock.
constexpr uint64_t kSecStoreBit = 1ull << 31, kSecLoadBit = 1ull << 30;
// The 1000 between microseconds and nanoseconds is divided out here, so TimeLocked multiplies
// smaller numbers. This is exact only if kUnitsPerNanosecond is a multiple of 1000.
constexpr uint32_t kSecUsDivisor = tgsec::kUnitsPerNanosecond / 1000;  // per microsecond

uint32_t SecPeek(RegisterFile& file, uint32_t offset) {
  return static_cast<uint32_t>(file.Peek(offset));
}

// The EtherType after the addresses, behind one VLAN tag at most.
bool SecIsTimeSyncFrame(const std::vector<uint8_t>& frame, size_t* message) {
  // Two 6-byte addresses come first. The message then starts at byte 14, or at 18 behind a VLAN
  // tag.
  size_t at = 12;
  if (frame.size() >= at + 2 && frame[at] == 0x81 && frame[at + 1] == 0x00) at += 4;
  if (frame.size() < at + 2 || frame[at] != 0x88 || frame[at + 1] != 0xF7) return false;
  *message = at + 2;
  return true;
}

}  // namespace

void TengeSecurity::Declare(std::vector<RegisterDef>& table) {
  table.push_back({.name = "IPSTXIDX",
                   .offset = tgsec::kTxSaCommand,
                   .on_write = [this](RegisterFile&, uint64_t, uint64_t v) { TxCommand(v); }});
  table.push_back({.name = "IPSRXIDX",
                   .offset = tgsec::kRxCommand,
                   .on_write = [this](RegisterFile&, uint64_t, uint64_t v) { RxCommand(v); }});
  table.push_back({.name = "FDIRCTRL",
                   .offset = tgsec::kFdirControl,
                   .on_write = [](RegisterFile& file, uint64_t, uint64_t v) {
                     // Bit 3 is set by the write itself, so a driver waiting for it finds it at
                     // the first read.
                     file.Poke(tgsec::kFdirControl, v | 0x8);
                   }});
  table.push_back({.name = "FDIRCMD",
                   .offset = tgsec::kFdirCommand,
                   .on_write = [this](RegisterFile&, uint64_t, uint64_t v) { FdirCommand(v); }});
  table.push_back({.name = "FDIRFREE",
                   .offset = tgsec::kFdirFree,
                   .write_mask = 0,
                   .on_read = [this](RegisterFile&, uint64_t) {
                     std::lock_guard<std::mutex> lock(mutex_);
                     return uint64_t{fdir_.size()};
                   }});
  table.push_back({.name = "SYSTIML",
                   .offset = tgsec::kTimeLow,
                   .on_read = [this](RegisterFile&, uint64_t) {
                     std::lock_guard<std::mutex> lock(mutex_);
                     const uint64_t now = TimeLocked();
                     // Saves the high half that belongs to this low half, so software must read
                     // SYSTIML first. At 0x1FFFFFFFF the pair reads 0xFFFFFFFF and 1, even if the
                     // clock has passed 0x200000000 in between.
                     latched_high_ = static_cast<uint32_t>(now >> 32);
                     return now & 0xFFFFFFFF;
                   },
                   .on_write = [this](RegisterFile&, uint64_t, uint64_t v) {
                     std::lock_guard<std::mutex> lock(mutex_);
                     // Replaces the low half of the present time and keeps its high half; SYSTIMH
                     // does the reverse.
                     time_ = (TimeLocked() & ~0xFFFFFFFFull) | (v & 0xFFFFFFFF);
                   }});
  table.push_back({.name = "SYSTIMH",
                   .offset = tgsec::kTimeHigh,
                   .on_read = [this](RegisterFile&, uint64_t) {
                     std::lock_guard<std::mutex> lock(mutex_);
                     return uint64_t{latched_high_};
                   },
                   .on_write = [this](RegisterFile&, uint64_t, uint64_t v) {
                     std::lock_guard<std::mutex> lock(mutex_);
                     time_ = (TimeLocked() & 0xFFFFFFFF) | (v & 0xFFFFFFFF) << 32;
                   }});
  table.push_back({.name = "TIMINCA",
                   .offset = tgsec::kIncrement,
                   .on_write = [this](RegisterFile&, uint64_t, uint64_t v) {
                     // The time up to now has to be added at the old rate before the rate changes.
                     std::lock_guard<std::mutex> lock(mutex_);
                     (void)TimeLocked();
                     // Without bit 24 the increment is 0, which stops the clock.
                     increment_ = (v & 0x01000000) != 0 ? static_cast<uint32_t>(v & 0xFFFFFF) : 0;
                   }});
  table.push_back({.name = "TIMADJL",
                   .offset = tgsec::kAdjustLow,
                   .on_write = [this](RegisterFile&, uint64_t, uint64_t v) {
                     // With t106_adjust_ set, this write makes the adjustment alone; otherwise the
                     // value just stays stored until TIMADJH is written.
                     if (!t106_adjust_) return;
                     std::lock_guard<std::mutex> lock(mutex_);
                     // Bits 0-29 are the size and bit 31 the sign: 0x80000064 takes 100 off the
                     // time.
                     const uint64_t size = v & 0x3FFFFFFF;
                     time_ = (v & 0x80000000) != 0 ? TimeLocked() - size : TimeLocked() + size;
                   }});
  table.push_back({.name = "TIMADJH",
                   .offset = tgsec::kAdjustHigh,
                   .on_write = [this](RegisterFile& file, uint64_t, uint64_t v) {
                     if (t106_adjust_) return;
                     // The low word comes from the stored register, so TIMADJL has to be written
                     // before TIMADJH.
                     const uint64_t size =
                         (v & 0x7FFFFFFF) << 32 | SecPeek(file, tgsec::kAdjustLow);
                     std::lock_guard<std::mutex> lock(mutex_);
                     time_ = (v & 0x80000000) != 0 ? TimeLocked() - size : TimeLocked() + size;
                   }});
  // Reading a latch's high word frees it.
  table.push_back({.name = "TXSTMPH",
                   .offset = tgsec::kTxTsHigh,
                   .on_read = [](RegisterFile& file, uint64_t stored) {
                     // Software should read the low word first: once bit 0 is clear, the next
                     // frame may overwrite both.
                     file.ClearBits(tgsec::kTxTsControl, 1);
                     return stored;
                   }});
  table.push_back({.name = "RXSTMPH",
                   .offset = tgsec::kRxTsHigh,
                   .on_read = [](RegisterFile& file, uint64_t stored) {
                     file.ClearBits(tgsec::kRxTsControl, 1);
                     return stored;
                   }});
  // The latched bit is the MAC's own.
  for (uint32_t control : {tgsec::kTxTsControl, tgsec::kRxTsControl})
    table.push_back({.name = control == tgsec::kTxTsControl ? "TSYNCTXCTL" : "TSYNCRXCTL",
                     .offset = control,
                     .write_mask = 0xFFFFFFFE});
}

void TengeSecurity::TxCommand(uint64_t value) {
  if ((value & kSecStoreBit) == 0) return;
  // Ten bits from bit 3 up: 0x80000028 stores entry 5.
  const uint32_t index = static_cast<uint32_t>(value >> 3) & 0x3FF;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    TengeIpsecTxEntry& entry = tx_[index];
    entry.salt = SecPeek(registers_, tgsec::kTxSalt);
    for (uint32_t w = 0; w < 4; ++w) entry.key[w] = SecPeek(registers_, tgsec::kTxKey + 4 * w);
  }
  // The cleared store bit tells software that the entry is taken.
  registers_.Poke(tgsec::kTxSaCommand, value & ~kSecStoreBit);
}

void TengeSecurity::RxCommand(uint64_t value) {
  const bool store = (value & kSecStoreBit) != 0, load = (value & kSecLoadBit) != 0;
  if (!store && !load) return;
  // Bits 1-2 choose the table: 1 for addresses, 2 for SPIs, 3 for keys. 0x8000002C stores SPI
  // entry 5. Table 0 moves nothing, but the command still completes.
  const uint32_t table = static_cast<uint32_t>(value >> 1) & 3;
  const uint32_t index = static_cast<uint32_t>(value >> 3) & 0x3FF;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The index can reach 1023, so it is checked against the size of the address table; past the
    // end nothing moves.
    if (table == 1 && index < tgsec::kIpEntries) {
      for (uint32_t w = 0; w < 4; ++w) {
        uint32_t& word = ip_[index].address[w];
        if (store) word = SecPeek(registers_, tgsec::kRxAddress + 4 * w);
        if (load) registers_.Poke(tgsec::kRxAddress + 4 * w, word);
      }
    } else if (table == 2) {
      TengeIpsecSpiEntry& entry = spi_[index];
      if (store) {
        entry.spi = SecPeek(registers_, tgsec::kRxSpi);
        entry.ip_index = SecPeek(registers_, tgsec::kRxIpIndex);
      } else {
        registers_.Poke(tgsec::kRxSpi, entry.spi);
        registers_.Poke(tgsec::kRxIpIndex, entry.ip_index);
      }
    } else if (table == 3) {
      TengeIpsecKeyEntry& entry = key_[index];
      if (store) {
        for (uint32_t w = 0; w < 4; ++w) entry.key[w] = SecPeek(registers_, tgsec::kRxKey + 4 * w);
        entry.salt = SecPeek(registers_, tgsec::kRxSalt);
        entry.mode = SecPeek(registers_, tgsec::kRxMode);
      } else {
        for (uint32_t w = 0; w < 4; ++w) registers_.Poke(tgsec::kRxKey + 4 * w, entry.key[w]);
        registers_.Poke(tgsec::kRxSalt, entry.salt);
        registers_.Poke(tgsec::kRxMode, entry.mode);
      }
    }
  }
  registers_.Poke(tgsec::kRxCommand, value & ~(kSecStoreBit | kSecLoadBit));
}

void TengeSecurity::FdirCommand(uint64_t value) {
  const uint32_t hash = SecPeek(registers_, tgsec::kFdirHash);
  uint64_t result = value;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Bit 8 empties the filters before the command in bits 0-1 runs, so 0x101 clears them all and
    // then adds one. This happens even while the table is set busy.
    if ((value & 0x100) != 0) fdir_.clear();
    if (fdir_busy_) return;  // bits 0-1 stay set: the command never completes
    switch (value & 3) {
      case 1: {
        TengeFdirFilter filter;
        filter.command = static_cast<uint32_t>(value);
        for (uint32_t w = 0; w < 4; ++w)
          filter.fields[w] = SecPeek(registers_, tgsec::kFdirFields + 4 * w);
        // The hash is the key, so adding a filter with the same hash replaces the earlier one.
        fdir_[hash] = filter;
        break;
      }
      case 2:
        fdir_.erase(hash);
        break;
      case 3:
        // Bit 2 in the value written back tells that the hash was found.
        if (fdir_.count(hash) != 0) result |= 0x4;
        break;
      default:
        break;
    }
  }
  registers_.Poke(tgsec::kFdirCommand, result & ~uint64_t{3});
}

// Adds the time since the last call to time_ at the present rate. The caller must hold mutex_.
uint64_t TengeSecurity::TimeLocked() {
  const uint64_t now_us = registers_.NowUs();
  if (now_us > time_at_us_ && increment_ != 0) {
    // Whole microseconds at a time, so that the product cannot overflow.
    uint64_t elapsed = now_us - time_at_us_;
    while (elapsed != 0) {
      // A step is at most 2^32 and the increment below 2^24, so the product stays within 2^56.
      const uint64_t step = elapsed < (1ull << 32) ? elapsed : (1ull << 32);
      const uint64_t units = step * increment_ + fraction_;
      time_ += units / kSecUsDivisor;
      // The remainder is carried to the next call; without it, frequent reads would round time
      // away and slow the clock.
      fraction_ = units % kSecUsDivisor;
      elapsed -= step;
    }
  }
  // Moved on even while the clock is stopped, so the stopped time is not added once an increment
  // is set.
  time_at_us_ = now_us;
  return time_;
}

void TengeSecurity::Latch(uint32_t control, uint32_t low, uint32_t high, uint64_t time) {
  registers_.Poke(low, time & 0xFFFFFFFF);
  registers_.Poke(high, time >> 32);
  // Set last, so that software which sees the bit finds both words filled.
  registers_.SetBits(control, 1);
}

void TengeSecurity::SeeFrame(const std::vector<uint8_t>& frame, bool transmitted) {
  size_t message = 0;
  if (!SecIsTimeSyncFrame(frame, &message)) return;
  const uint32_t control = transmitted ? tgsec::kTxTsControl : tgsec::kRxTsControl;
  const uint32_t state = SecPeek(registers_, control);
  // Bit 4 enables the latch and bit 0 marks it full: an unread timestamp is kept, and later frames
  // go without one.
  if ((state & 0x10) == 0 || (state & 1) != 0) return;
  uint64_t now = 0;
  {
    // Released before Latch, which calls the register file.
    std::lock_guard<std::mutex> lock(mutex_);
    now = TimeLocked();
  }
  if (transmitted) {
    Latch(control, tgsec::kTxTsLow, tgsec::kTxTsHigh, now);
    return;
  }
  Latch(control, tgsec::kRxTsLow, tgsec::kRxTsHigh, now);
  // The message's sequence id (bytes 30-31 of the message).
  uint32_t sequence = 0;
  // A frame too short to hold the field reports sequence 0.
  if (frame.size() >= message + 32)
    sequence = uint32_t{frame[message + 30]} << 8 | frame[message + 31];
  registers_.Poke(tgsec::kRxTsSource, sequence << 16);
}

TengeIpsecIpEntry TengeSecurity::IpEntry(uint32_t k) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An index past the end gives an empty entry.
  return k < tgsec::kIpEntries ? ip_[k] : TengeIpsecIpEntry{};
}
TengeIpsecSpiEntry TengeSecurity::SpiEntry(uint32_t j) {
  std::lock_guard<std::mutex> lock(mutex_);
  return j < tgsec::kSaEntries ? spi_[j] : TengeIpsecSpiEntry{};
}
TengeIpsecKeyEntry TengeSecurity::KeyEntry(uint32_t j) {
  std::lock_guard<std::mutex> lock(mutex_);
  return j < tgsec::kSaEntries ? key_[j] : TengeIpsecKeyEntry{};
}
TengeIpsecTxEntry TengeSecurity::TxEntry(uint32_t i) {
  std::lock_guard<std::mutex> lock(mutex_);
  return i < tgsec::kSaEntries ? tx_[i] : TengeIpsecTxEntry{};
}
std::map<uint32_t, TengeFdirFilter> TengeSecurity::FdirFilters() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy, so the caller can look through it without the lock.
  return fdir_;
}
void TengeSecurity::SetFdirBusy(bool busy) {
  std::lock_guard<std::mutex> lock(mutex_);
  // While set, FdirCommand leaves the command bits standing, so a driver's wait runs out.
  fdir_busy_ = busy;
}
uint64_t TengeSecurity::SystemTime() {
  std::lock_guard<std::mutex> lock(mutex_);
  return TimeLocked();
}

}  // namespace sim
