// Bit-banged I2C on the chip's general-purpose lines and on the line expanders behind port 1:
// the transaction record, the line operations, the protocol and the EDID-style byte read.
#pragma once
#include <cstddef>
#include <cstring>

#include "miniport.h"

#pragma pack(push, 1)
typedef struct _I2cTransaction {
  uint32_t Command;  // I2C_COMMAND_*
  uint32_t dwCookie;
  uint8_t Data;
  uint8_t Reserved[3];
  uint32_t Flags;   // I2C_FLAG_*
  uint32_t Status;  // I2C_STATUS_*
  uint32_t ClockRate;
} I2cTransaction;
#pragma pack(pop)
static_assert(sizeof(I2cTransaction) == 24);
static_assert(offsetof(I2cTransaction, Data) == 8);
static_assert(offsetof(I2cTransaction, Flags) == 12);
static_assert(offsetof(I2cTransaction, Status) == 16);
static_assert(offsetof(I2cTransaction, ClockRate) == 20);

#define I2C_COMMAND_NULL 0u
#define I2C_COMMAND_READ 1u
#define I2C_COMMAND_WRITE 2u
#define I2C_COMMAND_STATUS 4u
#define I2C_COMMAND_RESET 8u

#define I2C_FLAG_START 0x01u
#define I2C_FLAG_STOP 0x02u
#define I2C_FLAG_RESTART 0x04u
#define I2C_FLAG_ACK 0x10u
#define I2C_FLAG_NACK 0x20u
#define I2C_FLAG_CLOCK_CHECK 0x40u
#define I2C_FLAG_STOP_CLOCK 0x80u

#define I2C_STATUS_OK 0u
#define I2C_STATUS_ERROR 2u
#define I2C_STATUS_NO_ACK 3u
#define I2C_STATUS_CLOCK_LOW 177u

#define I2C_PORT_CLOCK_LIMIT 100000u
#define DDC_CLOCK 5000u
#define DDC_SLOW_CLOCK 2500u

// The expanders' shared output byte: the line shadows of the hardware layer (offset 1328).
inline ULONG ExpanderShadow(PHAL state) {
  ULONG v = 0;
  std::memcpy(&v, state->DdcShadow, sizeof v);
  return v;
}
inline void SetExpanderShadow(PHAL state, ULONG v) {
  std::memcpy(state->DdcShadow, &v, sizeof v);
}

// Line operations (the hardware layer's slots 19 to 23).
ULONG I2cWriteScl(PHAL state, ULONG port, ULONG level);
ULONG I2cReadScl(PHAL state, ULONG port, UCHAR* byte);
ULONG I2cWriteSda(PHAL state, ULONG port, ULONG level);
ULONG I2cReadSda(PHAL state, ULONG port, UCHAR* byte);
ULONG I2cPortClockLimit(PHAL state, ULONG port, ULONG* limit);
void I2cFillLineSlots(PHAL state);

ULONG I2cTransfer(PHAL state, ULONG port, I2cTransaction* transaction);
ULONG I2cTransferKeep(PHAL state, ULONG port, I2cTransaction* transaction);
ULONG DdcReadBytes(PHAL state, ULONG port, UCHAR device_address, UCHAR offset, UCHAR* buffer,
                   ULONG length);
ULONG DdcReadBytesSlow(PHAL state, ULONG port, UCHAR device_address, UCHAR offset,
                       UCHAR* buffer, ULONG length);
ULONG DdcReadBytesAt(PHAL state, ULONG port, UCHAR device_address, UCHAR offset, UCHAR* buffer,
                     ULONG length, ULONG clock);

// The I2C query interface's operations (context: the device extension).
NTSTATUS I2cInterfaceOpen(PVOID device, ULONG acquire, I2cTransaction* transaction);
NTSTATUS I2cInterfaceAccess(PVOID device, I2cTransaction* transaction);
NTSTATUS I2cInterfaceAccessSecond(PVOID device, I2cTransaction* transaction);
