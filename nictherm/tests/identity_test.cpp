// A data card's identity through the library: the library's test family in the gigabit module
// slot opens the card and answers EEPROM reads from an image, so that the vital product data, the
// firmware version and the PCI identifiers reach the identity record, and the templates and
// descriptor go with it into the card's entry.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common.h"
#include "data_adapter.h"
#include "hwq.h"
#include "nictherm_test_support.h"
#include "sim/firmware/optioncards.h"
#include "test_family.h"

namespace {

using namespace nictherm;
using namespace nicthermtest;

MachineDescription IdentityServer() {
  MachineDescription d = Server();
  NetworkFunction(d, "0000:04:00.0", 0x1521, 0x2003);
  OptionCard(d, "gigabit", 4, 0);
  return d.Set(OptionCardAreas({{"sensor_interval", "10"}}));
}

// The card's EEPROM as the family answers it; words not in the map cannot be read.
std::map<uint32_t, uint16_t>& FamilyEeprom() {
  static std::map<uint32_t, uint16_t> words;
  return words;
}
int& Releases() {
  static int releases = 0;
  return releases;
}

constexpr uint32_t kSlot = 0;  // the gigabit family's slot

HWQ_STATUS ReadEeprom16(HWQ_ADAPTER_HANDLE, uint32_t offset, uint16_t* value) {
  auto it = FamilyEeprom().find(offset);
  if (it == FamilyEeprom().end()) return 0xC86A0001;
  *value = it->second;
  return HWQ_SUCCESS;
}
HWQ_STATUS ReleaseAdapter(HWQ_ADAPTER_HANDLE) {
  ++Releases();
  return HWQ_SUCCESS;
}

// Puts a VPD image with this product name and serial number at word 0x100.
void PutVpd(const std::string& name, const std::string& serial) {
  std::vector<uint8_t> bytes;
  auto large = [&](uint8_t tag, size_t length) {
    bytes.push_back(tag);
    bytes.push_back(static_cast<uint8_t>(length));
    bytes.push_back(static_cast<uint8_t>(length >> 8));
  };
  large(0x82, name.size());
  bytes.insert(bytes.end(), name.begin(), name.end());
  large(0x90, 3 + serial.size());
  bytes.push_back('S');
  bytes.push_back('N');
  bytes.push_back(static_cast<uint8_t>(serial.size()));
  bytes.insert(bytes.end(), serial.begin(), serial.end());
  bytes.push_back(0x78);
  bytes.resize(1024, 0);
  FamilyEeprom()[0x2F] = 0x100;
  for (uint32_t i = 0; i < 512; ++i)
    FamilyEeprom()[0x100 + i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
}

// The library's test family in the gigabit family's slot opens the card and answers its EEPROM.
class IdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FamilyEeprom().clear();
    Releases() = 0;
    hwqtest::ResetFamily();
    hwqtest::AddFamilyDevice(0x1521);
    hwqtest::SetFamilyInstall([](HWQ_ADAPTER_STRUCTURE* adapter) {
      adapter->Operations.ReadEeprom16 = ReadEeprom16;
      adapter->Operations.ReleaseAdapter = ReleaseAdapter;
    });
    family_.emplace(kSlot);
    ASSERT_TRUE(cards_.InitializeCommon()) << cards_.GetCommonErrorText();
    adapter_.cards = &cards_;
    adapter_.key = 0x100;
    adapter_.bus = 4;
    adapter_.device = 0;
    adapter_.max_port_speed = 10;
    sim::OptionCardAgent(machine_.machine()).StartCycle();
  }
  void TearDown() override {
    cards_.ReleaseCommon();
    family_.reset();
    hwqtest::ResetFamily();
  }

  nicthermtest::TestMachine machine_{IdentityServer()};
  std::optional<hwqtest::ScopedTestModule> family_;
  OptionCardLibrary cards_;
  OcbbAdapter adapter_;
};

TEST_F(IdentityTest, VitalProductDataFirmwareVersionAndIdsReachTheCard) {
  PutVpd(std::string(60, 'P'), "SER123");
  FamilyEeprom()[0x3D] = 0x200;  // a gigabit card's firmware pointer
  FamilyEeprom()[0x200 + 0x83] = 0x0102;
  FamilyEeprom()[0x200 + 0x84] = 0x0304;
  ASSERT_TRUE(adapter_.RefreshStaticData());
  EXPECT_EQ(hwqtest::FamilyOpens(), 1);
  EXPECT_EQ(hwqtest::FamilyOpenFlags(), 0x20000000u);
  EXPECT_EQ(Releases(), 1);

  auto view = sim::OptionCardAgent(machine_.machine()).Read();
  const auto& card = view.data_cards[0];
  EXPECT_EQ(card.descriptor.status, 4);
  EXPECT_TRUE(card.identity_template.problems.empty());
  EXPECT_EQ(card.port_template.record_count, 2);  // 0x1521 / 0x2003: two ports
  EXPECT_EQ(card.identity.Text("PRODNAME"), std::string(40, 'P'));
  EXPECT_EQ(card.identity.Find("SERLNUM")->bytes,
            std::vector<uint8_t>({'S', 'E', 'R', '1', '2', '3', ' ', ' ', ' ', ' '}));
  EXPECT_EQ(card.identity.Text("FWBANNER"), "1.515.4");
  EXPECT_EQ(card.identity.Number("PCIID"), 0x8086u);
  EXPECT_EQ(card.identity.Number("PCIDID"), 0x1521u);
  EXPECT_EQ(card.identity.Number("PCISSVID"), 0x8086u);
  EXPECT_EQ(card.identity.Number("PCISSDID"), 0x2003u);
  EXPECT_EQ(card.identity.Number("NUMEPORT"), 2u);
  EXPECT_EQ(card.ready, 0xFFFFFFFFu);
}

TEST_F(IdentityTest, AnUnreadableOrMalformedImageKeepsTheOldNameAndAnEmptyVersion) {
  std::memcpy(adapter_.identity.prodname, "Old name", 8);
  FamilyEeprom()[0x2F] = 0x100;
  for (uint32_t i = 0; i < 512; ++i) FamilyEeprom()[0x100 + i] = 0xFFFF;  // erased
  FamilyEeprom()[0x3D] = 0xFFFF;                                          // no firmware pointer
  std::memcpy(adapter_.identity.fwbanner, "stale", 5);
  ASSERT_TRUE(adapter_.RefreshStaticData());
  EXPECT_EQ(std::string(adapter_.identity.prodname, 8), "Old name");
  EXPECT_EQ(std::string(adapter_.identity.fwbanner), "");

  // A 10 GbE card reads its firmware pointer from word 0x17; a failed second word leaves it empty.
  adapter_.max_port_speed = 100;
  FamilyEeprom()[0x17] = 0x300;
  FamilyEeprom()[0x300 + 0x83] = 0x0A0B;
  sim::OptionCardAgent(machine_.machine()).StartCycle();
  ASSERT_TRUE(adapter_.RefreshStaticData());
  EXPECT_EQ(std::string(adapter_.identity.fwbanner), "");
  FamilyEeprom()[0x300 + 0x84] = 0x0C0D;
  sim::OptionCardAgent(machine_.machine()).StartCycle();
  ASSERT_TRUE(adapter_.RefreshStaticData());
  EXPECT_EQ(std::string(adapter_.identity.fwbanner), "10.2828.13");
}

TEST_F(IdentityTest, ABusyCardIsTriedTwiceAndNotOpened) {
  sim::OptionCardAgent agent(machine_.machine());
  agent.HoldBusy(0);
  EXPECT_FALSE(adapter_.RefreshStaticData());
  EXPECT_EQ(hwqtest::FamilyOpens(), 0);
  EXPECT_FALSE(sim::OptionCardAgent(machine_.machine()).Read().data_cards[0].descriptor_written);
}

TEST_F(IdentityTest, ACardTheLibraryCannotOpenGetsNoIdentity) {
  family_.reset();  // the family is not built
  EXPECT_FALSE(adapter_.RefreshStaticData());
  auto view = sim::OptionCardAgent(machine_.machine()).Read();
  EXPECT_FALSE(view.data_cards[0].descriptor_written);
  EXPECT_EQ(view.data_cards[0].ready, 0xFFFFFFFFu);  // released all the same
  // Every failed open gives its handle back: more failures than the library has handles, and
  // the card still opens afterwards.
  family_.emplace(kSlot);
  hwqtest::SetFamilyOpenStatus(0xC86A2002);  // the family's set-up failed
  for (int i = 0; i < 130; ++i) {
    sim::OptionCardAgent(machine_.machine()).StartCycle();
    ASSERT_FALSE(adapter_.RefreshStaticData()) << i;
  }
  hwqtest::SetFamilyOpenStatus(HWQ_SUCCESS);
  sim::OptionCardAgent(machine_.machine()).StartCycle();
  EXPECT_TRUE(adapter_.RefreshStaticData());
}

}  // namespace
