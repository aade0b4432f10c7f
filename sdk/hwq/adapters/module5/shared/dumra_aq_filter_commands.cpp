// Switch commands beside the switch's own (dumra_switch.h): a VSI added, the MAC/VLAN filters,
// the other promiscuous forms, and the switch commands that no operation of this system issues
// (their parameters placed as the firmware reads them).
#include "dumra_aq_desc.h"
#include "dumra_commands.h"

namespace {

// Bit 15 is set beside the SEID in the same word: SEID 0x0123 is sent as 0x8123.
constexpr uint16_t kFilterVsiSeidValid = 0x8000;
constexpr uint32_t kFilterVsiInfoBytes = 128;
// Element sizes in bytes; the buffer length of a command is its count times one of these.
constexpr uint32_t kMacVlanBytes = 16, kSwitchRuleBytes = 64;

// Narrows the length to 16 bits, so callers must keep it at or below 0xFFFF. They do so by a check
// or by an 8-bit count.
int32_t DumraSendSwitch(dumra_hw* hw, dumra_aq_desc* desc, void* buffer, uint32_t length,
                        dumra_aq_cmd_details* details) {
  return _HwqDumraSendAqCommand(hw, desc, buffer, static_cast<uint16_t>(length), details);
}

// The reply of an added VSI: its SEID and three reply words.
void DumraVsiReply(const dumra_aq_desc* desc, dumra_vsi_context* ctx) {
  ctx->seid = dumra_desc_get16(desc, 0);
  ctx->reply_word2 = dumra_desc_get16(desc, 2);
  ctx->reply_word4 = dumra_desc_get16(desc, 4);
  ctx->reply_word6 = dumra_desc_get16(desc, 6);
}

// MAC/VLAN filter lists (0x0250/0x0251): count, VSI and the elements.
int32_t DumraFilterList(dumra_hw* hw, uint16_t opcode, uint16_t vsi_seid, const void* list,
                        uint16_t count, uint32_t element_bytes, dumra_aq_cmd_details* details) {
  if (count == 0 || list == nullptr) return DUMRA_ERR_PARAM;
  // Computed in 32 bits so that the limit is tested before the length is narrowed. With 16-byte
  // elements 4095 entries make 65520 bytes and pass; 4096 make 65536 and are refused.
  const uint32_t length = element_bytes * count;
  if (length > 0xFFFF) return DUMRA_ERR_PARAM;
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, opcode);
  dumra_desc_put16(&desc, 0, count);
  dumra_desc_put16(&desc, 2, static_cast<uint16_t>(vsi_seid | kFilterVsiSeidValid));
  dumra_desc_attach(&desc, length, true);
  // The const is cast away because the send takes a plain pointer for both directions; the flags
  // set above mark this buffer as one the device reads.
  return DumraSendSwitch(hw, &desc, const_cast<void*>(list), length, details);
}

// `valid` names the flag bits that the call is about and `flags` gives their new state, so turning
// a mode off sends flags 0 with the valid bit still set.
int32_t DumraVsiPromiscuous(dumra_hw* hw, uint16_t seid, uint16_t flags, uint16_t valid,
                            bool with_vlan, uint16_t vlan, dumra_aq_cmd_details* details) {
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, 0x0254);
  dumra_desc_put16(&desc, 0, flags);
  dumra_desc_put16(&desc, 2, valid);
  dumra_desc_put16(&desc, 4, seid);
  // Bit 15 marks the VLAN as present, which keeps VLAN 0 apart from no VLAN: 100 (0x0064) is sent
  // as 0x8064. Without a VLAN the word stays as the default fill left it.
  if (with_vlan) dumra_desc_put16(&desc, 6, static_cast<uint16_t>(vlan | 0x8000));
  return DumraSendSwitch(hw, &desc, nullptr, 0, details);
}

// 0x025C/0x025D: 64-byte rules read by the device; the data length is set, never 0x0200.
int32_t DumraSwitchRules(dumra_hw* hw, uint16_t opcode, void* rules, uint8_t count,
                         uint16_t value) {
  // No length check is needed beyond this: an 8-bit count allows at most 255 rules, 16320 bytes,
  // which fits the 16-bit data length.
  if (rules == nullptr || count == 0) return DUMRA_ERR_PARAM;
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, opcode);
  // Set by hand because dumra_desc_attach would add the large-buffer flag from nine rules (576
  // bytes) on.
  desc.flags |= DUMRA_AQ_FLAG_BUF | DUMRA_AQ_FLAG_RD;
  desc.datalen = static_cast<uint16_t>(kSwitchRuleBytes * count);
  desc.params[0] = count;
  dumra_desc_put16(&desc, 2, value);
  return DumraSendSwitch(hw, &desc, rules, kSwitchRuleBytes * count, nullptr);
}

// Commands of two 16-bit values (the first non-zero) with two reply words at `reply`.
int32_t DumraPairWithReply(dumra_hw* hw, uint16_t opcode, uint16_t first, uint16_t second,
                           uint32_t reply, uint16_t* out1, uint16_t* out2,
                           dumra_aq_cmd_details* details) {
  // Only the first value is required; a zero `second` is sent as it is.
  if (first == 0) return DUMRA_ERR_PARAM;
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, opcode);
  dumra_desc_put16(&desc, 0, first);
  dumra_desc_put16(&desc, 2, second);
  const int32_t status = DumraSendSwitch(hw, &desc, nullptr, 0, details);
  if (status != 0) return status;
  // The reply offset is a parameter because the two callers differ: 0x0256 answers at bytes 12 and
  // 14, 0x0258 at 4 and 6. Either output may be null.
  dumra_desc_out16(&desc, reply, out1);
  dumra_desc_out16(&desc, reply + 2, out2);
  return 0;
}

}  // namespace

extern "C" {

int32_t dumra_aq_add_vsi(dumra_hw* hw, dumra_vsi_context* ctx, dumra_aq_cmd_details* details) {
  if (ctx == nullptr) return DUMRA_ERR_PARAM;
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, 0x0210);
  // The context is both input and output: these fields must be filled before the call, and its
  // reply fields are written after it.
  dumra_desc_put16(&desc, 0, ctx->uplink_seid);
  desc.params[2] = ctx->connection_type;
  desc.params[4] = ctx->vf_num;
  dumra_desc_put16(&desc, 6, ctx->flags);
  // The device reads 128 bytes from ctx->info, whatever part of it the caller filled.
  dumra_desc_attach(&desc, kFilterVsiInfoBytes, true);
  const int32_t status = DumraSendSwitch(hw, &desc, ctx->info, kFilterVsiInfoBytes, details);
  // On failure the context keeps its former SEID and reply words, so the status must be checked
  // before ctx->seid is used.
  if (status == 0) DumraVsiReply(&desc, ctx);
  return status;
}

int32_t dumra_aq_cmd_0201(dumra_hw* hw, uint16_t first, uint16_t second, uint16_t* out,
                          dumra_aq_cmd_details* details) {
  // The reply word is the result of this command, so unlike most outputs here `out` may not be
  // null.
  if (first == 0 || out == nullptr) return DUMRA_ERR_PARAM;
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, 0x0201);
  dumra_desc_put16(&desc, 0, first);
  dumra_desc_put16(&desc, 2, second);
  const int32_t status = DumraSendSwitch(hw, &desc, nullptr, 0, details);
  if (status == 0) *out = dumra_desc_get16(&desc, 4);
  return status;
}

int32_t dumra_aq_cmd_0202(dumra_hw* hw, uint16_t first, uint16_t second, uint16_t third,
                          dumra_aq_cmd_details* details) {
  if (first == 0) return DUMRA_ERR_PARAM;
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, 0x0202);
  dumra_desc_put16(&desc, 0, first);
  dumra_desc_put16(&desc, 2, second);
  dumra_desc_put16(&desc, 4, third);
  return DumraSendSwitch(hw, &desc, nullptr, 0, details);
}

int32_t dumra_aq_cmd_0203(dumra_hw* hw, bool bit0, bool bit1, bool bit2, uint16_t value,
                          dumra_aq_cmd_details* details) {
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, 0x0203);
  // The three flags become bits 0 to 2 of the first word: bit0 and bit2 together give 5.
  dumra_desc_put16(&desc, 0,
                   static_cast<uint16_t>((bit0 ? 1 : 0) | (bit1 ? 2 : 0) | (bit2 ? 4 : 0)));
  dumra_desc_put16(&desc, 2, value);
  return DumraSendSwitch(hw, &desc, nullptr, 0, details);
}

int32_t dumra_aq_cmd_0204(dumra_hw* hw, void* buffer, uint16_t count, uint8_t* out,
                          dumra_aq_cmd_details* details) {
  // Each entry is 16 bytes. The product is formed in 32 bits, so 4096 entries show up as 65536 and
  // are refused instead of wrapping to 0.
  const uint32_t length = 16u * count;
  if (buffer == nullptr || count == 0 || length > 0xFFFF) return DUMRA_ERR_PARAM;
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, 0x0204);
  // The device fills this buffer, so RD stays clear; it must have room for all `count` entries.
  dumra_desc_attach(&desc, length, false);
  const int32_t status = DumraSendSwitch(hw, &desc, buffer, length, details);
  // Byte 0 of the reply is optional to the caller and is passed on only after a successful send.
  if (status == 0 && out != nullptr) *out = desc.params[0];
  return status;
}

int32_t dumra_aq_cmd_0220(dumra_hw* hw, uint16_t first, uint16_t second, uint16_t third,
                          uint16_t* out) {
  // Here the third value is the one that must be non-zero; the first two may be zero.
  if (third == 0) return DUMRA_ERR_PARAM;
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, 0x0220);
  dumra_desc_put16(&desc, 0, first);
  dumra_desc_put16(&desc, 2, second);
  dumra_desc_put16(&desc, 4, third);
  const int32_t status = DumraSendSwitch(hw, &desc, nullptr, 0, nullptr);
  // The answer comes back in word 0, where `first` was sent.
  if (status == 0) dumra_desc_out16(&desc, 0, out);
  return status;
}

// Flags: bit 0 without an uplink, bit 1 for a PF other than 0 (else bit 2), bit 3 with layer-2
// filtering.
int32_t dumra_aq_cmd_0232(dumra_hw* hw, uint16_t seid, uint16_t* word2, uint16_t* word6,
                          uint16_t* word8, uint16_t* word10, bool* flag,
                          dumra_aq_cmd_details* details) {
  if (seid == 0) return DUMRA_ERR_PARAM;
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, 0x0232);
  dumra_desc_put16(&desc, 0, seid);
  const int32_t status = DumraSendSwitch(hw, &desc, nullptr, 0, details);
  // All outputs are written together after a success or not at all.
  if (status != 0) return status;
  dumra_desc_out16(&desc, 2, word2);
  dumra_desc_out16(&desc, 6, word6);
  dumra_desc_out16(&desc, 8, word8);
  dumra_desc_out16(&desc, 10, word10);
  // The flag is bit 0 of byte 4; the other bits of that byte are dropped. The words around it are
  // copied whole.
  if (flag != nullptr) *flag = (desc.params[4] & 1) != 0;
  return 0;
}

int32_t dumra_aq_add_macvlan(dumra_hw* hw, uint16_t vsi_seid, const dumra_macvlan_element* list,
                             uint16_t count, dumra_aq_cmd_details* details) {
  // Adding and removing differ by the opcode alone, so both keep the same limits: a non-null list
  // of 1 to 4095 elements.
  return DumraFilterList(hw, 0x0250, vsi_seid, list, count, kMacVlanBytes, details);
}

int32_t dumra_aq_remove_macvlan(dumra_hw* hw, uint16_t vsi_seid, const dumra_macvlan_element* list,
                                uint16_t count, dumra_aq_cmd_details* details) {
  return DumraFilterList(hw, 0x0251, vsi_seid, list, count, kMacVlanBytes, details);
}

int32_t dumra_aq_set_vsi_flag8_promiscuous(dumra_hw* hw, uint16_t seid,
                                           dumra_aq_cmd_details* details) {
  // Flag and valid bit are both fixed at 0x8, so this call can turn the mode on but not off.
  return DumraVsiPromiscuous(hw, seid, 0x8, 0x8, false, 0, details);
}

int32_t dumra_aq_set_vsi_vlan_unicast_promiscuous(dumra_hw* hw, uint16_t seid, bool enable,
                                                  uint16_t vlan, dumra_aq_cmd_details* details) {
  // The valid bit is set in both cases, so that a disable names the mode it clears.
  return DumraVsiPromiscuous(hw, seid, enable ? 0x1 : 0, 0x1, true, vlan, details);
}

int32_t dumra_aq_set_vsi_vlan_flag2_promiscuous(dumra_hw* hw, uint16_t seid, bool enable,
                                                uint16_t vlan, dumra_aq_cmd_details* details) {
  // Same scheme as the unicast form, with bit 1 in place of bit 0.
  return DumraVsiPromiscuous(hw, seid, enable ? 0x2 : 0, 0x2, true, vlan, details);
}

int32_t dumra_aq_cmd_0255(dumra_hw* hw, bool with_extra, uint16_t value2, uint16_t value4,
                          uint16_t extra, uint16_t* out12, uint16_t* out14,
                          dumra_aq_cmd_details* details) {
  // The required value is the one at byte 2; `value4` may be zero.
  if (value2 == 0) return DUMRA_ERR_PARAM;
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, 0x0255);
  dumra_desc_put16(&desc, 2, value2);
  dumra_desc_put16(&desc, 4, value4);
  // Word 0 set to 1 tells the firmware that word 6 is in use. Without `with_extra` both stay at
  // the default fill and `extra` is ignored.
  if (with_extra) {
    dumra_desc_put16(&desc, 0, 1);
    dumra_desc_put16(&desc, 6, extra);
  }
  const int32_t status = DumraSendSwitch(hw, &desc, nullptr, 0, details);
  if (status != 0) return status;
  dumra_desc_out16(&desc, 12, out12);
  dumra_desc_out16(&desc, 14, out14);
  return 0;
}

int32_t dumra_aq_cmd_0256(dumra_hw* hw, uint16_t first, uint16_t second, uint16_t* out12,
                          uint16_t* out14, dumra_aq_cmd_details* details) {
  // The reply words are at bytes 12 and 14, clear of the two values sent.
  return DumraPairWithReply(hw, 0x0256, first, second, 12, out12, out14, details);
}

int32_t dumra_aq_cmd_0257(dumra_hw* hw, uint16_t first, uint16_t second, uint8_t count,
                          const uint16_t* list, uint16_t* out4, uint16_t* out6,
                          dumra_aq_cmd_details* details) {
  if (first == 0 || count == 0 || list == nullptr) return DUMRA_ERR_PARAM;
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, 0x0257);
  dumra_desc_put16(&desc, 0, first);
  dumra_desc_put16(&desc, 2, second);
  desc.params[4] = count;
  // At most 255 values of two bytes, 510 in all, so the large-buffer flag is never set here.
  const uint32_t length = 2u * count;
  dumra_desc_attach(&desc, length, true);
  const int32_t status = DumraSendSwitch(hw, &desc, const_cast<uint16_t*>(list), length, details);
  if (status != 0) return status;
  // The reply reuses bytes 4-7, so byte 4 no longer means the count that was sent there.
  dumra_desc_out16(&desc, 4, out4);
  dumra_desc_out16(&desc, 6, out6);
  return 0;
}

int32_t dumra_aq_cmd_0258(dumra_hw* hw, uint16_t first, uint16_t second, uint16_t* out4,
                          uint16_t* out6, dumra_aq_cmd_details* details) {
  // The reply words are at bytes 4 and 6.
  return DumraPairWithReply(hw, 0x0258, first, second, 4, out4, out6, details);
}

int32_t dumra_aq_cmd_0259(dumra_hw* hw, uint16_t first, uint16_t second, uint16_t third,
                          uint16_t* out12, uint16_t* out14, dumra_aq_cmd_details* details) {
  // `second` and `third` may be zero and are sent unchecked.
  if (first == 0) return DUMRA_ERR_PARAM;
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, 0x0259);
  dumra_desc_put16(&desc, 0, first);
  dumra_desc_put16(&desc, 2, second);
  dumra_desc_put16(&desc, 4, third);
  const int32_t status = DumraSendSwitch(hw, &desc, nullptr, 0, details);
  if (status != 0) return status;
  dumra_desc_out16(&desc, 12, out12);
  dumra_desc_out16(&desc, 14, out14);
  return 0;
}

int32_t dumra_aq_cmd_025a(dumra_hw* hw, bool add, const uint8_t* address, uint16_t value6,
                          uint16_t value8, uint16_t value10, uint16_t extra, uint16_t out[4],
                          dumra_aq_cmd_details* details) {
  // Required for both forms, adding and removing.
  if (value10 == 0) return DUMRA_ERR_PARAM;
  dumra_aq_desc desc;
  // One body serves two commands: `add` picks 0x025A, otherwise 0x025B is sent, and `extra` is
  // then ignored.
  dumra_aq_fill_default_desc(&desc, add ? 0x025A : 0x025B);
  // Six bytes are read from the address. A null address leaves bytes 0-5 as the default fill made
  // them.
  if (address != nullptr) std::memcpy(desc.params, address, 6);
  dumra_desc_put16(&desc, 6, value6);
  dumra_desc_put16(&desc, 8, value8);
  dumra_desc_put16(&desc, 10, value10);
  if (add) dumra_desc_put16(&desc, 12, extra);
  const int32_t status = DumraSendSwitch(hw, &desc, nullptr, 0, details);
  if (status != 0 || out == nullptr) return status;
  // The four reply words lie over the address and `value6` that were sent, at bytes 0, 2, 4 and 6.
  // `out` needs room for four words and is untouched after a failure.
  for (uint32_t i = 0; i < 4; ++i) out[i] = dumra_desc_get16(&desc, 2 * i);
  return 0;
}

int32_t dumra_aq_cmd_025c(dumra_hw* hw, void* rules, uint8_t count, uint16_t value) {
  return DumraSwitchRules(hw, 0x025C, rules, count, value);
}

int32_t dumra_aq_cmd_025d(dumra_hw* hw, void* rules, uint8_t count, uint16_t value) {
  return DumraSwitchRules(hw, 0x025D, rules, count, value);
}

}  // extern "C"
