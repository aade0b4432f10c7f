// Modules inside a combined image: the shadow RAM bank by its marker, the other modules by the
// image's pointer words, and every lookup kept inside the image.
#include <gtest/gtest.h>

#include "../dumra_module.h"
#include "fortyge_card_rig.h"

namespace {

using namespace fortygecard;

TEST_F(CardTest, ModulesOfACombinedImage) {
  UseCard(0x1572);
  HWQ_ADAPTER_HANDLE handle = OpenOk(0x40000000);
  sim::FortygeCardIdentity identity;
  std::vector<uint8_t> image = sim::BuildFortygeFlashImage(identity);
  const uint32_t length = static_cast<uint32_t>(image.size());
  uint8_t* start = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(HwqGetModuleFromComboImage(handle, 0, image.data(), length, &start, &size),
            HWQ_SUCCESS);
  EXPECT_EQ(start, image.data());
  EXPECT_EQ(size, 0x10000u);
  ASSERT_EQ(HwqGetModuleFromComboImage(handle, 3, image.data(), length, &start, &size),
            HWQ_SUCCESS);
  EXPECT_EQ(start, image.data() + 0x30000);
  EXPECT_EQ(size, 0x2000u);
  // The second bank holds the shadow RAM when the first is not marked.
  std::vector<uint8_t> second(image);
  second[0] = 0xFF;
  second[0x10000] = 0x40;
  second[0x10001] = 0x00;
  ASSERT_EQ(HwqGetModuleFromComboImage(handle, 0, second.data(), length, &start, &size),
            HWQ_SUCCESS);
  EXPECT_EQ(start, second.data() + 0x10000);

  // Module 5's pointer word is erased; module 4 does not exist.
  EXPECT_EQ(HwqGetModuleFromComboImage(handle, 5, image.data(), length, &start, &size),
            HWQ_FLASH_BAD_INDEX);
  EXPECT_EQ(HwqGetModuleFromComboImage(handle, 4, image.data(), length, &start, &size),
            HWQ_INVALID_PARAMETER);
  // Reads stay inside the image: a module that does not fit, a pointer word past the end, an
  // image too short for the shadow RAM's marker.
  EXPECT_EQ(HwqGetModuleFromComboImage(handle, 3, image.data(), 0x31000, &start, &size),
            HWQ_FLASH_BAD_IMAGE);
  EXPECT_EQ(HwqGetModuleFromComboImage(handle, 3, image.data(), 0x12, &start, &size),
            HWQ_FLASH_BAD_IMAGE);
  EXPECT_EQ(HwqGetModuleFromComboImage(handle, 0, image.data(), 1, &start, &size),
            HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqGetModuleFromComboImage(handle, 0, image.data(), 0x8000, &start, &size),
            HWQ_FLASH_BAD_IMAGE);
  EXPECT_EQ(HwqGetModuleFromComboImage(handle, 3, nullptr, length, &start, &size),
            HWQ_INVALID_PARAMETER);
}

}  // namespace
