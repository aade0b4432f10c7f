// The iSCSI boot firmware table: found in low memory (0xA0000-0xFFFFF) by its signature and
// the server maker's OEM ID; tells whether an adapter is one of the two boot NICs.
#include <cstring>

#include "hwq_bus_internal.h"
#include "byte_order.h"

namespace {

constexpr uint64_t kLowMemory = 0xA0000;
constexpr uint64_t kLowMemoryEnd = 0x100000;
constexpr uint32_t kFirstChunk = 0x60000;
constexpr uint32_t kTableBytes = 470;
constexpr uint32_t kNicBdf[2] = {0xF8, 0x198};

// The largest chunk of low memory that maps, halving from 0x60000; 0 when none does.
uint32_t ChunkSize() {
  for (uint32_t size = kFirstChunk; size > kTableBytes; size /= 2) {
    HwqPhysicalMapping probe(kLowMemory, size);
    if (probe.Status() == HWQ_SUCCESS) return size;
  }
  return 0;
}

// Searches one mapped chunk; the table's physical address or 0.
uint64_t SearchChunk(uint64_t start, uint32_t size) {
  const HwqPhysicalView chunk(start, size);
  const uint8_t* copy = chunk.Bytes();
  if (copy == nullptr) return 0;
  uint64_t found = 0;
  for (uint32_t offset = 0; offset < size - kTableBytes && found == 0; offset += 16) {
    // The first byte alone rules out nearly every slot, without a call per slot.
    if (copy[offset] != 'i' || memcmp(copy + offset, "iBFT", 4) != 0) continue;
    HwqDebugPrint(HWQ_DBG_OPEN,
                  "Found a match for the table's signature. Checking for ORVIK OEM ID\n");
    const uint8_t* header = copy + offset;
    if (memcmp(header + 10, "ORVIK", 5) == 0) {
      HwqDebugPrint(HWQ_DBG_OPEN, "OEM ID Matched. Returning address of the table.\n");
      found = start + offset;
    } else {
      char tableId[9];
      memcpy(tableId, header + 16, 8);
      tableId[8] = '\0';
      HwqDebugPrint(HWQ_DBG_OPEN, "OEM ID did not match (%s)\n", tableId);
    }
  }
  return found;
}

bool NicMatches(const uint8_t* table, int nic, uint32_t pciAddress) {
  const uint16_t word = _HwqReadLe16(table + kNicBdf[nic]);
  const uint32_t bus = word >> 8;
  const uint32_t device = (word & 0xFF) >> 3;
  const uint32_t function = word & 0x7;
  HwqDebugPrint(HWQ_DBG_OPEN,
                nic == 0 ? "Testing against nic 1 @ b/d/f = %d/%d/%d\n"
                         : "Testing against nic 2 @ b/d/f = %d/%d/%d\n",
                bus, device, function);
  return bus == HwqLocationBus(pciAddress) && device == HwqLocationDevice(pciAddress) &&
         function == HwqLocationFunction(pciAddress);
}

}  // namespace

extern "C" {

uint64_t _HwqFindIbft(void) {
  const uint32_t size = ChunkSize();
  HwqDebugPrint(HWQ_DBG_OPEN, "Scanning low mem for iBFT table in %d byte chunks\n", size);
  if (size == 0) {
    HwqDebugPrint(HWQ_DBG_OPEN, "HwqMmapFailed, cannot look for iSCSI table\n");
    return 0;
  }
  for (uint64_t start = kLowMemory; start < kLowMemoryEnd - kTableBytes; start += size) {
    const uint64_t found = SearchChunk(start, size);
    if (found != 0) {
      HwqDebugPrint(HWQ_DBG_OPEN, "Found iSCSI table at address 0x%08x\n",
                    static_cast<uint32_t>(found));
      return found;
    }
  }
  return 0;
}

bool HwqIsIscsiBootAdapter(HWQ_DEVICE_LOCATION Location) {
  auto* table = static_cast<uint8_t*>(HwqAllocateMemory(kTableBytes, __FILE__, __LINE__));
  if (table == nullptr) return false;
  HwqDebugPrint(HWQ_DBG_OPEN, "Testing adapter for iSCSI boot\n");
  bool found = false;
  const uint64_t address = _HwqFindIbft();
  if (address != 0) {
    HwqDebugPrint(HWQ_DBG_OPEN, "Table was found. Comparing bus/dev/funcs.\n");
    if (_HwqReadPhysical(address, table, kTableBytes) == HWQ_SUCCESS) {
      found =
          NicMatches(table, 0, Location.PciAddress) || NicMatches(table, 1, Location.PciAddress);
    }
    HwqDebugPrint(HWQ_DBG_OPEN, "iSCSI table was %s\n", found ? "Found" : "Not Found");
  }
  HwqFreeMemory(table, __FILE__, __LINE__);
  return found;
}

}  // extern "C"
