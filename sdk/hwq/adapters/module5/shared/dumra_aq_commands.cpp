// The firmware commands that the open and the NVM layer send: version, PF context, resource
// ownership, NVM read, erase and update, and the register read.
#include <cstring>

#include "dumra_api.h"

namespace {

// Each opcode goes to dumra_aq_fill_default_desc, after which a function writes its parameter
// bytes, sends the descriptor and reads the reply out of the same descriptor. The three NVM
// opcodes take the shared path through DumraNvmCommand.
constexpr uint16_t kOpGetVersion = 0x0001;
constexpr uint16_t kOpSetPfContext = 0x0004;
constexpr uint16_t kOpRequestResource = 0x0008;
constexpr uint16_t kOpReleaseResource = 0x0009;
constexpr uint16_t kOpReadNvm = 0x0701;
constexpr uint16_t kOpEraseNvm = 0x0702;
constexpr uint16_t kOpUpdateNvm = 0x0703;
constexpr uint16_t kOpReadRegister = 0xFF03;
// NVM offsets must fit in 24 bits: 0xFFFFFF is the last one accepted, 0x1000000 is refused.
constexpr uint32_t kNvmOffsetLimit = 0x1000000;
// Compared with hw->aq.last_send_status after a resource request; it marks the failed send whose
// reply still holds a time.
constexpr uint16_t kFirmwareBusy = 12;

// Copied by memcpy so that `at` needs no alignment; the bytes land in host order. The caller keeps
// `at` + 2 within the parameter bytes.
void PutU16(dumra_aq_desc* d, uint32_t at, uint16_t v) {
  std::memcpy(d->params + at, &v, 2);
}
void PutU32(dumra_aq_desc* d, uint32_t at, uint32_t v) {
  std::memcpy(d->params + at, &v, 4);
}
uint16_t GetU16(const dumra_aq_desc* d, uint32_t at) {
  uint16_t v;
  std::memcpy(&v, d->params + at, 2);
  return v;
}
uint32_t GetU32(const dumra_aq_desc* d, uint32_t at) {
  uint32_t v;
  std::memcpy(&v, d->params + at, 4);
  return v;
}

// The three NVM commands share one parameter layout.
int32_t DumraNvmCommand(dumra_hw* hw, uint16_t opcode, uint8_t module_pointer, uint32_t offset,
                        uint16_t length, void* data, bool last_command,
                        dumra_aq_cmd_details* details) {
  // Checked before the descriptor is built, so a refused offset sends nothing.
  if (offset >= kNvmOffsetLimit) return DUMRA_ERR_PARAM;
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, opcode);
  // Bit 0 of byte 0 marks the last command of a sequence.
  if (last_command) desc.params[0] |= 1;
  desc.params[1] = module_pointer;
  PutU16(&desc, 2, length);
  PutU32(&desc, 4, offset);
  // Erase passes no data: its length then travels in parameter bytes 2-3 alone, and the send gets
  // a buffer length of 0. A read sets the buffer flag without RD, since the device fills the
  // buffer; an update adds RD because the device reads it.
  if (data != nullptr) {
    desc.flags |= DUMRA_AQ_FLAG_BUF;
    if (opcode == kOpUpdateNvm) desc.flags |= DUMRA_AQ_FLAG_RD;
    // 512 bytes still go unmarked, 513 set the flag.
    if (length > 512) desc.flags |= DUMRA_AQ_FLAG_LB;
  }
  return _HwqDumraSendAqCommand(hw, &desc, data, data != nullptr ? length : 0, details);
}

}  // namespace

extern "C" {

int32_t dumra_aq_get_firmware_version(dumra_hw* hw, uint16_t* fw_major, uint16_t* fw_minor,
                                      uint32_t* fw_build, uint16_t* api_major,
                                      uint16_t* api_minor, dumra_aq_cmd_details* details) {
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, kOpGetVersion);
  const int32_t status = _HwqDumraSendAqCommand(hw, &desc, nullptr, 0, details);
  // A failed send leaves every output as the caller had it.
  if (status != 0) return status;
  const uint16_t major = GetU16(&desc, 8), minor = GetU16(&desc, 10);
  const uint16_t amajor = GetU16(&desc, 12);
  // Not const, because it may be raised below. Firmware 4.40 with interface 1.1 gives 1.2, while
  // firmware 4.1 stays at 1.1. The correction needs all four version pointers: a caller that
  // leaves one out gets the minor number as reported.
  uint16_t aminor = GetU16(&desc, 14);
  // Firmware newer than 4.1 reports interface 1.1 for what it serves as 1.2.
  if (fw_major != nullptr && fw_minor != nullptr && api_major != nullptr && api_minor != nullptr &&
      amajor == 1 && aminor == 1 && (major > 4 || (major == 4 && minor > 1)))
    aminor = 2;
  if (fw_build != nullptr) *fw_build = GetU32(&desc, 4);
  if (fw_major != nullptr) *fw_major = major;
  if (fw_minor != nullptr) *fw_minor = minor;
  if (api_major != nullptr) *api_major = amajor;
  if (api_minor != nullptr) *api_minor = aminor;
  return 0;
}

int32_t dumra_aq_set_pf_context(dumra_hw* hw, uint8_t pf_id, dumra_aq_cmd_details* details) {
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, kOpSetPfContext);
  desc.params[0] = pf_id;
  return _HwqDumraSendAqCommand(hw, &desc, nullptr, 0, details);
}

int32_t dumra_aq_request_resource(dumra_hw* hw, uint16_t resource, uint16_t access,
                                  uint8_t number, uint64_t* time_left,
                                  dumra_aq_cmd_details* details) {
  DUMRA_DEBUGFUNC("dumra_aq_request_resource");
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, kOpRequestResource);
  PutU16(&desc, 0, resource);
  PutU16(&desc, 2, access);
  // The 8-bit number is widened, so bytes 9-11 are written as zero.
  PutU32(&desc, 8, number);
  const int32_t status = _HwqDumraSendAqCommand(hw, &desc, nullptr, 0, details);
  // The time is stored on success and also when the firmware answers busy, so that a refused
  // caller can learn how long to wait. After other failures *time_left keeps its old value.
  if (time_left != nullptr &&
      (status == 0 || hw->aq.last_send_status == kFirmwareBusy))
    *time_left = GetU32(&desc, 4);
  return status;
}

int32_t dumra_aq_release_resource(dumra_hw* hw, uint16_t resource, uint8_t number,
                                  dumra_aq_cmd_details* details) {
  DUMRA_DEBUGFUNC("dumra_aq_release_resource");
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, kOpReleaseResource);
  // Resource and number sit at the same offsets as in the request; the access word has no
  // counterpart here.
  PutU16(&desc, 0, resource);
  PutU32(&desc, 8, number);
  return _HwqDumraSendAqCommand(hw, &desc, nullptr, 0, details);
}

int32_t dumra_aq_read_nvm(dumra_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t length,
                          void* data, bool last_command, dumra_aq_cmd_details* details) {
  DUMRA_DEBUGFUNC("dumra_aq_read_nvm");
  return DumraNvmCommand(hw, kOpReadNvm, module_pointer, offset, length, data, last_command,
                         details);
}

int32_t dumra_aq_erase_nvm(dumra_hw* hw, uint8_t module_pointer, uint32_t offset,
                           uint16_t length, bool last_command, dumra_aq_cmd_details* details) {
  DUMRA_DEBUGFUNC("dumra_aq_erase_nvm");
  return DumraNvmCommand(hw, kOpEraseNvm, module_pointer, offset, length, nullptr, last_command,
                         details);
}

int32_t dumra_aq_update_nvm(dumra_hw* hw, uint8_t module_pointer, uint32_t offset,
                            uint16_t length, void* data, bool last_command,
                            dumra_aq_cmd_details* details) {
  DUMRA_DEBUGFUNC("dumra_aq_update_nvm");
  return DumraNvmCommand(hw, kOpUpdateNvm, module_pointer, offset, length, data, last_command,
                         details);
}

int32_t dumra_aq_read_register(dumra_hw* hw, uint32_t reg, uint64_t* value,
                               dumra_aq_cmd_details* details) {
  if (value == nullptr) return DUMRA_ERR_PARAM;
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, kOpReadRegister);
  PutU32(&desc, 4, reg);
  const int32_t status = _HwqDumraSendAqCommand(hw, &desc, nullptr, 0, details);
  // Bytes 8-11 hold the high half and 12-15 the low half: 1 and 2 give 0x100000002. The cast must
  // come before the shift, as shifting a 32-bit value by 32 is undefined. On failure *value is
  // left alone.
  if (status == 0) *value = static_cast<uint64_t>(GetU32(&desc, 8)) << 32 | GetU32(&desc, 12);
  return status;
}

}  // extern "C"
