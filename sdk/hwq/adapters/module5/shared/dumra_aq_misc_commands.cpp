// The remaining firmware commands: the host driver's version, the post-update command, messages
// to virtual functions, the alternate RAM, and the commands of the 0x09xx, 0x0Axx and 0xFFxx
// groups that no operation of this system issues.
#include "dumra_aq_desc.h"
#include "dumra_commands.h"

namespace {

constexpr uint32_t kHostVersionTextBytes = 32;
constexpr uint16_t kFirmwareNoUpdate = 3;
// Compared with the queue's last send status in dumra_aq_cmd_0720, which turns it into an error
// code of its own.
constexpr uint32_t kAltRamLargeDwords = 128;

// The length is cut to 16 bits. Callers pass a 16-bit length already, or a dword count limited so
// that its bytes fit.
int32_t DumraSendMisc(dumra_hw* hw, dumra_aq_desc* desc, void* buffer, uint32_t length,
                      dumra_aq_cmd_details* details) {
  return _HwqDumraSendAqCommand(hw, desc, buffer, static_cast<uint16_t>(length), details);
}

// 0x0901/0x0903: a dword array at an alternate-RAM address; flags 0x1400 both ways.
int32_t DumraAltRamIndirect(dumra_hw* hw, uint16_t opcode, uint32_t address, uint32_t* dwords,
                            uint32_t count) {
  // 0xFFFF / 4 is 16383 dwords, or 65532 bytes: the largest whole number of dwords whose byte
  // length fits 16 bits.
  if (dwords == nullptr || count == 0 || count > 0xFFFF / 4) return DUMRA_ERR_PARAM;
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, opcode);
  dumra_desc_put32(&desc, 0, address);
  // The parameter counts dwords, whereas the send below takes bytes.
  dumra_desc_put32(&desc, 4, count);
  desc.flags |= DUMRA_AQ_FLAG_BUF | DUMRA_AQ_FLAG_RD;
  // 128 dwords are exactly 512 bytes and stay unmarked; 129 make 516 and set the flag. This is the
  // same limit that dumra_desc_attach applies.
  if (count > kAltRamLargeDwords) desc.flags |= DUMRA_AQ_FLAG_LB;
  return DumraSendMisc(hw, &desc, dwords, 4 * count, nullptr);
}

// 0x0A02-0x0A04: a buffer read by the device, the first argument in bits 2-3 of param 0, and
// `count` 16-bit values from param 2 (all of them non-zero); the reply's data length.
int32_t DumraBufferWithValues(dumra_hw* hw, uint16_t opcode, uint8_t first, void* buffer,
                              uint16_t length, const uint16_t* values, uint32_t count,
                              bool values_required, uint16_t* data_length,
                              dumra_aq_cmd_details* details) {
  if (buffer == nullptr || length == 0) return DUMRA_ERR_PARAM;
  // The loop condition includes `values_required`, so the check is skipped altogether when zero is
  // allowed. It runs before the descriptor is built, and one zero among several refuses the whole
  // command.
  for (uint32_t i = 0; values_required && i < count; ++i)
    if (values[i] == 0) return DUMRA_ERR_PARAM;
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, opcode);
  // Only the low two bits of `first` survive: 3 gives 0x0C, and 5 gives 0x04, the same as 1.
  desc.params[0] = static_cast<uint8_t>((first & 3) << 2);
  // Values go to bytes 2, 4 and 6 in turn; the callers pass one or three.
  for (uint32_t i = 0; i < count; ++i) dumra_desc_put16(&desc, 2 + 2 * i, values[i]);
  dumra_desc_attach(&desc, length, true);
  const int32_t status = DumraSendMisc(hw, &desc, buffer, length, details);
  // Read from the descriptor after the send, so it is the length found there then and not the
  // argument.
  if (status == 0 && data_length != nullptr) *data_length = desc.datalen;
  return status;
}

// Shared by the 0x0Axx commands whose single parameter is byte 0; callers turn their flag into
// that byte.
int32_t DumraSendFlagByte(dumra_hw* hw, uint16_t opcode, uint8_t value,
                          dumra_aq_cmd_details* details) {
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, opcode);
  desc.params[0] = value;
  return DumraSendMisc(hw, &desc, nullptr, 0, details);
}

}  // namespace

extern "C" {

// The text after the four version bytes ends at its first byte that is 0 or above 0x7F, and is
// sent for at most 32 bytes.
int32_t dumra_aq_report_host_version(dumra_hw* hw, const dumra_host_version* version,
                                     dumra_aq_cmd_details* details) {
  if (version == nullptr) return DUMRA_ERR_PARAM;
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, 0x0002);
  std::memcpy(desc.params, version->numbers, 4);
  uint16_t length = 0;
  // The bound is tested first, so a full 32-byte text needs no terminator and is not read past its
  // end. The text "1.2" gives 3; the closing zero is not sent.
  while (length < kHostVersionTextBytes && version->text[length] != 0 &&
         (version->text[length] & 0x80) == 0)
    ++length;
  // With no usable text the version numbers are still sent, without a buffer or its flags.
  if (length == 0) return DumraSendMisc(hw, &desc, nullptr, 0, details);
  dumra_desc_attach(&desc, length, true);
  return DumraSendMisc(hw, &desc, const_cast<uint8_t*>(version->text), length, details);
}

int32_t dumra_aq_cmd_0720(dumra_hw* hw, dumra_aq_cmd_details* details) {
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, 0x0720);
  const int32_t status = DumraSendMisc(hw, &desc, nullptr, 0, details);
  // Both conditions are needed: last_send_status is consulted only for a failed send. Other
  // failures are returned unchanged.
  if (status != 0 && hw->aq.last_send_status == kFirmwareNoUpdate) return DUMRA_ERR_NVM_NO_UPDATE;
  return status;
}

int32_t dumra_aq_send_message(dumra_hw* hw, uint16_t vf, uint32_t cookie_high, uint32_t cookie_low,
                              void* message, uint16_t length, dumra_aq_cmd_details* details) {
  // An empty message is valid and may come with a null pointer.
  if (length != 0 && message == nullptr) return DUMRA_ERR_PARAM;
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, 0x0802);
  // The function number is widened to fill all of bytes 0-3.
  dumra_desc_put32(&desc, 0, vf);
  // The cookies have fields of their own in the descriptor, outside the parameter bytes.
  desc.cookie_high = cookie_high;
  desc.cookie_low = cookie_low;
  desc.datalen = length;
  // For length 0 no buffer flag is set, and the send gets null even if the caller passed a
  // pointer.
  if (length != 0) dumra_desc_attach(&desc, length, true);
  return DumraSendMisc(hw, &desc, length != 0 ? message : nullptr, length, details);
}

int32_t dumra_aq_write_alt_ram(dumra_hw* hw, uint32_t address1, uint32_t value1, uint32_t address2,
                               uint32_t value2) {
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, 0x0900);
  // Two address and value pairs in one command: addresses at bytes 0 and 8, values at 4 and 12.
  // Both pairs are sent on every call.
  dumra_desc_put32(&desc, 0, address1);
  dumra_desc_put32(&desc, 4, value1);
  dumra_desc_put32(&desc, 8, address2);
  dumra_desc_put32(&desc, 12, value2);
  return DumraSendMisc(hw, &desc, nullptr, 0, nullptr);
}

int32_t dumra_aq_write_alt_ram_indirect(dumra_hw* hw, uint32_t address, uint32_t* dwords,
                                        uint32_t count) {
  // Subject to the limits of DumraAltRamIndirect: a non-null array of 1 to 16383 dwords.
  return DumraAltRamIndirect(hw, 0x0901, address, dwords, count);
}

int32_t dumra_aq_read_alt_ram(dumra_hw* hw, uint32_t address1, uint32_t address2, uint32_t* value1,
                              uint32_t* value2) {
  // The first value is required and the second optional, though `address2` is sent either way.
  if (value1 == nullptr) return DUMRA_ERR_PARAM;
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, 0x0902);
  dumra_desc_put32(&desc, 0, address1);
  dumra_desc_put32(&desc, 8, address2);
  // Bytes 4 and 12 are left free in the request: the values come back there, in the layout that
  // dumra_aq_write_alt_ram uses.
  const int32_t status = DumraSendMisc(hw, &desc, nullptr, 0, nullptr);
  if (status != 0) return status;
  *value1 = dumra_desc_get32(&desc, 4);
  if (value2 != nullptr) *value2 = dumra_desc_get32(&desc, 12);
  return 0;
}

int32_t dumra_aq_read_alt_ram_indirect(dumra_hw* hw, uint32_t address, uint32_t* dwords,
                                       uint32_t count) {
  // The caller's array receives the data here, so it must hold `count` dwords.
  return DumraAltRamIndirect(hw, 0x0903, address, dwords, count);
}

int32_t dumra_aq_cmd_0904(dumra_hw* hw, uint8_t value, bool* out) {
  if (out == nullptr) return DUMRA_ERR_PARAM;
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, 0x0904);
  dumra_desc_put16(&desc, 0, value);
  const int32_t status = DumraSendMisc(hw, &desc, nullptr, 0, nullptr);
  // The answer is bit 1 of word 0, the word that carried `value` in the request. *out keeps its
  // old value when the send fails.
  if (status == 0) *out = (dumra_desc_get16(&desc, 0) & 0x2) != 0;
  return status;
}

int32_t dumra_aq_cmd_0905(dumra_hw* hw, uint8_t value) {
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, 0x0905);
  // Written as a word, so byte 1 is cleared.
  dumra_desc_put16(&desc, 0, value);
  return DumraSendMisc(hw, &desc, nullptr, 0, nullptr);
}

int32_t dumra_aq_cmd_0906(dumra_hw* hw) {
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, 0x0906);
  return DumraSendMisc(hw, &desc, nullptr, 0, nullptr);
}

int32_t dumra_aq_cmd_0a00(dumra_hw* hw, uint8_t first, uint8_t second, void* buffer,
                          uint16_t length, uint16_t* out2, uint16_t* out4,
                          dumra_aq_cmd_details* details) {
  if (buffer == nullptr || length == 0) return DUMRA_ERR_PARAM;
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, 0x0A00);
  // `second` takes bits 0-1 and `first` bits 2-3: first 2 with second 1 gives 0x09. Higher bits of
  // either are dropped.
  desc.params[0] = static_cast<uint8_t>((second & 3) | (first & 3) << 2);
  // The device fills this buffer, so RD is not set.
  dumra_desc_attach(&desc, length, false);
  desc.datalen = length;
  const int32_t status = DumraSendMisc(hw, &desc, buffer, length, details);
  if (status != 0) return status;
  // Both reply words are optional and are written only after a success.
  dumra_desc_out16(&desc, 2, out2);
  dumra_desc_out16(&desc, 4, out4);
  return 0;
}

int32_t dumra_aq_cmd_0a01(dumra_hw* hw, bool flag, dumra_aq_cmd_details* details) {
  // The flag is inverted on the way: true sends 0 and false sends 1, unlike 0x0A05 and 0x0A09.
  return DumraSendFlagByte(hw, 0x0A01, flag ? 0 : 1, details);
}

int32_t dumra_aq_cmd_0a02(dumra_hw* hw, uint8_t first, void* buffer, uint16_t length,
                          uint16_t value, uint16_t* data_length, dumra_aq_cmd_details* details) {
  // Passing the address of the parameter is enough, since the helper copies the value into the
  // descriptor before it sends.
  return DumraBufferWithValues(hw, 0x0A02, first, buffer, length, &value, 1, true, data_length,
                               details);
}

int32_t dumra_aq_cmd_0a03(dumra_hw* hw, uint8_t first, void* buffer, uint16_t length,
                          uint16_t value2, uint16_t value4, uint16_t value6, uint16_t* data_length,
                          dumra_aq_cmd_details* details) {
  // The order sets the place: bytes 2, 4 and 6. All three must be non-zero, or the helper refuses
  // the call.
  const uint16_t values[3] = {value2, value4, value6};
  return DumraBufferWithValues(hw, 0x0A03, first, buffer, length, values, 3, true, data_length,
                               details);
}

int32_t dumra_aq_cmd_0a04(dumra_hw* hw, uint8_t first, void* buffer, uint16_t length,
                          uint16_t value, uint16_t* data_length, dumra_aq_cmd_details* details) {
  // The one command of this group that accepts a zero value; hence the false.
  return DumraBufferWithValues(hw, 0x0A04, first, buffer, length, &value, 1, false, data_length,
                               details);
}

int32_t dumra_aq_cmd_0a05(dumra_hw* hw, bool flag, dumra_aq_cmd_details* details) {
  // True sends 1 here, the reverse of 0x0A01.
  return DumraSendFlagByte(hw, 0x0A05, flag ? 1 : 0, details);
}

int32_t dumra_aq_cmd_0a06(dumra_hw* hw, dumra_aq_cmd_details* details) {
  // No choice for the caller: byte 0 is fixed at 1.
  return DumraSendFlagByte(hw, 0x0A06, 1, details);
}

int32_t dumra_aq_cmd_0a07(dumra_hw* hw, void* buffer, uint16_t length,
                          dumra_aq_cmd_details* details) {
  if (buffer == nullptr || length == 0) return DUMRA_ERR_PARAM;
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, 0x0A07);
  desc.flags |= DUMRA_AQ_FLAG_BUF;
  return DumraSendMisc(hw, &desc, buffer, length, details);
}

int32_t dumra_aq_cmd_0a08(dumra_hw* hw, void* buffer, uint16_t length,
                          dumra_aq_cmd_details* details) {
  if (buffer == nullptr || length == 0) return DUMRA_ERR_PARAM;
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, 0x0A08);
  // The length is given twice: in parameter bytes 2-3 and as the buffer length of the send.
  dumra_desc_put16(&desc, 2, length);
  dumra_desc_attach(&desc, length, true);
  return DumraSendMisc(hw, &desc, buffer, length, details);
}

int32_t dumra_aq_cmd_0a09(dumra_hw* hw, bool flag, dumra_aq_cmd_details* details) {
  return DumraSendFlagByte(hw, 0x0A09, flag ? 1 : 0, details);
}

int32_t dumra_aq_cmd_ff07(dumra_hw* hw, uint32_t value0, uint32_t value8, uint32_t value12,
                          uint32_t* out4, dumra_aq_cmd_details* details) {
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, 0xFF07);
  // The three inputs skip bytes 4-7, where the reply value is read after a successful send.
  dumra_desc_put32(&desc, 0, value0);
  dumra_desc_put32(&desc, 8, value8);
  dumra_desc_put32(&desc, 12, value12);
  const int32_t status = DumraSendMisc(hw, &desc, nullptr, 0, details);
  if (status == 0 && out4 != nullptr) *out4 = dumra_desc_get32(&desc, 4);
  return status;
}

int32_t dumra_aq_cmd_ff08(dumra_hw* hw, uint8_t value0, uint8_t value1, uint32_t value4,
                          void* buffer, uint16_t length, uint16_t* data_length, uint8_t* out1,
                          uint32_t* out4, dumra_aq_cmd_details* details) {
  if (buffer == nullptr || length == 0) return DUMRA_ERR_PARAM;
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, 0xFF08);
  desc.params[0] = value0;
  desc.params[1] = value1;
  dumra_desc_put32(&desc, 4, value4);
  // Marks the buffer as one the device fills; it must hold `length` bytes.
  dumra_desc_attach(&desc, length, false);
  desc.datalen = length;
  const int32_t status = DumraSendMisc(hw, &desc, buffer, length, details);
  if (status != 0) return status;
  // The descriptor's data length is read back after the send and can differ from `length`.
  if (data_length != nullptr) *data_length = desc.datalen;
  // Byte 1 and bytes 4-7 carried `value1` and `value4` in the request and are read again as reply
  // values. Each output may be null.
  if (out1 != nullptr) *out1 = desc.params[1];
  if (out4 != nullptr) *out4 = dumra_desc_get32(&desc, 4);
  return 0;
}

}  // extern "C"
