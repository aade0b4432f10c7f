// Version-checking installation of the thermal service's files, with the in-use fallback: an
// existing file that cannot be replaced in place is renamed aside in its own folder, the new file
// installed, and the old one deleted (at the next restart while a running program still holds it).
#include <cwchar>

#include "component_logger.h"
#include "plugin_log.h"
#include "thermal_service.h"
#include "wide_literal.h"

namespace {

// Room for the name of the temporary copy that a refused installation reports.
const UINT kTemporaryNameChars = 256;

// One installation over whatever the target folder holds; a refused one leaves its temporary
// copy in the target folder, which goes at once.
int TryInstall(const WCHAR* source_name, const WCHAR* target_name, const WCHAR* source_folder,
               const WCHAR* target_folder) {
  WCHAR temporary[kTemporaryNameChars] = {0};
  UINT length = kTemporaryNameChars;
  // Some SDKs declare the names writable; the call writes only the temporary name.
  DWORD result = VerInstallFileW(
      VIFF_FORCEINSTALL, const_cast<LPWSTR>(source_name), const_cast<LPWSTR>(target_name),
      const_cast<LPWSTR>(source_folder), const_cast<LPWSTR>(target_folder),
      const_cast<LPWSTR>(target_folder), temporary, &length);
  if ((result & VIF_TEMPFILE) && temporary[0] != 0) {
    WCHAR path[MAX_PATH] = {0};
    _snwprintf_s(path, MAX_PATH, _TRUNCATE, WSTR("%s\\%s"), target_folder, temporary);
    DeleteFileW(path);
  }
  return result == 0 ? 1 : 0;
}

int Failed(const WCHAR* source_name) {
  GetComponentLogger()->LogVerbose(kNicComponentSource, __LINE__,
                                   WSTR("InstallDriverFile failed for %s\r\n"), source_name);
  return 0;
}

}  // namespace

int InstallDriverFile(const WCHAR* source_name, const WCHAR* target_name,
                      const WCHAR* source_folder, const WCHAR* target_folder) {
  if (source_name == nullptr || target_name == nullptr || source_folder == nullptr ||
      target_folder == nullptr)
    return 0;
  if (TryInstall(source_name, target_name, source_folder, target_folder)) return 1;

  WCHAR target[MAX_PATH] = {0};
  _snwprintf_s(target, MAX_PATH, _TRUNCATE, WSTR("%s\\%s"), target_folder, target_name);
  WCHAR moved[MAX_PATH] = {0};
  int have_moved = 0;
  if (GetFileAttributesW(target) != INVALID_FILE_ATTRIBUTES) {
    // A name of the target's own folder that nothing else holds: the rename does not replace
    // anything, so a file that appeared under the name in between stops it.
    if (GetTempFileNameW(target_folder, WSTR("TMP"), 0, moved) == 0 || !DeleteFileW(moved) ||
        !MoveFileExW(target, moved, 0))
      return Failed(source_name);
    have_moved = 1;
  }

  if (TryInstall(source_name, target_name, source_folder, target_folder)) {
    if (have_moved && !DeleteFileW(moved)) {
      // A running program's image can be renamed but not deleted: it goes at the next restart.
      if (MoveFileExW(moved, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
        GetComponentLogger()->LogVerbose(
            kNicComponentSource, __LINE__,
            WSTR("%s is in use and will be deleted at the next restart.\r\n"), moved);
      else
        GetComponentLogger()->LogVerbose(kNicComponentSource, __LINE__,
                                         WSTR("%s could not be deleted, error %u.\r\n"), moved,
                                         GetLastError());
    }
    return 1;
  }
  if (have_moved) MoveFileExW(moved, target, 0);
  return Failed(source_name);
}
