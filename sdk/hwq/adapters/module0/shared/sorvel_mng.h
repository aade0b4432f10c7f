// Manageability and the host interface: the firmware that owns part of the
// adapter is reached through a RAM window in the MAC register space and the
// host-interface control register. The firmware's cookie in that RAM says
// whether it wants transmit packet filtering.
#pragma once
#include <cstdint>

#include "sorvel_hw.h"
#include "sorvel_osdep.h"

// ---- Registers
// ------------------------------------------------------------------------------------
inline constexpr uint32_t SORVEL_HOST_IF = 0x08800;  // host-interface RAM, dword i at +4i
inline constexpr uint32_t SORVEL_HICR = 0x08F00;     // host-interface control
inline constexpr uint32_t SORVEL_HIBBA = 0x08F40;    // host-RAM window select (firmware load)
inline constexpr uint32_t SORVEL_FWSTS = 0x01500;    // firmware load status
inline constexpr uint32_t SORVEL_MANC = 0x05820;     // manageability control
inline constexpr uint32_t SORVEL_FACTPS = 0x05B30;
inline constexpr uint32_t SORVEL_FWSM = 0x05B54;  // firmware semaphore

inline constexpr uint32_t SORVEL_HICR_EN = 1u << 0;
inline constexpr uint32_t SORVEL_HICR_C = 1u << 1;   // command pending; the firmware clears it
inline constexpr uint32_t SORVEL_HICR_SV = 1u << 2;  // status valid
inline constexpr uint32_t SORVEL_HICR_FW_RESET_ENABLE = 1u << 6;
inline constexpr uint32_t SORVEL_HICR_FW_RESET = 1u << 7;
inline constexpr uint32_t SORVEL_HICR_MEMORY_BASE_EN = 1u << 9;
inline constexpr uint32_t SORVEL_FWSTS_FWRI = 1u << 18;  // firmware reset done
inline constexpr uint32_t SORVEL_MANC_SMBUS_EN = 1u << 0;
inline constexpr uint32_t SORVEL_MANC_ASF_EN = 1u << 1;
inline constexpr uint32_t SORVEL_MANC_EN_MAC_ADDR_FILTER = 1u << 17;
inline constexpr uint32_t SORVEL_MANC_FLEX_BUSY = 1u << 30;
inline constexpr uint32_t SORVEL_FACTPS_MNGCG = 1u << 29;  // manageability clock gated
inline constexpr uint32_t SORVEL_FWSM_MODE_MASK = 0x0000000E;
inline constexpr uint32_t SORVEL_FWSM_MODE_SHIFT = 1;
inline constexpr uint32_t SORVEL_FWSM_FW_VALID = 1u << 15;

inline constexpr uint32_t SORVEL_FWSM_MODE_PT = 2;    // pass-through
inline constexpr uint32_t SORVEL_FWSM_MODE_IAMT = 3;  // manageability
inline constexpr uint32_t SORVEL_FWSM_MODE_FW_RESET_DONE = 4;

// Host-RAM layout and limits.
inline constexpr uint16_t SORVEL_MNG_DHCP_COOKIE_OFFSET = 0x6F0;   // byte offset of the cookie
inline constexpr uint16_t SORVEL_MNG_DHCP_DATA_OFFSET = 8;         // data after the header
inline constexpr uint32_t SORVEL_MNG_HOST_IF_WRITE_LIMIT = 0x6F8;  // data may not reach past
inline constexpr uint32_t SORVEL_HOST_IF_MAX_SIZE = 1792;          // command buffer, bytes
inline constexpr uint32_t SORVEL_FW_IMAGE_MAX_SIZE = 0x10000;      // firmware image, bytes
inline constexpr uint32_t SORVEL_HOST_RAM_WINDOW_DWORDS = 256;
inline constexpr uint32_t SORVEL_HOST_RAM_WINDOW_BASE = 0x10000;
inline constexpr uint32_t SORVEL_FLEX_AREA_SIZE = 2048;
inline constexpr uint8_t SORVEL_MNG_DHCP_TX_PAYLOAD_CMD = 0x40;
inline constexpr uint8_t SORVEL_MNG_COOKIE_STATUS_FILTERING = 0x01;

// Poll budgets (each poll 1 ms apart unless said).
inline constexpr uint32_t SORVEL_MNG_ENABLE_POLLS = 10;
inline constexpr uint32_t SORVEL_HI_COMMAND_POLLS = 500;
inline constexpr uint32_t SORVEL_FW_RESET_DONE_POLLS = 1000;
inline constexpr uint32_t SORVEL_FLEX_BUSY_POLLS = 10;  // 5 ms apart
inline constexpr uint32_t SORVEL_FLEX_BUSY_POLL_MS = 5;

// The header that precedes a host-interface command's data in the RAM (two
// dwords).
#pragma pack(push, 1)
struct sorvel_host_mng_command_header {
  uint8_t command_id;
  uint8_t checksum;
  uint16_t reserved1;
  uint16_t reserved2;
  uint16_t command_length;
};
#pragma pack(pop)
static_assert(sizeof(sorvel_host_mng_command_header) == 8);

extern "C" {

// 0 - the byte sum, modulo 256; 0 for a null pointer.
uint8_t sorvel_calculate_checksum(const uint8_t* buffer, uint32_t length);

int32_t sorvel_mng_enable_host_if_generic(sorvel_hw* hw);
bool sorvel_check_mng_mode_generic(sorvel_hw* hw);
bool sorvel_enable_tx_pkt_filtering_generic(sorvel_hw* hw);
int32_t sorvel_mng_write_cmd_header_generic(sorvel_hw* hw, sorvel_host_mng_command_header* header);
int32_t sorvel_mng_host_if_write_generic(sorvel_hw* hw, const uint8_t* buffer, uint16_t length,
                                         uint16_t offset, uint8_t* sum);
int32_t sorvel_mng_write_dhcp_info_generic(sorvel_hw* hw, const uint8_t* buffer, uint16_t length);
bool sorvel_enable_mng_pass_thru(sorvel_hw* hw);
int32_t sorvel_host_interface_command(sorvel_hw* hw, uint32_t* buffer, uint32_t length);
int32_t sorvel_load_firmware(sorvel_hw* hw, const uint32_t* image, uint32_t length);
int32_t sorvel_flex_read(sorvel_hw* hw, uint32_t offset, uint8_t* data, uint32_t count);
int32_t sorvel_flex_write(sorvel_hw* hw, uint32_t offset, const uint8_t* data, uint32_t count);

// Forwards of the entry layer.
int32_t sorvel_mng_enable_host_if(sorvel_hw* hw);
bool sorvel_enable_tx_pkt_filtering(sorvel_hw* hw);
int32_t sorvel_mng_write_cmd_header(sorvel_hw* hw, sorvel_host_mng_command_header* header);
int32_t sorvel_mng_host_if_write(sorvel_hw* hw, const uint8_t* buffer, uint16_t length,
                                 uint16_t offset, uint8_t* sum);
int32_t sorvel_mng_write_dhcp_info(sorvel_hw* hw, const uint8_t* buffer, uint16_t length);

}  // extern "C"
