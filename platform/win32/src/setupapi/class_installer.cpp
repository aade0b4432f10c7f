// The class installer: class-install parameters, SetupDiCallClassInstaller with the device's
// co-installers around the default action of each DIF request, and the default actions
// (SetupDiChangeState, SetupDiRemoveDevice, SetupDiInstallDevice).
#include <cstring>

#include "core/platform_internal.h"
#include "setupapi.h"
#include "setupapi/class_installer_coinstallers.h"
#include "setupapi/device_info_set.h"
#include "setupapi/driver_install.h"
#include "setupapi/driver_state.h"
#include "sim/machine/identity.h"
#include "sim/machine/machine.h"
#include "sim/machine/paths.h"
#include "sim/machine/registry_store.h"
#include "sim/standins/device_installer.h"
#include "winplat/strings.h"

using namespace winplat::setupapi;
using winplat::ToLowerAscii;
using winplat::ToUtf8;

namespace {

// Needs parameters stored beforehand by SetupDiSetClassInstallParamsW for the same device. Checks
// run from rights to parameters to device, and nothing changes until all have passed.
DWORD ChangeState(DeviceTarget& t) {
  if (!sim::Identity::IsAdministrator()) return ERROR_ACCESS_DENIED;
  DeviceInstallState& s = InstallStateOf(*t.set, t.device->devinst);
  // The exact size makes the copy below fit; copying avoids reading a structure in place from a
  // byte buffer.
  if (s.class_install_params.size() != sizeof(SP_PROPCHANGE_PARAMS))
    return ERROR_NO_CLASSINSTALL_PARAMS;
  SP_PROPCHANGE_PARAMS p;
  std::memcpy(&p, s.class_install_params.data(), sizeof p);
  // Parameters stored for another request do not count, even when their size matches.
  if (p.ClassInstallHeader.InstallFunction != DIF_PROPERTYCHANGE)
    return ERROR_NO_CLASSINSTALL_PARAMS;
  sim::Machine& machine = sim::Machine::Current();
  if (!sim::IsDevicePresent(machine, t.device->instance_id)) return ERROR_NO_SUCH_DEVINST;
  if (p.Scope != DICS_FLAG_GLOBAL && p.Scope != DICS_FLAG_CONFIGSPECIFIC)
    return ERROR_INVALID_FLAGS;
  const bool global = p.Scope == DICS_FLAG_GLOBAL;
  switch (p.StateChange) {
    case DICS_ENABLE:
      sim::SetDeviceDisabled(machine, t.device->instance_id, false, global);
      return NO_ERROR;
    case DICS_DISABLE:
      sim::SetDeviceDisabled(machine, t.device->instance_id, true, global);
      return NO_ERROR;
    // These succeed without changing the device's recorded state.
    case DICS_PROPCHANGE:
    case DICS_START:
    case DICS_STOP:
      return NO_ERROR;
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

// Removes the driver binding and the device's registry key, or only marks the device for restart
// when it is in use. Both ways report success, so a caller must look at DI_NEEDREBOOT to tell them
// apart.
DWORD RemoveDevice(DeviceTarget& t) {
  if (!sim::Identity::IsAdministrator()) return ERROR_ACCESS_DENIED;
  sim::Machine& machine = sim::Machine::Current();
  if (!sim::FindDeviceInstance(machine, t.device->instance_id)) return ERROR_NO_SUCH_DEVINST;
  if (sim::IsDeviceInUse(machine, t.device->instance_id)) {
    // The driver cannot be unloaded now: the device goes at the next restart.
    sim::MarkRestartNeeded(machine, t.device->instance_id);
    InstallStateOf(*t.set, t.device->devinst).params.Flags |= DI_NEEDREBOOT;
    return NO_ERROR;
  }
  UnbindDriver(t.device->instance_id);
  machine.Get<sim::RegistryStore>().DeleteTree(InstanceKeyPath(t.device->instance_id));
  return NO_ERROR;
}

// The INF's name in the INF folder: its own name when it lies there, else the name under which
// the driver store publishes it.
DWORD PublishedName(const DriverPackage& package, const DriverRecord& driver,
                    std::string* published) {
  sim::Machine& machine = sim::Machine::Current();
  const std::string path = ToUtf8(driver.inf_path);
  const std::string inf_folder = ToLowerAscii(sim::WindowsDirectory(machine) + "\\INF\\");
  // The comparison ignores ASCII case and accepts only files directly in the folder. With
  // C:\Windows as the Windows directory, "c:\windows\inf\oem3.inf" yields "oem3.inf", while
  // "C:\Windows\INF\sub\x.inf" has a further backslash and is published instead.
  if (ToLowerAscii(path).compare(0, inf_folder.size(), inf_folder) == 0 &&
      path.find('\\', inf_folder.size()) == std::string::npos) {
    *published = path.substr(inf_folder.size());
    return NO_ERROR;
  }
  std::vector<std::string> files;
  // Publishing needs the files that the chosen section refers to, so they are gathered first.
  if (DWORD e = PackageSourceFiles(package, ToUtf8(driver.section), &files)) return e;
  auto name = sim::PublishDriverPackage(machine, package.inf_host_path, files);
  if (!name) return ERROR_ACCESS_DENIED;
  *published = *name;
  return NO_ERROR;
}

// Installs the driver selected earlier for this device. The package is loaded, then its published
// name found, then the driver bound, since each step uses the result of the one before; the first
// error ends the work.
DWORD InstallDevice(DeviceTarget& t) {
  if (!sim::Identity::IsAdministrator()) return ERROR_ACCESS_DENIED;
  DeviceInstallState& s = InstallStateOf(*t.set, t.device->devinst);
  if (!s.selected) return ERROR_NO_DRIVER_SELECTED;
  sim::Machine& machine = sim::Machine::Current();
  if (!sim::IsDevicePresent(machine, t.device->instance_id)) return ERROR_NO_SUCH_DEVINST;
  DriverPackage package;
  if (DWORD e = LoadDriverPackage(s.selected->inf_path, &package)) return e;
  std::string published;
  if (DWORD e = PublishedName(package, *s.selected, &published)) return e;
  if (DWORD e = InstallDriverOnDevice(t.device->instance_id, package, *s.selected, published))
    return e;
  // The binding is already written here; a device in use only needs a restart as well.
  if (sim::IsDeviceInUse(machine, t.device->instance_id)) {
    sim::MarkRestartNeeded(machine, t.device->instance_id);
    s.params.Flags |= DI_NEEDREBOOT;
  }
  s.coinstallers.reset();  // the bound driver's own are registered now
  return NO_ERROR;
}

// Changes the install state only: SetupDiCallClassInstaller uses this list for later requests on
// the device until InstallDevice resets it.
DWORD RegisterCoInstallers(DeviceTarget& t) {
  DeviceInstallState& s = InstallStateOf(*t.set, t.device->devinst);
  if (!s.selected) return ERROR_NO_DRIVER_SELECTED;
  DriverPackage package;
  if (DWORD e = LoadDriverPackage(s.selected->inf_path, &package)) return e;
  std::vector<std::string> list;
  // The class's co-installers stay; the device's become the new package's.
  sim::RegistryStore& reg = sim::Machine::Current().Get<sim::RegistryStore>();
  // The class's list is looked up by the device's ClassGUID; when either value is missing the list
  // starts empty. Class entries come first: A for the class and B, C from the package give A, B,
  // C.
  if (auto guid = reg.GetString(InstanceKeyPath(t.device->instance_id), "ClassGUID"))
    if (auto v =
            reg.GetValue("HKLM\\System\\CurrentControlSet\\Control\\CoDeviceInstallers", *guid))
      list = sim::RegDataToMultiString(v->data);
  for (const auto& e : PackageCoInstallers(package, ToUtf8(s.selected->section))) list.push_back(e);
  // Even an empty list counts as set, and so keeps the co-installers registered for the device
  // from being used.
  s.coinstallers = list;
  return NO_ERROR;
}

DWORD InstallDeviceFiles(DeviceTarget& t) {
  // The package's files, co-installers among them, go to their folders before the co-installers
  // are registered; InstallDevice writes them again with the binding.
  DeviceInstallState& s = InstallStateOf(*t.set, t.device->devinst);
  // Needs a selected driver like the install itself, but binds nothing to the device.
  if (!s.selected) return ERROR_NO_DRIVER_SELECTED;
  DriverPackage package;
  if (DWORD e = LoadDriverPackage(s.selected->inf_path, &package)) return e;
  return CopyDriverFiles(package, ToUtf8(s.selected->section));
}

// Picks the default action of a request and answers an error code. Requests that work on one
// device fail with ERROR_INVALID_PARAMETER when the target is the whole set, because their
// functions use t.device unchecked.
DWORD DefaultAction(DI_FUNCTION dif, DeviceTarget& t, HDEVINFO handle, PSP_DEVINFO_DATA data) {
  const bool device = t.device != nullptr;
  switch (dif) {
    case DIF_PROPERTYCHANGE:
      return device ? ChangeState(t) : ERROR_INVALID_PARAMETER;
    case DIF_REMOVE:
      return device ? RemoveDevice(t) : ERROR_INVALID_PARAMETER;
    case DIF_INSTALLDEVICE:
      return device ? InstallDevice(t) : ERROR_INVALID_PARAMETER;
    case DIF_SELECTBESTCOMPATDRV:
      // Gets the caller's own handle and data, as it is a public function that reports through the
      // last error.
      return SetupDiSelectBestCompatDrv(handle, data) ? NO_ERROR : GetLastError();
    case DIF_REGISTER_COINSTALLERS:
      return device ? RegisterCoInstallers(t) : ERROR_INVALID_PARAMETER;
    case DIF_INSTALLDEVICEFILES:
      return device ? InstallDeviceFiles(t) : ERROR_INVALID_PARAMETER;
    // Nothing is done by default for these, yet the caller sees success.
    case DIF_INSTALLINTERFACES:
    case DIF_REGISTERDEVICE:
    case DIF_UNREMOVE:
      return NO_ERROR;
    default:
      // For a request without a default action this code goes back as the result; left unchanged,
      // it makes SetupDiCallClassInstaller fail with it as the last error.
      return ERROR_DI_DO_DEFAULT;
  }
}

}  // namespace

// Stores a copy of the caller's parameter block for one device, or under instance 0 for the set as
// a whole. The block and DI_CLASSINSTALLPARAMS change together, so the flag tells whether
// parameters are stored.
BOOL SetupDiSetClassInstallParamsW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                   PSP_CLASSINSTALL_HEADER ClassInstallParams,
                                   DWORD ClassInstallParamsSize) {
  WINPLAT_FAULT_POINT("SetupDiSetClassInstallParamsW", FALSE);
  DeviceTarget t;
  if (!ResolveTarget(DeviceInfoSet, DeviceInfoData, false, &t)) return FALSE;
  DeviceInstallState& s = InstallStateOf(*t.set, t.device ? t.device->devinst : 0);
  // A null pointer with size 0 clears the stored block; with any other size the call is refused
  // and the block stays.
  if (!ClassInstallParams) {
    if (ClassInstallParamsSize != 0) return Fail(ERROR_INVALID_PARAMETER);
    s.class_install_params.clear();
    s.params.Flags &= ~DI_CLASSINSTALLPARAMS;
    return Succeed();
  }
  // The size is tested before cbSize is read, as a shorter buffer might not hold it. cbSize covers
  // the header alone, while ClassInstallParamsSize covers the whole block.
  if (ClassInstallParamsSize < sizeof(SP_CLASSINSTALL_HEADER) ||
      ClassInstallParams->cbSize != sizeof(SP_CLASSINSTALL_HEADER))
    return Fail(ERROR_INVALID_USER_BUFFER);
  // Requests whose parameters have a known size must come with exactly that size.
  const DI_FUNCTION dif = ClassInstallParams->InstallFunction;
  if ((dif == DIF_PROPERTYCHANGE && ClassInstallParamsSize != sizeof(SP_PROPCHANGE_PARAMS)) ||
      (dif == DIF_REMOVE && ClassInstallParamsSize != sizeof(SP_REMOVEDEVICE_PARAMS)))
    return Fail(ERROR_INVALID_PARAMETER);
  const auto* bytes = reinterpret_cast<const uint8_t*>(ClassInstallParams);
  // Copies the whole block, so the caller's buffer is free again after the call.
  s.class_install_params.assign(bytes, bytes + ClassInstallParamsSize);
  s.params.Flags |= DI_CLASSINSTALLPARAMS;
  return Succeed();
}

BOOL SetupDiGetClassInstallParamsW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                   PSP_CLASSINSTALL_HEADER ClassInstallParams,
                                   DWORD ClassInstallParamsSize, PDWORD RequiredSize) {
  WINPLAT_FAULT_POINT("SetupDiGetClassInstallParamsW", FALSE);
  DeviceTarget t;
  if (!ResolveTarget(DeviceInfoSet, DeviceInfoData, false, &t)) return FALSE;
  DeviceInstallState& s = InstallStateOf(*t.set, t.device ? t.device->devinst : 0);
  if (s.class_install_params.empty()) return Fail(ERROR_NO_CLASSINSTALL_PARAMS);
  // The caller fills in cbSize before the call, although the buffer is for output.
  if (ClassInstallParams && ClassInstallParams->cbSize != sizeof(SP_CLASSINSTALL_HEADER))
    return Fail(ERROR_INVALID_USER_BUFFER);
  return CopyOut(s.class_install_params.data(), static_cast<DWORD>(s.class_install_params.size()),
                 ClassInstallParams, ClassInstallParamsSize, RequiredSize);
}

// Runs a request with the device's co-installers around DefaultAction. For the set as a whole
// there are none, so the default action runs with an empty list.
BOOL SetupDiCallClassInstaller(DI_FUNCTION InstallFunction, HDEVINFO DeviceInfoSet,
                               PSP_DEVINFO_DATA DeviceInfoData) {
  WINPLAT_FAULT_POINT("SetupDiCallClassInstaller", FALSE);
  DeviceTarget t;
  if (!ResolveTarget(DeviceInfoSet, DeviceInfoData, false, &t)) return FALSE;
  std::vector<CoInstaller> coinstallers;
  if (t.device) {
    DeviceInstallState& s = InstallStateOf(*t.set, t.device->devinst);
    // A list left by DIF_REGISTER_COINSTALLERS takes precedence, so a new package's co-installers
    // already take part before its driver is bound.
    std::vector<std::string> entries =
        s.coinstallers ? *s.coinstallers : RegisteredCoInstallers(t.device->instance_id);
    if (DWORD e = LoadCoInstallers(entries, &coinstallers)) return Fail(e);
  }
  DWORD result = RunWithCoInstallers(
      coinstallers, InstallFunction, DeviceInfoSet, DeviceInfoData,
      [&] { return DefaultAction(InstallFunction, t, DeviceInfoSet, DeviceInfoData); });
  // Released before the result is looked at, so a failed request does not keep them loaded.
  ReleaseCoInstallers(&coinstallers);
  if (result != NO_ERROR) return Fail(result);
  return Succeed();
}

// Runs the default action directly, without co-installers.
BOOL SetupDiChangeState(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData) {
  WINPLAT_FAULT_POINT("SetupDiChangeState", FALSE);
  DeviceTarget t;
  // ChangeState uses t.device without a null check, so a target without a device must not get past
  // this line.
  if (!ResolveTarget(DeviceInfoSet, DeviceInfoData, true, &t)) return FALSE;
  if (DWORD e = ChangeState(t)) return Fail(e);
  return Succeed();
}

// Calls RemoveDevice without co-installers. After success, DI_NEEDREBOOT in the device's install
// flags shows that the removal still waits for a restart.
BOOL SetupDiRemoveDevice(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData) {
  WINPLAT_FAULT_POINT("SetupDiRemoveDevice", FALSE);
  DeviceTarget t;
  if (!ResolveTarget(DeviceInfoSet, DeviceInfoData, true, &t)) return FALSE;
  if (DWORD e = RemoveDevice(t)) return Fail(e);
  return Succeed();
}

// Calls InstallDevice directly, so the driver must have been selected before, or it fails with
// ERROR_NO_DRIVER_SELECTED. Co-installers take part only through SetupDiCallClassInstaller with
// DIF_INSTALLDEVICE.
BOOL SetupDiInstallDevice(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData) {
  WINPLAT_FAULT_POINT("SetupDiInstallDevice", FALSE);
  DeviceTarget t;
  if (!ResolveTarget(DeviceInfoSet, DeviceInfoData, true, &t)) return FALSE;
  if (DWORD e = InstallDevice(t)) return Fail(e);
  return Succeed();
}
