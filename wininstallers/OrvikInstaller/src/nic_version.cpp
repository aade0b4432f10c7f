// The version of a family's installed driver file against the package's.
#include "component_logger.h"
#include "cstr.h"
#include "file_version.h"
#include "host_paths.h"
#include "nic_families.h"
#include "nic_install.h"
#include "plugin_log.h"
#include "wide_literal.h"

// Compares the driver file in the system's drivers folder with the file of the same name in the
// host program's folder. Returns 0 when the installed file is absent or older, 1 when both are
// equal and 2 when the installed one is newer. A family for which no file name can be built also
// gives 1.
int GetFamilyVersionStatus(const WCHAR* family) {
  WCHAR name[MAX_PATH];
  if (!BuildDriverFileName(name, MAX_PATH, family)) return 1;
  WCHAR system[MAX_PATH];
  UINT n = GetSystemDirectoryW(system, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) system[0] = 0;
  CStr installed_path(system);
  installed_path += WSTR("\\drivers\\");
  installed_path += name;
  CStr package_path = HostProgramFolder();
  package_path += WSTR("\\");
  package_path += name;
  CFileVersion installed(installed_path.c_str());
  CFileVersion package(package_path.c_str());
  ComponentLogger* logger = GetComponentLogger();
  // Size 0 stands for no installed file; the comparisons below run only when there is one.
  if (installed.GetSize() != 0) {
    logger->LogVerbose(
        kNicComponentSource, __LINE__, WSTR("%s installed Version: %s, Component Version: %s\r\n"), name,
        installed.GetFileVersionText().c_str(), package.GetFileVersionText().c_str());
  } else {
    logger->LogVerbose(kNicComponentSource, __LINE__,
                       WSTR("%s installed Version: n/a, Component Version: %s\r\n"), name,
                       package.GetFileVersionText().c_str());
    // Nothing installed is older than any package.
    return 0;
  }
  if (installed.IsNewerThan(package)) return 2;
  if (installed.IsEqual(package)) return 1;
  return 0;
}
