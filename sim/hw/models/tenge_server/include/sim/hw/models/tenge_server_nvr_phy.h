// The NVM interface of an outside PHY on a 10 GbE port: registers in the PHY's MMD 0x1E through
// which software runs SPI transfers on the PHY's own serial flash.
//   0x0100  control: a write with bit 15 set runs one transfer (bits 0-7 the SPI opcode, bit 14
//           data towards the flash, bit 10 keeps the part selected so the next transfer goes on
//           with its data alone) and reads back with bits 15 and 8 clear once it is done; other
//           writes are plain storage (bit 13 is the acquisition flag)
//   0x0102, 0x0103  offset, high and low word: the address bytes sent; it moves on by the data
//           byte count after every transfer
//   0x0104, 0x0105  data: byte 0 in 0x0105 bits 0-7, byte 1 in 0x0105 bits 8-15, bytes 2 and 3
//           in 0x0104; written bytes are sent, read bytes land here
//   0xC450  configuration: bits 8-10 data bytes (up to 4), 4-6 dummy bytes, 0-1 address bytes
// The flash is a sim/hw/blocks/serial_flash.h part, driven pin by pin (mode 0), so its write
// enable latch, status, page programs, erases and the page-addressed parts' 528-byte pages behave
// as the part's own.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "sim/hw/blocks/serial_flash.h"

namespace sim {

class TengeNvrPhy {
 public:
  static constexpr unsigned kMmd = 0x1E;
  static constexpr uint16_t kControl = 0x0100, kOffsetHigh = 0x0102, kOffsetLow = 0x0103;
  static constexpr uint16_t kDataHigh = 0x0104, kDataLow = 0x0105, kConfiguration = 0xC450;

  TengeNvrPhy(SerialFlashConfig flash, MicrosecondClock now_us);

  SerialFlashPart& Flash() { return flash_; }
  static bool Handles(unsigned reg) {
    return reg == kControl || (reg >= kOffsetHigh && reg <= kDataLow) || reg == kConfiguration;
  }
  uint16_t Read(unsigned reg);
  void Write(unsigned reg, uint16_t value);

  // Model side: every command word that started a transfer, and a control register whose start
  // bit never clears (the transfer is not run).
  std::vector<uint16_t> Commands();
  void SetNeverDone(bool never);

 private:
  void RunLocked(uint16_t command);
  void ClockOutLocked(uint8_t byte);
  uint8_t ClockInLocked();

  SerialFlashPart flash_;
  std::mutex mutex_;
  uint16_t control_ = 0, offset_high_ = 0, offset_low_ = 0, data_high_ = 0, data_low_ = 0;
  uint16_t configuration_ = 0;
  bool open_ = false;  // the part stays selected for the next transfer
  bool never_done_ = false;
  std::vector<uint16_t> commands_;
};

}  // namespace sim
