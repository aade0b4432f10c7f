// Direct writes of the flash: refused on a programmed NVM unless the debug register allows them,
// byte, word and dword writes through the firmware's byte-write registers and through the window
// of a blank NVM, the whole-image read and erase.
#include <gtest/gtest.h>

#include <vector>

#include "../dumra_module.h"
#include "fortyge_card_rig.h"

namespace {

using namespace fortygecard;

// A suite of its own, so that the card suites run side by side.
class CardFlashTest : public CardTest {};

constexpr uint32_t kDirectFlashUse = 0x40000000;
// Erased flash of the card's image, past the free provisioning areas.
constexpr uint32_t kErasedSpot = 0x70000;

std::vector<uint8_t> FlashBytes(sim::FortygeFunction& function, uint32_t at, uint32_t count) {
  const std::vector<uint8_t> flash = function.Card().Flash().Contents();
  return std::vector<uint8_t>(flash.begin() + at, flash.begin() + at + count);
}

TEST_F(CardFlashTest, FlashWritesNeedABlankNvmOrTheDebugBit) {
  for (uint16_t device : {0x1572, 0x37D0}) {
    UseCard(device);
    HWQ_ADAPTER_HANDLE handle = OpenOk(kDirectFlashUse);
    EXPECT_EQ(HwqWriteFlash8(handle, kErasedSpot, 0x12), HWQ_NOT_IMPLEMENTED) << device;
    EXPECT_EQ(_HwqDumraWriteFlash16(handle, kErasedSpot, 0x1234), HWQ_NOT_IMPLEMENTED);
    EXPECT_EQ(HwqEraseFlashImage(handle), HWQ_NOT_IMPLEMENTED);
    EXPECT_EQ(FlashBytes(Function(), kErasedSpot, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
    Release(handle);
  }
  // The Q104 programs whole images through its flash controller, not byte by byte.
  UseCard(0x37D0);
  Function().SetDirectProgramming(true);
  HWQ_ADAPTER_HANDLE handle = OpenOk(kDirectFlashUse);
  EXPECT_EQ(HwqWriteFlash8(handle, kErasedSpot, 0x12), HWQ_NOT_IMPLEMENTED);
}

// With programming allowed on a programmed NVM the bytes go through the firmware's byte-write
// registers; values are stored little-endian, as the reads give them back.
TEST_F(CardFlashTest, DebugBitWritesThroughTheFirmwareByteRegisters) {
  UseCard(0x1572);
  Function().SetDirectProgramming(true);
  HWQ_ADAPTER_HANDLE handle = OpenOk(kDirectFlashUse);
  ASSERT_EQ(HwqWriteFlash8(handle, kErasedSpot, 0x5A), HWQ_SUCCESS);
  ASSERT_EQ(HwqWriteFlash16(handle, kErasedSpot + 2, 0xBEEF), HWQ_SUCCESS);
  ASSERT_EQ(HwqWriteFlash32(handle, kErasedSpot + 4, 0x11223344), HWQ_SUCCESS);
  EXPECT_EQ(FlashBytes(Function(), kErasedSpot, 8),
            (std::vector<uint8_t>{0x5A, 0xFF, 0xEF, 0xBE, 0x44, 0x33, 0x22, 0x11}));
  uint32_t value = 0;
  ASSERT_EQ(HwqReadFlash32(handle, kErasedSpot + 4, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x11223344u);
  uint16_t word = 0;
  ASSERT_EQ(HwqReadFlash16(handle, kErasedSpot + 2, &word), HWQ_SUCCESS);
  EXPECT_EQ(word, 0xBEEF);
  EXPECT_EQ(Function().Registers().Peek(0xB6120) & 0xFFFFFF, kErasedSpot + 7);

  // A byte-write register that never gets ready (bit 30 set) refuses the write in bounded time.
  Function().Registers().Poke(0xB6120, 0xC0000000u);
  EXPECT_EQ(HwqWriteFlash8(handle, kErasedSpot + 8, 0x01), HWQ_RESOURCE_NOT_AVAILABLE);
  EXPECT_EQ(HwqWriteFlash32(handle, kErasedSpot + 8, 0x01), HWQ_RESOURCE_NOT_AVAILABLE);
  EXPECT_EQ(FlashBytes(Function(), kErasedSpot + 8, 1), std::vector<uint8_t>{0xFF});
}

// A blank NVM's mapped flash takes the writes through the window, and is erased whole by the
// erase bit of the flash register.
TEST_F(CardFlashTest, BlankNvmWritesThroughTheWindowAndErasesWhole) {
  CardOptions options;
  options.blank = true;
  UseCard(0x1572, options);
  HWQ_ADAPTER_HANDLE handle = OpenOk(kDirectFlashUse);
  ASSERT_EQ(HwqGetFlashMode(handle), 1u);
  ASSERT_NE(handle->FlashInfo.MappedWindow, nullptr);
  ASSERT_EQ(HwqWriteFlash32(handle, 0x100, 0xA1B2C3D4), HWQ_SUCCESS);
  ASSERT_EQ(HwqWriteFlash16(handle, 0x104, 0x0102), HWQ_SUCCESS);
  EXPECT_EQ(FlashBytes(Function(), 0x100, 6),
            (std::vector<uint8_t>{0xD4, 0xC3, 0xB2, 0xA1, 0x02, 0x01}));
  uint32_t value = 0;
  ASSERT_EQ(HwqReadFlash32(handle, 0x100, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0xA1B2C3D4u);

  ASSERT_EQ(HwqEraseFlashImage(handle), HWQ_SUCCESS);
  EXPECT_EQ(FlashBytes(Function(), 0x100, 6), std::vector<uint8_t>(6, 0xFF));
  // A flash that stays busy refuses both the window write and the erase.
  Function().SetFlashBusy(true);
  EXPECT_EQ(HwqWriteFlash8(handle, 0x200, 0x00), HWQ_FLASH_WRITE_FAILED);
  EXPECT_EQ(HwqEraseFlashImage(handle), HWQ_FLASH_WRITE_FAILED);
  Function().SetFlashBusy(false);
}

// The whole-image read gives the flash as it is; a short buffer learns the size it needs.
TEST_F(CardFlashTest, WholeImageReadGivesTheFlash) {
  UseCard(0x1572);
  HWQ_ADAPTER_HANDLE handle = OpenOk(kDirectFlashUse);
  uint32_t size = 0;
  ASSERT_EQ(HwqGetFlashSize(handle, &size), HWQ_SUCCESS);
  uint32_t length = 16;
  std::vector<uint8_t> buffer(size);
  EXPECT_EQ(HwqReadFlashImage(handle, buffer.data(), &length, nullptr), HWQ_NOT_ENOUGH_SPACE);
  EXPECT_EQ(length, size);
  length = 0;
  EXPECT_EQ(HwqReadFlashImage(handle, nullptr, &length, nullptr), HWQ_NOT_ENOUGH_SPACE);
  EXPECT_EQ(length, size);
  length = size;
  ASSERT_EQ(HwqReadFlashImage(handle, buffer.data(), &length, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(buffer, Function().Card().Flash().Contents());
  Function().SetFlashBusy(true);
  EXPECT_EQ(HwqReadFlashImage(handle, buffer.data(), &length, nullptr), HWQ_FLASH_READ_FAILED);
  Function().SetFlashBusy(false);
}

}  // namespace
