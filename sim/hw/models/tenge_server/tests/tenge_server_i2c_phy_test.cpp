// The I2C-EEPROM PHY device on its own: checksummed 16-bit register transfers at its address, the
// identification 0x03E5 at register 0, EEPROM reads and writes through the command (0x5005),
// offset (0x5007), read data (0x5008) and write data (0x5009) registers, the reload at 0x000D.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/hw/models/tenge_server_i2c_phy.h"

namespace {

uint8_t SumBytes(const std::vector<uint8_t>& bytes) {
  unsigned sum = 0;
  for (uint8_t b : bytes) {
    sum += b;
    sum = (sum & 0xFF) + (sum >> 8);
  }
  return static_cast<uint8_t>(sum);
}

void PhyWrite(sim::TengeI2cEepromPhy& phy, uint16_t reg, uint16_t value) {
  const std::vector<uint8_t> bytes = {static_cast<uint8_t>((reg >> 7) & 0xFE),
                                      static_cast<uint8_t>(reg), static_cast<uint8_t>(value >> 8),
                                      static_cast<uint8_t>(value)};
  phy.StreamAddressed(false);
  for (uint8_t b : bytes) phy.StreamWrite(b);
  phy.StreamWrite(static_cast<uint8_t>(~SumBytes(bytes)));
  phy.StreamStop();
}

uint16_t PhyRead(sim::TengeI2cEepromPhy& phy, uint16_t reg) {
  const std::vector<uint8_t> bytes = {static_cast<uint8_t>(((reg >> 7) & 0xFE) | 1),
                                      static_cast<uint8_t>(reg)};
  phy.StreamAddressed(false);
  for (uint8_t b : bytes) phy.StreamWrite(b);
  phy.StreamWrite(static_cast<uint8_t>(~SumBytes(bytes)));
  phy.StreamAddressed(true);
  const uint8_t high = phy.StreamRead(), low = phy.StreamRead(), csum = phy.StreamRead();
  phy.StreamStop();
  EXPECT_EQ(csum, static_cast<uint8_t>(~SumBytes({bytes[0], bytes[1], high, low})));
  return static_cast<uint16_t>(high << 8 | low);
}

TEST(TengeI2cEepromPhy, AnswersAtItsAddressAndServesTheEepromThroughItsRegisters) {
  sim::TengeI2cEepromPhy phy(0x40);
  EXPECT_EQ(phy.Address(), 0x40);
  EXPECT_EQ(PhyRead(phy, 0x0000), 0x03E5);
  EXPECT_EQ(phy.Eeprom().size(), 0x10000u);

  // Write: offset, data, command 2; read: offset, command 1, data at 0x5008.
  PhyWrite(phy, 0x5007, 0x1234);
  PhyWrite(phy, 0x5009, 0x00A7);
  PhyWrite(phy, 0x5005, 2);
  EXPECT_EQ(phy.Eeprom()[0x1234], 0xA7);
  EXPECT_EQ(phy.BytesWritten(), 1u);
  phy.LoadEeprom(0xFFFF, {0x3C});
  PhyWrite(phy, 0x5007, 0xFFFF);
  PhyWrite(phy, 0x5005, 1);
  EXPECT_EQ(PhyRead(phy, 0x5008), 0x003C);
  EXPECT_EQ(phy.BytesWritten(), 1u);

  // Only 0xDEAD at 0x000D reloads.
  PhyWrite(phy, 0x000D, 0x1234);
  EXPECT_EQ(phy.Reloads(), 0u);
  PhyWrite(phy, 0x000D, 0xDEAD);
  EXPECT_EQ(phy.Reloads(), 1u);
  EXPECT_EQ(phy.BadTransfers(), 0u);
}

TEST(TengeI2cEepromPhy, AWriteWithABadChecksumChangesNothing) {
  sim::TengeI2cEepromPhy phy(0xBE);
  PhyWrite(phy, 0x5007, 5);
  PhyWrite(phy, 0x5009, 0x11);
  phy.StreamAddressed(false);
  for (uint8_t b : {0xA0, 0x05, 0x00, 0x02, 0x00}) phy.StreamWrite(b);  // 0x5005 := 2, bad sum
  phy.StreamStop();
  EXPECT_EQ(phy.BadTransfers(), 1u);
  EXPECT_EQ(phy.BytesWritten(), 0u);
  EXPECT_EQ(phy.Eeprom()[5], 0xFF);
}

}  // namespace
