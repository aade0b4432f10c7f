// Hardware flash sequencer: commands with a 24-bit address in a control register, a byte count,
// and data moved 32 bits at a time through a data register.
#include <algorithm>

#include "sim/hw/blocks/flash_sequencer.h"

namespace sim {

// Software sets the byte count, writes command and address to the control register, then moves
// dwords through the data register. An empty clock falls back to HostMicroseconds. The handlers
// capture this, so the object must stay at one address while the registers are in use.
FlashSequencer::FlashSequencer(SerialFlashPart& part, FlashSequencerLayout layout,
                               FlashSequencerTiming timing, MicrosecondClock now_us)
    : part_(part),
      layout_(layout),
      timing_(timing),
      now_us_(now_us ? std::move(now_us) : MicrosecondClock(HostMicroseconds)),
      registers_("flash sequencer", layout.bar_size, now_us_) {
  RegisterDef control{.name = "flash sequencer control", .offset = layout_.control_register};
  control.on_read = [this](RegisterFile&, uint64_t) { return ControlValue(); };
  control.on_write = [this](RegisterFile&, uint64_t, uint64_t value) {
    OnControlWrite(static_cast<uint32_t>(value));
  };
  RegisterDef data{.name = "flash sequencer data", .offset = layout_.data_register};
  data.on_read = [this](RegisterFile&, uint64_t) -> uint64_t { return OnDataRead(); };
  data.on_write = [this](RegisterFile&, uint64_t, uint64_t value) {
    OnDataWrite(static_cast<uint32_t>(value));
  };
  // The byte count is a 12-bit field.
  RegisterDef count{
      .name = "flash sequencer count", .offset = layout_.count_register, .write_mask = 0xFFF};
  registers_.Declare(control);
  registers_.Declare(data);
  registers_.Declare(count);
}

bool FlashSequencer::BusyLocked() {
  return stuck_busy_ || now_us_() < busy_until_us_;
}

void FlashSequencer::SetStuckBusy(bool stuck) {
  stuck_busy_ = stuck;
}

// Status is worked out at each read because busy ends by time alone. Once it has ended, kDone
// means the current step is over and kFinished that no bytes remain: with a count of 8, one
// written dword leads to kDone without kFinished.
uint64_t FlashSequencer::ControlValue() {
  uint64_t value = control_written_ & 0x0FFFFFFFu;
  if (accepted_) value |= kAccepted;
  if (BusyLocked()) return value | kBusy;
  value |= kDone;
  if (active_ == Active::kNone || remaining_ == 0) value |= kFinished;
  return value;
}

void FlashSequencer::OnControlWrite(uint32_t value) {
  const uint32_t command = (value >> 24) & 0xF;
  const uint32_t address = value & 0xFFFFFF;
  control_written_ = value & 0x0FFFFFFFu;
  // A refused command leaves the current operation's address and remaining bytes alone. The check
  // also bounds the index into commands_.
  if (BusyLocked() || command > 3) {
    accepted_ = false;
    ++rejected_;
    return;
  }
  accepted_ = true;
  ++commands_[command];
  address_ = address;
  // The count is latched here, so software must set it before the command.
  remaining_ = static_cast<uint32_t>(registers_.Peek(layout_.count_register) & 0xFFF);
  switch (command) {
    case 0: {  // read: the first dword is fetched at once
      active_ = Active::kRead;
      // The preset stays in place when the part refuses the range, so such a read yields all ones.
      uint8_t bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
      part_.ControllerRead(address_, bytes, 4);
      data_ = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
              uint32_t{bytes[3]} << 24;
      busy_until_us_ = now_us_() + timing_.read_dword_us;
      break;
    }
    case 1:  // write: ready for the first data dword
      active_ = Active::kWrite;
      break;
    case 2:
      active_ = Active::kErase;
      remaining_ = 0;
      // Control value 0x02012345 carries address 0x012345; clearing its low 12 bits erases from
      // 0x012000.
      part_.ControllerErase(address_ & ~0xFFFu, 0x1000, timing_.sector_erase_us);
      busy_until_us_ = now_us_() + timing_.sector_erase_us;
      break;
    default:
      active_ = Active::kErase;
      remaining_ = 0;
      part_.ControllerErase(0, 0, timing_.device_erase_us);
      busy_until_us_ = now_us_() + timing_.device_erase_us;
      break;
  }
}

// Hands out the dword fetched earlier and fetches the following one. With a count of 6, the first
// read leaves 2 and fetches at address + 4, the second leaves 0 and fetches nothing, and further
// reads repeat that last dword.
uint32_t FlashSequencer::OnDataRead() {
  if (active_ != Active::kRead || remaining_ == 0) return data_;
  const uint32_t value = data_;
  const uint32_t taken = std::min<uint32_t>(4, remaining_);
  remaining_ -= taken;
  address_ += 4;
  if (remaining_ > 0) {
    uint8_t bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    part_.ControllerRead(address_, bytes, 4);
    data_ = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
            uint32_t{bytes[3]} << 24;
    busy_until_us_ = now_us_() + timing_.read_dword_us;
  }
  return value;
}

void FlashSequencer::OnDataWrite(uint32_t value) {
  // A refused dword leaves address_ and remaining_ alone, so software can write it again once busy
  // ends.
  if (active_ != Active::kWrite || remaining_ == 0 || BusyLocked()) {
    ++rejected_;
    return;
  }
  // The lowest byte goes to the lowest address. With 6 bytes left, the first dword programs 4 and
  // the second only its low 2.
  const uint32_t count = std::min<uint32_t>(4, remaining_);
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  part_.ControllerProgram(address_, bytes, count, timing_.write_dword_us);
  address_ += count;
  remaining_ -= count;
  busy_until_us_ = now_us_() + timing_.write_dword_us;
}

}  // namespace sim
