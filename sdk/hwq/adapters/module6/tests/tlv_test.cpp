// TLV messages: the builders' layouts, the readers, the parser against rule tables (with
// attributes that overrun their message), dispatch to handler tables and the self-test message.
#include <gtest/gtest.h>

#include <vector>

#include "switch_rig.h"

namespace switchtest {
namespace {

// Header words written from the message format: id 0-15, flags 16-19, length 20-31.
constexpr uint32_t Hdr(uint32_t id, uint32_t flags, uint32_t length) {
  // Fields are joined without masking, so an argument too wide for its field spills into the next
  // one. Hdr(1, 0, 6) gives 0x00600001.
  return id | flags << 16 | length << 20;
}
// Flag 1 marks a message, so Msg(0x25, 12) is 0x00C10025. Attributes carry flags 0.
constexpr uint32_t Msg(uint32_t id, uint32_t length) { return Hdr(id, 1, length); }

using TlvTest = SwitchRig;

TEST_F(TlvTest, StringAttributeLayout) {
  uint32_t msg[8] = {};
  ASSERT_EQ(pelst_tlv_msg_init(msg, 0x25), 0);
  // A fresh message has length 0, and each put then adds its own size to the first word.
  EXPECT_EQ(msg[0], Msg(0x25, 0));
  ASSERT_EQ(pelst_tlv_attr_put_null_string(msg, 1, "pelst"), 0);
  // The message grows by padded sizes: 4 bytes of attribute header plus the 6 string bytes rounded
  // up to 8 make 12.
  EXPECT_EQ(msg[0], Msg(0x25, 12));
  // The attribute's own length stays exact at 6, five letters and the zero byte, so a reader can
  // tell data from padding.
  EXPECT_EQ(msg[1], Hdr(1, 0, 6));
  EXPECT_EQ(msg[2], 0x736C6570u);  // p e l s
  EXPECT_EQ(msg[3], 0x00000074u);  // t and the zero byte
  // The count includes the message header: one word and 12 / 4 = 3 more.
  EXPECT_EQ(pelst_tlv_msg_words(msg), 4u);
}

TEST_F(TlvTest, MacVlanCarriesTheVlanInThePadding) {
  uint32_t msg[4] = {};
  pelst_tlv_msg_init(msg, 2);
  const uint8_t mac[6] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
  ASSERT_EQ(pelst_tlv_attr_put_mac_vlan(msg, 3, mac, 0x8064), 0);
  EXPECT_EQ(msg[0], Msg(2, 12));
  // The length covers the 6 MAC bytes alone. The VLAN sits in the 2 bytes that pad them to 8, so
  // it is carried without being counted.
  EXPECT_EQ(msg[1], Hdr(3, 0, 6));
  EXPECT_EQ(msg[2], 0x78563412u);
  // The low half holds the last two MAC bytes, 9A and BC, and the high half the VLAN word. Its bit
  // 15 must survive the round trip along with VLAN 100 (0x64).
  EXPECT_EQ(msg[3], 0x8064BC9Au);
  uint8_t back[6] = {};
  uint16_t vlan = 0;
  ASSERT_EQ(pelst_tlv_attr_get_mac_vlan(msg + 1, back, &vlan), 0);
  EXPECT_EQ(0, std::memcmp(back, mac, 6));
  EXPECT_EQ(vlan, 0x8064);
}

TEST_F(TlvTest, ValuesBySizeAndRefusedSizes) {
  uint32_t msg[16] = {};
  pelst_tlv_msg_init(msg, 7);
  // A value wider than the size given is cut to its low bytes, here 0x1234 to 0x34, and still
  // takes a full word.
  EXPECT_EQ(pelst_tlv_attr_put_value(msg, 1, 0x1234, 1), 0);
  EXPECT_EQ(msg[2], 0x34u);
  EXPECT_EQ(pelst_tlv_attr_put_value(msg, 2, 0x123456, 2), 0);
  EXPECT_EQ(msg[4], 0x3456u);
  // Eight bytes take two words, the low one first.
  EXPECT_EQ(pelst_tlv_attr_put_value(msg, 3, 0x1122334455667788, 8), 0);
  EXPECT_EQ(msg[5], Hdr(3, 0, 8));
  EXPECT_EQ(msg[6], 0x55667788u);
  EXPECT_EQ(msg[7], 0x11223344u);
  // A refused put must leave the message as it was; the header is compared because its length
  // decides where the next attribute goes.
  const uint32_t before = msg[0];
  EXPECT_EQ(pelst_tlv_attr_put_value(msg, 4, 1, 3), -2);
  EXPECT_EQ(msg[0], before);
  // Six bytes are not a whole number of 32-bit words, and a structure of that size is refused.
  EXPECT_EQ(pelst_tlv_attr_put_le_struct(msg, 4, msg, 6), -2);
  EXPECT_EQ(pelst_tlv_msg_init(nullptr, 1), -2);
  EXPECT_EQ(pelst_tlv_attr_put_bool(nullptr, 1), -2);
  // A read whose size matches an odd attribute length reads one byte.
  const uint32_t odd[2] = {Hdr(5, 0, 3), 0x00ABCDEF};
  uint32_t value = 0;
  EXPECT_EQ(pelst_tlv_attr_get_value(odd, &value, 3), 0);
  EXPECT_EQ(value, 0xEFu);
  // The size asked for must equal the attribute's length: 4 against 3 fails.
  EXPECT_EQ(pelst_tlv_attr_get_value(odd, &value, 4), -2);
}

TEST_F(TlvTest, EmptyNestAddsNothingAndIsOverwritten) {
  uint32_t msg[8] = {};
  pelst_tlv_msg_init(msg, 0);
  // Starting a nest writes its header at the end of the message, but the message's length does not
  // count it until the nest is stopped with something inside.
  ASSERT_NE(pelst_tlv_attr_nest_start(msg, 12), nullptr);
  ASSERT_EQ(pelst_tlv_attr_nest_stop(msg), 0);
  EXPECT_EQ(msg[0], Msg(0, 0));
  EXPECT_EQ(msg[1], Hdr(12, 0, 0));
  // The empty nest left the length at 0, so this attribute lands on the same word, msg[1], and
  // replaces the nest's header.
  pelst_tlv_attr_put_bool(msg, 5);
  EXPECT_EQ(msg[1], Hdr(5, 0, 0));
  EXPECT_EQ(msg[0], Msg(0, 4));
}

// A handler that records what it was given.
struct Seen {
  int calls = 0;
  // Indexed by attribute id. The pointers lead into the parsed message, so they are of use only
  // while that message exists.
  const pelst_tlv_msg* results[32] = {};
};
// Handlers are plain function pointers and cannot capture a test's state, hence a global that each
// test clears before parsing.
Seen g_seen;
int32_t RecordHandler(pelst_hw*, const pelst_tlv_msg** results, pelst_mbx_info*) {
  ++g_seen.calls;
  for (int i = 0; i < 32; ++i) g_seen.results[i] = results[i];
  return 0;
}
// A row gives id, type and size, and 0xFFFFFFFF ends the table. The size is exact for an integer
// and an upper limit for a string, as the parser cases below show.
constexpr pelst_tlv_attr_rule kRules[] = {{1, PELST_ATTR_UINT, 4},
                                          {2, PELST_ATTR_STRING, 8},
                                          {3, PELST_ATTR_NEST, 0},
                                          {0xFFFFFFFF, 0, 0}};
// The closing record needs a handler too: it receives the messages whose id matches no other
// record.
constexpr pelst_msg_handler kHandlers[] = {
    {5, kRules, RecordHandler}, {0xFFFFFFFF, nullptr, pelst_tlv_msg_error}};

TEST_F(TlvTest, ParserCases) {
  struct Case {
    const char* what;
    std::vector<uint32_t> words;
    int32_t result;
  };
  // Each refused case is meant to break one rule. The string of 12 bytes ends in a zero byte and
  // fits its message, so its limit of 8 is what refuses it. Among the skipped ids, 9 has no rule
  // and 40 lies beyond the 32 result slots; the message's 20 bytes are 4 + 8 + 8.
  const Case cases[] = {
      {"valid", {Msg(5, 8), Hdr(1, 0, 4), 7}, 0},
      {"attribute with the message flag", {Msg(5, 8), Hdr(1, 1, 4), 7}, -2},
      {"length ends inside an attribute", {Msg(5, 6), Hdr(1, 0, 4), 7}, -2},
      {"attribute overruns the message", {Msg(5, 8), Hdr(1, 0, 40), 7}, -2},
      {"string overruns the message", {Msg(5, 8), Hdr(2, 0, 0xFF0), 0x00000074}, -2},
      {"string without zero byte", {Msg(5, 8), Hdr(2, 0, 4), 0x74747474}, -2},
      {"string longer than its rule", {Msg(5, 16), Hdr(2, 0, 12), 0x1, 0x1, 0}, -2},
      {"wrong value size", {Msg(5, 8), Hdr(1, 0, 2), 7}, -2},
      {"unknown ids are skipped", {Msg(5, 20), Hdr(9, 0, 0), Hdr(40, 0, 4), 1, Hdr(1, 0, 4), 2}, 0},
      {"not a message", {Hdr(5, 0, 8), Hdr(1, 0, 4), 7}, -2},
  };
  for (const Case& c : cases) {
    // The message sits at the end of its own allocation: a read past it is caught.
    std::vector<uint32_t> words(c.words);
    g_seen = {};
    EXPECT_EQ(pelst_tlv_msg_parse(pf(), words.data(), &pf()->mbx, kHandlers), c.result) << c.what;
  }
}

TEST_F(TlvTest, LaterAttributeOfTheSameIdReplacesTheFirst) {
  const uint32_t msg[] = {Msg(5, 16), Hdr(1, 0, 4), 1, Hdr(1, 0, 4), 2};
  g_seen = {};
  ASSERT_EQ(pelst_tlv_msg_parse(pf(), msg, &pf()->mbx, kHandlers), 0);
  ASSERT_EQ(g_seen.calls, 1);
  // Word 0 is the message header, words 1-2 the first attribute and words 3-4 the second, so the
  // kept pointer is msg + 3.
  EXPECT_EQ(g_seen.results[1], msg + 3);
  // An attribute that did not arrive leaves a null slot, which a handler has to expect.
  EXPECT_EQ(g_seen.results[2], nullptr);
}

TEST_F(TlvTest, UnknownMessageIdsReachTheCatchAll) {
  const uint32_t with_attr[] = {Msg(77, 4), Hdr(1, 0, 0)};
  hwqtest::ClearDebugLines();
  EXPECT_EQ(pelst_tlv_msg_parse(pf(), with_attr, &pf()->mbx, kHandlers), 0x7FFFFFFF);
  EXPECT_TRUE(hwqtest::Printed("Unknown message ID 77"));
  // Without attributes the result is the same 0x7FFFFFFF, but nothing is printed.
  const uint32_t bare[] = {Msg(78, 0)};
  hwqtest::ClearDebugLines();
  EXPECT_EQ(pelst_tlv_msg_parse(pf(), bare, &pf()->mbx, kHandlers), 0x7FFFFFFF);
  EXPECT_FALSE(hwqtest::Printed("Unknown message ID"));
}

TEST_F(TlvTest, StringReadTakesTheDestinationSize) {
  uint32_t msg[8] = {};
  pelst_tlv_msg_init(msg, 0);
  pelst_tlv_attr_put_null_string(msg, 1, "pelst");
  char small[4];
  // The stored length of 6 counts the zero byte, so a 4-byte destination is refused rather than
  // given a shortened string.
  EXPECT_EQ(pelst_tlv_attr_get_null_string(msg + 1, small, sizeof(small)), -2);
  char fits[6];
  EXPECT_EQ(pelst_tlv_attr_get_null_string(msg + 1, fits, sizeof(fits)), 0);
  EXPECT_STREQ(fits, "pelst");
}

TEST_F(TlvTest, HandlerTableRules) {
  // No table at all counts as valid.
  EXPECT_EQ(pelst_mbx_validate_handlers(nullptr), 0);
  EXPECT_EQ(pelst_mbx_validate_handlers(pelst_vf_msg_handlers), 0);
  EXPECT_EQ(pelst_mbx_validate_handlers(pelst_pf_sm_msg_handlers), 0);
  EXPECT_EQ(pelst_mbx_validate_handlers(pelst_pf_vf_msg_handlers), 0);
  // The second id equals the first. Ids have to rise strictly, so a repeat is refused as well.
  constexpr pelst_msg_handler kFalling[] = {{5, nullptr, RecordHandler},
                                            {5, nullptr, RecordHandler},
                                            {0xFFFFFFFF, nullptr, pelst_tlv_msg_error}};
  EXPECT_EQ(pelst_mbx_validate_handlers(kFalling), -2);
  constexpr pelst_msg_handler kNoHandler[] = {{5, nullptr, nullptr},
                                              {0xFFFFFFFF, nullptr, pelst_tlv_msg_error}};
  EXPECT_EQ(pelst_mbx_validate_handlers(kNoHandler), -2);
  // Id 32 is the first beyond the result slots 0-31. The table is static because a constexpr
  // handler table can only hold the address of an object with static storage.
  static constexpr pelst_tlv_attr_rule kHighId[] = {{32, PELST_ATTR_FLAG, 0}, {0xFFFFFFFF, 0, 0}};
  constexpr pelst_msg_handler kBadRules[] = {{5, kHighId, RecordHandler},
                                             {0xFFFFFFFF, nullptr, pelst_tlv_msg_error}};
  EXPECT_EQ(pelst_mbx_validate_handlers(kBadRules), -2);
  constexpr pelst_msg_handler kNoCatchAll[] = {{0xFFFFFFFF, nullptr, nullptr}};
  EXPECT_EQ(pelst_mbx_validate_handlers(kNoCatchAll), -2);
}

// A mailbox whose enqueue keeps the last message, in place of a real one.
std::vector<uint32_t> g_sent;
// Copies the words, header included, so that a test can examine the reply after the parse has
// returned.
int32_t KeepMessage(pelst_hw*, pelst_mbx_info*, const pelst_tlv_msg* msg) {
  g_sent.assign(msg, msg + pelst_tlv_msg_words(msg));
  return 0;
}

TEST_F(TlvTest, SelfTestMessageAnswersZero) {
  uint32_t msg[128] = {};
  // Bits 1-11 make 0xFFE. Bit 13 is bit 1 of the part from bit 12 up, which describes the nest's
  // contents.
  const uint32_t flags = 0x2FFE;  // attributes 1-11 and a nest holding attribute 1
  ASSERT_EQ(pelst_tlv_msg_test_create(msg, flags), 0);
  pelst_mbx_info mbx = {};
  mbx.ops.enqueue_tx = KeepMessage;
  g_sent.clear();
  ASSERT_EQ(pelst_tlv_msg_parse(pf(), msg, &mbx, pelst_vf_msg_handlers), 0);
  // Message header, header of attribute 13 and the 4-byte result.
  ASSERT_EQ(g_sent.size(), 3u);
  EXPECT_EQ(g_sent[0], Msg(0, 8));
  EXPECT_EQ(g_sent[1], Hdr(13, 0, 4));
  EXPECT_EQ(g_sent[2], 0u);
  // The reply sets the receiver's test result.
  mbx.test_result = 0xAAAA;
  // The 0xAAAA set beforehand would still be there if the reply had not been handled.
  ASSERT_EQ(pelst_tlv_msg_parse(pf(), g_sent.data(), &mbx, pelst_vf_msg_handlers), 0);
  EXPECT_EQ(mbx.test_result, 0u);
}

TEST_F(TlvTest, SelfTestReportsAMismatch) {
  uint32_t msg[128] = {};
  ASSERT_EQ(pelst_tlv_msg_test_create(msg, 1u << 5), 0);
  msg[2] ^= 1;  // attribute 5's value
  pelst_mbx_info mbx = {};
  mbx.ops.enqueue_tx = KeepMessage;
  // The parse itself succeeds: a mismatch is reported in the reply's result word, not in the
  // return value.
  ASSERT_EQ(pelst_tlv_msg_parse(pf(), msg, &mbx, pelst_vf_msg_handlers), 0);
  ASSERT_EQ(g_sent.size(), 3u);
  EXPECT_EQ(static_cast<int32_t>(g_sent[2]), -9);
}

TEST_F(TlvTest, EmptyNestFromFlagsAlone) {
  uint32_t msg[8] = {};
  // 0x1000 sets only the nest's bit 0, which puts no attribute in it, so the nest stays empty and
  // the message keeps length 0.
  ASSERT_EQ(pelst_tlv_msg_test_create(msg, 0x1000), 0);
  EXPECT_EQ(msg[0], Msg(0, 0));
}

TEST_F(TlvTest, NestsInsideNestsAreBounded) {
  // Six nests, each holding the next; the innermost holds attribute 3.
  std::vector<uint32_t> msg;
  const int depth = 6;
  // Six nest headers (24 bytes), the inner attribute's header (4) and its padded value (4) make
  // 32.
  msg.push_back(Msg(0, 4u * depth + 8));
  // Each length covers all that lies deeper: 28 for the outermost nest, then 24, down to 8 for the
  // innermost.
  for (int i = 0; i < depth; ++i) msg.push_back(Hdr(12, 0, 4u * (depth - 1 - i) + 8));
  msg.push_back(Hdr(3, 0, 1));
  msg.push_back(0x87);
  pelst_mbx_info mbx = {};
  mbx.ops.enqueue_tx = KeepMessage;
  g_sent.clear();
  ASSERT_EQ(pelst_tlv_msg_parse(pf(), msg.data(), &mbx, pelst_vf_msg_handlers), 0);
  ASSERT_EQ(g_sent.size(), 3u);
  // The refusal arrives as the reply's result, -2, distinct from the -9 of a mismatched value.
  EXPECT_EQ(static_cast<int32_t>(g_sent[2]), -2);
}

}  // namespace
}  // namespace switchtest
