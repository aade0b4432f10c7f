// One plug-and-play driver package: the IDs to update and their update through newdev.dll.
#include <windows.h>
#include <newdev.h>
#include "wide_literal.h"

#include "plugin_text.h"
#include "win2000_pnp_driver.h"

// Collects the hardware IDs and file names that belong to one INF and then installs it.
// AddHardwareId and AddDeviceId feed one list without repeats, so they have to run before Install.
// Install first finds the update entry point in newdev.dll, then has CopyPackageFiles stage the
// package, and last runs one update per ID against the staged INF.
CWin2000PnPDriver::CWin2000PnPDriver(const WCHAR* inf_file, BYTE force)
    : inf_file_(inf_file), reboot_required_(0), force_(force) {}

CWin2000PnPDriver::~CWin2000PnPDriver() = default;

void CWin2000PnPDriver::AddHardwareId(const WCHAR* id) {
  if (id == nullptr) return;
  for (const CStr& existing : hardware_ids_)
    if (existing == id) return;
  hardware_ids_.push_back(CStr(id));
}

void CWin2000PnPDriver::AddDeviceId(const WCHAR* compact) {
  if (compact == nullptr) return;
  const CStr text(compact);
  CStr id;
  // The length alone picks the form: PNP0A03 becomes *PNP0A03, 808610FB becomes
  // PCI\VEN_8086&DEV_10FB, and 808610FB00F88086 also gets &SUBSYS_00F88086. Other lengths add
  // nothing.
  switch (text.size()) {
    case 7:
      id = ToCStr(WSTR("*") + text);
      break;
    case 8:
      id = ToCStr(WSTR("PCI\\VEN_") + text.Mid(0, 4) + WSTR("&DEV_") + text.Mid(4, 4));
      break;
    case 16:
      id = ToCStr(WSTR("PCI\\VEN_") + text.Mid(0, 4) + WSTR("&DEV_") + text.Mid(4, 4) + WSTR("&SUBSYS_") +
                  text.Mid(8, 4) + text.Mid(12, 4));
      break;
    default:
      return;
  }
  AddHardwareId(id.GetString());
}

void CWin2000PnPDriver::AddFile(const WCHAR* name) {
  if (name == nullptr || name[0] == 0) return;
  const CStr file(name);
  for (const CStr& existing : files_)
    if (existing == file) return;
  files_.push_back(file);
  // The compressed twin: the extension's last character becomes "_", a short extension gets one
  // appended, a name without extension gets "._".
  CStr twin = file;
  // The difference size() - dot counts the dot too: kqx.sys gives 4 and becomes kqx.sy_, while
  // driver.ab gives 3 and becomes driver.ab_.
  const size_t dot = twin.rfind(WSTR('.'));
  if (dot == CStr::npos) {
    twin += WSTR("._");
  } else if (twin.size() - dot > 3) {
    twin[twin.size() - 1] = WSTR('_');
  } else {
    twin += WSTR("_");
  }
  files_.push_back(twin);
}

int CWin2000PnPDriver::Install(int no_overwrite, int left_alone) {
  if (hardware_ids_.empty())
    return no_overwrite && left_alone ? PNP_INSTALL_OK : PNP_INSTALL_NO_IDS;

  WCHAR system[MAX_PATH];
  UINT length = GetSystemDirectoryW(system, MAX_PATH);
  // A length of MAX_PATH or more is the size the path would need; the buffer then holds no path.
  if (length == 0 || length >= MAX_PATH) return PNP_INSTALL_NO_NEWDEV;
  const CStr library = ToCStr(system + std::basic_string<WCHAR>(WSTR("\\newdev.dll")));
  UINT old_mode = SetErrorMode(SEM_FAILCRITICALERRORS);
  HMODULE newdev = LoadLibraryW(library.GetString());
  SetErrorMode(old_mode);
  if (newdev == nullptr) return PNP_INSTALL_NO_NEWDEV;
  auto update = reinterpret_cast<decltype(&UpdateDriverForPlugAndPlayDevicesW)>(
      GetProcAddress(newdev, "UpdateDriverForPlugAndPlayDevicesW"));
  if (update == nullptr) {
    FreeLibrary(newdev);
    return PNP_INSTALL_NO_ENTRY;
  }

  // The first two characters are the drive, C: of C:\Windows\System32.
  const CStr staging = ToCStr(CStr(system).Mid(0, 2) + PNP_STAGING_FOLDER);
  CopyPackageFiles(staging.GetString());  // a missing compressed twin is no failure here
  const CStr inf_path = ToCStr(staging + WSTR("\\") + inf_file_);

  bool failed = false;
  for (const CStr& id : hardware_ids_) {
    BOOL reboot = FALSE;
    // A failed ID does not stop the rest, and one reboot request sets the flag for the whole run.
    if (!update(nullptr, id.GetString(), inf_path.GetString(), force_, &reboot)) failed = true;
    if (reboot) reboot_required_ = 1;
  }
  FreeLibrary(newdev);
  return failed ? PNP_INSTALL_UPDATE_FAILED : PNP_INSTALL_OK;
}
