// The MII management bus and the MDIC register over it.
#include "sim/hw/blocks/mdio_bus.h"

#include <algorithm>

namespace sim {

// Carries management frames from the MDIC register to the attached devices. A register write only
// logs the frame through Started; the transfer itself happens in on_complete, which calls Read or
// Write and pokes the result back. The log also numbers the frames: the newest one's number is the
// log's length less one, and the frames chosen by FailFrame and MisaddressFrame are matched
// against it.
void MdioBus::Attach(MdioDevice* device) {
  std::lock_guard<std::mutex> lock(mutex_);
  devices_.push_back(device);
}

void MdioBus::Detach(MdioDevice* device) {
  std::lock_guard<std::mutex> lock(mutex_);
  devices_.erase(std::remove(devices_.begin(), devices_.end(), device), devices_.end());
}

MdioDevice* MdioBus::Find(unsigned address) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (MdioDevice* device : devices_)
    if (device->Answers(address)) return device;
  return nullptr;
}

uint16_t MdioBus::Read(unsigned address, unsigned reg) {
  // Find has released the mutex by the time the device is called, so a device may use the bus
  // itself.
  MdioDevice* device = Find(address);
  // An address without a device reads as all ones, like an undriven management line, and sets no
  // error bit.
  return device != nullptr ? device->MdioRead(address, reg) : 0xFFFF;
}

void MdioBus::Write(unsigned address, unsigned reg, uint16_t value) {
  if (MdioDevice* device = Find(address)) device->MdioWrite(address, reg, value);
}

void MdioBus::Started(const MdioFrame& frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.push_back(frame);
}

std::vector<MdioFrame> MdioBus::Log() {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

void MdioBus::ClearLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.clear();
}

// Counted from 0 in the log, so ClearLog restarts the numbering.
void MdioBus::FailFrame(int number) {
  std::lock_guard<std::mutex> lock(mutex_);
  fail_at_ = number;
}

void MdioBus::MisaddressFrame(int number) {
  std::lock_guard<std::mutex> lock(mutex_);
  misaddress_at_ = number;
}

bool MdioBus::FrameFails(int number) {
  std::lock_guard<std::mutex> lock(mutex_);
  return number == fail_at_;
}

bool MdioBus::FrameMisaddressed(int number) {
  std::lock_guard<std::mutex> lock(mutex_);
  return number == misaddress_at_;
}

int MdioBus::FramesStarted() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(log_.size());
}

RegisterDef MdicRegister(uint64_t offset, MdioBus& bus, uint32_t polls) {
  using namespace mdic;
  RegisterDef def;
  def.name = "MDIC";
  def.offset = offset;
  def.command_mask = kRead | kWrite;
  def.done_mask = kReady;
  def.error_mask = kError;
  def.complete_after_polls = polls;
  def.on_write = [&bus](RegisterFile&, uint64_t, uint64_t value) {
    // A value with neither command bit starts no frame and must not use up a frame number.
    if ((value & (kRead | kWrite)) == 0) return;
    const bool write = (value & kWrite) != 0;
    bus.Started({write, unsigned(value >> kAddressShift) & 0x1F,
                 unsigned(value >> kRegisterShift) & 0x1F,
                 write ? static_cast<uint16_t>(value) : uint16_t(0)});
  };
  def.on_complete = [&bus, offset](RegisterFile& file, uint64_t command) {
    const int number = bus.FramesStarted() - 1;
    const unsigned address = unsigned(command >> kAddressShift) & 0x1F;
    const unsigned reg = unsigned(command >> kRegisterShift) & 0x1F;
    // Bits 16 to 25 come back as they were written; the low half is filled with the data below.
    uint64_t value = command & 0x03FF0000;
    if (command & kWrite) {
      bus.Write(address, reg, static_cast<uint16_t>(command));
      value |= command & 0xFFFF;
    } else {
      value |= bus.Read(address, reg);
    }
    // Only the value read back is altered, after the transfer has reached the right register:
    // register 2 reads back as 3.
    if (bus.FrameMisaddressed(number)) value ^= uint64_t{1} << kRegisterShift;
    if (bus.FrameFails(number)) value |= kError;
    file.Poke(offset, value);
  };
  return def;
}

}  // namespace sim
