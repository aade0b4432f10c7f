// The configuration store: the 4 KB configuration space of up to 32 functions, kept while a
// slot is powered off and written back when it is on again.
#include <cstring>

#include "hwq_bus_internal.h"

namespace {

// Saves the configuration space of a device's functions in a static table and writes it back on
// request. Storing probes each function, asks the lookup for an entry and fills it; restoring uses
// the same lookup but accepts just entries that already hold a saved copy. The first dword of an
// entry doubles as its in-use mark, so filling the space is what claims the entry. The code takes
// no lock around the table.
constexpr uint32_t kStoreEntries = 32;
constexpr uint32_t kSpaceDwords = 1024;

struct StoreEntry {
  HWQ_DEVICE_LOCATION Location;
  uint32_t Space[kSpaceDwords];  // free while Space[0] is 0
};
// The location takes 264 bytes and the space 1024 * 4 = 4096, so an entry is 4360 bytes without
// padding, and 32 of them make the 139520 bytes checked below.
static_assert(sizeof(StoreEntry) == 264 + 4096);

StoreEntry PciExpConfigStore[kStoreEntries];
static_assert(sizeof(PciExpConfigStore) == 139520);

// XOR leaves a 1 wherever the addresses differ, and the mask drops differences outside bus, device
// and function. The other fields of the location play no part in a match.
bool SameBusDeviceFunction(const HWQ_DEVICE_LOCATION& a, const HWQ_DEVICE_LOCATION& b) {
  return ((a.PciAddress ^ b.PciAddress) & HWQ_PCI_ADDRESS_BDF_MASK) == 0;
}

// The function number sits in bits 13 to 15: function 2 becomes 0x4000. The location is passed by
// value, so the caller's copy keeps its own function.
HWQ_DEVICE_LOCATION WithFunction(HWQ_DEVICE_LOCATION location, uint32_t function) {
  location.PciAddress = (location.PciAddress & ~(0x7u << 13)) | (function & 0x7) << 13;
  return location;
}

void PrintIds(const StoreEntry& entry) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(entry.Space);
  HwqDebugPrint(HWQ_DBG_PCIE, "about to write vendor id %x%x, device id %x%x\n", bytes[0], bytes[1],
                bytes[2], bytes[3]);
}

}  // namespace

extern "C" {

// Zeroing sets the first dword of each entry to 0, which marks the whole table as free.
void _HwqClearPciExpConfigStore(void) {
  memset(PciExpConfigStore, 0, sizeof(PciExpConfigStore));
}

// Returns the entry of this device, else the first free one, else -1 with NewEntry left untouched.
// A free entry is not reserved: until the caller writes a nonzero first dword, the next lookup can
// return it again.
int32_t HwqFindStorageForConfigSpace(HWQ_DEVICE_LOCATION Location, uint8_t* NewEntry) {
  HwqDebugPrint(HWQ_DBG_PCIE, " FUNC: HwqFindStorageForConfigSpace \n");
  int32_t index = -1;
  // Only a used entry can belong to a device: a free one holds a zeroed location.
  for (uint32_t i = 0; i < kStoreEntries; ++i) {
    if (PciExpConfigStore[i].Space[0] != 0 &&
        SameBusDeviceFunction(PciExpConfigStore[i].Location, Location)) {
      HwqDebugPrint(HWQ_DBG_PCIE, "found a match in PciExpConfigStore\n");
      if (NewEntry != nullptr) *NewEntry = 0;
      index = static_cast<int32_t>(i);
      break;
    }
  }
  if (index < 0) {
    HwqDebugPrint(HWQ_DBG_PCIE, "Now we will try to find an empty spot in PciExpConfigStore\n");
    // Free entries are considered after the whole table was searched for a match, so storing a
    // device again overwrites its old copy and makes no duplicate.
    for (uint32_t i = 0; i < kStoreEntries; ++i) {
      if (PciExpConfigStore[i].Space[0] == 0) {
        if (NewEntry != nullptr) *NewEntry = 1;
        index = static_cast<int32_t>(i);
        break;
      }
    }
  }
  HwqDebugPrint(HWQ_DBG_PCIE, "Index at the end of HwqfindStorageForConfigSpace %d\n", index);
  return index;
}

HWQ_STATUS _HwqStoreConfigSpace(HWQ_DEVICE_LOCATION Location) {
  // This result stands when no function gets stored, be it because none answered or because the
  // table is full.
  HWQ_STATUS result = HWQ_NOT_ENOUGH_SPACE;
  HwqDebugPrint(HWQ_DBG_PCIE, " FUNC: _HwqStoreConfigSpace \n");
  const bool multiFunction = _HwqIsMultiFunctionDevice(Location);
  if (multiFunction) HwqDebugPrint(HWQ_DBG_PCIE, "Multiport adapter\n");
  const uint32_t own = HwqLocationFunction(Location.PciAddress);
  const uint32_t first = multiFunction ? 0 : own;
  const uint32_t last = multiFunction ? 7 : own;
  for (uint32_t function = first; function <= last; ++function) {
    const HWQ_DEVICE_LOCATION at = WithFunction(Location, function);
    uint32_t id = 0xFFFFFFFF;
    // A read of all ones means that no function answers at this address. Function numbers may have
    // gaps, so the loop goes on.
    if (HwqReadPciConfig32(at, 0, &id) != HWQ_SUCCESS || id == 0xFFFFFFFF) continue;
    if (multiFunction) HwqDebugPrint(HWQ_DBG_PCIE, "Function %d is implemented\n", function);
    uint8_t isNew = 0;
    const int32_t index = HwqFindStorageForConfigSpace(at, &isNew);
    HwqDebugPrint(HWQ_DBG_PCIE, "Index returned from HwqFindStorageForConfigSpace %d\n", index);
    // A full table does not end the loop, as a later function may already have an entry from an
    // earlier store.
    if (index < 0) continue;
    StoreEntry& entry = PciExpConfigStore[index];
    const HWQ_STATUS status = HwqReadPciConfigSpace(at, entry.Space, kSpaceDwords);
    // The location is kept with this function's number, not the caller's, since restoring looks up
    // each function separately.
    entry.Location = at;
    HwqDebugPrint(HWQ_DBG_PCIE, "Status returned from hwqgetPciExdevInfo %d\n",
                  static_cast<int>(status));
    result = status;
  }
  return result;
}

HWQ_STATUS _HwqRestoreConfigSpace(HWQ_DEVICE_LOCATION Location) {
  HwqDebugPrint(HWQ_DBG_PCIE, " FUNC: _HwqRestoreConfigSpace \n");
  uint8_t isNew = 1;
  const int32_t index = HwqFindStorageForConfigSpace(Location, &isNew);
  // A free entry is as useless here as none: its space is not a saved copy and must not reach the
  // device.
  if (index < 0 || isNew) {
    HwqDebugPrint(HWQ_DBG_PCIE, "The Config space is missing in the store, cannot be restored\n");
    return HWQ_INVALID_ADAPTER_HANDLE;
  }
  const StoreEntry& entry = PciExpConfigStore[index];
  PrintIds(entry);
  HWQ_STATUS status = HwqWritePciConfigBytes(Location, 0, sizeof(entry.Space),
                                             reinterpret_cast<const uint8_t*>(entry.Space));
  if (_HwqIsMultiFunctionDevice(Location)) {
    HwqDebugPrint(HWQ_DBG_PCIE,
                  "Multiport device, need to write back config for all other functions !!\n");
    const uint32_t own = HwqLocationFunction(Location.PciAddress);
    for (uint32_t function = 0; function < 8; ++function) {
      if (function == own) {
        HwqDebugPrint(HWQ_DBG_PCIE, "skipping the original function this time");
        continue;
      }
      const HWQ_DEVICE_LOCATION at = WithFunction(Location, function);
      uint8_t otherNew = 1;
      const int32_t other = HwqFindStorageForConfigSpace(at, &otherNew);
      // Functions that were not stored, such as unimplemented ones, are passed over without an
      // error.
      if (other < 0 || otherNew) continue;
      PrintIds(PciExpConfigStore[other]);
      status =
          HwqWritePciConfigBytes(at, 0, sizeof(PciExpConfigStore[other].Space),
                                 reinterpret_cast<const uint8_t*>(PciExpConfigStore[other].Space));
    }
  }
  return status;
}

}  // extern "C"
