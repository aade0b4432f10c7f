// The command-level I2C port and a plain store of words behind it.
#include "sim/hw/blocks/i2c_command_bus.h"

namespace sim {

// Runs word transfers that a driver starts by writing one command register, and keeps a plain
// store of words that can sit behind them. A register write reaches Written, which logs the
// command and either finishes it at once or leaves it pending; register reads go through Read,
// which finishes it after enough polls. Both finish through Transfer, which builds the final
// register value. The bus holds its one mutex even while a device is called, so a device must not
// call back into the bus.
bool I2cWordStore::ReadWord(unsigned address, unsigned reg, uint16_t* wire) {
  std::lock_guard<std::mutex> lock(mutex_);
  *wire = words_[Key(address, reg)];
  return true;
}

bool I2cWordStore::WriteWord(unsigned address, unsigned reg, uint16_t wire) {
  std::lock_guard<std::mutex> lock(mutex_);
  words_[Key(address, reg)] = wire;
  return true;
}

uint16_t& I2cWordStore::operator[](uint32_t key) {
  std::lock_guard<std::mutex> lock(mutex_);
  return words_[key];
}

void I2cCommandBus::Attach(I2cWordDevice* device) {
  std::lock_guard<std::mutex> lock(mutex_);
  devices_.push_back(device);
}

void I2cCommandBus::SetPolls(uint32_t polls) {
  std::lock_guard<std::mutex> lock(mutex_);
  polls_ = polls;
}

void I2cCommandBus::SetStuck(bool stuck) {
  std::lock_guard<std::mutex> lock(mutex_);
  stuck_ = stuck;
}

// The number is the command's index in the log, from 0, so ClearLog starts the count again. The
// device still carries out the transfer; only the error bit is added.
void I2cCommandBus::FailCommand(int number) {
  std::lock_guard<std::mutex> lock(mutex_);
  fail_at_ = number;
}

std::vector<uint32_t> I2cCommandBus::Commands() {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

void I2cCommandBus::ClearLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  commands_.clear();
}

I2cWordDevice* I2cCommandBus::Find(unsigned address) {
  for (I2cWordDevice* device : devices_)
    if (device->Answers(address)) return device;
  return nullptr;
}

// The register value at the end of a transfer.
uint32_t I2cCommandBus::Transfer(uint32_t command, int number) {
  using namespace i2ccmd;
  const unsigned address = (command >> kAddressShift) & 0x7;
  const unsigned reg = (command >> kRegisterShift) & 0xFF;
  uint32_t value = command & 0xFFFF0000u;
  I2cWordDevice* device = Find(address);
  bool acknowledged = device != nullptr;
  if (command & kRead) {
    uint16_t wire = 0;
    if (device != nullptr) acknowledged = device->ReadWord(address, reg, &wire);
    value |= wire;
  } else {
    if (device != nullptr) acknowledged = device->WriteWord(address, reg, uint16_t(command));
    value |= command & 0xFFFF;
  }
  // Ready is set on failure too, so that a polling driver sees the end; the error bit alone tells
  // the outcome.
  value |= kReady;
  if (!acknowledged || number == fail_at_) value |= kError;
  return value;
}

void I2cCommandBus::Written(RegisterFile& file, uint64_t offset, uint32_t command) {
  std::lock_guard<std::mutex> lock(mutex_);
  commands_.push_back(command);
  pending_ = true;
  reads_ = 0;
  if (polls_ == 0 && !stuck_) {
    pending_ = false;
    file.Poke(offset, Transfer(command, static_cast<int>(commands_.size()) - 1));
  } else {
    // The command's own ready and error bits are dropped, or the first poll could take them for a
    // result.
    file.Poke(offset, command & ~(i2ccmd::kReady | i2ccmd::kError));
  }
}

uint64_t I2cCommandBus::Read(RegisterFile& file, uint64_t offset, uint64_t stored) {
  std::lock_guard<std::mutex> lock(mutex_);
  // With 3 polls, two reads return the stored command and the third runs the transfer. Reads while
  // stuck are not counted.
  if (!pending_ || stuck_ || ++reads_ < polls_) return stored;
  pending_ = false;
  const uint32_t value =
      Transfer(static_cast<uint32_t>(stored), static_cast<int>(commands_.size()) - 1);
  file.Poke(offset, value);
  return value;
}

RegisterDef I2cCommandRegister(uint64_t offset, I2cCommandBus& bus) {
  RegisterDef def;
  def.name = "I2CCMD";
  def.offset = offset;
  def.on_write = [&bus, offset](RegisterFile& file, uint64_t, uint64_t value) {
    bus.Written(file, offset, static_cast<uint32_t>(value));
  };
  def.on_read = [&bus, offset](RegisterFile& file, uint64_t stored) {
    return bus.Read(file, offset, stored);
  };
  return def;
}

}  // namespace sim
