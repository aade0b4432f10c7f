// A serial (SPI) EEPROM of 16-bit words driven pin by pin.
#include "sim/hw/blocks/serial_eeprom.h"

#include <utility>

namespace sim {

SerialEepromStore VectorEepromStore(std::vector<uint16_t>& words) {
  return {[&words] { return static_cast<uint32_t>(words.size()); },
          [&words](uint32_t word) { return words[word]; },
          [&words](uint32_t word, uint16_t value) { words[word] = value; }};
}

SerialEeprom::SerialEeprom(SerialEepromStore store, unsigned address_bits, unsigned page_words)
    : store_(std::move(store)),
      address_bits_(address_bits == 8 ? 8 : 16),
      page_words_(page_words == 0 ? 1 : page_words) {}

// ---- Model side ---------------------------------------------------------------------------------

void SerialEeprom::SetAddressBits(unsigned bits) {
  std::lock_guard<std::mutex> lock(mutex_);
  address_bits_ = bits == 8 ? 8 : 16;
}

unsigned SerialEeprom::AddressBits() {
  std::lock_guard<std::mutex> lock(mutex_);
  return address_bits_;
}

void SerialEeprom::SetPageWords(unsigned words) {
  std::lock_guard<std::mutex> lock(mutex_);
  page_words_ = words == 0 ? 1 : words;
}

void SerialEeprom::SetBusyStatusReads(unsigned reads) {
  std::lock_guard<std::mutex> lock(mutex_);
  busy_status_reads_ = reads;
}

void SerialEeprom::SetWriteProtected(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  write_protected_ = on;
}

std::vector<SerialEepromCommand> SerialEeprom::Commands() {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

void SerialEeprom::ClearCommands() {
  std::lock_guard<std::mutex> lock(mutex_);
  commands_.clear();
}

uint64_t SerialEeprom::ClockEdges() {
  std::lock_guard<std::mutex> lock(mutex_);
  return clock_edges_;
}

// ---- Pin side -----------------------------------------------------------------------------------

void SerialEeprom::Drive(bool chip_select_high, bool clock, bool data_in) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool selected = !chip_select_high;
  if (selected && !selected_) BeginLocked();
  if (!selected && selected_) EndLocked();
  selected_ = selected;
  if (selected_ && clock && !clock_) RisingLocked(data_in);
  if (selected_ && !clock && clock_) FallingLocked();
  clock_ = clock;
}

bool SerialEeprom::DataOut() {
  std::lock_guard<std::mutex> lock(mutex_);
  return data_out_;
}

uint8_t SerialEeprom::ByteLocked(uint32_t address) {
  const uint32_t words = store_.words();
  if (words == 0) return 0xFF;
  const uint16_t word = store_.read((address / 2) % words);
  return static_cast<uint8_t>(address % 2 == 0 ? word : word >> 8);
}

void SerialEeprom::SetByteLocked(uint32_t address, uint8_t value) {
  const uint32_t words = store_.words();
  if (words == 0) return;
  const uint32_t index = (address / 2) % words;
  const uint16_t word = store_.read(index);
  store_.write(index, address % 2 == 0 ? static_cast<uint16_t>((word & 0xFF00) | value)
                                       : static_cast<uint16_t>((word & 0x00FF) | value << 8));
}

void SerialEeprom::BeginLocked() {
  phase_ = Phase::kCommand;
  shift_ = 0;
  bits_ = 0;
  out_bit_ = 0;
  data_.clear();
  data_out_ = true;
  have_opcode_ = false;
  address_ = 0;
}

void SerialEeprom::EndLocked() {
  data_out_ = true;
  if (!have_opcode_) return;  // nothing complete was sent
  const bool whole_bytes = bits_ == 0;
  if (phase_ == Phase::kData && write_enabled_ && !write_protected_ && !data_.empty() &&
      whole_bytes) {
    const uint32_t page_bytes = page_words_ * 2;
    const uint32_t base = address_ - address_ % page_bytes;
    for (uint32_t i = 0; i < data_.size(); ++i)
      SetByteLocked(base + (address_ % page_bytes + i) % page_bytes, data_[i]);
    write_enabled_ = false;
    busy_left_ = busy_status_reads_;
  }
  if (opcode_ == kWriteEnable) write_enabled_ = true;
  if (opcode_ == kWriteDisable) write_enabled_ = false;
  unsigned bytes = static_cast<unsigned>(data_.size());
  if (phase_ == Phase::kOut || phase_ == Phase::kStatus)
    bytes = static_cast<unsigned>(out_bit_ / 8);
  commands_.push_back({opcode_, address_, bytes});
  phase_ = Phase::kCommand;
  have_opcode_ = false;
}

void SerialEeprom::RisingLocked(bool in) {
  ++clock_edges_;
  if (phase_ == Phase::kOut || phase_ == Phase::kStatus || phase_ == Phase::kIgnore) return;
  shift_ = shift_ << 1 | (in ? 1u : 0u);
  ++bits_;
  if (phase_ == Phase::kCommand && bits_ == 8) {
    opcode_ = shift_ & 0xFF;
    have_opcode_ = true;
    shift_ = 0;
    bits_ = 0;
    // The ninth address bit rides on the read and write commands of an 8-bit part only.
    const unsigned base = address_bits_ == 8 ? (opcode_ & ~unsigned{kNinthAddressBit}) : opcode_;
    if (opcode_ == kReadStatus) {
      status_ = static_cast<uint8_t>((busy_left_ > 0 ? kStatusBusy : 0) |
                                     (write_enabled_ ? kStatusWriteEnabled : 0));
      if (busy_left_ > 0) --busy_left_;
      phase_ = Phase::kStatus;
    } else if (base == kRead || base == kWrite) {
      phase_ = Phase::kAddress;
    } else if (opcode_ != kWriteEnable && opcode_ != kWriteDisable) {
      phase_ = Phase::kIgnore;
    }
  } else if (phase_ == Phase::kAddress && bits_ == address_bits_) {
    address_ = shift_;
    if (address_bits_ == 8 && (opcode_ & kNinthAddressBit) != 0) address_ |= 0x100;
    shift_ = 0;
    bits_ = 0;
    const unsigned base = address_bits_ == 8 ? (opcode_ & ~unsigned{kNinthAddressBit}) : opcode_;
    phase_ = base == kRead ? Phase::kOut : Phase::kData;
  } else if (phase_ == Phase::kData && bits_ == 8) {
    data_.push_back(static_cast<uint8_t>(shift_));
    shift_ = 0;
    bits_ = 0;
  }
}

// Data out changes after the falling edge: the first bit of an answer follows the edge after
// the last bit of the command (or address) that asked for it.
void SerialEeprom::FallingLocked() {
  if (phase_ == Phase::kOut) {
    data_out_ =
        ((ByteLocked(address_ + static_cast<uint32_t>(out_bit_ / 8)) >> (7 - out_bit_ % 8)) & 1) !=
        0;
    ++out_bit_;
  } else if (phase_ == Phase::kStatus) {
    data_out_ = ((status_ >> (7 - out_bit_ % 8)) & 1) != 0;
    ++out_bit_;
  }
}

}  // namespace sim
