// CInf: installing the whole INF or one section: file lists, registry, root device, services and
// software settings.
#include "inf.h"
#include "win_service.h"
#include "wide_literal.h"

namespace {

// The bits are 1, 2, 4, 8 and 0x100. The bit for file operations, 0x10, is left out because
// RunInstallSection handles the file lists itself.
const DWORD kInstallParts = 0x10F;  // log configuration, INI, registry, INI to registry, profile
const DWORD kFileListChars = 512;

}  // namespace

int CInf::HasDeviceKey() {
  WCHAR service[254] = {};
  GetServiceName(nullptr, service, 254);
  CWinService winservice(service);
  return virtual_ ? winservice.HasRootDeviceKey() : winservice.HasLegacyDeviceKey();
}

// The steps are joined with &=, so a failed section makes the result 0 but the later ones still
// run. This relies on each step returning exactly 0 or 1.
int CInf::Install(int* reboot) {
  if (!IsOpen()) return 0;
  if (reboot) *reboot = 0;
  int result = 1;
  for (const CStr& section : file_sections_)
    result &= RunInstallSection(section.c_str(), HKEY_LOCAL_MACHINE);
  // CreateRootDevice clears *reboot on entry, so it has to run before reboot_flag_ is carried over
  // at the end.
  if (!HasDeviceKey() && GetClass() && GetClassGuid()) result &= CreateRootDevice(reboot);
  for (const CStr& section : service_sections_) result &= InstallServices(section.c_str());
  for (const CStr& section : software_sections_) result &= InstallSoftwareSettings(section.c_str());
  CreateStartMenuItems();
  if (result == 1 && reboot_flag_ && reboot) *reboot = 1;
  return result;
}

// Does the work of Install for one section, finding the service and software sections by its name.
// A null section gives 0 after *reboot has been cleared.
int CInf::InstallSection(const WCHAR* section, int* reboot) {
  if (!IsOpen()) return 0;
  if (reboot) *reboot = 0;
  if (!section) return 0;
  int result = RunInstallSection(section, HKEY_LOCAL_MACHINE);
  if (!HasDeviceKey() && GetClass() && GetClassGuid()) result &= CreateRootDevice(reboot);

  CStr services(section);
  services += WSTR(".Services");
  INFCONTEXT context;
  for (const CStr& name : ListSections()) {
    if (name.CompareNoCase(services.c_str()) != 0) continue;
    // A section of the right name with neither directive is passed over instead of being handed to
    // InstallServices.
    if (SetupFindFirstLineW(inf_, name.c_str(), WSTR("AddService"), &context) ||
        SetupFindFirstLineW(inf_, name.c_str(), WSTR("DelService"), &context)) {
      result &= InstallServices(name.c_str());
      break;
    }
  }
  CStr software(section);
  software += WSTR(".SoftwareSettings");
  for (const CStr& name : software_sections_) {
    if (name.FindNoCase(software.c_str()) >= 0) {
      result &= InstallSoftwareSettings(name.c_str());
      break;
    }
  }
  CreateStartMenuItems();
  if (result == 1 && reboot_flag_ && reboot) *reboot = 1;
  return result;
}

// Copies, deletes and renames in that order, each step only after the one before succeeded; the
// registry and the other parts follow last. A file postponed to the restart counts as success.
int CInf::RunInstallSection(const WCHAR* section, HKEY root) {
  if (!section || !root) return 0;
  int copied = ProcessCopyFiles(section);
  int deleted = copied ? ProcessDelFiles(section) : 0;
  int renamed = deleted ? ProcessRenFiles(section) : 0;
  if (!renamed) return 0;
  return SetupInstallFromInfSectionW(nullptr, inf_, section, kInstallParts, root,
                                     source_folder_.c_str(), 0, nullptr, nullptr, nullptr, nullptr)
             ? 1
             : 0;
}

int CInf::InstallServices(const WCHAR* section) {
  if (!IsOpen() || !section) return 0;
  if (SetupInstallServicesFromInfSectionW(inf_, section, 0)) return 1;
  DWORD error = GetLastError();
  // A service that is already there counts as installed, so a repeated installation does not fail
  // here.
  return error == ERROR_SERVICE_EXISTS || error == ERROR_DUPLICATE_SERVICE_NAME ? 1 : 0;
}

int CInf::InstallSoftwareSettings(const WCHAR* section) {
  if (!IsOpen() || !section) return 0;
  WCHAR service[2048] = {};
  GetServiceName(nullptr, service, 2048);
  if (!service[0]) return 0;
  WCHAR path[2200];
  // For a service named abc this gives System\CurrentControlSet\Services\abc\Device0. The longest
  // name of 2047 characters plus 42 fixed ones fits into 2200.
  swprintf(path, 2200, WSTR("System\\CurrentControlSet\\Services\\%s\\Device%d"), service, 0);
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0,
                      KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return 0;
  // The key is passed as the relative root, so HKR entries of the section land under Device0. Only
  // the registry part is run.
  int result = SetupInstallFromInfSectionW(nullptr, inf_, section, SPINST_REGISTRY, key, nullptr, 0,
                                           nullptr, nullptr, nullptr, nullptr)
                   ? 1
                   : 0;
  RegCloseKey(key);
  return result;
}

// Runs one method for each list named by a directive: CopyFiles=a,b calls it for a and then for b.
// A failing list makes the result 0 without stopping the others, and a section without the
// directive gives 1.
int CInf::ForEachListedSection(const WCHAR* section, const WCHAR* key,
                               int (CInf::*run)(const WCHAR*)) {
  if (!ReadDestinationDirs()) return 0;
  int result = 1;
  INFCONTEXT context;
  if (!SetupFindFirstLineW(inf_, section, key, &context)) return 1;
  do {
    DWORD fields = SetupGetFieldCount(&context);
    // Field 0 is the key itself, so the list names start at 1.
    for (DWORD i = 1; i <= fields; ++i) {
      WCHAR list[kFileListChars] = {};
      if (!SetupGetStringFieldW(&context, i, list, kFileListChars, nullptr)) {
        result = 0;
        continue;
      }
      // A field that names no section is an empty list.
      INFCONTEXT line;
      // SetupFindFirstLineW fails both for a missing and for an empty section; the line count
      // tells them apart, as it is negative only for the missing one.
      if (!list[0] ||
          (!SetupFindFirstLineW(inf_, list, nullptr, &line) && SetupGetLineCountW(inf_, list) < 0))
        continue;
      result &= (this->*run)(list);
    }
  } while (SetupFindNextMatchLineW(&context, key, &context));
  return result;
}

int CInf::ProcessCopyFiles(const WCHAR* section) {
  return ForEachListedSection(section, WSTR("CopyFiles"), &CInf::CopyFileSection);
}

int CInf::ProcessDelFiles(const WCHAR* section) {
  return ForEachListedSection(section, WSTR("DelFiles"), &CInf::DeleteFileSection);
}

int CInf::ProcessRenFiles(const WCHAR* section) {
  return ForEachListedSection(section, WSTR("RenFiles"), &CInf::RenameFileSection);
}
