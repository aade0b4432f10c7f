// Staging of the NIC driver files: from the host program's folder into the protected folder
// "\RUVIZAVUV\pnpdrvs" of the system drive, from which the driver updates install them.
#include "component_logger.h"
#include "cstr.h"
#include "host_paths.h"
#include "nic_families.h"
#include "nic_install.h"
#include "os_version.h"
#include "support.h"
#include "wide_literal.h"

namespace {

const char kComponentSource[] = "component.cpp";
const char kInstallationSource[] = "installation.cpp";

const WCHAR* const kServiceFiles[] = {WSTR("zrtw64e.sys"), WSTR("nictherm.exe")};

#define STAGING_LIST_FILES 7

// The folder of the host program's file, without a trailing separator.
int CopyList(const WCHAR (*names)[MAX_PATH], int count) {
  const WCHAR* pointers[STAGING_LIST_FILES];
  for (int i = 0; i < count && i < STAGING_LIST_FILES; ++i) pointers[i] = names[i];
  return CopyDriversToPnPFolder(pointers, count);
}

}  // namespace

int CopyDriversToPnPFolder(const WCHAR* const* files, int count) {
  const CStr source = HostProgramFolder();
  const CStr drive = SystemDrive();
  // Trailing separators: the whole path is a folder.
  CStr root = drive;
  root += WSTR("\\RUVIZAVUV\\");
  CStr staging = root;
  staging += WSTR("pnpdrvs\\");
  CreateProtectedDirectoryPath(root.c_str());
  CreateProtectedDirectoryPath(staging.c_str());
  for (int i = 0; i < count; ++i) {
    const WCHAR* name = files[i];
    CStr from = source;
    from += WSTR("\\");
    from += name;
    CStr to = staging;
    to += name;
    if (source.empty() || drive.empty() || !CopyFileW(from.c_str(), to.c_str(), FALSE)) {
      GetComponentLogger()->LogVerbose(kInstallationSource, __LINE__,
                                       WSTR("Failed to copy file to folder: %s"), name);
      return 0;
    }
  }
  return 1;
}

int GetStagingList(const WCHAR* code, WCHAR (*names)[MAX_PATH], int capacity) {
  if (code == nullptr || names == nullptr || capacity < STAGING_LIST_FILES) return 0;
  // The OS part of the staged names is the one the update and the version queries build, so that
  // they always name a staged file.
  WCHAR os_code[3];
  WCHAR width[3];
  GetDriverOsCode(os_code, width);
  const WCHAR* coinstaller = wcscmp(os_code, WSTR("60")) == 0 ? WSTR("Trovasp26.dll") : WSTR("Trovasp36.dll");
  CStr label(code);
  label.MakeUpper();
  _snwprintf_s(names[0], MAX_PATH, _TRUNCATE, WSTR("Pranel%s.dll"), label.c_str());
  const WCHAR* const extensions[] = {WSTR(".cat"), WSTR(".din"), WSTR(".inf"), WSTR(".sys")};
  for (int i = 0; i < 4; ++i)
    _snwprintf_s(names[1 + i], MAX_PATH, _TRUNCATE, WSTR("%s%sx%s%s"), code, os_code, width,
                 extensions[i]);
  _snwprintf_s(names[5], MAX_PATH, _TRUNCATE, WSTR("%smsg.dll"), code);
  wcsncpy_s(names[6], MAX_PATH, coinstaller, _TRUNCATE);
  return STAGING_LIST_FILES;
}

int CopyOrvikDriversToPnPFolder() {
  ComponentLogger* logger = GetComponentLogger();
  int services = CopyDriversToPnPFolder(kServiceFiles, 2);
  logger->LogVerbose(kComponentSource, __LINE__, WSTR("Copying %s files.\r\n"), WSTR("nictherm"));
  if (!IsKQXComponent()) return 1;
  logger->LogVerbose(kComponentSource, __LINE__,
                     WSTR("Orvik kqx or jqz component detected.  Copying all drivers.\r\n"));
  int all = services;
  for (const WCHAR* code : {WSTR("qzv"), WSTR("kqx"), WSTR("jqz")}) {
    WCHAR names[STAGING_LIST_FILES][MAX_PATH];
    int count = GetStagingList(code, names, STAGING_LIST_FILES);
    if (!CopyList(names, count)) all = 0;
    logger->LogVerbose(kComponentSource, __LINE__, WSTR("Copying %s files.\r\n"), code);
  }
  return all;
}
