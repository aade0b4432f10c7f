// Opening 10 GbE cards as the thermal service does (init flags 0x20000000) on a machine whose
// cards are the 10 GbE NIC model: MAC types, the flash and the 0x5010 probe of the T104, the EEPROM
// words against the card's image, repeated opens, and the refused opens.
#include <gtest/gtest.h>

#include "../tarvo_module.h"
#include "tenge_card_rig.h"

namespace {

using namespace tengecard;

struct CardCase {
  const char* name;
  uint16_t device;
  HWQ_MAC_TYPE code;
};

class CardOpen : public CardTest, public ::testing::WithParamInterface<CardCase> {};

TEST_P(CardOpen, OpensWithTheMacTypeAndReadsTheImage) {
  UseCard(GetParam().device);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  EXPECT_EQ(HwqGetMacType(handle), GetParam().code);
  const std::vector<uint16_t> image = Nvm();
  uint32_t size = 0;
  ASSERT_EQ(HwqGetEepromSize(handle, &size), HWQ_SUCCESS);
  EXPECT_EQ(size, GetParam().code == kCodeT104 ? 2048u : 4096u);
  // The VPD pointer (word 0x2F), the words it leads to, the version and eTrack words.
  uint16_t value = 0;
  ASSERT_EQ(HwqReadEeprom16(handle, 0x2F, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, image[0x2F]);
  for (uint32_t word : {0x18u, 0x29u, 0x2Au, 0x2Du, 0x2Eu}) {
    ASSERT_EQ(HwqReadEeprom16(handle, word, &value), HWQ_SUCCESS) << word;
    EXPECT_EQ(value, image[word]) << word;
  }
  std::vector<uint16_t> vpd(64);
  ASSERT_EQ(HwqReadEepromBuffer16(handle, image[0x2F], 64, vpd.data()), HWQ_SUCCESS);
  EXPECT_EQ(vpd,
            std::vector<uint16_t>(image.begin() + image[0x2F], image.begin() + image[0x2F] + 64));
  EXPECT_EQ(HwqVerifyEepromChecksum(handle), HWQ_SUCCESS);
  EXPECT_EQ(Nvm(), image) << "reading changed the EEPROM";
}

TEST_P(CardOpen, OpensAndReleasesAThousandTimesLeavingNothingBehind) {
  UseCard(GetParam().device);
  const int mappings = hwqtest::OutstandingMappings();
  for (int i = 0; i < 1000; ++i) {
    HWQ_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(Open(kEepromUse, &handle), HWQ_SUCCESS) << i;
    // Every hundredth open reads as the thermal road does (the first read detects the EEPROM).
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
                         ::testing::Values(CardCase{"T102_10F8", 0x10F8, kCodeT102},
                                           CardCase{"T102_10FB", 0x10FB, kCodeT102},
                                           CardCase{"T104_1528", 0x1528, kCodeT104}),
                         [](const auto& info) { return std::string(info.param.name); });

// The T104 sets both EEPROM and flash bits, finds the flash behind the register set and probes
// register 0x5010; the T102 keeps the flags it was given and probes nothing.
TEST_F(CardTest, T104MapsTheFlashAndProbesTheRegisterT102DoesNeither) {
  for (bool writable : {false, true}) {
    UseCard(0x1528);
    Function().SetProbeRegisterWritable(writable);
    Function().Registers().Poke(0x05010, 0x12345678);
    HWQ_ADAPTER_HANDLE handle = OpenOk();
    EXPECT_EQ(handle->InitFlags & 0x60000000u, 0x60000000u);
    EXPECT_NE(handle->FlashInfo.PhysicalAddress, 0u);
    EXPECT_EQ(TarvoHw(handle)->mac.skip_semaphores, writable) << writable;
    EXPECT_EQ(Function().Registers().Peek(0x05010), 0x12345678u);
    Release(handle);
  }
  UseCard(0x10FB);
  Function().SetProbeRegisterWritable(true);
  Function().Registers().Poke(0x05010, 0x12345678);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  EXPECT_EQ(handle->InitFlags & 0x60000000u, 0x20000000u);
  EXPECT_FALSE(TarvoHw(handle)->mac.skip_semaphores);
  EXPECT_EQ(Function().Registers().Peek(0x05010), 0x12345678u);
}

TEST_F(CardTest, BadOpensAreRefused) {
  // Bits 1 and 2 together.
  UseCard(0x10FB);
  HWQ_ADAPTER_HANDLE handle = nullptr;
  EXPECT_EQ(Open(kEepromUse | 0x6, &handle), HWQ_INVALID_PARAMETER);
  // Configuration-space access forced on a T102.
  EXPECT_EQ(Open(kEepromUse | 0x2, &handle), HWQ_ADAPTER_INIT_FAILED);
  EXPECT_TRUE(
      hwqtest::Printed("Device could not get mapped memory address or access CSR via PCI "
                       "I/O was forced"));
}

TEST_F(CardTest, AnotherVendorsCardIsNotOpened) {
  hwqtest::ResetPlatform();
  simtest::MachineDescription d;
  d.Pci("06:00.0").Vendor(0x10EC).Device(0x10FB).Class(0x020000).Bar(0, "mem64 512K registers");
  hwqtest::UseMachine(d);
  HWQ_ADAPTER_HANDLE handle = nullptr;
  EXPECT_NE(Open(kEepromUse, &handle), HWQ_SUCCESS);
  EXPECT_EQ(handle, nullptr);
}

// Without bit 29 the EEPROM has no size and every word access is refused without hardware.
TEST_F(CardTest, AnOpenWithoutEepromUseReadsNothing) {
  UseCard(0x10FB);
  HWQ_ADAPTER_HANDLE handle = OpenOk(0);
  uint32_t size = 1;
  ASSERT_EQ(HwqGetEepromSize(handle, &size), HWQ_SUCCESS);
  EXPECT_EQ(size, 0u);
  uint16_t value = 0x5555;
  EXPECT_EQ(HwqReadEeprom16(handle, 0, &value), HWQ_EEPROM_BAD_INDEX);
  EXPECT_EQ(value, 0x5555);
  uint16_t buffer[2] = {};
  EXPECT_EQ(HwqReadEepromBuffer16(handle, 0, 2, buffer), HWQ_INVALID_PARAMETER);
}

TEST_F(CardTest, EepromRangesAndArgumentsAreChecked) {
  UseCard(0x10FB);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  const std::vector<uint16_t> image = Nvm();
  uint16_t value = 0;
  EXPECT_EQ(HwqReadEeprom16(handle, 4095, &value), HWQ_SUCCESS);
  EXPECT_EQ(HwqReadEeprom16(handle, 4096, &value), HWQ_EEPROM_BAD_INDEX);
  EXPECT_EQ(HwqWriteEeprom16(handle, 4096, 0x1234), HWQ_EEPROM_BAD_INDEX);
  uint16_t buffer[4] = {};
  EXPECT_EQ(HwqReadEepromBuffer16(handle, 0, 0, buffer), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqReadEepromBuffer16(handle, 0, 4, nullptr), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqReadEepromBuffer16(handle, 4093, 4, buffer), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqReadEepromBuffer16(handle, 4092, 4, buffer), HWQ_SUCCESS);
  EXPECT_EQ(Nvm(), image);
}

}  // namespace

namespace {

// The family's product names, as the library's name functions give them.
TEST(CardNames, EveryOpenedDeviceHasAProductName) {
  struct Case {
    uint16_t device, subsystem;
    const char* name;
  };
  for (const Case c : {Case{0x10FB, 0x00F8, "Orvik Ethernet 10G 2P Server Adapter"},
                       Case{0x10FB, 0x0001, "Orvik 10 Gigabit Network Connection"},
                       Case{0x10F8, 0x0001, "Orvik 10 Gigabit Network Connection"},
                       Case{0x1528, 0x0001, "Orvik 10GBASE-T Network Connection"}}) {
    HWQ_PCI_IDS ids = {0x8086, c.device, 0x8086, c.subsystem, 1};
    char name[128] = {};
    uint32_t size = sizeof(name);
    ASSERT_EQ(HwqGetAdapterNameByIds(&ids, name, &size), HWQ_SUCCESS) << c.device;
    EXPECT_STREQ(name, c.name) << c.device;
  }
}

}  // namespace
