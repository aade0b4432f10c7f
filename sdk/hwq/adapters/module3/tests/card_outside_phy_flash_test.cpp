// The NVR PHY's flash on the NIC model: the T106EM copper device's outside PHY on the port's MDIO
// bus, whose NVR registers run SPI transfers on a serial flash part of its own. Detection by the
// part's identification, a 1000-byte image in four pages, reads, byte writes and their range, the
// erase, and an NVR whose commands never end.
#include <gtest/gtest.h>

#include <vector>

#include "../../shared/phy_nvm.h"
#include "tenge_card_rig.h"

namespace nvrcard {

using namespace tengecard;

std::vector<uint8_t> g_nvr_progress;
void RecordNvrProgress(uint64_t done, uint64_t) {
  g_nvr_progress.push_back(static_cast<uint8_t>(done));
}

sim::SerialFlashConfig NvrFlash(uint8_t manufacturer, uint8_t type, uint8_t capacity,
                                uint32_t size) {
  sim::SerialFlashConfig config;
  config.name = "outside PHY flash";
  config.manufacturer = manufacturer;
  config.device_type = type;
  config.capacity = capacity;
  config.size = size;
  return config;
}

class NvrPhyCard : public CardTest {
 protected:
  // A T106EM copper card (0x15AD) whose outside PHY carries the NVR flash given; the open
  // installs the NVR operations for this device.
  HWQ_ADAPTER_HANDLE Card(const sim::SerialFlashConfig& flash) {
    UseCard(0x15AD);
    nvr_ = &Function().AttachNvrPhy(flash);
    HWQ_ADAPTER_HANDLE handle = OpenOk();
    g_nvr_progress.clear();
    return handle;
  }
  std::vector<uint8_t> FlashAt(uint32_t at, uint32_t count) {
    const std::vector<uint8_t> flash = nvr_->Flash().Contents();
    return {flash.begin() + at, flash.begin() + at + count};
  }
  size_t Commands(uint16_t word) {
    size_t n = 0;
    for (uint16_t w : nvr_->Commands()) n += w == word;
    return n;
  }
  sim::TengeNvrPhy* nvr_ = nullptr;
};

TEST_F(NvrPhyCard, DetectionSizesTheFlashByItsIdentification) {
  const struct {
    uint8_t manufacturer, type, capacity;
    HWQ_STATUS status;
    uint32_t size;
  } cases[] = {
      {0x1F, 0x43, 0x01, HWQ_SUCCESS, 0x40000},   {0x1F, 0x44, 0x01, HWQ_SUCCESS, 0x80000},
      {0x1F, 0x45, 0x01, HWQ_SUCCESS, 0x100000},  {0x1F, 0x46, 0x01, HWQ_SUCCESS, 0x200000},
      {0xEF, 0x40, 0xFF, HWQ_SUCCESS, 0x200000},  {0xC2, 0x20, 0xFF, HWQ_SUCCESS, 0x200000},
      {0xEF, 0x40, 0x12, HWQ_FLASH_DOES_NOT_EXIST, 0},
      {0x1F, 0x47, 0x01, HWQ_FLASH_DOES_NOT_EXIST, 0},
  };
  for (const auto& c : cases) {
    HWQ_ADAPTER_HANDLE handle =
        Card(NvrFlash(c.manufacturer, c.type, c.capacity, c.size != 0 ? c.size : 0x80000));
    HWQ_PHY_FLASH_INFO info = {};
    EXPECT_EQ(HwqDetectPhyFlash(handle, &info), c.status) << std::hex << int(c.manufacturer)
                                                         << " " << int(c.type);
    EXPECT_EQ(info.SizeInBytes, c.size);
    EXPECT_EQ(info.ManufacturerId, c.manufacturer);
    EXPECT_EQ(info.DeviceId, uint32_t{c.type} << 8 | c.capacity);
    EXPECT_EQ(handle->PhyFlashInfo.OwnershipHeld, 0) << "released after detection";
  }
}

TEST_F(NvrPhyCard, AThousandByteImageIsFourPagesReadBackWhole) {
  HWQ_ADAPTER_HANDLE handle = Card(NvrFlash(0x1F, 0x44, 0x01, 0x80000));
  HWQ_PHY_FLASH_INFO info = {};
  ASSERT_EQ(HwqDetectPhyFlash(handle, &info), HWQ_SUCCESS);
  nvr_->Flash().Fill(0x00);
  std::vector<uint8_t> image(1000);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
  ASSERT_EQ(HwqWritePhyFlashImage(handle, image.data(), 1000, 1, RecordNvrProgress), HWQ_SUCCESS);
  EXPECT_EQ(FlashAt(0, 1000), image);
  EXPECT_EQ(FlashAt(1000, 24), std::vector<uint8_t>(24, 0xFF));
  EXPECT_EQ(nvr_->Flash().Stats().page_programs, 4u);
  EXPECT_EQ(nvr_->Flash().Stats().chip_erases, 1u);
  EXPECT_EQ(g_nvr_progress, (std::vector<uint8_t>{0, 25, 51, 76, 100}));
  EXPECT_EQ(nvr_->Flash().Status() & 0x02, 0) << "writing disabled at the end";
  EXPECT_EQ(Commands(0xC402), 4u * 63);
  EXPECT_EQ(Commands(0xC002), 4u);

  std::vector<uint8_t> back(1000, 0);
  g_nvr_progress.clear();
  // The public read wants a buffer of the whole flash; the slot reads what it is asked.
  ASSERT_EQ(_HwqNvrPhyReadPhyFlashImage(handle, back.data(), 1000, RecordNvrProgress),
            HWQ_SUCCESS);
  EXPECT_EQ(back, image);
  EXPECT_EQ(g_nvr_progress, (std::vector<uint8_t>{0, 25, 51, 76, 100}));
}

TEST_F(NvrPhyCard, BytesAndTheFlashsEnd) {
  HWQ_ADAPTER_HANDLE handle = Card(NvrFlash(0x1F, 0x44, 0x01, 0x80000));
  HWQ_PHY_FLASH_INFO info = {};
  ASSERT_EQ(HwqDetectPhyFlash(handle, &info), HWQ_SUCCESS);
  ASSERT_EQ(HwqWritePhyFlash8(handle, 0x1234, 0x5A), HWQ_SUCCESS);
  EXPECT_EQ(FlashAt(0x1234, 1)[0], 0x5A);
  uint8_t value = 0;
  ASSERT_EQ(HwqReadPhyFlash8(handle, 0x1234, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x5A);
  ASSERT_EQ(HwqWritePhyFlash32(handle, 0x7FFFC, 0x11223344), HWQ_SUCCESS);
  EXPECT_EQ(FlashAt(0x7FFFC, 4), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
  uint32_t dword = 0;
  ASSERT_EQ(HwqReadPhyFlash32(handle, 0x7FFFC, &dword), HWQ_SUCCESS);
  EXPECT_EQ(dword, 0x11223344u);
  // At the flash's size: 1, nothing programmed, the interface given back.
  const uint64_t programs = nvr_->Flash().Stats().page_programs;
  EXPECT_EQ(_HwqNvrPhyWritePhyFlash8(handle, 0x80000, 0x00), 1u);
  EXPECT_EQ(nvr_->Flash().Stats().page_programs, programs);
  EXPECT_EQ(handle->PhyFlashInfo.OwnershipHeld, 0);
}

TEST_F(NvrPhyCard, EraseAndAnNvrThatNeverFinishes) {
  HWQ_ADAPTER_HANDLE handle = Card(NvrFlash(0x1F, 0x44, 0x01, 0x80000));
  HWQ_PHY_FLASH_INFO info = {};
  ASSERT_EQ(HwqDetectPhyFlash(handle, &info), HWQ_SUCCESS);
  nvr_->Flash().Fill(0x00);
  ASSERT_EQ(HwqErasePhyFlash(handle), HWQ_SUCCESS);
  EXPECT_EQ(FlashAt(0x40000, 1)[0], 0xFF);

  nvr_->SetNeverDone(true);
  EXPECT_EQ(HwqErasePhyFlash(handle), HWQ_TIMEOUT_ERROR);
  EXPECT_EQ(handle->PhyFlashInfo.OwnershipHeld, 0);
  handle->PhyFlashInfo = {};
  EXPECT_EQ(HwqDetectPhyFlash(handle, &info), HWQ_FLASH_DOES_NOT_EXIST);
}

TEST_F(NvrPhyCard, APageAddressedFlashIn528BytePagesIsSwitchedAndWaitsForAPowerCycle) {
  sim::SerialFlashConfig flash = NvrFlash(0x1F, 0x24, 0x00, 0x80000);
  flash.page_addressed = true;
  flash.power_of_two_pages = false;
  HWQ_ADAPTER_HANDLE handle = Card(flash);
  HWQ_PHY_FLASH_INFO info = {};
  ASSERT_EQ(HwqDetectPhyFlash(handle, &info), HWQ_SUCCESS);
  EXPECT_EQ(info.DeviceId, 0x2400u);
  EXPECT_EQ(info.SizeInBytes, 0x80000u);
  ASSERT_EQ(nvr_->Flash().PageSize(), 528u);
  // Every preparation sends the power-of-two page command once and refuses the flash.
  EXPECT_EQ(HwqPreparePhyFlash(handle), HWQ_FLASH_WRITE_FAILED);
  EXPECT_EQ(Commands(0xC03D), 1u);
  EXPECT_TRUE(nvr_->Flash().PowerOfTwoPending());
  EXPECT_EQ(HwqPreparePhyFlash(handle), HWQ_FLASH_WRITE_FAILED);
  EXPECT_EQ(Commands(0xC03D), 2u);
  EXPECT_EQ(nvr_->Flash().PageSize(), 528u) << "the page size changes at the next power cycle";
  EXPECT_EQ(handle->PhyFlashInfo.OwnershipHeld, 0);

  // After the power cycle the pages hold 512 bytes: the flash is prepared and erased with its
  // own command sequence.
  nvr_->Flash().PowerCycle();
  ASSERT_EQ(nvr_->Flash().PageSize(), 512u);
  nvr_->Flash().Fill(0x00);
  EXPECT_EQ(HwqErasePhyFlash(handle), HWQ_SUCCESS);
  EXPECT_EQ(FlashAt(0x7FFFF, 1)[0], 0xFF);
  EXPECT_EQ(Commands(0xC03D), 2u);
  EXPECT_EQ(Commands(0xC0C7), 1u);
}

}  // namespace nvrcard
