// The gigabit server NIC's integrated NVM as one-time-programmable memory: programming can only
// set bits, a lock bit keeps its 8 bytes as they are, and nothing is programmed unless the
// programming control register holds the unlock value.
#include <string>
#include <vector>

#include "sim/hw/models/gigabit_server.h"

namespace sim {

// ---- Card ---------------------------------------------------------------------------------------

std::vector<uint32_t> GigabitCard::Invm() {
  std::lock_guard<std::mutex> lock(mutex_);
  return invm_;
}

uint32_t GigabitCard::OtpWord(uint32_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  return index < invm_.size() ? invm_[index] : 0;
}

uint32_t GigabitCard::ProgramOtpWord(uint32_t index, uint32_t bits) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index >= invm_.size()) return 0;
  // Two double words share a lock bit.
  if ((otp_locks_ & (1u << (index / 2))) == 0) invm_[index] |= bits;
  return invm_[index];
}

bool GigabitCard::OtpLocked(uint32_t lock) {
  std::lock_guard<std::mutex> guard(mutex_);
  return lock < gbreg::kOtpLockBits && (otp_locks_ & (1u << lock)) != 0;
}

void GigabitCard::LockOtp(uint32_t lock) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (lock < gbreg::kOtpLockBits) otp_locks_ |= 1u << lock;
}

// ---- Function -----------------------------------------------------------------------------------

// Runs under the register file's lock (a register hook).
uint64_t GigabitFunction::OtpControlStatus() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (otp_held_busy_) return gbreg::kOtpBusy;
  if (otp_busy_reads_ == 0) return gbreg::kOtpReady;
  --otp_busy_reads_;
  return gbreg::kOtpBusy;
}

void GigabitFunction::HoldOtpBusy(bool hold) {
  std::lock_guard<std::mutex> lock(mutex_);
  otp_held_busy_ = hold;
}

// Runs under the register file's lock: a write of a data register programs the bits it carries
// while the OTP is unlocked and the double word's lock bit is clear; the register keeps what the
// OTP holds, never the value written.
void GigabitFunction::ProgramOtp(uint32_t index, uint32_t old_value, uint32_t bits) {
  const uint32_t reg = gbreg::kInvm + 4 * index;
  const bool locked = (registers_.Peek(gbreg::kOtpLock + 4 * (index / 2)) & 1) != 0;
  if (registers_.Peek(gbreg::kOtpControl) != gbreg::kOtpUnlock || locked) {
    registers_.Poke(reg, old_value);
    return;
  }
  registers_.Poke(reg, old_value | bits);
  card_.ProgramOtpWord(index, bits);
  std::lock_guard<std::mutex> lock(mutex_);
  otp_busy_reads_ = gbreg::kOtpBusyReads;
}

void GigabitFunction::ProgramOtpLock(uint32_t lock, uint32_t old_value, uint32_t value) {
  const uint32_t reg = gbreg::kOtpLock + 4 * lock;
  if (registers_.Peek(gbreg::kOtpControl) != gbreg::kOtpUnlock || (value & 1) == 0) {
    registers_.Poke(reg, old_value);
    return;
  }
  registers_.Poke(reg, 1);
  card_.LockOtp(lock);
  std::lock_guard<std::mutex> guard(mutex_);
  otp_busy_reads_ = gbreg::kOtpBusyReads;
}

// The OTP is non-volatile: after a reset the registers show what the card's OTP holds.
void GigabitFunction::RestoreOtp() {
  for (uint32_t i = 0; i < gbreg::kOtpDwords; ++i)
    registers_.Poke(gbreg::kInvm + 4 * i, card_.OtpWord(i));
  for (uint32_t k = 0; k < gbreg::kOtpLockBits; ++k)
    registers_.Poke(gbreg::kOtpLock + 4 * k, card_.OtpLocked(k) ? 1 : 0);
}

void GigabitFunction::DeclareOtpRegisters(std::vector<RegisterDef>& table) {
  const std::vector<uint32_t> invm = card_.Invm();
  for (uint32_t i = 0; i < gbreg::kOtpDwords; ++i) {
    table.push_back({.name = "INVM_DATA",
                     .offset = gbreg::kInvm + 4 * i,
                     .reset = i < invm.size() ? invm[i] : 0,
                     .on_write = [this, i](RegisterFile&, uint64_t old_value, uint64_t now) {
                       ProgramOtp(i, static_cast<uint32_t>(old_value), static_cast<uint32_t>(now));
                     }});
  }
  for (uint32_t k = 0; k < gbreg::kOtpLockBits; ++k) {
    table.push_back({.name = "INVM_LOCK",
                     .offset = gbreg::kOtpLock + 4 * k,
                     .reset = card_.OtpLocked(k) ? 1u : 0u,
                     .on_write = [this, k](RegisterFile&, uint64_t old_value, uint64_t now) {
                       ProgramOtpLock(k, static_cast<uint32_t>(old_value),
                                      static_cast<uint32_t>(now));
                     }});
  }
  table.push_back({.name = "OTP_PROTECT", .offset = gbreg::kOtpProtection, .write_mask = 0});
  table.push_back({.name = "OTP_CTRL",
                   .offset = gbreg::kOtpControl,
                   .on_read = [this](RegisterFile&, uint64_t) { return OtpControlStatus(); }});
}

}  // namespace sim
