// An outside PHY on a 10 GbE port's I2C bus whose EEPROM is reached through its registers: the
// retimer's checksummed 16-bit transfers (sim/hw/blocks/i2c_retimer.h) at the PHY's address,
// register 0x0000 reading 0x03E5, and
//   0x5005  EEPROM command: 1 reads the byte at 0x5007 into 0x5008, 2 writes 0x5009's low byte
//   0x5007  EEPROM offset (16-bit)
//   0x5008  read data, 0x5009 write data
//   0x000D  reload: 0xDEAD written reloads the PHY from its EEPROM (counted)
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "sim/hw/blocks/i2c_retimer.h"

namespace sim {

class TengeI2cEepromPhy : public I2cRetimer {
 public:
  static constexpr uint16_t kCommand = 0x5005, kOffset = 0x5007, kReadData = 0x5008;
  static constexpr uint16_t kWriteData = 0x5009, kReload = 0x000D, kReloadValue = 0xDEAD;

  explicit TengeI2cEepromPhy(uint8_t address);

  // Model side: the EEPROM's 64K bytes, reloads seen, bytes written through the registers.
  std::vector<uint8_t> Eeprom();
  void LoadEeprom(uint32_t offset, const std::vector<uint8_t>& bytes);
  unsigned Reloads();
  unsigned BytesWritten();

  void StreamStop() override;

 private:
  std::mutex eeprom_mutex_;
  std::vector<uint8_t> eeprom_ = std::vector<uint8_t>(0x10000, 0xFF);
  size_t seen_writes_ = 0;
  unsigned reloads_ = 0, bytes_written_ = 0;
};

}  // namespace sim
