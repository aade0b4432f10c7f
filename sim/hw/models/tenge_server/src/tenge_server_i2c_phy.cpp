// The I2C-EEPROM PHY: the retimer's transfers with the EEPROM command registers behind them.
#include "sim/hw/models/tenge_server_i2c_phy.h"

namespace sim {

TengeI2cEepromPhy::TengeI2cEepromPhy(uint8_t address) : I2cRetimer(address) {}

// A write transfer ends at the stop: the registers it wrote act in order.
void TengeI2cEepromPhy::StreamStop() {
  I2cRetimer::StreamStop();
  const std::vector<std::pair<uint16_t, uint16_t>> writes = RegisterWrites();
  std::lock_guard<std::mutex> lock(eeprom_mutex_);
  for (; seen_writes_ < writes.size(); ++seen_writes_) {
    const auto [reg, value] = writes[seen_writes_];
    if (reg == kReload && value == kReloadValue) ++reloads_;
    if (reg != kCommand) continue;
    const uint16_t offset = Register(kOffset);
    if (value == 1) {
      SetRegister(kReadData, eeprom_[offset]);
    } else if (value == 2) {
      eeprom_[offset] = static_cast<uint8_t>(Register(kWriteData));
      ++bytes_written_;
    }
  }
}

std::vector<uint8_t> TengeI2cEepromPhy::Eeprom() {
  std::lock_guard<std::mutex> lock(eeprom_mutex_);
  return eeprom_;
}

void TengeI2cEepromPhy::LoadEeprom(uint32_t offset, const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(eeprom_mutex_);
  for (size_t i = 0; i < bytes.size() && offset + i < eeprom_.size(); ++i)
    eeprom_[offset + i] = bytes[i];
}

unsigned TengeI2cEepromPhy::Reloads() {
  std::lock_guard<std::mutex> lock(eeprom_mutex_);
  return reloads_;
}

unsigned TengeI2cEepromPhy::BytesWritten() {
  std::lock_guard<std::mutex> lock(eeprom_mutex_);
  return bytes_written_;
}

}  // namespace sim
