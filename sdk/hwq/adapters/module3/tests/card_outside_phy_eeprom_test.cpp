// The I2C-EEPROM PHY on the NIC model: a PHY on the port's I2C bus with the retimer's
// checksummed 16-bit transfers and the EEPROM command registers behind them, reached through the
// T106 class's I2C control register. Detection at 0xBE or by the scan, a 300-byte image with its
// progress and the reload, reads back, the erase, and an image beyond the EEPROM's offsets
// refused before anything is written.
#include <gtest/gtest.h>

#include <vector>

#include "../../shared/phy_nvm.h"
#include "tenge_card_rig.h"

namespace i2cphycard {

using namespace tengecard;

std::vector<uint8_t> g_eeprom_progress;
void RecordEepromProgress(uint64_t done, uint64_t) {
  g_eeprom_progress.push_back(static_cast<uint8_t>(done));
}

class I2cPhyCard : public CardTest {
 protected:
  // The PHY at 0xBE: the T106EM SFP+ card (0x15AC), whose board carries it and whose open
  // installs its operations. Elsewhere (none: 0): a T106 card with the PHY attached at `address`
  // on function 0's bus and the operations installed on it.
  HWQ_ADAPTER_HANDLE Card(uint8_t address) {
    const bool board = address == 0xBE;
    UseCard(board ? 0x15AC : 0x1563);
    phy_ = address != 0 ? &Function().AttachI2cEepromPhy(address) : nullptr;
    HWQ_ADAPTER_HANDLE handle = OpenOk();
    if (!board) HwqInstallI2cPhyEepromOperations(handle);
    g_eeprom_progress.clear();
    return handle;
  }
  sim::TengeI2cEepromPhy* phy_ = nullptr;
};

TEST_F(I2cPhyCard, FoundAtTheUsualAddressWithoutAScan) {
  HWQ_ADAPTER_HANDLE handle = Card(0xBE);
  HWQ_PHY_EEPROM_INFO info = {};
  ASSERT_EQ(HwqDetectPhyEeprom(handle, &info), HWQ_SUCCESS);
  EXPECT_EQ(info.Detected, 1);
  EXPECT_EQ(HwqGetPhyAddress(handle), 0xBEu);
  EXPECT_EQ(handle->PhyEepromInfo.Size, 0xFFFFu);
  EXPECT_EQ(phy_->BadTransfers(), 0u);
}

// 0xBE first, then 0, 2, ..., 0x40: the PHY answers the 34th read, and the found address is kept.
TEST_F(I2cPhyCard, FoundByTheScanOfEvenAddresses) {
  HWQ_ADAPTER_HANDLE handle = Card(0x40);
  HWQ_PHY_EEPROM_INFO info = {};
  ASSERT_EQ(HwqDetectPhyEeprom(handle, &info), HWQ_SUCCESS);
  EXPECT_EQ(HwqGetPhyAddress(handle), 0x40u);
  EXPECT_EQ(handle->PhyEepromInfo.Size, 0xFFFFu);
  // Later operations use the kept address without scanning again.
  ASSERT_EQ(HwqWritePhyEeprom8(handle, 7, 0x5A), HWQ_SUCCESS);
  EXPECT_EQ(phy_->Eeprom()[7], 0x5A);
}

// Nothing answers 0x3E5 anywhere on the bus (the cage's module answers other bytes): 1, and the
// EEPROM stays undetected.
TEST_F(I2cPhyCard, NoPhyOnTheBusAnswersOne) {
  HWQ_ADAPTER_HANDLE handle = Card(0);
  HWQ_PHY_EEPROM_INFO info = {};
  EXPECT_EQ(HwqDetectPhyEeprom(handle, &info), 1u);
  EXPECT_EQ(info.Detected, 0);
  EXPECT_EQ(handle->PhyEepromInfo.Detected, 0);
}

TEST_F(I2cPhyCard, ImageWriteReportsItsProgressReloadsAndReadsBack) {
  HWQ_ADAPTER_HANDLE handle = Card(0xBE);
  std::vector<uint8_t> image(300);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 11 + 5);
  ASSERT_EQ(HwqWritePhyEepromImage(handle, image.data(), 300, 0, RecordEepromProgress),
            HWQ_SUCCESS);
  const std::vector<uint8_t> eeprom = phy_->Eeprom();
  EXPECT_EQ(std::vector<uint8_t>(eeprom.begin(), eeprom.begin() + 300), image);
  EXPECT_EQ(eeprom[300], 0xFF);
  // Progress at offsets 0 and 256 of 300: 0 and 25600 / 300.
  EXPECT_EQ(g_eeprom_progress, (std::vector<uint8_t>{0, 85}));
  EXPECT_EQ(phy_->Reloads(), 1u);
  EXPECT_EQ(phy_->BytesWritten(), 300u);
  EXPECT_EQ(phy_->BadTransfers(), 0u);

  std::vector<uint8_t> back(300, 0);
  ASSERT_EQ(_HwqI2cPhyReadPhyEepromImage(handle, back.data(), 300, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(back, image);
  ASSERT_EQ(HwqErasePhyEeprom(handle), HWQ_SUCCESS);
  EXPECT_EQ(phy_->Eeprom()[0], 0);

  // Beyond the EEPROM's 16-bit offsets: refused with 1, nothing written, no reload.
  const unsigned written = phy_->BytesWritten();
  std::vector<uint8_t> big(0x10000, 0x42);
  EXPECT_EQ(_HwqI2cPhyWritePhyEepromImage(handle, big.data(), 0x10000, 0, nullptr), 1u);
  EXPECT_EQ(phy_->BytesWritten(), written);
  EXPECT_EQ(phy_->Reloads(), 1u);
  EXPECT_EQ(phy_->Eeprom()[1], image[1]);
}

}  // namespace i2cphycard
