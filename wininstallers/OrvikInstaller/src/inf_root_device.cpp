// CInf: the root-enumerated device of a legacy or virtual driver, created with the INF's class
// and its drivers and installed by the class installer.
#include <windows.h>
#include <newdev.h>
#include "wide_literal.h"

#include "inf.h"

namespace {

// With the first bit set, DriverPath names a single INF file instead of a folder. Copying is off
// because the install section has already placed the files.
const DWORD kExtraInstallFlags = 0x00010000 | 0x00020000 | 0x01000000;  // this INF, no CM, no copy
// The class installer sets these bits to ask for a restart.
const DWORD kRestartFlags = 0x80 | 0x100;

}  // namespace

// A failure after the set was created leaves it open in *set, so the caller must destroy it
// whatever the result. INVALID_HANDLE_VALUE means there is nothing to destroy.
int CInf::CreateDeviceInfo(HDEVINFO* set, SP_DEVINFO_DATA* device, const WCHAR* device_name) {
  *set = INVALID_HANDLE_VALUE;
  if (!GetClass()) return 0;
  GUID guid = {};
  DWORD count = 0;
  if (!SetupDiClassGuidsFromNameW(class_.c_str(), &guid, 1, &count) || count == 0) return 0;
  *set = SetupDiCreateDeviceInfoList(&guid, nullptr);
  if (*set == INVALID_HANDLE_VALUE) return 0;
  device->cbSize = sizeof(SP_DEVINFO_DATA);
  if (!SetupDiCreateDeviceInfoW(*set, device_name, &guid, nullptr, nullptr,
                                DICD_GENERATE_ID | DICD_INHERIT_CLASSDRVS, device) ||
      !SetupDiRegisterDeviceInfo(*set, device, 0, nullptr, nullptr, nullptr))
    return 0;
  SP_DEVINSTALL_PARAMS_W params = {};
  params.cbSize = sizeof(params);
  // Reading the parameters first keeps the settings that are not changed here.
  if (!SetupDiGetDeviceInstallParamsW(*set, device, &params)) return 0;
  wcsncpy_s(params.DriverPath, MAX_PATH, inf_path_.c_str(), _TRUNCATE);
  params.Flags |= kExtraInstallFlags;
  if (!SetupDiSetDeviceInstallParamsW(*set, device, &params)) return 0;
  // Must come after the parameters are set, since the search uses their path and flags.
  if (!SetupDiBuildDriverInfoList(*set, device, SPDIT_CLASSDRIVER)) return 0;
  // Each driver is selected in turn: the last one stays selected.
  SP_DRVINFO_DATA_W driver = {};
  driver.cbSize = sizeof(driver);
  for (DWORD i = 0; SetupDiEnumDriverInfoW(*set, device, SPDIT_CLASSDRIVER, i, &driver); ++i)
    if (!SetupDiSetSelectedDriverW(*set, device, &driver)) return 0;
  // Reads the error of the enumeration that ended the loop, so no other call may come between.
  // Anything but the end of the list is a failure.
  return GetLastError() == ERROR_NO_MORE_ITEMS ? 1 : 0;
}

// Names the device after the INF's first service in capitals: abc gives LEGACY_ABC, or ABC for a
// virtual driver. Without a service name nothing is created.
int CInf::CreateRootDevice(int* reboot) {
  if (reboot) *reboot = 0;
  WCHAR service[254] = {};
  GetServiceName(nullptr, service, 254);
  if (!service[0]) return 0;
  for (WCHAR* c = service; *c; ++c)
    if (*c >= WSTR('a') && *c <= WSTR('z')) *c = static_cast<WCHAR>(*c - WSTR('a') + WSTR('A'));
  WCHAR name[300];
  swprintf(name, 300, virtual_ ? WSTR("%s") : WSTR("LEGACY_%s"), service);

  HDEVINFO set = INVALID_HANDLE_VALUE;
  SP_DEVINFO_DATA device = {};
  int result = CreateDeviceInfo(&set, &device, name);
  if (result) result = SetupDiCallClassInstaller(DIF_INSTALLDEVICE, set, &device) ? 1 : 0;
  if (result && virtual_) {
    // The property is a list of strings, and reading it as one string yields the first ID. The
    // zeroed buffer with two characters held back keeps it terminated.
    BYTE ids[512] = {};
    DWORD type = 0;
    if (SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_HARDWAREID, &type, ids,
                                          sizeof(ids) - 2 * sizeof(WCHAR), nullptr)) {
      BOOL restart = FALSE;
      UpdateDriverForPlugAndPlayDevicesW(nullptr, reinterpret_cast<const WCHAR*>(ids),
                                         inf_path_.c_str(), 0, &restart);
    }
  }
  if (set != INVALID_HANDLE_VALUE) {
    SP_DEVINSTALL_PARAMS_W params = {};
    params.cbSize = sizeof(params);
    // The flags belong to the device set, so they must be read before it is destroyed.
    if (reboot && SetupDiGetDeviceInstallParamsW(set, &device, &params) &&
        (params.Flags & kRestartFlags))
      *reboot = 1;
    SetupDiDestroyDeviceInfoList(set);
  }
  return result;
}
