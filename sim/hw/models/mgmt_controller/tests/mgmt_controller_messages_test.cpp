// The controller's receive message queue as the health software empties it: answers of satellite
// controllers bridged with Send Message (queued on their channel once its receive is enabled),
// alerts on channel 7, and Master Write-Read to a power supply's registers. Frames are built here
// byte by byte as the requester builds them.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "sim/hw/models/mgmt_controller.h"

namespace {

using MsgBytes = std::vector<uint8_t>;

constexpr uint8_t kMsgApp = 0x06;

uint8_t MsgSum(const MsgBytes& b, size_t from, size_t to) {
  return static_cast<uint8_t>(std::accumulate(b.begin() + static_cast<long>(from),
                                              b.begin() + static_cast<long>(to), 0));
}

// Send Message data: channel, address, NetFn/LUN, checksum, 0x20, sequence/LUN 2, command, data,
// checksum over the bytes from 0x20 on.
MsgBytes IpmbRequest(uint8_t channel, uint8_t address, uint8_t lun, uint8_t netfn, uint8_t seq,
                  uint8_t command, const MsgBytes& data) {
  MsgBytes b{channel, address, static_cast<uint8_t>(netfn << 2 | lun)};
  b.push_back(static_cast<uint8_t>(-(address + b[2])));
  b.push_back(0x20);
  b.push_back(static_cast<uint8_t>((seq & 0x3F) << 2 | 2));
  b.push_back(command);
  b.insert(b.end(), data.begin(), data.end());
  b.push_back(static_cast<uint8_t>(-MsgSum(b, 4, b.size())));
  return b;
}

class MgmtMessages : public ::testing::Test {
 protected:
  MgmtMessages() : mc_(Settings(), [this] { return now_us_; }) {}
  static sim::MgmtControllerSettings Settings() {
    sim::MgmtControllerSettings s;
    s.device_id = sim::DefaultMgmtDeviceId();
    s.satellites.push_back({0, 0x2C, {{0x31, {0x10, 0x00}}, {0x32, {0x55, 0x01}}}});
    s.satellites.push_back({0, 0x30, {}});
    s.supply_registers[sim::SupplyRegisterKey(0x03, 0xB0, 0x8B)] = 0x1234;
    s.supply_registers[sim::SupplyRegisterKey(0x03, 0xB0, 0x8C)] = 0x00FF;
    return s;
  }
  sim::IpmiAnswer Run(uint8_t netfn, uint8_t command, const MsgBytes& data = {}) {
    return mc_.Execute(netfn, command, data);
  }
  void EnableChannel(uint8_t channel) {
    ASSERT_EQ(Run(kMsgApp, 0x32, {channel, 1}).data, (MsgBytes{channel, 1}));
  }
  uint64_t now_us_ = 1000000;
  sim::MgmtController mc_;
};

TEST_F(MgmtMessages, BridgedReadingIsQueuedOnChannelZeroInTheRequestersLayout) {
  EnableChannel(0);
  EXPECT_EQ(Run(kMsgApp, 0x31).data, MsgBytes{0x00});
  auto sent = Run(kMsgApp, 0x34, IpmbRequest(0, 0x2C, 0, 0x04, 5, 0x2D, {0x31}));
  EXPECT_EQ(sent.completion, 0);
  EXPECT_TRUE(sent.data.empty());
  EXPECT_EQ(Run(kMsgApp, 0x31).data, MsgBytes{0x01});  // receive message available

  auto got = Run(kMsgApp, 0x33);
  ASSERT_EQ(got.completion, 0);
  const MsgBytes& m = got.data;
  ASSERT_EQ(m.size(), 8u + 4u);  // the reply data is the length minus 8
  EXPECT_EQ(m[0], 0x00);                  // channel
  EXPECT_EQ(m[1], 0x04 << 2 | 6);         // response NetFn, requester's LUN 2
  EXPECT_EQ(MsgSum(MsgBytes{0x20, m[1], m[2]}, 0, 3), 0);
  EXPECT_EQ(m[3], 0x2C);                  // responder
  EXPECT_EQ(m[4], 5 << 2 | 0);            // sequence, responder's LUN
  EXPECT_EQ(m[5], 0x2D);
  EXPECT_EQ(m[6], 0x00);                  // completion code
  EXPECT_EQ(MsgBytes(m.begin() + 7, m.end() - 1), (MsgBytes{0x10, 0xC0, 0x00, 0x80}));
  EXPECT_EQ(MsgSum(m, 3, m.size()), 0);

  EXPECT_EQ(Run(kMsgApp, 0x31).data, MsgBytes{0x00});
  EXPECT_EQ(Run(kMsgApp, 0x33).completion, 0x80);
}

TEST_F(MgmtMessages, SatelliteAnswersFollowTheirSwitchesAndTheChannelsReceive) {
  // Receive not enabled: the satellite answers, but nothing reaches the queue.
  EXPECT_EQ(Run(kMsgApp, 0x34, IpmbRequest(0, 0x2C, 0, 0x04, 1, 0x2D, {0x31})).completion, 0);
  EXPECT_EQ(mc_.QueuedMessages(), 0u);
  EnableChannel(0);

  struct Case {
    const char* what;
    MsgBytes frame;
    uint8_t send_completion;
    bool queued;
    uint8_t answer_completion;
  } cases[] = {
      {"unknown sensor", IpmbRequest(0, 0x2C, 0, 0x04, 2, 0x2D, {0x7F}), 0x00, true, 0xCB},
      {"unknown command", IpmbRequest(0, 0x30, 1, 0x0A, 3, 0x20, {}), 0x00, true, 0xC1},
      {"nobody at the address", IpmbRequest(0, 0x44, 0, 0x04, 4, 0x2D, {0x31}), 0x83, false, 0},
      {"other channel", IpmbRequest(3, 0x2C, 0, 0x04, 5, 0x2D, {0x31}), 0x83, false, 0},
      {"frame too short", {0, 0x2C, 0x10, 0xC4, 0x20, 0x06, 0x2D}, 0xC7, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Run(kMsgApp, 0x34, c.frame).completion, c.send_completion);
    auto got = Run(kMsgApp, 0x33);
    if (!c.queued) {
      EXPECT_EQ(got.completion, 0x80);
      continue;
    }
    ASSERT_EQ(got.completion, 0);
    ASSERT_EQ(got.data.size(), 8u);
    EXPECT_EQ(got.data[6], c.answer_completion);
  }

  // A bad checksum: the satellite ignores the frame.
  MsgBytes bad = IpmbRequest(0, 0x2C, 0, 0x04, 6, 0x2D, {0x31});
  bad.back() ^= 1;
  EXPECT_EQ(Run(kMsgApp, 0x34, bad).completion, 0);
  EXPECT_EQ(Run(kMsgApp, 0x33).completion, 0x80);

  // Silent, then late (the answer appears once machine time reaches it), then a forced code.
  mc_.SetSatelliteSwitch(0, 0x2C, {.no_reply = true});
  Run(kMsgApp, 0x34, IpmbRequest(0, 0x2C, 0, 0x04, 7, 0x2D, {0x31}));
  EXPECT_EQ(mc_.QueuedMessages(), 0u);
  mc_.SetSatelliteSwitch(0, 0x2C, {.delay_ms = 300});
  Run(kMsgApp, 0x34, IpmbRequest(0, 0x2C, 0, 0x04, 8, 0x2D, {0x31}));
  EXPECT_EQ(Run(kMsgApp, 0x31).data, MsgBytes{0x00});
  now_us_ += 299999;
  EXPECT_EQ(Run(kMsgApp, 0x33).completion, 0x80);
  now_us_ += 1;
  EXPECT_EQ(Run(kMsgApp, 0x31).data, MsgBytes{0x01});
  EXPECT_EQ(Run(kMsgApp, 0x33).data.at(4), 8 << 2);
  mc_.SetSatelliteSwitch(0, 0x2C, {.completion = uint8_t{0xD5}});
  Run(kMsgApp, 0x34, IpmbRequest(0, 0x2C, 0, 0x04, 9, 0x2D, {0x31}));
  EXPECT_EQ(Run(kMsgApp, 0x33).data.at(6), 0xD5);

  // A reading set later is what the satellite answers next.
  mc_.SetSatelliteSwitch(0, 0x2C, {});
  mc_.SetSatelliteReading(0, 0x2C, 0x31, {0x22, 0x04});
  Run(kMsgApp, 0x34, IpmbRequest(0, 0x2C, 0, 0x04, 10, 0x2D, {0x31}));
  auto got = Run(kMsgApp, 0x33).data;
  EXPECT_EQ(MsgBytes(got.begin() + 7, got.end() - 1), (MsgBytes{0x22, 0xC0, 0x04, 0x80}));
}

TEST_F(MgmtMessages, AlertsQueueOnChannelSevenInOrderAndClearFlagsEmptiesTheQueue) {
  sim::ControllerAlert alert;
  alert.alert_class = 36;
  alert.code = 2;
  alert.log_record = 0x01020304;
  alert.words = {0x1111, 0x2222, 0x3333};
  alert.severity = 6;
  alert.data = {0xAA, 0xBB};
  mc_.RaiseAlert(alert);
  alert.alert_class = 11;
  mc_.RaiseAlert(alert);  // alerts need no receive enable

  EXPECT_EQ(Run(kMsgApp, 0x31).data, MsgBytes{0x01});
  auto first = Run(kMsgApp, 0x33);
  ASSERT_EQ(first.completion, 0);
  // Channel, type 1, class, code, log record whose bytes 7-8 the first word takes, the other
  // two words, severity at 13, data (little-endian).
  EXPECT_EQ(first.data, (MsgBytes{7, 1, 36, 0, 2, 0, 0x04, 0x03, 0x11, 0x11, 0x22, 0x22, 0x33, 0x33,
                               6, 0xAA, 0xBB}));
  EXPECT_EQ(Run(kMsgApp, 0x33).data.at(2), 11);

  mc_.RaiseAlert(alert);
  EXPECT_EQ(Run(kMsgApp, 0x30, {0x00}).completion, 0);
  EXPECT_EQ(Run(kMsgApp, 0x31).data, MsgBytes{0x01});
  EXPECT_EQ(Run(kMsgApp, 0x30, {0x01}).completion, 0);
  EXPECT_EQ(Run(kMsgApp, 0x31).data, MsgBytes{0x00});
  EXPECT_EQ(Run(kMsgApp, 0x33).completion, 0x80);
}

TEST_F(MgmtMessages, AFullQueueDropsNewMessagesAndKeepsTheOlderOnes) {
  sim::ControllerAlert alert;
  alert.alert_class = 2;
  for (uint16_t code = 0; code < sim::MgmtController::kMaxQueuedMessages + 3; ++code) {
    alert.code = code;
    mc_.RaiseAlert(alert);
  }
  EXPECT_EQ(mc_.QueuedMessages(), sim::MgmtController::kMaxQueuedMessages);
  EXPECT_EQ(mc_.DroppedMessages(), 3u);
  EXPECT_EQ(Run(kMsgApp, 0x33).data.at(4), 0);  // the oldest comes first
}

TEST_F(MgmtMessages, MasterWriteReadAnswersThreeBytesSummingToZero) {
  // Bus id, address, read count 3, register, checksum -(address + register).
  auto Read = [this](uint8_t bus, uint8_t address, uint8_t reg) {
    return Run(kMsgApp, 0x52, {bus, address, 3, reg, static_cast<uint8_t>(-(address + reg))});
  };
  auto a = Read(0x03, 0xB0, 0x8B);
  ASSERT_EQ(a.completion, 0);
  EXPECT_EQ(a.data, (MsgBytes{0x34, 0x12, static_cast<uint8_t>(-(0x34 + 0x12))}));
  EXPECT_EQ(MsgSum(Read(0x03, 0xB0, 0x8C).data, 0, 3), 0);

  // A wrong request checksum: the supply answers 0x55 0xAA 0xFE.
  EXPECT_EQ(Run(kMsgApp, 0x52, {0x03, 0xB0, 3, 0x8B, 0x00}).data, (MsgBytes{0x55, 0xAA, 0xFE}));
  EXPECT_EQ(Read(0x05, 0xB0, 0x8B).completion, 0x83);  // no supply on that bus
  EXPECT_EQ(Run(kMsgApp, 0x52, {0x03, 0xB0}).completion, 0xC7);
  EXPECT_EQ(Run(kMsgApp, 0x52, {0x03, 0xB0, 2, 0x8B, 0xC5}).completion, 0xCC);
}

}  // namespace
