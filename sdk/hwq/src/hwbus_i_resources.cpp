// Resources of a device record from the operating system's resource list, and the comparison
// of a raw and a translated view of the same resources.
#include <cstring>

#include "hwq_bus_internal.h"
#include "byte_order.h"

namespace {

// True when every count in the list is covered by the list's bytes. Nothing past Length is
// read; sizes are summed in 64 bits, so counts near 2^32 cannot wrap.
bool ListFitsItsBytes(const uint8_t* list, uint32_t length) {
  if (list == nullptr || length < 4) return false;
  const uint32_t fullCount = _HwqReadLe32(list);
  uint64_t offset = 4;
  for (uint32_t f = 0; f < fullCount; ++f) {
    if (offset + HWQ_CM_FULL_DESCRIPTOR_HEADER > length) return false;
    const uint64_t partials = _HwqReadLe32(list + offset + 12);
    offset += HWQ_CM_FULL_DESCRIPTOR_HEADER;
    if (partials > (length - offset) / HWQ_CM_PARTIAL_DESCRIPTOR) return false;
    offset += partials * HWQ_CM_PARTIAL_DESCRIPTOR;
  }
  return true;
}

void ClearResources(HWQ_DEVICE* device) {
  device->ResourceCount = 0;
  memset(device->Resources, 0, sizeof(device->Resources));
  device->InterruptPresent = 0;
  device->InterruptLine = 0;
  device->InterruptVector = 0;
  device->InterruptLevel = 0;
  device->InterruptAffinity = 0;
  device->Reserved1 = 0;
  device->Reserved2 = 0;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqFillResourcesFromList(const uint8_t* List, uint32_t Length, HWQ_DEVICE* Device) {
  if (Device == nullptr) return HWQ_INVALID_PARAMETER;
  ClearResources(Device);
  if (!ListFitsItsBytes(List, Length)) {
    HwqDebugPrint(HWQ_DBG_STARTUP,
                  "Resource list of %u bytes promises more descriptors than it holds; "
                  "no resources taken\n",
                  Length);
    return HWQ_RESOURCE_NOT_AVAILABLE;
  }
  const uint32_t fullCount = _HwqReadLe32(List);
  uint32_t offset = 4;
  for (uint32_t f = 0; f < fullCount; ++f) {
    const uint32_t partials = _HwqReadLe32(List + offset + 12);
    offset += HWQ_CM_FULL_DESCRIPTOR_HEADER;
    for (uint32_t p = 0; p < partials; ++p, offset += HWQ_CM_PARTIAL_DESCRIPTOR) {
      const uint8_t* descriptor = List + offset;
      const uint8_t* data = descriptor + 4;
      switch (descriptor[0]) {
        case HWQ_CM_RESOURCE_PORT:
        case HWQ_CM_RESOURCE_MEMORY:
          if (Device->ResourceCount < 6) {
            HWQ_DEVICE_RESOURCE& resource = Device->Resources[Device->ResourceCount++];
            resource.Kind =
                descriptor[0] == HWQ_CM_RESOURCE_PORT ? HWQ_RESOURCE_IO : HWQ_RESOURCE_MEMORY;
            resource.Address = _HwqReadLe64(data);
          }
          break;
        case HWQ_CM_RESOURCE_INTERRUPT:
          Device->InterruptPresent = 1;
          Device->InterruptLevel = _HwqReadLe32(data);
          Device->InterruptVector = _HwqReadLe32(data + 4);
          Device->InterruptLine = Device->InterruptVector;
          Device->InterruptAffinity = _HwqReadLe32(data + 8);
          Device->Reserved1 = 0;
          Device->Reserved2 = 0;
          break;
        default:
          break;
      }
    }
  }
  return HWQ_SUCCESS;
}

bool _HwqResourcesMatch(const HWQ_DEVICE* Raw, const HWQ_DEVICE* Translated) {
  if (Raw == nullptr || Translated == nullptr) return false;
  if (Raw->ResourceCount != Translated->ResourceCount) return false;
  // A differing interrupt vector leaves every raw resource without a partner, so the first one
  // is reported as the difference.
  const bool sameVector = Raw->InterruptVector == Translated->InterruptVector;
  const uint32_t count = Raw->ResourceCount < 6 ? Raw->ResourceCount : 6;
  for (uint32_t i = 0; i < count; ++i) {
    bool found = false;
    for (uint32_t j = 0; j < count && !found && sameVector; ++j) {
      found = Translated->Resources[j].Address == Raw->Resources[i].Address;
    }
    if (!found) {
      HwqDebugPrint(HWQ_DBG_STARTUP, "Resources differ Raw=%d, Trans=%d, Resource=%x\n",
                    static_cast<int>(i), static_cast<int>(Translated->ResourceCount),
                    static_cast<uint32_t>(Raw->Resources[i].Address));
      return false;
    }
  }
  return true;
}

}  // extern "C"
