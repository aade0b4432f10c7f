// A PHY on a clause-45 MDIO bus.
#include "sim/hw/blocks/clause45_phy.h"

#include <utility>

namespace sim {

// Models a register map reached in two steps over MDIO: an address cycle latches a register number
// per MMD, then read and write cycles act on the latched register, which does not advance by
// itself. Bus cycles count only while the PHY is present and the port matches, whereas Read and
// Write skip both checks. Both routes end in ReadLocked and WriteLocked, which run the
// self-clearing reset bit and the write log. The Locked methods expect mutex_ to be held; the
// constructor needs no lock because nobody else can see the object yet.
Clause45Phy::Clause45Phy(Clause45PhyConfig config) : config_(std::move(config)) {
  ResetLocked();
}

void Clause45Phy::MdioAddress(unsigned port, unsigned mmd, uint16_t reg) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (present_ && port == config_.address) latched_[mmd & 31] = reg;
}

void Clause45Phy::MdioWrite(unsigned port, unsigned mmd, uint16_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (present_ && port == config_.address) WriteLocked(mmd, latched_[mmd & 31], value);
}

uint16_t Clause45Phy::MdioRead(unsigned port, unsigned mmd) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An absent PHY or a foreign port reads as all ones, like an undriven bus.
  if (!present_ || port != config_.address) return 0xFFFF;
  return ReadLocked(mmd, latched_[mmd & 31]);
}

uint16_t Clause45Phy::Read(unsigned mmd, unsigned reg) {
  std::lock_guard<std::mutex> lock(mutex_);
  return ReadLocked(mmd, reg);
}

void Clause45Phy::Write(unsigned mmd, unsigned reg, uint16_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  WriteLocked(mmd, reg, value);
}

uint16_t Clause45Phy::ReadLocked(unsigned mmd, unsigned reg) {
  const uint32_t key = Key(mmd, reg);
  uint16_t& value = registers_[key];
  // The reset bit clears by being polled: with reset_reads at 3, two reads still show it and the
  // third returns it clear. With no count left, the first read clears it. While reset_stuck_ is
  // set the count stands still.
  if ((reg & 0xFFFF) == 0 && (value & kControlReset) != 0 && !reset_stuck_) {
    unsigned& left = resets_left_[key];
    if (left > 0) --left;
    if (left == 0) value &= static_cast<uint16_t>(~kControlReset);
  }
  return value;
}

void Clause45Phy::WriteLocked(unsigned mmd, unsigned reg, uint16_t value) {
  const uint32_t key = Key(mmd, reg);
  writes_.push_back({key, value});
  registers_[key] = value;
  if ((reg & 0xFFFF) == 0 && (value & kControlReset) != 0) resets_left_[key] = config_.reset_reads;
}

// Unlike Read, this neither advances a reset countdown nor creates an entry for an unknown
// register.
uint16_t Clause45Phy::Peek(unsigned mmd, unsigned reg) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = registers_.find(Key(mmd, reg));
  return it == registers_.end() ? 0 : it->second;
}

// Leaves no trace in the write log and starts no reset countdown.
void Clause45Phy::Poke(unsigned mmd, unsigned reg, uint16_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  registers_[Key(mmd, reg)] = value;
}

void Clause45Phy::SetIdentifier(uint32_t identifier) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The identifier goes into the configuration as well as the live registers, so it survives a
  // later reset.
  config_.identifier = identifier;
  registers_[Key(1, 2)] = static_cast<uint16_t>(identifier >> 16);
  registers_[Key(1, 3)] = static_cast<uint16_t>(identifier);
}

void Clause45Phy::SetAddress(unsigned address) {
  std::lock_guard<std::mutex> lock(mutex_);
  config_.address = address & 31;
}

unsigned Clause45Phy::Address() {
  std::lock_guard<std::mutex> lock(mutex_);
  return config_.address;
}

void Clause45Phy::SetPresent(bool present) {
  std::lock_guard<std::mutex> lock(mutex_);
  present_ = present;
}

void Clause45Phy::SetResetReads(unsigned reads) {
  std::lock_guard<std::mutex> lock(mutex_);
  config_.reset_reads = reads;
}

void Clause45Phy::SetResetStuck(bool stuck) {
  std::lock_guard<std::mutex> lock(mutex_);
  reset_stuck_ = stuck;
}

void Clause45Phy::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  ResetLocked();
}

void Clause45Phy::ResetLocked() {
  registers_ = config_.defaults;
  // Written after the defaults are copied, so the identifier wins over any default for these two
  // registers. The write log, presence and stuck setting are left as they were.
  registers_[Key(1, 2)] = static_cast<uint16_t>(config_.identifier >> 16);
  registers_[Key(1, 3)] = static_cast<uint16_t>(config_.identifier);
  resets_left_.clear();
  latched_.clear();
}

std::vector<Clause45Write> Clause45Phy::Writes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return writes_;
}

void Clause45Phy::ClearWrites() {
  std::lock_guard<std::mutex> lock(mutex_);
  writes_.clear();
}

}  // namespace sim
