// The machine's gigabit NIC models in a process: built from the description's [pci ...] sections
// that ask for them and attached to physical memory at each function's bar0.
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "sim/hw/models/gigabit_server.h"
#include "sim/hw/pci_description.h"
#include "sim/hw/physmem.h"
#include "sim/machine/clock.h"

namespace sim {

namespace {

constexpr char kModelName[] = "gigabit-server";

PciLocation FunctionZero(PciLocation at) {
  at.function = 0;
  return at;
}

// A port without an address of its own: 02-00-00-<bus>-<device>-<function>, locally administered.
std::array<uint8_t, 6> DefaultMac(const PciLocation& at, unsigned port) {
  return {0x02, 0x00, 0x00, at.bus, at.device, static_cast<uint8_t>(port)};
}

}  // namespace

std::string GigabitNvmPath(Machine& machine, const PciLocation& function_zero) {
  char name[64];
  std::snprintf(name, sizeof name, "nic/gigabit-%04x-%02x-%02x.nvm", function_zero.segment, function_zero.bus,
                function_zero.device);
  return machine.StatePath(name);
}

GigabitNicModels::GigabitNicModels(Machine& machine) : machine_(machine) {
  pci::Description d;
  std::string error;
  if (!pci::ParseDescription(machine.Description(), &d, &error)) throw std::runtime_error(error);

  // The cards' identities first: every port's address, the product data of function 0.
  std::map<PciLocation, GigabitCardIdentity> identities;
  for (const auto& f : d.functions) {
    if (f.model != kModelName) continue;
    PciLocation zero = FunctionZero(f.location);
    auto [it, fresh] = identities.try_emplace(zero);
    if (fresh)
      for (unsigned port = 0; port < 4; ++port) it->second.mac[port] = DefaultMac(zero, port);
    GigabitCardIdentity& id = it->second;
    if (f.mac_address) id.mac[f.location.function] = *f.mac_address;
    if (f.location.function == 0) {
      if (!f.vpd_product.empty()) id.product = f.vpd_product;
      id.serial = f.vpd_serial;
    }
  }
  for (const auto& [zero, id] : identities)
    cards_[zero] = std::make_unique<GigabitCard>(
        std::make_unique<GigabitNvm>(GigabitNvmPath(machine, zero), BuildGigabitNvmImage(id)));

  Clock& clock = machine.Get<Clock>();
  RegisterFile::Clock now = [&clock] { return clock.NowMicroseconds(); };
  for (const auto& f : d.functions) {
    if (f.model != kModelName) continue;
    GigabitCard& card = *cards_.at(FunctionZero(f.location));
    functions_[f.location] = std::make_unique<GigabitFunction>(card, f.location.function, f.link, f.bars[0].size, now);
  }
}

// The regions stay registered: physical memory may be gone before this component, and both go
// with the machine.
GigabitNicModels::~GigabitNicModels() = default;

bool GigabitNicModels::Attach() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (attached_) return true;
  PhysicalMemory& memory = machine_.Get<PhysicalMemory>();
  PciBus& bus = machine_.Get<PciBus>();
  bool ok = true;
  for (auto& [at, function] : functions_) {
    auto bar = bus.Bar(at, 0);
    if (!bar || bar->address == 0) {
      ok = false;  // not programmed: software cannot reach it either
      continue;
    }
    RegisterFile& file = function->Registers();
    uint64_t base = 0;
    if (memory.FindMmio(bar->address, &base) == &file) continue;
    if (!memory.AddMmio(bar->address, file.Size(), &file)) ok = false;
  }
  attached_ = ok;
  return ok;
}

GigabitFunction* GigabitNicModels::Find(const PciLocation& at) {
  auto it = functions_.find(at);
  return it == functions_.end() ? nullptr : it->second.get();
}

std::vector<PciLocation> GigabitNicModels::Functions() const {
  std::vector<PciLocation> out;
  for (const auto& [at, function] : functions_) out.push_back(at);
  return out;
}

bool AttachGigabitNicModels(Machine& machine) {
  try {
    return machine.Get<GigabitNicModels>().Attach();
  } catch (const std::exception& e) {
    // The rest of the machine works without the models; the reason goes to the process's log.
    std::fprintf(stderr, "sim: gigabit NIC models not attached: %s\n", e.what());
    return false;
  }
}

}  // namespace sim
