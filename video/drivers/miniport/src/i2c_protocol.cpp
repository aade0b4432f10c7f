// The I2C protocol on a port's two lines: START, STOP, acknowledges and bytes, timed by the
// transaction's clock value, and the transaction commands built from them.
#include "i2c.h"

namespace {

// Context of one transaction, living on I2cTransfer's stack. Two results are kept apart: T->Status
// holds what happened on the bus, State->Status the hardware layer's failures.
struct PrBus {
  PHAL State;
  ULONG Port;
  I2cTransaction* T;
  ULONG Half, Quarter;  // microseconds
};

void PrScl(PrBus& b, ULONG level) { I2cWriteScl(b.State, b.Port, level); }
void PrSda(PrBus& b, ULONG level) { I2cWriteSda(b.State, b.Port, level); }
void PrWait(PrBus& b, ULONG us) { ChipStall(b.State, us); }
UCHAR PrReadSda(PrBus& b) {
  UCHAR v = 0;
  I2cReadSda(b.State, b.Port, &v);
  return v & 1;
}
UCHAR PrReadScl(PrBus& b) {
  UCHAR v = 0;
  I2cReadScl(b.State, b.Port, &v);
  return v & 1;
}
// Looks at the hardware layer's status alone. A missing acknowledge in T->Status does not end the
// sequence, so the STOP that follows still frees the bus.
BOOLEAN PrStopped(PrBus& b) { return HalFailed(b.State->Status); }

void PrStop(PrBus& b) {
  if (PrStopped(b)) return;
  // Data rising while the clock is high is the STOP. Data is pulled low while the clock is low,
  // since falling under a high clock would be a START.
  PrScl(b, 0), PrSda(b, 0), PrWait(b, b.Half), PrScl(b, 1), PrWait(b, b.Half), PrSda(b, 1);
  if (b.T->Flags & I2C_FLAG_STOP_CLOCK) PrScl(b, 0), PrWait(b, b.Half), PrScl(b, 1);
}

void PrStart(PrBus& b) {
  if (PrStopped(b)) return;
  PrScl(b, 0), PrSda(b, 1);
  // A held line is noted, but the START is still attempted.
  if (PrReadSda(b) == 0) b.T->Status = I2C_STATUS_ERROR;  // the data line is held low
  // Data falling under a high clock is the START; the clock ends low so that the first data bit
  // can be set up.
  PrWait(b, b.Half), PrScl(b, 1), PrWait(b, b.Half), PrSda(b, 0), PrWait(b, b.Half), PrScl(b, 0);
}

void PrSendAck(PrBus& b) {
  if (PrStopped(b)) return;
  // Data stays low through the ninth clock and is then released, so the device can drive the next
  // byte.
  PrScl(b, 0), PrSda(b, 0), PrWait(b, b.Half), PrScl(b, 1), PrWait(b, b.Half), PrScl(b, 0), PrSda(b, 1);
}

void PrSendNack(PrBus& b) {
  if (PrStopped(b)) return;
  PrScl(b, 0), PrSda(b, 1), PrWait(b, b.Half), PrScl(b, 1), PrWait(b, b.Half), PrScl(b, 0);
}

void PrReadByte(PrBus& b) {
  if (PrStopped(b)) return;
  PrScl(b, 0), PrSda(b, 1);
  for (int bit = 0; bit < 8 && !PrStopped(b); ++bit) {
    // Samples in the middle of the high phase: two quarters low, one high, the read, one more
    // high. Bits arrive highest first, so 1, 0, 1 and five zeros build 0xA0, and eight shifts push
    // out the old Data.
    PrWait(b, 2 * b.Quarter), PrScl(b, 1), PrWait(b, b.Quarter);
    const UCHAR level = PrReadSda(b);
    PrWait(b, b.Quarter), PrScl(b, 0);
    b.T->Data = static_cast<UCHAR>(b.T->Data << 1 | level);
  }
}

// Expects the clock low on entry, as PrStart and PrReadAck leave it; data moving under a high
// clock would look like a START or STOP.
void PrWriteByte(PrBus& b) {
  if (PrStopped(b)) return;
  PrSda(b, 0);
  for (int bit = 7; bit >= 0 && !PrStopped(b); --bit) {
    PrSda(b, (b.T->Data >> bit) & 1), PrWait(b, b.Half), PrScl(b, 1), PrWait(b, b.Half), PrScl(b, 0);
  }
}

void PrReadAck(PrBus& b) {
  if (PrStopped(b)) return;
  PrScl(b, 0), PrSda(b, 1), PrWait(b, 2 * b.Quarter);
  // Data is sampled before the ninth clock rises, as the device answers once the eighth has
  // fallen.
  const UCHAR sda = PrReadSda(b);
  PrWait(b, b.Quarter);
  if (sda == 1 && (b.T->Flags & I2C_FLAG_ACK)) b.T->Status = I2C_STATUS_NO_ACK;
  PrScl(b, 1), PrWait(b, 2 * b.Quarter);
  const UCHAR scl = PrReadScl(b);
  PrWait(b, b.Quarter);
  // Checked last, so a clock held low replaces a missing acknowledge in Status.
  if (scl == 0 && (b.T->Flags & I2C_FLAG_CLOCK_CHECK)) b.T->Status = I2C_STATUS_CLOCK_LOW;
  PrScl(b, 0), PrWait(b, b.Quarter);
}

void PrOpening(PrBus& b) {
  if (b.T->Flags & I2C_FLAG_RESTART) PrStop(b), PrStart(b);
  if (b.T->Flags & I2C_FLAG_START) PrStart(b);
}

}  // namespace

// Clears the hardware status first, so an earlier failure is lost; code in the middle of a larger
// operation calls I2cTransferKeep. Also changes the caller's ClockRate, Data and Status.
ULONG I2cTransfer(PHAL state, ULONG port, I2cTransaction* t) {
  state->Status = 0;
  t->Status = I2C_STATUS_OK;
  ULONG limit = 0;
  I2cPortClockLimit(state, port, &limit);
  if (limit < t->ClockRate) {
    t->ClockRate = limit;
    ChipRaise(state, 0x40302080u);
  }
  // Half and quarter periods by integer division; a clock of 0 runs untimed.
  const ULONG clock = t->ClockRate;
  // A clock value of 1000 gives 50 and 25, and 25000 gives 2 and 1.
  PrBus b = {state, port, t, clock ? 100000 / (2 * clock) : 0, clock ? 100000 / (4 * clock) : 0};
  switch (t->Command) {
    case I2C_COMMAND_READ:
      PrOpening(b);
      PrReadByte(b);
      if (t->Flags & I2C_FLAG_ACK) PrSendAck(b);
      if (t->Flags & I2C_FLAG_NACK) PrSendNack(b);
      if (t->Flags & I2C_FLAG_STOP) PrStop(b);
      break;
    case I2C_COMMAND_WRITE:
      PrOpening(b);
      PrWriteByte(b);
      PrReadAck(b);
      if (t->Flags & I2C_FLAG_STOP) PrStop(b);
      break;
    case I2C_COMMAND_NULL:
      PrOpening(b);
      if (t->Flags & I2C_FLAG_NACK) PrSendNack(b);
      if (t->Flags & I2C_FLAG_STOP) PrStop(b);
      break;
    case I2C_COMMAND_RESET:
      PrStop(b);
      break;
    // Moves no line, though both statuses are already reset and the clock limited by now.
    case I2C_COMMAND_STATUS:
      break;
    default:
      t->Status = I2C_STATUS_ERROR;
      ChipRaise(state, 0x80302090u);
      break;
  }
  return state->Status;
}

ULONG I2cTransferKeep(PHAL state, ULONG port, I2cTransaction* t) {
  const ULONG before = state->Status;
  if (HalFailed(before)) return before;
  I2cTransfer(state, port, t);
  // The transfer wiped the earlier status, so it is merged back in; otherwise a non-failing code
  // raised before would vanish.
  state->Status = ChipMergeStatus(before, state->Status);
  return state->Status;
}
