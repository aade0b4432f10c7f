// The legacy data-request dispatcher over a recorded engine state: each sub-code's bytes, the
// entry lookups, the counted and cut answer, the identification light and the SMBIOS items, and
// the requests it refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "engine/health_engine_host.h"
#include "engine/health_engine_state.h"
#include "forward/legacy_data_request.h"
#include "recorded_engine.h"

namespace {

using enginetest::Answer;
using forwardtest::Bytes;
using forwardtest::Range;

// One request before encoding. The default limit of 0xFFFF is larger than the items here, so an
// answer is cut only when a test lowers it or shrinks the output.
struct Request {
  uint16_t sub_code;
  uint8_t instance = 0;
  uint8_t second = 0;
  uint8_t byte10 = 0;
  uint8_t byte11 = 0;
  uint16_t limit = 0xFFFF;
};

// Lays the request out in 16 bytes with 16-bit values little-endian; bytes 4-7 and 12-15 stay
// zero. Sub-code 1502 (0x05DE) starts with 0xDE, 0x05.
Bytes Encode(const Request& r) {
  Bytes b(16, 0);
  b[0] = static_cast<uint8_t>(r.sub_code);
  b[1] = static_cast<uint8_t>(r.sub_code >> 8);
  b[2] = static_cast<uint8_t>(r.limit);
  b[3] = static_cast<uint8_t>(r.limit >> 8);
  b[8] = r.instance;
  b[9] = r.second;
  b[10] = r.byte10;
  b[11] = r.byte11;
  return b;
}

// The dispatcher's result and the output it wrote (the output starts filled with 0xEE).
struct Outcome {
  // 0 when the request was answered, 1 when it was refused.
  uint32_t result;
  Bytes output;
  // The item's full length, which the dispatcher writes ahead of the data even when the data is
  // cut. It can therefore exceed the bytes that follow, and it needs an output of at least two
  // bytes.
  uint16_t Length() const { return static_cast<uint16_t>(output[0] | output[1] << 8); }
  // Skips the two length bytes; n + 2 must not exceed the output size.
  Bytes Data(size_t n) const { return Bytes(output.begin() + 2, output.begin() + 2 + n); }
};

// The filler makes untouched bytes visible, so tests can tell a refused request from an answered
// one and see where a cut answer stops.
Outcome Dispatch(const Bytes& request, size_t output_size = 512) {
  Outcome o{0, Bytes(output_size, 0xEE)};
  o.result =
      DispatchDataRequest(&g_HealthEngine, request.data(), static_cast<DWORD>(request.size()),
                          o.output.data(), static_cast<DWORD>(output_size));
  return o;
}

Outcome Dispatch(const Request& r, size_t output_size = 512) {
  return Dispatch(Encode(r), output_size);
}

// e names the same global state that Dispatch passes to the dispatcher, so a test changes what is
// answered by writing to e before the call.
class DataRequest : public ::testing::Test {
 protected:
  forwardtest::RecordedEngine engine;
  HealthEngineState& e = g_HealthEngine;
};

// The expected bytes are copied out of the records before any request is sent. Instances count
// from 1 while the arrays count from 0, so {156, 3} expects bytes 36 to 171 of supplies[2].
TEST_F(DataRequest, TableItemsAnswerTheirRecordsBytes) {
  struct Case {
    Request r;
    Bytes want;
  } cases[] = {
      {{151}, Range(e.supplyHeader, 0, 5)},
      {{156, 3}, Range(e.supplies[2], 36, 136)},
      {{159, 3}, Range(e.supplies[2], 29, 7)},
      {{162, 8}, Range(e.supplies[7], 0, 29)},
      {{251}, Range(e.thermalHeader, 0, 3)},
      {{253, 2}, Range(e.thermals[1], 29, 4)},
      {{254, 2}, Range(e.thermals[1], 33, 7)},
      {{256, 6}, Range(e.thermals[4], 0, 29)},  // found by its index byte
      {{351}, Range(e.fanHeader, 0, 4)},
      {{353, 16}, Range(e.fans[15], 29, 11)},
      {{356, 1}, Range(e.fans[0], 0, 29)},
      {{1251}, Range(e.wdrHeader, 0, 3)},
      {{1252, 1}, Range(e.wdr, 29, 2)},
      {{1253, 0}, Range(e.wdr, 0, 29)},
      {{1500}, Range(e.uidHeader, 0, 3)},
      {{1501, 1}, Range(e.uid, 29, 5)},
      {{1502, 1}, Range(e.uid, 0, 29)},
      {{1711}, Range(e.memoryStatus, 0, 8)},
      {{2002, 1}, Range(e.blade, 4, 4)},
      {{5000}, Range(e.identity, 0, 2)},
      {{5001}, Range(e.identity, 2, 1)},
      {{5002}, Range(e.identity, 3, 15)},
      {{5003}, Range(e.identity, 18, 4)},
      {{5050}, Range(e.oemInfo, 0, 41)},
      {{6000}, Range(e.powerMeterHeader, 0, 3)},
      {{6001, 1}, Range(e.powerMeter, 29, 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "sub-code " << c.r.sub_code << " instance " << int(c.r.instance));
    const Outcome o = Dispatch(c.r);
    ASSERT_EQ(o.result, 0u);
    EXPECT_EQ(o.Length(), c.want.size());
    EXPECT_EQ(o.Data(c.want.size()), c.want);
    // The first byte after the two length bytes and the data must still hold the filler.
    EXPECT_EQ(o.output[2 + c.want.size()], 0xEE) << "nothing past the item";
  }
}

TEST_F(DataRequest, EngineAndLogItemsAreLittleEndian) {
  e.engineStatus = 2;
  e.logValid = 1;
  e.startMarker = 0x5A;
  e.lastLogRecord = 0x11223344;
  e.lastLogSeverity = 5;
  e.logChangeCount = 0x01020304;
  e.featureFlags = 0xBEEF;
  Outcome o = Dispatch(Request{51});
  // Status, log validity and start marker, one byte each.
  EXPECT_EQ(o.Length(), 3);
  EXPECT_EQ(o.Data(3), (Bytes{2, 1, 0x5A}));
  o = Dispatch(Request{52});
  EXPECT_EQ(o.Length(), 11);
  // Record number (4 bytes), severity (1), change count (4) and feature flags (2) are packed
  // without padding, which makes the 11 bytes.
  EXPECT_EQ(o.Data(11), (Bytes{0x44, 0x33, 0x22, 0x11, 5, 4, 3, 2, 1, 0xEF, 0xBE}));
}

// A lookup first searches for an entry whose index byte equals the instance and only then uses
// instance - 1 as the table index.
TEST_F(DataRequest, LookupsFallBackToInstanceMinusOneWithinTheTable) {
  // No thermal sensor has index 5: the record at table index 4 (the one with index 6).
  Outcome o = Dispatch(Request{256, 5});
  ASSERT_EQ(o.result, 0u);
  EXPECT_EQ(o.Data(29), Range(e.thermals[4], 0, 29));
  // Instance 0 with no supply of index 0 reads table index 0.
  e.supplies[0].header.index = 9;
  o = Dispatch(Request{159, 0});
  ASSERT_EQ(o.result, 0u);
  EXPECT_EQ(o.Data(7), Range(e.supplies[0], 29, 7));
  // Supply 9 (no match, table index 8) is past the 8 supplies.
  EXPECT_EQ(Dispatch(Request{156, 10}).result, 1u);
  // Supply 0's index byte was set to 9 above, so the search succeeds before the fallback to table
  // index 8, which would be out of range.
  EXPECT_EQ(Dispatch(Request{156, 9}).result, 0u) << "index byte 9 is supply 0's";
}

// Not every item has the fallback: fan instance 7 is refused although table index 6 lies within
// the fan table.
TEST_F(DataRequest, RequestsForEntriesThatAreNotThereFail) {
  struct Case {
    Request r;
    const char* why;
  } cases[] = {
      {{162, 9}, "162 refuses an instance above 8 before the lookup"},
      {{156, 9}, "no supply has index 9 and table index 8 is past the 8 supplies"},
      {{353, 7}, "no fan has index 7"},
      {{356, 17}, "no fan has index 17"},
      {{253, 66}, "thermal table index 65 is past 64 sensors"},
      {{1252, 2}, "one recovery timer entry"},
      {{1501, 3}, "one light entry"},
      {{6001, 2}, "one power meter entry"},
      {{2002, 2}, "the blade's instance is 0 or 1"},
      {{1700}, "memory data not ready"},
      {{1701}, "memory data not ready"},
      {{1702, 1}, "memory data not ready"},
      {{1705, 1}, "memory data not ready"},
      {{1706, 1, 1}, "memory data not ready"},
      {{1707, 1, 1}, "memory data not ready"},
      {{50}, "unknown sub-code"},
      {{1504, 1}, "not a dispatcher item"},
      {{0xFFFF}, "unknown sub-code"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Outcome o = Dispatch(c.r);
    EXPECT_EQ(o.result, 1u);
    // The length bytes are covered too, so a refusal leaves no partial answer behind.
    EXPECT_EQ(o.output, Bytes(512, 0xEE)) << "nothing written";
  }
}

TEST_F(DataRequest, AnswersAreCutToTheClientsLimitAndTheOutput) {
  // A client limit of 4 for 5002: data length 15, then 4 data bytes.
  Request r{5002};
  // The limit counts data bytes only, so 2 + 4 = 6 bytes are written and output[6] keeps its
  // filler.
  r.limit = 4;
  Outcome o = Dispatch(r);
  EXPECT_EQ(o.Length(), 15);
  EXPECT_EQ(o.Data(4), Range(e.identity, 3, 4));
  EXPECT_EQ(o.output[6], 0xEE);
  // An output of 10 bytes for 256: data length 29, then 8 data bytes.
  o = Dispatch(Request{256, 1}, 10);
  ASSERT_EQ(o.result, 0u);
  EXPECT_EQ(o.Length(), 29);
  // The output size includes the two length bytes, which leaves 10 - 2 = 8 for data.
  EXPECT_EQ(o.Data(8), Range(e.thermals[0], 0, 8));
  // An input of 2 bytes has no limit bytes: the data length alone.
  Bytes two = Encode(Request{5050});
  two.resize(2);
  o = Dispatch(two);
  ASSERT_EQ(o.result, 0u);
  EXPECT_EQ(o.Length(), 41);
  EXPECT_EQ(o.output[2], 0xEE);
}

TEST_F(DataRequest, BadInputAnswersNothing) {
  Bytes one = {0x33};
  EXPECT_EQ(Dispatch(one).result, 1u) << "one input byte";
  EXPECT_EQ(Dispatch(Request{151}, 0).result, 1u) << "no output";
  // An output of one byte has no room for the data length: no answer, not an empty success.
  Outcome o = Dispatch(Request{151}, 1);
  EXPECT_EQ(o.result, 1u);
  EXPECT_EQ(o.output[0], 0xEE);
  const Bytes r = Encode(Request{151});
  uint8_t out[8];
  // Each pointer is null in turn while the other arguments stay valid, so each refusal has a
  // single cause.
  EXPECT_EQ(DispatchDataRequest(nullptr, r.data(), 16, out, 8), 1u);
  EXPECT_EQ(DispatchDataRequest(&g_HealthEngine, nullptr, 16, out, 8), 1u);
  EXPECT_EQ(DispatchDataRequest(&g_HealthEngine, r.data(), 16, nullptr, 8), 1u);
}

// Reading this item also writes: the dispatcher sets the stored change counter to 1 whatever it
// held, then answers with the updated record.
TEST_F(DataRequest, TheBladesFirstHalfAlwaysReadsChangeCounterOne) {
  for (uint8_t before : {0, 1, 7, 255}) {
    e.blade.changeCounter = before;
    const Outcome o = Dispatch(Request{2001});
    ASSERT_EQ(o.result, 0u);
    EXPECT_EQ(o.Length(), 4);
    EXPECT_EQ(o.output[2 + 2], 1);
    EXPECT_EQ(e.blade.changeCounter, 1);
    // The range is taken after the call, so it already contains the counter the request changed.
    EXPECT_EQ(o.Data(4), Range(e.blade, 0, 4));
  }
}

// The light's OEM command: NetFn 0x36, command 1, five request bytes {1, sub-op, state, 0, x};
// reply {?, status, state, ?, second}.
class Light : public DataRequest {
 protected:
  // The handler reads completion and the reply bytes when it is called, so a test may change them
  // between requests. It also keeps every request it receives, which lets a test prove that
  // nothing was sent.
  void SetUp() override {
    e.uid.header.control = 0x0001;  // configured
    engine.Controller().On(0x36, 0x01, [this](const Bytes& request) {
      seen.push_back(request);
      return Answer{true, completion, {0, 0, reply_state, 0, reply_second}};
    });
  }
  // Builds a light request that is accepted for actions 1 to 4: instance 1 and byte 10 equal to 1
  // are both required, as the refusal test shows.
  Request Action(uint8_t action) {
    Request r{1503, 1};
    r.byte10 = 1;
    r.byte11 = action;
    return r;
  }
  std::vector<Bytes> seen;
  uint8_t completion = 0, reply_state = 0, reply_second = 0;
};

TEST_F(Light, EachActionSendsItsCommandAndRecordsTheReturnedState) {
  struct Case {
    uint8_t action;
    uint8_t sub_op, state;
  } cases[] = {{1, 2, 1}, {2, 2, 0}, {3, 2, 2}, {4, 1, 0}};
  // Actions 1 to 3 share sub-op 2 and differ in the state byte they send; action 4 uses sub-op 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.action));
    seen.clear();
    // Each action gets its own reply bytes, 0x43 and 0x53 for action 3, so a value left in the
    // record by an earlier action cannot pass.
    reply_state = static_cast<uint8_t>(0x40 + c.action);
    reply_second = static_cast<uint8_t>(0x50 + c.action);
    const Outcome o = Dispatch(Action(c.action));
    ASSERT_EQ(o.result, 0u);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0][0], 1);
    EXPECT_EQ(seen[0][1], c.sub_op);
    // The state byte is checked only for sub-op 2; the table's 0 for action 4 is not compared.
    if (c.sub_op == 2) {
      EXPECT_EQ(seen[0][2], c.state);
    }
    // Reply bytes 2 and 4 land in record bytes 30 and 33. The answer carries bytes 29 to 33, so
    // the client receives the new state in the same exchange.
    const auto* record = reinterpret_cast<const uint8_t*>(&e.uid);
    EXPECT_EQ(record[30], reply_state);
    EXPECT_EQ(record[33], reply_second);
    EXPECT_EQ(o.Length(), 5);
    EXPECT_EQ(o.Data(5), Range(e.uid, 29, 5));
  }
}

TEST_F(Light, RefusedRequestsSendNothingAndFailedCommandsFail) {
  Request wrong_byte10 = Action(1);
  wrong_byte10.byte10 = 2;
  Request wrong_instance = Action(1);
  wrong_instance.instance = 2;
  // Wrong byte 10, an action above the range, one below it, and a wrong instance.
  for (const Request& r : {wrong_byte10, Action(5), Action(0), wrong_instance}) {
    EXPECT_EQ(Dispatch(r).result, 1u);
  }
  // Bit 0 is clear although bits 1 and 2 are set, so the configured check depends on bit 0 and not
  // on a nonzero control word.
  e.uid.header.control = 0x0006;  // not configured
  EXPECT_EQ(Dispatch(Action(1)).result, 1u);
  EXPECT_TRUE(seen.empty());
  e.uid.header.control = 0x0001;
  // A copy of the whole record, so the comparison below catches a change to any byte of it.
  const Bytes before = Range(e.uid, 0, sizeof e.uid);
  // The exchange succeeds but the controller reports an error, and that must fail the request too.
  completion = 0xC1;
  EXPECT_EQ(Dispatch(Action(4)).result, 1u);
  EXPECT_EQ(Range(e.uid, 0, sizeof e.uid), before) << "a failed command changes nothing";
}

// For these items the instance is the structure type and the second byte picks among structures of
// that type, counting from 0. Item 4101 answers the formatted area alone; 4102 answers one string,
// numbered from 1 by byte 10.
TEST_F(DataRequest, SmbiosItemsAnswerTheFormattedPartAndAString) {
  // Type 1 twice (the second with strings), type 17 once.
  const Bytes first = {1, 8, 0x00, 0x01, 1, 2, 3, 0xAA, 0, 0};
  // The length byte 6 covers {1, 6, 1, 1, 1, 2}; the strings follow and are not part of a 4101
  // answer.
  const Bytes second = {1, 6, 0x01, 0x01, 1, 2, 'O', 'r', 'v', 'i', 'k', 0, 'X', '1', 0, 0};
  const Bytes memory = {17, 4, 0x02, 0x01, 0, 0};
  engine.Smbios({first, second, memory});
  Request r{4101, 1, 1};
  Outcome o = Dispatch(r);
  ASSERT_EQ(o.result, 0u);
  EXPECT_EQ(o.Length(), 6);
  EXPECT_EQ(o.Data(6), Bytes(second.begin(), second.begin() + 6));
  // Second byte 0 selects the first type 1 structure, whose formatted area is 8 bytes.
  r = {4101, 1, 0};
  EXPECT_EQ(Dispatch(r).Length(), 8);
  r = {4102, 1, 1, 2};
  o = Dispatch(r);
  ASSERT_EQ(o.result, 0u);
  // The length of a string answer includes its closing zero: "X1" counts 3.
  EXPECT_EQ(o.Length(), 3);
  EXPECT_EQ(o.Data(3), (Bytes{'X', '1', 0}));
  r = {4102, 1, 1, 1};
  EXPECT_EQ(Dispatch(r).Data(6), (Bytes{'O', 'r', 'v', 'i', 'k', 0}));
  r = {4102, 1, 1, 9};  // past the last string: the zero alone
  o = Dispatch(r);
  EXPECT_EQ(o.Length(), 1);
  EXPECT_EQ(o.output[2], 0);
  // The type 17 structure comes third in the table but is not counted, because the position runs
  // over type 1 alone.
  r = {4101, 1, 2};
  EXPECT_EQ(Dispatch(r).result, 1u) << "no third type-1 structure";
  r = {4102, 2, 0, 1};
  EXPECT_EQ(Dispatch(r).result, 1u) << "no type-2 structure";
}

}  // namespace
