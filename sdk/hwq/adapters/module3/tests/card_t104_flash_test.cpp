// The T104 card's flash on the NIC model, through the controller: the part found on the
// bit-banged lines and limited by the flash size register, erases of sectors, of a region that
// gives the flash back to the firmware every fourth sector and of the whole part, writes through
// the memory window, and the module updates and shared image writes that run over them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../tarvo_i_flash.h"
#include "../tarvo_i_modules.h"
#include "tenge_card_rig.h"

namespace t104flash {

using namespace tengecard;

// EEPROM and flash init flags.
constexpr uint32_t kT104FlashUse = 0x20000000 | 0x40000000;
constexpr uint32_t kFlashSizeRegister = 0x110F4, kFlopRegister = 0x1013C, kEecRegister = 0x10010;

uint16_t T104Sectors(uint32_t bytes) {
  return static_cast<uint16_t>(0x8000 | bytes / 0x1000);
}

std::vector<uint8_t> Bytes(uint32_t count, uint8_t seed) {
  std::vector<uint8_t> data(count);
  for (uint32_t i = 0; i < count; ++i) data[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 8));
  return data;
}

// Ownership taken and given back, each with the number of sectors the part had erased by then.
struct OwnershipEvent {
  bool acquire;
  uint64_t erased;
  bool operator==(const OwnershipEvent&) const = default;
};
sim::SerialFlashPart* g_logged_part = nullptr;
std::vector<OwnershipEvent> g_ownership;
HWQ_STATUS LoggedAcquire(HWQ_ADAPTER_HANDLE handle, uint8_t write) {
  g_ownership.push_back({true, g_logged_part->Stats().sector_erases});
  return _HwqTarvoAcquireFlashOwnership(handle, write);
}
HWQ_STATUS LoggedRelease(HWQ_ADAPTER_HANDLE handle) {
  g_ownership.push_back({false, g_logged_part->Stats().sector_erases});
  return _HwqTarvoReleaseFlashOwnership(handle);
}

class T104FlashCard : public CardTest {
 protected:
  // The card with its flash size register strapped to `size_register` (the controller keeps it
  // across resets).
  HWQ_ADAPTER_HANDLE Card(uint32_t size_register = 0x300) {
    UseCard(0x1528);
    Function().Registers().Poke(kFlashSizeRegister, size_register);
    Function(1).Registers().Poke(kFlashSizeRegister, size_register);
    return OpenOk(kT104FlashUse);
  }
  sim::SerialFlashPart& Part() { return *Function().Card().Flash(); }
  std::vector<uint8_t> FlashAt(uint32_t at, uint32_t count) {
    const std::vector<uint8_t> flash = Part().Contents();
    return {flash.begin() + at, flash.begin() + at + count};
  }
  static bool AllErased(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes)
      if (b != 0xFF) return false;
    return true;
  }
};

TEST_F(T104FlashCard, FoundOnTheBitBangedLinesAndLimitedByTheSizeRegister) {
  // Bits 8-10 size code (64K x 2^n); bit 13 clear takes 128K off a size above 128K.
  const struct {
    uint32_t size_register;
    uint32_t usable;
  } cases[] = {{0x0300, 0x60000}, {0x0200, 0x20000}, {0x2200, 0x40000},
               {0x0100, 0x20000}, {0x2100, 0x20000},
               // Limits above the part's size leave the window's 0x60000 bytes behind the
               // 512K BAR's register set.
               {0x2300, 0x60000}, {0x2400, 0x60000}};
  for (const auto& c : cases) {
    HWQ_ADAPTER_HANDLE handle = Card(c.size_register);
    HWQ_FLASH_INFO info{};
    ASSERT_EQ(HwqGetFlashInformation(handle, &info), HWQ_SUCCESS) << std::hex << c.size_register;
    EXPECT_EQ(info.FlashId, 0x1F44);
    EXPECT_EQ(info.PhysicalSize, 0x80000u);
    EXPECT_EQ(info.UsableSize, c.usable) << std::hex << c.size_register;
    uint32_t size = 0;
    EXPECT_EQ(HwqGetFlashSize(handle, &size), HWQ_SUCCESS);
    EXPECT_EQ(size, c.usable);
    // Chip erase 0xC7 over the 4K sector erase 0x20 of the part's row.
    EXPECT_EQ(Function().Registers().Peek(kFlopRegister), 0xC720u);
    // The window reads the part.
    uint16_t word = 0;
    Part().Load(0x100, {0x34, 0x12});
    EXPECT_EQ(HwqReadFlash16(handle, 0x100, &word), HWQ_SUCCESS);
    EXPECT_EQ(word, 0x1234);
  }
}

TEST_F(T104FlashCard, RegionEraseGivesTheFlashBackAfterEveryFourthSector) {
  HWQ_ADAPTER_HANDLE handle = Card();
  Part().Fill(0x00);
  g_logged_part = &Part();
  g_ownership.clear();
  handle->Operations.AcquireFlashOwnership = LoggedAcquire;
  handle->Operations.ReleaseFlashOwnership = LoggedRelease;

  ASSERT_EQ(HwqEraseFlashRegion(handle, 0x1000, 0x5000), HWQ_SUCCESS);
  EXPECT_TRUE(AllErased(FlashAt(0x1000, 0x5000)));
  EXPECT_EQ(FlashAt(0x0FFF, 1)[0], 0x00);
  EXPECT_EQ(FlashAt(0x6000, 1)[0], 0x00);
  EXPECT_EQ(Part().Stats().sector_erases, 5u);
  // Sectors 1-4, the pause, sector 5.
  EXPECT_EQ(g_ownership, (std::vector<OwnershipEvent>{
                             {true, 0}, {false, 4}, {true, 4}, {false, 5}}));
  // The write-enable field is left as it was found.
  EXPECT_EQ(Function().Registers().Peek(kEecRegister) & 0x30, 0u);

  // A length that is not a whole sector erases the sector it reaches into.
  Part().Fill(0x00);
  ASSERT_EQ(HwqEraseFlashRegion(handle, 0x10000, 0x1001), HWQ_SUCCESS);
  EXPECT_TRUE(AllErased(FlashAt(0x10000, 0x2000)));
  EXPECT_EQ(FlashAt(0x12000, 1)[0], 0x00);
}

TEST_F(T104FlashCard, RefusedErasesTouchNothing) {
  HWQ_ADAPTER_HANDLE handle = Card();
  Part().Fill(0x00);
  EXPECT_EQ(HwqEraseFlashRegion(handle, 0x800, 0x1000), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(_HwqTarvoEraseFlashSector(handle, 512), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(Part().Stats().sector_erases, 0u);
  EXPECT_EQ(Part().Stats().chip_erases, 0u);
  // The last sector is the part's last 4K.
  ASSERT_EQ(_HwqTarvoEraseFlashSector(handle, 127), HWQ_SUCCESS);
  EXPECT_TRUE(AllErased(FlashAt(0x7F000, 0x1000)));
  EXPECT_EQ(FlashAt(0x7EFFF, 1)[0], 0x00);
}

TEST_F(T104FlashCard, AFlashThatStaysBusyFailsTheEraseAndKeepsTheWriteEnableField) {
  HWQ_ADAPTER_HANDLE handle = Card();
  ASSERT_EQ(HwqFlashWriteEnable(handle), HWQ_SUCCESS);
  ASSERT_EQ(Function().Registers().Peek(kEecRegister) & 0x30, 0x20u);
  Part().SetStuckBusy(true);
  EXPECT_EQ(_HwqTarvoEraseFlashSector(handle, 3), HWQ_FLASH_WRITE_FAILED);
  EXPECT_EQ(Function().Registers().Peek(kEecRegister) & 0x30, 0x20u);
  // Busy flash: ownership is refused after its ten attempts.
  EXPECT_EQ(_HwqTarvoAcquireFlashOwnership(handle, 1), HWQ_TIMEOUT_ERROR);
  Part().SetStuckBusy(false);
  EXPECT_EQ(_HwqTarvoAcquireFlashOwnership(handle, 1), HWQ_SUCCESS);
  EXPECT_EQ(_HwqTarvoReleaseFlashOwnership(handle), HWQ_SUCCESS);
}

TEST_F(T104FlashCard, WholeImageEraseAndRegionWriteThroughTheWindow) {
  HWQ_ADAPTER_HANDLE handle = Card();
  Part().Fill(0x00);
  ASSERT_EQ(HwqEraseFlashImage(handle), HWQ_SUCCESS);
  EXPECT_EQ(Part().Stats().chip_erases, 1u);
  EXPECT_TRUE(AllErased(Part().Contents()));

  Part().Load(0x33000, std::vector<uint8_t>(0x1000, 0x00));
  std::vector<uint8_t> data = Bytes(0x1800, 0x21);
  ASSERT_EQ(HwqWriteFlashRegion(handle, data.data(), 0x1800, 0x30000, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(FlashAt(0x30000, 0x1800), data);
  // The region's sectors were erased first; the sector after them was not touched.
  EXPECT_TRUE(AllErased(FlashAt(0x31800, 0x800)));
  EXPECT_EQ(FlashAt(0x33000, 1)[0], 0x00);
  // Writes end with the window's programming disabled.
  EXPECT_FALSE(Function().FlashWritesEnabled());
}

// ---- Modules and images over the controller -----------------------------------------------

constexpr uint32_t kFirmwareWord = 0x0F, kFreeAreaWord = 0x3E, kOptionRomWord = 0x05;
constexpr uint32_t kPhyWord = 0x04;

class T104ModuleCard : public T104FlashCard {
 protected:
  // Firmware (module 12) at 0x10000, free area at 0x20000; the option ROM at 0x50000, whose
  // module is cut to the 0x10000 bytes left of the usable 0x60000.
  HWQ_ADAPTER_HANDLE ModuleCard() {
    HWQ_ADAPTER_HANDLE handle = Card();
    EXPECT_EQ(HwqWriteEeprom16(handle, kFirmwareWord, T104Sectors(0x10000)), HWQ_SUCCESS);
    EXPECT_EQ(HwqWriteEeprom16(handle, kFreeAreaWord, T104Sectors(0x20000)), HWQ_SUCCESS);
    EXPECT_EQ(HwqWriteEeprom16(handle, kOptionRomWord, T104Sectors(0x50000)), HWQ_SUCCESS);
    EXPECT_EQ(HwqWriteEeprom16(handle, kPhyWord, 0xFFFF), HWQ_SUCCESS);
    EXPECT_EQ(HwqUpdateEepromChecksum(handle), HWQ_SUCCESS);
    return handle;
  }
};

TEST_F(T104ModuleCard, ModuleTwelveTakesTurnsWithTheFreeArea) {
  HWQ_ADAPTER_HANDLE handle = ModuleCard();
  std::vector<uint8_t> first = Bytes(0x1100, 0x01), second = Bytes(0x900, 0x02);
  ASSERT_EQ(HwqUpdateFlashModule(handle, 12, first.data(), 0x1100), HWQ_SUCCESS);
  EXPECT_EQ(FlashAt(0x20000, 0x1100), first);
  EXPECT_EQ(Nvm()[kFirmwareWord], T104Sectors(0x20000));
  EXPECT_EQ(Nvm()[kFreeAreaWord], T104Sectors(0x10000));
  EXPECT_EQ(HwqVerifyEepromChecksum(handle), HWQ_SUCCESS);

  ASSERT_EQ(HwqUpdateFlashModule(handle, 12, second.data(), 0x900), HWQ_SUCCESS);
  EXPECT_EQ(FlashAt(0x10000, 0x900), second);
  EXPECT_EQ(FlashAt(0x20000, 0x1100), first) << "the previous module stays as the free area";
  EXPECT_EQ(Nvm()[kFirmwareWord], T104Sectors(0x10000));
  EXPECT_EQ(Nvm()[kFreeAreaWord], T104Sectors(0x20000));
  uint8_t back[0x10] = {};
  ASSERT_EQ(HwqReadFlashModule(handle, 12, 0x100, back, sizeof(back)), HWQ_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(back, back + sizeof(back)),
            std::vector<uint8_t>(second.begin() + 0x100, second.begin() + 0x110));
}

TEST_F(T104ModuleCard, AnUpdateAtAnOffsetIsMergedIntoTheWholeModule) {
  HWQ_ADAPTER_HANDLE handle = ModuleCard();
  uint32_t size = 0;
  ASSERT_EQ(HwqGetFlashModuleSize(handle, 7, &size), HWQ_SUCCESS);
  ASSERT_EQ(size, 0x10000u);
  const std::vector<uint8_t> rom = Bytes(0x10000, 0x40);
  Part().Load(0x50000, rom);
  std::vector<uint8_t> patch(0x20, 0xA5);
  ASSERT_EQ(_HwqT104UpdateFlashModuleAt(handle, 7, 0x100, patch.data(), 0x20), HWQ_SUCCESS);
  std::vector<uint8_t> expected = rom;
  std::memcpy(expected.data() + 0x100, patch.data(), 0x20);
  EXPECT_EQ(FlashAt(0x50000, 0x10000), expected) << "the option ROM is rewritten in place";
  EXPECT_EQ(Nvm()[kOptionRomWord], T104Sectors(0x50000));
  // Reaching past the module: refused before anything is erased.
  const uint64_t erases = Part().Stats().sector_erases;
  EXPECT_EQ(_HwqT104UpdateFlashModuleAt(handle, 7, 0xFFF0, patch.data(), 0x20),
            HWQ_FLASH_BAD_IMAGE);
  EXPECT_EQ(Part().Stats().sector_erases, erases);
}

TEST_F(T104ModuleCard, SharedImageWriteKeepsTheCardsMacAddresses) {
  HWQ_ADAPTER_HANDLE handle = ModuleCard();
  const std::vector<uint16_t> before = Nvm();
  // A whole-flash image: bank 0 invalid, bank 1 the card's NVM with other station addresses
  // and another eTrack id; the firmware module in it at 0x30000 (0x40000 bytes); no option ROM,
  // no PHY module.
  std::vector<uint8_t> image(0x80000, 0xFF);
  image[0] = 0x80;
  auto put = [&](uint32_t word, uint16_t value) {
    image[0x1000 + 2 * word] = static_cast<uint8_t>(value);
    image[0x1000 + 2 * word + 1] = static_cast<uint8_t>(value >> 8);
  };
  for (uint32_t w = 0; w < 0x800; ++w) put(w, before[w]);
  put(kFirmwareWord, T104Sectors(0x30000));
  put(kOptionRomWord, 0xFFFF);
  const uint32_t lan0 = before[0x09];
  for (uint32_t w = lan0 + 1; w <= lan0 + 3; ++w) put(w, 0x5A5A);
  put(0x2D, 0x1234);
  const std::vector<uint8_t> firmware = Bytes(0x40000, 0x77);
  std::memcpy(image.data() + 0x30000, firmware.data(), 0x2000);

  ASSERT_EQ(HwqWriteSharedFlashImageEx(handle, image.data(), static_cast<uint32_t>(image.size()), 0,
                                       nullptr),
            HWQ_SUCCESS);
  // The firmware module went to the free area, which became module 12.
  EXPECT_EQ(FlashAt(0x20000, 0x2000),
            std::vector<uint8_t>(firmware.begin(), firmware.begin() + 0x2000));
  const std::vector<uint16_t> after = Nvm();
  EXPECT_EQ(after[kFirmwareWord], T104Sectors(0x20000));
  EXPECT_EQ(after[kFreeAreaWord], T104Sectors(0x10000));
  // The station address is the card's; the image's other words were taken.
  for (uint32_t w = lan0 + 1; w <= lan0 + 3; ++w) EXPECT_EQ(after[w], before[w]) << w;
  EXPECT_EQ(after[0x2D], 0x1234);
  EXPECT_EQ(HwqVerifyEepromChecksum(handle), HWQ_SUCCESS);
}

}  // namespace t104flash
