// The NIC miniports as devices of the machine's namespace: each miniport answers on the name it
// reports ("\\.\ORVKX0300"), on its NetCfgInstanceId ("\\.\{GUID}") and on its LAN interface path,
// and hands every device request to the miniport model. A removed miniport (or a function whose
// slot is off) cannot be opened, and the handles opened before fail their requests.
#include <memory>

#include "sim/hw/pci_bus.h"
#include "sim/hw/pnp.h"
#include "sim/machine/devices.h"
#include "sim/standins/miniport.h"
#include "winerror.h"

namespace sim {

namespace {

class MiniportDevice : public Device, public std::enable_shared_from_this<MiniportDevice> {
 public:
  MiniportDevice(Machine& machine, Miniport& miniport) : machine_(machine), miniport_(miniport) {
    const auto& d = miniport.Description();
    location_ = PciLocation{d.segment, static_cast<uint8_t>(d.bus), static_cast<uint8_t>(d.device),
                            static_cast<uint8_t>(d.function)};
  }

  uint32_t Open(const DeviceOpenRequest&, std::shared_ptr<DeviceFile>* file) override {
    if (uint32_t error = miniport_.OpenError()) return error;
    if (!OnBus()) return ERROR_FILE_NOT_FOUND;
    *file = std::make_shared<File>(weak_from_this());
    return ERROR_SUCCESS;
  }

 private:
  // A function the machine does not describe on its PCI bus is taken as there (a machine whose
  // description lists miniports alone).
  bool OnBus() {
    PciBus& pci = machine_.Get<PciBus>();
    return !pci.Find(location_) || pci.IsPresent(location_);
  }

  class File : public DeviceFile {
   public:
    explicit File(std::weak_ptr<MiniportDevice> device) : device_(std::move(device)) {}
    uint32_t IoControl(uint32_t code, void* in, uint32_t in_length, void* out, uint32_t out_length,
                       uint32_t* returned) override {
      if (returned) *returned = 0;
      auto device = device_.lock();
      if (!device || !device->OnBus()) return kMiniportErrorDeviceRemoved;
      return device->miniport_.IoControl(code, in, in_length, out, out_length, returned);
    }

   private:
    std::weak_ptr<MiniportDevice> device_;
  };

  Machine& machine_;
  Miniport& miniport_;
  PciLocation location_;
};

void RegisterMiniports(DeviceNamespace& ns) {
  Machine& machine = ns.machine();
  PnpManager* pnp = nullptr;
  try {
    pnp = &machine.Get<PnpManager>();
  } catch (const std::exception&) {
    // A machine whose Plug and Play switches are broken still has its miniports' own names.
  }
  for (const auto& m : machine.Get<MiniportSet>().All()) {
    auto device = std::make_shared<MiniportDevice>(machine, *m);
    const auto& d = m->Description();
    ns.Register(d.device_name, device);
    ns.Register(d.guid, device);
    if (!m->InterfacePath().empty()) ns.Register(m->InterfacePath(), device);
    PciLocation at{d.segment, static_cast<uint8_t>(d.bus), static_cast<uint8_t>(d.device),
                   static_cast<uint8_t>(d.function)};
    if (const PnpDevice* p = pnp ? pnp->Find(at) : nullptr)
      for (const PnpInterface& lan : p->interfaces) ns.Register(lan.symbolic_link, device);
  }
}

const bool kMiniportsRegistered = RegisterDeviceFactory("miniports", RegisterMiniports);

}  // namespace

}  // namespace sim
