// The layer's own hardware-access requests: physical-memory mapping, kernel mapping release, ROM
// reads and writes through the frame-buffer window, and PCI configuration bytes. Codes without
// bit 31 go to the chip's slot 35.
#include <cstring>

#include "hal.h"

namespace {

// Most data bytes one ROM request may move. The result of a read needs four more for the count in
// front.
#define HA_ROM_MAX 2048u

// Copied rather than dereferenced, so the field need not be aligned.
ULONG HaU32(const void* p, ULONG at) {
  ULONG v;
  std::memcpy(&v, static_cast<const UCHAR*>(p) + at, 4);
  return v;
}

// Decodes the expansion ROM in the frame-buffer window around `body`; a decoder already on
// belongs to someone else and is left alone.
template <typename Body>
void HaWithRom(PHAL state, Body body) {
  ULONG option = 0, rom_base = 0;
  ChipReadConfig32(state, 0x40, &option);
  ChipWriteConfig32(state, 0x40, option | 0x40000000);
  ChipReadConfig32(state, 0x30, &rom_base);
  if (rom_base & 1) {
    ChipRaise(state, HAL_ROM_ALREADY_ENABLED);
  } else {
    // The ROM is given the frame buffer's own bus address with the enable bit set, so that the
    // frame-buffer primitives reach the ROM while the body runs.
    ChipWriteConfig32(state, 0x30, state->FrameBufferAperture | 1);
    body();
    // Restored even after a failure of the body, which the guard would skip.
    ChipRawWriteConfig32(state, 0x30, rom_base);
  }
  // Unguarded because the status may already be failed here, if only from the decoder being found
  // on, and a guarded write would then leave the option register changed.
  ChipRawWriteConfig32(state, 0x40, option);
}

// The address is the dword at 0 and the length the dword at 8. On success the result receives the
// view's address in the current process as eight bytes.
ULONG HaMapPhysical(PHAL state, const void* request, void* result) {
  const ULONG address = HaU32(request, 0), length = HaU32(request, 8);
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, WSTR("\\Device\\PhysicalMemory"));
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  HANDLE section = nullptr;
  if (length == 0 || !NT_SUCCESS(ZwOpenSection(&section, SECTION_ALL_ACCESS, &attributes)))
    return ChipRaise(state, HAL_MAP_PHYSICAL_FAILED);
  PHYSICAL_ADDRESS first, last, translated_first, translated_last;
  first.QuadPart = address;
  // The last byte is inclusive and computed in 64 bits, so a range ending at the top of the 32-bit
  // space does not wrap: 0xFFFFF000 with length 0x1000 ends at 0xFFFFFFFF. Both ends must
  // translate, though only the first is used for the mapping.
  last.QuadPart = static_cast<LONGLONG>(address) + length - 1;
  ULONG space_first = 0, space_last = 0;
  PVOID view = nullptr;
  bool ok =
      HalTranslateBusAddress(PCIBus, HalBusNumber(state), first, &space_first, &translated_first) &&
      HalTranslateBusAddress(PCIBus, HalBusNumber(state), last, &space_last, &translated_last);
  if (ok) {
    SIZE_T view_bytes = length;
    LARGE_INTEGER offset = translated_first;
    ok = NT_SUCCESS(ZwMapViewOfSection(section, NtCurrentProcess(), &view, 0, length, &offset,
                                       &view_bytes, ViewShare, 0, PAGE_READWRITE | PAGE_NOCACHE));
  }
  // The handle is closed on success as well as failure; a mapped view keeps the section alive by
  // itself.
  ZwClose(section);
  if (!ok) return ChipRaise(state, HAL_MAP_PHYSICAL_FAILED);
  const ULONGLONG user = reinterpret_cast<ULONG_PTR>(view);
  std::memcpy(result, &user, 8);
  return state->Status;
}

}  // namespace

ULONG ChipReadRom(PHAL state, ULONG offset, ULONG count, UCHAR* result) {
  // The whole 2052 bytes are cleared whatever the count, so the caller's buffer must be that large
  // even for a short read. A zero or too large count then returns a count of 0 without raising an
  // error.
  std::memset(result, 0, 4 + HA_ROM_MAX);
  if (count == 0 || count > HA_ROM_MAX) return state->Status;
  if (state->ConfigBits & HAL_MULTI_HEAD_CONFIG) return ChipRaise(state, HAL_ROM_MULTI_HEAD);
  ULONG read = 0;
  HaWithRom(state, [&] {
    for (ULONG i = 0; i < count && HalGood(state->Status); ++i) {
      ChipReadFb8(state, offset + i, result + 4 + i);
      ++read;
    }
  });
  std::memcpy(result, &read, 4);
  return state->Status;
}

// The ROM is written in whole dwords. A length that is zero, not a multiple of 4 or above the
// limit writes nothing, reports 0 and leaves the status as it was.
ULONG ChipWriteRom(PHAL state, ULONG offset, ULONG length, const UCHAR* data, ULONG* written) {
  *written = 0;
  if (length == 0 || length % 4 != 0 || length > HA_ROM_MAX) return state->Status;
  if (state->ConfigBits & HAL_MULTI_HEAD_CONFIG) return ChipRaise(state, HAL_ROM_MULTI_HEAD);
  KIRQL old_irql = PASSIVE_LEVEL;
  // Raising is skipped when the caller already runs above this level, because KeRaiseIrql must not
  // be used to lower it. While raised, no other thread can be scheduled on this processor with the
  // ROM mapped over the frame buffer.
  const bool raise = KeGetCurrentIrql() <= 7;
  if (raise) KeRaiseIrql(7, &old_irql);
  ULONG command = 0;
  ChipReadConfig32(state, 0x04, &command);
  // Bit 1 of the PCI command register enables memory decoding, without which the window would not
  // answer. The old value goes back after the ROM has been switched off.
  ChipWriteConfig32(state, 0x04, command | 2);
  HaWithRom(state, [&] {
    ULONG option3 = 0;
    ChipReadConfig32(state, 0x50, &option3);
    ChipWriteConfig32(state, 0x50, option3 | 0x100);
    for (ULONG i = 0; i < length && HalGood(state->Status); i += 4) {
      ULONG dword;
      std::memcpy(&dword, data + i, 4);
      ChipWriteFb32(state, offset + i, dword);
    }
    // All or nothing: a failure part of the way through reports 0, not the bytes written so far.
    if (HalGood(state->Status)) *written = length;
    ChipRawWriteConfig32(state, 0x50, option3);
  });
  ChipRawWriteConfig32(state, 0x04, command);
  if (raise) KeLowerIrql(old_irql);
  return state->Status;
}

// One to three bytes are read singly and four as one dword; other lengths give a count of 0. The
// unguarded reads work even with a failed status and do not add to it, so the count is what tells
// success. Bytes that were read are packed from offset 4 of the result.
ULONG ChipReadConfigBytes(PHAL state, ULONG offset, ULONG length, UCHAR* result) {
  ULONG count = 0;
  std::memset(result, 0, 8);
  if (length >= 1 && length <= 3) {
    for (ULONG i = 0; i < length; ++i)
      if (ChipRawReadConfig8(state, offset + i, result + 4 + count) == 0) ++count;
  } else if (length == 4) {
    ULONG value = 0;
    if (ChipRawReadConfig32(state, offset, &value) == 0) {
      count = 4;
      std::memcpy(result + 4, &value, 4);
    }
  }
  std::memcpy(result, &count, 4);
  return state->Status;
}

ULONG ChipWriteConfigBytes(PHAL state, ULONG offset, ULONG length, const UCHAR* data,
                           UCHAR* result) {
  // The count covers only transfers the port driver completed in full. It is the only thing
  // written to the result, so four bytes are enough there.
  ULONG count = 0;
  if (length >= 1 && length <= 3) {
    for (ULONG i = 0; i < length; ++i)
      if (ChipRawWriteConfig8(state, offset + i, data[i]) == 0) ++count;
  } else if (length == 4) {
    ULONG value;
    std::memcpy(&value, data, 4);
    if (ChipRawWriteConfig32(state, offset, value) == 0) count = 4;
  }
  std::memcpy(result, &count, 4);
  return state->Status;
}

// request: {u32 address or offset, u32 length, data}; result: {u32 count or flag, data}.
ULONG ChipHardwareAccess(PHAL state, ULONG code, const void* request, ULONG request_bytes,
                         void* result, ULONG result_bytes) {
  // Each request starts with a clean status, since a failure left from earlier would make the
  // guarded primitives do nothing.
  state->Status = 0;
  if (!(code & 0x80000000u))
    return ChipCallSlot(state, kSlotChipSpecificAccess, code, reinterpret_cast<uintptr_t>(request),
                        reinterpret_cast<uintptr_t>(result));
  if (result == nullptr) return ChipRaise(state, HAL_NO_RESULT_RECORD);
  const UCHAR* in = static_cast<const UCHAR*>(request);
  UCHAR* out = static_cast<UCHAR*>(result);
  const bool has_head = request != nullptr && request_bytes >= 8;
  switch (code) {
    case 0x80000101:
      if (request_bytes < 12 || result_bytes < 8) return ChipRaise(state, HAL_MAP_PHYSICAL_FAILED);
      return HaMapPhysical(state, request, result);
    case 0x80000102: {
      ULONG done = 0;
      if (request_bytes >= 12 && result_bytes >= 4) {
        ULONGLONG address;
        std::memcpy(&address, in, 8);
        const ULONG length = HaU32(in, 8);
        // MmUnmapIoSpace may be called only at passive level. A request that does not qualify is
        // answered with a flag of 0 and no error.
        if (KeGetCurrentIrql() == PASSIVE_LEVEL && address != 0 && length != 0) {
          MmUnmapIoSpace(reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(address)), length);
          done = 1;
        }
        std::memcpy(out, &done, 4);
      }
      return state->Status;
    }
    case 0x80000103:
      if (!has_head || result_bytes < 4 + HA_ROM_MAX) return ChipRaise(state, HAL_NO_RESULT_RECORD);
      return ChipReadRom(state, HaU32(in, 0), HaU32(in, 4), out);
    case 0x80000104: {
      if (!has_head || result_bytes < 4) return ChipRaise(state, HAL_NO_RESULT_RECORD);
      ULONG length = HaU32(in, 4), written = 0;
      // The subtraction cannot wrap, because has_head guarantees at least 8 bytes. A length cut to
      // 0 makes ChipWriteRom write nothing and report 0.
      if (length > request_bytes - 8) length = 0;  // the data must be in the request
      ChipWriteRom(state, HaU32(in, 0), length, in + 8, &written);
      std::memcpy(out, &written, 4);
      return state->Status;
    }
    case 0x80000105:
      if (!has_head || result_bytes < 8) return ChipRaise(state, HAL_NO_RESULT_RECORD);
      return ChipReadConfigBytes(state, HaU32(in, 0), HaU32(in, 4), out);
    case 0x80000106: {
      if (!has_head || result_bytes < 4) return ChipRaise(state, HAL_NO_RESULT_RECORD);
      const ULONG length = HaU32(in, 4);
      // Lengths up to 4 must have their data in the request, so 3 needs 11 bytes. A larger length
      // needs only the head, as ChipWriteConfigBytes touches no data for it.
      if (request_bytes < 8 + (length <= 4 ? length : 0))
        return ChipRaise(state, HAL_NO_RESULT_RECORD);
      return ChipWriteConfigBytes(state, HaU32(in, 0), length, in + 8, out);
    }
    default:
      return ChipRaise(state, HAL_UNKNOWN_ACCESS);
  }
}
