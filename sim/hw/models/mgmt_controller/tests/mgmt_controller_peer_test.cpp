// The bridge to an independent controller (ipmi_sim): the VM codec's framing, then, with the peer
// running on free loopback ports, the same answers through its system interface as ipmitool and
// FreeIPMI get over RMCP: identity, whole SDR records assembled from 32-byte reads, and readings,
// also after a reading changes on the peer's console. A peer that goes away reads as a silent
// controller. In peer mode the model's SDR extensions follow the peer's own record ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "sim/hw/models/ipmi_peer_link.h"
#include "sim/hw/models/mgmt_controller.h"
#include "sim/testing/ipmi_sim_peer.h"
#include "sim/testing/mgmt_server_fixture.h"

namespace {

using PeerBytes = std::vector<uint8_t>;

TEST(MgmtPeerCodec, EscapesTheFramingBytesAndEndsWithA0) {
  const PeerBytes message = {0x01, 0x18, 0xA0, 0xA1, 0xAA, 0x00};
  const PeerBytes wire = sim::IpmiPeerLink::Encode(message);
  EXPECT_EQ(wire, (PeerBytes{0x01, 0x18, 0xAA, 0xB0, 0xAA, 0xB1, 0xAA, 0xBA, 0x00, 0xA0}));
  PeerBytes back;
  ASSERT_TRUE(sim::IpmiPeerLink::Decode(PeerBytes(wire.begin(), wire.end() - 1), &back));
  EXPECT_EQ(back, message);
  EXPECT_FALSE(sim::IpmiPeerLink::Decode({0x01, 0xAA}, &back));  // an escape cut off
}

TEST(MgmtPeerCodec, NoPeerReadsAsASilentController) {
  sim::IpmiPeerLink link;
  EXPECT_FALSE(link.Exchange(0x06, 0x01, {}, 50).replied);
}

class MgmtPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!simtest::IpmiSimPeer::Available()) GTEST_SKIP() << "ipmi_sim is not installed";
    content_ = simtest::ServerPeerContent();
    peer_ = std::make_unique<simtest::IpmiSimPeer>(content_);
    std::string error;
    ASSERT_TRUE(link_.Connect(peer_->SerialPort(), &error)) << error;
  }
  simtest::IpmiSimPeerContent content_;
  std::unique_ptr<simtest::IpmiSimPeer> peer_;
  sim::IpmiPeerLink link_;
};

TEST_F(MgmtPeer, GetDeviceIdAgreesWithIpmitoolMcInfo) {
  auto a = link_.Exchange(0x06, 0x01, {});
  ASSERT_TRUE(a.replied);
  ASSERT_EQ(a.completion, 0);
  ASSERT_GE(a.data.size(), 11u);
  int status = 0;
  const std::string info = peer_->Ipmitool({"mc", "info"}, &status);
  ASSERT_EQ(status, 0) << info;
  EXPECT_EQ(simtest::IpmitoolField(info, "Device ID"), std::to_string(a.data[0]));
  EXPECT_EQ(simtest::IpmitoolField(info, "Device Revision"), std::to_string(a.data[1] & 0x0F));
  EXPECT_EQ(simtest::IpmitoolField(info, "Manufacturer ID"),
            std::to_string(a.data[6] | a.data[7] << 8 | (a.data[8] & 0x0F) << 16));
  EXPECT_NE(
      simtest::IpmitoolField(info, "Product ID").find(std::to_string(a.data[9] | a.data[10] << 8)),
      std::string::npos);
  // Our identity went in: device 0x20, manufacturer 0x004B5A.
  EXPECT_EQ(a.data[0], content_.device_id[0]);
  EXPECT_EQ(a.data[6], content_.device_id[6]);
  EXPECT_EQ(a.data[7], content_.device_id[7]);
}

TEST_F(MgmtPeer, WholeRecordModeAssemblesWhatStrictModeRefuses) {
  // Strict: a read of the whole record (0xFF) is refused with 0xCA.
  auto strict = link_.Exchange(0x0A, 0x23, {0, 0, 0, 0, 0, 0xFF});
  ASSERT_TRUE(strict.replied);
  EXPECT_EQ(strict.completion, 0xCA);

  link_.SetSdrMode(sim::IpmiPeerLink::SdrMode::kWholeRecord);
  std::vector<PeerBytes> records;
  uint16_t id = 0;
  for (int guard = 0; guard < 100 && id != 0xFFFF; ++guard) {
    auto a = link_.Exchange(
        0x0A, 0x23, {0, 0, static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), 0, 0xFF});
    ASSERT_TRUE(a.replied);
    ASSERT_EQ(a.completion, 0);
    id = static_cast<uint16_t>(a.data[0] | a.data[1] << 8);
    records.emplace_back(a.data.begin() + 2, a.data.end());
  }
  ASSERT_EQ(records.size(), content_.sdr.size());
  for (size_t i = 0; i < records.size(); ++i) {
    // The peer numbers records itself: compare from the version byte on.
    EXPECT_EQ(PeerBytes(records[i].begin() + 2, records[i].end()),
              PeerBytes(content_.sdr[i].begin() + 2, content_.sdr[i].end()));
  }
  // Each record of up to 64 bytes takes its header read and two pieces of at most 32 bytes.
  EXPECT_GE(link_.PieceReads(), 2 * records.size());
  EXPECT_LE(link_.PieceReads(), 3 * records.size());
}

TEST_F(MgmtPeer, ReadingsAgreeWithIpmitoolAndFreeIpmiAlsoAfterAChange) {
  using namespace simtest::server_sensors;
  auto Reading = [this] {
    auto a = link_.Exchange(0x04, 0x2D, {kInletAmbient});
    EXPECT_TRUE(a.replied);
    EXPECT_EQ(a.completion, 0);
    return a.data.empty() ? -1 : a.data[0];
  };
  auto Elist = [this] {
    int status = 0;
    std::string out = peer_->Ipmitool({"sdr", "elist"}, &status);
    EXPECT_EQ(status, 0) << out;
    return out;
  };
  auto Sensors = [this] {
    int status = 0;
    std::string out = peer_->Run(
        {"ipmi-sensors", "-D", "LAN", "-h", "127.0.0.1:" + std::to_string(peer_->LanPort()),
         "--config-file", peer_->Folder() + "/freeipmi.conf", "--sdr-cache-directory",
         peer_->Folder(), "--quiet-cache", "--no-header-output", "--comma-separated-output"},
        &status);
    EXPECT_EQ(status, 0) << out;
    return out;
  };
  EXPECT_EQ(Reading(), 22);
  EXPECT_NE(Elist().find("01-Inlet Ambient | 01h | ok  | 55.1 | 22 degrees C"), std::string::npos);
  EXPECT_NE(Sensors().find("01-Inlet Ambient,Temperature,22.00"), std::string::npos);

  ASSERT_TRUE(peer_->Console("sensor_set_value 0x20 0 0x01 31 0"));
  EXPECT_EQ(Reading(), 31);
  EXPECT_NE(Elist().find("| 31 degrees C"), std::string::npos);
  EXPECT_NE(Sensors().find("01-Inlet Ambient,Temperature,31.00"), std::string::npos);
}

// The peer numbers its records itself; an SDR extension request in either form names the peer's
// record id and gets the extension of the model's record with the same content.
TEST_F(MgmtPeer, SdrExtensionsFollowThePeersRecordIds) {
  const simtest::ServerControllerContent fixture = simtest::ServerControllerFixture();
  sim::MgmtControllerSettings settings;
  settings.device_id = sim::DefaultMgmtDeviceId();
  settings.sdr = fixture.sdr;
  for (const auto& e : fixture.extensions) {
    std::array<uint8_t, 64> bytes{};
    std::copy(e.bytes.begin(), e.bytes.end(), bytes.begin());
    settings.extensions[e.record_id] = bytes;
  }
  sim::MgmtController mc(settings);
  link_.SetSdrMode(sim::IpmiPeerLink::SdrMode::kWholeRecord);
  mc.SetPeer(std::shared_ptr<sim::IpmiPeerLink>(&link_, [](sim::IpmiPeerLink*) {}));

  size_t checked = 0, renumbered = 0;
  uint16_t id = 0;
  for (int guard = 0; guard < 100 && id != 0xFFFF; ++guard) {
    auto a = mc.Execute(0x0A, 0x23,
                        {0, 0, static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), 0, 0xFF});
    ASSERT_TRUE(a.replied);
    ASSERT_EQ(a.completion, 0);
    ASSERT_GE(a.data.size(), 2u + 8u);
    const uint16_t peer_id = static_cast<uint16_t>(a.data[2] | a.data[3] << 8);
    const PeerBytes record(a.data.begin() + 2, a.data.end());
    id = static_cast<uint16_t>(a.data[0] | a.data[1] << 8);
    // The fixture's record of the same sensor (owner and number) and its extension.
    const PeerBytes* expected = nullptr;
    for (const auto& r : fixture.sdr) {
      if (r.size() != record.size() || r[5] != record[5] || r[7] != record[7]) continue;
      for (const auto& e : fixture.extensions)
        if (e.record_id == (r[0] | r[1] << 8)) expected = &e.bytes;
      if ((r[0] | r[1] << 8) != peer_id) ++renumbered;
    }
    ASSERT_NE(expected, nullptr) << "peer record " << peer_id;
    auto monitor_form = mc.Execute(
        0x36, 0x05, {2, static_cast<uint8_t>(peer_id), static_cast<uint8_t>(peer_id >> 8)});
    ASSERT_EQ(monitor_form.completion, 0) << "peer record " << peer_id;
    EXPECT_EQ(monitor_form.data, *expected) << "peer record " << peer_id;
    auto driver_form =
        mc.Execute(0x36, 0x05, {static_cast<uint8_t>(peer_id), static_cast<uint8_t>(peer_id >> 8)});
    EXPECT_EQ(driver_form.data, *expected) << "peer record " << peer_id;
    ++checked;
  }
  EXPECT_EQ(checked, content_.sdr.size());
  EXPECT_GT(renumbered, 0u) << "the peer's ids are not the model's";
  EXPECT_EQ(mc.Execute(0x36, 0x05, {2, 0xF0, 0x00}).completion, 0xCB) << "no such peer record";
}

TEST_F(MgmtPeer, OemCommandsStayOnOurModelAndAGonePeerIsSilent) {
  auto oem = link_.Exchange(0x36, 0x01, {1, 1, 0, 0, 0});
  ASSERT_TRUE(oem.replied);
  EXPECT_EQ(oem.completion, 0xC1);
  peer_.reset();  // ended by its process id
  EXPECT_FALSE(link_.Exchange(0x06, 0x01, {}, 200).replied);
}

}  // namespace
