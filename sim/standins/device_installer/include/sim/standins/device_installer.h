// The device installer's machine side: the state of each device node (started, disabled, without
// driver, waiting for a restart), the driver store with its published INF names, and the system
// library through which programs reach the driver update (newdev.dll).
//
// The node state lives in the registry, as Windows keeps it, so that every process of the machine
// sees one state: a device disabled for all profiles has CONFIGFLAG_DISABLED (0x1) in the
// instance key's ConfigFlags, one disabled for the current profile has CSCONFIGFLAG_DISABLED
// (0x1) in CSConfigFlags under "Hardware Profiles\Current\System\CurrentControlSet\Enum\<id>";
// a device whose driver could not be stopped keeps running on the old one until the machine
// restarts ("NeedRestart" in its instance key's Control subkey).
//
// Description switch:
//   [device installer]
//   in use = PCI\VEN_8086&DEV_10FB, ...   devices with one of these hardware IDs (whole IDs,
//                                         letter case ignored) cannot be stopped: a new driver or
//                                         a removal takes effect at the next restart
//
// Driver store: a published INF is "%SystemRoot%\INF\oemN.inf" (N the lowest free number; an INF
// with the same contents keeps its name), its package a folder
// "%SystemRoot%\System32\DriverStore\FileRepository\<inf name>_amd64_<hash>" holding the INF and
// the files given, and HKLM\System\DriverDatabase\DriverInfFiles\oemN.inf names that folder
// ("Active").
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class Machine;

inline constexpr const char* kDriverDatabaseKey = "HKLM\\System\\DriverDatabase\\DriverInfFiles";
inline constexpr const char* kCurrentProfileEnumKey =
    "HKLM\\System\\CurrentControlSet\\Hardware Profiles\\Current\\System\\CurrentControlSet\\Enum";

// Device node status and problem, as the configuration manager reports them (DN_* and CM_PROB_*
// values of cfgmgr32.h).
struct DeviceNodeState {
  bool exists = false;  // a present device (a gone one has no node)
  uint32_t status = 0;
  uint32_t problem = 0;
};
DeviceNodeState GetDeviceNodeState(Machine& machine, const std::string& instance_id);

// Whether the device is present: a PCI function of the Plug and Play image that answers, or a
// root-enumerated device whose instance key exists.
bool IsDevicePresent(Machine& machine, const std::string& instance_id);
// The instance id as its key is spelled, from any letter case; nullopt when the key is missing.
std::optional<std::string> FindDeviceInstance(Machine& machine, const std::string& instance_id);

// Disables or enables the device for all profiles (global) or the current profile.
void SetDeviceDisabled(Machine& machine, const std::string& instance_id, bool disabled,
                       bool global);
bool IsDeviceDisabled(Machine& machine, const std::string& instance_id);

// Whether a device cannot be stopped ([device installer] in use), and the mark of a change that
// waits for the next restart.
bool IsDeviceInUse(Machine& machine, const std::string& instance_id);
void MarkRestartNeeded(Machine& machine, const std::string& instance_id);

// Publishes a driver package: the INF (a host path) and the package files (host paths, copied
// beside the INF in the repository folder). Answers the published name ("oem3.inf"), or nullopt
// with the reason when a file cannot be written.
std::optional<std::string> PublishDriverPackage(Machine& machine, const std::string& inf_host_path,
                                                const std::vector<std::string>& files,
                                                std::string* error = nullptr);
// The published name of an INF given as a Windows path: its repository copy or the published file
// itself. nullopt when the store does not hold it.
std::optional<std::string> PublishedInfName(Machine& machine, const std::string& windows_path);
// The Windows path of a published package's repository folder.
std::optional<std::string> DriverPackageFolder(Machine& machine, const std::string& published);
// Removes a published INF and its package. Answers a Win32 error: ERROR_FILE_NOT_FOUND when it is
// not published.
uint32_t RemoveDriverPackage(Machine& machine, const std::string& published);

}  // namespace sim
