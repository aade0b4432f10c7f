// The self-test message: attributes of every kind with fixed values, optionally nested, checked
// by the receiver, which answers with the result.
#include <cstring>

#include "pelst_api.h"
#include "pelst_osdep.h"
#include "pelst_tlv_layout.h"

namespace {

constexpr uint8_t kPelstTestMac[6] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
constexpr uint16_t kPelstTestVlan = 0xFED;
constexpr uint32_t kPelstTestStruct[2] = {0x12345678, 0x9ABCDEF0};
constexpr uint32_t kPelstTestResultAttr = 13;
constexpr uint32_t kPelstTestNestAttr = 12;

// The value attributes 3-10: size and value.
struct PelstTestValue {
  uint32_t size;
  uint64_t value;
};
// Indexed by attribute id minus 3. The negative values are stored as 64-bit patterns and cut to
// their size when sent and when compared.
constexpr PelstTestValue kPelstTestValues[8] = {
    {1, 0x87},
    {2, 0x8765},
    {4, 0x87654321},
    {8, 0xFEDCBA9876543210},
    {1, static_cast<uint64_t>(int64_t{-18})},
    {2, static_cast<uint64_t>(int64_t{-4660})},
    {4, static_cast<uint64_t>(int64_t{-19093112})},
    {8, 0xEDCBA98765432110},
};

// Bits 1 to 11 of flags choose the attributes of this level, and the bits from 12 up are the flags
// of a nest. For example 0x2004 puts the MAC attribute here and, with 0x2004 >> 12 = 2, the string
// in the nest. The first failure stops the rest.
int32_t PelstTestPut(pelst_tlv_msg* msg, uint32_t flags) {
  int32_t result = PELST_SUCCESS;
  if (flags & (1u << 1)) result = pelst_tlv_attr_put_null_string(msg, 1, "pelst");
  if (result == 0 && (flags & (1u << 2)))
    result = pelst_tlv_attr_put_mac_vlan(msg, 2, kPelstTestMac, kPelstTestVlan);
  for (uint32_t id = 3; id <= 10 && result == 0; ++id)
    if (flags & (1u << id))
      result = pelst_tlv_attr_put_value(msg, static_cast<uint16_t>(id),
                                        kPelstTestValues[id - 3].value,
                                        kPelstTestValues[id - 3].size);
  if (result == 0 && (flags & (1u << 11)))
    result = pelst_tlv_attr_put_le_struct(msg, 11, kPelstTestStruct, sizeof(kPelstTestStruct));
  // The shift by 12 ends the recursion. With 0x1000 alone the nest gets flag bit 0, which selects
  // nothing, and nest_stop drops it again.
  if (result == 0 && flags >= 0x1000) {
    pelst_tlv_msg* nest = pelst_tlv_attr_nest_start(msg, kPelstTestNestAttr);
    if (nest == nullptr) return PELST_ERR_BAD_ARGUMENT;
    result = PelstTestPut(nest, flags >> 12);
    // Closed after the contents are complete, inner nests included, because the parent grows by
    // the nest's final length.
    if (result == 0) result = pelst_tlv_attr_nest_stop(msg);
  }
  return result;
}

// Checks the present attributes 1-11 and follows nest 12; 0, -9 or the first read failure.
int32_t PelstTestCheck(const pelst_tlv_msg** results, uint32_t depth) {
  if (const pelst_tlv_msg* attr = results[1]) {
    char text[80] = {};
    const int32_t read = pelst_tlv_attr_get_null_string(attr, text, sizeof(text));
    if (read != 0) return read;
    // Six bytes include the terminator, so a longer string that starts with the same text is a
    // mismatch.
    if (std::memcmp(text, "pelst", 6) != 0) return PELST_ERR_VALUE_MISMATCH;
  }
  if (const pelst_tlv_msg* attr = results[2]) {
    uint8_t mac[6];
    uint16_t vlan = 0;
    const int32_t read = pelst_tlv_attr_get_mac_vlan(attr, mac, &vlan);
    if (read != 0) return read;
    if (std::memcmp(mac, kPelstTestMac, 6) != 0 || vlan != kPelstTestVlan)
      return PELST_ERR_VALUE_MISMATCH;
  }
  for (uint32_t id = 3; id <= 10; ++id) {
    const pelst_tlv_msg* attr = results[id];
    if (attr == nullptr) continue;
    const PelstTestValue& expected = kPelstTestValues[id - 3];
    // Zeroed because a short attribute fills only the low bytes, and the whole variable is
    // compared below.
    uint64_t value = 0;
    const int32_t read = pelst_tlv_attr_get_value(attr, &value, expected.size);
    if (read != 0) return read;
    // Size 8 is separate because shifting a 64-bit value by 64 is undefined. For -18 with size 1
    // the mask is 0xFF and the expected value 0xEE.
    const uint64_t mask =
        expected.size == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * expected.size)) - 1;
    if (value != (expected.value & mask)) return PELST_ERR_VALUE_MISMATCH;
  }
  if (const pelst_tlv_msg* attr = results[11]) {
    uint32_t words[2];
    const int32_t read = pelst_tlv_attr_get_le_struct(attr, words, sizeof(words));
    if (read != 0) return read;
    if (std::memcmp(words, kPelstTestStruct, sizeof(words)) != 0) return PELST_ERR_VALUE_MISMATCH;
  }
  if (const pelst_tlv_msg* nest = results[kPelstTestNestAttr]) {
    // Nests come from the peer: follow only a bounded number inside one another.
    if (depth >= PELST_TLV_MAX_NEST_DEPTH) return PELST_ERR_BAD_ARGUMENT;
    // Each level has its own result array, so the parent's pointers stay intact. The nest's extent
    // was already checked when its parent was parsed; this parse checks the attributes within it.
    // Counting from depth 0, four nests are followed and a fifth is refused.
    const pelst_tlv_msg* nested[PELST_TLV_RESULTS];
    const int32_t parsed = pelst_tlv_attr_parse(nest, nested, pelst_tlv_test_rules);
    if (parsed != 0) return parsed;
    return PelstTestCheck(nested, depth + 1);
  }
  return PELST_SUCCESS;
}

}  // namespace

extern "C" {

// Id 0 is the test message in the VF and PF-from-VF handler tables. The caller's buffer must hold
// whatever attributes flags select.
int32_t pelst_tlv_msg_test_create(pelst_tlv_msg* msg, uint32_t flags) {
  PELST_DEBUGFUNC();
  const int32_t result = pelst_tlv_msg_init(msg, 0);
  if (result != 0) return result;
  return PelstTestPut(msg, flags);
}

// Serves both ends of the test. A message with attribute 13 is an answer and is only recorded in
// test_result; anything else is checked and answered. Not answering an answer keeps the two sides
// from replying to each other forever.
int32_t pelst_tlv_msg_test(pelst_hw* hw, const pelst_tlv_msg** results, pelst_mbx_info* mbx) {
  PELST_DEBUGFUNC();
  if (const pelst_tlv_msg* reply = results[kPelstTestResultAttr])
    return pelst_tlv_attr_get_value(reply, &mbx->test_result, sizeof(mbx->test_result));

  const int32_t outcome = PelstTestCheck(results, 0);
  // Exactly enough for the message header, the attribute header and one value word.
  pelst_tlv_msg answer[3];
  pelst_tlv_msg_init(answer, 0);
  // A negative outcome travels as its 32-bit pattern, so -9 is sent as 0xFFFFFFF7.
  pelst_tlv_attr_put_value(answer, kPelstTestResultAttr, static_cast<uint32_t>(outcome), 4);
  return mbx->ops.enqueue_tx ? mbx->ops.enqueue_tx(hw, mbx, answer) : PELST_NOT_IMPLEMENTED;
}

}  // extern "C"
