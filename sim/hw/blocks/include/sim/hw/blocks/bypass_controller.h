// The bypass controller of a bypass NIC: a small controller beside the MAC that the host talks
// to with 32-bit frames over three pins (clock, data towards the controller, data from it).
// A frame starts when the host pulls the data line low while the clock is high and ends when it
// lets it rise while the clock is high; between the two the host clocks 32 command bits, most
// significant first, sampled at each rising clock edge, and reads one answer bit after each.
//
// Command word: bits 30-31 page, bit 29 write enable. Once the two page bits are in, the
// controller answers with the page's word (bits 29-0; the page bits it sends are 0):
//   page 0  status and controls; a write stores the command's bits 0-28 and raises state bit 2
//           (0x4), unless the controller is told never to confirm
//   page 1  a 26-bit value (watchdog and timers); a write stores it
//   page 2  a write with an address in bits 8-15 latches that EEPROM byte; every answer carries
//           the byte last latched in bits 0-7 and the page's word above them (bits 8-29: the
//           event log's head index in bits 20-27, as the model side sets it)
//   page 3  answers 0
// The controller takes a command only when the frame has exactly 32 bits.
#pragma once
#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace sim {

class BypassController {
 public:
  // The pin bits of the host's pin register.
  struct Pins {
    uint32_t clock;
    uint32_t to_controller;
    uint32_t from_controller;
  };
  explicit BypassController(Pins pins) : pins_(pins) {}

  // Host side: every value the host writes to its pin register, and the answer bit it reads.
  void PinsWritten(uint32_t value);
  // The pin register as the host reads it: `value` with the controller's line in place of the
  // `from_controller` bit (an input pin reads the line, whatever was written to it).
  uint32_t PinsRead(uint32_t value);

  // Model side.
  void SetPageWord(unsigned page, uint32_t word);
  uint32_t PageWord(unsigned page);
  void SetEepromByte(uint8_t address, uint8_t value);
  void SetNeverConfirm(bool never);
  std::vector<uint32_t> Commands();  // complete frames taken, in order

 private:
  void Commit(uint32_t command);

  const Pins pins_;
  std::mutex mutex_;
  bool clock_ = false, data_ = true, in_frame_ = false, out_ = false;
  int bits_ = 0;
  uint32_t shift_ = 0, answer_ = 0;
  std::array<uint32_t, 4> pages_{};
  std::array<uint8_t, 256> eeprom_{};
  uint8_t latched_ = 0;
  bool never_confirm_ = false;
  std::vector<uint32_t> commands_;
};

}  // namespace sim
