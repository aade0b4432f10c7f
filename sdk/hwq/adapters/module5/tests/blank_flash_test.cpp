// A blank NVM programmed by the module: whole images (Q102 byte by byte, Q104 dword by dword),
// 4K sectors, the valid bank and the checksum kept in the flash, and MAC addresses written into
// the valid bank.
#include <gtest/gtest.h>

#include <vector>

#include "../dumra_module.h"
#include "fortyge_card_rig.h"

namespace {

using namespace fortygecard;

// A suite of its own, so that the card suites run side by side.
class BlankCardTest : public CardTest {};

constexpr uint32_t kBlankUse = 0x60000000;

CardOptions BlankCard() {
  CardOptions options;
  options.blank = true;
  return options;
}

// A flash image for the blank card: the shadow RAM of a newer map (MAC sections) in `bank`.
std::vector<uint8_t> BlankCardImage(uint32_t bank, uint8_t mac_tail) {
  sim::FortygeCardIdentity id;
  id.map_version = 0x2048;
  for (unsigned port = 0; port < 4; ++port)
    id.mac[port] = {0x02, 0x00, 0x4F, 0xB4, mac_tail, static_cast<uint8_t>(port)};
  std::vector<uint8_t> flash = sim::BuildFortygeFlashImage(id);
  if (bank != 0) {
    std::copy(flash.begin(), flash.begin() + 0x10000, flash.begin() + bank);
    std::fill(flash.begin(), flash.begin() + 0x10000, 0xFF);
  }
  return flash;
}

uint16_t FlashWord(sim::FortygeFunction& f, uint32_t at) {
  const std::vector<uint8_t> flash = f.Card().Flash().Contents();
  return static_cast<uint16_t>(flash[at] | flash[at + 1] << 8);
}

TEST_F(BlankCardTest, BlankQ102TakesAWholeImageAndKeepsItsAddressesOnTheNext) {
  UseCard(0x1572, BlankCard());
  HWQ_ADAPTER_HANDLE handle = OpenOk(kBlankUse);
  ASSERT_EQ(HwqGetFlashMode(handle), 1u);
  std::vector<uint8_t> first = BlankCardImage(0, 0x10);
  ASSERT_EQ(HwqWriteFlashImage(handle, first.data(), static_cast<uint32_t>(first.size()), nullptr),
            HWQ_SUCCESS);
  EXPECT_EQ(Function().Card().Flash().Contents(), first) << "a blank flash takes the image as is";

  // The next image finds a programmed flash: the device's addresses go into it and the checksum
  // is stored after the last byte.
  std::vector<uint8_t> second = BlankCardImage(0, 0x20);
  second[2 * 0x100] = 0x34;  // a word that makes the image's own checksum wrong
  ASSERT_EQ(HwqWriteFlashImageEx(handle, second.data(), static_cast<uint32_t>(second.size()), 0x1,
                                 nullptr),
            HWQ_SUCCESS);
  EXPECT_EQ(Function().Card().Flash().Contents()[2 * 0x649 + 4], first[2 * 0x649 + 4]);
  const std::vector<uint16_t> bank = ShadowRam();
  EXPECT_EQ(bank[0x100] & 0xFF, 0x34);
  EXPECT_EQ(bank[0x3F], sim::FortygeShadowRamChecksum(bank));
  uint16_t checksum = 0;
  ASSERT_EQ(_HwqDumraBlankFlashCalculateChecksum(handle, &checksum), HWQ_SUCCESS);
  EXPECT_EQ(checksum, bank[0x3F]);
}

TEST_F(BlankCardTest, BlankSectorsAndBanks) {
  UseCard(0x1572, BlankCard());
  HWQ_ADAPTER_HANDLE handle = OpenOk(kBlankUse);
  std::vector<uint8_t> sector(4096);
  for (uint32_t i = 0; i < sector.size(); ++i) sector[i] = static_cast<uint8_t>(i * 5 + 1);
  ASSERT_EQ(_HwqDumraWriteFlashSector(handle, 3, sector.data(), 4096), HWQ_SUCCESS);
  std::vector<uint8_t> back(4096, 0);
  uint32_t size = 4095;
  EXPECT_EQ(_HwqDumraReadFlashSector(handle, 3, back.data(), &size), HWQ_FLASH_READ_FAILED);
  size = 4096;
  ASSERT_EQ(_HwqDumraReadFlashSector(handle, 3, back.data(), &size), HWQ_SUCCESS);
  EXPECT_EQ(back, sector);
  ASSERT_EQ(_HwqDumraEraseFlashSector(handle, 3), HWQ_SUCCESS);
  ASSERT_EQ(_HwqDumraReadFlashSector(handle, 3, back.data(), &size), HWQ_SUCCESS);
  EXPECT_EQ(back, std::vector<uint8_t>(4096, 0xFF));
  EXPECT_EQ(_HwqDumraWriteFlashSector(handle, 3, sector.data(), 100), HWQ_INVALID_PARAMETER);

  // Neither bank marked: the second; both: refused.
  uint32_t bank = 7;
  ASSERT_EQ(_HwqDumraBlankFlashGetShadowRamBank(handle, &bank), HWQ_SUCCESS);
  EXPECT_EQ(bank, 0x10000u);
  ASSERT_EQ(HwqWriteFlash16(handle, 0, 0x0040), HWQ_SUCCESS);
  ASSERT_EQ(_HwqDumraBlankFlashGetShadowRamBank(handle, &bank), HWQ_SUCCESS);
  EXPECT_EQ(bank, 0u);
  ASSERT_EQ(HwqWriteFlash16(handle, 0x10000, 0x0040), HWQ_SUCCESS);
  EXPECT_EQ(_HwqDumraBlankFlashGetShadowRamBank(handle, &bank), HWQ_FLASH_BAD_INDEX);
  uint8_t word = 0;
  EXPECT_EQ(_HwqDumraGetSectionPointerWord(handle, 18, &word), HWQ_SUCCESS);
  EXPECT_EQ(word, 0x3E);
  EXPECT_EQ(_HwqDumraGetSectionPointerWord(handle, 34, &word), HWQ_INVALID_PARAMETER);
}

// The blank MAC writer and the checksum work on the valid bank, also when it is the second.
TEST_F(BlankCardTest, BlankMacWriterWritesIntoTheValidBank) {
  UseCard(0x1572, BlankCard());
  HWQ_ADAPTER_HANDLE handle = OpenOk(kBlankUse);
  std::vector<uint8_t> image = BlankCardImage(0x10000, 0x10);
  ASSERT_EQ(HwqWriteFlashImageEx(handle, image.data(), static_cast<uint32_t>(image.size()), 0x3,
                                 nullptr),
            HWQ_SUCCESS);
  uint8_t address[6] = {0x02, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  ASSERT_EQ(HwqWriteMacAddressByIndex(handle, 4, address, 0), HWQ_SUCCESS);
  EXPECT_EQ(FlashWord(Function(), 0x10000 + 2 * 0x649), 0xA102);
  EXPECT_EQ(FlashWord(Function(), 2 * 0x649), 0xFFFF) << "the invalid bank stays erased";
  // A port address: words 0 and 1 in the first port section, word 2 in the second.
  ASSERT_EQ(HwqWriteMacAddressByIndex(handle, 3, address, 1), HWQ_SUCCESS);
  EXPECT_EQ(FlashWord(Function(), 0x10000 + 2 * 0x7D2), 0xA102);
  EXPECT_EQ(FlashWord(Function(), 0x10000 + 2 * 0x7E2), 0xA5A4);
  uint8_t back[6] = {};
  ASSERT_EQ(HwqReadMacAddressByIndex(handle, 3, back, 1), HWQ_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 6), std::vector<uint8_t>(address, address + 6));
  ASSERT_EQ(HwqUpdateEepromChecksum(handle), HWQ_SUCCESS);
  const std::vector<uint16_t> bank = ShadowRam();
  EXPECT_EQ(bank[0x3F], sim::FortygeShadowRamChecksum(bank));
}

// Q104: dwords through the flash controller; a length that is not a multiple of 4 has its last
// dword padded with 0xFF.
TEST_F(BlankCardTest, BlankQ104WritesDwordsAndPadsTheLast) {
  UseCard(0x37D0, BlankCard());
  HWQ_ADAPTER_HANDLE handle = OpenOk(kBlankUse);
  EXPECT_EQ(HwqWriteFlash8(handle, 0, 0), HWQ_NOT_IMPLEMENTED);
  std::vector<uint8_t> image(0x1003, 0xFF);
  for (uint32_t i = 0x800; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i);
  ASSERT_EQ(HwqWriteFlashImageEx(handle, image.data(), 0x1003, 0x3, nullptr), HWQ_SUCCESS);
  const std::vector<uint8_t> flash = Function().Card().Flash().Contents();
  EXPECT_EQ(std::vector<uint8_t>(flash.begin(), flash.begin() + 0x1003), image);
  EXPECT_EQ(flash[0x1003], 0xFF);
  ASSERT_EQ(HwqEraseFlashImage(handle), HWQ_SUCCESS);
  EXPECT_EQ(Function().Card().Flash().Contents(), std::vector<uint8_t>(flash.size(), 0xFF));
}

}  // namespace

namespace {

using namespace fortygecard;

// A blank NVM's word write goes through the shadow-RAM control register, the word number in
// bits 28:14 (mask 0x1FFFC000): the last word of a 32K-word shadow RAM lands where it belongs.
TEST_F(BlankCardTest, BlankWordWriteReachesTheLastWordOfTheShadowRam) {
  UseCard(0x1572, BlankCard());
  HWQ_ADAPTER_HANDLE handle = OpenOk(kEepromUse);
  const std::vector<uint16_t> before = ShadowRam();
  ASSERT_EQ(before.size(), 32768u);
  ASSERT_EQ(HwqWriteEeprom16(handle, 0x7FFF, 0x1234), HWQ_SUCCESS);
  const std::vector<uint16_t> after = ShadowRam();
  EXPECT_EQ(after[0x7FFF], 0x1234);
  EXPECT_EQ(after[0x3FFF], before[0x3FFF]);
  EXPECT_EQ(after[0x0FFF], before[0x0FFF]);
}

}  // namespace
