// The whole shared image write of a G131: the protected part moves the firmware, then the image's
// shadow-RAM bank goes into the EEPROM, keeping the device's module map and station address. The
// card's EEPROM is sized down to 128 words (EECD size field 1) so that the word-by-word EEPROM
// half stays quick in driver access mode.
#include "gigabit_module_flash_rig.h"

namespace gbsharedimage {
namespace {

using namespace gbflashtest;

std::vector<uint32_t> g_eeprom_half_progress;

class ModuleFlashSharedImageEeprom : public FlashTest {
 protected:
  static uint16_t Word(const std::vector<uint8_t>& image, uint32_t word) {
    return static_cast<uint16_t>(image[2 * word] | image[2 * word + 1] << 8);
  }
  static void SetImageWord(std::vector<uint8_t>& image, uint32_t word, uint16_t value) {
    image[2 * word] = static_cast<uint8_t>(value);
    image[2 * word + 1] = static_cast<uint8_t>(value >> 8);
  }
};

TEST_F(ModuleFlashSharedImageEeprom, TheShadowRamBankFollowsTheFirmwareIntoTheEeprom) {
  SmallModuleMap(kProtectedG131);
  // EECD bits 11-14: size code 1, 1 << (1 + 6) = 128 words.
  const uint64_t eecd = Registers(kProtectedG131).Peek(kEecd);
  Registers(kProtectedG131).Poke(kEecd, (eecd & ~uint64_t{0xF << 11}) | 1u << 11);
  HWQ_ADAPTER_HANDLE handle = Open(kProtectedG131, kFull);
  ASSERT_NE(handle, nullptr);
  uint32_t words = 0;
  ASSERT_EQ(HwqGetEepromSize(handle, &words), HWQ_SUCCESS);
  ASSERT_EQ(words, 128u);
  uint16_t station[3] = {};
  for (uint32_t w = 0; w < 3; ++w) ASSERT_EQ(HwqReadEeprom16(handle, w, &station[w]), HWQ_SUCCESS);

  std::vector<uint8_t> image = Pattern(0x6000, 21);
  image[0x25] = 0x40;  // shadow RAM in bank 0
  SetImageWord(image, 0x10, 0x8004);
  SetImageWord(image, 0x40, 0x8006);  // the image's own map, which the device's replaces
  SetImageWord(image, 0x41, 0x0001);
  SetImageWord(image, 0x20, 0x1234);
  SetImageWord(image, 0x4000 / 2 + 0x29, 0x0000);  // the new firmware's mDNS size word
  hwqtest::ClearDebugLines();
  HwqSetDebugMask(0xC0000);
  g_eeprom_half_progress.clear();
  // Flags bit 2: the option ROM stays; bit 1 clear: the device's station address stays.
  EXPECT_EQ(HwqWriteSharedFlashImageEx(
                handle, image.data(), static_cast<uint32_t>(image.size()), 0x4,
                +[](uint64_t done, uint64_t) {
                  g_eeprom_half_progress.push_back(static_cast<uint32_t>(done));
                }),
            HWQ_SUCCESS);
  EXPECT_TRUE(hwqtest::Printed("Writing EEPROM portion of shared flash image."));
  EXPECT_EQ(g_eeprom_half_progress, (std::vector<uint32_t>{0, 30, 70, 100}));
  EXPECT_EQ(Bytes(kProtectedG131, 0x5000, 0x1000),
            std::vector<uint8_t>(image.begin() + 0x4000, image.begin() + 0x5000))
      << "the firmware half as before";

  uint16_t value = 0;
  for (uint32_t w = 0; w < 3; ++w) {
    EXPECT_EQ(HwqReadEeprom16(handle, w, &value), HWQ_SUCCESS);
    EXPECT_EQ(value, station[w]) << "station address word " << w;
  }
  // The image's words everywhere but the station address and the module map, which are the
  // device's (the free area where the protected half put it: the old firmware's place).
  for (uint32_t w : {0x04u, 0x0Fu, 0x20u, 0x30u, 0x3Eu, 0x50u, 0x7Fu}) {
    EXPECT_EQ(HwqReadEeprom16(handle, w, &value), HWQ_SUCCESS);
    EXPECT_EQ(value, Word(image, w)) << std::hex << w;
  }
  EXPECT_EQ(HwqReadEeprom16(handle, 0x40, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x8004) << "the device's free-area pointer, not the image's";
  EXPECT_EQ(HwqReadEeprom16(handle, 0x41, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x0001);
  // The checksum word makes words 0 to 0x3F sum to 0xBABA.
  uint16_t sum = 0;
  for (uint32_t w = 0; w <= 0x3F; ++w) {
    ASSERT_EQ(HwqReadEeprom16(handle, w, &value), HWQ_SUCCESS);
    sum = static_cast<uint16_t>(sum + value);
  }
  EXPECT_EQ(sum, 0xBABA);
  EXPECT_EQ(HwqReadEeprom16(handle, 128, &value), 0xC86A200Au) << "no word beyond the EEPROM";
}

}  // namespace
}  // namespace gbsharedimage
