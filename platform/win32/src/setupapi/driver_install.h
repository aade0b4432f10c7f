// Installing a driver on a device: the package's files by its DestinationDirs, its registry
// entries (AddReg, HKR being the device's driver key), its services and co-installers, and the
// binding of the device to the driver (instance and driver keys).
#pragma once
#include <string>
#include <vector>

#include "setupapi/driver_inf.h"
#include "setupapi/driver_state.h"

namespace winplat::setupapi {

// A loaded INF and where it came from.
struct DriverPackage {
  InfFile inf;
  std::string inf_host_path;
  std::string source_folder_host;  // the INF's folder, where the package files lie
};
DWORD LoadDriverPackage(const std::u16string& inf_windows_path, DriverPackage* out);

// Host paths of every file that the install section (and its .CoInstallers section) copies, as
// they lie beside the INF. Answers ERROR_INVALID_NAME for a name that would leave its folder.
DWORD PackageSourceFiles(const DriverPackage& package, const std::string& section,
                         std::vector<std::string>* files);

// "file.dll,Entry" texts that the section's .CoInstallers part registers (CoInstallers32).
std::vector<std::string> PackageCoInstallers(const DriverPackage& package,
                                             const std::string& section);

// Copies the section's files (and its .CoInstallers files) from beside the INF to their
// destination folders. Answers ERROR_FILE_NOT_FOUND for a missing source file.
DWORD CopyDriverFiles(const DriverPackage& package, const std::string& section);

// Copies the section's files (and its .CoInstallers files) to their destination folders, writes
// its registry entries and services and binds the device to the driver. `published` is the INF's
// name in the INF folder. Answers a Win32 error.
DWORD InstallDriverOnDevice(const std::string& instance_id, const DriverPackage& package,
                            const DriverRecord& driver, const std::string& published);

// Removes the device's driver binding (driver key and the instance key's driver values).
void UnbindDriver(const std::string& instance_id);

}  // namespace winplat::setupapi
