// UpdateDriverForPlugAndPlayDevicesW: the INF's best driver for every present device with the
// hardware ID, installed through the class installer's DIF sequence of a driver update.
#include <algorithm>

#include "core/platform_internal.h"
#include "files/paths.h"
#include "newdev.h"
#include "setupapi.h"
#include "setupapi/device_info_set.h"
#include "setupapi/setupapi_helpers.h"
#include "setupapi/driver_install.h"
#include "setupapi/driver_state.h"
#include "setupapi/driver_update.h"
#include "sim/machine/identity.h"
#include "sim/machine/machine.h"
#include "sim/machine/registry_store.h"
#include "sim/standins/device_installer.h"
#include "winplat/strings.h"

namespace winplat::setupapi {

namespace {

// Present devices whose hardware or compatible IDs hold the ID, in the Plug and Play order.
std::vector<DeviceElement> MatchingDevices(const std::string& hardware_id) {
  DeviceInfoSet all;
  std::vector<DeviceElement> out;
  // A failed build looks like no devices at all, which the caller reports as
  // ERROR_NO_SUCH_DEVINST.
  if (BuildSet(nullptr, "", DIGCF_PRESENT | DIGCF_ALLCLASSES, &all) != 0) return out;
  for (const DeviceElement& d : all.devices) {
    bool match = false;
    // Sets a flag instead of adding the device at once, so a device that lists the ID several
    // times is still returned once.
    for (bool compat : {false, true})
      for (const std::string& id : DeviceIds(d.instance_id, compat))
        if (EqualsNoCaseAscii(id, hardware_id)) match = true;
    if (match) out.push_back(d);
  }
  return out;
}

// The date decides and the version only breaks a tie. A driver equal in both is not better, so
// repeating an update with the same INF installs nothing unless it is forced. A device without a
// driver takes any candidate.
bool IsBetter(const DriverRecord& candidate, const std::optional<DriverRecord>& installed) {
  if (!installed) return true;
  uint64_t a = uint64_t{candidate.date.dwHighDateTime} << 32 | candidate.date.dwLowDateTime;
  uint64_t b = uint64_t{installed->date.dwHighDateTime} << 32 | installed->date.dwLowDateTime;
  if (a != b) return a > b;
  return candidate.version > installed->version;
}

// Installs the driver on one device; answers a Win32 error and whether it needs a restart.
DWORD UpdateOne(const DeviceElement& device, const DriverRecord& driver, bool* restart) {
  // A temporary set with just this device, since the class installer works on a set handle and a
  // device, not on a DeviceElement.
  auto set = std::make_shared<DeviceInfoSet>();
  set->devices.push_back(device);
  HDEVINFO handle = InsertSet(set);
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof data;
  FillDeviceInfoData(device, &data);
  // A reference into the set's own state, so flags that the requests below set there can be read
  // after the loop.
  DeviceInstallState& state = InstallStateOf(*set, device.devinst);
  // The driver is chosen in advance; the requests find it as the selected driver and in the
  // device's list of compatible drivers.
  state.compat = {driver};
  state.selected = driver;
  // The requests of an update, in Windows' order; the ones without a default action only reach
  // the co-installers.
  const DI_FUNCTION requests[] = {DIF_ALLOW_INSTALL,         DIF_INSTALLDEVICEFILES,
                                  DIF_REGISTER_COINSTALLERS, DIF_INSTALLINTERFACES,
                                  DIF_INSTALLDEVICE,         DIF_NEWDEVICEWIZARD_FINISHINSTALL,
                                  DIF_DESTROYPRIVATEDATA};
  DWORD error = NO_ERROR;
  for (DI_FUNCTION dif : requests) {
    if (SetupDiCallClassInstaller(dif, handle, &data)) continue;
    DWORD e = GetLastError();
    // This code means that nobody handled the request and the default applies, so the sequence
    // goes on. Other errors end it, and the requests after the failed one are not sent.
    if (e == ERROR_DI_DO_DEFAULT) continue;
    error = e;
    break;
  }
  *restart = (state.params.Flags & (DI_NEEDREBOOT | DI_NEEDRESTART)) != 0;
  // Failures leave the loop by break, not by return, so that the handle is removed on every path.
  RemoveSet(handle);
  return error;
}

}  // namespace

BOOL UpdateDriverForPnpDevices(HWND, LPCWSTR hardware_id, LPCWSTR full_inf_path, DWORD flags,
                               PBOOL reboot_required) {
  // Cleared before any check, so a failed call leaves FALSE and not whatever the caller had there.
  if (reboot_required) *reboot_required = FALSE;
  if (!hardware_id || !*hardware_id || !full_inf_path || !*full_inf_path)
    return Fail(ERROR_INVALID_PARAMETER);
  if (flags & ~static_cast<DWORD>(INSTALLFLAG_BITS)) return Fail(ERROR_INVALID_FLAGS);
  if (!sim::Identity::IsAdministrator()) return Fail(ERROR_ACCESS_DENIED);
  // The INF is named by its full path ("C:\..." or "\\?\C:\...").
  const std::u16string inf_path(full_inf_path);
  // The length test comes first because positions 1 and 2 are read. "C:\drv\a.inf" passes, a bare
  // "a.inf" or "C:a.inf" fails, and a network path such as "\\server\a.inf" fails as well because
  // it lacks the "\\?\" prefix.
  if (inf_path.size() < 3 || inf_path[1] != u':' || (inf_path[2] != u'\\' && inf_path[2] != u'/'))
    if (inf_path.rfind(u"\\\\?\\", 0) != 0) return Fail(ERROR_INVALID_PARAMETER);

  DriverPackage package;
  // Loading comes before the device search, so an INF that cannot be loaded reports its own error
  // even when no device matches.
  if (DWORD e = LoadDriverPackage(inf_path, &package)) return Fail(e);
  const std::string id = ToUtf8(hardware_id);
  const std::vector<DeviceElement> devices = MatchingDevices(id);
  if (devices.empty()) return Fail(ERROR_NO_SUCH_DEVINST);

  SP_DEVINSTALL_PARAMS_W single{};
  single.cbSize = sizeof single;
  // With this flag SearchDrivers takes the named file alone and does not look at its folder.
  single.Flags = DI_ENUMSINGLEINF;
  CopyText(FullPathName(inf_path), single.DriverPath, MAX_PATH);

  bool any_driver = false, any_installed = false, restart = false;
  for (const DeviceElement& device : devices) {
    // The INF's best driver for this device that names the ID.
    std::vector<DriverRecord> drivers =
        SearchDrivers(device.instance_id, single, SPDIT_COMPATDRIVER);
    // The list is sorted best first, so the first hit is the best driver that names the ID. The
    // extra test is needed because a device can match the INF through a different ID than the one
    // asked for.
    auto it = std::find_if(drivers.begin(), drivers.end(), [&](const DriverRecord& d) {
      if (EqualsNoCaseAscii(ToUtf8(d.hardware_id), id)) return true;
      for (const auto& c : d.compatible_ids)
        if (EqualsNoCaseAscii(ToUtf8(c), id)) return true;
      return false;
    });
    if (it == drivers.end()) continue;
    // Recorded before the comparison with the installed driver, so that "nothing fits" and
    // "nothing newer" end in different errors below.
    any_driver = true;
    if (!(flags & INSTALLFLAG_FORCE) && !IsBetter(*it, InstalledDriver(device.instance_id)))
      continue;
    bool needs_restart = false;
    // The first failure ends the whole call; devices updated earlier in the loop keep their new
    // driver.
    if (DWORD e = UpdateOne(device, *it, &needs_restart)) return Fail(e);
    any_installed = true;
    restart = restart || needs_restart;
  }
  if (!any_driver) return Fail(ERROR_NO_COMPAT_DRIVERS);
  // Drivers did fit, but each device already had one at least as good.
  if (!any_installed) return Fail(ERROR_NO_MORE_ITEMS);
  if (reboot_required) *reboot_required = restart ? TRUE : FALSE;
  return Succeed();
}

}  // namespace winplat::setupapi

BOOL UpdateDriverForPlugAndPlayDevicesW(HWND hwndParent, LPCWSTR HardwareId, LPCWSTR FullInfPath,
                                        DWORD InstallFlags, PBOOL bRebootRequired) {
  WINPLAT_FAULT_POINT("UpdateDriverForPlugAndPlayDevicesW", FALSE);
  return winplat::setupapi::UpdateDriverForPnpDevices(hwndParent, HardwareId, FullInfPath,
                                                      InstallFlags, bRebootRequired);
}
