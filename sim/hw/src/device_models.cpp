// The registry of device models and a machine's devices built from it.
#include "sim/hw/device_models.h"

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace sim {

namespace {

struct ModelRegistry {
  std::mutex mutex;
  std::map<std::string, DeviceModelType> types;  // by name
};

// Built on first use: models register from static initializers of any order.
ModelRegistry& Models() {
  static ModelRegistry* registry = new ModelRegistry;
  return *registry;
}

}  // namespace

bool RegisterDeviceModel(DeviceModelType type) {
  ModelRegistry& r = Models();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::string name = type.name;
  if (!r.types.emplace(name, std::move(type)).second)
    throw std::logic_error("device model '" + name + "' registered twice");
  return true;
}

const DeviceModelType* FindDeviceModel(const std::string& name) {
  ModelRegistry& r = Models();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.types.find(name);
  return it == r.types.end() ? nullptr : &it->second;  // entries stay put once registered
}

std::vector<std::string> DeviceModelNames() {
  ModelRegistry& r = Models();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::vector<std::string> names;
  for (const auto& [name, type] : r.types) names.push_back(name);
  return names;
}

bool IsDeviceModelKey(const std::string& key) {
  ModelRegistry& r = Models();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (const auto& [name, type] : r.types)
    for (const auto& k : type.keys)
      if (k == key) return true;
  return false;
}

DeviceModels::DeviceModels(Machine& machine) {
  pci::Description d;
  std::string error;
  if (!pci::ParseDescription(machine.Description(), &d, &error)) throw std::runtime_error(error);
  for (const auto& name : DeviceModelNames()) {
    std::vector<pci::FunctionDescription> functions;
    for (const auto& f : d.functions)
      if (f.model == name) functions.push_back(f);
    if (functions.empty()) continue;
    const DeviceModelType* type = FindDeviceModel(name);
    if (type->factory) models_[name] = type->factory(machine, functions);
  }
}

// The devices' regions stay registered: physical memory may be gone before this component, and
// both go with the machine.
DeviceModels::~DeviceModels() = default;

bool DeviceModels::Attach() {
  std::lock_guard<std::mutex> lock(mutex_);
  bool ok = true;
  for (auto& [name, devices] : models_)
    if (devices && !devices->Attach()) ok = false;
  return ok;
}

ModelDevices* DeviceModels::Find(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = models_.find(name);
  return it == models_.end() ? nullptr : it->second.get();
}

bool DeviceModels::ReadTemperature(const PciLocation& function, uint8_t* celsius) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [name, devices] : models_)
    if (devices && devices->ReadTemperature(function, celsius)) return true;
  return false;
}

void DeviceModels::DriverDelay() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [name, devices] : models_)
    if (devices) devices->DriverDelay();
}

namespace {
// The models attached when the current machine opened: its serial and the component.
std::mutex g_attached_mutex;
uint64_t g_attached_serial = 0;
DeviceModels* g_attached_models = nullptr;
}  // namespace

DeviceModels* AttachedDeviceModels(Machine& machine) {
  std::lock_guard<std::mutex> lock(g_attached_mutex);
  return g_attached_serial == machine.Serial() ? g_attached_models : nullptr;
}

bool AttachDeviceModels(Machine& machine) {
  try {
    return machine.Get<DeviceModels>().Attach();
  } catch (const std::exception& e) {
    // The rest of the machine works without the models; the reason goes to the process's log.
    std::fprintf(stderr, "sim: device models not attached: %s\n", e.what());
    return false;
  }
}

namespace {
// A machine comes up with its devices: every process that opens it has the described models
// attached to its physical memory before any program runs.
const bool kModelsAttachOnOpen =
    RegisterMachineOpenHook(10, "device models", [](Machine& m) {
      if (!AttachDeviceModels(m)) return;
      DeviceModels* models = &m.Get<DeviceModels>();
      std::lock_guard<std::mutex> lock(g_attached_mutex);
      g_attached_serial = m.Serial();
      g_attached_models = models;
    });
}  // namespace

}  // namespace sim
