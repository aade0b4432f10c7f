// TLV message builders and readers. A header word carries the id in bits 0-15, the message flag
// in bit 16 and the length in bytes of what follows in bits 20-31; an attribute's payload is
// padded to whole words.
#include <cstring>

#include "pelst_api.h"
#include "pelst_osdep.h"
#include "pelst_tlv_layout.h"

namespace {

// Appends an attribute of `length` payload bytes at the end of the message or nest, with the
// payload given as words (already padded); -2 when the length field would overflow.
int32_t PelstTlvAppend(pelst_tlv_msg* msg, uint16_t id, uint32_t length, const uint32_t* payload,
                       uint32_t payload_words) {
  // The message length counts padded words while the attribute keeps its exact length: six MAC
  // bytes give an attribute length of 6, but the message grows by 4 + 8 = 12. The caller supplies
  // a buffer with room for the growth.
  if (msg == nullptr) return PELST_ERR_BAD_ARGUMENT;
  const uint32_t used = PelstTlvLength(msg[0]);
  const uint32_t grown = used + 4 + payload_words * 4;
  // Checked before the first write, so a refused attribute leaves the message as it was.
  if (grown > PELST_TLV_MAX_LENGTH || length > PELST_TLV_MAX_LENGTH) return PELST_ERR_BAD_ARGUMENT;
  pelst_tlv_msg* attr = msg + 1 + PelstTlvWords(used);
  attr[0] = PelstTlvHeader(id, 0, length);
  for (uint32_t i = 0; i < payload_words; ++i) attr[1 + i] = payload[i];
  // The length is raised last; it is what makes the new attribute part of the message and tells
  // the next append where to write.
  msg[0] = PelstTlvWithLength(msg[0], grown);
  return PELST_SUCCESS;
}

}  // namespace

extern "C" {

// Counts the header word plus the padded payload: a length of 12 gives 4 words.
uint32_t pelst_tlv_msg_words(const pelst_tlv_msg* msg) {
  return 1 + PelstTlvWords(PelstTlvLength(msg[0]));
}

// Must run before the first put, because each append finds its place from the length in msg[0].
int32_t pelst_tlv_msg_init(pelst_tlv_msg* msg, uint16_t id) {
  PELST_DEBUGFUNC();
  if (msg == nullptr) return PELST_ERR_BAD_ARGUMENT;
  msg[0] = PelstTlvHeader(id, PELST_TLV_FLAG_MESSAGE, 0);
  return PELST_SUCCESS;
}

int32_t pelst_tlv_attr_put_null_string(pelst_tlv_msg* msg, uint16_t id, const char* string) {
  PELST_DEBUGFUNC();
  if (msg == nullptr || string == nullptr) return PELST_ERR_BAD_ARGUMENT;
  // The terminator is sent too, since the string rule in pelst_tlv_attr_validate demands a zero as
  // the last byte.
  const size_t length = std::strlen(string) + 1;
  if (length > PELST_TLV_MAX_LENGTH) return PELST_ERR_BAD_ARGUMENT;
  // Starts zeroed because the bytes are ORed in, which also leaves zeros in the padding. Packing
  // puts the first character lowest: "pelst" becomes 0x736C6570 and 0x00000074.
  uint32_t words[PELST_TLV_MAX_LENGTH / 4 + 1] = {};
  for (size_t i = 0; i < length; ++i)
    words[i / 4] |= uint32_t{static_cast<uint8_t>(string[i])} << (8 * (i % 4));
  return PelstTlvAppend(msg, id, static_cast<uint32_t>(length), words,
                        PelstTlvWords(static_cast<uint32_t>(length)));
}

int32_t pelst_tlv_attr_put_mac_vlan(pelst_tlv_msg* msg, uint16_t id, const uint8_t* mac,
                                    uint16_t vlan) {
  PELST_DEBUGFUNC();
  if (msg == nullptr || mac == nullptr) return PELST_ERR_BAD_ARGUMENT;
  // The VLAN rides in the padding after the six MAC bytes.
  const uint32_t words[2] = {
      uint32_t{mac[0]} | uint32_t{mac[1]} << 8 | uint32_t{mac[2]} << 16 | uint32_t{mac[3]} << 24,
      uint32_t{mac[4]} | uint32_t{mac[5]} << 8 | uint32_t{vlan} << 16};
  // The declared length stays 6, which is what the MAC rule accepts, while two words are sent so
  // that the VLAN travels with the address.
  return PelstTlvAppend(msg, id, 6, words, 2);
}

// The attribute's presence is the value; false is expressed by leaving it out.
int32_t pelst_tlv_attr_put_bool(pelst_tlv_msg* msg, uint16_t id) {
  PELST_DEBUGFUNC();
  return PelstTlvAppend(msg, id, 0, nullptr, 0);
}

// Sends the low `size` bytes of value, so a sign-extended negative works as well: -18 with size 1
// is sent as 0xEE. Sizes 1 and 2 still fill a whole word, with the upper bytes masked to zero.
int32_t pelst_tlv_attr_put_value(pelst_tlv_msg* msg, uint16_t id, uint64_t value, uint32_t size) {
  PELST_DEBUGFUNC();
  uint32_t words[2] = {};
  switch (size) {
    case 1:
      words[0] = static_cast<uint32_t>(value & 0xFF);
      break;
    case 2:
      words[0] = static_cast<uint32_t>(value & 0xFFFF);
      break;
    case 4:
      words[0] = static_cast<uint32_t>(value);
      break;
    case 8:
      words[0] = static_cast<uint32_t>(value);
      words[1] = static_cast<uint32_t>(value >> 32);
      break;
    default:
      return PELST_ERR_BAD_ARGUMENT;
  }
  return PelstTlvAppend(msg, id, size, words, size == 8 ? 2 : 1);
}

int32_t pelst_tlv_attr_put_le_struct(pelst_tlv_msg* msg, uint16_t id, const void* data,
                                     uint32_t length) {
  PELST_DEBUGFUNC();
  // Whole words only, so no padding is needed. The largest length that passes is 4092, exactly the
  // 1023 words of the local array.
  if (data == nullptr || length == 0 || length % 4 != 0 || length > PELST_TLV_MAX_LENGTH)
    return PELST_ERR_BAD_ARGUMENT;
  uint32_t words[PELST_TLV_MAX_LENGTH / 4] = {};
  std::memcpy(words, data, length);
  return PelstTlvAppend(msg, id, length, words, length / 4);
}

// Writes an empty header just past the end of the parent and returns it, to be filled with the
// same put functions as a message. The parent's length does not change until
// pelst_tlv_attr_nest_stop, so a put on the parent in between would land on top of the nest.
pelst_tlv_msg* pelst_tlv_attr_nest_start(pelst_tlv_msg* msg, uint16_t id) {
  PELST_DEBUGFUNC();
  if (msg == nullptr) return nullptr;
  const uint32_t used = PelstTlvLength(msg[0]);
  if (used + 4 > PELST_TLV_MAX_LENGTH) return nullptr;
  pelst_tlv_msg* nest = msg + 1 + PelstTlvWords(used);
  nest[0] = PelstTlvHeader(id, 0, 0);
  return nest;
}

int32_t pelst_tlv_attr_nest_stop(pelst_tlv_msg* msg) {
  PELST_DEBUGFUNC();
  if (msg == nullptr) return PELST_ERR_BAD_ARGUMENT;
  const uint32_t used = PelstTlvLength(msg[0]);
  // Finds the nest through the parent's length, which still has the value it had in nest_start.
  const pelst_tlv_msg* nest = msg + 1 + PelstTlvWords(used);
  const uint32_t nested = PelstTlvLength(nest[0]);
  // An empty nest is dropped: the parent keeps its length and the next attribute overwrites the
  // header.
  if (nested == 0) return PELST_SUCCESS;
  if (used + 4 + nested > PELST_TLV_MAX_LENGTH) return PELST_ERR_BAD_ARGUMENT;
  // Adds the nest's header and contents: a parent of 8 bytes and a nest of 12 give 24.
  msg[0] = PelstTlvWithLength(msg[0], used + 4 + nested);
  return PELST_SUCCESS;
}

// `size` is the capacity of the buffer. The terminator comes from the attribute itself, so the
// attribute should have passed the string rule first.
int32_t pelst_tlv_attr_get_null_string(const pelst_tlv_msg* attr, char* string, uint32_t size) {
  PELST_DEBUGFUNC();
  if (attr == nullptr || string == nullptr) return PELST_ERR_BAD_ARGUMENT;
  const uint32_t length = PelstTlvLength(attr[0]);
  if (length > size) return PELST_ERR_BAD_ARGUMENT;
  std::memcpy(string, attr + 1, length);
  return PELST_SUCCESS;
}

// Reads two payload words without looking at the length; the MAC rule, which demands length 6, is
// what ensures they exist.
int32_t pelst_tlv_attr_get_mac_vlan(const pelst_tlv_msg* attr, uint8_t* mac, uint16_t* vlan) {
  PELST_DEBUGFUNC();
  if (attr == nullptr || mac == nullptr || vlan == nullptr) return PELST_ERR_BAD_ARGUMENT;
  for (uint32_t i = 0; i < 6; ++i) mac[i] = static_cast<uint8_t>(attr[1 + i / 4] >> (8 * (i % 4)));
  *vlan = static_cast<uint16_t>(attr[2] >> 16);
  return PELST_SUCCESS;
}

// The stored length must equal `size` exactly. Only that many bytes of the destination are
// written, so a caller reading into a wider variable has to zero it first, as PelstTestCheck does.
int32_t pelst_tlv_attr_get_value(const pelst_tlv_msg* attr, void* value, uint32_t size) {
  PELST_DEBUGFUNC();
  if (attr == nullptr || value == nullptr) return PELST_ERR_BAD_ARGUMENT;
  if (PelstTlvLength(attr[0]) != size) return PELST_ERR_BAD_ARGUMENT;
  const uint32_t bytes = (size == 8 || size == 4 || size == 2) ? size : 1;
  std::memcpy(value, attr + 1, bytes);
  return PELST_SUCCESS;
}

// Copies only on an exact length match, so a structure of another size is refused and not
// truncated.
int32_t pelst_tlv_attr_get_le_struct(const pelst_tlv_msg* attr, void* data, uint32_t length) {
  PELST_DEBUGFUNC();
  if (attr == nullptr || data == nullptr) return PELST_ERR_BAD_ARGUMENT;
  if (PelstTlvLength(attr[0]) != length) return PELST_ERR_BAD_ARGUMENT;
  std::memcpy(data, attr + 1, length);
  return PELST_SUCCESS;
}

}  // extern "C"
