// Brute-force bus scans: every bus and device, function 0 and, for a multi-function device,
// functions 1 to 7. An empty result is retried (a bus that has just come up may answer late),
// five runs at most. Also the count of a device's functions.
#include <cstring>

#include "hwq_bus_internal.h"

namespace {

constexpr int kScanRuns = 5;
constexpr uint32_t kMultiFunctionBit = 1u << 23;  // header type bit 7 in dword 3

HWQ_DEVICE_LOCATION At(uint32_t bus, uint32_t device, uint32_t function) {
  HWQ_DEVICE_LOCATION location;
  memset(&location, 0, sizeof(location));
  location.PciAddress = HwqMakePciAddress(0, bus, device, function);
  return location;
}

// Reads dword `index` of a location; false when the function does not answer.
using DwordReader = bool (*)(const HWQ_DEVICE_LOCATION&, uint32_t index, uint32_t* value);

bool ReadThroughPorts(const HWQ_DEVICE_LOCATION& location, uint32_t index, uint32_t* value) {
  return HwqPortReadPciConfig32(location, index, value) == HWQ_SUCCESS;
}
bool ReadByLocation(const HWQ_DEVICE_LOCATION& location, uint32_t index, uint32_t* value) {
  return HwqReadPciConfig32(location, index, value) == HWQ_SUCCESS;
}

// One run over every bus and device. With an array, stops once `capacity` entries are held.
uint32_t ScanOnce(DwordReader read, bool zeroMeansAbsent, HWQ_DEVICE_LOCATION* locations,
                  uint32_t capacity) {
  uint32_t found = 0;
  auto present = [&](const HWQ_DEVICE_LOCATION& location) {
    uint32_t id = 0xFFFFFFFF;
    if (!read(location, 0, &id)) return false;
    return id != 0xFFFFFFFF && !(zeroMeansAbsent && id == 0);
  };
  // False once the array is full.
  auto take = [&](const HWQ_DEVICE_LOCATION& location) {
    if (locations != nullptr) locations[found] = location;
    ++found;
    return locations == nullptr || found < capacity;
  };
  for (uint32_t bus = 0; bus < 256; ++bus) {
    for (uint32_t device = 0; device < 32; ++device) {
      const HWQ_DEVICE_LOCATION first = At(bus, device, 0);
      if (!present(first)) continue;
      if (!take(first)) return found;
      uint32_t headerDword = 0;
      if (!read(first, 3, &headerDword) || (headerDword & kMultiFunctionBit) == 0) continue;
      for (uint32_t function = 1; function < 8; ++function) {
        const HWQ_DEVICE_LOCATION other = At(bus, device, function);
        if (present(other) && !take(other)) return found;
      }
    }
  }
  return found;
}

uint32_t ScanWithRetries(DwordReader read, bool zeroMeansAbsent, HWQ_DEVICE_LOCATION* locations,
                         uint32_t capacity) {
  uint32_t found = 0;
  for (int run = 0; run < kScanRuns; ++run) {
    found = ScanOnce(read, zeroMeansAbsent, locations, capacity);
    if (found != 0) break;
    HwqDebugPrint(HWQ_DBG_PCIE, "Reattempting scan of PCI bus - no devices were located.\n");
  }
  return found;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqScanPciBusPorts(HWQ_DEVICE_LOCATION* Locations, uint16_t* Count) {
  if (Count == nullptr) return HWQ_INVALID_PARAMETER;
  if (Locations != nullptr && *Count == 0) return HWQ_SUCCESS;
  const uint32_t found = ScanWithRetries(ReadThroughPorts, false, Locations, *Count);
  *Count = static_cast<uint16_t>(found > 0xFFFF ? 0xFFFF : found);
  return Locations != nullptr ? HWQ_SUCCESS : HWQ_NOT_ENOUGH_SPACE;
}

HWQ_STATUS _HwqScanPciBus(HWQ_DEVICE_LOCATION* Locations, uint32_t* Count) {
  if (Count == nullptr) return HWQ_INVALID_PARAMETER;
  if (Locations != nullptr && *Count == 0) return HWQ_SUCCESS;
  *Count = ScanWithRetries(ReadByLocation, true, Locations, *Count);
  return Locations != nullptr ? HWQ_SUCCESS : HWQ_NOT_ENOUGH_SPACE;
}

HWQ_STATUS HwqGetLastFunctionNumber(uint32_t PciAddress, uint32_t* LastFunction) {
  if (LastFunction == nullptr) return HWQ_INVALID_PARAMETER;
  uint16_t count = 0;
  (void)_HwqScanPciBusPorts(nullptr, &count);
  const uint32_t capacity = count == 0 ? 1 : count;
  auto* locations = static_cast<HWQ_DEVICE_LOCATION*>(
      HwqAllocateMemory(capacity * sizeof(HWQ_DEVICE_LOCATION), __FILE__, __LINE__));
  if (locations == nullptr) return HWQ_NOT_ENOUGH_SPACE;
  uint16_t filled = static_cast<uint16_t>(capacity);
  const HWQ_STATUS status = _HwqScanPciBusPorts(locations, &filled);
  *LastFunction = 0;
  for (uint32_t i = 0; i < filled && i < capacity; ++i) {
    const uint32_t found = locations[i].PciAddress;
    if (HwqLocationSegment(found) == HwqLocationSegment(PciAddress) &&
        HwqLocationBus(found) == HwqLocationBus(PciAddress) &&
        HwqLocationDevice(found) == HwqLocationDevice(PciAddress) &&
        HwqLocationFunction(found) > *LastFunction) {
      *LastFunction = HwqLocationFunction(found);
    }
  }
  HwqFreeMemory(locations, __FILE__, __LINE__);
  return status;
}

bool _HwqIsMultiFunctionDevice(HWQ_DEVICE_LOCATION Location) {
  uint32_t headerDword = 0;
  // An absent function reads all ones, which is no header type.
  return HwqReadPciConfig32(Location, 3, &headerDword) == HWQ_SUCCESS &&
         headerDword != 0xFFFFFFFF && (headerDword & kMultiFunctionBit) != 0;
}

}  // extern "C"
