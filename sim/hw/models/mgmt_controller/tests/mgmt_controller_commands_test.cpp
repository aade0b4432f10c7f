// The management controller's commands as the server's health software sends them: identity, the
// SDR repository read whole and in pieces, sensor readings, the repository's maintenance, chassis
// control, the switches a test forces and the exchange log. NetFns, commands, request layouts and
// completion codes are the controller interface's own, written out here.
#include <gtest/gtest.h>

#include <vector>

#include "sim/hw/models/mgmt_controller.h"
#include "sim/testing/machine_description.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The two NetFns used by a single test each, 0x0C and 0x2C, are written as literals at their
// calls.
constexpr uint8_t kApp = 0x06, kSensor = 0x04, kStorage = 0x0A, kChassis = 0x00;

// Settings() copies these bytes into device_id with std::copy, which does not check the
// destination, so the list must not grow past the fifteen bytes an identity has.
const Bytes kIdentity = {0x20, 0x81, 0x03, 0x45, 0x02, 0xBF, 0x11, 0x22,
                         0x33, 0x44, 0x55, 0x01, 0x02, 0x03, 0x04};

// Three records: two full sensors and an entity association, record ids 1, 2 and 7.
Bytes Record(uint16_t id, uint8_t type, size_t body) {
  // The body pattern depends on the record id, so a piece taken from the wrong record or the wrong
  // offset does not compare equal. Record(2, 0x01, 60) has the body 0x20, 0x21 and so on up to
  // 0x5B. SdrRecord puts a five-byte header in front, so body byte i sits at offset 5 + i of the
  // whole record.
  Bytes b(body);
  for (size_t i = 0; i < body; ++i) b[i] = static_cast<uint8_t>(id * 16 + i);
  return simtest::SdrRecord(id, type, b);
}

// Googletest builds a new fixture for each test, so every test starts with its own controller, the
// three records and two readings, and no switches, reservation or log left by another test.
// Requests go straight to Execute, with no channel in between, so the tests see answers before any
// framing is applied.
class MgmtCommands : public ::testing::Test {
 protected:
  MgmtCommands() : mc_(Settings()) {}
  static sim::MgmtControllerSettings Settings() {
    sim::MgmtControllerSettings s;
    std::copy(kIdentity.begin(), kIdentity.end(), s.device_id.begin());
    // The gap between ids 2 and 7 matters: the walk must follow the next id it is given instead of
    // counting up, and id 3 serves as the missing record in the error cases.
    s.sdr = {Record(1, 0x01, 43), Record(2, 0x01, 60), Record(7, 0x08, 11)};
    // One sensor has a reading and no state bits, the other a zero reading and state bit 2, so
    // swapped fields would show up in the answers.
    s.readings[0x10] = {0x2A, 0x00};
    s.readings[0x21] = {0x00, 0x04};
    return s;
  }
  sim::IpmiAnswer Run(uint8_t netfn, uint8_t command, const Bytes& data = {}) {
    return mc_.Execute(netfn, command, data);
  }
  // Takes a new reservation, low byte first, which makes the one before it stale. The checks are
  // EXPECT because the ASSERT macros return without a value and so cannot be used in a function
  // that returns one.
  uint16_t Reserve() {
    auto a = Run(kStorage, 0x22);
    EXPECT_EQ(a.completion, 0);
    EXPECT_EQ(a.data.size(), 2u);
    return static_cast<uint16_t>(a.data[0] | a.data[1] << 8);
  }
  sim::MgmtController mc_;
};

TEST_F(MgmtCommands, GetDeviceIdAnswersTheFifteenIdentityBytes) {
  auto a = Run(kApp, 0x01);
  EXPECT_TRUE(a.replied);
  EXPECT_EQ(a.completion, 0);
  EXPECT_EQ(a.data, kIdentity);
  EXPECT_EQ(sim::DefaultMgmtDeviceId().size(), 15u);
}

TEST_F(MgmtCommands, RepositoryInfoCountsTheRecordsInBytesOneAndTwo) {
  auto a = Run(kStorage, 0x20);
  ASSERT_EQ(a.completion, 0);
  ASSERT_GE(a.data.size(), 14u);  // the health driver refuses fewer
  // The SDR version byte, 1.5 with its digits swapped; the record count follows it, low byte
  // first.
  EXPECT_EQ(a.data[0], 0x51);
  EXPECT_EQ(a.data[1], 3);
  EXPECT_EQ(a.data[2], 0);
}

TEST_F(MgmtCommands, GetSdrWithLengthFFWalksEveryWholeRecord) {
  // reservation 0, record id, offset 0, 0xFF: the next record id and the whole record.
  uint16_t id = 0x0000;
  std::vector<Bytes> seen;
  // Id 0 asks for the first record, and the ids handed back are then 2, 7 and 0xFFFF, which ends
  // the walk after three reads. The guard stops a controller that never gives 0xFFFF after ten
  // reads, and the count check below then fails instead of the test hanging.
  for (int guard = 0; guard < 10 && id != 0xFFFF; ++guard) {
    auto a = Run(kStorage, 0x23,
                 {0, 0, static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), 0, 0xFF});
    ASSERT_EQ(a.completion, 0);
    ASSERT_GE(a.data.size(), 2u);
    id = static_cast<uint16_t>(a.data[0] | a.data[1] << 8);
    seen.emplace_back(a.data.begin() + 2, a.data.end());
  }
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], Record(1, 0x01, 43));
  EXPECT_EQ(seen[1], Record(2, 0x01, 60));
  EXPECT_EQ(seen[2], Record(7, 0x08, 11));
  EXPECT_EQ(seen[1].size(), 65u);
  EXPECT_EQ(id, 0xFFFF);
}

TEST_F(MgmtCommands, GetSdrPiecesNeedTheCurrentReservation) {
  const Bytes whole = Record(2, 0x01, 60);
  // From the start without a reservation: the first bytes.
  auto head = Run(kStorage, 0x23, {0, 0, 2, 0, 0, 5});
  ASSERT_EQ(head.completion, 0);
  EXPECT_EQ(Bytes(head.data.begin() + 2, head.data.end()), Bytes(whole.begin(), whole.begin() + 5));
  EXPECT_EQ(head.data[0], 7);  // next record
  // Further on: reservation 0 is refused, the current one is taken, a stale one is refused.
  EXPECT_EQ(Run(kStorage, 0x23, {0, 0, 2, 0, 5, 16}).completion, 0xC5);
  const uint16_t r = Reserve();
  auto piece =
      Run(kStorage, 0x23, {static_cast<uint8_t>(r), static_cast<uint8_t>(r >> 8), 2, 0, 5, 16});
  ASSERT_EQ(piece.completion, 0);
  // Offset 5 and count 16 cover bytes 5 to 20 of the record, the body bytes 0x20 to 0x2F.
  EXPECT_EQ(Bytes(piece.data.begin() + 2, piece.data.end()),
            Bytes(whole.begin() + 5, whole.begin() + 21));
  // Only the side effect is wanted: the new reservation replaces r, so the request that just
  // worked must now fail.
  Reserve();
  EXPECT_EQ(
      Run(kStorage, 0x23, {static_cast<uint8_t>(r), static_cast<uint8_t>(r >> 8), 2, 0, 5, 16})
          .completion,
      0xC5);
}

TEST_F(MgmtCommands, GetSdrErrors) {
  // These requests carry reservation 0 or no data, and those with an offset use 0, so the
  // reservation rule does not come into play and the codes come from the record id or the length
  // alone.
  struct Case {
    const char* what;
    Bytes request;
    uint8_t completion;
  } cases[] = {
      {"no such record", {0, 0, 3, 0, 0, 0xFF}, 0xCB},
      {"request too short", {0, 0, 1, 0, 0}, 0xC7},
      {"no data at all", {}, 0xC7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto a = Run(kStorage, 0x23, c.request);
    EXPECT_EQ(a.completion, c.completion);
    EXPECT_TRUE(a.data.empty());
  }
  // A nonzero offset needs a valid reservation; without one the answer could be 0xC5 and the
  // offset check would not be reached.
  const uint16_t r = Reserve();
  EXPECT_EQ(
      Run(kStorage, 0x23, {static_cast<uint8_t>(r), static_cast<uint8_t>(r >> 8), 7, 0, 17, 1})
          .completion,
      0xC9);  // offset beyond the 16-byte record
}

TEST_F(MgmtCommands, SensorReadingGivesReadingFlagsC0AndState) {
  auto a = Run(kSensor, 0x2D, {0x10});
  ASSERT_EQ(a.completion, 0);
  // The answer is the reading, the flags 0xC0 (event messages and scanning enabled), then the
  // state low byte and the state high byte with bit 7 set.
  EXPECT_EQ(a.data, (Bytes{0x2A, 0xC0, 0x00, 0x80}));
  mc_.SetReading(0x10, {0x30, 0x01});
  EXPECT_EQ(Run(kSensor, 0x2D, {0x10}).data, (Bytes{0x30, 0xC0, 0x01, 0x80}));
  EXPECT_EQ(Run(kSensor, 0x2D, {0x21}).data, (Bytes{0x00, 0xC0, 0x04, 0x80}));
  EXPECT_EQ(Run(kSensor, 0x2D, {0x99}).completion, 0xCB);
  EXPECT_EQ(Run(kSensor, 0x2D, {}).completion, 0xC7);
  // State bits 8-14 in the fourth byte, whose bit 7 is reserved and reads as 1.
  mc_.SetReading(0x10, {0x31, 0x0101});
  // State 0x0101 splits into low byte 0x01 and high byte 0x01, and the reserved bit turns the
  // latter into 0x81.
  EXPECT_EQ(Run(kSensor, 0x2D, {0x10}).data, (Bytes{0x31, 0xC0, 0x01, 0x81}));
}

TEST(MgmtReadingSteps, ReadingsChangeWhenMachineTimeReachesTheirStep) {
  // The controller's clock is a lambda that reads this variable by reference, so assigning to it
  // moves machine time. It is declared before the controller and therefore outlives it.
  uint64_t now_us = 0;
  sim::MgmtControllerSettings s;
  s.readings[0x10] = {0x20, 0x00};
  // Step times are in milliseconds while the clock counts microseconds: 5000 here is reached at
  // now_us = 5000000. The steps are not listed in time order, yet must take effect in time order.
  s.reading_steps = {{5000, 0x10, {0x40, 0x02}}, {2000, 0x10, {0x30, 0x00}},
                     {3000, 0x11, {0x01, 0x00}}};
  sim::MgmtController mc(s, [&now_us] { return now_us; });
  auto Reading = [&mc](uint8_t sensor) { return mc.Execute(0x04, 0x2D, {sensor}); };
  EXPECT_EQ(Reading(0x10).data.at(0), 0x20);
  EXPECT_EQ(Reading(0x11).completion, 0xCB);  // not there before its first step
  now_us = 2000000;
  EXPECT_EQ(Reading(0x10).data.at(0), 0x30);
  // One microsecond before the 5000 ms step, so the 2000 ms value must still stand, while sensor
  // 0x11 has been present since 3000 ms.
  now_us = 4999999;
  EXPECT_EQ(Reading(0x10).data.at(0), 0x30);
  EXPECT_EQ(Reading(0x11).data.at(0), 0x01);
  now_us = 5000000;
  EXPECT_EQ(Reading(0x10).data, (Bytes{0x40, 0xC0, 0x02, 0x80}));
  mc.SetReading(0x10, {0x50, 0x00});  // a test's own change wins over past steps
  now_us = 9000000;
  EXPECT_EQ(Reading(0x10).data.at(0), 0x50);
}

TEST_F(MgmtCommands, AddAndDeleteRecordsThroughAReservation) {
  // The record is sent with id 0, and the id to use afterwards is the one in the answer. Adding
  // needs no reservation, unlike deleting.
  auto added = Run(kStorage, 0x24, simtest::SdrRecord(0, 0x12, Bytes(20, 0xAB)));
  ASSERT_EQ(added.completion, 0);
  ASSERT_EQ(added.data.size(), 2u);
  const uint16_t id = static_cast<uint16_t>(added.data[0] | added.data[1] << 8);
  EXPECT_EQ(Run(kStorage, 0x20).data[1], 4);
  EXPECT_EQ(Run(kStorage, 0x24, {0, 0, 0x51, 0x12, 9, 1}).completion,
            0xC7);  // body shorter than said

  // Delete: reserve, then {reservation, record id}; the answer is the deleted record id.
  EXPECT_EQ(Run(kStorage, 0x26, {0, 0, 2, 0}).completion, 0xC5);
  const uint16_t r = Reserve();
  const uint8_t lo = static_cast<uint8_t>(r), hi = static_cast<uint8_t>(r >> 8);
  auto gone =
      Run(kStorage, 0x26, {lo, hi, static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8)});
  ASSERT_EQ(gone.completion, 0);
  EXPECT_EQ(gone.data, (Bytes{static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8)}));
  // The reservation is valid and has already served one delete, so an unknown id gives 0xCB and
  // not 0xC5.
  EXPECT_EQ(Run(kStorage, 0x26, {lo, hi, 0x55, 0}).completion, 0xCB);
  // Three records, one added and one deleted: the refused requests changed nothing.
  EXPECT_EQ(mc_.SdrRecords().size(), 3u);
}

TEST_F(MgmtCommands, ClearRepositoryNeedsClrAndReportsCompletion) {
  const uint16_t r = Reserve();
  const uint8_t lo = static_cast<uint8_t>(r), hi = static_cast<uint8_t>(r >> 8);
  // Each refusal has a single cause: here the reservation is good and the letters are wrong, in
  // the next request the other way round. The record count then shows that neither erased
  // anything.
  EXPECT_EQ(Run(kStorage, 0x27, {lo, hi, 'C', 'L', 'X', 0xAA}).completion, 0xCC);
  EXPECT_EQ(Run(kStorage, 0x27, {0, 0, 0x43, 0x4C, 0x52, 0xAA}).completion, 0xC5);
  EXPECT_EQ(mc_.SdrRecords().size(), 3u);
  // The three bytes spell CLR; the last byte 0xAA starts the erasure, and 0x00 in the later
  // request asks how far it is.
  auto start = Run(kStorage, 0x27, {lo, hi, 0x43, 0x4C, 0x52, 0xAA});
  ASSERT_EQ(start.completion, 0);
  ASSERT_EQ(start.data.size(), 1u);
  EXPECT_NE(start.data[0] & 0x07, 0);  // erasure done
  auto status = Run(kStorage, 0x27, {lo, hi, 0x43, 0x4C, 0x52, 0x00});
  EXPECT_NE(status.data.at(0) & 0x07, 0);
  EXPECT_EQ(Run(kStorage, 0x20).data[1], 0);
}

TEST_F(MgmtCommands, RunInitAgentCompletesAndChassisControlIsRecorded) {
  // Parameter 1 runs the agent and 0 asks for its status; bit 0 of the answer means initialization
  // is complete.
  auto a = Run(kStorage, 0x2C, {1});
  ASSERT_EQ(a.completion, 0);
  EXPECT_EQ(a.data.at(0) & 1, 1);
  EXPECT_EQ(Run(kStorage, 0x2C, {0}).data.at(0) & 1, 1);
  EXPECT_EQ(Run(kStorage, 0x2C, {}).completion, 0xC7);

  auto pulse = Run(kChassis, 0x02, {0x04});  // pulse diagnostic interrupt
  EXPECT_EQ(pulse.completion, 0);
  EXPECT_TRUE(pulse.data.empty());
  EXPECT_EQ(Run(kChassis, 0x02, {0x09}).completion, 0xCC);
  EXPECT_EQ(Run(kChassis, 0x02, {}).completion, 0xC7);
  // Only the accepted request is recorded; the unknown control 0x09 and the empty request leave no
  // trace. The NMI is counted even though no sink is set yet.
  EXPECT_EQ(mc_.ChassisControls(), (Bytes{0x04}));
  EXPECT_EQ(mc_.NmisRaised(), 1u);

  // With a sink, the NMI reaches it once the request is done: the sink may talk to the
  // controller itself (an NMI handler reads its registers).
  int delivered = 0;
  // ReadRegister locks the controller's mutex, which is not recursive, so this test would hang if
  // Execute called the sink while still holding the lock.
  mc_.SetNmiSink([this, &delivered] {
    ++delivered;
    mc_.ReadRegister(92);
  });
  Run(kChassis, 0x02, {0x01});  // power up: no NMI
  EXPECT_EQ(delivered, 0);
  Run(kChassis, 0x02, {0x04});
  EXPECT_EQ(delivered, 1);
  EXPECT_EQ(mc_.NmisRaised(), 2u);
}

TEST_F(MgmtCommands, GlobalEnablesChannelInfoAndLanAddress) {
  auto enables = Run(kApp, 0x2F);
  ASSERT_EQ(enables.completion, 0);
  ASSERT_EQ(enables.data.size(), 1u);
  EXPECT_EQ(enables.data[0] & 1, 1);  // receive message queue on
  EXPECT_EQ(Run(kApp, 0x2E, {0x0F}).completion, 0);
  EXPECT_EQ(Run(kApp, 0x2F).data, Bytes{0x0F});
  EXPECT_EQ(Run(kApp, 0x2E, {}).completion, 0xC7);

  auto channel = Run(kApp, 0x42, {0x0E});
  // Channel 0x0E means the channel the request came in on, and the answer names it as 0x0F, the
  // system interface.
  ASSERT_EQ(channel.completion, 0);
  EXPECT_EQ(channel.data.at(0) & 0x0F, 0x0F);
  EXPECT_EQ(Run(kApp, 0x42, {0x00}).data.at(0) & 0x0F, 0x00);
  EXPECT_EQ(Run(kApp, 0x42, {}).completion, 0xC7);

  // channel, parameter 3 (IP address), set 0, block 0: bytes 1-4 are the IPv4 address.
  auto lan = Run(0x0C, 0x02, {0x01, 3, 0, 0});
  ASSERT_EQ(lan.completion, 0);
  // The parameter revision comes first, then the four address bytes.
  ASSERT_EQ(lan.data.size(), 5u);
  EXPECT_EQ(Bytes(lan.data.begin() + 1, lan.data.end()), (Bytes{192, 168, 0, 120}));
  EXPECT_EQ(Run(0x0C, 0x02, {0x01, 3}).completion, 0xC7);
}

TEST_F(MgmtCommands, MessageQueueStartsEmptyAndChannelReceiveToggles) {
  EXPECT_EQ(Run(kApp, 0x30, {0x01}).completion, 0);
  auto flags = Run(kApp, 0x31);
  ASSERT_EQ(flags.completion, 0);
  EXPECT_EQ(flags.data.at(0) & 1, 0);
  // 0x80 is this command's own code for an empty queue, not a general failure.
  EXPECT_EQ(Run(kApp, 0x33).completion, 0x80);  // empty

  // The second byte is the action: 0 disables, 1 enables, 2 only asks. The answer is the channel
  // and its state, so the repeated query after enabling shows that the state was kept.
  EXPECT_EQ(Run(kApp, 0x32, {0x00, 2}).data, (Bytes{0x00, 0x00}));
  EXPECT_EQ(Run(kApp, 0x32, {0x00, 1}).data, (Bytes{0x00, 0x01}));
  EXPECT_EQ(Run(kApp, 0x32, {0x00, 2}).data, (Bytes{0x00, 0x01}));
  EXPECT_EQ(Run(kApp, 0x32, {0x00}).completion, 0xC7);
  EXPECT_EQ(Run(kApp, 0x32, {0x00, 5}).completion, 0xCC);
}

TEST_F(MgmtCommands, UnknownCommandsAnswerC1) {
  EXPECT_EQ(Run(kApp, 0x7E).completion, 0xC1);
  // An unknown NetFn gets the same code as an unknown command within a known one.
  EXPECT_EQ(Run(0x2C, 0x01).completion, 0xC1);
  EXPECT_EQ(Run(kApp, 0x01, {0}).completion, 0xC8);  // Get Device ID takes no data
}

TEST_F(MgmtCommands, SwitchesForceCodeSilenceAndDelayPerCommand) {
  mc_.SetSwitch(kApp, 0x01, {.completion = 0xC0});
  auto busy = Run(kApp, 0x01);
  EXPECT_TRUE(busy.replied);
  EXPECT_EQ(busy.completion, 0xC0);
  EXPECT_TRUE(busy.data.empty());
  EXPECT_EQ(Run(kSensor, 0x2D, {0x10}).completion, 0);  // other commands unaffected

  mc_.SetSwitch(kApp, 0x01, {.no_reply = true});
  EXPECT_FALSE(Run(kApp, 0x01).replied);

  // A delay does not replace the answer: the record count still comes back, with the delay
  // reported beside it.
  mc_.SetSwitch(kStorage, 0x20, {.delay_ms = 1500});
  auto slow = Run(kStorage, 0x20);
  EXPECT_TRUE(slow.replied);
  EXPECT_EQ(slow.delay_ms, 1500u);
  EXPECT_EQ(slow.data.at(1), 3);

  mc_.ClearSwitches();
  // Get Device ID was last switched to silence, so a full answer shows that the switch is gone.
  EXPECT_EQ(Run(kApp, 0x01).data, kIdentity);
}

TEST_F(MgmtCommands, FramingFaultsTravelWithTheAnswerForTheChannel) {
  sim::IpmiCommandSwitch sw;
  sw.framing.stale_replies = 2;
  sw.framing.missing_bytes = 3;
  sw.framing.short_marker = true;
  mc_.SetSwitch(kApp, 0x01, sw);
  auto a = Run(kApp, 0x01);
  EXPECT_EQ(a.completion, 0);
  EXPECT_EQ(a.data, kIdentity);  // the answer itself is whole
  EXPECT_EQ(a.framing, sw.framing);
  sim::IpmiCommandSwitch below;
  below.framing.length_field = 10;
  mc_.SetSwitch(kSensor, 0x2D, below);
  EXPECT_EQ(Run(kSensor, 0x2D, {0x10}).framing.length_field, 10);
  // This command has no switch, so its framing must be the default even while two others are set.
  EXPECT_EQ(Run(kStorage, 0x20).framing, sim::IpmiReplyFraming{});
  mc_.ClearSwitches();
  EXPECT_EQ(Run(kApp, 0x01).framing, sim::IpmiReplyFraming{});
}

TEST_F(MgmtCommands, ExchangeLogKeepsRequestsAndAnswersInOrder) {
  // A request left without a reply must still enter the log.
  mc_.SetSwitch(kApp, 0x01, {.no_reply = true});
  Run(kApp, 0x01);
  Run(kSensor, 0x2D, {0x10});
  auto log = mc_.Exchanges();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].netfn, kApp);
  EXPECT_FALSE(log[0].answer.replied);
  EXPECT_EQ(log[1].command, 0x2D);
  EXPECT_EQ(log[1].request, Bytes{0x10});
  EXPECT_EQ(log[1].answer.data, (Bytes{0x2A, 0xC0, 0x00, 0x80}));
  // With the two exchanges above, this makes kMaxExchanges + 7 requests, so the log must have
  // dropped entries to stay at its limit. The silence switch is still on, so unanswered requests
  // count towards the limit too.
  for (size_t i = 0; i < sim::MgmtController::kMaxExchanges + 5; ++i) Run(kApp, 0x01);
  EXPECT_EQ(mc_.Exchanges().size(), sim::MgmtController::kMaxExchanges);
  mc_.ClearExchanges();
  EXPECT_TRUE(mc_.Exchanges().empty());
}

}  // namespace
