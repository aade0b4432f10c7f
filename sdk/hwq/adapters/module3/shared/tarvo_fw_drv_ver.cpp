// The driver-version report to the firmware: one 12-byte host-interface command, sent under the
// software-only synchronisation bit.
#include "tarvo_api.h"
#include "tarvo_common.h"
#include "tarvo_osdep.h"
#include "tarvo_slots.h"

namespace {

constexpr uint8_t kCommandDriverVersion = 0xDD;
constexpr uint8_t kDriverVersionLength = 5;
constexpr uint32_t kCommandBytes = 12;
// The last three of the 12 bytes stay zero as padding outside the sum, since the host interface
// takes only whole dwords.
constexpr uint32_t kChecksumBytes = 9;  // header and the five data bytes
constexpr uint32_t kTimeoutMs = 500;
constexpr int kAttempts = 4;

}  // namespace

extern "C" {

int32_t tarvo_set_fw_drv_ver_generic(tarvo_hw* hw, uint8_t first, uint8_t second, uint8_t third,
                                     uint8_t fourth) {
  TARVO_DEBUGFUNC();
  if (TARVO_CALL(hw, mac, acquire_swfw_sync, TARVO_ERR_SWFW_SYNC, TARVO_SWFW_SW_MNG_SM) !=
      TARVO_SUCCESS)
    return TARVO_ERR_SWFW_SYNC;

  uint8_t bytes[kCommandBytes] = {kCommandDriverVersion,
                                  kDriverVersionLength,
                                  0,
                                  0,
                                  static_cast<uint8_t>(hw->bus.func),
                                  fourth,
                                  third,
                                  second,
                                  first};
  // Byte 3 is still 0 while the sum is taken, so filling it in brings the nine bytes to 0 modulo
  // 256. With function 0 and version 1, 2, 3, 4 they add up to 0xEC, which gives 0x14.
  bytes[3] = tarvo_calculate_checksum(bytes, kChecksumBytes);

  int32_t status = TARVO_ERR_HOST_INTERFACE_COMMAND;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    uint32_t buffer[kCommandBytes / 4];
    // Packed again on each attempt because a reply overwrites `buffer`. Byte 0 goes lowest, so DD
    // 05 00 14 becomes 0x140005DD.
    for (uint32_t i = 0; i < kCommandBytes / 4; ++i) {
      buffer[i] = static_cast<uint32_t>(bytes[4 * i]) | bytes[4 * i + 1] << 8 |
                  bytes[4 * i + 2] << 16 | static_cast<uint32_t>(bytes[4 * i + 3]) << 24;
    }
    status = tarvo_host_interface_command(hw, buffer, kCommandBytes, kTimeoutMs, true);
    if (status != TARVO_SUCCESS) continue;
    // Byte 2 of the reply holds the firmware's status. An answer other than 1 ends the loop as a
    // failure; only a failed exchange is retried.
    const uint8_t reply_status = static_cast<uint8_t>(buffer[0] >> 16);
    status = reply_status == 1 ? TARVO_SUCCESS : TARVO_ERR_HOST_INTERFACE_COMMAND;
    break;
  }
  TARVO_RUN(hw, mac, release_swfw_sync, TARVO_SWFW_SW_MNG_SM);
  return status;
}

}  // extern "C"
