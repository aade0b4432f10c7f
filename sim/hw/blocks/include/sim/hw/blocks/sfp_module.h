// A pluggable SFP module's identification EEPROM (the A0h page of SFF-8472) as a NIC's I2C
// command port reaches it: one byte per register at device address 0, in bits 0-7 of a word.
// Byte 0 is the identifier (3 SFP, 2 SFF), byte 6 the Ethernet compliance bits (bit 0
// 1000BASE-SX, 1 1000BASE-LX, 3 1000BASE-T, 5 100BASE-FX). An empty cage acknowledges nothing.
//
// On a bit-banged bus (i2c_bus.h) the module answers at two 8-bit addresses: 0xA0, the
// identification page (a QSFP module keeps its upper page 00h at bytes 128-255 of it), and 0xA2,
// the diagnostics page of SFF-8472 (soft rate select: bit 3 of bytes 0x6E and 0x76). Either page
// can be told to acknowledge nothing while the module stays plugged.
#pragma once
#include <array>
#include <cstdint>
#include <mutex>

#include "sim/hw/blocks/i2c_bus.h"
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

  // The bit-banged bus's view: the device at 0xA0 or (any other address) 0xA2.
  static constexpr uint8_t kIdentificationPage = 0xA0, kDiagnosticsPage = 0xA2;
  I2cRegisterDevice& Page(uint8_t address);

  // Model side.
  void SetPlugged(bool plugged);
  void SetAcknowledge(bool acknowledge);  // false: present but deaf on both pages
  uint8_t Byte(unsigned offset);
  void SetByte(unsigned offset, uint8_t value);
  uint8_t DiagByte(unsigned offset);
  void SetDiagByte(unsigned offset, uint8_t value);
  int Reads();

 private:
  class BusPage : public I2cRegisterDevice {
   public:
    BusPage(SfpModule& module, uint8_t address) : I2cRegisterDevice(address), module_(module) {}
    uint8_t ReadRegister(uint8_t reg) override;
    void WriteRegister(uint8_t reg, uint8_t value) override;

   private:
    SfpModule& module_;
  };
  void UpdatePages();

  std::mutex mutex_;
  std::array<uint8_t, 256> bytes_{};
  std::array<uint8_t, 256> diag_{};
  bool plugged_ = true;
  bool acknowledge_ = true;
  int reads_ = 0;
  BusPage identification_{*this, kIdentificationPage};
  BusPage diagnostics_{*this, kDiagnosticsPage};
};

}  // namespace sim
