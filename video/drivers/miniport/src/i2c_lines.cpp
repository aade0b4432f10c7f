// The I2C lines: ports 0, 1 and 5 are pairs of the DAC's general-purpose lines (register 0x2A
// the output enables, 0x2B the data), driven open-drain; ports 2, 3, 4, 6 and 7 are bits of line
// expanders reached over port 1.
#include "i2c.h"

namespace {

#define GP_ENABLE 0x2A
#define GP_DATA 0x2B

struct LnPort {
  UCHAR Scl, Sda;   // bit numbers
  UCHAR Expander;   // write address of the expander, 0 for the DAC's own lines
};

// Ports 6 and 7 name expanders that only some boards carry; this board has none.
const LnPort kPorts[8] = {{0, 1, 0},    {5, 4, 0},    {0, 1, 0x74}, {0, 1, 0x44},
                          {1, 0, 0x40}, {2, 3, 0},    {0, 1, 0},    {0, 1, 0}};

// Reads the register, changes one bit and writes it back, so the other lines sharing the register
// keep their state. Setting bit 4 in 0x21 gives 0x31; clearing it again gives 0x21.
void LnModify(PHAL state, UCHAR index, UCHAR bit, BOOLEAN set) {
  UCHAR value = 0;
  ChipReadDacIndexed(state, index, &value);
  value = set ? static_cast<UCHAR>(value | 1u << bit) : static_cast<UCHAR>(value & ~(1u << bit));
  ChipWriteDacIndexed(state, index, value);
}

void LnDrive(PHAL state, UCHAR bit, ULONG level) {
  // Low is put in the data register before the output is enabled, so the pin cannot briefly drive
  // high. For a high level the output is merely switched off and the bus pull-up raises the line,
  // unless a device still holds it low.
  if (level == 0) {
    LnModify(state, GP_DATA, bit, FALSE);
    LnModify(state, GP_ENABLE, bit, TRUE);
  } else {
    LnModify(state, GP_ENABLE, bit, FALSE);
  }
}

void LnSense(PHAL state, UCHAR bit, UCHAR* byte) {
  // The own output is released first, so the value read is what is on the wire. Sensing a line
  // therefore also ends any low this side was driving on it.
  LnModify(state, GP_ENABLE, bit, FALSE);
  UCHAR value = 0;
  ChipReadDacIndexed(state, GP_DATA, &value);
  *byte = static_cast<UCHAR>((*byte & ~1u) | ((value >> bit) & 1));
}

// Sends the expander's address, then its new output byte, as two transactions on port 1. That port
// uses the DAC's own lines, so the nested transfer comes back to LnLine once and goes no deeper.
void LnExpanderWrite(PHAL state, const LnPort& p, UCHAR bit, ULONG level) {
  I2cTransaction t = {};
  t.Command = I2C_COMMAND_WRITE, t.Data = p.Expander, t.Flags = 0x11, t.ClockRate = DDC_CLOCK;
  I2cTransferKeep(state, 1, &t);
  ChipStall(state, 500);
  // The expander takes a whole byte, so the levels of its other lines come from the shadow. With a
  // shadow of 0x03, driving bit 0 low sends 0x02 and leaves bit 1 high.
  ULONG shadow = ExpanderShadow(state) & ~(1u << bit);
  if (level != 0) shadow |= 1u << bit;
  SetExpanderShadow(state, shadow);
  t.Data = static_cast<UCHAR>(shadow), t.Flags = 0x22;
  I2cTransferKeep(state, 1, &t);
}

void LnExpanderRead(PHAL state, const LnPort& p, UCHAR bit, UCHAR* byte) {
  I2cTransaction t = {};
  // An I2C address byte has bit 0 set for a read, so the write address 0x74 becomes 0x75.
  t.Command = I2C_COMMAND_WRITE, t.Data = static_cast<UCHAR>(p.Expander + 1), t.Flags = 0x11;
  t.ClockRate = DDC_CLOCK;
  I2cTransferKeep(state, 1, &t);
  ChipStall(state, 500);
  // Data is cleared so that a read skipped after a failure yields 0 and not a bit of the address.
  t.Command = I2C_COMMAND_READ, t.Data = 0, t.Flags = 0x22;
  I2cTransferKeep(state, 1, &t);
  *byte = static_cast<UCHAR>((*byte & ~1u) | ((t.Data >> bit) & 1));
}

BOOLEAN LnExpander(ULONG port) { return kPorts[port].Expander != 0 || port == 6 || port == 7; }

// The slots share one signature with integer arguments. These wrappers narrow them for the line
// routines; in the read and limit wrappers the third argument carries a pointer.
uint32_t LnSlotWriteScl(PHAL s, uintptr_t port, uintptr_t level, uintptr_t) {
  return I2cWriteScl(s, static_cast<ULONG>(port), static_cast<ULONG>(level));
}
uint32_t LnSlotReadScl(PHAL s, uintptr_t port, uintptr_t byte, uintptr_t) {
  return I2cReadScl(s, static_cast<ULONG>(port), reinterpret_cast<UCHAR*>(byte));
}
uint32_t LnSlotWriteSda(PHAL s, uintptr_t port, uintptr_t level, uintptr_t) {
  return I2cWriteSda(s, static_cast<ULONG>(port), static_cast<ULONG>(level));
}
uint32_t LnSlotReadSda(PHAL s, uintptr_t port, uintptr_t byte, uintptr_t) {
  return I2cReadSda(s, static_cast<ULONG>(port), reinterpret_cast<UCHAR*>(byte));
}
uint32_t LnSlotClockLimit(PHAL s, uintptr_t port, uintptr_t limit, uintptr_t) {
  return I2cPortClockLimit(s, static_cast<ULONG>(port), reinterpret_cast<ULONG*>(limit));
}

}  // namespace

namespace {

// One line of a port: driven to `level` (write) or sensed into bit 0 of `*byte`.
ULONG LnLine(PHAL state, ULONG port, ULONG bad_port, BOOLEAN clock, BOOLEAN write, ULONG level,
             UCHAR* byte) {
  // After an earlier failure no line is touched and `*byte` keeps its old value, which is why
  // callers set it beforehand.
  if (HalFailed(state->Status)) return state->Status;
  // The caller supplies the code, so the status tells which of the four line operations was given
  // the bad port.
  if (port > 7) return ChipRaise(state, bad_port);
  const LnPort& p = kPorts[port];
  const UCHAR bit = clock ? p.Scl : p.Sda;
  if (LnExpander(port)) {
    if (write) LnExpanderWrite(state, p, bit, level);
    else LnExpanderRead(state, p, bit, byte);
  } else {
    if (write) LnDrive(state, bit, level);
    else LnSense(state, bit, byte);
  }
  return state->Status;
}

}  // namespace

ULONG I2cWriteScl(PHAL state, ULONG port, ULONG level) {
  LnLine(state, port, 0xB080B120u, TRUE, TRUE, level, nullptr);
  // Waiting makes sense just for a released clock. Expander ports return at once; a single poll
  // there would cost two more transactions on port 1.
  if (level == 0 || port > 7 || LnExpander(port)) return state->Status;
  // A device may stretch the clock: wait about 2 ms for the line to come up.
  for (ULONG i = 0; i < 201 && HalGood(state->Status); ++i) {
    ChipStall(state, 10);
    UCHAR line = 0;
    I2cReadScl(state, port, &line);
    if (line & 1) break;
  }
  return state->Status;
}

ULONG I2cWriteSda(PHAL state, ULONG port, ULONG level) {
  return LnLine(state, port, 0xB080E120u, FALSE, TRUE, level, nullptr);
}

ULONG I2cReadScl(PHAL state, ULONG port, UCHAR* byte) {
  return LnLine(state, port, 0xB080C120u, TRUE, FALSE, 0, byte);
}

ULONG I2cReadSda(PHAL state, ULONG port, UCHAR* byte) {
  return LnLine(state, port, 0xB080F120u, FALSE, FALSE, 0, byte);
}

// Ports 0 to 7 share one limit. A port above 7 gets 0, which I2cTransfer then takes as its clock
// rate; after an earlier failure `*limit` is not written.
ULONG I2cPortClockLimit(PHAL state, ULONG port, ULONG* limit) {
  if (HalFailed(state->Status)) return state->Status;
  if (port > 7) {
    *limit = 0;
    return ChipRaise(state, 0xB0811120u);
  }
  *limit = I2C_PORT_CLOCK_LIMIT;
  return state->Status;
}

void I2cFillLineSlots(PHAL state) {
  state->Slots[kSlotI2cWriteScl] = LnSlotWriteScl;
  state->Slots[kSlotI2cReadScl] = LnSlotReadScl;
  state->Slots[kSlotI2cWriteSda] = LnSlotWriteSda;
  state->Slots[kSlotI2cReadSda] = LnSlotReadSda;
  state->Slots[kSlotI2cPortClockLimit] = LnSlotClockLimit;
}
