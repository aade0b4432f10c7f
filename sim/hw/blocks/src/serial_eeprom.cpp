// A serial (SPI) EEPROM of 16-bit words driven pin by pin.
#include "sim/hw/blocks/serial_eeprom.h"

#include <utility>

namespace sim {

// Models the chip as a state machine clocked by pin levels. Drive turns level changes into select,
// deselect and clock edges; rising edges shift in opcode, address and data, and read data goes out
// on falling edges for SPI or rising edges for Microwire. Array writes and the command log wait
// for deselect. Methods ending in Locked rely on the caller holding mutex_, and the store
// callbacks run under it too, so they must not call back into the public methods. The store built
// here keeps a reference, so the vector must outlive it.
SerialEepromStore VectorEepromStore(std::vector<uint16_t>& words) {
  return {[&words] { return static_cast<uint32_t>(words.size()); },
          [&words](uint32_t word) { return words[word]; },
          [&words](uint32_t word, uint16_t value) { words[word] = value; }};
}

// A width other than 8 becomes 16, and a page of 0 words becomes 1 because EndLocked takes a
// remainder by the page size.
SerialEeprom::SerialEeprom(SerialEepromStore store, unsigned address_bits, unsigned page_words)
    : store_(std::move(store)),
      address_bits_(address_bits == 8 ? 8 : 16),
      page_words_(page_words == 0 ? 1 : page_words) {}

// ---- Model side ---------------------------------------------------------------------------------

void SerialEeprom::SetAddressBits(unsigned bits) {
  std::lock_guard<std::mutex> lock(mutex_);
  address_bits_ = bits == 8 ? 8 : 16;
}

// The width is clamped to 1..16, so 0 gives 1 and 20 gives 16. A later SetAddressBits would
// replace it with 8 or 16.
void SerialEeprom::SetMicrowire(unsigned address_bits) {
  std::lock_guard<std::mutex> lock(mutex_);
  microwire_ = true;
  address_bits_ = address_bits < 1 ? 1 : address_bits > 16 ? 16 : address_bits;
}

unsigned SerialEeprom::AddressBits() {
  std::lock_guard<std::mutex> lock(mutex_);
  return address_bits_;
}

void SerialEeprom::SetPageWords(unsigned words) {
  std::lock_guard<std::mutex> lock(mutex_);
  page_words_ = words == 0 ? 1 : words;
}

// The number is copied into busy_left_ when a write is carried out, so a change leaves a write
// cycle already running as it was.
void SerialEeprom::SetBusyStatusReads(unsigned reads) {
  std::lock_guard<std::mutex> lock(mutex_);
  busy_status_reads_ = reads;
}

// Protection is tested at deselect: the cells stay unchanged, but the command is still logged and
// the SPI write enable stays set.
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

// Counts rising edges seen while selected, including those whose input bit is ignored.
// ClearCommands does not reset it.
uint64_t SerialEeprom::ClockEdges() {
  std::lock_guard<std::mutex> lock(mutex_);
  return clock_edges_;
}

// ---- Pin side -----------------------------------------------------------------------------------

void SerialEeprom::Drive(bool chip_select_high, bool clock, bool data_in) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool selected = microwire_ ? chip_select_high : !chip_select_high;
  // Selection is settled before the clock, so a rise in the same call as the select already
  // belongs to the new command, and one in the same call as the deselect is dropped.
  if (selected && !selected_) BeginLocked();
  if (!selected && selected_) EndLocked();
  selected_ = selected;
  if (selected_ && clock && !clock_) RisingLocked(data_in);
  if (selected_ && !clock && clock_) FallingLocked();
  // Tracked while deselected too; otherwise selecting with the clock already high would look like
  // a rising edge.
  clock_ = clock;
}

bool SerialEeprom::DataOut() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A Microwire part answers ready/busy between commands while a write cycle runs.
  if (microwire_ && write_cycle_ && selected_ && phase_ == Phase::kCommand && bits_ == 0) {
    // Each poll uses up one busy answer: with busy_left_ at 2 the line reads 0, 0, then 1.
    // kNeverReady is not counted down, so that part stays busy.
    if (busy_left_ > 0) {
      if (busy_left_ != kNeverReady) --busy_left_;
      return false;
    }
    write_cycle_ = false;
    return true;
  }
  return data_out_;
}

// Even addresses are the low half of a word and odd ones the high half, so address 5 is the high
// byte of word 2. Addresses past the end wrap, and an empty store reads as 0xFF.
uint8_t SerialEeprom::ByteLocked(uint32_t address) {
  const uint32_t words = store_.words();
  if (words == 0) return 0xFF;
  const uint16_t word = store_.read((address / 2) % words);
  return static_cast<uint8_t>(address % 2 == 0 ? word : word >> 8);
}

void SerialEeprom::SetByteLocked(uint32_t address, uint8_t value) {
  const uint32_t words = store_.words();
  if (words == 0) return;
  // The word is read first so that its other half survives: 0xAB written to the odd address of
  // 0x1234 gives 0xAB34.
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
  // EndLocked tests this flag, so a select that ends before a full opcode leaves no log entry.
  have_opcode_ = false;
  address_ = 0;
}

void SerialEeprom::EndLocked() {
  data_out_ = true;
  if (!have_opcode_) return;  // nothing complete was sent
  if (microwire_) {
    MicrowireEndLocked();
    return;
  }
  // A deselect in the middle of a byte leaves bits_ nonzero, which drops the whole write, not just
  // the partial byte.
  const bool whole_bytes = bits_ == 0;
  if (phase_ == Phase::kData && write_enabled_ && !write_protected_ && !data_.empty() &&
      whole_bytes) {
    const uint32_t page_bytes = page_words_ * 2;
    // Data wraps inside its page. With 16-word pages, four bytes from address 30 land at 30, 31, 0
    // and 1.
    const uint32_t base = address_ - address_ % page_bytes;
    for (uint32_t i = 0; i < data_.size(); ++i)
      SetByteLocked(base + (address_ % page_bytes + i) % page_bytes, data_[i]);
    // A write that is carried out uses up the enable, so the next one needs a new kWriteEnable
    // command.
    write_enabled_ = false;
    busy_left_ = busy_status_reads_;
  }
  // Enable and disable act at deselect, not when their eighth bit arrives.
  if (opcode_ == kWriteEnable) write_enabled_ = true;
  if (opcode_ == kWriteDisable) write_enabled_ = false;
  unsigned bytes = static_cast<unsigned>(data_.size());
  // For answers the log counts whole bytes clocked out: 11 bits count as 1 byte.
  if (phase_ == Phase::kOut || phase_ == Phase::kStatus)
    bytes = static_cast<unsigned>(out_bit_ / 8);
  commands_.push_back({opcode_, address_, bytes});
  phase_ = Phase::kCommand;
  have_opcode_ = false;
}

void SerialEeprom::RisingLocked(bool in) {
  ++clock_edges_;
  if (microwire_) {
    MicrowireRisingLocked(in);
    return;
  }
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
      // The status byte is latched once per command, so clocking out further bytes repeats it. One
      // status command uses up one busy answer however long it lasts.
      status_ = static_cast<uint8_t>((busy_left_ > 0 ? kStatusBusy : 0) |
                                     (write_enabled_ ? kStatusWriteEnabled : 0));
      if (busy_left_ > 0) --busy_left_;
      phase_ = Phase::kStatus;
    } else if (base == kRead || base == kWrite) {
      phase_ = Phase::kAddress;
    } else if (opcode_ != kWriteEnable && opcode_ != kWriteDisable) {
      // Other opcodes swallow their bits until deselect, yet still reach the log.
      phase_ = Phase::kIgnore;
    }
  } else if (phase_ == Phase::kAddress && bits_ == address_bits_) {
    address_ = shift_;
    // On an 8-bit part, address byte 0x34 with the ninth bit set in the opcode becomes 0x134.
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
  if (microwire_) return;  // a Microwire part drives data out on the rising edge
  // Bits leave most significant first and the address runs on without page limits: out_bit_ 10 is
  // bit 5 of the second byte.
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

// ---- Microwire ----------------------------------------------------------------------------------

namespace {
constexpr unsigned kMicrowireRead = 0x6, kMicrowireWrite = 0x5, kMicrowireEnableGroup = 0x4;
}  // namespace

// Data out follows the rising edge: the edge that takes the last address bit of a read puts the
// dummy 0 on the line, each later edge the next data bit, most significant first.
void SerialEeprom::MicrowireRisingLocked(bool in) {
  if (phase_ == Phase::kOut) {
    const uint32_t words = store_.words();
    // Microwire addresses count words, so the read moves to the next word after 16 bits and wraps
    // at the end of the store.
    const uint32_t word = address_ + static_cast<uint32_t>(out_bit_ / 16);
    const uint16_t value = words == 0 ? 0xFFFF : store_.read(word % words);
    data_out_ = ((value >> (15 - out_bit_ % 16)) & 1) != 0;
    ++out_bit_;
    return;
  }
  if (phase_ == Phase::kIgnore) return;
  if (phase_ == Phase::kCommand && bits_ == 0 && !in) return;  // waiting for the start bit
  shift_ = shift_ << 1 | (in ? 1u : 0u);
  ++bits_;
  if (phase_ == Phase::kCommand && bits_ == 3) {
    // The start bit is part of the three bits kept, so start, 1, 0 gives 0x6, a read.
    opcode_ = shift_ & 0x7;
    have_opcode_ = true;
    shift_ = 0;
    bits_ = 0;
    phase_ = Phase::kAddress;
  } else if (phase_ == Phase::kAddress && bits_ == address_bits_) {
    address_ = shift_;
    shift_ = 0;
    bits_ = 0;
    if (opcode_ == kMicrowireRead) {
      phase_ = Phase::kOut;
      data_out_ = false;  // the dummy 0
    } else if (opcode_ == kMicrowireWrite) {
      phase_ = Phase::kData;
    } else {
      if (opcode_ == kMicrowireEnableGroup) {
        // The top two address bits choose within this group. With 6 address bits, 0x30 >> 4 is 3,
        // which enables writes and is logged as 0x13; 0 disables them, while 1 and 2 change
        // nothing here. This acts at the last address bit, without waiting for deselect.
        const unsigned select = address_bits_ >= 2 ? (address_ >> (address_bits_ - 2)) & 0x3 : 0;
        opcode_ = 0x10 | select;
        if (select == 0x3) erase_write_enabled_ = true;
        if (select == 0x0) erase_write_enabled_ = false;
      }
      phase_ = Phase::kIgnore;
    }
  } else if (phase_ == Phase::kData && bits_ == 16) {
    data_.push_back(static_cast<uint8_t>(shift_ >> 8));
    data_.push_back(static_cast<uint8_t>(shift_));
    shift_ = 0;
    bits_ = 0;
    // Further clocks are ignored, so extra bits neither add data nor cancel the write.
    phase_ = Phase::kIgnore;  // one word a command
  }
}

void SerialEeprom::MicrowireEndLocked() {
  unsigned bytes = static_cast<unsigned>(data_.size());
  // A partial word leaves data_ empty and writes nothing. Unlike the SPI enable,
  // erase_write_enabled_ stays set after a write.
  if (opcode_ == kMicrowireWrite && data_.size() == 2 && erase_write_enabled_ &&
      !write_protected_) {
    const uint32_t words = store_.words();
    if (words != 0) store_.write(address_ % words, static_cast<uint16_t>(data_[0] << 8 | data_[1]));
    // From the next select, DataOut answers busy or ready until a poll has seen ready.
    write_cycle_ = true;
    busy_left_ = busy_status_reads_;
  }
  if (phase_ == Phase::kOut) bytes = static_cast<unsigned>(out_bit_ / 8);
  commands_.push_back({opcode_, address_, bytes});
  phase_ = Phase::kCommand;
  have_opcode_ = false;
  shift_ = 0;
  bits_ = 0;
}

}  // namespace sim
