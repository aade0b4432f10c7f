// The TLV parser: attributes checked against a rule table and indexed by id, and messages
// dispatched to the handler table entry of their id. Every attribute must lie wholly inside its
// message before any of it is read: the words come from a VF or the switch manager.
#include "pelst_api.h"
#include "pelst_osdep.h"
#include "pelst_tlv_layout.h"

extern "C" {

// Gives success for a match, PELST_NOT_IMPLEMENTED for an id without a rule, and
// PELST_ERR_BAD_ARGUMENT for a malformed attribute. The payload must already be known to lie
// inside the message, which pelst_tlv_attr_parse checks before calling.
int32_t pelst_tlv_attr_validate(const pelst_tlv_msg* attr, const pelst_tlv_attr_rule* rules) {
  PELST_DEBUGFUNC();
  if (attr == nullptr || rules == nullptr) return PELST_ERR_BAD_ARGUMENT;
  const uint32_t header = attr[0];
  if ((PelstTlvFlags(header) & PELST_TLV_FLAG_MESSAGE) != 0) return PELST_ERR_BAD_ARGUMENT;
  // The scan needs rules in ascending id order. It cannot run off the table, because the end entry
  // 0xFFFFFFFF is above any 16-bit id.
  const uint32_t id = PelstTlvId(header);
  while (rules->id < id) ++rules;
  if (rules->id != id) return PELST_NOT_IMPLEMENTED;

  const uint32_t length = PelstTlvLength(header);
  const uint8_t* payload = reinterpret_cast<const uint8_t*>(attr + 1);
  switch (rules->kind) {
    case PELST_ATTR_STRING:
      // The empty case is tested first, since payload[length - 1] would otherwise index before the
      // payload. The rule's length is a maximum that includes the terminator.
      if (length == 0 || payload[length - 1] != 0 || length > rules->length)
        return PELST_ERR_BAD_ARGUMENT;
      return PELST_SUCCESS;
    case PELST_ATTR_MAC:
      return length == 6 ? PELST_SUCCESS : PELST_ERR_BAD_ARGUMENT;
    case PELST_ATTR_FLAG:
      return length == 0 ? PELST_SUCCESS : PELST_ERR_BAD_ARGUMENT;
    case PELST_ATTR_UINT:
    case PELST_ATTR_SINT:
      return length == rules->length ? PELST_SUCCESS : PELST_ERR_BAD_ARGUMENT;
    case PELST_ATTR_STRUCT:
      return (length % 4 == 0 && length == rules->length) ? PELST_SUCCESS : PELST_ERR_BAD_ARGUMENT;
    case PELST_ATTR_NEST:
      // Only the word alignment is checked here; the contents are checked when a reader parses the
      // nest as a message of its own.
      return length % 4 == 0 ? PELST_SUCCESS : PELST_ERR_BAD_ARGUMENT;
    default:
      return PELST_ERR_BAD_ARGUMENT;
  }
}

// Fills PELST_TLV_RESULTS slots with pointers into msg, so they live no longer than the message.
// Absent attributes stay null, and of two valid attributes with one id the later wins.
int32_t pelst_tlv_attr_parse(const pelst_tlv_msg* msg, const pelst_tlv_msg** results,
                             const pelst_tlv_attr_rule* rules) {
  PELST_DEBUGFUNC();
  if (msg == nullptr || results == nullptr) return PELST_ERR_BAD_ARGUMENT;
  for (uint32_t i = 0; i < PELST_TLV_RESULTS; ++i) results[i] = nullptr;
  const uint32_t length = PelstTlvLength(msg[0]);
  if (length == 0) return PELST_SUCCESS;
  if (rules == nullptr) {
    // Without rules slot 0 holds the message itself, header included, which is how
    // pelst_tlv_msg_error gets at the id.
    results[0] = msg;
    return PELST_SUCCESS;
  }
  uint32_t walked = 0;
  while (walked < length) {
    // The attribute's header and its padded payload must end inside the message.
    if (length - walked < 4) return PELST_ERR_BAD_ARGUMENT;
    const pelst_tlv_msg* attr = msg + 1 + walked / 4;
    // Includes the header and padding: a payload of 6 bytes takes 4 + 8 = 12.
    const uint32_t size = 4 + 4 * PelstTlvWords(PelstTlvLength(attr[0]));
    if (size > length - walked) return PELST_ERR_BAD_ARGUMENT;
    walked += size;
    const uint32_t id = PelstTlvId(attr[0]);
    // An id beyond the result array is stepped over, not refused; walked has already moved past
    // it.
    if (id >= PELST_TLV_RESULTS) continue;
    const int32_t valid = pelst_tlv_attr_validate(attr, rules);
    if (valid < 0) return valid;
    if (valid == PELST_SUCCESS) results[id] = attr;
  }
  return walked == length ? PELST_SUCCESS : PELST_ERR_BAD_ARGUMENT;
}

int32_t pelst_tlv_msg_parse(pelst_hw* hw, const pelst_tlv_msg* msg, pelst_mbx_info* mbx,
                            const pelst_msg_handler* handlers) {
  PELST_DEBUGFUNC();
  if (msg == nullptr || handlers == nullptr) return PELST_ERR_BAD_ARGUMENT;
  if ((PelstTlvFlags(msg[0]) & PELST_TLV_FLAG_MESSAGE) == 0) return PELST_ERR_BAD_ARGUMENT;
  const uint32_t id = PelstTlvId(msg[0]);
  // The handler table must be in ascending id order and close with 0xFFFFFFFF, which stops this
  // scan.
  const pelst_msg_handler* entry = handlers;
  while (entry->id < id) ++entry;
  // An unknown id falls through to the end entry, whose null rules and error handler take the
  // message.
  if (entry->id != id)
    while (entry->id != 0xFFFFFFFF) ++entry;
  const pelst_tlv_msg* results[PELST_TLV_RESULTS];
  const int32_t parsed = pelst_tlv_attr_parse(msg, results, entry->rules);
  if (parsed < 0) return parsed;
  if (entry->handler == nullptr) return PELST_NOT_IMPLEMENTED;
  return entry->handler(hw, results, mbx);
}

int32_t pelst_tlv_msg_error(pelst_hw*, const pelst_tlv_msg** results, pelst_mbx_info*) {
  // Slot 0 is null when the unknown message had no payload, because the parser returns before
  // filling it.
  if (results[0] != nullptr)
    PELST_DEBUGOUT("%s: Unknown message ID %u\n", __func__, PelstTlvId(results[0][0]));
  return PELST_NOT_IMPLEMENTED;
}

}  // extern "C"
