// Bookkeeping of the library's kernel driver (IOCTL_HWQ_DRIVER_REQUEST) and the adapter interrupt
// operations (IOCTL_HWQ_INTERRUPT_REQUEST): device contexts of this process bound to PCI
// functions, the bound device's kernel name, the machine-wide open count and in-use marks.
#include <algorithm>

#include "hwq_driver_internal.h"
#include "sim/standins/miniport.h"
#include "winerror.h"

namespace sim {

namespace {

// Device contexts look like the kernel pool addresses a driver would hand out.
constexpr uint64_t kContextBase = 0xFFFFC90012340000ull;

// The kernel name of the device that drives the function: the NIC miniport's LAN interface
// ("\??\PCI#...#{ad498944-...}\{guid}"), or its DOS device name; empty when there is none.
std::string BoundDeviceName(Machine& machine, uint32_t pci_address) {
  PciLocation at = hwqdrv::LocationOf(pci_address);
  const Miniport* miniport =
      machine.Get<MiniportSet>().Find(at.segment, at.bus, at.device, at.function);
  if (!miniport) return {};
  std::string path = miniport->InterfacePath();
  if (path.rfind("\\\\?\\", 0) == 0) return "\\??\\" + path.substr(4);
  if (!miniport->Description().device_name.empty())
    return "\\??\\" + miniport->Description().device_name;
  return {};
}

}  // namespace

uint32_t HwqDriver::Impl::DriverRequest(hwqdrv::Record& r, uint32_t pid) {
  constexpr size_t kContext = offsetof(HWQ_DRIVER_CONTEXT_PAYLOAD, Context);
  switch (r.operation) {
    case HWQ_DRIVER_CREATE_CONTEXT: {
      uint64_t context = kContextBase + (++next_context) * 0x100;
      contexts[context] = {};
      r.Put<uint64_t>(kContext, context);
      return ERROR_SUCCESS;
    }
    case HWQ_DRIVER_FREE_CONTEXT:
      return contexts.erase(r.Get<uint64_t>(kContext)) ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;

    case HWQ_DRIVER_BIND_CONTEXT: {
      auto it = contexts.find(r.Get<uint64_t>(kContext));
      if (it == contexts.end()) return ERROR_INVALID_PARAMETER;
      it->second.bound = true;
      it->second.pci_address = r.Get<uint32_t>(offsetof(HWQ_DRIVER_CONTEXT_PAYLOAD, PciAddress));
      return ERROR_SUCCESS;
    }
    case HWQ_DRIVER_CONTEXT_NAME: {
      auto it = contexts.find(r.Get<uint64_t>(kContext));
      if (it == contexts.end()) return ERROR_INVALID_PARAMETER;
      std::string name =
          it->second.bound ? BoundDeviceName(machine, it->second.pci_address) : std::string();
      uint8_t* text = r.Payload(offsetof(HWQ_DRIVER_CONTEXT_PAYLOAD, DeviceName));
      std::memset(text, 0, HWQ_DEVICE_NAME_BYTES);
      std::memcpy(text, name.data(), std::min<size_t>(name.size(), HWQ_DEVICE_NAME_BYTES - 1));
      return ERROR_SUCCESS;
    }

    case HWQ_DRIVER_OPEN_COUNT:
      r.Put<uint32_t>(offsetof(HWQ_DRIVER_OPEN_COUNT_PAYLOAD, Count), shared.OpenCount());
      return ERROR_SUCCESS;

    case HWQ_DRIVER_MARK_IN_USE:
    case HWQ_DRIVER_IS_IN_USE: {
      uint32_t key =
          hwqdrv::LocationKey(r.Get<uint32_t>(offsetof(HWQ_DRIVER_IN_USE_PAYLOAD, Location)));
      bool answer =
          r.operation == HWQ_DRIVER_IS_IN_USE
              ? shared.Marked(key)
              : shared.SetMark(key, r.Get<uint8_t>(offsetof(HWQ_DRIVER_IN_USE_PAYLOAD, InUse)) != 0,
                               static_cast<int32_t>(pid));
      r.Put<uint8_t>(offsetof(HWQ_DRIVER_IN_USE_PAYLOAD, Answer), answer ? 1 : 0);
      return ERROR_SUCCESS;
    }
  }
  return ERROR_INVALID_FUNCTION;
}

uint32_t HwqDriver::Impl::InterruptRequest(hwqdrv::Record& r) {
  constexpr size_t kStatus = offsetof(HWQ_INTERRUPT_PAYLOAD, Status);
  auto it = contexts.find(r.Get<uint64_t>(offsetof(HWQ_INTERRUPT_PAYLOAD, Context)));
  if (it == contexts.end()) return ERROR_INVALID_PARAMETER;  // presets stand: failed, none occurred
  Context& c = it->second;
  switch (r.operation) {
    case HWQ_INTERRUPT_INITIALIZE:
      if (!c.bound || !machine.Get<PciBus>().IsPresent(hwqdrv::LocationOf(c.pci_address))) {
        r.Put<uint32_t>(kStatus, HWQ_INVALID_PCI_SLOT);
        return ERROR_SUCCESS;
      }
      c.interrupts = true;
      r.Put<uint32_t>(kStatus, HWQ_SUCCESS);
      return ERROR_SUCCESS;
    case HWQ_INTERRUPT_OCCURRED: {
      bool occurred = c.interrupts && shared.TakeInterrupt(hwqdrv::LocationKey(c.pci_address));
      r.Put<uint8_t>(offsetof(HWQ_INTERRUPT_PAYLOAD, Answer), occurred ? 1 : 0);
      return ERROR_SUCCESS;
    }
    case HWQ_INTERRUPT_RELEASE:
      c.interrupts = false;
      r.Put<uint32_t>(kStatus, HWQ_SUCCESS);
      return ERROR_SUCCESS;
  }
  return ERROR_INVALID_FUNCTION;
}

}  // namespace sim
