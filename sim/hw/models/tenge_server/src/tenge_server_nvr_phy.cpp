// The NVM interface of an outside PHY: SPI transfers that the control register starts, run on the
// PHY's serial flash pin by pin.
#include "sim/hw/models/tenge_server_nvr_phy.h"

namespace sim {

// Turns register writes into pin-level flash transfers. Offset, data and configuration writes just
// store their values; a control write with bit 15 set runs one transfer from them, so they have to
// be written first. The transfer normally ends before that write returns, leaving read data in the
// data registers and the offset moved on. Public methods take the mutex, and the Locked helpers
// count on it being held.
TengeNvrPhy::TengeNvrPhy(SerialFlashConfig flash, MicrosecondClock now_us)
    : flash_(std::move(flash), std::move(now_us)) {}

uint16_t TengeNvrPhy::Read(unsigned reg) {
  std::lock_guard<std::mutex> lock(mutex_);
  switch (reg) {
    case kControl: return control_;
    case kOffsetHigh: return offset_high_;
    case kOffsetLow: return offset_low_;
    case kDataHigh: return data_high_;
    case kDataLow: return data_low_;
    case kConfiguration: return configuration_;
    default: return 0;
  }
}

void TengeNvrPhy::Write(unsigned reg, uint16_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  switch (reg) {
    case kControl:
      if ((value & 0x8000) == 0) {
        control_ = value;
        return;
      }
      // Logged before the run, so Commands() also lists a command that SetNeverDone keeps from
      // finishing.
      commands_.push_back(value);
      // The start bit stays set and the flash is not touched, so a driver polling for the end
      // times out.
      if (never_done_) {
        control_ = value;
        return;
      }
      RunLocked(value);
      // Clears bits 15 and 8: a write of 0xC503 reads back as 0x4403, already finished.
      control_ = static_cast<uint16_t>(value & ~0x8100);
      return;
    case kOffsetHigh: offset_high_ = value; return;
    case kOffsetLow: offset_low_ = value; return;
    case kDataHigh: data_high_ = value; return;
    case kDataLow: data_low_ = value; return;
    case kConfiguration: configuration_ = value; return;
    default: return;
  }
}

// Mode 0: data set up while the clock is low, sampled on the rising edge; the part's output
// changes after the falling edge.
void TengeNvrPhy::ClockOutLocked(uint8_t byte) {
  for (int bit = 7; bit >= 0; --bit) {
    const bool level = ((byte >> bit) & 1) != 0;
    flash_.Drive(false, false, level);
    flash_.Drive(false, true, level);
  }
  // Gives the last bit its falling edge; the part's first output bit is then ready for
  // ClockInLocked, which samples before it raises the clock.
  flash_.Drive(false, false, false);
}

uint8_t TengeNvrPhy::ClockInLocked() {
  uint8_t byte = 0;
  for (int bit = 7; bit >= 0; --bit) {
    byte = static_cast<uint8_t>(byte << 1 | (flash_.DataOut() ? 1 : 0));
    flash_.Drive(false, true, false);
    flash_.Drive(false, false, false);
  }
  return byte;
}

void TengeNvrPhy::RunLocked(uint16_t command) {
  const unsigned data = (configuration_ >> 8) & 7, dummy = (configuration_ >> 4) & 7;
  const unsigned address_bytes = configuration_ & 3;
  // The field goes up to 7, but the two data registers hold four bytes.
  const unsigned count = data > 4 ? 4 : data;
  uint32_t offset = uint32_t{offset_high_} << 16 | offset_low_;
  // While an earlier command left the part selected, the opcode, address and dummy bytes are
  // skipped and the data carries on in the same transaction.
  if (!open_) {
    flash_.Drive(true, false, false);
    flash_.Drive(false, false, false);
    ClockOutLocked(static_cast<uint8_t>(command));
    for (unsigned i = address_bytes; i > 0; --i)
      ClockOutLocked(static_cast<uint8_t>(offset >> (8 * (i - 1))));
    for (unsigned i = 0; i < dummy; ++i) ClockOutLocked(0);
  }
  // Low byte first: data_low_ 0x2211 and data_high_ 0x4433 go out as 11 22 33 44. On a read, bytes
  // past count keep these old values.
  uint8_t bytes[4] = {static_cast<uint8_t>(data_low_), static_cast<uint8_t>(data_low_ >> 8),
                      static_cast<uint8_t>(data_high_), static_cast<uint8_t>(data_high_ >> 8)};
  const bool towards_flash = (command & 0x4000) != 0;
  for (unsigned i = 0; i < count; ++i) {
    if (towards_flash)
      ClockOutLocked(bytes[i]);
    else
      bytes[i] = ClockInLocked();
  }
  if (!towards_flash) {
    data_low_ = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    data_high_ = static_cast<uint16_t>(bytes[2] | bytes[3] << 8);
  }
  // Bit 10 keeps the part selected for the next command.
  open_ = (command & 0x0400) != 0;
  if (!open_) flash_.Drive(true, false, false);
  offset += count;
  offset_high_ = static_cast<uint16_t>(offset >> 16);
  offset_low_ = static_cast<uint16_t>(offset);
}

std::vector<uint16_t> TengeNvrPhy::Commands() {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

void TengeNvrPhy::SetNeverDone(bool never) {
  std::lock_guard<std::mutex> lock(mutex_);
  never_done_ = never;
}

}  // namespace sim
