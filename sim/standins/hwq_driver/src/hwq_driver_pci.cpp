// PCI configuration operations of the library's kernel driver (IOCTL_HWQ_PCI_REQUEST): cycles by
// device location through the machine's PCI bus, so that they agree with the configuration ports
// and the ECAM window. An absent function reads all ones with status 0, as the other two ways
// do; only a test switch makes the driver answer that it cannot do configuration cycles.
#include <algorithm>

#include "hwq_driver_internal.h"
#include "sim/hw/pci_bus.h"
#include "winerror.h"

namespace sim {

namespace {

// Size of one function's extended configuration space: 1024 dwords, with byte offsets 0 to 4095.
constexpr uint32_t kConfigBytes = 4096;

// Uses the offset from the 32-bit payload for every configuration cycle, so the other payloads
// must keep their location at the same place.
PciLocation LocationIn(hwqdrv::Record& r) {
  return hwqdrv::LocationOf(r.Get<uint32_t>(offsetof(HWQ_PCI_CONFIG32_PAYLOAD, Location)));
}

}  // namespace

// Bad arguments are reported in the payload's status while the request itself succeeds; only an
// unknown operation returns a Win32 error. The two inventory operations are handled first, since
// they need no location and are not subject to the failure switch.
uint32_t HwqDriver::Impl::PciRequest(hwqdrv::Record& r) {
  constexpr size_t kStatus = offsetof(HWQ_PCI_CONFIG32_PAYLOAD, Status);
  PciBus& bus = machine.Get<PciBus>();

  switch (r.operation) {
    case HWQ_PCI_QUERY_VALUE: {
      size_t present = bus.PresentFunctions().size();
      // Capped because the field has 16 bits: 70000 functions would otherwise be reported as 4464.
      r.Put<uint16_t>(0, static_cast<uint16_t>(std::min<size_t>(present, 0xFFFF)));
      return ERROR_SUCCESS;
    }
    case HWQ_PCI_LIST_LOCATIONS: {
      std::vector<PciLocation> present = bus.PresentFunctions();
      // The count works both ways: on entry the number of entries the caller has room for, on
      // return the number of functions present.
      uint16_t room = r.Get<uint16_t>(offsetof(HWQ_PCI_LIST_HEADER, Count));
      // A list that does not fit is not copied even in part; the caller gets the count it needs
      // and can ask again.
      if (present.size() > room) {
        r.Put<uint16_t>(offsetof(HWQ_PCI_LIST_HEADER, Count),
                        static_cast<uint16_t>(std::min<size_t>(present.size(), 0xFFFF)));
        r.Put<uint32_t>(kStatus, HWQ_NOT_ENOUGH_SPACE);
        return ERROR_SUCCESS;
      }
      // The room was checked above, so the entries fit and their number fits 16 bits. They follow
      // the header without gaps.
      for (size_t i = 0; i < present.size(); ++i) {
        HWQ_DEVICE_LOCATION location{};
        const PciLocation& at = present[i];
        location.PciAddress = HwqMakePciAddress(at.segment, at.bus, at.device, at.function);
        std::memcpy(r.Payload(sizeof(HWQ_PCI_LIST_HEADER) + i * sizeof(HWQ_DEVICE_LOCATION)),
                    &location, sizeof location);
      }
      r.Put<uint16_t>(offsetof(HWQ_PCI_LIST_HEADER, Count), static_cast<uint16_t>(present.size()));
      r.Put<uint32_t>(kStatus, HWQ_SUCCESS);
      return ERROR_SUCCESS;
    }
  }

  // Configuration cycles at a location.
  if (shared.TakePciFailure()) {
    // Answered before the location or the operation is looked at, so even an unknown operation
    // gets this status here.
    r.Put<uint32_t>(kStatus, HWQ_IO_DRIVER_CALL_FAILED);
    return ERROR_SUCCESS;
  }
  PciLocation at = LocationIn(r);
  switch (r.operation) {
    case HWQ_PCI_READ_CONFIG32:
    case HWQ_PCI_WRITE_CONFIG32: {
      uint32_t index = r.Get<uint32_t>(offsetof(HWQ_PCI_CONFIG32_PAYLOAD, DwordIndex));
      // The index counts dwords: 1023 is the last, at byte 4092. Checking before the
      // multiplication keeps a huge index from wrapping to a low offset.
      if (index >= kConfigBytes / 4) {
        r.Put<uint32_t>(kStatus, HWQ_INVALID_PARAMETER);
        return ERROR_SUCCESS;
      }
      constexpr size_t kValue = offsetof(HWQ_PCI_CONFIG32_PAYLOAD, Value);
      if (r.operation == HWQ_PCI_READ_CONFIG32)
        r.Put<uint32_t>(kValue, bus.ReadConfig(at, static_cast<uint16_t>(index * 4), 4));
      else
        bus.WriteConfig(at, static_cast<uint16_t>(index * 4), 4, r.Get<uint32_t>(kValue));
      r.Put<uint32_t>(kStatus, HWQ_SUCCESS);
      return ERROR_SUCCESS;
    }
    case HWQ_PCI_READ_BYTES: {
      uint32_t offset = r.Get<uint32_t>(offsetof(HWQ_PCI_READ_BYTES_PAYLOAD, Argument));
      // Only the start has to lie inside the space; the block may run past its end.
      if (offset >= kConfigBytes) {
        r.Put<uint32_t>(kStatus, HWQ_INVALID_PARAMETER);
        return ERROR_SUCCESS;
      }
      uint8_t* bytes = r.Payload(offsetof(HWQ_PCI_READ_BYTES_PAYLOAD, Bytes));
      // Always fills 256 bytes. From offset 4000, 96 come from the bus and the other 160 are 0xFF,
      // as absent registers read.
      for (uint32_t i = 0; i < 256; ++i)
        bytes[i] =
            offset + i < kConfigBytes
                ? static_cast<uint8_t>(bus.ReadConfig(at, static_cast<uint16_t>(offset + i), 1))
                : 0xFF;
      r.Put<uint32_t>(kStatus, HWQ_SUCCESS);
      return ERROR_SUCCESS;
    }
    case HWQ_PCI_SET_VALUE: {
      uint32_t offset = r.Get<uint32_t>(offsetof(HWQ_PCI_SET_VALUE_PAYLOAD, First));
      uint8_t width = r.Get<uint8_t>(offsetof(HWQ_PCI_SET_VALUE_PAYLOAD, Second));
      uint32_t value = r.Get<uint32_t>(offsetof(HWQ_PCI_SET_VALUE_PAYLOAD, Third));
      // The offset is tested alone first, so the sum cannot wrap. At offset 4094 a width of 2
      // fits, while 4 would end at 4098 and is refused.
      if ((width != 1 && width != 2 && width != 4) || offset >= kConfigBytes ||
          offset + width > kConfigBytes) {
        r.Put<uint32_t>(kStatus, HWQ_INVALID_PARAMETER);
        return ERROR_SUCCESS;
      }
      bus.WriteConfig(at, static_cast<uint16_t>(offset), width, value);
      r.Put<uint32_t>(kStatus, HWQ_SUCCESS);
      return ERROR_SUCCESS;
    }
  }
  return ERROR_INVALID_FUNCTION;
}

}  // namespace sim
