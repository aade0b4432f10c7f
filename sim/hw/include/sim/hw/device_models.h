// Device models plug into the machine by name. A model's own files register its name, the keys a
// function section that names it may carry, a check of such a section and the factory of its
// devices; the PCI description and the drivers know no model by name. In a description:
//
//   [pci 0000:04:00.0]
//   vendor = ..., device = ..., class = ..., bar0 = mem32 1M registers
//   model = gigabit-server        a registered model behind the function's registers
//   mac_address = ...             the model's own keys (another function may not carry them)
//
// A model registers from a static initializer in one of its own source files:
//
//   const bool kRegistered = sim::RegisterDeviceModel({
//       .name = "gigabit-server",
//       .keys = {"mac_address", "link", "vpd_product", "vpd_serial"},
//       .check = CheckFunction,        // throws pci::DescriptionError naming section and key
//       .factory = [](sim::Machine& machine, const std::vector<sim::pci::FunctionDescription>& f) {
//         return std::make_unique<GigabitNicModels>(machine, f);
//       }});
//
// A machine's devices are built once per process (DeviceModels, a machine component) from the
// functions that name each model, and attached to its physical memory when the process opens the
// machine (AttachDeviceModels, run by a machine open hook): drivers and stand-ins use them, none
// creates them.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/hw/pci_description.h"
#include "sim/machine/machine.h"

namespace sim {

// The devices of one model on a machine, in this process.
class ModelDevices {
 public:
  virtual ~ModelDevices() = default;
  // Registers the devices' register files with the machine's physical memory at the BARs the
  // firmware programmed (once; later calls only report). False when one could not be reached.
  virtual bool Attach() = 0;
  // The temperature (degrees Celsius) that a function's own thermal sensor holds in the model's
  // registers now; false when the model has no such sensor for the function.
  virtual bool ReadTemperature(const PciLocation& function, uint8_t* celsius) {
    (void)function;
    (void)celsius;
    return false;
  }
  // A driver's delay request passed (the wait between two polls of a polling loop). Models that
  // finish work after a described number of a driver's polls count these.
  virtual void DriverDelay() {}
};

struct DeviceModelType {
  std::string name;               // what "model = ..." says, lower case
  std::vector<std::string> keys;  // the section keys that belong to the model, lower case
  // Checks a function that names the model once its PCI keys are read: what the model needs of
  // the function (BARs, function number) and its own keys (FunctionDescription::model_keys).
  // Throws pci::DescriptionError with the section and key at fault. May be empty.
  std::function<void(const pci::FunctionDescription& function)> check;
  // Builds the model's devices for every function of a machine that names it (in location order).
  // Throws std::runtime_error when they cannot be built (an image file that cannot be opened).
  std::function<std::unique_ptr<ModelDevices>(
      Machine& machine, const std::vector<pci::FunctionDescription>& functions)>
      factory;
};

// Registers a model; returns true, for use in a static initializer. A second model of the same
// name is a programming error (std::logic_error).
bool RegisterDeviceModel(DeviceModelType type);
// The registered model of that name (lower case), or null.
const DeviceModelType* FindDeviceModel(const std::string& name);
// The registered models' names, in alphabetical order.
std::vector<std::string> DeviceModelNames();
// Whether a (lower-case) key belongs to any registered model.
bool IsDeviceModelKey(const std::string& key);

// The devices of every model the machine's description names. Throws std::runtime_error when the
// description is malformed or a model's devices cannot be built.
class DeviceModels : public MachineComponent {
 public:
  explicit DeviceModels(Machine& machine);
  ~DeviceModels() override;

  // Attaches every model's devices (see ModelDevices::Attach); true when all are reachable.
  bool Attach();
  // The devices of a model the description names, or null.
  ModelDevices* Find(const std::string& name);
  // The temperature a function's own thermal sensor holds, from whichever model serves it.
  bool ReadTemperature(const PciLocation& function, uint8_t* celsius);
  // Tells every model that a driver's delay request passed (ModelDevices::DriverDelay).
  void DriverDelay();
  template <class T>
  T* Find(const std::string& name) {
    return dynamic_cast<T*>(Find(name));
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<ModelDevices>> models_;
};

// Builds and attaches the machine's device models in this process (DeviceModels::Attach); false,
// with the reason on standard error, when they cannot be built or attached. Opening a machine runs
// it; later calls only report. Not from a machine component's constructor.
bool AttachDeviceModels(Machine& machine);
// The machine's models once they attached when it opened in this process, else null. Never builds
// them: for code that holds a lock of its own (a stand-in reading a model's sensor).
DeviceModels* AttachedDeviceModels(Machine& machine);

}  // namespace sim
