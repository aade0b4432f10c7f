// The T106 card's flash on the NIC model, reached only through the firmware: detection and the
// flash mode, whole-flash reads, writes (a count that is not a multiple of 4 included), erases
// of three and one sectors, and the refusals that touch nothing.
#include <gtest/gtest.h>

#include <vector>

#include "../tarvo_i_flash.h"
#include "tenge_card_rig.h"

namespace {

using namespace tengecard;

// Flash use: EEPROM and flash init flags.
constexpr uint32_t kFlashUse = 0x20000000 | 0x40000000;

class T106FlashCard : public CardTest {
 protected:
  HWQ_ADAPTER_HANDLE Card() {
    UseCard(0x1563);
    return OpenOk(kFlashUse);
  }
  std::vector<uint8_t> Flash() { return Function().Card().Flash()->Contents(); }
};

TEST_F(T106FlashCard, DetectedThroughTheFirmwareInModeZero) {
  HWQ_ADAPTER_HANDLE handle = Card();
  EXPECT_EQ(HwqGetFlashMode(handle), 0u);
  uint32_t size = 0;
  uint16_t id = 0;
  EXPECT_EQ(HwqGetFlashSize(handle, &size), HWQ_SUCCESS);
  EXPECT_EQ(size, 0x100000u);
  EXPECT_EQ(HwqGetFlashId(handle, &id), HWQ_SUCCESS);
  EXPECT_EQ(id, 0xEF40);
  EXPECT_EQ(handle->FlashInfo.MappedWindow, nullptr) << "the window is given up";
  EXPECT_EQ(handle->Operations.EraseFlashRegion, &_HwqTarvoHostIfEraseFlashRegion);
}

TEST_F(T106FlashCard, WholeFlashReadAndAWriteOfSixBytes) {
  HWQ_ADAPTER_HANDLE handle = Card();
  const std::vector<uint8_t> flash = Flash();
  std::vector<uint8_t> image(0x100000, 0);
  uint32_t size = static_cast<uint32_t>(image.size());
  const size_t before = Function().HostCommands().size();
  ASSERT_EQ(HwqReadFlashImage(handle, image.data(), &size, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(image, flash);
  EXPECT_EQ(Function().HostCommands().size() - before, 0x100000u / 1024);

  // Six bytes: two dwords, the last padded; only six bytes programmed.
  const uint8_t six[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  ASSERT_EQ(HwqEraseFlashRegion(handle, 0x10000, 0x1000), HWQ_SUCCESS);
  ASSERT_EQ(_HwqTarvoHostIfWriteFlashData(handle, 0x10000, 6, six, nullptr), HWQ_SUCCESS);
  const std::vector<uint8_t> after = Flash();
  EXPECT_EQ(std::vector<uint8_t>(after.begin() + 0x10000, after.begin() + 0x10008),
            (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xFF, 0xFF}));
  ASSERT_FALSE(Function().FlashWrites().empty());
  EXPECT_EQ(Function().FlashWrites().back(), (std::pair<uint32_t, uint32_t>{0x10000, 6}));

  // Single accessors round-trip.
  ASSERT_EQ(HwqWriteFlash8(handle, 0x10010, 0xA5), HWQ_SUCCESS);
  uint8_t byte = 0;
  ASSERT_EQ(HwqReadFlash8(handle, 0x10010, &byte), HWQ_SUCCESS);
  EXPECT_EQ(byte, 0xA5);
}

TEST_F(T106FlashCard, EraseOfSixteenKilobytesIsThreeSectorsThenOne) {
  HWQ_ADAPTER_HANDLE handle = Card();
  ASSERT_EQ(HwqEraseFlashRegion(handle, 0, 0x4000), HWQ_SUCCESS);
  EXPECT_EQ(Function().FlashErases(),
            (std::vector<std::pair<uint32_t, uint32_t>>{{0, 3}, {0x3000, 1}}));
  const std::vector<uint8_t> flash = Flash();
  for (uint32_t i = 0; i < 0x4000; ++i) ASSERT_EQ(flash[i], 0xFF) << i;
}

TEST_F(T106FlashCard, RefusalsTouchNothing) {
  HWQ_ADAPTER_HANDLE handle = Card();
  uint32_t dwords[2] = {};
  const size_t before = Function().HostCommands().size();
  EXPECT_EQ(_HwqTarvoHostIfReadFlashData(handle, 0, 6, dwords, nullptr), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(_HwqTarvoHostIfReadFlashData(handle, 0x100000 - 4, 8, dwords, nullptr),
            HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqEraseFlashRegion(handle, 0xFF000, 0x2000), HWQ_INVALID_PARAMETER);
  uint8_t data[8] = {};
  EXPECT_EQ(_HwqTarvoHostIfWriteFlashRegion(handle, data, 8, 0x100000 - 4, nullptr),
            HWQ_FLASH_BAD_IMAGE);
  EXPECT_EQ(Function().HostCommands().size(), before);
  // A firmware that never answers: the read fails in bounded time.
  Function().SetHostInterfaceStuck(true);
  EXPECT_EQ(_HwqTarvoHostIfReadFlashData(handle, 0, 4, dwords, nullptr), HWQ_FLASH_WRITE_FAILED);
  Function().SetHostInterfaceStuck(false);
}

}  // namespace
