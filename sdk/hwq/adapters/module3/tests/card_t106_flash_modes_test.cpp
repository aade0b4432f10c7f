// The T106 card's flash modes on the NIC model: the firmware holding the flash (mode 0), software
// on the flash's own lines with the firmware running (mode 1) or not (mode 4), and no flash
// (mode 2); the operations each mode leaves installed and the writes that go through them.
#include <gtest/gtest.h>

#include <vector>

#include "../tarvo_i_flash.h"
#include "../tarvo_i_modules.h"
#include "tenge_card_rig.h"

namespace t106modes {

using namespace tengecard;

constexpr uint32_t kModesFlashUse = 0x20000000 | 0x40000000;

std::vector<uint8_t> ModePattern(uint32_t count, uint8_t seed) {
  std::vector<uint8_t> data(count);
  for (uint32_t i = 0; i < count; ++i) data[i] = static_cast<uint8_t>(seed + 5 * i + (i >> 9));
  return data;
}

class T106FlashModes : public CardTest {
 protected:
  HWQ_ADAPTER_HANDLE Card(bool through_firmware, bool firmware_valid) {
    UseCard(0x1563);
    for (unsigned f = 0; f < 2; ++f) {
      Function(f).SetFlashThroughFirmware(through_firmware);
      Function(f).SetFirmwareStatus(firmware_valid, false);
    }
    return OpenOk(kModesFlashUse);
  }
  sim::SerialFlashPart& Part() { return *Function().Card().Flash(); }
  // Flash reads and writes the firmware took since `from`.
  size_t FirmwareTransfers(size_t from) {
    const std::vector<sim::TengeHostCommand> all = Function().HostCommands();
    size_t n = 0;
    for (size_t i = from; i < all.size(); ++i)
      n += all[i].bytes[0] == 0x30 || all[i].bytes[0] == 0x32;
    return n;
  }
  std::vector<uint8_t> FlashAt(uint32_t at, uint32_t count) {
    const std::vector<uint8_t> flash = Part().Contents();
    return {flash.begin() + at, flash.begin() + at + count};
  }
  // A two-bank image of 0x8000 bytes: bank 0 the card's NVM with other station addresses.
  std::vector<uint8_t> SmallImage(uint16_t mac_word) {
    std::vector<uint8_t> image = ModePattern(0x8000, 0x3C);
    const std::vector<uint16_t> nvm = Nvm();
    for (uint32_t w = 0; w < 0x2000 && w < nvm.size(); ++w) {
      image[2 * w] = static_cast<uint8_t>(nvm[w]);
      image[2 * w + 1] = static_cast<uint8_t>(nvm[w] >> 8);
    }
    const uint32_t lan0 = nvm[0x09];
    for (uint32_t w = lan0 + 1; w <= lan0 + 3; ++w) {
      image[2 * w] = static_cast<uint8_t>(mac_word);
      image[2 * w + 1] = static_cast<uint8_t>(mac_word >> 8);
    }
    return image;
  }
};

TEST_F(T106FlashModes, TheModeFollowsTheFlashAccessRegisterAndTheFirmware) {
  const struct {
    bool through_firmware, firmware_valid;
    uint32_t mode;
  } cases[] = {{true, true, 0}, {true, false, 0}, {false, true, 1}, {false, false, 4}};
  for (const auto& c : cases) {
    HWQ_ADAPTER_HANDLE handle = Card(c.through_firmware, c.firmware_valid);
    EXPECT_EQ(HwqGetFlashMode(handle), c.mode) << c.through_firmware << c.firmware_valid;
  }
  // EEC bit 8 clear: no flash, whatever FLA says.
  HWQ_ADAPTER_HANDLE handle = Card(false, true);
  Function().SetEepromFields(false, 6, true);
  EXPECT_EQ(_HwqT106GetFlashMode(handle), 2u);
}

TEST_F(T106FlashModes, ModeOneReachesThePartOnItsLines) {
  HWQ_ADAPTER_HANDLE handle = Card(false, true);
  ASSERT_EQ(HwqGetFlashMode(handle), 1u);
  uint16_t id = 0;
  EXPECT_EQ(HwqGetFlashId(handle, &id), HWQ_SUCCESS);
  EXPECT_EQ(id, 0xEF40) << "the JEDEC answer on the bit-banged lines";
  EXPECT_EQ(handle->FlashInfo.MappedWindow, nullptr);
  // Bytes on the lines; regions, whole-image writes and verification by the prepared image.
  EXPECT_EQ(handle->Operations.WriteFlash8, &HwqSerialWriteFlash8);
  EXPECT_EQ(handle->Operations.ReadFlash8, &HwqSerialReadFlash8);
  EXPECT_EQ(handle->Operations.EraseFlashImage, &HwqSerialFlashEraseChip);
  EXPECT_EQ(handle->Operations.WriteFlashImage, &_HwqT106WriteFlashImageDirect);
  EXPECT_EQ(handle->Operations.VerifyFlash, &_HwqT106VerifyFlash);
  EXPECT_EQ(handle->Operations.EraseFlashRegion, &_HwqTarvoHostIfEraseFlashRegion);

  const size_t commands = Function().HostCommands().size();
  Part().Load(0x7000, {0x11, 0x22, 0x33, 0x5C});
  uint8_t byte = 0;
  ASSERT_EQ(HwqReadFlash8(handle, 0x7003, &byte), HWQ_SUCCESS);
  EXPECT_EQ(byte, 0x5C);
  EXPECT_EQ(FirmwareTransfers(commands), 0u) << "the byte did not come through the firmware";
  ASSERT_EQ(HwqEraseFlashRegion(handle, 0x7000, 0x1000), HWQ_SUCCESS);
  EXPECT_EQ(FlashAt(0x7003, 1)[0], 0xFF);
  Part().Load(0x7003, {0x5C});

  ASSERT_EQ(HwqEraseFlashImage(handle), HWQ_SUCCESS);
  EXPECT_EQ(Part().Stats().chip_erases, 1u);
  EXPECT_EQ(FlashAt(0x7003, 1)[0], 0xFF);
}

TEST_F(T106FlashModes, ModeOneImageWriteKeepsTheCardsAddressesInThePreparedImage) {
  HWQ_ADAPTER_HANDLE handle = Card(false, true);
  const std::vector<uint16_t> nvm = Nvm();
  std::vector<uint8_t> image = SmallImage(0x5A5A);
  ASSERT_EQ(HwqWriteFlashImage(handle, image.data(), static_cast<uint32_t>(image.size()), nullptr),
            HWQ_SUCCESS);
  // The caller's image was changed in place: the card's station address and a checksum word that
  // makes the shadow RAM's sum 0xBABA.
  const uint32_t lan0 = nvm[0x09];
  for (uint32_t w = lan0 + 1; w <= lan0 + 3; ++w)
    EXPECT_EQ(image[2 * w] | image[2 * w + 1] << 8, nvm[w]) << w;
  EXPECT_EQ(FlashAt(0, 0x8000), image);
}

TEST_F(T106FlashModes, ModeFourKeepsTheWindow) {
  HWQ_ADAPTER_HANDLE handle = Card(false, false);
  ASSERT_EQ(HwqGetFlashMode(handle), 4u);
  const size_t commands = Function().HostCommands().size();
  ASSERT_NE(handle->FlashInfo.MappedWindow, nullptr);
  std::vector<uint8_t> data = ModePattern(0x1000, 0x61);
  ASSERT_EQ(HwqWriteFlashRegion(handle, data.data(), 0x1000, 0x3000, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(FlashAt(0x3000, 0x1000), data);
  uint32_t dword = 0;
  ASSERT_EQ(HwqReadFlash32(handle, 0x3000, &dword), HWQ_SUCCESS);
  EXPECT_EQ(dword, uint32_t{data[0]} | data[1] << 8 | data[2] << 16 | uint32_t{data[3]} << 24);

  // The whole-image write takes the image as it is.
  std::vector<uint8_t> image = SmallImage(0x5A5A);
  const std::vector<uint8_t> given = image;
  ASSERT_EQ(HwqWriteFlashImage(handle, image.data(), static_cast<uint32_t>(image.size()), nullptr),
            HWQ_SUCCESS);
  EXPECT_EQ(FlashAt(0, 0x8000), given);
  EXPECT_EQ(FirmwareTransfers(commands), 0u) << "nothing went through the firmware";
}

}  // namespace t106modes
