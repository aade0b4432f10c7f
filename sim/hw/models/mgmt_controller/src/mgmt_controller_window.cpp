// The controller's register window: the recovery timer (count at 88, control at 91) and the NMI
// control at 92. The count runs down in 128 ms steps of machine time; nothing ticks in between:
// every access works out where the count stands now, so virtual minutes cost no real time.
#include "sim/hw/models/mgmt_controller.h"

namespace sim {

namespace {

constexpr uint64_t kWindowCount = 88, kWindowControl = 91, kWindowNmiControl = 92;
constexpr uint64_t kTimerStepUs = 128000;

}  // namespace

void MgmtController::AdvanceRecoveryTimer(uint64_t now) {
  if (!timer_running_) return;
  const uint64_t steps = (now - timer_start_us_) / kTimerStepUs;
  if (steps < timer_count_) return;
  // Expired: the controller would recover the server here; the model records when.
  timer_expiries_us_.push_back(timer_start_us_ + timer_count_ * kTimerStepUs);
  timer_running_ = false;
  timer_count_ = 0;
}

uint8_t MgmtController::ReadRegister(uint64_t offset) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (offset == kWindowCount) {
    // Two reads of one address: the low byte (which latches the high byte), then the high byte.
    if (timer_high_next_read_) {
      timer_high_next_read_ = false;
      return timer_latched_high_;
    }
    const uint64_t now = now_us_();
    AdvanceRecoveryTimer(now);
    uint16_t count = timer_count_;
    if (timer_running_)
      count = static_cast<uint16_t>(timer_count_ - (now - timer_start_us_) / kTimerStepUs);
    timer_latched_high_ = static_cast<uint8_t>(count >> 8);
    timer_high_next_read_ = true;
    return static_cast<uint8_t>(count);
  }
  auto it = window_bytes_.find(offset);
  return it == window_bytes_.end() ? 0 : it->second;
}

void MgmtController::WriteRegister(uint64_t offset, uint8_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t now = now_us_();
  AdvanceRecoveryTimer(now);
  if (offset == kWindowCount) {
    // Low byte, then high byte; the high byte loads the count and starts the timer.
    timer_high_next_read_ = false;
    if (!timer_high_next_write_) {
      timer_low_written_ = value;
      timer_high_next_write_ = true;
      return;
    }
    timer_high_next_write_ = false;
    timer_count_ = static_cast<uint16_t>(value << 8 | timer_low_written_);
    timer_start_us_ = now;
    timer_running_ = timer_count_ != 0;
    return;
  }
  if (offset == kWindowControl) {
    timer_high_next_write_ = false;
    timer_high_next_read_ = false;
    if (value == 0 && timer_running_) {
      // Stopped: the count stays where it stood.
      timer_count_ =
          static_cast<uint16_t>(timer_count_ - (now - timer_start_us_) / kTimerStepUs);
      timer_running_ = false;
    }
  }
  window_bytes_[offset] = value;
}

RecoveryTimerState MgmtController::RecoveryTimer() {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t now = now_us_();
  AdvanceRecoveryTimer(now);
  RecoveryTimerState s;
  s.running = timer_running_;
  s.count = timer_running_
                ? static_cast<uint16_t>(timer_count_ - (now - timer_start_us_) / kTimerStepUs)
                : timer_count_;
  auto control = window_bytes_.find(kWindowControl);
  s.control = control == window_bytes_.end() ? 0 : control->second;
  auto nmi = window_bytes_.find(kWindowNmiControl);
  s.nmi_control = nmi == window_bytes_.end() ? 0 : nmi->second;
  s.expiries_us = timer_expiries_us_;
  return s;
}

}  // namespace sim
