// PCI configuration access of the adapter's own function through the port driver: the guarded
// forms record a short transfer in the status, the unguarded ones only answer it.
#include "hal.h"

namespace {

// Returns the number of bytes the port driver moved; the callers compare it with the length they
// asked for.
ULONG HcTransfer(PHAL state, ULONG offset, void* buffer, ULONG length, bool write) {
  return write ? VideoPortSetBusData(HalPortExtension(state), PCIConfiguration,
                                     HalSlotNumber(state), buffer, offset, length)
               : VideoPortGetBusData(HalPortExtension(state), PCIConfiguration,
                                     HalSlotNumber(state), buffer, offset, length);
}

ULONG HcGuarded(PHAL state, ULONG offset, void* buffer, ULONG length, bool write, ULONG code) {
  // After an earlier failure the bus is not touched and a read leaves the caller's variable as it
  // was, so callers that use the value regardless must initialise it, as HaWithRom does.
  if (HalFailed(state->Status)) return state->Status;
  if (HcTransfer(state, offset, buffer, length, write) != length) ChipRaise(state, code);
  return state->Status;
}

}  // namespace

ULONG ChipReadConfig8(PHAL state, ULONG offset, UCHAR* value) {
  return HcGuarded(state, offset, value, 1, false, HAL_CONFIG_READ8_SHORT);
}
ULONG ChipReadConfig32(PHAL state, ULONG offset, ULONG* value) {
  return HcGuarded(state, offset, value, 4, false, HAL_CONFIG_READ32_SHORT);
}
ULONG ChipWriteConfig8(PHAL state, ULONG offset, UCHAR value) {
  return HcGuarded(state, offset, &value, 1, true, HAL_CONFIG_WRITE8_SHORT);
}
ULONG ChipWriteConfig32(PHAL state, ULONG offset, ULONG value) {
  return HcGuarded(state, offset, &value, 4, true, HAL_CONFIG_WRITE32_SHORT);
}

// The unguarded forms neither look at the status nor change it: they return 0 or their own failure
// code. That makes them the ones to use for restoring registers after a failure, when the guarded
// forms would skip the write.
ULONG ChipRawReadConfig8(PHAL state, ULONG offset, UCHAR* value) {
  return HcTransfer(state, offset, value, 1, false) == 1 ? 0 : HAL_RAW_READ8_FAILED;
}
ULONG ChipRawReadConfig32(PHAL state, ULONG offset, ULONG* value) {
  return HcTransfer(state, offset, value, 4, false) == 4 ? 0 : HAL_RAW_READ32_FAILED;
}
ULONG ChipRawWriteConfig8(PHAL state, ULONG offset, UCHAR value) {
  return HcTransfer(state, offset, &value, 1, true) == 1 ? 0 : HAL_RAW_WRITE8_FAILED;
}
ULONG ChipRawWriteConfig32(PHAL state, ULONG offset, ULONG value) {
  return HcTransfer(state, offset, &value, 4, true) == 4 ? 0 : HAL_RAW_WRITE32_FAILED;
}
