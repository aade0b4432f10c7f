/*
 * Installs the channel driver into the current simulated machine, runs it as a kernel service and
 * counts NMIs through a kernel callback. InstallChifHere comes first, since it creates the service
 * that StartChif and StopChif address by name. The NMI count and the callback's registration are
 * shared by the whole process.
 */
#include "chif_kernel_controls.h"

#include <atomic>
#include <filesystem>

#include "sim/machine/kernel_host.h"
#include "sim/machine/machine.h"
#include "sim/machine/services.h"
#include "winplat/kernel_sim.h"

namespace fs = std::filesystem;

namespace chiftest {

namespace {

constexpr char kChifImage[] = "chif_standin.sys";
sim::ServiceManager& ChifScm() { return sim::Machine::Current().Get<sim::ServiceManager>(); }

std::atomic<unsigned> g_nmis{0};
PVOID g_nmi_registration = nullptr;

BOOLEAN CountNmi(PVOID, BOOLEAN) {
  g_nmis++;
  return TRUE;
}

}  // namespace

unsigned InstallChifHere() {
  sim::UnregisterKernelDriver(kChifImage);
  fs::path target = fs::path(sim::Machine::Current().FsRoot()) / "C" / "Windows" / "System32" /
                    "drivers" / kChifImage;
  fs::create_directories(target.parent_path());
  fs::copy_file(CHIF_STANDIN_IMAGE, target, fs::copy_options::overwrite_existing);
  winkernel::InstallDriverImage(kChifImage);
  sim::ServiceConfig config;
  config.name = "chifstandin";
  config.type = sim::kServiceKernelDriver;
  // 3 is demand start: the driver waits for StartChif.
  config.start = 3;
  config.image_path = std::string("System32\\drivers\\") + kChifImage;
  return ChifScm().Create(config);
}

unsigned StartChif() { return ChifScm().Start("chifstandin"); }

unsigned StopChif() {
  sim::ServiceStatus status;
  return ChifScm().Control("chifstandin", sim::kControlStop, 0, &status, true);
}

bool RemoveChifDevice(bool surprise) {
  return NT_SUCCESS(winkernel::RemoveDevice("chifstandin", surprise));
}

void WatchNmis() {
  g_nmis = 0;
  // A repeated call only zeroes the count; a second registration would count each NMI twice.
  if (!g_nmi_registration) g_nmi_registration = KeRegisterNmiCallback(CountNmi, nullptr);
}

void UnwatchNmis() {
  if (g_nmi_registration) KeDeregisterNmiCallback(g_nmi_registration);
  // Cleared so that a later WatchNmis registers again; the count stays readable.
  g_nmi_registration = nullptr;
}

unsigned NmisSeen() { return g_nmis.load(); }

}  // namespace chiftest
