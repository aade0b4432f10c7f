// Opening 40 GbE cards as the thermal service does (init flags 0x20000000) on a machine whose
// cards are the 40 GbE NIC model: flags widened, BARs and flash mapped, the tools-bank admin queue
// started, checked and given back, and the shadow-RAM words against the card's image.
#include <gtest/gtest.h>

#include "../dumra_module.h"
#include "fortyge_card_rig.h"

namespace {

using namespace fortygecard;

struct CardCase {
  const char* name;
  uint16_t device;
  HWQ_MAC_TYPE code;
};

class CardOpen : public CardTest, public ::testing::WithParamInterface<CardCase> {};

TEST_P(CardOpen, OpensWithTheMacTypeAndReadsTheShadowRam) {
  UseCard(GetParam().device);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  EXPECT_EQ(HwqGetMacType(handle), GetParam().code);
  EXPECT_EQ(handle->InitFlags & 0x60000000u, 0x60000000u);
  EXPECT_NE(handle->RegisterSetAddress, nullptr);
  EXPECT_NE(handle->MsixRegionAddress, nullptr);
  EXPECT_NE(handle->FlashInfo.MappedWindow, nullptr);
  uint32_t flash_size = 0;
  ASSERT_EQ(HwqGetFlashSize(handle, &flash_size), HWQ_SUCCESS);
  EXPECT_EQ(flash_size, 0x80000u);

  const std::vector<uint16_t> image = ShadowRam();
  uint32_t size = 0;
  ASSERT_EQ(HwqGetEepromSize(handle, &size), HWQ_SUCCESS);
  EXPECT_EQ(size, 32768u);
  uint16_t value = 0;
  // VPD pointer and area, PBA, OEM pointer and its version words, versions, eTrack.
  for (uint32_t word : {0x2Fu, 0x15u, 0x16u, 0x17u, 0x18u, 0x29u, 0x2Du, 0x2Eu, 0x3Fu}) {
    ASSERT_EQ(HwqReadEeprom16(handle, word, &value), HWQ_SUCCESS) << word;
    EXPECT_EQ(value, image[word]) << word;
  }
  const uint16_t oem = image[0x17];
  ASSERT_EQ(HwqReadEeprom16(handle, oem + 0x83, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x0100);
  ASSERT_EQ(HwqReadEeprom16(handle, oem + 0x84, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x0203);
  std::vector<uint16_t> vpd(512);
  ASSERT_EQ(HwqReadEepromBuffer16(handle, image[0x2F], 512, vpd.data()), HWQ_SUCCESS);
  EXPECT_EQ(vpd, std::vector<uint16_t>(image.begin() + image[0x2F],
                                       image.begin() + image[0x2F] + 512));
  EXPECT_EQ(vpd[0] & 0xFF, 0x82) << "VPD identifier string tag";
  EXPECT_EQ(HwqVerifyEepromChecksum(handle), HWQ_SUCCESS);
  // The tools bank is given back after every use.
  EXPECT_EQ(Function().Registers().Peek(0x80240) & 0x80000000u, 0u);
  EXPECT_EQ(ShadowRam(), image) << "reading changed the shadow RAM";
}

TEST_P(CardOpen, OpensAndReleasesAThousandTimesLeavingNothingBehind) {
  UseCard(GetParam().device);
  const int mappings = hwqtest::OutstandingMappings();
  for (int i = 0; i < 1000; ++i) {
    HWQ_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(Open(kEepromUse, &handle), HWQ_SUCCESS) << i;
    uint16_t value = 0;
    if (i % 100 == 0) {
      ASSERT_EQ(HwqReadEeprom16(handle, 0x2F, &value), HWQ_SUCCESS) << i;
    }
    Release(handle);
  }
  EXPECT_EQ(hwqtest::OutstandingAllocations(), 0);
  EXPECT_EQ(hwqtest::OutstandingMappings(), mappings);
}

INSTANTIATE_TEST_SUITE_P(Cards, CardOpen,
                         ::testing::Values(CardCase{"Q102_1572", 0x1572, kCodeQ102},
                                           CardCase{"Q104_37D0", 0x37D0, kCodeQ104}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace



namespace {

using fortygecard::CardTest;

// The thermal road in the product's default (direct) register mode: mapped registers that the
// model brings up to date on each driver request.
TEST_F(CardTest, DirectModeOpensAndReadsTheShadowRam) {
  for (uint16_t device : {0x1572, 0x37D0}) {
    UseCard(device);
    hwqtest::SetDirectAccessMode(true);
    HWQ_ADAPTER_HANDLE handle = OpenOk();
    const std::vector<uint16_t> image = ShadowRam();
    uint16_t value = 0;
    for (uint32_t word : {0x18u, 0x2Fu, 0x2Du}) {
      ASSERT_EQ(HwqReadEeprom16(handle, word, &value), HWQ_SUCCESS) << device;
      EXPECT_EQ(value, image[word]) << word;
    }
    std::vector<uint16_t> vpd(64);
    ASSERT_EQ(HwqReadEepromBuffer16(handle, image[0x2F], 64, vpd.data()), HWQ_SUCCESS);
    EXPECT_EQ(vpd, std::vector<uint16_t>(image.begin() + image[0x2F],
                                         image.begin() + image[0x2F] + 64));
    Release(handle);
  }
}

}  // namespace
