// The firmware commands of the NVM configuration fields and of the UDP tunnel table.
#include <cstring>

#include "dumra_api.h"

namespace {

constexpr uint16_t kOpReadNvmConfig = 0x0704, kOpWriteNvmConfig = 0x0705;
constexpr uint16_t kOpAddUdpTunnel = 0x0B00, kOpDelUdpTunnel = 0x0B01;

void DumraConfigPut16(dumra_aq_desc* d, uint32_t at, uint16_t v) {
  std::memcpy(d->params + at, &v, 2);
}

// Sets the flags from the direction and the length: a 600-byte write gets all three, a 100-byte
// read just the buffer flag. It leaves the length itself to the send call.
void DumraConfigBuffer(dumra_aq_desc* desc, uint16_t length, bool to_firmware) {
  desc->flags |= DUMRA_AQ_FLAG_BUF;
  if (to_firmware) desc->flags |= DUMRA_AQ_FLAG_RD;
  if (length > 512) desc->flags |= DUMRA_AQ_FLAG_LB;
}

}  // namespace

extern "C" {

int32_t dumra_aq_read_nvm_config(dumra_hw* hw, uint8_t flags, void* data, uint16_t length,
                                 uint32_t field_id, uint16_t* count,
                                 dumra_aq_cmd_details* details) {
  // The command has no form without a buffer, so a null or empty one is refused before anything is
  // sent.
  if (data == nullptr || length == 0) return DUMRA_ERR_PARAM;
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, kOpReadNvmConfig);
  DumraConfigBuffer(&desc, length, false);
  // The 8-bit flags are widened to a word, which clears byte 1.
  DumraConfigPut16(&desc, 0, flags);
  DumraConfigPut16(&desc, 4, static_cast<uint16_t>(field_id));
  // The upper half of the field id is sent only when bit 1 of `flags` is set. Id 0x00020005 gives
  // words 5 and 2 with the bit, 5 and 0 without it.
  DumraConfigPut16(&desc, 6, (flags & 2) != 0 ? static_cast<uint16_t>(field_id >> 16) : 0);
  const int32_t status = _HwqDumraSendAqCommand(hw, &desc, data, length, details);
  // The reply's count is in bytes 2-3, low byte first: 0x05, 0x01 reads as 261. A caller that
  // doesn't need it passes null.
  if (status == 0 && count != nullptr)
    *count = static_cast<uint16_t>(desc.params[2] | desc.params[3] << 8);
  return status;
}

int32_t dumra_aq_write_nvm_config(dumra_hw* hw, uint8_t flags, void* data, uint16_t length,
                                  uint16_t count, dumra_aq_cmd_details* details) {
  if (data == nullptr || length == 0) return DUMRA_ERR_PARAM;
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, kOpWriteNvmConfig);
  DumraConfigBuffer(&desc, length, true);
  DumraConfigPut16(&desc, 0, flags);
  // The count takes bytes 2-3, the same place where the read command returns its own.
  DumraConfigPut16(&desc, 2, count);
  return _HwqDumraSendAqCommand(hw, &desc, data, length, details);
}

int32_t dumra_aq_add_udp_tunnel(dumra_hw* hw, uint16_t port, uint8_t type, uint8_t* index,
                                dumra_aq_cmd_details* details) {
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, kOpAddUdpTunnel);
  DumraConfigPut16(&desc, 0, port);
  desc.params[5] = type;
  const int32_t status = _HwqDumraSendAqCommand(hw, &desc, nullptr, 0, details);
  // The index comes back in byte 2, the byte in which dumra_aq_del_udp_tunnel sends it, so a
  // caller keeps this value to delete the entry later.
  if (status == 0 && index != nullptr) *index = desc.params[2];
  return status;
}

int32_t dumra_aq_del_udp_tunnel(dumra_hw* hw, uint8_t index, dumra_aq_cmd_details* details) {
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, kOpDelUdpTunnel);
  desc.params[2] = index;
  return _HwqDumraSendAqCommand(hw, &desc, nullptr, 0, details);
}

}  // extern "C"
