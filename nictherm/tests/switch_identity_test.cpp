// A switch host-interface PF that the data area lists: the library's switch family opens it as the
// thermal service does (init flags 0x20000000) and the PF's PCI ids reach its identity. The
// service's table of supported cards does not list the PF, so the data area keeps no node for it:
// no identity record is written, and the firmware's ready word stays free (0) for the next cycle.
#include <gtest/gtest.h>

#include "common.h"
#include "data_adapter.h"
#include "hwq.h"
#include "nictherm_test_support.h"
#include "sim/firmware/optioncards.h"
#include "sim/hw/models/switch_host.h"

namespace {

using namespace nictherm;
using namespace nicthermtest;

MachineDescription SwitchServer() {
  MachineDescription d = Server();
  NetworkFunction(d, "0000:04:00.0", 0x15A4, 0x0001)
      .Bar(0, "mem64 4M registers")
      .Bar(2, "mem64 8K msix")
      .Bar(4, "mem64 64M registers")
      .Model(sim::kSwitchHostModel)
      .Set("mac_address", "00-1B-21-AA-BB-CC");
  OptionCard(d, "switch", 4, 0);
  return d.Set(OptionCardAreas({{"sensor_interval", "10"}}));
}

class SwitchCardIdentity : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cards_.InitializeCommon()) << cards_.GetCommonErrorText();
    adapter_.cards = &cards_;
    adapter_.key = 0x100;
    adapter_.bus = 4;
    adapter_.device = 0;
    adapter_.max_port_speed = 100;
    sim::OptionCardAgent(machine_.machine()).StartCycle();
  }
  void TearDown() override { cards_.ReleaseCommon(); }

  TestMachine machine_{SwitchServer()};
  OptionCardLibrary cards_;
  OcbbAdapter adapter_;
};

TEST_F(SwitchCardIdentity, TheFamilyOpensTheListedPfAndItsPciIdsAreGathered) {
  ASSERT_TRUE(adapter_.GatherStaticData());
  EXPECT_EQ(adapter_.identity.pciid.Get(), 0x8086u);
  EXPECT_EQ(adapter_.identity.pcidid.Get(), 0x15A4u);
  EXPECT_EQ(adapter_.identity.pcissvid.Get(), 0x8086u);
  EXPECT_EQ(adapter_.identity.pcissdid.Get(), 0x0001u);
  // The open gave everything back: a second gathering finds the PF as new.
  ASSERT_TRUE(adapter_.GatherStaticData());
  EXPECT_EQ(adapter_.identity.pcidid.Get(), 0x15A4u);

  // Not a supported card of the service: it has no data node, so the card cannot be taken and
  // nothing is written, while the firmware's ready word says the card is free.
  EXPECT_FALSE(cards_.LockOcbbCard(adapter_.key));
  EXPECT_FALSE(adapter_.RefreshStaticData());
  sim::OptionCardAgent agent(machine_.machine());
  uint32_t ready = 0xFFFFFFFF;
  ASSERT_TRUE(agent.ReadyWord(0, &ready));
  EXPECT_EQ(ready, 0u);
  EXPECT_FALSE(agent.Read().data_cards[0].descriptor_written);
}

}  // namespace
