// A PCI-X 10 GbE card in the data area: the service's open of a data card reaches it through the
// card's family module, reads without a write to the device and takes the card's PCI identifiers.
// The service's own table of supported cards decides whether a record is written; this family's
// cards are not in it, so the identity stays in the adapter's record.
#include <gtest/gtest.h>

#include <string>

#include "common.h"
#include "data_adapter.h"
#include "hwq.h"
#include "nictherm_test_support.h"
#include "sim/firmware/optioncards.h"
#include "sim/hw/models/pcix_tenge.h"

namespace {

using namespace nictherm;
using namespace nicthermtest;

MachineDescription PcixServer() {
  MachineDescription d = Server();
  NetworkFunction(d, "0000:04:00.0", 0x1A48, 0xA01F)
      .Bar(0, "mem32 128K registers")
      .Bar(1, "mem32 512K flash")
      .Model(sim::kPcixTengeModel);
  OptionCard(d, "pcix", 4, 0);
  return d.Set(OptionCardAreas({{"sensor_interval", "10"}}));
}

TEST(PcixIdentity, TheServiceOpensThePciXCardWithoutADeviceWriteAndTakesItsIds) {
  nicthermtest::TestMachine machine(PcixServer());
  OptionCardLibrary cards;
  ASSERT_TRUE(cards.InitializeCommon()) << cards.GetCommonErrorText();
  sim::PcixTengeModels* models = sim::FindPcixTengeModels(machine.machine());
  ASSERT_NE(models, nullptr);
  ASSERT_TRUE(models->Attach());
  sim::PcixTengeFunction* card = models->Find(sim::PciLocation{0, 4, 0, 0});
  ASSERT_NE(card, nullptr);
  card->Registers().EnableLog(true);

  OcbbAdapter adapter;
  adapter.cards = &cards;
  adapter.key = 0x100;
  adapter.bus = 4;
  adapter.device = 0;
  adapter.max_port_speed = 100;
  ASSERT_TRUE(adapter.GatherStaticData());
  bool eeprom_read = false;
  for (const sim::RegisterAccess& access : card->Registers().Log()) {
    EXPECT_FALSE(access.write && access.offset != 0x18) << access;  // only the EEPROM lines
    eeprom_read = eeprom_read || access.offset == 0x18;
  }
  EXPECT_TRUE(eeprom_read) << "the firmware pointer word was read from the EEPROM";
  EXPECT_EQ(card->BusModeWrites(), 0u);
  EXPECT_EQ(adapter.identity.pciid.Get(), 0x8086);
  EXPECT_EQ(adapter.identity.pcidid.Get(), 0x1A48);
  EXPECT_EQ(adapter.identity.pcissvid.Get(), 0x8086);
  EXPECT_EQ(adapter.identity.pcissdid.Get(), 0xA01F);
  cards.ReleaseCommon();
}

}  // namespace
