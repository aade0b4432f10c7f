// The registry of function drivers that Plug and Play binds to the machine's devices.
#include <list>
#include <mutex>
#include <stdexcept>

#include "sim/hw/pnp.h"

namespace sim {

namespace {

struct PnpDriverRegistry {
  std::mutex mutex;
  std::list<PnpFunctionDriver> drivers;  // in registration order; entries stay put
};

// Built on first use: drivers register from static initializers of any order.
PnpDriverRegistry& PnpDriversRegistered() {
  static PnpDriverRegistry* registry = new PnpDriverRegistry;
  return *registry;
}

}  // namespace

bool RegisterPnpFunctionDriver(PnpFunctionDriver driver) {
  PnpDriverRegistry& r = PnpDriversRegistered();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (const PnpFunctionDriver& d : r.drivers)
    if (d.name == driver.name)
      throw std::logic_error("function driver '" + driver.name + "' registered twice");
  r.drivers.push_back(std::move(driver));
  return true;
}

std::vector<const PnpFunctionDriver*> PnpFunctionDrivers() {
  PnpDriverRegistry& r = PnpDriversRegistered();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::vector<const PnpFunctionDriver*> drivers;
  for (const PnpFunctionDriver& d : r.drivers) drivers.push_back(&d);
  return drivers;
}

}  // namespace sim
