// The firmware commands of the switch: its configuration, VSI parameters, VEBs and elements,
// VLAN filters, promiscuous flags, the firmware loopback and the register write.
#include <cstring>

#include "dumra_switch.h"

namespace {

constexpr uint16_t kOpGetSwitchConfig = 0x0200, kOpUpdateVsi = 0x0211, kOpGetVsi = 0x0212;
constexpr uint16_t kOpAddVeb = 0x0230, kOpDeleteElement = 0x0243;
constexpr uint16_t kOpAddVlan = 0x0252, kOpRemoveVlan = 0x0253, kOpPromiscuous = 0x0254;
constexpr uint16_t kOpSetLoopback = 0x0618, kOpWriteRegister = 0xFF04;
// Set in the SEID word of the VLAN commands only; the promiscuous and VSI commands send the SEID
// without it.
constexpr uint16_t kVsiSeidValid = 0x8000;
// Size of one VLAN filter element; the caller's array must be packed at this stride.
constexpr uint16_t kVlanElementBytes = 8;

// Copying with memcpy avoids any alignment demand on the parameter bytes and stores the value in
// host byte order. The offset is not checked, so callers must keep the whole value inside the 16
// parameter bytes.
void SwitchPut16(dumra_aq_desc* d, uint32_t at, uint16_t v) { std::memcpy(d->params + at, &v, 2); }
void SwitchPut32(dumra_aq_desc* d, uint32_t at, uint32_t v) { std::memcpy(d->params + at, &v, 4); }
uint16_t SwitchGet16(const dumra_aq_desc* d, uint32_t at) {
  uint16_t v;
  std::memcpy(&v, d->params + at, 2);
  return v;
}

// Sets the buffer flags: RD only when the firmware is to read the host's data, LB only above 512
// bytes. A buffer of exactly 512 bytes is not marked large.
void SwitchBuffer(dumra_aq_desc* desc, uint16_t length, bool to_firmware) {
  desc->flags |= DUMRA_AQ_FLAG_BUF;
  if (to_firmware) desc->flags |= DUMRA_AQ_FLAG_RD;
  if (length > 512) desc->flags |= DUMRA_AQ_FLAG_LB;
}

// Adding and removing differ only in the opcode, so both share this path and its checks.
int32_t SwitchVlanCommand(dumra_hw* hw, uint16_t opcode, uint16_t seid, const void* elements,
                          uint8_t count, dumra_aq_cmd_details* details) {
  if (elements == nullptr || count == 0) return DUMRA_ERR_PARAM;
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, opcode);
  // The 8-bit count keeps this in range: 255 elements make 2040 bytes. From 65 elements on (520
  // bytes) the buffer counts as large.
  const uint16_t length = static_cast<uint16_t>(count * kVlanElementBytes);
  SwitchBuffer(&desc, length, true);
  SwitchPut16(&desc, 0, count);
  // Example: SEID 0x0210 is sent as 0x8210.
  SwitchPut16(&desc, 2, static_cast<uint16_t>(seid | kVsiSeidValid));
  // The cast only meets the send function's non-const parameter; the RD flag marks the buffer as
  // input to the firmware.
  return _HwqDumraSendAqCommand(hw, &desc, const_cast<void*>(elements), length, details);
}

// Word 0 holds the new state and word 2 names the flag concerned. Turning broadcast off therefore
// sends 0 and 0x0004, which sets it apart from a request that does not touch the flag.
int32_t SwitchPromiscuous(dumra_hw* hw, uint16_t seid, uint16_t flag, bool enable,
                          dumra_aq_cmd_details* details) {
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, kOpPromiscuous);
  SwitchPut16(&desc, 0, enable ? flag : 0);
  SwitchPut16(&desc, 2, flag);
  SwitchPut16(&desc, 4, seid);
  return _HwqDumraSendAqCommand(hw, &desc, nullptr, 0, details);
}

}  // namespace

extern "C" {

// Reads the configuration in steps: *start_seid goes in as the place to start and comes back as
// the firmware's word 0, ready to be passed to the next call.
int32_t dumra_aq_get_switch_config(dumra_hw* hw, void* buffer, uint16_t length,
                                   uint16_t* start_seid, dumra_aq_cmd_details* details) {
  if (buffer == nullptr || start_seid == nullptr) return DUMRA_ERR_PARAM;
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, kOpGetSwitchConfig);
  SwitchBuffer(&desc, length, false);
  SwitchPut16(&desc, 0, *start_seid);
  const int32_t status = _HwqDumraSendAqCommand(hw, &desc, buffer, length, details);
  *start_seid = SwitchGet16(&desc, 0);
  return status;
}

// The reply's words replace vsi->seid and the reply_word fields, while vsi->info is the command's
// buffer itself.
int32_t dumra_aq_get_vsi_params(dumra_hw* hw, dumra_vsi_context* vsi) {
  if (vsi == nullptr) return DUMRA_ERR_PARAM;
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, kOpGetVsi);
  desc.flags |= DUMRA_AQ_FLAG_BUF;
  SwitchPut16(&desc, 0, vsi->seid);
  const int32_t status = _HwqDumraSendAqCommand(hw, &desc, vsi->info, sizeof vsi->info, nullptr);
  // After a failed send the SEID and the reply words keep their former values.
  if (status != 0) return status;
  vsi->seid = SwitchGet16(&desc, 0);
  vsi->reply_word2 = SwitchGet16(&desc, 2);
  vsi->reply_word4 = SwitchGet16(&desc, 4);
  vsi->reply_word6 = SwitchGet16(&desc, 6);
  return 0;
}

// Sends the whole info block, so a caller that changes a few fields should first fill it with
// dumra_aq_get_vsi_params.
int32_t dumra_aq_update_vsi_params(dumra_hw* hw, dumra_vsi_context* vsi,
                                   dumra_aq_cmd_details* details) {
  if (vsi == nullptr) return DUMRA_ERR_PARAM;
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, kOpUpdateVsi);
  SwitchBuffer(&desc, sizeof vsi->info, true);
  SwitchPut16(&desc, 0, vsi->seid);
  return _HwqDumraSendAqCommand(hw, &desc, vsi->info, sizeof vsi->info, details);
}

int32_t dumra_aq_add_veb(dumra_hw* hw, uint16_t uplink_seid, uint16_t downlink_seid,
                         uint8_t enabled_tc, uint8_t pf_num, bool l2_filtering, uint16_t* veb_seid,
                         dumra_aq_cmd_details* details) {
  // The two SEIDs must be both zero or both nonzero; a zero pair asks for a VEB with no uplink,
  // which the flags word below marks with bit 0.
  if ((uplink_seid == 0) != (downlink_seid == 0)) return DUMRA_ERR_PARAM;
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, kOpAddVeb);
  SwitchPut16(&desc, 0, uplink_seid);
  SwitchPut16(&desc, 2, downlink_seid);
  desc.params[6] = enabled_tc;
  uint16_t flags = uplink_seid == 0 ? 1 : 0;
  // Exactly one of bits 1 and 2 is set, chosen by pf_num; the number itself is not sent. Example:
  // zero SEIDs, pf_num 0 and l2_filtering give 1 | 4 | 8 = 13.
  flags |= pf_num != 0 ? 2 : 4;
  if (l2_filtering) flags |= 8;
  SwitchPut16(&desc, 4, flags);
  const int32_t status = _HwqDumraSendAqCommand(hw, &desc, nullptr, 0, details);
  // The new SEID is optional for the caller and is stored only on success.
  if (status == 0 && veb_seid != nullptr) *veb_seid = SwitchGet16(&desc, 8);
  return status;
}

int32_t dumra_aq_delete_element(dumra_hw* hw, uint16_t seid, dumra_aq_cmd_details* details) {
  // SEID 0 is refused here and does not reach the firmware.
  if (seid == 0) return DUMRA_ERR_PARAM;
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, kOpDeleteElement);
  SwitchPut16(&desc, 0, seid);
  return _HwqDumraSendAqCommand(hw, &desc, nullptr, 0, details);
}

int32_t dumra_aq_add_vlan(dumra_hw* hw, uint16_t seid, const void* elements, uint8_t count,
                          dumra_aq_cmd_details* details) {
  return SwitchVlanCommand(hw, kOpAddVlan, seid, elements, count, details);
}

int32_t dumra_aq_remove_vlan(dumra_hw* hw, uint16_t seid, const void* elements, uint8_t count,
                             dumra_aq_cmd_details* details) {
  return SwitchVlanCommand(hw, kOpRemoveVlan, seid, elements, count, details);
}

// This wrapper and the next two each change one bit: 0x0001, 0x0002 or 0x0004. The other
// promiscuous flags of the VSI are not named in the command.
int32_t dumra_aq_set_vsi_unicast_promiscuous(dumra_hw* hw, uint16_t seid, bool enable,
                                             dumra_aq_cmd_details* details) {
  return SwitchPromiscuous(hw, seid, 0x0001, enable, details);
}

int32_t dumra_aq_set_vsi_flag2_promiscuous(dumra_hw* hw, uint16_t seid, bool enable,
                                           dumra_aq_cmd_details* details) {
  return SwitchPromiscuous(hw, seid, 0x0002, enable, details);
}

int32_t dumra_aq_set_vsi_broadcast(dumra_hw* hw, uint16_t seid, bool enable,
                                   dumra_aq_cmd_details* details) {
  return SwitchPromiscuous(hw, seid, 0x0004, enable, details);
}

int32_t dumra_aq_set_loopback(dumra_hw* hw, uint16_t value, dumra_aq_cmd_details* details) {
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, kOpSetLoopback);
  SwitchPut16(&desc, 0, value);
  return _HwqDumraSendAqCommand(hw, &desc, nullptr, 0, details);
}

int32_t dumra_aq_write_register(dumra_hw* hw, uint32_t reg, uint64_t value,
                                dumra_aq_cmd_details* details) {
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, kOpWriteRegister);
  SwitchPut32(&desc, 4, reg);
  // The high half goes before the low half, at offsets 8 and 12. Example: 0x1122334455667788 puts
  // 0x11223344 at 8 and 0x55667788 at 12.
  SwitchPut32(&desc, 8, static_cast<uint32_t>(value >> 32));
  SwitchPut32(&desc, 12, static_cast<uint32_t>(value));
  return _HwqDumraSendAqCommand(hw, &desc, nullptr, 0, details);
}

}  // extern "C"
