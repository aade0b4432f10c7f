// NIC miniport stand-in: the answers to every standard query and private request its clients
// send, its switches, and its state over machine time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "sim/machine/machine.h"
#include "sim/standins/miniport.h"
#include "sim/testing/machine_description.h"
#include "sim/testing/machine_folder.h"

namespace {

namespace w = miniport_wire;
using sim::Miniport;

// Drives a miniport through IoControl as a client would and checks the returned bytes, sizes,
// errors and side effects. Most tests share a fixture that parses a description into one miniport
// and gives it a clock the test moves by hand, so counters and temperatures have exact expected
// values. The fixture's Query and Private helpers wrap the two request paths. Further tests build
// a miniport with other settings, feed faulty descriptions to the parser, or look up miniports in
// an opened machine.
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorInsufficientBuffer = 122;
constexpr uint32_t kErrorNotSupported = 50;

// The second port of a 10 GbE adapter, with every switch that changes what it answers.
simtest::MachineDescription TenGigabit() {
  // The rates are per second and differ from one another, so a mixed-up counter shows in the
  // results. With 100-byte frames, 1000 unicast frames a second give 100000 octets a second.
  simtest::MachineDescription d;
  d.Miniport("0000:03:00.1")
      .DeviceName("ORVKX0301")
      .Guid("{3B9E5A10-7C42-4E8F-A1D3-000000030001}")
      .InstanceId("PCI\\VEN_8086&DEV_10FB&SUBSYS_000C8086&REV_01\\4&2A6B1C3D&0&0031")
      .Set("friendly name", "Test Adapter #2")
      .Set("driver desc", "Test Adapter")
      .Set("driver key", "{4d36e972-e325-11ce-bfc1-08002be10318}\\0002")
      .Set("driver version", "3.14.206.0")
      .Set("network address", "02004FA30111")
      .Set("transmit buffers", "512")
      .Set("vendor description", "Test 10 Gigabit Connection")
      .Set("link speed", "10000")
      .Set("permanent address", "02-00-4F-A3-00-01")
      .Set("current address", "02:00:4f:a3:01:11")
      .Set("maximum total size", "9014")
      .Set("packet filter", "0x2B")
      .Set("rx unicast rate", "1000")
      .Set("rx multicast rate", "20")
      .Set("rx broadcast rate", "3")
      .Set("tx unicast rate", "500")
      .Set("tx multicast rate", "4")
      .Set("tx broadcast rate", "1")
      .Set("frame size", "100")
      .Set("rx error rate", "2")
      .Set("tx error rate", "1")
      .Set("rx discard rate", "5")
      .Set("tx discard rate", "7")
      .Set("sensor0", "1, 45, 80, 90")
      .Set("sensor1", "2, 50, 100, 110")
      .Set("sensor2", "0")
      .Set("temperature swing", "4")
      .Set("temperature period", "400")
      .Set("fc mode", "3")
      .Set("link status changes", "2")
      .Set("features", "0x00301060")
      .Set("vmq queues", "0x1234")
      .Set("sriov functions", "0x3F")
      .Set("pcie errors", "0xA0, 1, 0x400000, 3, 0x2000, 0xA5");
  return d;
}

// Each test gets a fresh miniport. The clock lambda captures the fixture, so adding to now_us_
// moves the miniport's time at once, without waiting.
class MiniportTest : public ::testing::Test {
 protected:
  MiniportTest() : miniport_(Describe(TenGigabit()), [this] { return now_us_; }) {}

  // Turns a description into the parsed form that Miniport takes, failing the test on any parse
  // error. It reads the first miniport section only, so a second section would be ignored.
  static sim::MiniportDescription Describe(const simtest::MachineDescription& description) {
    std::string error;
    sim::Ini ini = sim::Ini::Parse(description.Text(), &error);
    EXPECT_EQ(error, "");
    sim::MiniportDescription d;
    EXPECT_TRUE(sim::ParseMiniportSection(*ini.SectionsWithPrefix("miniport ")[0], &d, &error))
        << error;
    return d;
  }

  // Standard query: returns the Win32 result; the answer in `out`.
  uint32_t Query(uint32_t oid, uint32_t out_len, std::vector<uint8_t>* out, uint32_t* returned) {
    // The 0xEE fill makes untouched bytes recognisable, which lets tests prove that nothing was
    // written past an answer or on failure.
    out->assign(out_len, 0xEE);
    return miniport_.IoControl(w::kIoctlNdisQueryGlobalStats, &oid, 4, out->data(), out_len,
                               returned);
  }

  // Private request in one buffer as the clients send it: header + data area of `size` bytes.
  struct PrivateAnswer {
    // Keeps the two levels of outcome apart: result is what the I/O call returned, header.status
    // is what the miniport said about the code.
    uint32_t result;
    uint32_t returned;
    w::PrivateRequestHeader header;
    std::vector<uint8_t> data;
  };
  PrivateAnswer Private(uint32_t code, uint32_t size) {
    // The size argument excludes the header: 12 data bytes make a 24-byte buffer. The buffer
    // starts as zeros, so data the miniport did not write reads back as zero.
    std::vector<uint8_t> buffer(w::kPrivateHeaderSize + size, 0);
    w::PrivateRequestHeader header{code, 0, 0};
    std::memcpy(buffer.data(), &header, sizeof header);
    PrivateAnswer a{};
    // The same buffer goes in and comes out, so this also relies on the miniport copying the
    // header before it writes anything.
    a.result = miniport_.IoControl(w::kIoctlPrivateRequest, buffer.data(),
                                   static_cast<uint32_t>(buffer.size()), buffer.data(),
                                   static_cast<uint32_t>(buffer.size()), &a.returned);
    std::memcpy(&a.header, buffer.data(), sizeof a.header);
    a.data.assign(buffer.begin() + w::kPrivateHeaderSize, buffer.end());
    return a;
  }

  template <class T>
  static T As(const std::vector<uint8_t>& bytes, size_t offset = 0) {
    // Copying avoids reading a T from a misaligned address. The vector must hold at least offset
    // plus sizeof(T) bytes, as nothing here checks it.
    T v{};
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
  }

  // Declared before miniport_ because members are initialised in order and the miniport's clock
  // reads this value. Starting at 5 s rather than 0 shows that counters run from the miniport's
  // creation and not from time zero.
  uint64_t now_us_ = 5000000;
  Miniport miniport_;
};

TEST_F(MiniportTest, DescriptionGivesTheLanInterface) {
  const auto& d = miniport_.Description();
  EXPECT_EQ(d.bus, 3);
  // The device number sits above the function number in this value, so device 0, function 1 gives
  // 1.
  EXPECT_EQ(d.Address(), 0x00000001u);
  EXPECT_EQ(d.Location(), "0000:03:00.1");
  EXPECT_EQ(miniport_.DevicePath(), "\\\\.\\ORVKX0301");
  EXPECT_EQ(miniport_.GuidPath(), "\\\\.\\{3B9E5A10-7C42-4E8F-A1D3-000000030001}");
  // The instance id appears with its backslashes turned into # signs, followed by the interface
  // class and the adapter's guid.
  EXPECT_EQ(miniport_.InterfacePath(),
            "\\\\?\\PCI#VEN_8086&DEV_10FB&SUBSYS_000C8086&REV_01#4&2A6B1C3D&0&0031#"
            "{ad498944-762f-11d0-8dcb-00c04fc3358c}\\{3B9E5A10-7C42-4E8F-A1D3-000000030001}");
  auto values = d.DriverKeyValues();
  std::vector<std::pair<std::string, std::string>> expected = {
      {"NetCfgInstanceId", "{3B9E5A10-7C42-4E8F-A1D3-000000030001}"},
      {"DriverDesc", "Test Adapter"},
      {"DriverVersion", "3.14.206.0"},
      {"NetworkAddress", "02004FA30111"},
      {"*TransmitBuffers", "512"}};
  EXPECT_EQ(values, expected);
}

// Every standard query the thermal service and the library send, at the size they send it.
TEST_F(MiniportTest, AnswersEveryStandardQuery) {
  // Each expected counter below is its rate times 10: a discard rate of 5 gives 50, and 1000
  // unicast frames give 10000 frames or 1000000 octets. The receive total is 10000 + 200 + 30 =
  // 10230.
  now_us_ += 10000000;  // 10 s of traffic
  struct Case {
    uint32_t oid;
    uint32_t out_len;
    uint32_t size;
    uint64_t value;  // little-endian value of the first `size` bytes (up to 8)
  };
  // Addresses are compared as little-endian numbers, so 02-00-4F-A3-00-01 reads as 0x0100A34F0002.
  // The link speed is 10000 Mbit/s times 10000, giving 100000000 units.
  const Case cases[] = {
      {w::kOidGenRcvNoBuffer, 8, 8, 50},
      {w::kOidGenRcvError, 8, 8, 20},
      {w::kOidGenXmitError, 8, 8, 10},
      {w::kOidGenDirectedFramesRcv, 8, 8, 10000},
      {w::kOidGenMulticastFramesRcv, 8, 8, 200},
      {w::kOidGenBroadcastFramesRcv, 8, 8, 30},
      {w::kOidGenDirectedFramesXmit, 8, 8, 5000},
      {w::kOidGenMulticastFramesXmit, 8, 8, 40},
      {w::kOidGenBroadcastFramesXmit, 8, 8, 10},
      {w::kOidGenDirectedBytesRcv, 8, 8, 1000000},
      {w::kOidGenMulticastBytesRcv, 8, 8, 20000},
      {w::kOidGenBroadcastBytesRcv, 8, 8, 3000},
      {w::kOidGenDirectedBytesXmit, 8, 8, 500000},
      {w::kOidGenMulticastBytesXmit, 8, 8, 4000},
      {w::kOidGenBroadcastBytesXmit, 8, 8, 1000},
      {w::kOidGenRcvOk, 8, 8, 10230},
      {w::kOidGenXmitOk, 8, 8, 5050},
      {w::kOidGenRcvOk, 4, 4, 10230},           // a 4-byte buffer gets the low 32 bits
      {w::kOidGenMediaConnectStatus, 4, 4, 0},  // older coding: 0 connected
      {w::kOidGenMediaConnectStatus, 8, 4, 0},  // the library's 8-byte buffer
      {w::kOidGenLinkSpeed, 8, 8, 100000000},   // 100 bit/s units
      {w::kOidGenMaximumTotalSize, 4, 4, 9014},
      {w::kOidGenCurrentPacketFilter, 4, 4, 0x2B},
      {w::kOid8023PermanentAddress, 32, 6, 0x0100A34F0002ull},
      {w::kOid8023CurrentAddress, 32, 6, 0x1101A34F0002ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "OID 0x" << std::hex << c.oid << " into " << std::dec << c.out_len);
    std::vector<uint8_t> out;
    uint32_t returned = 0;
    ASSERT_EQ(Query(c.oid, c.out_len, &out, &returned), 0u);
    EXPECT_EQ(returned, c.size);
    // Starting from zero lets answers of 4 or 6 bytes be compared as 64-bit numbers, since the
    // bytes not copied stay zero.
    uint64_t value = 0;
    std::memcpy(&value, out.data(), std::min<uint32_t>(c.size, 8));
    EXPECT_EQ(value, c.value);
    // The first byte after the answer must still hold the fill, which catches an 8-byte write
    // where 4 bytes were reported.
    if (c.out_len > c.size) {
      EXPECT_EQ(out[c.size], 0xEE) << "nothing written past the answer";
    }
  }
}

TEST_F(MiniportTest, StatisticsRecordAndLinkState) {
  now_us_ += 10000000;
  std::vector<uint8_t> out;
  uint32_t returned = 0;
  // 152 bytes is the exact size of the record: 8 bytes of header and flags, then eighteen 64-bit
  // counters.
  ASSERT_EQ(Query(w::kOidGenStatistics, 152, &out, &returned), 0u);
  EXPECT_EQ(returned, 152u);
  auto s = As<w::NdisStatisticsInfo>(out);
  EXPECT_EQ(s.header.type, w::kNdisObjectTypeDefault);
  EXPECT_EQ(s.header.size, 152);
  EXPECT_EQ(s.in_discards, 50u);
  EXPECT_EQ(s.in_errors, 20u);
  // 1000000 + 20000 + 3000 octets, the same three values that the single counters report after 10
  // s.
  EXPECT_EQ(s.in_octets, 1023000u) << "sum of the three per-kind octet counters";
  EXPECT_EQ(s.in_unicast_packets, 10000u);
  EXPECT_EQ(s.in_multicast_packets, 200u);
  EXPECT_EQ(s.in_broadcast_packets, 30u);
  EXPECT_EQ(s.out_octets, 505000u);
  EXPECT_EQ(s.out_unicast_packets, 5000u);
  EXPECT_EQ(s.out_errors, 10u);
  EXPECT_EQ(s.out_discards, 70u);
  EXPECT_EQ(s.in_multicast_octets, 20000u);
  EXPECT_EQ(s.out_broadcast_octets, 1000u);

  ASSERT_EQ(Query(w::kOidGenLinkState, 40, &out, &returned), 0u);
  EXPECT_EQ(returned, 40u);
  auto l = As<w::NdisLinkState>(out);
  EXPECT_EQ(l.media_connect_state, w::kMediaConnectStateConnected);
  EXPECT_EQ(l.media_duplex_state, w::kMediaDuplexStateFull);
  EXPECT_EQ(l.xmit_link_speed, 10000000000ull) << "bits per second";
  EXPECT_EQ(l.rcv_link_speed, 10000000000ull);

  // Unplugging must show in both queries, which code the state differently: the older one uses 0
  // for connected.
  miniport_.SetMediaConnected(false);
  ASSERT_EQ(Query(w::kOidGenLinkState, 40, &out, &returned), 0u);
  EXPECT_EQ(As<w::NdisLinkState>(out).media_connect_state, w::kMediaConnectStateDisconnected);
  ASSERT_EQ(Query(w::kOidGenMediaConnectStatus, 4, &out, &returned), 0u);
  EXPECT_EQ(As<uint32_t>(out), w::kMediaStateDisconnected);
}

TEST_F(MiniportTest, DeviceNameAndVendorDescription) {
  std::vector<uint8_t> out;
  uint32_t returned = 0;
  ASSERT_EQ(Query(w::kOidOrvikDeviceName, w::kDeviceNameSize, &out, &returned), 0u);
  // Nine characters and the terminator; the rest of the larger buffer is not counted.
  EXPECT_EQ(returned, 10u);
  EXPECT_STREQ(reinterpret_cast<const char*>(out.data()), "ORVKX0301");
  ASSERT_EQ(Query(w::kOidOrvikDeviceName, 252, &out, &returned), 0u)
      << "the library's buffer after \"\\\\.\\\"";
  ASSERT_EQ(Query(w::kOidGenVendorDescription, 64, &out, &returned), 0u);
  EXPECT_STREQ(reinterpret_cast<const char*>(out.data()), "Test 10 Gigabit Connection");
}

TEST_F(MiniportTest, StandardQueryErrors) {
  std::vector<uint8_t> out;
  // Starts at a value no answer here would give, so the check for 0 below proves that a failed
  // call clears it.
  uint32_t returned = 99;
  // One byte short of the 152 needed, so this pins the exact limit.
  EXPECT_EQ(Query(w::kOidGenStatistics, 151, &out, &returned), kErrorInsufficientBuffer);
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(out[0], 0xEE) << "nothing written";
  EXPECT_EQ(Query(w::kOidOrvikDeviceName, 9, &out, &returned), kErrorInsufficientBuffer);
  // With fewer than 8 bytes the counter shrinks to 4, and 3 bytes cannot hold even that.
  EXPECT_EQ(Query(w::kOidGenRcvOk, 3, &out, &returned), kErrorInsufficientBuffer);
  EXPECT_EQ(Query(0x00010199, 8, &out, &returned), kErrorInvalidParameter) << "unknown OID";
  // Refused because the switch that opens the standard path to private codes is off here; the
  // check that follows confirms the stop had no effect either.
  EXPECT_EQ(Query(w::kOidOrvikDriverStop, 8, &out, &returned), kErrorInvalidParameter)
      << "the maker's codes go through the private request";
  EXPECT_FALSE(miniport_.Stopped());
  // Two bytes cannot hold the 4-byte code, so the request fails before any code is looked up.
  uint16_t short_input = 0;
  EXPECT_EQ(
      miniport_.IoControl(w::kIoctlNdisQueryGlobalStats, &short_input, 2, out.data(), 8, &returned),
      kErrorInvalidParameter);
  // The null buffers do no harm because an unknown request is refused before either is touched.
  // The result 1 is ERROR_INVALID_FUNCTION.
  EXPECT_EQ(miniport_.IoControl(0x00170006, nullptr, 0, nullptr, 0, &returned), 1u)
      << "unknown request";

  // A forced error replaces an answer that would otherwise succeed, and clearing it brings the
  // normal answer back.
  miniport_.SetQueryError(w::kOidGenDirectedBytesRcv, kErrorInvalidParameter);
  EXPECT_EQ(Query(w::kOidGenDirectedBytesRcv, 8, &out, &returned), kErrorInvalidParameter);
  miniport_.ClearQueryError(w::kOidGenDirectedBytesRcv);
  EXPECT_EQ(Query(w::kOidGenDirectedBytesRcv, 8, &out, &returned), 0u);
}

// Every private query code the clients send, with the data area they send.
TEST_F(MiniportTest, AnswersEveryPrivateQuery) {
  // size is the data area offered and length the part the miniport should fill; for the device
  // name they are 256 and 10.
  struct Case {
    uint32_t code;
    uint32_t size;
    uint32_t length;
    std::function<void(const std::vector<uint8_t>&)> check;
  };
  const Case cases[] = {
      {w::kOidOrvikThermalSensorData, w::kThermalDataSize, 12,
       [this](const std::vector<uint8_t>& d) {
         // Sensor 1 runs a third of a period ahead of sensor 0: 3 degrees above its base now.
         std::vector<uint8_t> expected = {1, 45, 80, 90, 2, 53, 100, 110, 0, 0, 0, 0};
         EXPECT_EQ(std::vector<uint8_t>(d.begin(), d.begin() + 12), expected);
         // The clock has not moved between the two readings, so the request and the direct call
         // must agree byte for byte.
         auto now = miniport_.Thermal();
         EXPECT_EQ(std::memcmp(d.data(), &now, 12), 0);
       }},
      {w::kOidOrvikFcMode, w::kFcModeSize, 4,
       [](const std::vector<uint8_t>& d) { EXPECT_EQ(d[0], 3); }},
      {w::kOidOrvikLinkStatusChangesCount, w::kLinkStatusChangesCountSize, 4,
       [](const std::vector<uint8_t>& d) { EXPECT_EQ(As<uint32_t>(d), 2u); }},
      {w::kOidOrvikAdapterFeaturesEnabled, w::kAdapterFeaturesEnabledSize, 4,
       [](const std::vector<uint8_t>& d) { EXPECT_EQ(As<uint32_t>(d), 0x00301060u); }},
      {w::kOidOrvikGetVmqQueueInfo, w::kVmqQueueInfoSize, w::kVmqQueueInfoSize,
       [](const std::vector<uint8_t>& d) { EXPECT_EQ(As<uint16_t>(d, 4), 0x1234); }},
      {w::kOidOrvikSriovQueueInfo, w::kSriovQueueInfoSize, w::kSriovQueueInfoSize,
       [](const std::vector<uint8_t>& d) { EXPECT_EQ(d[4], 0x3F); }},
      {w::kOidOrvikPcieErrors, w::kPcieErrorsSize, 24,
       [](const std::vector<uint8_t>& d) {
         auto e = As<w::PcieErrors>(d);
         EXPECT_EQ(e.error_capability, 0xA0u);
         EXPECT_EQ(e.uncorrectable_status, 1u);
         EXPECT_EQ(e.uncorrectable_mask, 0x400000u);
         EXPECT_EQ(e.correctable_status, 3u);
         EXPECT_EQ(e.correctable_mask, 0x2000u);
         EXPECT_EQ(e.advanced_capabilities_control, 0xA5u);
       }},
      {w::kOidOrvikDeviceName, 256, 10,
       [](const std::vector<uint8_t>& d) {
         EXPECT_STREQ(reinterpret_cast<const char*>(d.data()), "ORVKX0301");
       }},
      // The library's 20-byte stop and start requests: 8 data bytes, a 32-bit result of 0.
      {w::kOidOrvikDriverStop, w::kDriverControlDataSize, 4,
       [](const std::vector<uint8_t>& d) { EXPECT_EQ(As<uint32_t>(d), 0u); }},
      {w::kOidOrvikDriverStart, w::kDriverControlDataSize, 4,
       [](const std::vector<uint8_t>& d) { EXPECT_EQ(As<uint32_t>(d), 0u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "code 0x" << std::hex << c.code);
    PrivateAnswer a = Private(c.code, c.size);
    ASSERT_EQ(a.result, 0u);
    EXPECT_EQ(a.header.query_code, c.code);
    EXPECT_EQ(a.header.status, w::kStatusSuccess);
    EXPECT_EQ(a.header.length, c.length);
    // The returned count includes the header: the 12-byte thermal answer gives 24.
    EXPECT_EQ(a.returned, w::kPrivateHeaderSize + c.length);
    c.check(a.data);
  }
}

TEST_F(MiniportTest, PrivateStatusSwitches) {
  PrivateAnswer a = Private(0xFF020999, 16);
  EXPECT_EQ(a.result, 0u) << "the I/O call succeeds; the header carries the status";
  EXPECT_EQ(a.header.status, w::kStatusNotSupported) << "unknown code";
  EXPECT_EQ(a.header.length, 0u);

  miniport_.SetPrivateStatus(w::kOidOrvikThermalSensorData, w::kStatusNotSupported);
  a = Private(w::kOidOrvikThermalSensorData, 12);
  EXPECT_EQ(a.result, 0u);
  EXPECT_EQ(a.header.status, 0xC00000BBu);
  // Only the 12-byte header comes back, because a refused code has no data to copy.
  EXPECT_EQ(a.returned, 12u);
  EXPECT_EQ(a.data, std::vector<uint8_t>(12, 0)) << "no data";
  EXPECT_EQ(Private(w::kOidOrvikFcMode, 4).header.status, 0u) << "only that code";

  // The third argument is the error for the I/O call itself. The header is still written, so the
  // status can be checked beside it.
  miniport_.SetPrivateStatus(w::kOidOrvikThermalSensorData, 0xC0000001, 31);
  a = Private(w::kOidOrvikThermalSensorData, 12);
  EXPECT_EQ(a.result, 31u) << "the I/O call itself fails";
  EXPECT_EQ(a.header.status, 0xC0000001u);

  miniport_.SetPrivateStatus(w::kOidOrvikThermalSensorData, 0);
  EXPECT_EQ(Private(w::kOidOrvikThermalSensorData, 12).header.status, 0u)
      << "status 0 answers normally";
  // A status set for one code outranks the one for all codes, so this entry has to go before the
  // blanket refusal below can reach the thermal query.
  miniport_.ClearPrivateStatus(w::kOidOrvikThermalSensorData);

  miniport_.SetAllPrivateStatus(w::kStatusNotSupported);
  for (uint32_t code :
       {w::kOidOrvikThermalSensorData, w::kOidOrvikPcieErrors, w::kOidOrvikDriverStop})
    EXPECT_EQ(Private(code, 24).header.status, w::kStatusNotSupported);
  EXPECT_FALSE(miniport_.Stopped()) << "a refused stop does not stop";
  std::vector<uint8_t> out;
  uint32_t returned = 0;
  // The blanket status concerns private requests, whereas the device name is among the codes that
  // the standard path answers by itself.
  EXPECT_EQ(Query(w::kOidOrvikDeviceName, 260, &out, &returned), 0u)
      << "the standard path still answers";
}

TEST_F(MiniportTest, PrivateBufferTooSmall) {
  // The thermal answer is 12 bytes, so 11 is one too few. The call succeeds and the header reports
  // the shortage, unlike the standard path, where the call itself fails.
  PrivateAnswer a = Private(w::kOidOrvikThermalSensorData, 11);
  EXPECT_EQ(a.result, 0u);
  EXPECT_EQ(a.header.status, w::kStatusBufferTooSmall);
  EXPECT_EQ(a.header.length, 12u) << "the size needed";
  EXPECT_EQ(a.returned, 12u);
  EXPECT_EQ(a.data, std::vector<uint8_t>(11, 0));

  a = Private(w::kOidOrvikGetVmqQueueInfo, w::kVmqQueueInfoSize - 1);
  EXPECT_EQ(a.header.status, w::kStatusBufferTooSmall);
  EXPECT_EQ(a.header.length, w::kVmqQueueInfoSize);

  // The stop result takes 4 bytes. Since the effect is applied only after the answer is copied, a
  // 3-byte area leaves the miniport running.
  a = Private(w::kOidOrvikDriverStop, 3);
  EXPECT_EQ(a.header.status, w::kStatusBufferTooSmall);
  EXPECT_FALSE(miniport_.Stopped()) << "an undelivered stop does not stop";

  // Shorter than the header: the request fails as a whole.
  uint8_t buffer[12] = {};
  uint32_t code = w::kOidOrvikThermalSensorData, returned = 0;
  std::memcpy(buffer, &code, 4);
  // The input length is checked before the output length, so each call shortens just one of them
  // to see its own error.
  EXPECT_EQ(miniport_.IoControl(w::kIoctlPrivateRequest, buffer, 8, buffer, 12, &returned),
            kErrorInvalidParameter);
  EXPECT_EQ(miniport_.IoControl(w::kIoctlPrivateRequest, buffer, 12, buffer, 8, &returned),
            kErrorInsufficientBuffer);
}

TEST_F(MiniportTest, SeparateInputAndOutputBuffers) {
  w::PrivateRequestHeader in{w::kOidOrvikFcMode, 0, 0};
  uint8_t out[16];
  // With a buffer not shared with the input, each expected byte must have been written by the
  // miniport rather than left over from the request.
  std::memset(out, 0xEE, sizeof out);
  uint32_t returned = 0;
  ASSERT_EQ(
      miniport_.IoControl(w::kIoctlPrivateRequest, &in, sizeof in, out, sizeof out, &returned), 0u);
  // 12 header bytes plus the 4-byte mode, whose low byte is then found at offset 12.
  EXPECT_EQ(returned, 16u);
  EXPECT_EQ(As<w::PrivateRequestHeader>(std::vector<uint8_t>(out, out + 12)).length, 4u);
  EXPECT_EQ(out[12], 3);
}

TEST_F(MiniportTest, DeviceGoneFailsEveryRequest) {
  miniport_.SetGone(true);
  EXPECT_EQ(miniport_.OpenError(), 2u);
  std::vector<uint8_t> out;
  uint32_t returned = 99;
  // The device name is normally answered, so the error can come only from the gone flag, which is
  // checked before the request code.
  EXPECT_EQ(Query(w::kOidOrvikDeviceName, 260, &out, &returned), sim::kMiniportErrorDeviceRemoved);
  EXPECT_EQ(returned, 0u);
  PrivateAnswer a = Private(w::kOidOrvikThermalSensorData, 12);
  EXPECT_EQ(a.result, sim::kMiniportErrorDeviceRemoved);
  // The zero is the one the helper sent; a status written by the miniport would have replaced it.
  EXPECT_EQ(a.header.status, 0u) << "nothing written";
  EXPECT_EQ(a.returned, 0u);
  miniport_.SetGone(false);
  EXPECT_EQ(miniport_.OpenError(), 0u);
  EXPECT_EQ(Private(w::kOidOrvikThermalSensorData, 12).result, 0u);
}

TEST_F(MiniportTest, CountersAdvanceWithMachineTimeAndStopWhileStopped) {
  EXPECT_EQ(miniport_.Counters().RxOk(), 0u);
  now_us_ += 2500000;  // 2.5 s
  auto c = miniport_.Counters();
  EXPECT_EQ(c.rx_frames[0], 2500u);
  EXPECT_EQ(c.rx_octets[0], 250000u);
  // One frame a second for 2.5 s makes 2.5 frames, reported as 2.
  EXPECT_EQ(c.tx_frames[2], 2u) << "whole frames only";

  // The count starts at the described value of 2, not 0, so later checks are made relative to it.
  uint32_t changes = miniport_.LinkStatusChanges();
  ASSERT_EQ(Private(w::kOidOrvikDriverStop, 8).header.status, 0u);
  EXPECT_TRUE(miniport_.Stopped());
  EXPECT_FALSE(miniport_.MediaConnected());
  EXPECT_EQ(miniport_.LinkStatusChanges(), changes + 1);
  // A minute at 1000 frames a second would add 60000 frames if the stop did not hold the counters.
  now_us_ += 60000000;
  EXPECT_EQ(miniport_.Counters().rx_frames[0], 2500u) << "no traffic while stopped";
  ASSERT_EQ(Private(w::kOidOrvikDriverStop, 8).header.status, 0u) << "stopping twice is harmless";
  ASSERT_EQ(Private(w::kOidOrvikDriverStart, 8).header.status, 0u);
  EXPECT_FALSE(miniport_.Stopped());
  // One change for the first stop and one for the start. The second stop adds none, though the
  // stop count below includes it.
  EXPECT_EQ(miniport_.LinkStatusChanges(), changes + 2);
  EXPECT_EQ(miniport_.StopCount(), 2u);
  EXPECT_EQ(miniport_.StartCount(), 1u);
  now_us_ += 1000000;
  // 2.5 s before the stop and 1 s after the start make 3.5 s of traffic, so counting resumes from
  // the old value.
  EXPECT_EQ(miniport_.Counters().rx_frames[0], 3500u);

  std::vector<uint8_t> out;
  uint32_t returned = 0;
  ASSERT_EQ(Query(w::kOidGenRcvOk, 8, &out, &returned), 0u);
  // Over 3.5 s, multicast gives 20 x 3.5 = 70 frames and broadcast 3 x 3.5 = 10.5, cut to 10.
  EXPECT_EQ(As<uint64_t>(out), 3500u + 70u + 10u);
}

TEST_F(MiniportTest, TemperaturesFollowATriangleOverMachineTime) {
  auto temperature = [&](int sensor) { return miniport_.Thermal().sensor[sensor].temperature; };
  EXPECT_EQ(temperature(0), 45);
  now_us_ += 100000000;  // a quarter of the 400 s period
  // The base is 45 and the swing 4: the peak of 49 comes after 100 s, the base again at 200 s and
  // the low of 41 at 300 s.
  EXPECT_EQ(temperature(0), 49);
  now_us_ += 100000000;
  EXPECT_EQ(temperature(0), 45);
  now_us_ += 100000000;
  EXPECT_EQ(temperature(0), 41);
  now_us_ += 100000000;
  EXPECT_EQ(temperature(0), 45);
  EXPECT_EQ(miniport_.Thermal().sensor[2].location, 0) << "an absent sensor stays zero";
  EXPECT_EQ(miniport_.Thermal().sensor[2].temperature, 0);
  EXPECT_EQ(miniport_.Thermal().sensor[0].caution_threshold, 80) << "thresholds do not move";

  // A sensor added later must show in the next request. Its entry starts at byte 8, since each
  // sensor takes 4 bytes.
  miniport_.SetSensor(2, {3, 60, 90, 100});
  PrivateAnswer a = Private(w::kOidOrvikThermalSensorData, 12);
  EXPECT_EQ(a.data[8], 3);
  // The test leaves this sensor's place in the cycle open and checks only its range, 60 plus or
  // minus 4.
  EXPECT_GE(a.data[9], 56);
  EXPECT_LE(a.data[9], 64);
}

TEST_F(MiniportTest, OlderDriverModelAnswersOnlyIndividualCounters) {
  simtest::MachineDescription d;
  d.Miniport("03:00.0")
      .DeviceName("OLD")
      .Guid("{1}")
      .Set("ndis version", 5)
      .Flag("media connected", false);
  Miniport old(Describe(d), [this] { return now_us_; });
  uint32_t oid = w::kOidGenStatistics, returned = 0;
  uint8_t out[152];
  EXPECT_EQ(old.IoControl(w::kIoctlNdisQueryGlobalStats, &oid, 4, out, sizeof out, &returned),
            kErrorInvalidParameter);
  oid = w::kOidGenLinkState;
  EXPECT_EQ(old.IoControl(w::kIoctlNdisQueryGlobalStats, &oid, 4, out, 40, &returned),
            kErrorInvalidParameter);
  oid = w::kOidGenMediaConnectStatus;
  ASSERT_EQ(old.IoControl(w::kIoctlNdisQueryGlobalStats, &oid, 4, out, 4, &returned), 0u);
  // Disconnected is the nonzero code in this older query, so a miniport that ignored the
  // description would fail here.
  EXPECT_EQ(out[0], w::kMediaStateDisconnected);
  oid = w::kOidGenDirectedBytesRcv;
  EXPECT_EQ(old.IoControl(w::kIoctlNdisQueryGlobalStats, &oid, 4, out, 8, &returned), 0u);
}

TEST_F(MiniportTest, PrivateCodesOnTheStandardPathWhenSwitchedOn) {
  simtest::MachineDescription d = TenGigabit();
  // The location matches the one TenGigabit used so that the switches land in that section, the
  // only one Describe reads.
  d.Miniport("0000:03:00.1")
      .Flag("private on standard path", true)
      .Set("status 0xFF020171", "0xC00000BB");
  Miniport m(Describe(d), [this] { return now_us_; });
  uint32_t oid = w::kOidOrvikDriverStop, returned = 0;
  uint8_t out[260] = {};
  ASSERT_EQ(m.IoControl(w::kIoctlNdisQueryGlobalStats, &oid, 4, out, 8, &returned), 0u);
  EXPECT_EQ(returned, 4u);
  // A stop delivered on this path acts just as one sent as a private request does.
  EXPECT_TRUE(m.Stopped());
  oid = w::kOidOrvikThermalSensorData;
  ASSERT_EQ(m.IoControl(w::kIoctlNdisQueryGlobalStats, &oid, 4, out, 12, &returned), 0u);
  EXPECT_EQ(out[1], 45);
  oid = w::kOidOrvikPcieErrors;
  // The status set for this code in the description is turned into a Win32 error, as this path has
  // no header to hold it.
  EXPECT_EQ(m.IoControl(w::kIoctlNdisQueryGlobalStats, &oid, 4, out, 24, &returned),
            kErrorNotSupported);
}

TEST_F(MiniportTest, RequestLogRecordsWhatArrived) {
  miniport_.ClearRequests();
  std::vector<uint8_t> out;
  uint32_t returned = 0;
  Query(w::kOidGenRcvOk, 8, &out, &returned);
  // 4 bytes are too few for the thermal data, so the call succeeds while the logged status records
  // the shortage.
  Private(w::kOidOrvikThermalSensorData, 4);
  auto log = miniport_.Requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].ioctl, w::kIoctlNdisQueryGlobalStats);
  EXPECT_EQ(log[0].query_code, w::kOidGenRcvOk);
  EXPECT_EQ(log[1].ioctl, w::kIoctlPrivateRequest);
  EXPECT_EQ(log[1].status, w::kStatusBufferTooSmall);
}

TEST(MiniportDescription, BadSectionsAreReportedAndLeftOut) {
  using simtest::MiniportSection;
  // A good miniport at 03:00.0 with one change.
  auto good = [](std::function<void(MiniportSection&)> change) {
    return [change](simtest::MachineDescription& d) {
      change(d.Miniport("03:00.0").DeviceName("A").Guid("{1}"));
    };
  };
  struct Case {
    std::function<void(simtest::MachineDescription&)> build;
    const char* error;
  };
  // In 03:20.0 the device number is hexadecimal 20, or 32, one past the highest PCI device number.
  // The temperature 300 does not fit in a byte, and a status key without a code is not a known
  // key.
  const Case cases[] = {
      {[](auto& d) { d.Miniport("03:00").DeviceName("A").Guid("{1}"); }, "not a miniport location"},
      {[](auto& d) { d.Miniport("03:20.0").DeviceName("A").Guid("{1}"); },
       "not a miniport location"},
      {[](auto& d) { d.Miniport("03:00.0").Guid("{1}"); }, "\"device name\" is missing"},
      {[](auto& d) { d.Miniport("03:00.0").DeviceName("A"); }, "\"guid\" is missing"},
      {good([](auto& m) { m.Set("link speed", "fast"); }), "\"link speed\""},
      {good([](auto& m) { m.Set("sensor0", "1, 300, 2, 3"); }), "\"sensor0\""},
      {good([](auto& m) { m.Set("permanent address", "00-11"); }), "\"permanent address\""},
      {good([](auto& m) { m.Set("pcie errors", "1, 2"); }), "six words"},
      {good([](auto& m) { m.Set("media connected", "maybe"); }), "yes or no"},
      {good([](auto& m) { m.Set("status", 5); }), "unknown key"},
      {good([](auto& m) { m.Set("colour", "red"); }), "unknown key \"colour\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    simtest::MachineDescription d;
    c.build(d);
    // A second, valid section follows the faulty one to show that parsing carries on after an
    // error.
    d.Miniport("04:00.0").DeviceName("B").Guid("{2}");
    std::string parse_error;
    sim::Ini ini = sim::Ini::Parse(d.Text(), &parse_error);
    ASSERT_EQ(parse_error, "");
    std::vector<std::string> errors;
    auto all = sim::ParseMiniports(ini, &errors);
    // Exactly one error is expected, so a single mistake must not set off further messages.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
    ASSERT_EQ(all.size(), 1u) << "the good section is kept";
    EXPECT_EQ(all[0].device_name, "B");
  }
}

// The default server's miniports, in a machine of the test's own.
TEST(MiniportSet, DefaultServerDescription) {
  simtest::MachineFolder folder;
  {
    auto& machine = folder.OpenDefault("miniport-test");
    auto& set = machine.Get<sim::MiniportSet>();
    // The message after << is evaluated only when the check fails, that is when there is a first
    // error to print.
    EXPECT_TRUE(set.Errors().empty()) << set.Errors()[0];
    // Two functions on bus 3, four on bus 4 and one on bus 5; function 2 on bus 3 must not be
    // found.
    ASSERT_EQ(set.All().size(), 7u);
    for (int f = 0; f < 2; ++f) ASSERT_NE(set.Find(0, 3, 0, f), nullptr);
    for (int f = 0; f < 4; ++f) ASSERT_NE(set.Find(0, 4, 0, f), nullptr);
    Miniport* unsupported = set.Find(0, 5, 0, 0);
    ASSERT_NE(unsupported, nullptr);
    EXPECT_EQ(set.Find(0, 3, 0, 2), nullptr);

    // Every card but the unsupported one answers the thermal query.
    for (const auto& m : set.All()) {
      SCOPED_TRACE(m->Description().Location());
      // 12 header bytes and the 12 bytes of thermal data, an exact fit.
      uint8_t buffer[24] = {};
      uint32_t code = w::kOidOrvikThermalSensorData, returned = 0;
      std::memcpy(buffer, &code, 4);
      ASSERT_EQ(m->IoControl(w::kIoctlPrivateRequest, buffer, sizeof buffer, buffer, sizeof buffer,
                             &returned),
                0u);
      uint32_t status;
      // The status is the second 32-bit field of the header, after the code. The unsupported card
      // passes the call check above and differs only here.
      std::memcpy(&status, buffer + 4, 4);
      EXPECT_EQ(status, m.get() == unsupported ? w::kStatusNotSupported : w::kStatusSuccess);
      EXPECT_EQ(set.FindByPath(m->DevicePath()), m.get());
      EXPECT_EQ(set.FindByPath(m->InterfacePath()), m.get());
    }
    Miniport* ten = set.Find(0, 3, 0, 1);
    EXPECT_EQ(set.FindByPath("\\\\.\\orvkx0301"), ten) << "names ignore letter case";
    EXPECT_EQ(set.FindByPath(ten->GuidPath()), ten);
    EXPECT_EQ(set.FindByPath("\\\\.\\NOSUCH"), nullptr);
    EXPECT_FALSE(set.Find(0, 4, 0, 3)->MediaConnected()) << "gigabit port 3 is unplugged";
  }
}

}  // namespace
