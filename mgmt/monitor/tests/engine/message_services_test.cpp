// The message queues, the pump's handling of the controller's buffer, IPMB bridging and the
// controller's OEM commands on a scripted controller.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/health_engine.h"
#include "engine/health_engine_state.h"
#include "engine/message_services.h"
#include "scripted_controller.h"

namespace {

using enginetest::Answer;
using enginetest::Bytes;
using enginetest::ScriptedController;

// Drives the engine's message functions against a scripted controller: a test sets a handler for a
// network function and command, calls the engine, then checks return values, log lines and the
// requests the controller saw. Messages travel from the controller's buffer through
// PollControllerMessages into per-channel queues, and DequeueMessage takes them out.
// SendIpmbRequest relies on the same queues, waiting on queue 0 for the answer to a frame it has
// sent. The OEM command tests bypass the queues and check request bytes and how replies and
// completion codes become results.
TEST(MessageQueues, AQueueHoldsSixtyThreeMessages) {
  ScriptedController c;
  BYTE message[4] = {7, 1, 2, 0};
  for (int i = 0; i < 63; ++i) ASSERT_TRUE(EnqueueMessage(7, message, 4)) << i;
  EXPECT_FALSE(EnqueueMessage(7, message, 4)) << "the 64th is refused";
  EXPECT_FALSE(EnqueueMessage(7, nullptr, 4));
  EXPECT_FALSE(EnqueueMessage(7, message, 0));
  EXPECT_FALSE(EnqueueMessage(16, message, 4));
  // DequeueMessage is told no capacity (length goes in as 0 and is an output), so the caller's
  // buffer must have room for the largest message.
  BYTE out[257];
  WORD length = 0;
  int taken = 0;
  while (DequeueMessage(7, out, &length)) ++taken;
  EXPECT_EQ(taken, 63);
  EXPECT_FALSE(DequeueMessage(3, out, &length)) << "a queue that never got a message";
}

TEST(MessageQueues, ThePumpSortsMessagesByChannel) {
  ScriptedController c;
  int left = 3;
  // The flags answer follows the shared counter: bit 0 stays set while a message is left and drops
  // once the third has been taken, which lets the pump finish.
  c.On(0x06, 0x31, [&left](const Bytes&) { return Answer{true, 0, {BYTE(left ? 0x01 : 0x00)}}; });
  c.On(0x06, 0x33, [&left](const Bytes&) {
    static const Bytes messages[] = {{0x07, 1, 2, 0, 1, 0}, {0x03, 0x1C, 0}, {0x00, 0x1C, 0}};
    if (left == 0) return Answer{true, 0x80, {}};
    // The index is computed before the decrement, so left = 3, 2, 1 delivers messages 0, 1, 2 in
    // order.
    return Answer{true, 0, messages[3 - left--]};
  });
  EXPECT_TRUE(PollControllerMessages(&g_HealthEngine));
  EXPECT_EQ(c.Logged("Message has incorrect channel: 0x3\n"), 1u);
  BYTE out[257];
  WORD length = 0;
  EXPECT_TRUE(DequeueMessage(7, out, &length));
  // The stored length covers the whole message, channel byte included.
  EXPECT_EQ(length, 6u);
  EXPECT_TRUE(DequeueMessage(0, out, &length));
  EXPECT_FALSE(DequeueMessage(3, out, &length));
  EXPECT_EQ(c.Count(0x06, 0x30), 0u) << "no flags left to clear";
}

TEST(MessageQueues, FailedFlagsLeaveEverythingAlone) {
  ScriptedController c;
  c.On(0x06, 0x31, [](const Bytes&) { return Answer{true, 0xC1, {}}; });
  EXPECT_FALSE(PollControllerMessages(&g_HealthEngine));
  EXPECT_EQ(c.Count(0x06, 0x33), 0u);
  EXPECT_EQ(c.Count(0x06, 0x30), 0u);
}

// Both handlers answer the same way forever, so the single Get Message proves that this message
// itself stops the loop. The pending flag 0x02 stays set in the controller.
TEST(MessageQueues, AControllerResetAlertEndsThePollWithoutClearing) {
  ScriptedController c;
  c.On(0x06, 0x31, [](const Bytes&) { return Answer{true, 0, {0x03}}; });
  c.On(0x06, 0x33, [](const Bytes&) { return Answer{true, 0, {0x07, 1, 36, 0, 2, 0}}; });
  EXPECT_TRUE(PollControllerMessages(&g_HealthEngine));
  EXPECT_EQ(c.Count(0x06, 0x33), 1u);
  EXPECT_EQ(c.Count(0x06, 0x30), 0u);
}

TEST(MessageQueues, OtherFlagsAreCleared) {
  ScriptedController c;
  c.On(0x06, 0x31, [](const Bytes&) { return Answer{true, 0, {0x03}}; });
  c.On(0x06, 0x33, [](const Bytes&) { return Answer{true, 0x80, {}}; });
  // An empty buffer (0x80) means no message was handled, hence false although the clear was sent.
  EXPECT_FALSE(PollControllerMessages(&g_HealthEngine));
  ASSERT_EQ(c.Count(0x06, 0x30), 1u);
  // Of the flags 0x03 just bit 1 is cleared; bit 0, which announces messages, is left out of the
  // request.
  EXPECT_EQ(c.Requests().back().data, Bytes{0x02});
}

class Bridge : public ::testing::Test {
 protected:
  // The answer the satellite's response would be, queued on channel 0 by the test.
  static Bytes Response(uint8_t sequence, uint8_t command, uint8_t completion, Bytes data) {
    // The second byte is 0x16, the response function 5 (request 4 plus 1) shifted left by two,
    // with 2 in the low bits. The sequence sits in the upper six bits of its byte.
    Bytes m = {0x00,    (0x04 << 2) | 6, 0x00, 0x2C, static_cast<uint8_t>(sequence << 2),
               command, completion};
    m.insert(m.end(), data.begin(), data.end());
    m.push_back(0);  // checksum
    return m;
  }
  ScriptedController c;
};

TEST_F(Bridge, ForeignAndShortAnswersAreDroppedAndTheMatchingOneTaken) {
  Bytes frame;
  c.On(0x06, 0x34, [&frame](const Bytes& q) {
    frame = q;
    return Answer{true, 0, {}};
  });
  // Queue the answers before the request: they wait in queue 0.
  const BYTE number = 0x31;
  BYTE reply[4] = {};
  WORD length = 0;
  BYTE completion = 0xEE;
  // The same request block serves both sends below, so the second call must overwrite whatever the
  // timed-out one left in completion and length.
  EngineIpmiRequest r = {0x04, 0x2D, &number, 1, reply, 4, &length, &completion};
  BridgeTarget target = {0x2C, 0x00};
  // The sequence the next request takes: learn it from a first request that times out.
  ASSERT_FALSE(SendIpmbRequest(&g_HealthEngine, &r, target));
  EXPECT_EQ(c.Logged("GET MESSAGE timed out\n"), 1u);
  // The sequence is six bits wide and wraps: a first frame with 63 makes the next one 0.
  const uint8_t sequence = static_cast<uint8_t>(((frame[5] >> 2) + 1) & 0x3F);
  // The frame: channel, address, NetFn/LUN, checksum, 0x20, sequence, command, data, checksum.
  EXPECT_EQ(frame[1], 0x2C);
  EXPECT_EQ(frame[2], 0x04 << 2);
  // The first checksum covers address and NetFn/LUN: 0x2C + 0x10 = 0x3C, so the byte is 0xC4. The
  // channel in frame[0] is outside both sums.
  EXPECT_EQ(static_cast<uint8_t>(frame[1] + frame[2] + frame[3]), 0);
  EXPECT_EQ(frame[4], 0x20);
  uint8_t sum = 0;
  // The second checksum runs from 0x20 to the end. With sequence 1: 0x20 + 0x04 + 0x2D + 0x31 =
  // 0x82, so the last byte is 0x7E.
  for (size_t i = 4; i < frame.size(); ++i) sum = static_cast<uint8_t>(sum + frame[i]);
  EXPECT_EQ(sum, 0);

  const Bytes foreign = Response(static_cast<uint8_t>(sequence + 1), 0x2D, 0, {41, 0xC0, 0, 0});
  // Sequence and command match here; the answer is refused for its length, seven bytes with no
  // closing checksum.
  const Bytes shortOne = {
      0x00, (0x04 << 2) | 6, 0x00, 0x2C, static_cast<uint8_t>(sequence << 2), 0x2D, 0};
  const Bytes good = Response(sequence, 0x2D, 0, {41, 0xC0, 0, 0});
  // The matching answer goes in last, so the request has to discard two messages and keep reading
  // to reach it.
  EnqueueMessage(0, foreign.data(), static_cast<WORD>(foreign.size()));
  EnqueueMessage(0, shortOne.data(), static_cast<WORD>(shortOne.size()));
  EnqueueMessage(0, good.data(), static_cast<WORD>(good.size()));
  ASSERT_TRUE(SendIpmbRequest(&g_HealthEngine, &r, target));
  EXPECT_EQ(c.Logged("IPMB packet validation failed\n"), 2u) << "the foreign and the short one";
  EXPECT_EQ(completion, 0);
  // Of the twelve queued bytes, the seven before the data and the closing checksum are stripped,
  // which leaves the four the reply buffer can hold.
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(reply[0], 41);
}

TEST(OemCommands, TheUidOptionFollowsTheNewState) {
  ScriptedController c;
  // The reply echoes the requested state in byte 2 and carries the second value in byte 4, so the
  // outputs show which offsets are read.
  c.On(0x36, 0x01, [](const Bytes& q) { return Answer{true, 0, {0, 0, q[2], 0, 9}}; });
  BYTE state = 0, second = 0, reason = 0;
  EXPECT_TRUE(SetUidState(3, &state, &second, &reason));
  EXPECT_EQ(c.Requests().back().data, (Bytes{1, 2, 3, 0, 3}));
  EXPECT_EQ(state, 3);
  EXPECT_EQ(second, 9);
  EXPECT_TRUE(SetUidState(1, &state, &second, &reason));
  EXPECT_EQ(c.Requests().back().data, (Bytes{1, 2, 1, 0, 0}));
  // Completion codes fold into a small reason: 0xC1 gives 1, 0xCB and 0xCD share 2, and 0xC0 gives
  // 3.
  struct Case {
    uint8_t completion;
    bool ok;
    uint8_t reason;
  } cases[] = {{0xC1, false, 1}, {0xCB, false, 2}, {0xCD, false, 2}, {0xC0, false, 3}};
  for (const Case& k : cases) {
    // Setting a handler again replaces the earlier one for that command, so one controller can
    // serve the whole table.
    c.On(0x36, 0x01, [k](const Bytes&) { return Answer{true, k.completion, {}}; });
    reason = 0;
    EXPECT_EQ(GetUidState(&state, &second, &reason), k.ok);
    EXPECT_EQ(reason, k.reason) << int(k.completion);
  }
}

// A ROM variable larger than the caller's buffer. A controller that answers with the value's
// length and only what fits gives status 0, length 0 and a warning; one that sends the whole value
// overflows the reply buffer (completion 0xC6), so the command fails and the status stays 0x88.
TEST(OemCommands, AnOverLongRomVariable) {
  const Bytes value = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  for (bool bounded : {true, false}) {
    SCOPED_TRACE(bounded);
    ScriptedController c;
    c.On(0x36, 0x02, [&](const Bytes& q) {
      // The capacity travels low byte first: a buffer of 8 arrives as 8, 0.
      const size_t capacity = q[1] | q[2] << 8;
      // Four header bytes precede the value, with its full length in bytes 2 and 3, low byte
      // first. It says 10 even when 8 bytes follow.
      Bytes a = {0, 0, static_cast<uint8_t>(value.size()), 0};
      a.insert(a.end(), value.begin(),
               value.begin() +
                   static_cast<long>(bounded ? std::min(capacity, value.size()) : value.size()));
      return Answer{true, 0, a};
    });
    BYTE out[8] = {};
    BYTE status = 0;
    // The 99 shows that length is written as 0 on both paths rather than left alone.
    DWORD length = 99;
    const bool ok = ReadRomVariable(&g_HealthEngine, "ZKHCPR", out, 8, &status, &length);
    EXPECT_EQ(ok, bounded);
    EXPECT_EQ(status, bounded ? 0 : 0x88);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(c.Logged("ZKHCPR 10 bytes, buffer is 8 bytes\n"), bounded ? 1u : 0u);
    // The request is the subcommand, the capacity in two bytes and the name with its terminating
    // zero.
    EXPECT_EQ(c.Requests()[0].data, (Bytes{4, 8, 0, 'Z', 'K', 'H', 'C', 'P', 'R', 0}));
  }
}

// The length field counts four bytes of its own, so 4 is an empty entry and 260 fills the 256-byte
// buffer exactly. A 3 would go below zero when the four are subtracted, and 261 would run past the
// buffer.
TEST(OemCommands, ALogEntryLengthOutsideItsBoundsFailsTheRead) {
  for (uint16_t field : {0, 3, 4, 260, 261, 0xFFFF}) {
    SCOPED_TRACE(field);
    ScriptedController c;
    c.On(0x36, 0x02, [field](const Bytes&) {
      // The reply has 264 bytes whatever the field says, so a refusal can come from the field
      // alone.
      Bytes a(264, 0);
      a[2] = static_cast<uint8_t>(field);
      a[3] = static_cast<uint8_t>(field >> 8);
      return Answer{true, 0, a};
    });
    BYTE entry[256], status = 0xEE, request[11];
    DWORD length = 99, value = 0;
    const bool good = field >= 4 && field <= 260;
    EXPECT_EQ(ReadLogEntry(5, entry, &status, &length, &value, request), good);
    EXPECT_EQ(length, good ? field - 4u : 0u);
  }
}

TEST(OemCommands, ClearingTheLogCountsAChange) {
  ScriptedController c;
  // A nonzero record number makes the reset to 0 visible after the clear.
  g_HealthEngine.lastLogRecord = 12;
  c.On(0x36, 0x02, [](const Bytes&) { return Answer{true, 0, {0, 0, 0, 0, 0}}; });
  BYTE status = 0xEE, request[4];
  EXPECT_TRUE(ClearLog(&status, request));
  EXPECT_EQ(g_HealthEngine.logChangeCount, 1u);
  EXPECT_EQ(g_HealthEngine.lastLogRecord, 0u);
  EXPECT_EQ(c.Requests().back().data, (Bytes{10, 1, 0, 1}));
}

}  // namespace
