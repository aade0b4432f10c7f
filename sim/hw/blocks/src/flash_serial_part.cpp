// Serial (SPI) flash part: pin-level protocol, status and busy timing, program and erase.
#include <algorithm>

#include "sim/hw/blocks/serial_flash.h"

namespace sim {

namespace {

constexpr uint8_t kWriteEnableLatch = 0x02;
constexpr uint8_t kWritableStatusBits = 0xBC;  // block protection 2-5, status write protection 7

// Gives 16 bytes with high and low byte alternating, so 0x1234 becomes 12 34 12 34 and so on. A
// host that clocks past them reads the idle level.
std::vector<uint8_t> Repeated(uint16_t pair) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 8; ++i) {
    bytes.push_back(static_cast<uint8_t>(pair >> 8));
    bytes.push_back(static_cast<uint8_t>(pair & 0xFF));
  }
  return bytes;
}

// The frame must hold at least four bytes, opcode first and then the address from its high byte
// down; callers check the length.
uint32_t Address24(const std::vector<uint8_t>& frame) {
  return static_cast<uint32_t>(frame[1]) << 16 | static_cast<uint32_t>(frame[2]) << 8 | frame[3];
}

}  // namespace

SerialFlashPart::SerialFlashPart(SerialFlashConfig config, MicrosecondClock now_us)
    : config_(std::move(config)),
      now_us_(now_us ? std::move(now_us) : MicrosecondClock(HostMicroseconds)) {
  // Zero sizes become 1 because both values later feed divisors.
  if (config_.size == 0) config_.size = 1;
  if (config_.page_size == 0) config_.page_size = 1;
  binary_pages_ = config_.power_of_two_pages;
  // A page-addressed part keeps 528 bytes a page whatever its current page size.
  memory_.assign(config_.page_addressed ? PageCountLocked() * 528u : config_.size, 0xFF);
  // The mask leaves the write enable latch clear at power-up.
  status_ = config_.power_up_status & kWritableStatusBits;
  data_out_ = config_.idle_level;
}

// ---- Pins -------------------------------------------------------------------------------------

void SerialFlashPart::Drive(bool chip_select_high, bool clock, bool data_in) {
  // Chip select is handled before the clock, so an edge in the same call belongs to the new frame,
  // or is lost if the call deselects. Public methods take mutex_ and the Locked helpers rely on
  // it; std::mutex is not recursive, so a Locked helper must not call a public method.
  std::lock_guard<std::mutex> lock(mutex_);
  if (chip_select_high != cs_high_) {
    cs_high_ = chip_select_high;
    if (chip_select_high) {
      DeselectLocked();
    } else {
      SelectLocked();
    }
  }
  if (selected_ && clock != clock_) {
    if (clock) {
      // Rising edge: the part samples the data line.
      ++bit_count_;
      shift_ = static_cast<uint8_t>(shift_ << 1 | (data_in ? 1 : 0));
      if (bit_count_ % 8 == 0) ByteInLocked(shift_);
    } else if (output_ != Output::kNone) {
      // Falling edge: the part drives its next output bit.
      if (!output_started_) {
        output_started_ = true;
        output_position_ = 0;
      } else {
        ++output_position_;
      }
      data_out_ = OutputBitLocked(output_position_);
    }
  }
  // Tracked while deselected too, so selecting the part with the clock already high is not taken
  // for an edge.
  clock_ = clock;
}

bool SerialFlashPart::DataOut() {
  std::lock_guard<std::mutex> lock(mutex_);
  return selected_ ? data_out_ : config_.idle_level;
}

void SerialFlashPart::SelectLocked() {
  selected_ = true;
  shift_ = 0;
  bit_count_ = 0;
  frame_.clear();
  output_ = Output::kNone;
  output_started_ = false;
  output_position_ = 0;
  data_out_ = config_.idle_level;
  // Busy is latched here: a command sent to a busy part is refused as a whole, even if the busy
  // time runs out before the frame ends.
  busy_at_select_ = BusyLocked();
}

void SerialFlashPart::DeselectLocked() {
  if (!selected_) return;
  selected_ = false;
  // Fewer than eight clocks leave the frame empty, and such a selection is neither counted, acted
  // on nor logged.
  if (!frame_.empty()) {
    ++stats_.frames;
    FinishFrameLocked();
    // Ignored frames are logged too. bit_count_ includes the clocks spent on output, while frame_
    // stops growing once output starts.
    if (log_enabled_) log_.push_back({frame_, bit_count_});
  }
  output_ = Output::kNone;
  data_out_ = config_.idle_level;
}

void SerialFlashPart::StartOutputLocked(Output kind, std::vector<uint8_t> bytes) {
  output_ = kind;
  output_bytes_ = std::move(bytes);
  output_started_ = false;
}

// The byte is looked up again for each bit, so a host that keeps clocking a status read sees busy
// clear within the same frame. Bits go out from the highest down: position 10 is byte 1, bit 5.
bool SerialFlashPart::OutputBitLocked(uint64_t position) {
  const uint64_t index = position / 8;
  const int bit = 7 - static_cast<int>(position % 8);
  uint8_t byte = config_.idle_level ? 0xFF : 0x00;
  switch (output_) {
    case Output::kStatus:
      byte = config_.page_addressed ? PageStatusLocked()
                                    : static_cast<uint8_t>(status_ | (BusyLocked() ? 1 : 0));
      break;
    case Output::kBytes:
      if (index < output_bytes_.size()) byte = output_bytes_[index];
      break;
    case Output::kMemory:
      byte = memory_[IndexLocked(uint64_t{output_address_} + index)];
      break;
    case Output::kNone:
      break;
  }
  return (byte >> bit) & 1;
}

// A whole byte shifted in: commands that answer start their output here; the others act when
// the part is deselected.
void SerialFlashPart::ByteInLocked(uint8_t byte) {
  if (output_ != Output::kNone) return;  // the host clocks the answer out; input is don't-care
  frame_.push_back(byte);
  // A false return sends the identification opcode on to the switch below, which both kinds of
  // part share.
  if (config_.page_addressed && PageByteInLocked(byte)) return;
  const uint8_t opcode = frame_[0];
  const size_t n = frame_.size();
  if ((busy_at_select_ || stuck_busy_) && opcode != 0x05) return;  // only status while busy
  switch (opcode) {
    case 0x05:
      if (n == 1) StartOutputLocked(Output::kStatus);
      break;
    case 0x9F:
      if (n == 1 && config_.answers_jedec) {
        StartOutputLocked(Output::kBytes,
                          {config_.manufacturer, config_.device_type, config_.capacity});
      }
      break;
    case 0x15:
      if (n == 1 && config_.id_15) StartOutputLocked(Output::kBytes, Repeated(*config_.id_15));
      break;
    case 0x90:
      if (n == 4 && config_.id_90) StartOutputLocked(Output::kBytes, Repeated(*config_.id_90));
      break;
    case 0xAB:
      if (n == 4 && config_.id_ab) StartOutputLocked(Output::kBytes, Repeated(*config_.id_ab));
      break;
    case 0x03:
      if (n == 4) {
        output_address_ = Wrap(Address24(frame_));
        StartOutputLocked(Output::kMemory);
      }
      break;
    case 0x0B:
      // Unlike 0x03, this read takes a dummy byte after the address before data starts.
      if (n == 5) {
        output_address_ = Wrap(Address24(frame_));
        StartOutputLocked(Output::kMemory);
      }
      break;
    default:
      break;
  }
}

const SerialFlashEraseOp* SerialFlashPart::FindEraseLocked(uint8_t opcode) const {
  for (const SerialFlashEraseOp& op : config_.erase_ops) {
    if (op.opcode == opcode) return &op;
  }
  return nullptr;
}

// The commands that act when the frame ends.
void SerialFlashPart::FinishFrameLocked() {
  if (config_.page_addressed) {
    PageFinishFrameLocked();
    return;
  }
  const uint8_t opcode = frame_[0];
  const size_t n = frame_.size();
  const bool whole = bit_count_ % 8 == 0;
  const bool enabled = (status_ & kWriteEnableLatch) != 0;
  // Sector and block erases carry an address; a chip erase is the opcode alone.
  const SerialFlashEraseOp* erase = FindEraseLocked(opcode);
  // An erase of the wrong length no longer counts as one. Unless the opcode has another meaning
  // below, the frame then ends without raising the ignored count.
  if (erase != nullptr && n != (erase->size == 0 ? 1u : 4u)) erase = nullptr;
  const bool autoIncrement = config_.auto_increment && (opcode == 0xAD || opcode == 0xAF);
  const bool writes = erase != nullptr || autoIncrement || opcode == 0x01 || opcode == 0x02 ||
                      opcode == 0x06 || opcode == 0x04 || opcode == 0x50;
  if (!writes) return;
  if (busy_at_select_ || stuck_busy_) {
    ++stats_.ignored;
    return;
  }
  // The frame must end on a byte boundary: 9 clocks for a 0x06 cancel it.
  if (!whole) {
    ++stats_.ignored;
    return;
  }
  if (erase != nullptr) {
    if (!enabled || ProtectedLocked()) {
      status_ &= ~kWriteEnableLatch;  // a refused command still ends the write enable
      ++stats_.ignored;
      return;
    }
    if (erase->size == 0) {
      std::fill(memory_.begin(), memory_.end(), 0xFF);
      ++stats_.chip_erases;
    } else {
      const uint32_t unit = std::min(erase->size, config_.size);
      // The address may lie anywhere in the unit: with 0x1000-byte units, 0x12345 erases from
      // 0x12000. The end is clipped to the size of the part.
      const uint32_t base = Wrap(Address24(frame_)) / unit * unit;
      std::fill(memory_.begin() + base, memory_.begin() + std::min(base + unit, config_.size),
                0xFF);
      ++stats_.sector_erases;
    }
    status_ &= ~kWriteEnableLatch;
    SetBusyLocked(erase->time_us);
    return;
  }
  switch (opcode) {
    case 0x06:
      if (n == 1) status_ |= kWriteEnableLatch;
      return;
    case 0x04:
      // This also ends auto-increment mode, so the next 0xAD or 0xAF frame must carry an address
      // again.
      if (n == 1) {
        status_ &= ~kWriteEnableLatch;
        auto_increment_mode_ = false;
      }
      return;
    case 0x50:
      if (n == 1) status_write_enabled_ = true;
      return;
    case 0x01:
      // Either the write enable latch or the separate enable from 0x50 permits the write, and both
      // are spent by it.
      if (n < 2 || !(enabled || status_write_enabled_)) {
        ++stats_.ignored;
        return;
      }
      // A data byte of 0xFF stores 0xBC, because the remaining bits are not writable.
      status_ = static_cast<uint8_t>((status_ & 0x03 & ~kWriteEnableLatch) |
                                     (frame_[1] & kWritableStatusBits));
      status_write_enabled_ = false;
      ++stats_.status_writes;
      SetBusyLocked(config_.status_write_us);
      return;
    case 0x02: {
      if (n < 5 || !enabled || ProtectedLocked()) {
        status_ &= ~kWriteEnableLatch;
        ++stats_.ignored;
        return;
      }
      // The column wraps inside the page; later bytes replace earlier ones in the page buffer.
      const uint32_t page = std::min(config_.page_size, config_.size);
      const uint32_t address = Wrap(Address24(frame_));
      const uint32_t base = address / page * page;
      const uint32_t column = address - base;
      // Minus one marks a column that got no data; 0xFF could not, being a valid data byte. With
      // 256-byte pages, three bytes sent to 0x1FE go to 0x1FE, 0x1FF and 0x100.
      std::vector<int> buffer(page, -1);
      for (size_t i = 4; i < n; ++i) buffer[(column + (i - 4)) % page] = frame_[i];
      for (uint32_t c = 0; c < page; ++c) {
        if (buffer[c] < 0) continue;
        // Programming can only clear bits: 0xF0 programmed with 0x3C becomes 0x30. Getting ones
        // back takes an erase.
        memory_[base + c] &= static_cast<uint8_t>(buffer[c]);
        ++stats_.bytes_programmed;
      }
      ++stats_.page_programs;
      status_ &= ~kWriteEnableLatch;
      SetBusyLocked(config_.page_program_us);
      return;
    }
    default:
      break;
  }
  // Auto-address-increment: the first frame carries the address, the next ones only data.
  size_t first = 1;
  if (!auto_increment_mode_) {
    if (n < 5 || !enabled || ProtectedLocked()) {
      ++stats_.ignored;
      return;
    }
    auto_increment_address_ = Wrap(Address24(frame_));
    auto_increment_mode_ = true;
    first = 4;
  }
  const size_t count = n - first;
  if (count == 0 || (opcode == 0xAD && count != 2) || ProtectedLocked()) {
    ++stats_.ignored;
    return;
  }
  for (size_t i = first; i < n; ++i) {
    memory_[auto_increment_address_] &= frame_[i];
    // The address carries over to the next frame. The write enable latch stays set here, unlike
    // after a page program, until the host sends 0x04.
    auto_increment_address_ = Wrap(uint64_t{auto_increment_address_} + 1);
    ++stats_.bytes_programmed;
  }
  ++stats_.auto_increment_programs;
  SetBusyLocked(config_.auto_increment_us);
}

// ---- Status and time --------------------------------------------------------------------------

bool SerialFlashPart::BusyLocked() {
  return stuck_busy_ || now_us_() < busy_until_us_;
}

void SerialFlashPart::SetBusyLocked(uint64_t time_us) {
  if (time_us > 0) busy_until_us_ = now_us_() + time_us;
}

uint8_t SerialFlashPart::Status() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<uint8_t>(status_ | (BusyLocked() ? 1 : 0));
}

bool SerialFlashPart::Busy() {
  std::lock_guard<std::mutex> lock(mutex_);
  return BusyLocked();
}

void SerialFlashPart::SetStatus(uint8_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Bits 0 and 1 are kept, so setting protection bits does not disturb the write enable latch.
  status_ = static_cast<uint8_t>((status_ & 0x03) | (value & kWritableStatusBits));
}

void SerialFlashPart::SetStuckBusy(bool stuck) {
  std::lock_guard<std::mutex> lock(mutex_);
  stuck_busy_ = stuck;
}

// ---- Model side -------------------------------------------------------------------------------

std::vector<uint8_t> SerialFlashPart::Contents() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!config_.page_addressed) return memory_;
  std::vector<uint8_t> bytes(CapacityLocked());
  // Page-addressed contents come out in linear order, without the stored bytes beyond the current
  // page size.
  for (uint32_t i = 0; i < bytes.size(); ++i) bytes[i] = memory_[IndexLocked(i)];
  return bytes;
}

void SerialFlashPart::Load(uint32_t offset, const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Bytes are stored as given, without the AND of programming and regardless of busy or
  // protection.
  for (size_t i = 0; i < bytes.size(); ++i) memory_[IndexLocked(uint64_t{offset} + i)] = bytes[i];
}

void SerialFlashPart::Fill(uint8_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::fill(memory_.begin(), memory_.end(), value);
}

SerialFlashStats SerialFlashPart::Stats() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stats_;
}

void SerialFlashPart::EnableFrameLog(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  log_enabled_ = on;
}

std::vector<SerialFlashFrame> SerialFlashPart::Frames() {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

void SerialFlashPart::ClearFrameLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.clear();
}

// ---- Controller side --------------------------------------------------------------------------

bool SerialFlashPart::ControllerRead(uint32_t address, uint8_t* bytes, uint32_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The sum is 64 bits wide, so an address near the 32-bit limit cannot wrap around and pass the
  // check. On failure the buffer is left untouched. Busy does not stop a read.
  if (bytes == nullptr || uint64_t{address} + count > CapacityLocked()) return false;
  for (uint32_t i = 0; i < count; ++i) bytes[i] = memory_[IndexLocked(uint64_t{address} + i)];
  return true;
}

bool SerialFlashPart::ControllerProgram(uint32_t address, const uint8_t* bytes, uint32_t count,
                                        uint64_t time_us) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A refusal is all or nothing: a range running past the end programs no bytes. The write enable
  // latch is neither needed nor cleared on this path.
  if (bytes == nullptr || uint64_t{address} + count > config_.size || BusyLocked() ||
      ProtectedLocked()) {
    ++stats_.ignored;
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) memory_[address + i] &= bytes[i];
  stats_.bytes_programmed += count;
  ++stats_.controller_programs;
  SetBusyLocked(time_us);
  return true;
}

bool SerialFlashPart::ControllerErase(uint32_t address, uint32_t size, uint64_t time_us) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (BusyLocked() || ProtectedLocked() || (size != 0 && address >= config_.size)) {
    ++stats_.ignored;
    return false;
  }
  // Size 0 means the whole part, and the address is then not used. Otherwise the address rounds
  // down to a multiple of the size, as for an erase over the pins.
  if (size == 0) {
    std::fill(memory_.begin(), memory_.end(), 0xFF);
    ++stats_.chip_erases;
  } else {
    const uint32_t unit = std::min(size, config_.size);
    const uint32_t base = address / unit * unit;
    std::fill(memory_.begin() + base, memory_.begin() + std::min(base + unit, config_.size), 0xFF);
    ++stats_.sector_erases;
  }
  SetBusyLocked(time_us);
  return true;
}

}  // namespace sim
