// Writing to the manageability firmware through the host-interface RAM: the
// byte checksum, the enable check, the RAM write with a running sum, the
// command header and the DHCP information.
#include <cstring>

#include "hwq_services.h"
#include "sorvel_mng.h"

extern "C" {

uint8_t sorvel_calculate_checksum(const uint8_t* buffer, uint32_t length) {
  SORVEL_DEBUGFUNC();
  if (buffer == nullptr) return 0;
  uint8_t sum = 0;
  for (uint32_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + buffer[i]);
  return static_cast<uint8_t>(0 - sum);
}

int32_t sorvel_mng_enable_host_if_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (!hw->mac.arc_subsystem_valid) {
    SORVEL_DEBUGOUT("ARC subsystem not valid.\n");
    return SORVEL_ERR_HOST_INTERFACE_COMMAND;
  }
  uint32_t hicr = sorvel_read_reg(hw, SORVEL_HICR);
  if ((hicr & SORVEL_HICR_EN) == 0) {
    SORVEL_DEBUGOUT("SORVEL_HOST_EN bit disabled.\n");
    return SORVEL_ERR_HOST_INTERFACE_COMMAND;
  }
  // The firmware must have taken the previous command before the RAM may be
  // written again.
  for (uint32_t i = 0; i < SORVEL_MNG_ENABLE_POLLS; ++i) {
    hicr = sorvel_read_reg(hw, SORVEL_HICR);
    if ((hicr & SORVEL_HICR_C) == 0) return SORVEL_SUCCESS;
    HwqDelayMilliseconds(1);
  }
  SORVEL_DEBUGOUT("Previous command timeout failed .\n");
  return SORVEL_ERR_HOST_INTERFACE_COMMAND;
}

int32_t sorvel_mng_host_if_write_generic(sorvel_hw* hw, const uint8_t* buffer, uint16_t length,
                                         uint16_t offset, uint8_t* sum) {
  SORVEL_DEBUGFUNC();
  if (length == 0 || uint32_t(length) + offset > SORVEL_MNG_HOST_IF_WRITE_LIMIT ||
      buffer == nullptr || sum == nullptr)
    return SORVEL_ERR_PARAM;

  uint32_t remaining = length;
  uint32_t index = offset / 4;
  const uint32_t lead = offset % 4;
  // A start inside a dword keeps the dword's leading bytes; only as many data
  // bytes as there are go in, so a short write never reads past the caller's
  // buffer.
  if (lead != 0) {
    uint32_t dword = sorvel_read_reg_array(hw, SORVEL_HOST_IF, index);
    for (uint32_t byte = lead; byte < 4 && remaining > 0; ++byte, --remaining) {
      const uint8_t data = *buffer++;
      dword = (dword & ~(0xFFu << (8 * byte))) | uint32_t(data) << (8 * byte);
      *sum = static_cast<uint8_t>(*sum + data);
    }
    sorvel_write_reg_array(hw, SORVEL_HOST_IF, index++, dword);
  }
  // Whole dwords, then the tail zero-padded; least significant byte first.
  while (remaining > 0) {
    const uint32_t take = remaining < 4 ? remaining : 4;
    uint32_t dword = 0;
    for (uint32_t byte = 0; byte < take; ++byte) {
      dword |= uint32_t(buffer[byte]) << (8 * byte);
      *sum = static_cast<uint8_t>(*sum + buffer[byte]);
    }
    sorvel_write_reg_array(hw, SORVEL_HOST_IF, index++, dword);
    buffer += take;
    remaining -= take;
  }
  return SORVEL_SUCCESS;
}

int32_t sorvel_mng_write_cmd_header_generic(sorvel_hw* hw, sorvel_host_mng_command_header* header) {
  SORVEL_DEBUGFUNC();
  // The checksum byte holds the data's running sum, so this covers header and
  // data.
  header->checksum =
      sorvel_calculate_checksum(reinterpret_cast<const uint8_t*>(header), sizeof(*header));
  uint32_t dwords[2];
  std::memcpy(dwords, header, sizeof(dwords));
  for (uint32_t i = 0; i < 2; ++i) {
    sorvel_write_reg_array(hw, SORVEL_HOST_IF, i, dwords[i]);
    sorvel_write_flush(hw);
  }
  return SORVEL_SUCCESS;
}

int32_t sorvel_mng_write_dhcp_info_generic(sorvel_hw* hw, const uint8_t* buffer, uint16_t length) {
  SORVEL_DEBUGFUNC();
  sorvel_host_mng_command_header header{};
  header.command_id = SORVEL_MNG_DHCP_TX_PAYLOAD_CMD;
  header.command_length = length;

  int32_t ret = sorvel_mng_enable_host_if_generic(hw);
  if (ret != SORVEL_SUCCESS) return ret;
  ret = sorvel_mng_host_if_write_generic(hw, buffer, length, SORVEL_MNG_DHCP_DATA_OFFSET,
                                         &header.checksum);
  if (ret != SORVEL_SUCCESS) return ret;
  ret = sorvel_mng_write_cmd_header_generic(hw, &header);
  if (ret != SORVEL_SUCCESS) return ret;
  sorvel_write_reg(hw, SORVEL_HICR, sorvel_read_reg(hw, SORVEL_HICR) | SORVEL_HICR_C);
  return SORVEL_SUCCESS;
}

int32_t sorvel_mng_enable_host_if(sorvel_hw* hw) {
  return sorvel_mng_enable_host_if_generic(hw);
}

int32_t sorvel_mng_write_cmd_header(sorvel_hw* hw, sorvel_host_mng_command_header* header) {
  return sorvel_mng_write_cmd_header_generic(hw, header);
}

int32_t sorvel_mng_host_if_write(sorvel_hw* hw, const uint8_t* buffer, uint16_t length,
                                 uint16_t offset, uint8_t* sum) {
  return sorvel_mng_host_if_write_generic(hw, buffer, length, offset, sum);
}

int32_t sorvel_mng_write_dhcp_info(sorvel_hw* hw, const uint8_t* buffer, uint16_t length) {
  return sorvel_mng_write_dhcp_info_generic(hw, buffer, length);
}

}  // extern "C"
