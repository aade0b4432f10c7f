// The server fixture and the default machine's controller: a repository walked the way the health
// engine walks it (Get SDR with 0xFF from record 0 to 0xFFFF) holds every kind of record the
// engine handles, each full sensor has its extension and a reading (through a satellite when a
// satellite owns it), and the default machine carries exactly the fixture's content.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "sim/hw/models/mgmt_controller.h"
#include "sim/hw/pci_bus.h"
#include "sim/testing/mgmt_server_fixture.h"
#include "sim/testing/pci_machine.h"

namespace {

using SrvBytes = std::vector<uint8_t>;

std::vector<SrvBytes> SrvWalk(sim::MgmtController& mc) {
  std::vector<SrvBytes> records;
  uint16_t id = 0;
  for (int guard = 0; guard < 1000 && id != 0xFFFF; ++guard) {
    auto a = mc.Execute(0x0A, 0x23, {0, 0, static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8),
                                     0, 0xFF});
    EXPECT_EQ(a.completion, 0);
    if (a.completion != 0 || a.data.size() < 2) break;
    id = static_cast<uint16_t>(a.data[0] | a.data[1] << 8);
    records.emplace_back(a.data.begin() + 2, a.data.end());
  }
  return records;
}

// Reads a sensor as the engine does: directly when the controller owns it, else bridged.
sim::IpmiAnswer SrvRead(sim::MgmtController& mc, const SrvBytes& r) {
  if (r[5] == 0x20) return mc.Execute(0x04, 0x2D, {r[7]});
  const uint8_t channel = r[6] >> 4;
  mc.Execute(0x06, 0x32, {channel, 1});
  SrvBytes frame{channel, r[5], 0x04 << 2, static_cast<uint8_t>(-(r[5] + (0x04 << 2))), 0x20,
                 0x06, 0x2D, r[7]};
  frame.push_back(static_cast<uint8_t>(-(0x20 + 0x06 + 0x2D + r[7])));
  EXPECT_EQ(mc.Execute(0x06, 0x34, frame).completion, 0);
  auto m = mc.Execute(0x06, 0x33, {});
  if (m.completion != 0 || m.data.size() < 8) return m;
  sim::IpmiAnswer a;
  a.completion = m.data[6];
  a.data.assign(m.data.begin() + 7, m.data.end() - 1);
  return a;
}

void SrvCheckEverySensorKind(sim::MgmtController& mc) {
  const auto records = SrvWalk(mc);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(mc.Execute(0x0A, 0x20, {}).data.at(1), records.size());
  std::set<uint8_t> types;
  bool container = false, list = false, ranges = false, bridged = false, virtual_board = false,
       no_event_masks = false, conversion = false, oem = false;
  for (const auto& r : records) {
    SCOPED_TRACE(static_cast<int>(r[0] | r[1] << 8));
    if (r[3] == 0x08) {
      EXPECT_EQ(r[4], 11);
      (r[7] & 0x80 ? ranges : list) = true;
      continue;
    }
    if (r[3] == 0xC0) oem = r[4] == 59;
    if (r[3] != 0x01) continue;
    EXPECT_GE(r[4], 48);
    EXPECT_LE(r[4], 64);
    EXPECT_EQ(r.size(), r[4] + 5u);
    if (r[9] & 0x80) {
      container = true;
      EXPECT_EQ(r[13], 0x0B);  // redundancy
    } else {
      types.insert(r[12]);
    }
    bridged |= r[5] != 0x20;
    virtual_board |= r[8] == 7 && std::string(r.begin() + 48, r.end()).rfind("Virtual", 0) == 0;
    no_event_masks |= r[14] == 0 && r[15] == 0 && r[16] == 0 && r[17] == 0;
    conversion |= r[24] != 1 || r[26] != 0 || r[29] != 0;
    // Every physical sensor has its 64-byte extension; every sensor a reading with flags 0xC0.
    if (!(r[9] & 0x80)) {
      auto ext = mc.Execute(0x36, 0x05, {2, r[0], r[1]});
      EXPECT_EQ(ext.completion, 0);
      EXPECT_EQ(ext.data.size(), 64u);
    }
    auto reading = SrvRead(mc, r);
    EXPECT_EQ(reading.completion, 0);
    ASSERT_EQ(reading.data.size(), 4u);
    EXPECT_EQ(reading.data[1], 0xC0);
    if (r[9] & 0x80) EXPECT_NE(reading.data[2] & 0x45, 0);  // containers report redundancy
  }
  EXPECT_EQ(types, (std::set<uint8_t>{1, 3, 4, 8, 12, 40, 192}));
  EXPECT_TRUE(container);
  EXPECT_TRUE(list);
  EXPECT_TRUE(ranges);
  EXPECT_TRUE(bridged);
  EXPECT_TRUE(virtual_board);
  EXPECT_TRUE(no_event_masks);
  EXPECT_TRUE(conversion);
  EXPECT_TRUE(oem);
}

TEST(MgmtServer, FixtureHoldsEverySensorKindTheEngineWalks) {
  simtest::MachineDescription d = simtest::pci::TestDescription();
  simtest::ServerController(
      d.Pci("00:0b.0").Vendor(0x1234).Device(0x5678).Class(0x0C0700));
  simtest::pci::TestMachine m("mgmt-server", d);
  sim::MgmtController* mc = sim::FindMgmtControllerModels(m.machine())->Find({0, 0, 11, 0});
  ASSERT_NE(mc, nullptr);
  SrvCheckEverySensorKind(*mc);
  // The supply with I2C registers answers Master Write-Read on bus id 3.
  auto a = mc->Execute(0x06, 0x52, {0x03, 0xB0, 3, 0x8B, static_cast<uint8_t>(-(0xB0 + 0x8B))});
  EXPECT_EQ(a.data.at(0) | a.data.at(1) << 8, 0x01C2);
  // The recovery configuration: 10 minutes, enabled.
  EXPECT_EQ(mc->RomVariables().at("ZKHCPR").at(2), 10);
  EXPECT_EQ(mc->RomVariables().at("ZKHSTS"), SrvBytes{'1'});
}

TEST(MgmtServer, DefaultMachineHasTheFixturesController) {
  simtest::pci::TestMachine m("mgmt-default-server", {}, true);
  auto* models = sim::FindMgmtControllerModels(m.machine());
  ASSERT_NE(models, nullptr);
  EXPECT_TRUE(models->Attach());
  sim::MgmtController* mc = models->Find({0, 0, 11, 0});
  ASSERT_NE(mc, nullptr);
  const simtest::ServerControllerContent c = simtest::ServerControllerFixture();
  EXPECT_EQ(mc->SdrRecords(), c.sdr);
  for (const auto& e : c.extensions)
    EXPECT_EQ(mc->Execute(0x36, 0x05, {2, static_cast<uint8_t>(e.record_id),
                                       static_cast<uint8_t>(e.record_id >> 8)})
                  .data,
              e.bytes);
  for (const auto& r : c.readings) {
    auto a = mc->Execute(0x04, 0x2D, {r.sensor});
    EXPECT_EQ(a.data, (SrvBytes{r.reading, 0xC0, static_cast<uint8_t>(r.state),
                                static_cast<uint8_t>(0x80 | r.state >> 8)}));
  }
  EXPECT_EQ(mc->LogEntries().size(), c.log.size());
  SrvCheckEverySensorKind(*mc);

  auto info = m.bus().Find({0, 0, 11, 0});
  ASSERT_TRUE(info);
  ASSERT_GE(info->bars.size(), 3u);
  EXPECT_EQ(info->bars[0].kind, sim::PciBarKind::kIo);
  EXPECT_NE(info->bars[1].kind, sim::PciBarKind::kIo);
  EXPECT_NE(info->bars[2].kind, sim::PciBarKind::kIo);
}

}  // namespace
