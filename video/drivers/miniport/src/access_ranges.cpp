// The adapter's access ranges: the main ranges (registers, frame buffer, a third aperture, the
// video BIOS), the legacy VGA ranges where the chip decodes them, their claim with the port
// driver and their mapping on demand.
#include <cstring>

#include "miniport.h"

namespace {

// Fields not set here stay zero from the empty initialiser, so no stale value reaches the port
// driver.
VIDEO_ACCESS_RANGE ArRange(ULONGLONG start, ULONG length, bool io, bool visible, bool shareable) {
  VIDEO_ACCESS_RANGE range = {};
  range.RangeStart.QuadPart = static_cast<LONGLONG>(start);
  range.RangeLength = length;
  range.RangeInIoSpace = io;
  range.RangeVisible = visible;
  range.RangeShareable = shareable;
  return range;
}

// The cast holds only after HwFindAdapter has pointed Owner at the extension.
PVIDEO_PRIV_DEVICE_EXTENSION ArOwner(PHAL state) {
  return static_cast<PVIDEO_PRIV_DEVICE_EXTENSION>(state->Owner);
}

}  // namespace

// Fills the array from index 0 and returns the count, two to four entries. HAL_STATE_VGA_FUNCTION
// must already be decided, since it adds the BIOS range.
ULONG AddMainAccessRanges(PVIDEO_PRIV_DEVICE_EXTENSION extension, VIDEO_ACCESS_RANGE* ranges) {
  PHAL state = extension->Hal;
  ULONG count = 0, option = 0, third = 0, registers = 0, frame_buffer = 0;
  ChipRawReadConfig32(state, 0x14, &registers);
  ChipRawReadConfig32(state, 0x10, &frame_buffer);
  // An aperture already in the state is kept; only a zero one is taken from configuration space.
  // The mask rounds down to the 0x4000 block, so 0xFEBFC008 gives 0xFEBFC000.
  if (state->RegisterAperture == 0) state->RegisterAperture = registers & ~0x3FFFu;
  if (state->FrameBufferAperture == 0) state->FrameBufferAperture = frame_buffer & 0xFFC00000u;
  ranges[count++] = ArRange(state->RegisterAperture, 0x4000, false, false, false);
  ULONG frame_bytes = 0x800000;
  if (IsChipInClass(extension, 0x1F8)) {
    ChipRawReadConfig32(state, 0x40, &option);
    // Bits 24 and 25 choose the length: 0x02000000 gives selector 2 and 4 MB, 1 gives 8 MB, 0 and
    // 3 give 16 MB. Chips outside both classes keep the 8 MB default.
    const ULONG selector = (option >> 24) & 3;
    frame_bytes = selector == 2 ? 0x400000 : selector == 1 ? 0x800000 : 0x1000000;
  } else if (IsChipInClass(extension, 0x400)) {
    frame_bytes = 0x2000000;
  }
  ranges[count++] = ArRange(state->FrameBufferAperture, frame_bytes, false, false, false);
  ChipRawReadConfig32(state, 0x18, &third);
  // The low four bits of a memory base register are flags, so they are masked before the test; a
  // zero address means there is no third range to claim.
  if ((third & 0xFFFFFFF0u) != 0)
    ranges[count++] = ArRange(third & 0xFFFFFFF0u, 0x800000, false, false, false);
  if (state->StateBits & HAL_STATE_VGA_FUNCTION)
    ranges[count++] = ArRange(0xC0000, 0x8000, false, false, true);
  return count;
}

// Appends at count, so the array needs three free entries there. The ranges are ports 0x3B0-0x3BB,
// ports 0x3C0-0x3DF and memory 0xA0000-0xBFFFF.
ULONG AddVgaAccessRanges(VIDEO_ACCESS_RANGE* ranges, ULONG count) {
  ranges[count++] = ArRange(0x3B0, 12, true, true, false);
  ranges[count++] = ArRange(0x3C0, 32, true, true, false);
  ranges[count++] = ArRange(0xA0000, 0x20000, false, true, false);
  return count;
}

void ReleaseRangeMappings(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  // Walks every slot instead of stopping at RangeCount, so a mapping is freed even if the list has
  // since become shorter.
  for (ULONG i = 0; i < V310_ACCESS_RANGES; ++i)
    if (extension->MappedRange[i] != nullptr) {
      VideoPortFreeDeviceBase(extension, extension->MappedRange[i]);
      extension->MappedRange[i] = nullptr;
    }
  // These pointers can alias a mapping just freed, so they are cleared with it.
  extension->RegisterBase = extension->ByteAccessBase = extension->FrameBufferBase = nullptr;
}

ULONG BuildAccessRanges(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  PHAL state = extension->Hal;
  state->Status = 0;
  // MappedRange is indexed like Ranges. Old mappings must go before the list is rebuilt, or a slot
  // could pair a stale mapping with a new range.
  ReleaseRangeMappings(extension);
  std::memset(extension->Ranges, 0, sizeof extension->Ranges);
  ULONG count = AddMainAccessRanges(extension, extension->Ranges);
  if (VideoPortVerifyAccessRanges(extension, count, extension->Ranges) != NO_ERROR) {
    // A claim of zero ranges gives up whatever the adapter holds.
    VideoPortVerifyAccessRanges(extension, 0, nullptr);
    extension->RangeCount = 0;
    return ChipRaise(state, HAL_RANGES_REJECTED);
  }
  extension->VgaRangesClaimed = FALSE;
  if (state->StateBits & HAL_STATE_VGA_FUNCTION) {
    const ULONG with_vga = AddVgaAccessRanges(extension->Ranges, count);
    // Each claim replaces the adapter's previous one, so the whole list is passed again, not just
    // the three additions.
    if (VideoPortVerifyAccessRanges(extension, with_vga, extension->Ranges) == NO_ERROR) {
      count = with_vga;
      extension->VgaRangesClaimed = TRUE;
    } else {
      // A refused VGA claim is not fatal: the three added entries are wiped and the main ranges
      // claimed again alone. VgaRangesClaimed tells the two outcomes apart.
      std::memset(&extension->Ranges[count], 0, 3 * sizeof(VIDEO_ACCESS_RANGE));
      VideoPortVerifyAccessRanges(extension, count, extension->Ranges);
    }
  }
  state->Status = 0;
  extension->RangeCount = count;
  return state->Status;
}

ULONG VerifyUsedAccessRanges(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  PHAL state = extension->Hal;
  if (HalFailed(state->Status)) return state->Status;
  ULONG third = 0;
  ChipRawReadConfig32(state, 0x18, &third);
  third &= 0xFFFFFFF0u;
  for (ULONG i = 0; i < extension->RangeCount; ++i) {
    const ULONG start = static_cast<ULONG>(extension->Ranges[i].RangeStart.QuadPart);
    // A port number could equal an aperture address by value, so I/O ranges are left out of the
    // comparison.
    if (extension->Ranges[i].RangeInIoSpace) continue;
    if (start == state->RegisterAperture || start == state->FrameBufferAperture ||
        (third != 0 && start == third))
      extension->Ranges[i].RangeShareable = TRUE;
  }
  // The shareable flags take effect only through a new claim of the full list.
  if (VideoPortVerifyAccessRanges(extension, extension->RangeCount, extension->Ranges) != NO_ERROR)
    ChipRaise(state, HAL_RANGES_REJECTED);
  return state->Status;
}

// V310_ACCESS_RANGES is the "not found" index, so callers must compare before indexing. Only an
// exact start matches: an address 0x1000 into the register range is not found.
ULONG FindAccessRange(PHAL state, ULONG bus_address) {
  if (HalFailed(state->Status)) return V310_ACCESS_RANGES;
  PVIDEO_PRIV_DEVICE_EXTENSION extension = ArOwner(state);
  for (ULONG i = 0; i < V310_ACCESS_RANGES && i < extension->RangeCount; ++i)
    if (static_cast<ULONG>(extension->Ranges[i].RangeStart.QuadPart) == bus_address) return i;
  ChipRaise(state, HAL_RANGE_NOT_FOUND);
  return V310_ACCESS_RANGES;
}

PVOID MapAccessRange(PHAL state, ULONG bus_address, ULONG length) {
  PVIDEO_PRIV_DEVICE_EXTENSION extension = ArOwner(state);
  const ULONG index = FindAccessRange(state, bus_address);
  if (index >= V310_ACCESS_RANGES) {
    // The lookup's status is cleared first, so that the information code is raised in its place.
    // Callers must therefore test the pointer as well as the status.
    state->Status = 0;
    ChipRaise(state, HAL_RANGE_NOT_MAPPED_INFO);
    return nullptr;
  }
  // A range is mapped once; later calls get the same pointer, and their length is not looked at.
  if (extension->MappedRange[index] != nullptr) return extension->MappedRange[index];
  PVOID mapped = VideoPortGetDeviceBase(extension, extension->Ranges[index].RangeStart, length,
                                        extension->Ranges[index].RangeInIoSpace);
  if (mapped == nullptr) {
    ChipRaise(state, HAL_RANGE_MAP_FAILED);
    return nullptr;
  }
  extension->MappedRange[index] = mapped;
  return mapped;
}

ULONG UnmapAccessRange(PHAL state, ULONG bus_address) {
  if (HalFailed(state->Status)) return state->Status;
  PVIDEO_PRIV_DEVICE_EXTENSION extension = ArOwner(state);
  const ULONG index = FindAccessRange(state, bus_address);
  // A known range that is not mapped is left alone, so a second unmap does nothing.
  if (index < V310_ACCESS_RANGES && extension->MappedRange[index] != nullptr) {
    VideoPortFreeDeviceBase(extension, extension->MappedRange[index]);
    extension->MappedRange[index] = nullptr;
  }
  return state->Status;
}
