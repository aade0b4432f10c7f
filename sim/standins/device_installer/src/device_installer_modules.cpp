// The system libraries of the device installer that programs load by name from the system folder
// (newdev.dll): built into <build>/system-modules and copied into a machine's system folder when
// the machine is first opened, as Windows ships them.
#include <filesystem>

#include "sim/machine/machine.h"
#include "sim/machine/paths.h"

namespace sim {

namespace {

void InstallSystemModules(Machine& machine) {
  namespace fs = std::filesystem;
  const fs::path built = fs::path(SIM_BINARY_DIR) / "system-modules";
  std::error_code ec;
  if (!fs::is_directory(built, ec)) return;  // a build without them: programs see them missing
  const std::string system = SystemDirectory(machine);
  for (const auto& entry : fs::directory_iterator(built, ec)) {
    if (!entry.is_regular_file()) continue;
    auto target = MapWindowsPath(machine, system + "\\" + entry.path().filename().string());
    if (!target) continue;
    fs::create_directories(fs::path(*target).parent_path(), ec);
    fs::copy_file(entry.path(), *target, fs::copy_options::overwrite_existing, ec);
  }
}

// After the file system's versioned files (20).
const bool kDeviceInstallerModulesRegistered =
    RegisterMachineInitializer(115, "device installer libraries", InstallSystemModules);

}  // namespace

}  // namespace sim
