// Writes of the NVM through the firmware: a shadow-RAM word confirmed by its completion event, a
// read-only word, the checksum stored and verified again, the tracking id; the flash modules'
// table and a module read, erase and write.
#include <gtest/gtest.h>

#include <numeric>

#include "../dumra_module.h"
#include "fortyge_card_rig.h"

namespace {

using namespace fortygecard;

constexpr uint32_t kFlashUse = 0x40000000;

TEST_F(CardTest, WordWriteIsConfirmedByItsEvent) {
  for (uint16_t device : {0x1572, 0x37D0}) {
    UseCard(device);
    HWQ_ADAPTER_HANDLE handle = OpenOk();
    ASSERT_EQ(HwqWriteEeprom16(handle, 0x33, 0xA5C3), HWQ_SUCCESS) << device;
    EXPECT_EQ(ShadowRam()[0x33], 0xA5C3);
    uint16_t value = 0;
    ASSERT_EQ(HwqReadEeprom16(handle, 0x33, &value), HWQ_SUCCESS);
    EXPECT_EQ(value, 0xA5C3);
    EXPECT_EQ(HwqWriteEeprom16(handle, 32768, 1), HWQ_INVALID_PARAMETER);
    EXPECT_EQ(Function().Registers().Peek(0x80240) & 0x80000000u, 0u);
  }
}

TEST_F(CardTest, ReadOnlyWordIsReportedAndKept) {
  UseCard(0x1572);
  Function().Card().SetReadOnlyWords({0x32});
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  const uint16_t before = ShadowRam()[0x32];
  EXPECT_EQ(HwqWriteEeprom16(handle, 0x32, 0x1111), HWQ_RO_WORD_WRITE_FAILED);
  EXPECT_EQ(ShadowRam()[0x32], before);
}

// After a word changes the checksum no longer holds; updating it makes it hold again, and the
// stored word is 0xBABA minus the sum of the counted words.
TEST_F(CardTest, ChecksumUpdateMakesTheImageValidAgain) {
  CardOptions options;
  options.sr_words = "2048";
  UseCard(0x37D0, options);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  ASSERT_EQ(HwqWriteEeprom16(handle, 0x100, 0x0102), HWQ_SUCCESS);
  EXPECT_EQ(HwqVerifyEepromChecksum(handle), HWQ_MNG_CHECKSUM_CALCULATION_FAILED);
  ASSERT_EQ(HwqUpdateEepromChecksum(handle), HWQ_SUCCESS);
  EXPECT_EQ(HwqVerifyEepromChecksum(handle), HWQ_SUCCESS);
  const std::vector<uint16_t> image = ShadowRam();
  uint16_t sum = 0;
  for (uint32_t i = 0; i < image.size(); ++i) {
    const bool vpd = i >= image[0x2F] && i < image[0x2F] + 512u;
    const bool alternate = i >= image[0x3E] && i < image[0x3E] + 512u;
    if (i != 0x3F && !vpd && !alternate) sum = static_cast<uint16_t>(sum + image[i]);
  }
  EXPECT_EQ(image[0x3F], static_cast<uint16_t>(0xBABA - sum));
}

TEST_F(CardTest, TrackingIdWriteStoresBothHalvesAndTheChecksum) {
  CardOptions options;
  options.sr_words = "1024";
  UseCard(0x1572, options);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  ASSERT_EQ(HwqWriteETrackId(handle, 0x00010002), HWQ_SUCCESS);
  uint32_t id = 0;
  ASSERT_EQ(HwqReadETrackId(handle, &id), HWQ_SUCCESS);
  EXPECT_EQ(id, 0x10002u);
  EXPECT_EQ(ShadowRam()[0x2D], 0x0002);
  EXPECT_EQ(ShadowRam()[0x2E], 0x0001);
  EXPECT_EQ(HwqVerifyEepromChecksum(handle), HWQ_SUCCESS);
}

struct ModuleCase {
  uint32_t module;
  bool q102, q104;
  uint8_t pointer;
  uint32_t q102_size, q104_size;  // 0: from the size word
};

const ModuleCase kModuleCases[] = {
    {1, true, false, 0x03, 0x2000, 0},       {2, true, false, 0x04, 0x2000, 0},
    {3, true, true, 0x09, 0x2000, 0x2000},   {4, false, false, 0, 0, 0},
    {5, true, true, 0x0E, 0x2000, 0x2000},   {6, true, true, 0x0F, 0x2000, 0x2000},
    {7, true, true, 0x05, 0x122000, 0x138000}, {8, false, true, 0x0C, 0, 0x138000},
    {9, false, false, 0, 0, 0},              {10, false, true, 0x3D, 0, 0x2000},
    {11, true, true, 0x4D, 0x20000, 0x20000}, {12, true, true, 0x0B, 0x122000, 0x138000},
    {13, false, false, 0, 0, 0},             {18, false, false, 0, 0, 0},
};

TEST_F(CardTest, FlashModuleTable) {
  for (uint16_t device : {0x1572, 0x37D0}) {
    UseCard(device);
    HWQ_ADAPTER_HANDLE handle = OpenOk(kFlashUse);
    const bool q104 = device == 0x37D0;
    for (const ModuleCase& c : kModuleCases) {
      const bool supported = q104 ? c.q104 : c.q102;
      EXPECT_EQ(HwqIsFlashModuleSupported(handle, c.module), supported) << c.module;
      uint8_t pointer = 0;
      EXPECT_EQ(_HwqDumraGetFlashModulePointer(handle, c.module, &pointer) == HWQ_SUCCESS,
                supported)
          << c.module;
      if (supported) EXPECT_EQ(pointer, c.pointer) << c.module;
      const uint32_t expected = q104 ? c.q104_size : c.q102_size;
      uint32_t size = 0;
      if (c.module == 4 || c.module == 9 || c.module == 13 || c.module == 18) {
        EXPECT_EQ(HwqGetFlashModuleSize(handle, c.module, &size), HWQ_INVALID_PARAMETER)
            << c.module;
      } else if (expected != 0) {
        ASSERT_EQ(HwqGetFlashModuleSize(handle, c.module, &size), HWQ_SUCCESS) << c.module;
        EXPECT_EQ(size, expected) << c.module;
      }
    }
    // Module 14's size word 0x41 (4 x 4K in the card's image); from an image the word must lie
    // wholly inside it.
    uint32_t size = 0;
    ASSERT_EQ(HwqGetFlashModuleSize(handle, 14, &size), HWQ_SUCCESS);
    EXPECT_EQ(size, 0x4000u);
    uint8_t image[0x84] = {};
    image[0x82] = 0x20;
    ASSERT_EQ(HwqGetFlashModuleSizeFromImage(handle, 14, image, sizeof image, &size), HWQ_SUCCESS);
    EXPECT_EQ(size, 0x20000u);
    EXPECT_EQ(HwqGetFlashModuleSizeFromImage(handle, 14, image, 0x83, &size),
              HWQ_INVALID_PARAMETER);
    Release(handle);
  }
}

// A read of 5000 bytes at module offset 100 goes in two pieces: up to the 4K boundary, then the
// rest.
TEST_F(CardTest, ModuleReadSplitsAtFourKilobytes) {
  UseCard(0x1572);
  HWQ_ADAPTER_HANDLE handle = OpenOk(kFlashUse);
  Function().ClearCommands();
  std::vector<uint8_t> data(5000);
  ASSERT_EQ(HwqReadFlashModule(handle, 3, 100, data.data(), 5000), HWQ_SUCCESS);
  const std::vector<uint8_t> flash = Function().Card().Flash().Contents();
  EXPECT_EQ(data, std::vector<uint8_t>(flash.begin() + 0x30000 + 100,
                                       flash.begin() + 0x30000 + 5100));
  std::vector<uint32_t> lengths;
  for (const auto& c : Function().Commands())
    if (c.opcode == 0x0701) lengths.push_back(c.params[2] | c.params[3] << 8);
  EXPECT_EQ(lengths, (std::vector<uint32_t>{3996, 1004}));
  EXPECT_EQ(HwqReadFlashModule(handle, 3, 0x2000 - 10, data.data(), 11), HWQ_INVALID_PARAMETER);
}

// A module update erases the module's free provisioning area and writes the data in 4K pieces,
// each confirmed by its event.
TEST_F(CardTest, ModuleUpdateWritesInFourKilobytePieces) {
  UseCard(0x1572);
  HWQ_ADAPTER_HANDLE handle = OpenOk(kFlashUse);
  std::vector<uint8_t> data(0x2000);
  std::iota(data.begin(), data.end(), uint8_t{0x40});
  Function().ClearCommands();
  ASSERT_EQ(HwqUpdateFlashModule(handle, 3, data.data(), 0x2000), HWQ_SUCCESS);
  const std::vector<uint8_t> flash = Function().Card().Flash().Contents();
  EXPECT_EQ(std::vector<uint8_t>(flash.begin() + 0x30000, flash.begin() + 0x32000), data);
  std::vector<uint16_t> opcodes;
  for (const auto& c : Function().Commands())
    if (c.opcode == 0x0702 || c.opcode == 0x0703) opcodes.push_back(c.opcode);
  EXPECT_EQ(opcodes, (std::vector<uint16_t>{0x0702, 0x0703, 0x0703}));
  EXPECT_EQ(HwqUpdateFlashModule(handle, 3, data.data(), 0x2001), 0xC86A2F03u);
  EXPECT_EQ(HwqUpdateFlashModule(handle, 19, data.data(), 16), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqNvmOemPostUpdate(handle), HWQ_SUCCESS);
}

}  // namespace
