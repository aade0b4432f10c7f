// A queue-pair 10 GbE card that the data area lists: the library's queue-pair family opens it as
// the thermal service does (init flags 0x20000000, the PHY set-up included) and the card's PCI
// ids reach its identity. The service's table of supported cards does not list the card, so no
// identity record is written into the data area for it.
#include <gtest/gtest.h>

#include "common.h"
#include "data_adapter.h"
#include "hwq.h"
#include "nictherm_test_support.h"
#include "sim/firmware/optioncards.h"
#include "sim/hw/models/qpair_server.h"

namespace {

using namespace nictherm;
using namespace nicthermtest;

MachineDescription QueuePairServer() {
  MachineDescription d = Server();
  for (unsigned f = 0; f < 2; ++f)
    d.Pci("0000:04:00." + std::to_string(f))
        .Vendor(0x1678)
        .Device(0x0110)
        .Class(0x020000)
        .Bar(0, "mem32 4K registers")
        .Model(sim::kQpairServerModel)
        .Set("phy_type", "2");
  OptionCard(d, "queue-pair", 4, 0);
  return d.Set(OptionCardAreas({{"sensor_interval", "10"}}));
}

class QueuePairCardIdentity : public ::testing::Test {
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

  nicthermtest::TestMachine machine_{QueuePairServer()};
  OptionCardLibrary cards_;
  OcbbAdapter adapter_;
};

TEST_F(QueuePairCardIdentity, TheFamilyOpensTheListedCardAndItsPciIdsAreGathered) {
  const size_t frames = sim::FindQpairNicModels(machine_.machine())
                            ->Find(sim::PciLocation{0, 4, 0, 0})
                            ->Card()
                            .MdioFrames()
                            .size();
  ASSERT_TRUE(adapter_.GatherStaticData());
  EXPECT_EQ(adapter_.identity.pciid.Get(), 0x1678u);
  EXPECT_EQ(adapter_.identity.pcidid.Get(), 0x0110u);
  // The open ran the 1 Gb PHY set-up of PHY type 2.
  EXPECT_GT(sim::FindQpairNicModels(machine_.machine())
                ->Find(sim::PciLocation{0, 4, 0, 0})
                ->Card()
                .MdioFrames()
                .size(),
            frames);
  // Not a supported card of the service: the data area gets no identity record for it.
  EXPECT_FALSE(adapter_.RefreshStaticData());
  EXPECT_FALSE(sim::OptionCardAgent(machine_.machine()).Read().data_cards[0].descriptor_written);
}

}  // namespace
