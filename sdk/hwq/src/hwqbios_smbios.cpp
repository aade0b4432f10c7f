// Tables in the BIOS area 0xE0000-0xFFFFF: the SMBIOS entry point with its structure table,
// and the PCI interrupt routing table "$PIR". A table whose stated size runs past the area is
// not taken.
#include <cstring>

#include "hwq_bus_internal.h"
#include "byte_order.h"

namespace {

// Scans the 128 KB BIOS area in 16-byte steps for a signature and hands the table behind it to the
// caller. Both searches read through one HwqPhysicalView, so the area is mapped once and not per
// slot. The two getters share a size protocol: too small a *Length yields HWQ_NOT_ENOUGH_SPACE and
// the needed size, after which the caller asks again with a larger buffer.
constexpr uint64_t kSmbiosBiosArea = 0xE0000;
constexpr uint32_t kBiosAreaSize = 0x20000;
constexpr uint32_t kSmbiosAnchor = 0x5F4D535F;  // "_SM_"
constexpr uint32_t kEntryPointSize = 31;
constexpr uint32_t kPirSignature = 0x52495024;  // "$PIR"
constexpr uint32_t kPirHeaderSize = 32;

}  // namespace

extern "C" {

uint64_t _HwqFindSmbiosEntryPoint(void) {
  const HwqPhysicalView view(kSmbiosBiosArea, kBiosAreaSize);
  const uint8_t* area = view.Bytes();
  if (area == nullptr) return 0;
  // The bound keeps a whole entry point inside the area: the last slot tried is 0x1FFE0, since
  // 0x1FFF0 + 31 would pass 0x20000.
  for (uint32_t at = 0; at + kEntryPointSize <= kBiosAreaSize; at += 16) {
    if (_HwqReadLe32(area + at) == kSmbiosAnchor) return kSmbiosBiosArea + at;
  }
  return 0;
}

HWQ_STATUS HwqGetSmbiosTable(uint8_t* EntryPoint31, uint8_t* Buffer, uint32_t* Length) {
  if (EntryPoint31 == nullptr) return HWQ_INVALID_PARAMETER;
  if (Buffer != nullptr && Length == nullptr) return HWQ_INVALID_PARAMETER;
  const uint64_t entryPoint = _HwqFindSmbiosEntryPoint();
  if (entryPoint == 0) return HWQ_NOT_IMPLEMENTED;
  // The caller's 31 bytes are filled before the table is considered, so they are valid even when
  // the result is HWQ_NOT_ENOUGH_SPACE.
  HWQ_STATUS status = _HwqReadPhysical(entryPoint, EntryPoint31, kEntryPointSize);
  if (status != HWQ_SUCCESS) return status;
  if (Buffer == nullptr && Length == nullptr) return HWQ_SUCCESS;
  const uint32_t tableLength = _HwqReadLe16(EntryPoint31 + 22);
  const uint32_t tableAddress = _HwqReadLe32(EntryPoint31 + 24);
  // Length cannot be null here, because both null combinations have returned above.
  if (Buffer == nullptr || *Length < tableLength) {
    *Length = tableLength;
    return HWQ_NOT_ENOUGH_SPACE;
  }
  status = _HwqReadPhysical(tableAddress, Buffer, tableLength);
  if (status != HWQ_SUCCESS) return status;
  *Length = tableLength;
  return HWQ_SUCCESS;
}

HWQ_STATUS HwqGetPciIrqRoutingTable(uint8_t* Buffer, uint32_t* Length) {
  auto* header = static_cast<uint8_t*>(HwqAllocateMemory(kPirHeaderSize, __FILE__, __LINE__));
  if (header == nullptr) return HWQ_RESOURCE_ALLOCATION_FAILED;
  const HwqPhysicalView view(kSmbiosBiosArea, kBiosAreaSize);
  HWQ_STATUS status = view.Status();
  const uint8_t* area = view.Bytes();
  if (area == nullptr) {
    HwqFreeMemory(header, __FILE__, __LINE__);
    return status;
  }
  uint32_t tableAt = 0;
  uint32_t tableSize = 0;
  for (uint32_t at = 0; at + kPirHeaderSize <= kBiosAreaSize; at += 16) {
    if (_HwqReadLe32(area + at) != kPirSignature) continue;
    memcpy(header, area + at, kPirHeaderSize);
    const uint32_t size = _HwqReadLe16(header + 6);
    // The size counts the header, so 32 means no entries and is refused, while 48 passes. A bad
    // candidate does not end the search; a later slot may still match.
    if (size <= kPirHeaderSize || size % 16 != 0 || size > kBiosAreaSize - at) {
      HwqDebugPrint(HWQ_DBG_PCIE, "IRQ table size of %d bytes not valid.\n", size);
      continue;
    }
    tableAt = at;
    tableSize = size;
    break;
  }
  // Zero marks that no slot passed, as an accepted size is above 32.
  if (tableSize == 0) {
    status = HWQ_NOT_IMPLEMENTED;
  } else if (Length == nullptr) {
    status = HWQ_INVALID_PARAMETER;
  } else if (*Length < tableSize) {
    *Length = tableSize;
    status = HWQ_NOT_ENOUGH_SPACE;
  } else {
    *Length = tableSize;
    // A null Buffer with a large enough *Length still gets the size, but with
    // HWQ_INVALID_PARAMETER.
    if (Buffer != nullptr) {
      memcpy(Buffer, area + tableAt, tableSize);
      status = HWQ_SUCCESS;
    } else {
      status = HWQ_INVALID_PARAMETER;
    }
  }
  HwqFreeMemory(header, __FILE__, __LINE__);
  return status;
}

}  // extern "C"
