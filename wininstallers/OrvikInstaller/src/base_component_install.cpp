// Installation by the install file's INF type: LEGACY and VIRTUAL through the plug-in's own INF
// interpreter, PNP on the present supported devices; then the optional program.
#include <windows.h>
#include <shellapi.h>
#include "wide_literal.h"

#include "base_component.h"
#include "inf.h"
#include "install_messages.h"
#include "plugin_log.h"
#include "plugin_text.h"
#include "win2000_pnp_driver.h"

namespace {

// A driver with this bit in its install flags is replaced even under /no_overwrite.
const DWORD kDriverInstalledByOs = 0x100000;

}  // namespace

// Answers 0 for failure, 1 for success and 2 for success that needs a reboot. The INF type chooses
// the method, whose result is kept while the optional program is started.
int CBaseComponent::Install(int, void*, WCHAR* message, int, const WCHAR* language) {
  CCmpLog* log = log_;
  log->Write(LOG_BOTH, LOG_INFORMATION, nullptr, 0, WSTR("Initiating installation... "));
  int result = 0;
  switch (inf_type_) {
    case INF_TYPE_LEGACY:
      log->Write(LOG_SHARED, LOG_INFORMATION, nullptr, 0, WSTR("\r\n"));
      log->Write(LOG_VERBOSE, LOG_INFORMATION, nullptr, 0, WSTR("Type=LEGACY\r\n"));
      result = InstallLegacy(message, language);
      break;
    case INF_TYPE_PNP:
      log->Write(LOG_SHARED, LOG_INFORMATION, nullptr, 0, WSTR("\r\n"));
      log->Write(LOG_VERBOSE, LOG_INFORMATION, nullptr, 0, WSTR("Type=PNP\r\n"));
      result = InstallPnp(message, language);
      break;
    case INF_TYPE_VIRTUAL:
      log->Write(LOG_SHARED, LOG_INFORMATION, nullptr, 0, WSTR("\r\n"));
      result = InstallVirtual(message, language);
      break;
    default:
      // The caller gets the text in its own language, while the log line below is always in
      // English.
      CopyEngineMessage(message, GetInstallMessage(INSTALL_MSG_UNKNOWN_INF_TYPE, language));
      log->Write(LOG_BOTH, LOG_INFORMATION, nullptr, 0, WSTR("\r\n"));
      log->Write(LOG_BOTH, LOG_ERROR, nullptr, 0, WSTR("%s\r\n"),
                 GetInstallMessage(INSTALL_MSG_UNKNOWN_INF_TYPE, WSTR("en")));
      result = 0;
      break;
  }
  // The program is started whatever the INF step answered. A failed start turns even a successful
  // result into 0, but a successful start does not mend a failed one.
  if (shell_execute_file_[0] != 0) {
    log->Write(LOG_VERBOSE_TAGGED, LOG_INFORMATION, kBaseComponentSource, __LINE__,
               WSTR("Executing ShellExecute command - open %s... "), shell_execute_file_);
    HINSTANCE shell =
        ShellExecuteW(nullptr, WSTR("open"), shell_execute_file_, nullptr, shell_execute_dir_, SW_HIDE);
    // ShellExecuteW reports success by a value above 32; the handle is no real module. It does not
    // wait for the program's end, so its exit code is not seen here.
    if (reinterpret_cast<uintptr_t>(shell) <= 32) {
      CopyEngineMessage(message, GetInstallMessage(INSTALL_MSG_SHELLEXECUTE_ERROR, language));
      log->Write(LOG_VERBOSE, LOG_INFORMATION, nullptr, 0, WSTR("Failed!\r\n"));
      return 0;
    }
    log->Write(LOG_VERBOSE, LOG_INFORMATION, nullptr, 0, WSTR("Done.\r\n"));
  }
  return result;
}

namespace {

// LEGACY and VIRTUAL: the INF's section, or the whole INF, through the INF interpreter.
int InstallByInf(const CStr& inf_path, const CStr& section, int is_virtual, int reboot_required) {
  CInf inf(inf_path.c_str());
  // The mode must be set before either install call below, since it is the sole difference between
  // LEGACY and VIRTUAL.
  if (is_virtual) inf.SetVirtual(1);
  if (!inf.IsOpen()) return 0;
  int reboot = 0;
  int ok = section.empty() ? inf.Install(&reboot) : inf.InstallSection(section.c_str(), &reboot);
  if (!ok) return 0;
  // A reboot asked for by the component or by the INF is enough: reboot_required 0 and reboot 1
  // give 2.
  return reboot_required || reboot ? 2 : 1;
}

}  // namespace

// Leaves the message buffer untouched, so a failure here brings no text of its own.
int CBaseComponent::InstallLegacy(WCHAR*, const WCHAR*) {
  return InstallByInf(inf_path_, inf_section_, 0, reboot_required_);
}

int CBaseComponent::InstallVirtual(WCHAR*, const WCHAR*) {
  return InstallByInf(inf_path_, inf_section_, 1, reboot_required_);
}

// Collects the supported IDs that are present, leaves out those whose driver is to be kept, and
// hands the rest to CWin2000PnPDriver for staging and update.
int CBaseComponent::InstallPnp(WCHAR* message, const WCHAR* language) {
  if (supported_devices_.empty()) {
    const WCHAR* text = GetInstallMessage(INSTALL_MSG_NO_SUPPORTED_DEVICES, language);
    CopyEngineMessage(message, text);
    log_->Write(LOG_BOTH, LOG_INFORMATION, nullptr, 0, WSTR("%s\r\n"), text);
    return 0;
  }
  CWin2000PnPDriver driver(inf_path_.c_str(), 1);
  int left_alone = 0;
  for (const CStr& id : supported_devices_) {
    PresentDeviceRecord device;
    // An ID without a present device is passed over and is no failure by itself.
    if (!FindPresentDevice(id.c_str(), &device)) continue;
    bool take = true;
    // Under /no_overwrite a device is examined further when its driver data could be read and the
    // driver lacks the bit above. Flags of 0x100000 fail this test, so that device is updated.
    if (no_overwrite_ && device.has_driver_data &&
        !(device.driver_install_flags & kDriverInstalledByOs)) {
      // A device that already runs this package's service keeps its driver.
      WCHAR package_service[256] = {};
      WCHAR installed_service[256] = {};
      CInf package_inf(inf_path_.c_str());
      package_inf.GetServiceName(nullptr, package_service, 256);
      CInf installed_inf(device.driver_inf_name);
      installed_inf.GetServiceName(nullptr, installed_service, 256);
      // The same service name in both INFs, letter case ignored, means the device is kept.
      // left_alone tells Install that IDs were held back on purpose.
      if (CStr(package_service).CompareNoCase(installed_service) == 0) {
        take = false;
        left_alone = 1;
      }
    }
    if (take) driver.AddHardwareId(id.c_str());
  }
  // The codes are those of PnpInstallResult. Each failure from 1 to 4 has a message, with 2 and 3
  // sharing one, and all of them become 0 for the caller.
  int r = driver.Install(no_overwrite_, left_alone);
  if (r == 1) CopyEngineMessage(message, GetInstallMessage(INSTALL_MSG_NO_DEVICES_FOUND, language));
  if (r == 2 || r == 3)
    CopyEngineMessage(message, GetInstallMessage(INSTALL_MSG_INSTALL_ERROR, language));
  if (r == 4) CopyEngineMessage(message, GetInstallMessage(INSTALL_MSG_DEVICE_FAILED, language));
  if (r != 0) return 0;
  return reboot_required_ || driver.IsRebootRequired() ? 2 : 1;
}
