// Installation by the install file's INF type: LEGACY and VIRTUAL through the plug-in's own INF
// interpreter, PNP on the present supported devices; then the optional program.
#include <shellapi.h>

#include "basecomponent.h"
#include "inf.h"
#include "installmessages.h"

namespace {

const char kSource[] = "basecomp.cpp";
const DWORD kDriverInstalledByOs = 0x100000;

// Hands a message of this Part's rows to the engine (each well under the engine's buffer).
void SetMessage(WCHAR* message, const WCHAR* text) {
  if (message == nullptr || text == nullptr) return;
  size_t i = 0;
  for (; text[i] != 0; ++i) message[i] = text[i];
  message[i] = 0;
}

// Installs the package's INF on the collected hardware IDs; the PnP driver package results
// (0 done, 1 no ID collected, 2 and 3 the driver-update entry point missing, 4 an update failed).
int UpdatePnpDrivers(const CStr& inf_path, const std::vector<CStr>& hardware_ids, int no_overwrite,
                     int left_alone, int* reboot) {
  (void)inf_path;
  (void)no_overwrite;
  *reboot = 0;
  if (hardware_ids.empty()) return no_overwrite && left_alone ? 0 : 1;
  return 4;  // no driver-package installer in this build
}

}  // namespace

int CBaseComponent::Install(int, void*, WCHAR* message, int, const WCHAR* language) {
  CCmpLog* log = log_;
  log->Write(LOG_BOTH, LOG_INFORMATION, nullptr, 0, u"Initiating installation... ");
  int result = 0;
  switch (inf_type_) {
    case INF_TYPE_LEGACY:
      log->Write(LOG_SHARED, LOG_INFORMATION, nullptr, 0, u"\r\n");
      log->Write(LOG_VERBOSE, LOG_INFORMATION, nullptr, 0, u"Type=LEGACY\r\n");
      result = InstallLegacy(message, language);
      break;
    case INF_TYPE_PNP:
      log->Write(LOG_SHARED, LOG_INFORMATION, nullptr, 0, u"\r\n");
      log->Write(LOG_VERBOSE, LOG_INFORMATION, nullptr, 0, u"Type=PNP\r\n");
      result = InstallPnp(message, language);
      break;
    case INF_TYPE_VIRTUAL:
      log->Write(LOG_SHARED, LOG_INFORMATION, nullptr, 0, u"\r\n");
      result = InstallVirtual(message, language);
      break;
    default:
      SetMessage(message, GetInstallMessage(INSTALL_MSG_UNKNOWN_INF_TYPE, language));
      log->Write(LOG_BOTH, LOG_INFORMATION, nullptr, 0, u"\r\n");
      log->Write(LOG_BOTH, LOG_ERROR, nullptr, 0, u"%s\r\n",
                 GetInstallMessage(INSTALL_MSG_UNKNOWN_INF_TYPE, u"en"));
      result = 0;
      break;
  }
  if (shell_execute_file_[0] != 0) {
    log->Write(LOG_VERBOSE_TAGGED, LOG_INFORMATION, kSource, __LINE__,
               u"Executing ShellExecute command - open %s... ", shell_execute_file_);
    HINSTANCE shell =
        ShellExecuteW(nullptr, u"open", shell_execute_file_, nullptr, shell_execute_dir_, SW_HIDE);
    if (reinterpret_cast<uintptr_t>(shell) <= 32) {
      SetMessage(message, GetInstallMessage(INSTALL_MSG_SHELLEXECUTE_ERROR, language));
      log->Write(LOG_VERBOSE, LOG_INFORMATION, nullptr, 0, u"Failed!\r\n");
      return 0;
    }
    log->Write(LOG_VERBOSE, LOG_INFORMATION, nullptr, 0, u"Done.\r\n");
  }
  return result;
}

namespace {

// LEGACY and VIRTUAL: the INF's section, or the whole INF, through the INF interpreter.
int InstallByInf(const CStr& inf_path, const CStr& section, int is_virtual, int reboot_required) {
  CInf inf(inf_path.c_str());
  if (is_virtual) inf.SetVirtual(1);
  if (!inf.IsOpen()) return 0;
  int reboot = 0;
  int ok = section.empty() ? inf.Install(&reboot) : inf.InstallSection(section.c_str(), &reboot);
  if (!ok) return 0;
  return reboot_required || reboot ? 2 : 1;
}

}  // namespace

int CBaseComponent::InstallLegacy(WCHAR*, const WCHAR*) {
  return InstallByInf(inf_path_, inf_section_, 0, reboot_required_);
}

int CBaseComponent::InstallVirtual(WCHAR*, const WCHAR*) {
  return InstallByInf(inf_path_, inf_section_, 1, reboot_required_);
}

int CBaseComponent::InstallPnp(WCHAR* message, const WCHAR* language) {
  if (supported_devices_.empty()) {
    const WCHAR* text = GetInstallMessage(INSTALL_MSG_NO_SUPPORTED_DEVICES, language);
    SetMessage(message, text);
    log_->Write(LOG_BOTH, LOG_INFORMATION, nullptr, 0, u"%s\r\n", text);
    return 0;
  }
  std::vector<CStr> taken;
  int left_alone = 0;
  for (const CStr& id : supported_devices_) {
    PresentDeviceRecord device;
    if (!FindPresentDevice(id.c_str(), &device)) continue;
    bool take = true;
    if (no_overwrite_ && device.has_driver_data &&
        !(device.driver_install_flags & kDriverInstalledByOs)) {
      // A device that already runs this package's service keeps its driver.
      WCHAR package_service[256] = {};
      WCHAR installed_service[256] = {};
      CInf package_inf(inf_path_.c_str());
      package_inf.GetServiceName(nullptr, package_service, 256);
      CInf installed_inf(device.driver_inf_name);
      installed_inf.GetServiceName(nullptr, installed_service, 256);
      if (CStr(package_service).CompareNoCase(installed_service) == 0) {
        take = false;
        left_alone = 1;
      }
    }
    if (!take) continue;
    bool seen = false;
    for (const CStr& have : taken) seen = seen || have == id;
    if (!seen) taken.push_back(id);
  }
  int reboot = 0;
  int r = UpdatePnpDrivers(inf_path_, taken, no_overwrite_, left_alone, &reboot);
  if (r == 1) SetMessage(message, GetInstallMessage(INSTALL_MSG_NO_DEVICES_FOUND, language));
  if (r == 2 || r == 3) SetMessage(message, GetInstallMessage(INSTALL_MSG_INSTALL_ERROR, language));
  if (r == 4) SetMessage(message, GetInstallMessage(INSTALL_MSG_DEVICE_FAILED, language));
  if (r != 0) return 0;
  return reboot_required_ || reboot ? 2 : 1;
}
