// A retimer and a port expander on a NIC's I2C bus.
//
// The retimer (8-bit address 0xBE) has 16-bit registers behind a 15-bit register address and
// checks every transfer with a one's-complement byte sum (carries added back, the byte sent is the
// complement of the sum):
//   write: address, hi, lo, value high, value low, checksum, stop
//   read:  address, hi | 1, lo, checksum, repeated start, address | 1, then it sends value high,
//          value low and its own checksum of hi, lo and the two value bytes
// where the register is (hi & 0xFE) << 7 | lo. A write whose checksum is wrong, or that ends
// early, changes nothing (and is counted). Register 0x0000 reads 0x03E5 once the part is ready
// (after `ready_after_reads` reads since power-up or reset; never while SetReady(false)).
// The lane command registers (0x12B0, 0x1AB0, 0x22B0, 0x2AB0, ...: low 11 bits 0x2B0) take a
// written command at once and read 0. Everything else is storage; a reset (the port expander's
// reset line released) clears it.
//
// The port expander (8-bit address 0xE0) has 8-bit registers behind the usual register pointer:
// register 1 output levels, register 3 directions (a clear bit is an output). Its pin 1 drives the
// retimer's reset line: the line going high again as an output after being driven low ends a
// reset pulse.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "sim/hw/blocks/i2c_bus.h"

namespace sim {

class I2cRetimer : public I2cRegisterDevice {
 public:
  static constexpr uint8_t kAddress = 0xBE;
  static constexpr uint16_t kReadyValue = 0x03E5;

  I2cRetimer() : I2cRegisterDevice(kAddress) {}
  // A part speaking the same transfers at another address.
  explicit I2cRetimer(uint8_t address) : I2cRegisterDevice(address) {}

  // One's-complement byte sum as the part computes it.
  static uint8_t OnesComplementAdd(uint8_t a, uint8_t b);

  // Model side.
  uint16_t Register(uint16_t reg);
  void SetRegister(uint16_t reg, uint16_t value);
  void SetReady(bool ready);
  void SetReadyAfterReads(unsigned reads);
  void Reset();
  unsigned Resets();
  unsigned BadTransfers();
  // Registers written, in order (register, value).
  std::vector<std::pair<uint16_t, uint16_t>> RegisterWrites();
  void ClearRegisterWrites();

  // Bus side.
  bool Streams() const override { return true; }
  void StreamAddressed(bool read) override;
  void StreamWrite(uint8_t byte) override;
  uint8_t StreamRead() override;
  void StreamStop() override;

 private:
  std::mutex retimer_mutex_;
  std::map<uint16_t, uint16_t> regs_;
  std::vector<uint8_t> in_;
  std::vector<uint8_t> out_;
  size_t out_next_ = 0;
  bool ready_ = true;
  unsigned ready_after_ = 0, reads_since_reset_ = 0;
  unsigned resets_ = 0, bad_ = 0;
  std::vector<std::pair<uint16_t, uint16_t>> writes_;
};

class I2cPortExpander : public I2cRegisterDevice {
 public:
  static constexpr uint8_t kAddress = 0xE0;
  static constexpr uint8_t kOutput = 1, kDirection = 3, kRetimerResetPin = 0x02;

  I2cPortExpander() : I2cRegisterDevice(kAddress) {
    Poke(kOutput, 0xFF);
    Poke(kDirection, 0xFF);
  }
  // Called (bus lock held) when a reset pulse on pin 1 ends.
  void OnResetPulse(std::function<void()> action);
  void WriteRegister(uint8_t reg, uint8_t value) override;

 private:
  std::function<void()> on_pulse_;
  bool low_seen_ = false;
};

}  // namespace sim
