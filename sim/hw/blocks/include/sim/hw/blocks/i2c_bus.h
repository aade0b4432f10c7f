// A two-wire (I2C) bus at line level, as a NIC's bit-banging master sees it: the master drives
// SCL and SDA, the devices on the bus read them at every edge, acknowledge their address and
// bytes, and drive SDA while they send. The lines are wired-AND: a device holding a line low
// wins. Devices use the common register-pointer protocol: the first byte after the address of a
// write sets the register, further bytes are written from it on; a read (after a repeated start)
// sends registers from the pointer on while the master acknowledges.
//
// The gigabit MACs reach the bus through their I2C parameter register (I2cBitBangRegister):
//   0x100 bit-bang enable, 0x200 SCL output level, 0x400 SDA output level,
//   0x800 SDA released, 0x1000 SDA input, 0x2000 SCL released, 0x4000 SCL input
// SCL follows its output level whatever the release bit says (the bus has no other clock
// master); SDA is released when the release bit or the output level is set. Other MACs put the
// lines at other bits of another register (I2cBitBangBits); a layout without release bits drives
// each line open-drain from its output level alone.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "sim/hw/regfile.h"

namespace sim {

// A device on the bus with 8-bit registers behind a register pointer.
class I2cRegisterDevice {
 public:
  explicit I2cRegisterDevice(uint8_t address) : address_(address) {}
  virtual ~I2cRegisterDevice() = default;

  // The 8-bit form of the address: the first byte of a write.
  uint8_t Address() const { return address_; }
  // A device that is not present never acknowledges its address.
  void SetPresent(bool present);
  bool Present();

  // Bus side (the bus's lock held).
  virtual uint8_t ReadRegister(uint8_t reg);
  virtual void WriteRegister(uint8_t reg, uint8_t value);

  // Devices with a byte protocol of their own (no register pointer) take every byte the master
  // writes after their address, give every byte it reads, and see the address (with its
  // direction) and the stop.
  virtual bool Streams() const { return false; }
  virtual void StreamAddressed(bool /*read*/) {}
  virtual void StreamWrite(uint8_t /*byte*/) {}
  virtual uint8_t StreamRead() { return 0xFF; }
  virtual void StreamStop() {}
  // Model side.
  uint8_t Peek(uint8_t reg);
  void Poke(uint8_t reg, uint8_t value);
  // What the master did: registers written (register, value) and registers sent to it.
  std::vector<std::pair<uint8_t, uint8_t>> Writes();
  std::vector<uint8_t> Reads();
  void ClearLog();

 private:
  const uint8_t address_;
  std::mutex mutex_;
  bool present_ = true;
  std::map<uint8_t, uint8_t> regs_;
  std::vector<std::pair<uint8_t, uint8_t>> writes_;
  std::vector<uint8_t> reads_;
};

class I2cBus {
 public:
  void Attach(I2cRegisterDevice* device);

  // The master's outputs: SCL level and SDA level (true: released or high).
  void Drive(bool scl, bool sda);
  // The wired levels the master reads back.
  bool Scl();
  bool Sda();

  // Faults: a device that holds a line low for good.
  void HoldSclLow(bool hold);
  void HoldSdaLow(bool hold);
  // Clock stretching: after each rising SCL edge the addressed device holds SCL low for the next
  // `reads` reads of the line (0: no stretching).
  void StretchClock(int reads);
  // A slow acknowledge: the addressed device keeps SDA released for the first `reads` reads of
  // the lines with SCL high during each acknowledge, and pulls it low from the next read on
  // (0: at once).
  void DelayAcknowledge(int reads);
  // Start and stop conditions seen.
  int Starts();
  int Stops();

 private:
  enum class State { kIdle, kReceive, kAckOut, kSend, kAckIn };

  bool SclLocked() const { return scl_master_ && !hold_scl_; }
  bool SdaLocked() const { return sda_master_ && sda_device_ && !hold_sda_; }
  void Start();
  void Stop();
  void Rise(bool sda);
  void Fall();
  void Received();
  I2cRegisterDevice* Find(uint8_t address);

  std::mutex mutex_;
  std::vector<I2cRegisterDevice*> devices_;
  bool scl_master_ = true, sda_master_ = true;
  bool sda_device_ = true;  // the addressed device's SDA output: released
  bool hold_scl_ = false, hold_sda_ = false;
  int stretch_ = 0, stretch_left_ = 0;
  int ack_delay_ = 0, ack_left_ = 0;
  int starts_ = 0, stops_ = 0;

  State state_ = State::kIdle;
  I2cRegisterDevice* device_ = nullptr;  // addressed in this transaction
  bool reading_ = false;
  bool pointer_set_ = false;
  bool master_acked_ = false;
  uint8_t pointer_ = 0;
  uint8_t shift_ = 0;
  uint8_t out_ = 0;
  int bits_ = 0;
};

namespace i2cbb {
constexpr uint32_t kEnable = 0x100, kSclOut = 0x200, kSdaOut = 0x400, kSdaRelease = 0x800;
constexpr uint32_t kSdaIn = 0x1000, kSclRelease = 0x2000, kSclIn = 0x4000;
}  // namespace i2cbb

// Where a MAC's bit-bang register keeps each line; a release bit of 0 means the layout has none.
struct I2cBitBangBits {
  uint32_t scl_in = i2cbb::kSclIn, scl_out = i2cbb::kSclOut;
  uint32_t sda_in = i2cbb::kSdaIn, sda_out = i2cbb::kSdaOut;
  uint32_t sda_release = i2cbb::kSdaRelease;
};

// The gigabit MACs' I2C parameter register at `offset`, wired to `bus`.
RegisterDef I2cBitBangRegister(uint64_t offset, I2cBus& bus);
// The same with another bit layout.
RegisterDef I2cBitBangRegister(uint64_t offset, I2cBus& bus, const I2cBitBangBits& bits);

}  // namespace sim
