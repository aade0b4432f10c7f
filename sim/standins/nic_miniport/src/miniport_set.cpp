// The machine's miniport stand-ins, built from its description.
#include "sim/hw/device_models.h"
#include "sim/hw/pci_bus.h"
#include "sim/hw/pnp.h"
#include "sim/hw/regfile.h"
#include "sim/machine/clock.h"
#include "sim/standins/miniport.h"

namespace sim {

MiniportSet::MiniportSet(Machine& machine)
    : MiniportSet(
          machine.Description(),
          // The clock is taken now: a miniport reads it while it holds its own lock, which must
          // not wait for the machine's component lock.
          [clock = &machine.Get<Clock>()] { return clock->NowMicroseconds(); },
          [m = &machine](MiniportDescription& d) { CompleteMiniportIdentity(*m, &d); }) {
  // A function with a device model behind it has one temperature: its model's. The models are
  // found once the machine has opened (never built here: a miniport asks while holding its lock).
  for (const auto& miniport : miniports_) {
    const auto& d = miniport->Description();
    if (d.bus > 0xFF || d.device > 31 || d.function > 7) continue;
    PciLocation at{d.segment, static_cast<uint8_t>(d.bus), static_cast<uint8_t>(d.device),
                   static_cast<uint8_t>(d.function)};
    miniport->SetModelTemperature([m = &machine, at]() -> std::optional<uint8_t> {
      DeviceModels* models = AttachedDeviceModels(*m);
      uint8_t celsius = 0;
      if (models && models->ReadTemperature(at, &celsius)) return celsius;
      return std::nullopt;
    });
  }
}

MiniportSet::MiniportSet(const Ini& description, Miniport::Clock now_us,
                         const std::function<void(MiniportDescription&)>& complete) {
  for (auto& d : ParseMiniports(description, &errors_)) {
    if (complete) complete(d);
    bool duplicate = false;
    for (const auto& m : miniports_) {
      const auto& o = m->Description();
      if ((o.segment == d.segment && o.bus == d.bus && o.device == d.device &&
           o.function == d.function) ||
          EqualsNoCase(o.device_name, d.device_name) || EqualsNoCase(o.guid, d.guid)) {
        errors_.push_back("[miniport " + d.Location() +
                          "]: same location, device name or guid as [miniport " + o.Location() +
                          "]");
        duplicate = true;
        break;
      }
    }
    if (!duplicate) miniports_.push_back(std::make_unique<Miniport>(std::move(d), now_us));
  }
}

Miniport* MiniportSet::Find(uint16_t segment, uint16_t bus, uint16_t device,
                            uint16_t function) const {
  for (const auto& m : miniports_) {
    const auto& d = m->Description();
    if (d.segment == segment && d.bus == bus && d.device == device && d.function == function)
      return m.get();
  }
  return nullptr;
}

Miniport* MiniportSet::FindByPath(const std::string& path) const {
  for (const auto& m : miniports_) {
    if (EqualsNoCase(path, m->DevicePath()) || EqualsNoCase(path, m->GuidPath())) return m.get();
    std::string interface_path = m->InterfacePath();
    if (!interface_path.empty() && EqualsNoCase(path, interface_path)) return m.get();
  }
  return nullptr;
}

}  // namespace sim
