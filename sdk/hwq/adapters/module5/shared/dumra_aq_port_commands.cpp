// The firmware commands of the port beside the link status (dumra_link.h): the start preparation,
// PHY capabilities, link settings, MAC configuration, event mask; the element-buffer commands of
// the scheduler; and the port commands that no operation of this system issues.
#include "dumra_aq_desc.h"
#include "dumra_commands.h"

namespace {

// Written with 1 by dumra_aq_cmd_0110 once its command has been sent.
constexpr uint32_t kPortPrepareRegister = 0x12A500;
// This size is above 512 bytes, the limit beyond which the switch and capability commands mark a
// buffer as large, so the query that uses it sets DUMRA_AQ_FLAG_LB as well.
constexpr uint16_t kPhyCapabilityBytes = 536;
// Compared with hw->aq.last_send_status, not with the int32_t status that the send function
// returns.
constexpr uint16_t kFirmwareNotSupported = 5;

// Single way out for the port commands. The length is narrowed to 16 bits, so a caller must stay
// at or below 65535; the ones here pass 0, 536 or a value that is already uint16_t.
int32_t DumraSendLink(dumra_hw* hw, dumra_aq_desc* desc, void* buffer, uint32_t length,
                      dumra_aq_cmd_details* details) {
  return _HwqDumraSendAqCommand(hw, desc, buffer, static_cast<uint16_t>(length), details);
}

// Serves commands whose only input is the opcode. The descriptor is local, so its reply parameters
// are gone on return and the caller learns only the status.
int32_t DumraSendBare(dumra_hw* hw, uint16_t opcode, dumra_aq_cmd_details* details) {
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, opcode);
  return DumraSendLink(hw, &desc, nullptr, 0, details);
}

// 0x0614 and 0x0616 read a 48-bit value: 32 bits at param 0, 16 above them at param 4.
int32_t DumraRead48(dumra_hw* hw, uint16_t opcode, uint64_t* value, dumra_aq_cmd_details* details) {
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, opcode);
  // The reply comes back in the same descriptor, so the parameters read below are the firmware's
  // answer to this command.
  const int32_t status = DumraSendLink(hw, &desc, nullptr, 0, details);
  // On failure, or with a null value, nothing is stored. Example: 0x0012 at param 4 and 0x34567890
  // at param 0 give 0x001234567890; widening to 64 bits before the shift keeps the upper part.
  if (status == 0 && value != nullptr)
    *value = uint64_t{dumra_desc_get16(&desc, 4)} << 32 | dumra_desc_get32(&desc, 0);
  return status;
}

// Shared layout of 0x0400 and 0x0410: 16-bit words at offsets 0 and 4 and one byte at offset 8.
// The bytes between them stay as the default fill left them.
int32_t DumraPortTriple(dumra_hw* hw, uint16_t opcode, uint16_t first, uint16_t second,
                        uint8_t third, dumra_aq_cmd_details* details) {
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, opcode);
  dumra_desc_put16(&desc, 0, first);
  dumra_desc_put16(&desc, 4, second);
  desc.params[8] = third;
  return DumraSendLink(hw, &desc, nullptr, 0, details);
}

// Doubles as the list of accepted opcodes: false means the opcode is not an element-buffer
// command, and *to_device is then left untouched. For an accepted opcode it tells whether the host
// supplies the buffer (true) or the firmware fills it (false).
bool DumraElementOpcodeReadsBuffer(uint16_t opcode, bool* to_device) {
  switch (opcode) {
    case 0x0406:
    case 0x0407:
    case 0x0413:
    case 0x0414:
    case 0x0415:
    case 0x0416:
    case 0x0417:
      *to_device = true;
      return true;
    case 0x0408:
    case 0x040A:
    case 0x0418:
    case 0x0419:
    case 0x041A:
      *to_device = false;
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" {

int32_t dumra_aq_cmd_0110(dumra_hw* hw, dumra_aq_cmd_details* details) {
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, 0x0110);
  desc.params[0] = 2;
  const int32_t status = DumraSendLink(hw, &desc, nullptr, 0, details);
  // The register is written whether or not the command succeeded; the status returned is still
  // that of the command.
  dumra_wr32(hw, kPortPrepareRegister, 1);
  return status;
}

int32_t dumra_aq_cmd_0301(dumra_hw* hw, uint8_t value, bool high_bit, uint8_t* out,
                          dumra_aq_cmd_details* details) {
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, 0x0301);
  desc.params[0] = value;
  // Only bit 7 of the second parameter byte is used; without high_bit the byte keeps its default.
  if (high_bit) desc.params[1] = 0x80;
  const int32_t status = DumraSendLink(hw, &desc, nullptr, 0, details);
  // The reply reuses parameter byte 0, which held the request value, so it is meaningful only
  // after a successful send.
  if (status == 0 && out != nullptr) *out = desc.params[0];
  return status;
}

int32_t dumra_aq_cmd_0302(dumra_hw* hw, dumra_aq_cmd_details* details) {
  return DumraSendBare(hw, 0x0302, details);
}

int32_t dumra_aq_cmd_0400(dumra_hw* hw, uint16_t first, uint16_t second, uint8_t third,
                          dumra_aq_cmd_details* details) {
  return DumraPortTriple(hw, 0x0400, first, second, third, details);
}

int32_t dumra_aq_cmd_0410(dumra_hw* hw, uint16_t first, uint16_t second, uint8_t third,
                          dumra_aq_cmd_details* details) {
  return DumraPortTriple(hw, 0x0410, first, second, third, details);
}

// Common path of the fixed-size wrappers below. Opcodes 0x0413, 0x0414, 0x0415 and 0x0417 have no
// wrapper here and are reached by calling this function with an explicit length.
int32_t dumra_aq_element_buffer_command(dumra_hw* hw, uint16_t seid, void* buffer, uint16_t length,
                                        uint16_t opcode, dumra_aq_cmd_details* details) {
  bool to_device = false;
  // Rejects an unknown opcode, a null buffer or a zero length before a descriptor is built, so
  // nothing is sent in these cases.
  if (!DumraElementOpcodeReadsBuffer(opcode, &to_device) || buffer == nullptr || length == 0)
    return DUMRA_ERR_PARAM;
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, opcode);
  dumra_desc_put16(&desc, 0, seid);
  // The direction comes from the opcode table and not from the caller, so a new opcode must be put
  // in the right group there.
  dumra_desc_attach(&desc, length, to_device);
  desc.datalen = length;
  return DumraSendLink(hw, &desc, buffer, length, details);
}

int32_t dumra_aq_cmd_0406(dumra_hw* hw, uint16_t seid, void* buffer,
                          dumra_aq_cmd_details* details) {
  return dumra_aq_element_buffer_command(hw, seid, buffer, 64, 0x0406, details);
}
int32_t dumra_aq_cmd_0407(dumra_hw* hw, uint16_t seid, void* buffer,
                          dumra_aq_cmd_details* details) {
  return dumra_aq_element_buffer_command(hw, seid, buffer, 32, 0x0407, details);
}
int32_t dumra_aq_cmd_0408(dumra_hw* hw, uint16_t seid, void* buffer,
                          dumra_aq_cmd_details* details) {
  return dumra_aq_element_buffer_command(hw, seid, buffer, 64, 0x0408, details);
}
int32_t dumra_aq_cmd_040a(dumra_hw* hw, uint16_t seid, void* buffer,
                          dumra_aq_cmd_details* details) {
  return dumra_aq_element_buffer_command(hw, seid, buffer, 32, 0x040A, details);
}
int32_t dumra_aq_cmd_0416(dumra_hw* hw, uint16_t seid, void* buffer,
                          dumra_aq_cmd_details* details) {
  return dumra_aq_element_buffer_command(hw, seid, buffer, 64, 0x0416, details);
}
int32_t dumra_aq_cmd_0418(dumra_hw* hw, uint16_t seid, void* buffer,
                          dumra_aq_cmd_details* details) {
  return dumra_aq_element_buffer_command(hw, seid, buffer, 64, 0x0418, details);
}
int32_t dumra_aq_cmd_0419(dumra_hw* hw, uint16_t seid, void* buffer,
                          dumra_aq_cmd_details* details) {
  // The one wrapper with a 68-byte buffer; the others use 64 or 32, so a buffer sized for its
  // neighbours is four bytes short here.
  return dumra_aq_element_buffer_command(hw, seid, buffer, 68, 0x0419, details);
}
int32_t dumra_aq_cmd_041a(dumra_hw* hw, uint16_t seid, void* buffer,
                          dumra_aq_cmd_details* details) {
  return dumra_aq_element_buffer_command(hw, seid, buffer, 32, 0x041A, details);
}

int32_t dumra_aq_cmd_041c(dumra_hw* hw, dumra_aq_cmd_details* details) {
  return DumraSendBare(hw, 0x041C, details);
}

int32_t dumra_aq_cmd_0500(dumra_hw* hw, uint8_t* low4, uint8_t* low6,
                          dumra_aq_cmd_details* details) {
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, 0x0500);
  const int32_t status = DumraSendLink(hw, &desc, nullptr, 0, details);
  // Only the low four bits of the first byte and the low six of the second are handed out; a reply
  // byte of 0xA3 gives 3 through low4. Either pointer may be null.
  if (low4 != nullptr) *low4 = desc.params[0] & 0x0F;
  if (low6 != nullptr) *low6 = desc.params[1] & 0x3F;
  return status;
}

int32_t dumra_aq_cmd_0501(dumra_hw* hw, uint8_t first, uint8_t second,
                          dumra_aq_cmd_details* details) {
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, 0x0501);
  desc.params[0] = first;
  desc.params[1] = second;
  return DumraSendLink(hw, &desc, nullptr, 0, details);
}

// Queries the PHY record into a caller buffer of at least 536 bytes, as the length sent is fixed.
int32_t dumra_aq_get_phy_capabilities(dumra_hw* hw, bool qualified, bool report_capabilities,
                                      void* capabilities, dumra_aq_cmd_details* details) {
  if (capabilities == nullptr) return DUMRA_ERR_PARAM;
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, 0x0600);
  // Bit 0 carries qualified and bit 1 report_capabilities, so both set give 3.
  dumra_desc_put32(&desc, 0, (qualified ? 1u : 0u) | (report_capabilities ? 2u : 0u));
  // DUMRA_AQ_FLAG_RD stays unset because the firmware fills this buffer instead of reading it.
  desc.flags |= DUMRA_AQ_FLAG_BUF | DUMRA_AQ_FLAG_LB;
  int32_t status = DumraSendLink(hw, &desc, capabilities, kPhyCapabilityBytes, details);
  // This firmware code replaces whatever status the send returned, so callers can tell an unknown
  // PHY from other failures.
  if (hw->aq.last_send_status == kFirmwareNotSupported) status = DUMRA_ERR_UNKNOWN_PHY;
  if (report_capabilities) std::memcpy(&hw->phy_types, capabilities, 4);
  return status;
}

int32_t dumra_aq_set_link_settings(dumra_hw* hw, const uint8_t* request,
                                   dumra_aq_cmd_details* details) {
  if (request == nullptr) return DUMRA_ERR_PARAM;
  // An FPGA platform reports success without sending anything. The null check comes first, so a
  // missing request is an error there too.
  if (hw->is_fpga) return 0;
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, 0x0601);
  // The request is the raw parameter area, copied whole; the caller must lay out all 16 bytes as
  // the command expects.
  std::memcpy(desc.params, request, sizeof desc.params);
  return DumraSendLink(hw, &desc, nullptr, 0, details);
}

int32_t dumra_aq_set_mac_config(dumra_hw* hw, uint16_t max_frame_size, bool crc_enable,
                                uint8_t pacing, dumra_aq_cmd_details* details) {
  if (max_frame_size == 0) return DUMRA_ERR_PARAM;
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, 0x0603);
  dumra_desc_put16(&desc, 0, max_frame_size);
  // Pacing is cut to four bits and placed in bits 3 to 6, with the CRC switch in bit 2. Example:
  // pacing 5 with CRC on gives 0x28 | 0x04 = 0x2C.
  desc.params[2] = static_cast<uint8_t>((pacing & 0x0F) << 3 | (crc_enable ? 0x04 : 0));
  return DumraSendLink(hw, &desc, nullptr, 0, details);
}

int32_t dumra_aq_cmd_0605(dumra_hw* hw, bool flag, dumra_aq_cmd_details* details) {
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, 0x0605);
  // Bit 1 is set in both cases and flag adds bit 2, so the byte is 0x02 or 0x06.
  desc.params[0] = static_cast<uint8_t>(0x02 | (flag ? 0x04 : 0));
  return DumraSendLink(hw, &desc, nullptr, 0, details);
}

int32_t dumra_aq_set_event_mask(dumra_hw* hw, uint16_t mask, dumra_aq_cmd_details* details) {
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, 0x0613);
  // The mask sits at offset 8, not at the start of the parameters as in most commands here.
  dumra_desc_put16(&desc, 8, mask);
  return DumraSendLink(hw, &desc, nullptr, 0, details);
}

int32_t dumra_aq_cmd_0614_get(dumra_hw* hw, uint64_t* value, dumra_aq_cmd_details* details) {
  return DumraRead48(hw, 0x0614, value, details);
}

// Mirrors the layout that DumraRead48 reads. Bits 48 to 63 of value are dropped by the 16-bit cast
// without an error.
int32_t dumra_aq_cmd_0614_set(dumra_hw* hw, uint64_t value, dumra_aq_cmd_details* details) {
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, 0x0614);
  dumra_desc_put32(&desc, 0, static_cast<uint32_t>(value));
  dumra_desc_put16(&desc, 4, static_cast<uint16_t>(value >> 32));
  return DumraSendLink(hw, &desc, nullptr, 0, details);
}

int32_t dumra_aq_cmd_0616(dumra_hw* hw, uint64_t* value, dumra_aq_cmd_details* details) {
  return DumraRead48(hw, 0x0616, value, details);
}

int32_t dumra_aq_cmd_0622(dumra_hw* hw, uint8_t value, dumra_aq_cmd_details* details) {
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, 0x0622);
  desc.params[0] = value;
  return DumraSendLink(hw, &desc, nullptr, 0, details);
}

}  // extern "C"
