// The EDID-style read on a display data channel: device address, offset, repeated start with
// the read address, then the bytes, the last one not acknowledged.
#include "i2c.h"

// Reads bytes over I2C by carrying one transaction through address, offset, repeated address and
// data, each step running only while the last left t.Status good. The two wrappers differ only in
// the clock they pass. A failed step, and also a length of zero, ends in the closing null command
// and a raised error.
ULONG DdcReadBytesAt(PHAL state, ULONG port, UCHAR device_address, UCHAR offset, UCHAR* buffer,
                     ULONG length, ULONG clock) {
  I2cTransaction t = {};
  t.ClockRate = clock;
  t.Command = I2C_COMMAND_WRITE, t.Data = device_address, t.Flags = 0x51;
  I2cTransferKeep(state, port, &t);
  if (t.Status == I2C_STATUS_OK) {
    t.Data = offset, t.Flags = 0x50;
    I2cTransferKeep(state, port, &t);
    ChipStall(state, 500);
  }
  if (t.Status == I2C_STATUS_OK) {
    t.Data = static_cast<UCHAR>(device_address | 1), t.Flags = 0x51;
    I2cTransferKeep(state, port, &t);
  }
  if (t.Status == I2C_STATUS_OK && length != 0) {
    t.Command = I2C_COMMAND_READ;
    // Stops one byte early so that the last can be read without the acknowledge flag: a length of
    // 128 reads bytes 0 to 126 here and byte 127 below.
    for (ULONG i = 0; i + 1 < length && t.Status == I2C_STATUS_OK; ++i) {
      t.Data = 0, t.Flags = I2C_FLAG_ACK;
      I2cTransferKeep(state, port, &t);
      buffer[i] = t.Data;
    }
    if (t.Status == I2C_STATUS_OK) {
      t.Data = 0, t.Flags = 0x22;
      I2cTransferKeep(state, port, &t);
      buffer[length - 1] = t.Data;
      if (t.Status == I2C_STATUS_OK) return state->Status;
    }
  }
  // Leave the bus free for the next try.
  t.Command = I2C_COMMAND_NULL, t.Flags = 0x22;
  I2cTransferKeep(state, port, &t);
  ChipStall(state, 500);
  return ChipRaise(state, 0x8010C0C0u);
}

ULONG DdcReadBytes(PHAL state, ULONG port, UCHAR device_address, UCHAR offset, UCHAR* buffer,
                   ULONG length) {
  return DdcReadBytesAt(state, port, device_address, offset, buffer, length, DDC_CLOCK);
}

ULONG DdcReadBytesSlow(PHAL state, ULONG port, UCHAR device_address, UCHAR offset,
                       UCHAR* buffer, ULONG length) {
  return DdcReadBytesAt(state, port, device_address, offset, buffer, length, DDC_SLOW_CLOCK);
}
