// A pluggable SFP module's identification EEPROM (the A0h page of SFF-8472) as a NIC's I2C
// command port reaches it: one byte per register at device address 0, in bits 0-7 of a word.
// Byte 0 is the identifier (3 SFP, 2 SFF), byte 6 the Ethernet compliance bits (bit 0
// 1000BASE-SX, 1 1000BASE-LX, 3 1000BASE-T, 5 100BASE-FX). An empty cage acknowledges nothing.
#pragma once
#include <array>
#include <cstdint>
#include <mutex>

#include "sim/hw/blocks/i2c_command_bus.h"

namespace sim {

class SfpModule : public I2cWordDevice {
 public:
  static constexpr unsigned kAddress = 0;
  static constexpr uint8_t kIdentifierSfp = 3, kIdentifierSff = 2;
  static constexpr uint8_t k1000BaseSx = 0x01, k1000BaseLx = 0x02, k1000BaseT = 0x08;
  static constexpr uint8_t k100BaseFx = 0x20;

  SfpModule(uint8_t identifier = kIdentifierSfp, uint8_t compliance = k1000BaseSx);

  bool Answers(unsigned address) override { return address == kAddress; }
  bool ReadWord(unsigned address, unsigned reg, uint16_t* wire) override;
  bool WriteWord(unsigned address, unsigned reg, uint16_t wire) override;

  // Model side.
  void SetPlugged(bool plugged);
  uint8_t Byte(unsigned offset);
  void SetByte(unsigned offset, uint8_t value);
  int Reads();

 private:
  std::mutex mutex_;
  std::array<uint8_t, 256> bytes_{};
  bool plugged_ = true;
  int reads_ = 0;
};

}  // namespace sim
