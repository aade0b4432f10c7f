// The NIC component's answers by the NIC driver files: installed state, current version and
// version status of the 10 GbE families present.
#include "component.h"
#include "cstr.h"
#include "file_version.h"
#include "nic_families.h"
#include "nic_install.h"
#include "plugin_log.h"
#include "thermal_service.h"
#include "wide_literal.h"

namespace {

// The family's driver file in the system folder's drivers folder; empty when the family has no
// driver on this system.
CStr InstalledDriverPath(const WCHAR* family) {
  WCHAR name[MAX_PATH];
  if (!BuildDriverFileName(name, MAX_PATH, family)) return CStr();
  WCHAR system[MAX_PATH];
  UINT n = GetSystemDirectoryW(system, MAX_PATH);
  // GetSystemDirectoryW returns 0 on failure and the size it needs when the buffer is too small,
  // so for n >= MAX_PATH the buffer holds no usable path.
  if (n == 0 || n >= MAX_PATH) return CStr();
  CStr path(system);
  path += WSTR("\\drivers\\");
  path += name;
  return path;
}

// Judges by file size alone: a missing or zero-length driver file counts as not installed, and a
// file without version information still counts as installed.
int IsDriverInstalled(const WCHAR* family) {
  CStr path = InstalledDriverPath(family);
  if (path.empty()) return 0;
  return CFileVersion(path.c_str()).GetSize() != 0;
}

}  // namespace

int CComponent::InstallThermalService(int* reboot) {
  return ThermalServiceInstall(reboot);
}

// An installed qzv driver settles the answer at once. Otherwise the qelon and qelot files decide,
// but only for a KQX component with such a device present; the remaining cases go to the base
// class.
int CComponent::IsInstalled() {
  // The logger is one object shared by the whole module, so its log and prefix are set again
  // before anything here can write through it.
  AttachLogger();
  SetNicTargetFile(sw_key_path_.c_str());
  Orvik_OCD_Detection();
  const OcdDeviceCounts c = g_OcdDeviceCounts;
  if (c.qzv != 0 && IsDriverInstalled(WSTR("qzv"))) return 1;
  if ((c.jqz != 0 || c.kqx != 0) && IsKQXComponent()) {
    const int kqx = c.kqx != 0 && IsDriverInstalled(WSTR("qelon"));
    const int jqz = c.jqz != 0 && IsDriverInstalled(WSTR("qelot"));
    // With both families present both drivers must be there: kqx = 1 and jqz = 0 gives 0, so a
    // half-installed machine is not reported as installed.
    if (c.kqx != 0 && c.jqz != 0) return kqx && jqz;
    return c.kqx != 0 ? kqx : jqz;
  }
  return CBaseComponent::IsInstalled();
}

// Returns 1 only when the version text was copied to the buffer. A single family answers for the
// machine, in the order qelon, qelot, qzv.
int CComponent::GetCurrentVersion(WCHAR* buffer, int capacity) {
  AttachLogger();
  SetNicTargetFile(sw_key_path_.c_str());
  Orvik_OCD_Detection();
  const OcdDeviceCounts c = g_OcdDeviceCounts;
  if ((c.qzv == 0 && c.jqz == 0 && c.kqx == 0) || !IsKQXComponent())
    return CBaseComponent::GetCurrentVersion(buffer, capacity);
  const WCHAR* family = c.kqx != 0 ? WSTR("qelon") : c.jqz != 0 ? WSTR("qelot") : WSTR("qzv");
  CStr path = InstalledDriverPath(family);
  // An empty path makes the constructor return before reading, so the size stays 0 and the test
  // below covers both cases.
  CFileVersion version(path.c_str());
  ComponentLogger* logger = GetComponentLogger();
  if (path.empty() || version.GetSize() == 0) {
    logger->LogVerbose(kNicComponentSource, __LINE__,
                       WSTR("GetCurrentVersion: no version reported.\r\n"));
    return 0;
  }
  const CStr text = version.GetFileVersionText();
  logger->LogVerbose(kNicComponentSource, __LINE__, WSTR("Version reported: %s\r\n"), text.c_str());
  // A version that does not fit is not reported as one.
  if (buffer == nullptr || capacity <= 0 || text.size() >= static_cast<size_t>(capacity)) return 0;
  wcsncpy_s(buffer, static_cast<size_t>(capacity), text.c_str(), _TRUNCATE);
  return 1;
}

// Asks for the status of the families found and logs them one by one; v carries the latest answer
// down to the return.
int CComponent::GetVersionStatus() {
  AttachLogger();
  SetNicTargetFile(sw_key_path_.c_str());
  Orvik_OCD_Detection();
  const OcdDeviceCounts c = g_OcdDeviceCounts;
  if (!IsKQXComponent() || (c.qzv == 0 && c.jqz == 0 && c.kqx == 0))
    return CBaseComponent::GetVersionStatus();
  ComponentLogger* logger = GetComponentLogger();
  int v = 0;
  if (c.qzv != 0) {
    v = GetFamilyVersionStatus(WSTR("qzv"));
    logger->LogVerbose(kNicComponentSource, __LINE__, WSTR("VersionStatus for QZV: %d.\r\n"), v);
  }
  int jqz = 0;
  if (c.jqz != 0) {
    v = jqz = GetFamilyVersionStatus(WSTR("qelot"));
    logger->LogVerbose(kNicComponentSource, __LINE__, WSTR("VersionStatus for JQZ: %d.\r\n"), v);
  }
  if (c.kqx != 0) {
    v = GetFamilyVersionStatus(WSTR("qelon"));
    logger->LogVerbose(kNicComponentSource, __LINE__, WSTR("VersionStatus for KQX: %d.\r\n"), v);
  }
  // With both families present the lower status is returned: jqz = 1 and v = 2 gives 1.
  if (c.jqz != 0 && c.kqx != 0 && jqz < v) v = jqz;
  logger->LogVerbose(kNicComponentSource, __LINE__, WSTR("Return GetVersionStatus: %d.\r\n"), v);
  return v;
}
