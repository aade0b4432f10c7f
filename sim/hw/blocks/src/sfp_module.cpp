// An SFP module's identification bytes.
#include "sim/hw/blocks/sfp_module.h"

namespace sim {

SfpModule::SfpModule(uint8_t identifier, uint8_t compliance) {
  bytes_[0] = identifier;
  bytes_[6] = compliance;
}

bool SfpModule::ReadWord(unsigned, unsigned reg, uint16_t* wire) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++reads_;
  *wire = bytes_[reg & 0xFF];
  return plugged_;
}

bool SfpModule::WriteWord(unsigned, unsigned reg, uint16_t wire) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (plugged_) bytes_[reg & 0xFF] = static_cast<uint8_t>(wire);
  return plugged_;
}

void SfpModule::SetPlugged(bool plugged) {
  std::lock_guard<std::mutex> lock(mutex_);
  plugged_ = plugged;
}

uint8_t SfpModule::Byte(unsigned offset) {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_[offset & 0xFF];
}

void SfpModule::SetByte(unsigned offset, uint8_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  bytes_[offset & 0xFF] = value;
}

int SfpModule::Reads() {
  std::lock_guard<std::mutex> lock(mutex_);
  return reads_;
}

}  // namespace sim
