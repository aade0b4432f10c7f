// Private requests about the monitor: its stored limits per output and transfers on the display
// data channels and the board's I2C ports.
#include <cstring>

#include "i2c.h"
#include "private_requests.h"
#include "settings.h"

namespace {

#define V310_I2C_BUFFER_BYTES 2080u
#define V310_I2C_DATA_BYTES (V310_I2C_BUFFER_BYTES - 4u)
#define V310_LIMIT_WORDS 6u

// The output whose monitor the limits belong to.
ULONG LimitsOutput(const V310_PRIVATE_CALL* c) {
  return c->Target->CurrentHead != 0 ? 1 : 0;
}

VP_STATUS GetLimits(V310_PRIVATE_CALL* c) {
  // No stored limits read as zeros, which the display configuration ignores.
  MONITOR_LIMITS limits = {};
  MonitorLimitsRead(c->Target, LimitsOutput(c), &limits);
  const USHORT words[V310_LIMIT_WORDS] = {limits.MaxWidth,      limits.MaxHeight,
                                          limits.MinHorizontal, limits.MaxHorizontal,
                                          limits.MinVertical,   limits.MaxVertical};
  CallOut32(c, 0, 0);
  for (ULONG i = 0; i < V310_LIMIT_WORDS; ++i) CallOut32(c, 4 * (i + 1), words[i]);
  return NO_ERROR;
}

VP_STATUS SetLimits(V310_PRIVATE_CALL* c) {
  const ULONG output = CallIn32(c, 0) >= 2 ? 0 : CallIn32(c, 0);
  USHORT words[V310_LIMIT_WORDS];
  for (ULONG i = 0; i < V310_LIMIT_WORDS; ++i) {
    const ULONG value = CallIn32(c, 4 * (i + 1));
    // The stored record holds 16-bit words: a larger limit would be stored cut short.
    if (value > 0xFFFF) return ERROR_INVALID_PARAMETER;
    words[i] = static_cast<USHORT>(value);
  }
  const MONITOR_LIMITS limits = {words[0], words[1], words[2], words[3], words[4], words[5]};
  return MonitorLimitsWrite(c->Target, output, &limits) ? NO_ERROR : ERROR_INVALID_PARAMETER;
}

// Each adapter has its own request and reply buffers, so two adapters' transfers never share
// them.
struct I2cBuffers {
  UCHAR request[V310_I2C_BUFFER_BYTES];
  UCHAR reply[V310_I2C_BUFFER_BYTES];
};
I2cBuffers g_I2cBuffers[V310_MAX_ADAPTERS];

I2cBuffers* AdapterI2cBuffers(PVIDEO_PRIV_DEVICE_EXTENSION e) {
  for (ULONG i = 0; i < V310_MAX_ADAPTERS; ++i)
    if (g_V310.Nodes[i].Extension == e) return &g_I2cBuffers[i];
  return nullptr;
}

// The operation word: bits 7-0 the port, bits 15-8 the kind. Kind 0 runs one transaction
// record on the port and answers the record; kind 1 reads bytes over the display data channel
// ({byte device address, byte offset, u16 count}) and answers them.
#define V310_I2C_KIND_TRANSACTION 0u
#define V310_I2C_KIND_DDC_READ 1u
#define V310_I2C_DDC_REQUEST_BYTES 4u
// The transaction layer's "unknown command" status also answers an operation it cannot run.
#define V310_I2C_UNKNOWN_OPERATION 0x80302090u

ULONG RunI2cOperation(PHAL hal, ULONG operation, const UCHAR* data, ULONG data_bytes,
                      UCHAR* reply) {
  const ULONG port = operation & 0xFF;
  hal->Status = 0;
  switch ((operation >> 8) & 0xFF) {
    case V310_I2C_KIND_TRANSACTION: {
      if (data_bytes < sizeof(I2cTransaction)) return ChipRaise(hal, V310_I2C_UNKNOWN_OPERATION);
      I2cTransaction transaction;
      std::memcpy(&transaction, data, sizeof transaction);
      const ULONG status = I2cTransfer(hal, port, &transaction);
      std::memcpy(reply, &transaction, sizeof transaction);
      return status;
    }
    case V310_I2C_KIND_DDC_READ: {
      if (data_bytes < V310_I2C_DDC_REQUEST_BYTES)
        return ChipRaise(hal, V310_I2C_UNKNOWN_OPERATION);
      USHORT count = 0;
      std::memcpy(&count, data + 2, sizeof count);
      if (count > V310_I2C_DATA_BYTES) return ChipRaise(hal, V310_I2C_UNKNOWN_OPERATION);
      return DdcReadBytes(hal, port, data[0], data[1], reply, count);
    }
    default:
      return ChipRaise(hal, V310_I2C_UNKNOWN_OPERATION);
  }
}

VP_STATUS I2cTransferRequest(V310_PRIVATE_CALL* c) {
  I2cBuffers* buffers = AdapterI2cBuffers(c->Target);
  if (buffers == nullptr) return ERROR_INVALID_PARAMETER;
  std::memset(buffers, 0, sizeof *buffers);
  const ULONG taken = c->InLength < V310_I2C_BUFFER_BYTES ? c->InLength : V310_I2C_BUFFER_BYTES;
  std::memcpy(buffers->request, c->In, taken);
  ULONG operation;
  std::memcpy(&operation, buffers->request, 4);
  const ULONG result = RunI2cOperation(c->Target->Hal, operation, buffers->request + 4, taken - 4,
                                       buffers->reply + 4);
  std::memcpy(buffers->reply, &result, 4);
  c->Returned = c->OutLength < V310_I2C_BUFFER_BYTES ? c->OutLength : V310_I2C_BUFFER_BYTES;
  std::memcpy(c->Out, buffers->reply, c->Returned);
  return NO_ERROR;
}

}  // namespace

const V310_PRIVATE_ROW kMonitorPrivateRows[] = {
    {IOCTL_VIDEO_PRIV_GET_MONITOR_LIMITS, 0, kAtLeast, 28, kAtLeast, GetLimits},
    {IOCTL_VIDEO_PRIV_SET_MONITOR_LIMITS, 28, kAtLeast, 0, kAtLeast, SetLimits},
    {IOCTL_VIDEO_PRIV_I2C_TRANSFER, 4, kAtLeast, 4, kAtLeast, I2cTransferRequest},
};
const ULONG kMonitorPrivateRowCount = sizeof kMonitorPrivateRows / sizeof kMonitorPrivateRows[0];
