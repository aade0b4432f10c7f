// The firmware host interface: a command written into the data area, the command bit set, the
// firmware's completion polled, and its reply read back from the same area.
#include "tarvo_api.h"
#include "tarvo_common.h"
#include "tarvo_osdep.h"

namespace {
constexpr uint32_t kReplyLengthByte = 1;
constexpr uint8_t kStatusSuccess = 1;
}  // namespace

extern "C" {

// `buffer` carries the command in and, with `return_data`, the reply out, so a caller that retries
// must refill it. `length` is in bytes and also bounds the reply.
int32_t tarvo_host_interface_command(tarvo_hw* hw, uint32_t* buffer, uint32_t length,
                                     uint32_t timeout_ms, bool return_data) {
  TARVO_DEBUGFUNC();
  if (length == 0 || length > TARVO_HI_MAX_BLOCK_BYTES) {
    TARVO_DEBUGOUT("Buffer length failure buffersize=%d.\n", length);
    return TARVO_ERR_HOST_INTERFACE_COMMAND;
  }
  if (buffer == nullptr) return TARVO_ERR_INVALID_ARGUMENT;
  tarvo_write_reg(hw, TARVO_HI_PRE_COMMAND,
                  tarvo_read_reg(hw, TARVO_HI_PRE_COMMAND) | TARVO_HI_PRE_COMMAND_BIT);
  const uint32_t control = tarvo_read_reg(hw, TARVO_HI_CONTROL);
  if ((control & TARVO_HI_CONTROL_EN) == 0) {
    TARVO_DEBUGOUT("TARVO_HOST_EN bit disabled.\n");
    return TARVO_ERR_HOST_INTERFACE_COMMAND;
  }
  if (length % 4 != 0) {
    TARVO_DEBUGOUT("Buffer length failure, not aligned to dword");
    return TARVO_ERR_INVALID_ARGUMENT;
  }

  // The whole command must be in the data area before the command bit is set, as that bit hands it
  // to the firmware.
  for (uint32_t i = 0; i < length / 4; ++i) tarvo_write_reg(hw, TARVO_HI_DATA + 4 * i, buffer[i]);
  tarvo_write_reg(hw, TARVO_HI_CONTROL, control | TARVO_HI_CONTROL_C);

  // The firmware clears the command bit when it is done. `polls` reaches `timeout_ms` only if the
  // bit was never seen clear; a zero timeout skips the wait and goes straight to the status-valid
  // test.
  uint32_t polls = 0;
  for (; polls < timeout_ms; ++polls) {
    if ((tarvo_read_reg(hw, TARVO_HI_CONTROL) & TARVO_HI_CONTROL_C) == 0) break;
    tarvo_msec_delay(1);
  }
  if ((timeout_ms != 0 && polls == timeout_ms) ||
      (tarvo_read_reg(hw, TARVO_HI_CONTROL) & TARVO_HI_CONTROL_SV) == 0) {
    TARVO_DEBUGOUT("Command has failed with no status valid.\n\n");
    return TARVO_ERR_HOST_INTERFACE_COMMAND;
  }
  if (!return_data) return TARVO_SUCCESS;

  // The first dword is read alone because its byte 1 tells how many reply bytes follow it.
  buffer[0] = tarvo_read_reg(hw, TARVO_HI_DATA);
  const uint32_t reply = buffer[0] >> (8 * kReplyLengthByte) & 0xFF;
  if (reply == 0) return TARVO_SUCCESS;
  // Four bytes are for the header dword: a 12-byte buffer takes a reply of up to 8 bytes. As
  // `length` is a multiple of 4, rounding the reply up to dwords below still stays inside the
  // buffer.
  if (length < reply + 4) {
    TARVO_DEBUGOUT("Buffer not large enough for reply message.\n");
    return TARVO_ERR_HOST_INTERFACE_COMMAND;
  }
  for (uint32_t i = 1; i <= (reply + 3) / 4; ++i)
    buffer[i] = tarvo_read_reg(hw, TARVO_HI_DATA + 4 * i);
  return TARVO_SUCCESS;
}

// Takes the status from byte 2 of the first dword still in the data area, so it must run before
// another command overwrites it. `status` may be null and is filled on failure too.
int32_t tarvo_get_hi_status(tarvo_hw* hw, uint8_t* status) {
  TARVO_DEBUGFUNC();
  const uint8_t value = static_cast<uint8_t>(tarvo_read_reg(hw, TARVO_HI_DATA) >> 16);
  if (status != nullptr) *status = value;
  if (value == kStatusSuccess) return TARVO_SUCCESS;
  TARVO_DEBUGOUT("Host interface error=%x.\n", value);
  return TARVO_ERR_HOST_INTERFACE_COMMAND;
}

uint8_t tarvo_calculate_checksum(const uint8_t* buffer, uint32_t length) {
  TARVO_DEBUGFUNC();
  if (buffer == nullptr) return 0;
  uint8_t sum = 0;
  for (uint32_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + buffer[i]);
  // The two's complement of the byte sum, so the summed bytes plus the result give 0 modulo 256.
  return static_cast<uint8_t>(0 - sum);
}

}  // extern "C"
