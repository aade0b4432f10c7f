// A T104 image handed to the manageability checksum: up to 0x800 words it is an EEPROM image;
// 0x801 to 0xFFF words is no image at all; from 0x1000 words on it carries two shadow-RAM banks of
// 0x800 words (a bank is valid when word 0 AND 0xC0 is 0x40, the first one preferred), whose word
// 0x0F names the manageability area in 2K-word sectors (bit 15 set), 0x10000 words long when
// bits 8-10 of the bank's word 0 are 4, else 0x20000.
#include <gtest/gtest.h>

#include <vector>

#include "tenge_card_rig.h"

namespace tengecard {
namespace {

class CardT104BankedImage : public CardTest {
 protected:
  void SetUp() override {
    UseCard(0x1528);
    handle_ = OpenOk();
    ASSERT_EQ(HwqGetMacType(handle_), kCodeT104);
  }
  HWQ_STATUS Verify(std::vector<uint16_t>& image) {
    return HwqVerifyManageabilityChecksum(handle_, image.data(),
                                          static_cast<uint32_t>(image.size()));
  }
  HWQ_ADAPTER_HANDLE handle_ = nullptr;
};

TEST_F(CardT104BankedImage, SizesBetweenOneAndTwoBanksAreRefused) {
  // An EEPROM-sized image without a manageability pointer has nothing to check.
  std::vector<uint16_t> eeprom(0x800, 0);
  eeprom[0] = 0x40;
  EXPECT_EQ(Verify(eeprom), HWQ_SUCCESS);
  for (uint32_t words : {0x801u, 0xC00u, 0xFFFu}) {
    std::vector<uint16_t> image(words, 0);
    image[0] = 0x40;
    image[0x0F] = 0x8001;
    EXPECT_EQ(Verify(image), HWQ_EEPROM_BAD_IMAGE) << std::hex << words;
  }
}

TEST_F(CardT104BankedImage, TheBankAndItsManageabilityArea) {
  // Word 0 of each bank, word 0x0F of each bank, the image size, and the answer.
  const struct {
    const char* what;
    uint16_t bank0, pointer0, bank1, pointer1;
    uint32_t words;
    HWQ_STATUS status;
  } cases[] = {
      {"no valid bank", 0x80, 0x8001, 0xC0, 0x8001, 0x1000, HWQ_EEPROM_BAD_IMAGE},
      {"pointer 0", 0x40, 0x0000, 0x40, 0x8001, 0x1000, HWQ_EEPROM_BAD_IMAGE},
      {"pointer all ones", 0x40, 0xFFFF, 0x40, 0x8001, 0x1000, HWQ_EEPROM_BAD_IMAGE},
      {"pointer without bit 15", 0x40, 0x0001, 0x40, 0x8001, 0x1000, HWQ_EEPROM_BAD_IMAGE},
      {"area past the image", 0x40, 0x8001, 0x00, 0, 0x1000, HWQ_FLASH_BAD_IMAGE},
      {"0x20000-word area, one word short", 0x40, 0x8001, 0x00, 0, 0x800 + 0x1FFFF,
       HWQ_FLASH_BAD_IMAGE},
      {"0x20000-word area", 0x40, 0x8001, 0x00, 0, 0x800 + 0x20000, HWQ_SUCCESS},
      {"size code 4: 0x10000 words", 0x440, 0x8001, 0x00, 0, 0x800 + 0x10000, HWQ_SUCCESS},
      {"size code 5 needs 0x20000", 0x540, 0x8001, 0x00, 0, 0x800 + 0x10000, HWQ_FLASH_BAD_IMAGE},
      {"second bank when the first is not valid", 0x80, 0x0000, 0x440, 0x8002, 0x1000 + 0x10000,
       HWQ_SUCCESS},
      {"second bank, its area past the image", 0x80, 0x0000, 0x440, 0x8003, 0x1000 + 0x10000,
       HWQ_FLASH_BAD_IMAGE},
  };
  for (const auto& c : cases) {
    std::vector<uint16_t> image(c.words, 0);
    image[0] = c.bank0;
    image[0x0F] = c.pointer0;
    image[0x800] = c.bank1;
    image[0x80F] = c.pointer1;
    EXPECT_EQ(Verify(image), c.status) << c.what;
  }
}

}  // namespace
}  // namespace tengecard
