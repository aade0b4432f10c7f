// The command-level I2C port of the gigabit MACs (I2CCMD): one register write starts a 16-bit
// read or write of a device register, the register shows ready when the transfer is done.
//   bits 0-15 data, 16-23 register, 24-26 device address, 27 read (else write),
//   29 ready, 31 error (the device did not acknowledge)
// Devices on the port: an SFP module's identification bytes at address 0 (sfp_module.h), PHYs
// reached over I2C at their addresses (i2c_phy.h), or, in test rigs, a plain store of words.
// Data travel as the wire carries them: the first byte received in bits 0-7.
//
// The transfer completes on the n-th read of the register after the write (n as set, 0: within
// the write itself, which is what direct-mode machines need); a test may make the port hang or a
// command end with the error bit.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "sim/hw/regfile.h"

namespace sim {

class I2cWordDevice {
 public:
  virtual ~I2cWordDevice() = default;
  virtual bool Answers(unsigned address) = 0;
  // False when the device does not acknowledge.
  virtual bool ReadWord(unsigned address, unsigned reg, uint16_t* wire) = 0;
  virtual bool WriteWord(unsigned address, unsigned reg, uint16_t wire) = 0;
};

// Words by device address and register, answering at every address: a test rig's port.
class I2cWordStore : public I2cWordDevice {
 public:
  // The key a word is filed under: register in bits 0-7, address in bits 8-10.
  static uint32_t Key(unsigned address, unsigned reg) { return (address & 7) << 8 | (reg & 0xFF); }
  bool Answers(unsigned) override { return true; }
  bool ReadWord(unsigned address, unsigned reg, uint16_t* wire) override;
  bool WriteWord(unsigned address, unsigned reg, uint16_t wire) override;
  uint16_t& operator[](uint32_t key);

 private:
  std::mutex mutex_;
  std::map<uint32_t, uint16_t> words_;
};

namespace i2ccmd {
constexpr uint32_t kRegisterShift = 16, kAddressShift = 24;
constexpr uint32_t kRead = 1u << 27, kReady = 1u << 29, kError = 1u << 31;
}  // namespace i2ccmd

class I2cCommandBus {
 public:
  void Attach(I2cWordDevice* device);

  void SetPolls(uint32_t polls);
  void SetStuck(bool stuck);         // no transfer ever completes
  void FailCommand(int number);      // that command (from 0 since ClearLog) ends with the error bit
  std::vector<uint32_t> Commands();  // every command written
  void ClearLog();

  // Register side (the register file's lock held).
  void Written(RegisterFile& file, uint64_t offset, uint32_t command);
  uint64_t Read(RegisterFile& file, uint64_t offset, uint64_t stored);

 private:
  uint32_t Transfer(uint32_t command, int number);
  I2cWordDevice* Find(unsigned address);

  std::mutex mutex_;
  std::vector<I2cWordDevice*> devices_;
  std::vector<uint32_t> commands_;
  uint32_t polls_ = 0;
  bool stuck_ = false;
  int fail_at_ = -1;
  bool pending_ = false;
  uint32_t reads_ = 0;
};

// The I2CCMD register at `offset` over `bus`.
RegisterDef I2cCommandRegister(uint64_t offset, I2cCommandBus& bus);

}  // namespace sim
