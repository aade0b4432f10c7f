// Peer mode: the core driver's requests reach an independent controller (ipmi_sim behind the
// channel driver) and agree with what ipmitool reads from the same peer over the network: the
// passthrough's Get Device ID, Get SEL Info and Get SEL Entry (entries added on the peer's
// console), and a record deleted from the repository.
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>

#include "core_fixture.h"
#include "sim/testing/ipmi_sim_peer.h"

namespace coretest {
namespace {

class CorePeer : public CoreDriverTest {
 protected:
  void SetUp() override {
    if (!simtest::IpmiSimPeer::Available()) GTEST_SKIP() << "ipmi_sim is not installed";
    peer_ = std::make_unique<simtest::IpmiSimPeer>(simtest::ServerPeerContent());
    simtest::MachineDescription d = CoreServerDescription();
    d.Set({{"channel peer", "port", std::to_string(peer_->SerialPort())},
           {"channel peer", "sdr", "whole-record"}});
    Boot("core-peer", -1, d);
  }
  // A passthrough request {u16 data length, NetFn, command, data}: the answer's header and data.
  struct Passed {
    uint32_t status = 0;
    uint16_t length = 0;
    uint8_t netfn = 0, completion = 0xFF;
    Bytes data;
  };
  Passed Pass(uint8_t netfn, uint8_t command, const Bytes& data = {}) {
    Bytes in = {static_cast<uint8_t>(data.size()), static_cast<uint8_t>(data.size() >> 8), netfn,
                command};
    in.insert(in.end(), data.begin(), data.end());
    Answer a = Call(0x72270, in, 256);
    Passed p;
    p.status = a.status;
    if (a.status != kSuccess || a.bytes < 4) return p;
    p.length = U16(a.output, 0);
    p.netfn = a.output[2];
    p.completion = a.output[3];
    p.data.assign(a.output.begin() + 4, a.output.begin() + a.bytes);
    return p;
  }
  std::string Ipmitool(const std::vector<std::string>& arguments) {
    int status = -1;
    std::string text = peer_->Ipmitool(arguments, &status);
    EXPECT_EQ(status, 0) << text;
    return text;
  }
  static std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
  }

  static std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }

  std::unique_ptr<simtest::IpmiSimPeer> peer_;
};

TEST_F(CorePeer, PassthroughGetDeviceIdEqualsIpmitoolMcInfo) {
  Passed p = Pass(0x06, 0x01);
  ASSERT_EQ(p.status, kSuccess);
  EXPECT_EQ(p.netfn, 0x07) << "the answer's NetFn";
  ASSERT_EQ(p.completion, 0);
  ASSERT_GE(p.data.size(), 11u);
  EXPECT_EQ(p.length, p.data.size());
  const std::string info = Ipmitool({"mc", "info"});
  EXPECT_EQ(simtest::IpmitoolField(info, "Device ID"), std::to_string(p.data[0]));
  EXPECT_EQ(simtest::IpmitoolField(info, "Device Revision"), std::to_string(p.data[1] & 0x0F));
  EXPECT_EQ(simtest::IpmitoolField(info, "Manufacturer ID"),
            std::to_string(p.data[6] | p.data[7] << 8 | (p.data[8] & 0x0F) << 16));
  EXPECT_NE(
      simtest::IpmitoolField(info, "Product ID").find(std::to_string(p.data[9] | p.data[10] << 8)),
      std::string::npos);
  EXPECT_EQ(p.data[6], 0x5A) << "the peer's identity, not the model's";
}

TEST_F(CorePeer, SelInfoAndEntriesEqualIpmitool) {
  // Two system event records added on the peer's console: sensor 0x01 (temperature) going
  // over its upper critical threshold, then back.
  ASSERT_TRUE(
      peer_->Console("sel_add 0x20 0x02 0 0 0 0 0x20 0 0x04 0x01 0x01 0x01 0x59 0x2B 0x2A"));
  ASSERT_TRUE(
      peer_->Console("sel_add 0x20 0x02 0 0 0 0 0x20 0 0x04 0x01 0x01 0x81 0x59 0x16 0x2A"));

  Passed info = Pass(0x0A, 0x40);
  ASSERT_EQ(info.status, kSuccess);
  ASSERT_EQ(info.completion, 0);
  ASSERT_GE(info.data.size(), 14u);
  const std::string text = Ipmitool({"sel", "info"});
  EXPECT_EQ(simtest::IpmitoolField(text, "Entries"),
            std::to_string(info.data[1] | info.data[2] << 8));
  EXPECT_EQ(info.data[1], 2);
  EXPECT_EQ(simtest::IpmitoolField(text, "Free Space"),
            std::to_string(info.data[3] | info.data[4] << 8) + " bytes");
  EXPECT_EQ(simtest::IpmitoolField(text, "Version").substr(0, 3),
            std::to_string(info.data[0] & 0x0F) + "." + std::to_string(info.data[0] >> 4));

  // The entries one by one from the first: {next id, the 16-byte record}.
  uint16_t id = 0;
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    Passed e =
        Pass(0x0A, 0x43, {0, 0, static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), 0, 0xFF});
    ASSERT_EQ(e.status, kSuccess);
    ASSERT_EQ(e.completion, 0);
    ASSERT_EQ(e.data.size(), 18u);
    const Bytes record(e.data.begin() + 2, e.data.end());
    const uint16_t record_id = static_cast<uint16_t>(record[0] | record[1] << 8);
    const std::string got = Ipmitool({"sel", "get", std::to_string(record_id)});
    EXPECT_EQ(simtest::IpmitoolField(got, "SEL Record ID"), Hex(record_id, 4)) << got;
    EXPECT_EQ(simtest::IpmitoolField(got, "Record Type"), Hex(record[2], 2)) << got;
    EXPECT_EQ(simtest::IpmitoolField(got, "Generator ID"), Hex(record[7] | record[8] << 8, 4))
        << got;
    EXPECT_EQ(simtest::IpmitoolField(got, "EvM Revision"), Hex(record[9], 2)) << got;
    EXPECT_EQ(simtest::IpmitoolField(got, "Sensor Number"), Hex(record[11], 2)) << got;
    EXPECT_EQ(simtest::IpmitoolField(got, "Event Direction"),
              (record[12] & 0x80) ? "Deassertion Event" : "Assertion Event")
        << got;
    EXPECT_EQ(simtest::IpmitoolField(got, "Event Data").substr(0, 6),
              Lower(Hex(record[13], 2) + Hex(record[14], 2) + Hex(record[15], 2)))
        << got;
    id = static_cast<uint16_t>(e.data[0] | e.data[1] << 8);
  }
  EXPECT_EQ(id, 0xFFFF) << "the last entry";
}

// ipmi_sim keeps its repository read-only for deletions (0xCB for every record, ipmitool's raw
// request as much as ours): the driver reports the peer's completion code, and the record stays
// in ipmitool's list. The model, which deletes, has the driver's success (CoreRequests).
TEST_F(CorePeer, DeletingARecordMeetsThePeersAnswerAsIpmitoolDoes) {
  const std::string before = Ipmitool({"sdr", "elist", "all"});
  ASSERT_NE(before.find("02-CPU 1"), std::string::npos) << before;
  int status = 0;
  const std::string raw = peer_->Ipmitool({"raw", "0x0a", "0x26", "0", "0", "2", "0"}, &status);
  ASSERT_NE(status, 0) << raw;
  ASSERT_NE(raw.find("rsp=0xcb"), std::string::npos) << raw;
  // The peer numbers its records from 1 in the order they were added: "02-CPU 1" is the second.
  Answer a = Call(0x72258, Bytes({2, 0}), 2);
  EXPECT_EQ(a.status, kCompletionCode);
  EXPECT_NE(Ipmitool({"sdr", "elist", "all"}).find("02-CPU 1"), std::string::npos);
  // The driver's reservation came from the peer: its own request went through with it.
  Passed reserve = Pass(0x0A, 0x22);
  EXPECT_EQ(reserve.completion, 0);
  EXPECT_EQ(reserve.data.size(), 2u);
}

}  // namespace
}  // namespace coretest
