// Reading a G131 combined flash image: the valid shadow-RAM bank, pointer words in both forms,
// empty and corrupted pointers, and images too short for what they claim to hold.
#include "gigabit_module_flash_rig.h"

namespace gbflashtest {
namespace {

class ModuleFlashImages : public FlashTest {
 protected:
  void SetUp() override {
    FlashTest::SetUp();
    handle_ = Open(kProtectedG131, kFull);
    ASSERT_NE(handle_, nullptr);
  }
  static void SetImageWord(std::vector<uint8_t>& image, uint32_t word, uint16_t value) {
    image[2 * word] = static_cast<uint8_t>(value);
    image[2 * word + 1] = static_cast<uint8_t>(value >> 8);
  }
  HWQ_ADAPTER_HANDLE handle_ = nullptr;
};

TEST_F(ModuleFlashImages, TheValidShadowRamBankOfAnImage) {
  struct Case {
    uint8_t bank0, bank1;
    HWQ_STATUS status;
    uint32_t offset;
  };
  const Case cases[] = {
      {0x7E, 0x5F, HWQ_SUCCESS, 0},  // 0x7E: bits 7-6 = 01b
      {0xFF, 0x40, HWQ_SUCCESS, 4096},
      {0xFF, 0xFF, 0xC86A2010, 0},
      {0x80, 0xC0, 0xC86A2010, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image(8192, 0xFF);
    image[0x25] = c.bank0;
    image[0x1025] = c.bank1;
    uint32_t offset = 0xDEAD;
    EXPECT_EQ(_HwqG131GetFlashModuleOffsetFromImage(handle_, 0, image.data(), 8192, &offset),
              c.status)
        << std::hex << int{c.bank0} << " " << int{c.bank1};
    if (c.status == HWQ_SUCCESS) {
      EXPECT_EQ(offset, c.offset);
    }
  }
}

TEST_F(ModuleFlashImages, PointerWordsInUnitsOrBytesAndEmptyOnes) {
  struct Case {
    uint16_t word;
    HWQ_STATUS status;
    uint32_t offset;
  };
  const Case cases[] = {{0x8010, HWQ_SUCCESS, 0x10000},
                        {0x2000, HWQ_SUCCESS, 0x2000},
                        {0xFFFF, 0xC86A2036, 0},
                        {0x0000, 0xC86A2036, 0}};
  for (const Case& c : cases) {
    std::vector<uint8_t> image(0x100, 0xFF);
    SetImageWord(image, 0x10, c.word);
    uint32_t offset = 0;
    EXPECT_EQ(_HwqG131GetFlashModuleOffsetFromImage(handle_, 12, image.data(), 0x100, &offset),
              c.status)
        << std::hex << c.word;
    if (c.status == HWQ_SUCCESS) {
      EXPECT_EQ(offset, c.offset);
    }
  }
  // An image too short to hold the pointer word at all.
  std::vector<uint8_t> tiny(0x20, 0);
  uint32_t offset = 0;
  EXPECT_EQ(_HwqG131GetFlashModuleOffsetFromImage(handle_, 14, tiny.data(), 0x20, &offset),
            0xC86A2010u);
}

TEST_F(ModuleFlashImages, ModulesOfACombinedImage) {
  std::vector<uint8_t> image(0x8000, 0x11);
  image[0x25] = 0x40;
  SetImageWord(image, 0x10, 0x8006);  // firmware at 0x6000
  SetImageWord(image, 0x40, 0x8004);  // free area at 0x4000
  SetImageWord(image, 0x41, 0x0002);  // 8 KB each
  uint8_t* module = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(HwqGetModuleFromComboImage(handle_, 12, image.data(), 0x8000, &module, &size),
            HWQ_SUCCESS);
  EXPECT_EQ(module, image.data() + 0x6000);
  EXPECT_EQ(size, 0x2000u);
  EXPECT_EQ(HwqGetModuleFromComboImage(handle_, 0, image.data(), 0x8000, &module, &size),
            HWQ_SUCCESS);
  EXPECT_EQ(module, image.data());
  EXPECT_EQ(size, 4096u);
  EXPECT_EQ(HwqGetModuleFromComboImage(handle_, 7, image.data(), 0x8000, &module, &size),
            HWQ_SUCCESS);
  EXPECT_EQ(module, image.data() + 8192);
  EXPECT_EQ(size, 0x2000u) << "up to the free area, the lower pointer";

  // The firmware claims more than the image holds.
  module = image.data();
  EXPECT_EQ(HwqGetModuleFromComboImage(handle_, 12, image.data(), 0x7000, &module, &size),
            0xC86A2010u);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(module, nullptr);
  // An image of 4,098 bytes cannot hold the two shadow-RAM banks.
  EXPECT_EQ(HwqGetModuleFromComboImage(handle_, 0, image.data(), 4098, &module, &size),
            0xC86A2010u);
  // The firmware pointer 0x8002 marks an image without option ROM.
  SetImageWord(image, 0x10, 0x8002);
  EXPECT_EQ(HwqGetModuleFromComboImage(handle_, 7, image.data(), 0x8000, &module, &size),
            0xC86A2036u);
  // An empty size word.
  SetImageWord(image, 0x10, 0x8006);
  SetImageWord(image, 0x41, 0x0000);
  EXPECT_EQ(HwqGetModuleFromComboImage(handle_, 14, image.data(), 0x8000, &module, &size),
            0xC86A2038u);
  EXPECT_EQ(HwqGetModuleFromComboImage(handle_, 12, nullptr, 0x8000, &module, &size),
            HWQ_INVALID_PARAMETER);
}

}  // namespace
}  // namespace gbflashtest
