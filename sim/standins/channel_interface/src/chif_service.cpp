// The management controller's channel interface driver as a machine installs it:
//   [channel interface]
//   service = running | installed      (running: the machine's kernel loads it at the machine's
//                                       start, as a server loads it at boot)
// The driver module (the stand-in built beside the simulator) is copied to
// C:\Windows\System32\drivers\wnxekon3chif.sys and the kernel service "wnxekon3chif" created for it
// (system start) with its root device "ROOT\WNXEKON3CHIF\0000". With "running" the machine host
// starts the service once its kernel is up; a service that cannot start is reported on the host's
// log and tried no more.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "sim/hw/pnp.h"
#include "sim/machine/ini.h"
#include "sim/machine/machine_host.h"
#include "sim/machine/paths.h"
#include "sim/machine/registry_store.h"
#include "sim/machine/services.h"

namespace sim {
namespace {

constexpr char kChifService[] = "wnxekon3chif";
constexpr char kChifImagePath[] = "C:\\Windows\\System32\\drivers\\wnxekon3chif.sys";

std::string ChifServiceSetting(Machine& machine) {
  const IniSection* section = machine.Description().Section("channel interface");
  if (!section) return "";
  std::string state = section->Get("service", "running");
  if (!EqualsNoCase(state, "running") && !EqualsNoCase(state, "installed"))
    throw std::runtime_error("machine description [channel interface]: service = \"" + state +
                             "\" is not running or installed");
  return state;
}

void InstallChifDriver(Machine& machine) {
  if (ChifServiceSetting(machine).empty()) return;
  namespace fs = std::filesystem;
  auto target = MapWindowsPath(machine, kChifImagePath);
  const fs::path module = fs::path(SIM_BINARY_DIR) / "drivers" / "chif_standin.sys";
  std::error_code error;
  if (target && !fs::exists(*target) && fs::exists(module)) {
    fs::create_directories(fs::path(*target).parent_path(), error);
    fs::copy_file(module, *target, fs::copy_options::skip_existing, error);
  }
  // Its root device, as the driver's installation leaves it (the kernel adds the device at load).
  RegistryStore& registry = machine.Get<RegistryStore>();
  const std::string device = std::string(kPnpEnumKey) + "\\ROOT\\WNXEKON3CHIF\\0000";
  if (!registry.KeyExists(device)) {
    registry.CreateKey(device);
    registry.SetString(device, "Service", kChifService);
    registry.SetString(device, "ClassGUID", kSystemClassGuid);
    registry.SetString(device, "Class", "System");
    registry.SetString(device, "DeviceDesc", "Management Controller Channel Interface");
  }
  // And its device interface GUID_DEVINTERFACE_CHIF, where SetupAPI lists interfaces (the kernel
  // registers the same one when the driver loads).
  const std::string guid = "{2a13a525-f6e7-41ee-8d82-79563575b70e}";
  const std::string body = "ROOT#WNXEKON3CHIF#0000#" + guid;
  const std::string iface = std::string(kPnpDeviceClassesKey) + "\\" + guid + "\\##?#" + body;
  if (!registry.KeyExists(iface)) {
    registry.CreateKey(iface);
    registry.SetString(iface, "DeviceInstance", "ROOT\\WNXEKON3CHIF\\0000");
    registry.CreateKey(iface + "\\#");
    registry.SetString(iface + "\\#", "SymbolicLink", "\\\\?\\" + body);
  }
  ServiceManager& manager = machine.Get<ServiceManager>();
  if (manager.Find(kChifService) == 0) return;
  ServiceConfig config;
  config.name = kChifService;
  config.type = kServiceKernelDriver;
  config.start = 1;  // system start
  config.image_path = "System32\\drivers\\wnxekon3chif.sys";
  config.display_name = "Management Controller Channel Interface";
  manager.Create(config);
}

// In the machine host: starts the service once the kernel answers (its socket may take a moment).
void RunChifDriver(Machine& machine, const std::atomic<bool>& stop) {
  ServiceManager& manager = machine.Get<ServiceManager>();
  uint32_t error = 0;
  for (int attempt = 0; attempt < 50 && !stop.load(); ++attempt) {
    ServiceStatus status;
    if (manager.QueryStatus(kChifService, &status) == 0 && status.state == kServiceRunning) return;
    error = manager.Start(kChifService);
    if (error == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (error)
    std::cerr << "channel interface driver: the service did not start (error " << error << ")\n";
}

const bool kChifInstalled =
    RegisterMachineInitializer(116, "channel interface driver", InstallChifDriver);
const bool kChifHostService = RegisterMachineHostService(
    {"channel interface driver",
     [](Machine& machine) { return EqualsNoCase(ChifServiceSetting(machine), "running"); },
     RunChifDriver});

}  // namespace
}  // namespace sim
