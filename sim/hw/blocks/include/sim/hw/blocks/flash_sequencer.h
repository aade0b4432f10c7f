// The hardware flash sequencer of the newer NICs (control, data and byte-count registers), on
// the register-file framework, in front of a serial flash part.
//
// Time comes from an injectable `now_us` function (machine microseconds); the default is the
// host's steady clock. Tests pass the simulated machine's clock.
#pragma once
#include <cstdint>

#include "sim/hw/blocks/serial_flash.h"
#include "sim/hw/regfile.h"
#include "sim/machine/clock.h"

namespace sim {

struct FlashSequencerLayout {
  uint32_t control_register = 0x12048;
  uint32_t data_register = 0x1204C;
  uint32_t count_register = 0x12050;
  uint64_t bar_size = 0x20000;
};

struct FlashSequencerTiming {
  uint64_t read_dword_us = 1;
  uint64_t write_dword_us = 20;
  uint64_t sector_erase_us = 45000;
  uint64_t device_erase_us = 2000000;
};

// Control register: command in bits 24-27 (0 read, 1 write, 2 erase a 4 KB sector, 3 erase the
// device) with the address in bits 0-23; reads show bit 28 when the last command was accepted,
// bit 29 while the sequencer is busy, bit 30 when it is done and bit 31 when the whole command
// has finished.
class FlashSequencer {
 public:
  static constexpr uint32_t kAccepted = 1u << 28;
  static constexpr uint32_t kBusy = 1u << 29;
  static constexpr uint32_t kDone = 1u << 30;
  static constexpr uint32_t kFinished = 1u << 31;

  FlashSequencer(SerialFlashPart& part, FlashSequencerLayout layout = {},
                 FlashSequencerTiming timing = {}, MicrosecondClock now_us = {});

  RegisterFile& Registers() { return registers_; }
  const FlashSequencerLayout& Layout() const { return layout_; }
  void SetStuckBusy(bool stuck);
  // Commands the sequencer accepted, by command code (0 to 3).
  uint64_t Commands(uint32_t command) const { return commands_[command & 3]; }
  uint64_t RejectedCommands() const { return rejected_; }

 private:
  enum class Active { kNone, kRead, kWrite, kErase };
  bool BusyLocked();
  uint64_t ControlValue();
  void OnControlWrite(uint32_t value);
  uint32_t OnDataRead();
  void OnDataWrite(uint32_t value);

  SerialFlashPart& part_;
  FlashSequencerLayout layout_;
  FlashSequencerTiming timing_;
  MicrosecondClock now_us_;
  RegisterFile registers_;
  Active active_ = Active::kNone;
  uint32_t control_written_ = 0;
  bool accepted_ = false;
  uint32_t address_ = 0;
  uint32_t remaining_ = 0;
  uint32_t data_ = 0;
  uint64_t busy_until_us_ = 0;
  bool stuck_busy_ = false;
  uint64_t commands_[4] = {};
  uint64_t rejected_ = 0;
};

}  // namespace sim
