// The checksummed 16-bit retimer and the port expander that resets it.
#include "sim/hw/blocks/i2c_retimer.h"

namespace sim {

// Answers a byte stream whose messages end in a ones' complement checksum, and separately watches
// a port expander's reset pin. A write message gathers in in_ through StreamWrite and takes effect
// only in StreamStop. A read message gathers its address the same way, then StreamAddressed checks
// it and queues in out_ the bytes that StreamRead hands out. The calls must therefore come in bus
// order.
uint8_t I2cRetimer::OnesComplementAdd(uint8_t a, uint8_t b) {
  unsigned sum = unsigned{a} + b;
  // The carry is added back: 0xF0 + 0x20 = 0x110 becomes 0x11. One fold is enough, as the largest
  // sum, 0x1FE, gives 0xFF.
  sum = (sum & 0xFF) + (sum >> 8);
  return static_cast<uint8_t>(sum);
}

uint16_t I2cRetimer::Register(uint16_t reg) {
  std::lock_guard<std::mutex> lock(retimer_mutex_);
  return regs_[reg];
}

void I2cRetimer::SetRegister(uint16_t reg, uint16_t value) {
  std::lock_guard<std::mutex> lock(retimer_mutex_);
  regs_[reg] = value;
}

void I2cRetimer::SetReady(bool ready) {
  std::lock_guard<std::mutex> lock(retimer_mutex_);
  ready_ = ready;
}

// Counts reads of register 0 since the last reset: with 2, the first two read 0 and the third
// gives the ready value, if the retimer is set ready.
void I2cRetimer::SetReadyAfterReads(unsigned reads) {
  std::lock_guard<std::mutex> lock(retimer_mutex_);
  ready_after_ = reads;
}

void I2cRetimer::Reset() {
  std::lock_guard<std::mutex> lock(retimer_mutex_);
  regs_.clear();
  reads_since_reset_ = 0;
  ++resets_;
}

unsigned I2cRetimer::Resets() {
  std::lock_guard<std::mutex> lock(retimer_mutex_);
  return resets_;
}

unsigned I2cRetimer::BadTransfers() {
  std::lock_guard<std::mutex> lock(retimer_mutex_);
  return bad_;
}

std::vector<std::pair<uint16_t, uint16_t>> I2cRetimer::RegisterWrites() {
  std::lock_guard<std::mutex> lock(retimer_mutex_);
  return writes_;
}

void I2cRetimer::ClearRegisterWrites() {
  std::lock_guard<std::mutex> lock(retimer_mutex_);
  writes_.clear();
}

void I2cRetimer::StreamAddressed(bool read) {
  std::lock_guard<std::mutex> lock(retimer_mutex_);
  out_.clear();
  out_next_ = 0;
  if (!read) {
    in_.clear();
    return;
  }
  // The read phase: the address bytes and their checksum came in the write phase before.
  if (in_.size() != 3 || (in_[0] & 1) == 0 ||
      static_cast<uint8_t>(~OnesComplementAdd(in_[0], in_[1])) != in_[2]) {
    ++bad_;
    // A non-empty out_ marks a read for StreamStop, which would otherwise judge the same bytes as
    // a write and count them bad twice.
    out_ = {0xFF, 0xFF, 0xFF};
    return;
  }
  // Bit 0 of the first byte is the read flag, not address: 0x05, 0xB0 gives 0x04 << 7 | 0xB0 =
  // 0x2B0.
  const uint16_t reg = static_cast<uint16_t>((in_[0] & 0xFE) << 7 | in_[1]);
  uint16_t value = regs_[reg];
  if (reg == 0) {
    ++reads_since_reset_;
    value = ready_ && reads_since_reset_ > ready_after_ ? kReadyValue : 0;
  }
  const uint8_t high = static_cast<uint8_t>(value >> 8), low = static_cast<uint8_t>(value);
  const uint8_t sum =
      OnesComplementAdd(OnesComplementAdd(OnesComplementAdd(in_[0], in_[1]), high), low);
  out_ = {high, low, static_cast<uint8_t>(~sum)};
}

void I2cRetimer::StreamWrite(uint8_t byte) {
  std::lock_guard<std::mutex> lock(retimer_mutex_);
  in_.push_back(byte);
}

uint8_t I2cRetimer::StreamRead() {
  std::lock_guard<std::mutex> lock(retimer_mutex_);
  return out_next_ < out_.size() ? out_[out_next_++] : 0xFF;
}

void I2cRetimer::StreamStop() {
  std::lock_guard<std::mutex> lock(retimer_mutex_);
  if (!out_.empty()) {  // the end of a read
    out_.clear();
    in_.clear();
    return;
  }
  if (in_.empty()) return;
  uint8_t sum = 0;
  for (size_t i = 0; i + 1 < in_.size(); ++i) sum = OnesComplementAdd(sum, in_[i]);
  // Writing 0x1234 to 0x2B0 takes 04 B0 12 34 05: the first four add up to 0xFA, whose complement
  // is 0x05.
  if (in_.size() != 5 || (in_[0] & 1) != 0 || static_cast<uint8_t>(~sum) != in_[4]) {
    ++bad_;
  } else {
    const uint16_t reg = static_cast<uint16_t>((in_[0] & 0xFE) << 7 | in_[1]);
    const uint16_t value = static_cast<uint16_t>(in_[2] << 8 | in_[3]);
    // The lane command registers (x2B0) take their command at once and read 0 again.
    regs_[reg] = (reg & 0x07FF) == 0x02B0 ? 0 : value;
    writes_.push_back({reg, value});
  }
  in_.clear();
}

void I2cPortExpander::OnResetPulse(std::function<void()> action) {
  on_pulse_ = std::move(action);
}

void I2cPortExpander::WriteRegister(uint8_t reg, uint8_t value) {
  I2cRegisterDevice::WriteRegister(reg, value);
  // Looked at after the base class has stored the value. A clear direction bit means output, and a
  // pulse counts only when the pin was driven low and is then driven high.
  const bool output = (Peek(kDirection) & kRetimerResetPin) == 0;
  const bool high = (Peek(kOutput) & kRetimerResetPin) != 0;
  if (output && !high) {
    low_seen_ = true;
  } else if (low_seen_ && output && high) {
    low_seen_ = false;
    if (on_pulse_) on_pulse_();
  }
}

}  // namespace sim
