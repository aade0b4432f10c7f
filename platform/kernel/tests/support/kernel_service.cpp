/*
 * Puts a test driver's image into the current machine's drivers folder, registers it with the
 * service manager, and starts or stops it by service name. The host variant does the copying and
 * registering; the other calls it and then hands the image to this process's kernel. A machine
 * must be open first, and a service must be installed before it is started. A separate helper
 * describes a server machine with its channel interface service running.
 */
#include "kernel_service.h"

#include <filesystem>

#include "sim/machine/machine.h"
#include "sim/machine/services.h"
#include "sim/testing/mgmt_server_fixture.h"
#include "sim/testing/pci_machine.h"
#include "winplat/kernel_sim.h"

namespace fs = std::filesystem;

namespace kerneltest {

namespace {
// Looked up at each call, because a test may have opened another machine since the last one.
sim::ServiceManager& Scm() { return sim::Machine::Current().Get<sim::ServiceManager>(); }
}  // namespace

std::string ImagePath(const std::string& image) {
  return (fs::path(sim::Machine::Current().FsRoot()) / "C" / "Windows" / "System32" / "drivers" /
          image)
      .string();
}

unsigned InstallKernelService(const std::string& image, const std::string& service) {
  // The file must be in place before the kernel is told of the image. The answer is the service
  // manager's error, not the kernel's.
  unsigned rc = InstallHostKernelService(image, service);
  winkernel::InstallDriverImage(image);
  return rc;
}

unsigned InstallHostKernelService(const std::string& image, const std::string& service) {
  sim::UnregisterKernelDriver(image);  // an earlier test of the process may have loaded it here
  fs::path target = ImagePath(image);
  fs::create_directories(target.parent_path());
  fs::copy_file(fs::path(TEST_PROGRAM_DIR) / image, target, fs::copy_options::overwrite_existing);
  sim::ServiceConfig config;
  config.name = service;
  config.type = sim::kServiceKernelDriver;
  // 3 is demand start: the driver waits for StartService.
  config.start = 3;
  config.image_path = "System32\\drivers\\" + image;
  return Scm().Create(config);
}

unsigned StartService(const std::string& service) { return Scm().Start(service); }

unsigned StopService(const std::string& service) {
  sim::ServiceStatus status;
  return Scm().Control(service, sim::kControlStop, 0, &status, true);
}

simtest::MachineDescription HostChannelInterfaceServer() {
  simtest::MachineDescription d;
  d.MemorySize("16M");
  simtest::pci::HostBridge(d);
  simtest::ServerController(d.Pci("00:0b.0").Vendor(0x1234).Device(0x5678).Class(0x0C0700));
  d.Set({{"channel interface", "service", "running"}});
  return d;
}

}  // namespace kerneltest
