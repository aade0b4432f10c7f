// The answers to forwarded packets over a recorded engine state: version text, driver
// information, the recovery timer switch, log entries, data requests, codes left to the driver's
// preset, and a packet buffer whose lengths and earlier contents cannot leak into an answer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "engine/health_engine_host.h"
#include "engine/health_engine_state.h"
#include "forward/forwarded_answers.h"
#include "recorded_engine.h"

namespace {

using enginetest::Answer;
using forwardtest::Bytes;
using forwardtest::Event;
using health_core::ForwardedRequestPacket;

constexpr uint32_t kPreset = 0xC0000001;

uint32_t U32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// A packet as the driver builds it: preset status, count 0, the client's input; the rest of the
// buffer holds `stale` bytes from an earlier packet.
ForwardedRequestPacket Packet(uint32_t code, const Bytes& input, uint32_t output_length,
                              uint8_t stale = 0xEE) {
  ForwardedRequestPacket p;
  std::memset(&p, stale, sizeof p);
  p.request_id = 0x1234;
  p.zero = 0;
  p.io_control_code = code;
  p.input_length = static_cast<uint32_t>(input.size());
  p.output_length = output_length;
  p.status = kPreset;
  p.bytes_returned = 0;
  if (!input.empty()) std::memcpy(p.data, input.data(), input.size());
  return p;
}

// Fetched with 32 + input bytes, then answered.
ForwardedRequestPacket Answered(uint32_t code, const Bytes& input, uint32_t output_length) {
  ForwardedRequestPacket p = Packet(code, input, output_length);
  PrepareForwardedPacket(&p, 32 + static_cast<uint32_t>(input.size()));
  AnswerForwardedPacket(&g_HealthEngine, &p);
  return p;
}

class ForwardedAnswers : public ::testing::Test {
 protected:
  forwardtest::RecordedEngine engine;
  HealthEngineState& e = g_HealthEngine;
};

TEST_F(ForwardedAnswers, VersionTextIsCutToTheOutputAndCountsItWhole) {
  ForwardedRequestPacket p = Answered(0x7211C, {}, 4);
  EXPECT_EQ(p.status, 0u);
  EXPECT_EQ(p.bytes_returned, 4u);
  EXPECT_EQ(Bytes(p.data, p.data + 4), (Bytes{'3', '.', '9', 0}));
  p = Answered(0x7211C, {}, 100);
  EXPECT_EQ(p.status, 0u);
  EXPECT_EQ(p.bytes_returned, 100u);
  EXPECT_STREQ(reinterpret_cast<const char*>(p.data), "3.9.0.0");
  EXPECT_EQ(Bytes(p.data + 8, p.data + 100), Bytes(92, 0)) << "no earlier bytes after the text";
  p = Answered(0x7211C, {}, 1);
  EXPECT_EQ(p.bytes_returned, 1u);
  EXPECT_EQ(p.data[0], 0);
  p = Answered(0x7211C, {}, 0);
  EXPECT_EQ(p.status, kPreset);
  EXPECT_EQ(p.bytes_returned, 0u);
}

TEST_F(ForwardedAnswers, DriverInformationNeedsSeventyNineBytes) {
  ForwardedRequestPacket p = Answered(0x720C8, {}, 78);
  EXPECT_EQ(p.status, kPreset);
  EXPECT_EQ(p.bytes_returned, 0u);
  EXPECT_EQ(p.data[0], 0) << "nothing answered";

  struct Case {
    uint16_t wdr_control, features;
    uint8_t engine_status;
    uint32_t first, second;
  } cases[] = {
      // Bits 8, 14, 19 and 25 always; bit 26 never.
      {0x0000, 0x0000, 2, 0x2084100, 0x2084100},
      // Bit 3: the timer's time-out read from the ROM (control bit 1), enabled (control bit 2).
      {0x0002, 0x0000, 1, 0x2084108, 0x2084100},
      {0x0004, 0x0000, 1, 0x2084100, 0x2084108},
      // Bit 17: feature flags bits 1 and 2, only once the engine is initialised (status 2).
      {0x0000, 0x0006, 1, 0x2084100, 0x2084100},
      {0x0000, 0x0002, 2, 0x20A4100, 0x2084100},
      {0x0006, 0xFFFF, 2, 0x20A4108, 0x20A4108},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.wdr_control << " " << c.features);
    e.wdr.header.control = c.wdr_control;
    e.featureFlags = c.features;
    e.engineStatus = c.engine_status;
    p = Answered(0x720C8, Bytes(8, 0x77), 200);
    EXPECT_EQ(p.status, 0u);
    EXPECT_EQ(p.bytes_returned, 79u);
    EXPECT_EQ(Bytes(p.data, p.data + 6), (Bytes{3, 0, 9, 0, 0, 0}));
    EXPECT_EQ(U32(p.data + 6), c.first);
    EXPECT_EQ(U32(p.data + 10), c.second);
    EXPECT_EQ(Bytes(p.data + 14, p.data + 200), Bytes(186, 0)) << "the output area is cleared";
  }
}

TEST_F(ForwardedAnswers, CodesTheMonitorDoesNotAnswerKeepThePreset) {
  for (uint32_t code : {0x72278u, 0x720C4u, 0x72270u, 0x222EE4u, 0u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(testing::Message() << std::hex << code);
    ForwardedRequestPacket p = Answered(code, {1, 2, 3, 4}, 64);
    EXPECT_EQ(p.status, kPreset);
    EXPECT_EQ(p.bytes_returned, 0u);
    EXPECT_EQ(p.request_id, 0x1234u);
  }
  EXPECT_TRUE(engine.Events().empty());
}

// A log entry as the driver forwards it: class again in bytes 2-3 of the first u32, the record
// number at offset 12, the entry's severity at offset 39.
Bytes LogBlock(uint16_t log_class, uint32_t record, uint8_t severity) {
  Bytes b(288, 0);
  b[0] = static_cast<uint8_t>(log_class);
  b[1] = 0;  // the driver's status byte
  b[2] = static_cast<uint8_t>(log_class);
  b[3] = static_cast<uint8_t>(log_class >> 8);
  for (int i = 0; i < 4; ++i) b[12 + i] = static_cast<uint8_t>(record >> (8 * i));
  b[39] = severity;
  return b;
}

TEST_F(ForwardedAnswers, LogEntriesCountInTheEngineAndRaiseTheLogEvent) {
  e.logChangeCount = 10;
  e.lastLogRecord = 0x55;
  e.lastLogSeverity = 3;
  ForwardedRequestPacket p = Answered(0x7220C, LogBlock(0xE800, 0xA0B0C0D0, 6), 288);
  EXPECT_EQ(p.status, 0u);
  EXPECT_EQ(p.bytes_returned, 288u);
  EXPECT_EQ(e.logChangeCount, 11u);
  EXPECT_EQ(e.lastLogRecord, 0xA0B0C0D0u);
  EXPECT_EQ(e.lastLogSeverity, 6);
  // The client sees its block as the driver answered it, the forwarding mark in bytes 2-3 gone.
  EXPECT_EQ(Bytes(p.data, p.data + 4), (Bytes{0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(U32(p.data + 12), 0xA0B0C0D0u);

  // Cleared: the count grows by 2, the last record and severity become 0.
  p = Answered(0x7220C, LogBlock(0xE803, 0x99, 9), 288);
  EXPECT_EQ(p.status, 0u);
  EXPECT_EQ(p.bytes_returned, 288u);
  EXPECT_EQ(e.logChangeCount, 13u);
  EXPECT_EQ(e.lastLogRecord, 0u);
  EXPECT_EQ(e.lastLogSeverity, 0);
  EXPECT_EQ(p.data[2] | p.data[3] << 8, 0);
  EXPECT_EQ(engine.Events(), (std::vector<Event>{{4, 0}, {4, 0}}));
}

// ROM variable read through the controller's OEM command (NetFn 0x36, command 2): reply
// {sub-op, status, length (u16), value}.
TEST_F(ForwardedAnswers, TheRecoveryTimerSwitchSetsTheEnabledBitAndRaisesItsEvent) {
  Bytes rom_requests;
  engine.Controller().On(0x36, 0x02, [&](const Bytes& request) {
    rom_requests.push_back(request[0]);
    return Answer{true, 0, {4, 0, 8, 0, 0x01, 0x02, 12, 0x04, 0, 0, 0, 0}};
  });
  e.wdr.timeoutMinutes = 3;
  e.wdr.header.control = 0x0003;
  ForwardedRequestPacket p = Answered(0x720F4, {}, 0);
  EXPECT_EQ(p.status, 0u);
  EXPECT_EQ(p.bytes_returned, 0u);
  EXPECT_EQ(+e.wdr.header.control, 0x0007);
  EXPECT_EQ(e.wdr.timeoutMinutes, 12) << "byte 2 of ZKHCPR";
  EXPECT_EQ(rom_requests, Bytes{4});
  ASSERT_EQ(engine.Controller().Requests().size(), 1u);
  const Bytes& read = engine.Controller().Requests()[0].data;
  EXPECT_EQ(std::string(read.begin() + 3, read.end() - 1), "ZKHCPR");

  p = Answered(0x720F0, {}, 0);
  EXPECT_EQ(p.status, 0u);
  EXPECT_EQ(+e.wdr.header.control, 0x0003);
  EXPECT_EQ(e.wdr.timeoutMinutes, 12);
  EXPECT_EQ(rom_requests.size(), 1u) << "disabling reads no ROM variable";
  EXPECT_EQ(engine.Events(), (std::vector<Event>{{6, 0}, {6, 0}}));
}

TEST_F(ForwardedAnswers, TheTimeoutStaysWhenTheRomVariableCannotBeRead) {
  engine.Controller().On(0x36, 0x02, [](const Bytes&) {
    return Answer{true, 0, {4, 0x81, 0, 0}};  // variable status not 0
  });
  e.wdr.timeoutMinutes = 3;
  const ForwardedRequestPacket p = Answered(0x720F4, {}, 0);
  EXPECT_EQ(p.status, 0u);
  EXPECT_EQ(e.wdr.timeoutMinutes, 3);
  EXPECT_EQ(e.wdr.header.control & 0x0004, 0x0004);
}

Bytes DataInput(uint16_t sub_code, uint8_t instance) {
  Bytes b(16, 0);
  b[0] = static_cast<uint8_t>(sub_code);
  b[1] = static_cast<uint8_t>(sub_code >> 8);
  b[2] = 0xFF;
  b[3] = 0xFF;
  b[8] = instance;
  return b;
}

TEST_F(ForwardedAnswers, DataRequestsCountTheWholeOutputAndWithholdSomeSubCodes) {
  ForwardedRequestPacket p = Answered(0x721E0, DataInput(156, 1), 200);
  EXPECT_EQ(p.status, 0u);
  EXPECT_EQ(p.bytes_returned, 200u);
  EXPECT_EQ(p.data[0] | p.data[1] << 8, 136);
  EXPECT_EQ(Bytes(p.data + 2, p.data + 138), forwardtest::Range(e.supplies[0], 36, 136));
  EXPECT_EQ(Bytes(p.data + 138, p.data + 200), Bytes(62, 0)) << "no earlier bytes after it";

  struct Case {
    Bytes input;
    uint32_t output;
    const char* why;
  } refused[] = {
      {DataInput(1504, 1), 64, "1504 always withheld"},
      {DataInput(1712, 1), 64, "1712 always withheld"},
      {DataInput(156, 0), 200, "156 withheld for instance 0"},
      {DataInput(1501, 0), 64, "1501 withheld for instance 0"},
      {DataInput(356, 0), 64, "356 withheld for instance 0"},
      {{0xFB}, 64, "one input byte"},
      {DataInput(151, 0), 0, "no output"},
      {DataInput(162, 9), 64, "the dispatcher refuses it"},
      {DataInput(1700, 0), 200, "memory data not ready"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.why);
    p = Answered(0x721E0, c.input, c.output);
    EXPECT_EQ(p.status, kPreset);
    EXPECT_EQ(p.bytes_returned, 0u);
  }
  // Instance 0 passes for the codes not withheld.
  p = Answered(0x721E0, DataInput(151, 0), 7);
  EXPECT_EQ(p.status, 0u);
  EXPECT_EQ(p.bytes_returned, 7u);
}

TEST_F(ForwardedAnswers, LengthsAreClampedAndEarlierBytesCleared) {
  // Lengths beyond the data area (a driver that did not cap them) are taken as 4064.
  ForwardedRequestPacket p = Packet(0x720C8, {}, 0xFFFFFFFF);
  p.input_length = 5000;
  PrepareForwardedPacket(&p, 4096);
  EXPECT_EQ(p.input_length, 4064u);
  EXPECT_EQ(p.output_length, 4064u);
  AnswerForwardedPacket(&g_HealthEngine, &p);
  EXPECT_EQ(p.bytes_returned, 79u);
  EXPECT_EQ(p.request_id, 0x1234u);
  p = Packet(0x7211C, {}, 0x10000);
  PrepareForwardedPacket(&p, 32);
  AnswerForwardedPacket(&g_HealthEngine, &p);
  EXPECT_EQ(p.bytes_returned, 4064u);

  // The buffer held an earlier client's request and answer: only this input survives.
  p = Packet(0x721E0, DataInput(151, 0), 4064, 0x5A);
  PrepareForwardedPacket(&p, 32 + 16);
  EXPECT_EQ(Bytes(p.data, p.data + 16), DataInput(151, 0));
  EXPECT_EQ(Bytes(p.data + 16, p.data + 4064), Bytes(4048, 0));
  // A fetch that reported fewer bytes than the input length keeps only what arrived.
  p = Packet(0x721E0, DataInput(151, 0), 64, 0x5A);
  PrepareForwardedPacket(&p, 32 + 4);
  EXPECT_EQ(Bytes(p.data + 4, p.data + 16), Bytes(12, 0));
  EXPECT_EQ(p.status, kPreset) << "counts and formats stay";
}

}  // namespace
