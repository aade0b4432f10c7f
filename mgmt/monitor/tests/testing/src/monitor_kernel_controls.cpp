/*
 * Puts the channel driver's image into the simulated machine's drivers folder, registers it with
 * the kernel, and creates and starts its service. StopChif and RemoveChifDevice then act on that
 * service by name.
 */
#include "monitor_kernel_controls.h"

#include <filesystem>
#include <string>

#include "sim/machine/kernel_host.h"
#include "sim/machine/machine.h"
#include "sim/machine/services.h"
#include "winplat/kernel_sim.h"

namespace monitortest {

namespace {

constexpr char kChifImage[] = "chif_standin.sys";
constexpr char kChifService[] = "chifstandin";

sim::ServiceManager& Scm() {
  return sim::Machine::Current().Get<sim::ServiceManager>();
}

}  // namespace

void InstallChifHere() {
  namespace fs = std::filesystem;
  // Drops an earlier registration of the same image name before the file is replaced and installed
  // again.
  sim::UnregisterKernelDriver(kChifImage);
  fs::path target = fs::path(sim::Machine::Current().FsRoot()) / "C" / "Windows" / "System32" /
                    "drivers" / kChifImage;
  fs::create_directories(target.parent_path());
  // The service's image path below must name this same file under the machine's Windows folder.
  fs::copy_file(CHIF_STANDIN_IMAGE, target, fs::copy_options::overwrite_existing);
  winkernel::InstallDriverImage(kChifImage);
  sim::ServiceConfig config;
  config.name = kChifService;
  config.type = sim::kServiceKernelDriver;
  config.start = 3;
  config.image_path = std::string("System32\\drivers\\") + kChifImage;
  Scm().Create(config);
  Scm().Start(kChifService);
}

void StopChif() {
  sim::ServiceStatus status;
  Scm().Control(kChifService, sim::kControlStop, 0, &status, true);
}

bool RemoveChifDevice() {
  return NT_SUCCESS(winkernel::RemoveDevice(kChifService, false));
}

}  // namespace monitortest
