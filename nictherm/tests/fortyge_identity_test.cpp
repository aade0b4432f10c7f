// A data-area card that is a 40 GbE adapter on the machine's 40 GbE NIC model: the library's
// 40 GbE family opens it for shadow-RAM access in the product's default register mode, and its PCI
// identifiers, vital product data and firmware version are gathered into the card's identity.
#include <gtest/gtest.h>

#include <string>

#include "common.h"
#include "data_adapter.h"
#include "hwq.h"
#include "nictherm_test_support.h"
#include "sim/hw/models/fortyge_server.h"

namespace {

using namespace nictherm;
using namespace nicthermtest;

MachineDescription FortygeServer() {
  MachineDescription d = Server();
  NetworkFunction(d, "0000:04:00.0", 0x1572, 0x0001)
      .Bar(0, "mem64 8M registers")
      .Model(sim::kFortygeServerModel)
      .Set("vpd_product", "Forty Gigabit Test Adapter")
      .Set("vpd_serial", "FG40000123");
  OptionCard(d, "fortyge", 4, 0);
  return d.Set(OptionCardAreas({{"sensor_interval", "10"}}));
}

class FortygeIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cards_.InitializeCommon()) << cards_.GetCommonErrorText();
    adapter_.cards = &cards_;
    adapter_.bus = 4;
    adapter_.device = 0;
    adapter_.max_port_speed = 100;
  }
  void TearDown() override { cards_.ReleaseCommon(); }

  TestMachine machine_{FortygeServer()};
  OptionCardLibrary cards_;
  OcbbAdapter adapter_;
};

TEST_F(FortygeIdentityTest, IdsVitalProductDataAndFirmwareVersionAreGathered) {
  ASSERT_TRUE(adapter_.GatherStaticData());
  const auto& identity = adapter_.identity;
  EXPECT_EQ(identity.pciid.Get(), 0x8086u);
  EXPECT_EQ(identity.pcidid.Get(), 0x1572u);
  EXPECT_EQ(identity.pcissvid.Get(), 0x8086u);
  EXPECT_EQ(identity.pcissdid.Get(), 0x0001u);
  EXPECT_EQ(std::string(identity.prodname, 26), "Forty Gigabit Test Adapter");
  EXPECT_EQ(std::string(identity.serlnum, 10), "FG40000123");
  EXPECT_STREQ(identity.fwbanner, "1.2.3");
  // The library gave back everything the open took: a second gathering finds the card as new.
  ASSERT_TRUE(adapter_.GatherStaticData());
  EXPECT_STREQ(identity.fwbanner, "1.2.3");
}

}  // namespace
