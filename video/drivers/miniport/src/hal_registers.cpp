// Register and frame-buffer access of the hardware layer. Byte accesses to the DAC's indexed and
// palette ports (0x3C00-0x3C0F) are shared with the interrupt handler, so below dispatch level
// they run under the interrupt lock.
#include "miniport.h"

namespace {

// The owner may be null, so the accessors built on this answer a null window or number 0 in that
// case.
PVIDEO_PRIV_DEVICE_EXTENSION HrOwner(PHAL state) {
  return static_cast<PVIDEO_PRIV_DEVICE_EXTENSION>(state->Owner);
}

bool HrIsDacPort(ULONG offset) {
  return offset >= 0x3C00 && offset <= 0x3C0F;
}

// Carries the arguments and the result of one access, since the synchronised routine receives a
// single context pointer.
struct HrByteAccess {
  PUCHAR address;
  UCHAR value;
  bool write;
};

BOOLEAN HrSynchronisedByte(PVOID context) {
  HrByteAccess* access = static_cast<HrByteAccess*>(context);
  if (access->write)
    VideoPortWriteRegisterUchar(access->address, access->value);
  else
    access->value = VideoPortReadRegisterUchar(access->address);
  return TRUE;
}

UCHAR HrByte(PHAL state, ULONG offset, UCHAR value, bool write) {
  PUCHAR base = HalRegisterWindow(state);
  // Without a mapped window a read gives all ones, as a bus with no device would, and a write is
  // dropped. No error is raised.
  if (base == nullptr) return 0xFF;
  HrByteAccess access{base + offset, value, write};
  // Up to and including dispatch level the access runs under the interrupt lock. Above it the
  // access is made directly: the interrupt handler already holds that lock, and taking it again
  // would hang the processor.
  if (HrIsDacPort(offset) && KeGetCurrentIrql() <= DISPATCH_LEVEL)
    VideoPortSynchronizeExecution(HalPortExtension(state), VpMediumPriority, HrSynchronisedByte,
                                  &access);
  else
    HrSynchronisedByte(&access);
  return access.value;
}

}  // namespace

PUCHAR HalRegisterWindow(PHAL state) {
  PVIDEO_PRIV_DEVICE_EXTENSION owner = HrOwner(state);
  return owner ? owner->ByteAccessBase : nullptr;
}
PUCHAR HalFrameBufferWindow(PHAL state) {
  PVIDEO_PRIV_DEVICE_EXTENSION owner = HrOwner(state);
  return owner ? owner->FrameBufferBase : nullptr;
}
PVOID HalPortExtension(PHAL state) {
  return state->PortExtension;
}
ULONG HalSlotNumber(PHAL state) {
  PVIDEO_PRIV_DEVICE_EXTENSION owner = HrOwner(state);
  return owner ? owner->SlotNumber : 0;
}
ULONG HalBusNumber(PHAL state) {
  PVIDEO_PRIV_DEVICE_EXTENSION owner = HrOwner(state);
  return owner ? owner->BusNumber : 0;
}

ULONG ChipReadReg8(PHAL state, ULONG offset, UCHAR* value) {
  // The guarded forms do nothing once the status has failed, so a sequence of calls can be checked
  // once at its end. A skipped read leaves the output variable unchanged.
  if (HalFailed(state->Status)) return state->Status;
  *value = HrByte(state, offset, 0, false);
  return state->Status;
}
ULONG ChipWriteReg8(PHAL state, ULONG offset, UCHAR value) {
  if (HalFailed(state->Status)) return state->Status;
  HrByte(state, offset, value, true);
  return state->Status;
}
ULONG ChipReadReg32(PHAL state, ULONG offset, ULONG* value) {
  if (HalFailed(state->Status)) return state->Status;
  ChipRawReadReg32(state, offset, value);
  return state->Status;
}
ULONG ChipWriteReg32(PHAL state, ULONG offset, ULONG value) {
  if (HalFailed(state->Status)) return state->Status;
  ChipRawWriteReg32(state, offset, value);
  return state->Status;
}

// The unguarded forms ignore the status and return 0 even when there is no window, so their result
// says nothing about whether the chip was reached.
ULONG ChipRawReadReg8(PHAL state, ULONG offset, UCHAR* value) {
  *value = HrByte(state, offset, 0, false);
  return 0;
}
ULONG ChipRawWriteReg8(PHAL state, ULONG offset, UCHAR value) {
  HrByte(state, offset, value, true);
  return 0;
}
ULONG ChipRawReadReg32(PHAL state, ULONG offset, ULONG* value) {
  PUCHAR base = HalRegisterWindow(state);
  *value = base ? VideoPortReadRegisterUlong(reinterpret_cast<PULONG>(base + offset)) : 0xFFFFFFFF;
  return 0;
}
ULONG ChipRawWriteReg32(PHAL state, ULONG offset, ULONG value) {
  PUCHAR base = HalRegisterWindow(state);
  if (base) VideoPortWriteRegisterUlong(reinterpret_cast<PULONG>(base + offset), value);
  return 0;
}

ULONG ChipReadFb8(PHAL state, ULONG offset, UCHAR* value) {
  if (HalFailed(state->Status)) return state->Status;
  PUCHAR base = HalFrameBufferWindow(state);
  *value = base ? VideoPortReadRegisterUchar(base + offset) : 0xFF;
  return state->Status;
}

ULONG ChipReadFb32(PHAL state, ULONG offset, ULONG* value) {
  if (HalFailed(state->Status)) return state->Status;
  ULONG result = 0;
  // The dword is put together from four byte reads, lowest address first: 11 22 33 44 becomes
  // 0x44332211. With no window each byte is 0xFF, so the result is 0xFFFFFFFF.
  for (ULONG i = 0; i < 4; ++i) {
    UCHAR byte = 0;
    ChipReadFb8(state, offset + i, &byte);
    result |= static_cast<ULONG>(byte) << (8 * i);
  }
  *value = result;
  return state->Status;
}

// Writes the bytes in the order ChipReadFb32 reads them, low byte at the lowest address.
// ChipWriteRom depends on this to keep its data in order.
ULONG ChipWriteFb32(PHAL state, ULONG offset, ULONG value) {
  if (HalFailed(state->Status)) return state->Status;
  PUCHAR base = HalFrameBufferWindow(state);
  if (base)
    for (ULONG i = 0; i < 4; ++i)
      VideoPortWriteRegisterUchar(base + offset + i, static_cast<UCHAR>(value >> (8 * i)));
  return state->Status;
}

ULONG ChipStall(PHAL state, ULONG microseconds) {
  // The delay is skipped too after a failure, so an abandoned sequence does not spend time
  // waiting.
  if (HalFailed(state->Status)) return state->Status;
  VideoPortStallExecution(microseconds);
  return state->Status;
}

ULONG ChipReadDacIndexed(PHAL state, UCHAR index, UCHAR* value) {
  // The index must be written before the data port is used, as it selects the register behind
  // 0x3C0A. Both ports lie in the range HrIsDacPort covers. If the status has failed, neither
  // access is made.
  ChipWriteReg8(state, 0x3C00, index);
  return ChipReadReg8(state, 0x3C0A, value);
}
ULONG ChipWriteDacIndexed(PHAL state, UCHAR index, UCHAR value) {
  ChipWriteReg8(state, 0x3C00, index);
  return ChipWriteReg8(state, 0x3C0A, value);
}
// Works for index and data pairs on neighbouring ports; the caller passes the index port and the
// data port is taken as the next one up.
ULONG ChipReadIndexed(PHAL state, ULONG index_port, UCHAR index, UCHAR* value) {
  ChipWriteReg8(state, index_port, index);
  return ChipReadReg8(state, index_port + 1, value);
}
ULONG ChipWriteIndexed(PHAL state, ULONG index_port, UCHAR index, UCHAR value) {
  ChipWriteReg8(state, index_port, index);
  return ChipWriteReg8(state, index_port + 1, value);
}
