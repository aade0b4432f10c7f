// The update of a programmed NVM from a combined image: validation before anything is erased,
// the shadow RAM written with the device's identity kept, every module replaced, the metadata
// module's firmware check, the EMP reset, and the verification of the flash against an image.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "../dumra_module.h"
#include "fortyge_card_rig.h"

namespace {

using namespace fortygecard;

// Suites of their own, so that the card suites run side by side.
class CardUpdateTest : public CardTest {};
class CardUpdateRuleTest : public CardTest {};

constexpr uint32_t kUpdateUse = 0x60000000;  // shadow RAM and flash
constexpr uint32_t kFullFlashLan = 0x100000, kFullFlashEmp = 0x240000;

uint32_t g_last_progress = 0;
void RecordProgress(uint64_t done, uint64_t total) {
  if (total != 0) g_last_progress = static_cast<uint32_t>(done * 100 / total);
}

// The card's description with every flash module (4M flash on a Q102, 8M on a Q104).
CardOptions FullFlash(uint16_t device) {
  CardOptions options;
  options.flash_kb = device == 0x37D0 ? "8192" : "4096";
  options.map_version = "0x2048";
  return options;
}

// An image for the card of the description: other module contents, other MAC addresses.
sim::FortygeCardIdentity NewImageIdentity(uint16_t device) {
  sim::FortygeCardIdentity id;
  id.generation = device == 0x37D0 ? sim::FortygeGeneration::kQ104 : sim::FortygeGeneration::kQ102;
  id.flash_bytes = device == 0x37D0 ? 0x800000 : 0x400000;
  id.map_version = 0x2048;
  id.product = "Test 40G Adapter";
  id.serial = "SN40G00001";
  for (unsigned port = 0; port < 4; ++port)
    id.mac[port] = {0x02, 0x77, 0x66, 0x55, 0x44, static_cast<uint8_t>(port)};
  id.content = 0x21;
  id.etrack = 0x80002C00;
  return id;
}

std::vector<uint8_t> FlashRange(sim::FortygeFunction& f, uint32_t at, uint32_t count) {
  const std::vector<uint8_t> flash = f.Card().Flash().Contents();
  return std::vector<uint8_t>(flash.begin() + at, flash.begin() + at + count);
}

bool AnyModuleWrite(sim::FortygeFunction& f) {
  for (const auto& c : f.Commands())
    if (c.opcode == 0x0702 || (c.opcode == 0x0703 && c.params[1] != 0)) return true;
  return false;
}

TEST_F(CardUpdateTest, CombinedImageUpdateKeepsTheIdentityAndVerifies) {
  for (uint16_t device : {0x1572, 0x37D0}) {
    UseCard(device, FullFlash(device));
    HWQ_ADAPTER_HANDLE handle = OpenOk(kUpdateUse);
    const std::vector<uint16_t> before = ShadowRam();
    std::vector<uint8_t> image = sim::BuildFortygeFlashImage(NewImageIdentity(device));
    const uint32_t length = static_cast<uint32_t>(image.size());

    // Before the update the flash differs from the image in its first listed module.
    uint32_t module = 99, offset = 99;
    EXPECT_EQ(HwqVerifyNvm(handle, image.data(), length, &module, &offset, nullptr),
              HWQ_FLASH_BAD_IMAGE);
    EXPECT_EQ(module, device == 0x37D0 ? 3u : 1u);
    EXPECT_EQ(offset, 0u);

    Function().ClearCommands();
    g_last_progress = 0;
    ASSERT_EQ(HwqWriteSharedFlashImageEx(handle, image.data(), length, 0, RecordProgress),
              HWQ_SUCCESS)
        << device;
    EXPECT_EQ(g_last_progress, 100u);
    module = offset = 99;
    EXPECT_EQ(HwqVerifyNvm(handle, image.data(), length, &module, &offset, nullptr), HWQ_SUCCESS);
    EXPECT_EQ(module, 99u);
    EXPECT_EQ(
        FlashRange(Function(), kFullFlashLan, 64),
        std::vector<uint8_t>(image.begin() + kFullFlashLan, image.begin() + kFullFlashLan + 64));

    // The shadow RAM is the image's, with the device's MAC addresses and pointer words kept.
    const std::vector<uint16_t> after = ShadowRam();
    EXPECT_EQ(after[0x2D], 0x2C00);  // the new image's tracking id
    EXPECT_EQ(std::vector<uint16_t>(after.begin() + 0x649, after.begin() + 0x6C8),
              std::vector<uint16_t>(before.begin() + 0x649, before.begin() + 0x6C8));
    EXPECT_EQ(std::vector<uint16_t>(after.begin() + 0x7D0, after.begin() + 0x7E8),
              std::vector<uint16_t>(before.begin() + 0x7D0, before.begin() + 0x7E8));
    EXPECT_EQ(HwqVerifyEepromChecksum(handle), HWQ_SUCCESS);

    // The firmware reset delay was 0x1F during the write and has its value back; the EMP image
    // ended with a global reset; the end of the update was told to the firmware (not on Q104).
    EXPECT_EQ(Function().Registers().Peek(0xB8180), 0x8u);
    EXPECT_EQ(Function().Registers().Peek(0xB8190), 2u);
    bool post_update = false;
    for (const auto& c : Function().Commands()) post_update = post_update || c.opcode == 0x0720;
    EXPECT_EQ(post_update, device != 0x37D0);
    Release(handle);
  }
}

// The image must match the running NVM before anything is erased.
TEST_F(CardUpdateTest, ImageValidationRefusesBeforeAnyErase) {
  UseCard(0x1572, FullFlash(0x1572));
  HWQ_ADAPTER_HANDLE handle = OpenOk(kUpdateUse);
  struct Case {
    const char* name;
    void (*change)(sim::FortygeCardIdentity&, std::vector<uint8_t>&);
  };
  const Case cases[] = {
      {"lower security revision",
       [](sim::FortygeCardIdentity& id, std::vector<uint8_t>&) { id.security_revision = 4; }},
      {"other device id",
       [](sim::FortygeCardIdentity& id, std::vector<uint8_t>&) { id.device_id = 0x1583; }},
      {"other signing key",
       [](sim::FortygeCardIdentity&, std::vector<uint8_t>& image) {
         if (!image.empty()) image[kFullFlashLan + 0x122000 - 0x294 + 0x80 + 17] ^= 1;
       }},
      {"other EMP module id",
       [](sim::FortygeCardIdentity&, std::vector<uint8_t>& image) {
         if (!image.empty()) image[kFullFlashEmp + 0x3C] ^= 2;
       }},
      {"FPA size",
       [](sim::FortygeCardIdentity&, std::vector<uint8_t>& image) {
         if (!image.empty()) image[2 * 0x41] = 8;
       }},
  };
  for (const Case& c : cases) {
    sim::FortygeCardIdentity id = NewImageIdentity(0x1572);
    std::vector<uint8_t> ignored;
    c.change(id, ignored);
    std::vector<uint8_t> image = sim::BuildFortygeFlashImage(id);
    c.change(id, image);
    Function().ClearCommands();
    EXPECT_EQ(HwqWriteSharedFlashImageEx(handle, image.data(), static_cast<uint32_t>(image.size()),
                                         0, nullptr),
              HWQ_FLASH_BAD_IMAGE)
        << c.name;
    EXPECT_FALSE(AnyModuleWrite(Function())) << c.name;
    EXPECT_EQ(Function().Registers().Peek(0xB8180), 0x8u) << c.name;
  }
  // A higher security revision is accepted by the validation.
  sim::FortygeCardIdentity id = NewImageIdentity(0x1572);
  id.security_revision = 6;
  std::vector<uint8_t> image = sim::BuildFortygeFlashImage(id);
  EXPECT_EQ(_HwqDumraValidateImageForUpdate(handle, image.data(),
                                            static_cast<uint32_t>(image.size())),
            HWQ_SUCCESS);
  // An image too short for the shadow RAM bank.
  EXPECT_EQ(HwqWriteSharedFlashImageEx(handle, image.data(), 0x8000, 0, nullptr),
            HWQ_FLASH_BAD_IMAGE);
}

// On a Q102 the metadata module needs EMP firmware 4.22 or later; module 7 stays with flag 0x4.
TEST_F(CardUpdateRuleTest, MetadataModuleNeedsAnvmFirmwareAndLanModuleCanStay) {
  UseCard(0x1572, FullFlash(0x1572));
  // The running EMP image says 4.21.
  const uint8_t minor[2] = {0x15, 0x00};
  ASSERT_TRUE(Function().Card().WriteFlashBytes(kFullFlashEmp + 0x3CA, minor, 2));
  HWQ_ADAPTER_HANDLE handle = OpenOk(kUpdateUse);
  const std::vector<uint8_t> metadata = FlashRange(Function(), 0x80000, 0x20000);
  const std::vector<uint8_t> lan = FlashRange(Function(), kFullFlashLan, 0x1000);
  std::vector<uint8_t> image = sim::BuildFortygeFlashImage(NewImageIdentity(0x1572));
  const uint32_t length = static_cast<uint32_t>(image.size());
  ASSERT_EQ(HwqWriteSharedFlashImageEx(handle, image.data(), length, 0x4, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(FlashRange(Function(), 0x80000, 0x20000), metadata);
  EXPECT_EQ(FlashRange(Function(), kFullFlashLan, 0x1000), lan);
  EXPECT_EQ(
      FlashRange(Function(), kFullFlashEmp, 0x400),
      std::vector<uint8_t>(image.begin() + kFullFlashEmp, image.begin() + kFullFlashEmp + 0x400));
  // Now 4.22 runs (the new EMP image): the metadata module is written.
  ASSERT_EQ(HwqWriteSharedFlashImageEx(handle, image.data(), length, 0x4, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(FlashRange(Function(), 0x80000, 0x20000),
            std::vector<uint8_t>(image.begin() + 0x80000, image.begin() + 0xA0000));
  // Verification finds module 7 still the old one.
  uint32_t module = 0, offset = 0;
  EXPECT_EQ(HwqVerifyNvm(handle, image.data(), length, &module, &offset, nullptr),
            HWQ_FLASH_BAD_IMAGE);
  EXPECT_EQ(module, 7u);
}

// Verification of module 11 needs both sides to have adaptive NVM or neither.
TEST_F(CardUpdateRuleTest, VerificationNeedsAdaptiveNvmOnBothSides) {
  UseCard(0x1572, FullFlash(0x1572));
  HWQ_ADAPTER_HANDLE handle = OpenOk(kUpdateUse);
  std::vector<uint8_t> image = Function().Card().Flash().Contents();
  const uint32_t length = static_cast<uint32_t>(image.size());
  ASSERT_EQ(HwqVerifyNvm(handle, image.data(), length, nullptr, nullptr, nullptr), HWQ_SUCCESS);
  bool image_anvm = false, flash_anvm = false;
  ASSERT_EQ(_HwqDumraIsAdaptiveNvmEnabled(handle, image.data(), length, &image_anvm, &flash_anvm),
            HWQ_SUCCESS);
  EXPECT_TRUE(image_anvm);
  EXPECT_TRUE(flash_anvm);
  // An image without the metadata module (pointer 0x4D erased).
  image[2 * 0x4D] = 0xFF;
  image[2 * 0x4D + 1] = 0xFF;
  ASSERT_EQ(_HwqDumraIsAdaptiveNvmEnabled(handle, image.data(), length, &image_anvm, &flash_anvm),
            HWQ_SUCCESS);
  EXPECT_FALSE(image_anvm);
  EXPECT_EQ(HwqVerifyNvm(handle, image.data(), length, nullptr, nullptr, nullptr),
            HWQ_FLASH_BAD_IMAGE);
}

}  // namespace
