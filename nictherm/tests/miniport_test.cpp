// The miniport interface against the miniport stand-in: the device name and its checks, the
// standard and private queries with their errors, the older driver model, and the pause rule.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "miniport.h"
#include "nictherm_test_support.h"
#include "service_events.h"
#include "sim/machine/devices.h"
#include "winplat/strings.h"

namespace {

using namespace nictherm;
using namespace nicthermtest;
namespace w = miniport_wire;

// Describes two adapters: the one on bus 3 is queried through MiniportInterface, the one on bus 4
// through MiniportInterfaceNDIS51. The tests compare a query's answer with Counters() read just
// after it, so they need the virtual clock: the counters must not move on between the two reads.
MachineDescription TwoPorts() {
  MachineDescription d;
  d.VirtualClock();
  Miniport(d, "0000:03:00.0", "ORVKX0300")
      .InstanceId("PCI\\VEN_8086&DEV_10FB&SUBSYS_000C8086&REV_01\\4&2A6B1C3D&0&0018")
      .Set("link speed", "10000")
      .Set("permanent address", "02-00-4F-A3-03-00")
      .Set("current address", "02:00:4f:a3:03:10")
      .Set("maximum total size", "4088")
      .Set("packet filter", "0x0B")
      .Set("rx unicast rate", "1000")
      .Set("frame size", "100")
      .Set("sensor0", "1, 45, 80, 90")
      .Set("sensor1", "2, 50, 100, 110")
      .Set("fc mode", "3");
  // The three receive rates differ (100, 10 and 1), so a query that mixes up the unicast,
  // multicast and broadcast counters gives a wrong number instead of passing by chance.
  Miniport(d, "0000:04:00.0", "ORVKG0400")
      .InstanceId("PCI\\VEN_8086&DEV_1521&SUBSYS_00018086&REV_01\\4&2A6B1C3D&0&0020")
      .Set("ndis version", "5")
      .Set("link speed", "1000")
      .Set("rx unicast rate", "100")
      .Set("rx multicast rate", "10")
      .Set("rx broadcast rate", "1")
      .Set("tx unicast rate", "50")
      .Set("frame size", "64");
  return d;
}

// Exposes the standard query for the rules it applies.
class TestInterface : public MiniportInterface {
 public:
  using MiniportInterface::MiniportInterface;
  using MiniportInterface::QueryOid;
};

// The order of the members matters. The machine must exist before MiniportAt can look up the two
// adapters on it, and the pointers are good only as long as machine_ lives. A pointer may be null
// if the description changes, hence the ASSERT_NE checks in two of the tests.
class MiniportInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(events_.Create()); }
  static std::u16string PathOf(sim::Miniport* m) { return winplat::ToUtf16(m->InterfacePath()); }
  static std::string Text(const WCHAR* s) { return winplat::ToUtf8(s); }

  nicthermtest::TestMachine machine_{TwoPorts()};
  sim::Miniport* tengig_ = MiniportAt(3, 0, 0);
  sim::Miniport* gigabit_ = MiniportAt(4, 0, 0);
  ServiceEvents events_;  // closed before the machine goes
};

// An interface that opens keeps its path and gets a device path from the name the driver answers.
// One whose path leads nowhere is still constructed: both paths are empty and later queries return
// false.
TEST_F(MiniportInterfaceTest, ConstructionKeepsTheInterfaceAndNamesTheDevice) {
  ASSERT_NE(tengig_, nullptr);
  MiniportInterface m(PathOf(tengig_).c_str(), &events_);
  EXPECT_EQ(Text(m.InterfacePath()), tengig_->InterfacePath());
  EXPECT_EQ(Text(m.DevicePath()), "\\\\.\\ORVKX0300");

  MiniportInterface missing(
      u"\\\\?\\PCI#VEN_8086&DEV_FFFF#0#{ad498944-762f-11d0-8dcb-00c04fc3358c}\\none", &events_);
  EXPECT_EQ(missing.InterfacePath()[0], 0);
  EXPECT_EQ(missing.DevicePath()[0], 0);
  // The failure text goes to stdout, so the capture must start before the query. The error shown
  // is 0x0 here, unlike the 0x1F seen when a driver refuses the request itself.
  testing::internal::CaptureStdout();
  uint32_t filter = 0;
  EXPECT_FALSE(missing.QueryPacketFilter(&filter));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Unable to query OID_GEN_CURRENT_PACKET_FILTER, returned error 0x0\n");
  HWQ_THERMAL_DATA thermal;
  EXPECT_FALSE(missing.QueryThermalData(&thermal));
}

// A device that answers the device-name query with the given bytes.
void RegisterNamingDevice(const std::u16string& path, std::vector<uint8_t> answer) {
  // The handler holds its own copy of the answer because it is called later, after this function
  // and its parameter are gone.
  sim::Devices().Register(
      path, sim::MakeDevice([answer](const sim::DeviceOpenRequest&, uint32_t code, void* in,
                                     uint32_t in_length, void* out, uint32_t out_length,
                                     uint32_t* returned) -> uint32_t {
        uint32_t oid = 0;
        // Another control code, or an input that is not a 4-byte OID, fails with 1
        // (ERROR_INVALID_FUNCTION); another OID fails with 87 (ERROR_INVALID_PARAMETER). Only the
        // device-name query gets data.
        if (code != w::kIoctlNdisQueryGlobalStats || in_length != 4) return 1;
        std::memcpy(&oid, in, 4);
        if (oid != w::kOidOrvikDeviceName) return 87;
        // Copies no more than the caller's buffer holds, so a long answer arrives cut off and
        // without a terminator, as the 260-byte case needs.
        uint32_t n = std::min<uint32_t>(out_length, answer.size());
        std::memcpy(out, answer.data(), n);
        *returned = n;
        return 0;
      }));
}

TEST_F(MiniportInterfaceTest, OnlyAPlainDeviceNameEndingInTheAnswerNamesADevice) {
  struct Case {
    std::string name;      // bytes of the answer
    std::string expected;  // device path, empty for none
  };
  // The explicit lengths keep the zero bytes inside the strings: "ORVK01\0junk" is 11 bytes, and
  // the name must stop at the zero. Separators, a colon and dots that could lead to another device
  // are refused. The last two cases mark the limit: 255 characters plus the 4 of the prefix and a
  // terminator make exactly 260, and are accepted even without a zero in the answer.
  const Case cases[] = {
      {std::string("ORVK01\0", 7), "\\\\.\\ORVK01"},
      {std::string("ORVK01\0junk", 11), "\\\\.\\ORVK01"},
      {std::string("..\\..\\HWQ\0", 10), ""},
      {std::string("GLOBAL\\HWQ\0", 11), ""},
      {std::string("C:x\0", 4), ""},
      {std::string("a/b\0", 4), ""},
      {std::string("up..\0", 5), ""},
      {std::string("\0", 1), ""},
      {std::string(260, 'A'), ""},  // no end inside the answer that fits a path
      {std::string(255, 'B'), "\\\\.\\" + std::string(255, 'B')},
  };
  int i = 0;
  for (const auto& c : cases) {
    // A path of its own for each case keeps an earlier registration from answering for a later
    // one.
    std::u16string path = u"\\\\?\\TEST#NAMING#" + winplat::ToUtf16(std::to_string(i++));
    RegisterNamingDevice(path, std::vector<uint8_t>(c.name.begin(), c.name.end()));
    MiniportInterface m(path.c_str(), &events_);
    // A refused name empties the device path alone; the interface path stays, unlike with a device
    // that cannot be opened.
    EXPECT_EQ(Text(m.InterfacePath()), winplat::ToUtf8(path));
    EXPECT_EQ(Text(m.DevicePath()), c.expected) << c.name.substr(0, 20);
  }
}

TEST_F(MiniportInterfaceTest, StandardQueriesAnswerTheNdisRecords) {
  MiniportInterface m(PathOf(tengig_).c_str(), &events_);
  NdisStatistics s;
  // The 0xEE fill makes a field that the query leaves unwritten differ from the expected counter.
  std::memset(&s, 0xEE, sizeof(s));
  ASSERT_TRUE(m.QueryStatistics(&s));
  sim::MiniportCounters c = tengig_->Counters();
  EXPECT_EQ(s.in_unicast_packets, c.rx_frames[0]);
  EXPECT_EQ(s.in_octets, c.RxOctets());

  NdisLinkState link;
  ASSERT_TRUE(m.QueryLinkState(&link));
  EXPECT_EQ(link.media_connect_state, w::kMediaConnectStateConnected);
  // The description gives 10000 Mbit/s; 10000 * 1000000 / 100 = 100000000 units.
  EXPECT_EQ(link.xmit_link_speed, 10000ull * 1000000 / 100);  // units of 100 bit/s

  uint8_t permanent[kAddressBufferSize] = {}, current[kAddressBufferSize] = {};
  ASSERT_TRUE(m.QueryPermanentAddress(permanent));
  ASSERT_TRUE(m.QueryCurrentAddress(current));
  EXPECT_EQ(std::vector<uint8_t>(permanent, permanent + 6),
            (std::vector<uint8_t>{2, 0, 0x4F, 0xA3, 3, 0}));
  EXPECT_EQ(std::vector<uint8_t>(current, current + 6),
            (std::vector<uint8_t>{2, 0, 0x4F, 0xA3, 3, 0x10}));
  uint32_t mtu = 0, filter = 0;
  ASSERT_TRUE(m.QueryMaximumTotalSize(&mtu));
  ASSERT_TRUE(m.QueryPacketFilter(&filter));
  EXPECT_EQ(mtu, 4088u);
  EXPECT_EQ(filter, 0x0Bu);
  uint64_t rx = 0, tx = 0;
  EXPECT_TRUE(m.QueryReceiveOk(&rx));
  EXPECT_TRUE(m.QueryTransmitOk(&tx));
}

TEST_F(MiniportInterfaceTest, TheMakersCodesAreRefusedOnTheStandardPath) {
  TestInterface m(PathOf(tengig_).c_str(), &events_);
  // Construction has already asked the driver for its name, so the log is cleared here. An empty
  // log afterwards then proves that the refusal comes before anything is sent.
  tengig_->ClearRequests();
  char name[260];
  testing::internal::CaptureStdout();
  EXPECT_FALSE(m.QueryOid(w::kOidOrvikDeviceName, "OID_ORVIK_DEVICE_NAME", name, sizeof(name)));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Unable to query OID_ORVIK_DEVICE_NAME, returned error 0x0\n");
  EXPECT_TRUE(tengig_->Requests().empty());

  // 31 is printed in hexadecimal, as 0x1F. This request does reach the driver, so its error code
  // replaces the 0x0 above.
  tengig_->SetQueryError(w::kOidGenCurrentPacketFilter, 31);
  uint32_t filter = 0;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(m.QueryPacketFilter(&filter));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Unable to query OID_GEN_CURRENT_PACKET_FILTER, returned error 0x1F\n");
}

TEST_F(MiniportInterfaceTest, WhilePausedNothingIsSent) {
  MiniportInterface m(PathOf(tengig_).c_str(), &events_);
  tengig_->ClearRequests();
  events_.Pause();
  NdisStatistics s;
  HWQ_THERMAL_DATA thermal;
  // The 0x5A fill and the 7s below are marks: a paused request must return false and leave them as
  // they are.
  std::memset(&thermal, 0x5A, sizeof(thermal));
  uint32_t returned = 7, reported = 7, error = 7;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(m.QueryStatistics(&s));
  // Ends the capture and drops the text; the wording of a paused query is not part of this test.
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(m.PrivateRequest(w::kOidOrvikThermalSensorData, &thermal, sizeof(thermal), &returned,
                                &reported, &error));
  EXPECT_EQ(returned, 7u);  // no output touched
  EXPECT_EQ(error, 7u);
  EXPECT_EQ(thermal.Sensor[0].Location, 0x5A);
  EXPECT_TRUE(tengig_->Requests().empty());
  events_.Continue();
  // The same object works again after Continue, with no need to construct it anew.
  EXPECT_TRUE(m.QueryThermalData(&thermal));
}

TEST_F(MiniportInterfaceTest, PrivateRequestsAnswerTheirDataOrAnError) {
  MiniportInterface m(PathOf(tengig_).c_str(), &events_);
  HWQ_THERMAL_DATA thermal;
  std::memset(&thermal, 0, sizeof(thermal));
  uint32_t returned = 0, reported = 0, error = 0;
  ASSERT_TRUE(m.PrivateRequest(w::kOidOrvikThermalSensorData, &thermal, sizeof(thermal), &returned,
                               &reported, &error));
  EXPECT_EQ(returned, 12u);
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(thermal.Sensor[0].Location, 1);
  EXPECT_EQ(thermal.Sensor[1].Location, 2);
  // 100 is the third number of "sensor1" in the description ("2, 50, 100, 110"); the first one, 2,
  // is the location.
  EXPECT_EQ(thermal.Sensor[1].CautionThreshold, 100);

  tengig_->SetPrivateStatus(w::kOidOrvikThermalSensorData, w::kStatusNotSupported);
  EXPECT_FALSE(m.PrivateRequest(w::kOidOrvikThermalSensorData, &thermal, sizeof(thermal), &returned,
                                &reported, &error));
  // Only the "not supported" status has a result of its own here; the invalid parameter below
  // comes back as the general kQueryFailed.
  EXPECT_EQ(error, kQueryNotSupported);
  tengig_->SetPrivateStatus(w::kOidOrvikThermalSensorData, w::kStatusInvalidParameter);
  EXPECT_FALSE(m.PrivateRequest(w::kOidOrvikThermalSensorData, &thermal, sizeof(thermal), &returned,
                                &reported, &error));
  EXPECT_EQ(error, kQueryFailed);
  // Without this the next request would fail because of the forced status, and the size check
  // would prove nothing.
  tengig_->ClearPrivateStatus(w::kOidOrvikThermalSensorData);

  // A data area too small: the miniport reports the size it needs; no more than the caller's
  // size comes back.
  uint8_t small[16];
  std::memset(small, 0xEE, sizeof(small));
  // The length passed is 4 although the buffer has 16 bytes, so a write past the caller's size
  // shows up as a changed 0xEE in bytes 4 to 15.
  EXPECT_FALSE(
      m.PrivateRequest(w::kOidOrvikThermalSensorData, small, 4, &returned, &reported, &error));
  EXPECT_EQ(error, kQueryFailed);
  EXPECT_EQ(reported, 12u);
  EXPECT_LE(returned, 4u);
  for (int i = 4; i < 16; ++i) EXPECT_EQ(small[i], 0xEE) << i;

  // Gone: the device no longer opens.
  tengig_->SetGone(true);
  // The 9 shows that the request sets the error to 0 when the device does not open, whereas a
  // paused request leaves it alone.
  error = 9;
  EXPECT_FALSE(m.QueryThermalData(&thermal));
  EXPECT_FALSE(m.PrivateRequest(w::kOidOrvikFcMode, small, 4, &returned, &reported, &error));
  EXPECT_EQ(error, 0u);
}

TEST_F(MiniportInterfaceTest, OlderDriverModelAssemblesTheStatistics) {
  ASSERT_NE(gigabit_, nullptr);
  MiniportInterfaceNDIS51 m(PathOf(gigabit_).c_str(), &events_);
  NdisStatistics s;
  ASSERT_TRUE(m.QueryStatistics(&s));
  sim::MiniportCounters c = gigabit_->Counters();
  EXPECT_EQ(s.in_unicast_packets, c.rx_frames[0]);
  EXPECT_EQ(s.in_multicast_packets, c.rx_frames[1]);
  // The octets are the sum of separate unicast, multicast and broadcast byte counts, as the next
  // step shows by dropping one of them.
  EXPECT_EQ(s.in_octets, c.RxOctets());
  EXPECT_EQ(s.out_octets, c.TxOctets());

  // A byte count the miniport does not keep (87) counts as 0; the query goes on.
  gigabit_->SetQueryError(w::kOidGenMulticastBytesRcv, 87);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(m.QueryStatistics(&s));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Unable to query OID_GEN_MULTICAST_BYTES_RCV, returned error 0x57, bytes returned 0\n");
  c = gigabit_->Counters();
  // Index 1, multicast, is missing from the sum because its query failed with 87; unicast and
  // broadcast still count.
  EXPECT_EQ(s.in_octets, c.rx_octets[0] + c.rx_octets[2]);

  // Any other error ends the query.
  gigabit_->SetQueryError(w::kOidGenBroadcastBytesXmit, 31);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(m.QueryStatistics(&s));
  // The multicast error set above is still in force and prints its own line first, so the text is
  // searched instead of compared whole.
  EXPECT_NE(
      testing::internal::GetCapturedStdout().find(
          "Unable to query OID_GEN_BROADCAST_BYTES_XMIT, returned error 0x1F, bytes returned 0\n"),
      std::string::npos);

  // The first counter names itself; the second fails silently.
  gigabit_->SetQueryError(w::kOidGenRcvNoBuffer, 31);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(m.QueryStatistics(&s));
  // The byte-count errors are still set, yet this is the whole output: the no-buffer counter is
  // asked before them and its failure ends the query.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Unable to query OID_GEN_RCV_NO_BUFFER, returned error 0x1F\n");
  // The first counter must succeed again, or the query would end there and not reach the second
  // one.
  gigabit_->ClearQueryError(w::kOidGenRcvNoBuffer);
  gigabit_->SetQueryError(w::kOidGenRcvError, 31);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(m.QueryStatistics(&s));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(MiniportInterfaceTest, OlderDriverModelLinkState) {
  MiniportInterfaceNDIS51 m(PathOf(gigabit_).c_str(), &events_);
  NdisLinkState link;
  std::memset(&link, 0, sizeof(link));
  ASSERT_TRUE(m.QueryLinkState(&link));
  EXPECT_EQ(link.media_connect_state, w::kMediaConnectStateConnected);
  // 1000 Mbit/s is 10000000 units of 100 bit/s, the same unit as on the newer path.
  EXPECT_EQ(link.xmit_link_speed, 1000ull * 10000);
  gigabit_->SetMediaConnected(false);
  // The second query with the same object must see the change, so the link state may not be
  // remembered from the first.
  ASSERT_TRUE(m.QueryLinkState(&link));
  EXPECT_EQ(link.media_connect_state, w::kMediaConnectStateDisconnected);
}

}  // namespace
