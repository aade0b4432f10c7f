// An SFP module's identification bytes.
#include "sim/hw/blocks/sfp_module.h"

namespace sim {

// Keeps two byte arrays behind one mutex and serves them in two ways: ReadWord and WriteWord reach
// the identification bytes directly, while two I2C pages expose identification and diagnostics.
// Both pages answer only while the module is plugged and acknowledging, which UpdatePages works
// out after each change.
SfpModule::SfpModule(uint8_t identifier, uint8_t compliance) {
  bytes_[0] = identifier;
  bytes_[6] = compliance;
}

// The read is counted and *wire is filled even when unplugged; only the return value tells the
// caller that no module answered.
bool SfpModule::ReadWord(unsigned, unsigned reg, uint16_t* wire) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++reads_;
  *wire = bytes_[reg & 0xFF];
  return plugged_;
}

bool SfpModule::WriteWord(unsigned, unsigned reg, uint16_t wire) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the low byte is kept, so 0x1234 stores 0x34.
  if (plugged_) bytes_[reg & 0xFF] = static_cast<uint8_t>(wire);
  return plugged_;
}

void SfpModule::SetPlugged(bool plugged) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    plugged_ = plugged;
  }
  // UpdatePages locks mutex_ itself, so the block above must release it first.
  UpdatePages();
}

void SfpModule::SetAcknowledge(bool acknowledge) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    acknowledge_ = acknowledge;
  }
  UpdatePages();
}

void SfpModule::UpdatePages() {
  bool present;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    present = plugged_ && acknowledge_;
  }
  // Called with mutex_ released, since the pages take the same mutex in their register methods.
  identification_.SetPresent(present);
  diagnostics_.SetPresent(present);
}

// Bit 0 is ignored, and an address that does not match the identification page gets diagnostics.
I2cRegisterDevice& SfpModule::Page(uint8_t address) {
  return (address & 0xFE) == kIdentificationPage ? static_cast<I2cRegisterDevice&>(identification_)
                                                 : diagnostics_;
}

uint8_t SfpModule::BusPage::ReadRegister(uint8_t reg) {
  std::lock_guard<std::mutex> lock(module_.mutex_);
  ++module_.reads_;
  return Address() == kIdentificationPage ? module_.bytes_[reg] : module_.diag_[reg];
}

void SfpModule::BusPage::WriteRegister(uint8_t reg, uint8_t value) {
  {
    std::lock_guard<std::mutex> lock(module_.mutex_);
    (Address() == kIdentificationPage ? module_.bytes_ : module_.diag_)[reg] = value;
  }
  I2cRegisterDevice::WriteRegister(reg, value);  // the write log
}

uint8_t SfpModule::DiagByte(unsigned offset) {
  std::lock_guard<std::mutex> lock(mutex_);
  return diag_[offset & 0xFF];
}

void SfpModule::SetDiagByte(unsigned offset, uint8_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  diag_[offset & 0xFF] = value;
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
