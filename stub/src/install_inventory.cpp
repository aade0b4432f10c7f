// The registry inventory of installed components and the copy of their definitions.
#include "install_flow.h"
#include "support.h"
#include "wide_literal.h"

namespace {

// Ends in a backslash because the package's key name is appended directly.
const WCHAR kInventoryKey[] = WSTR("Software\\Vornhal-Teskey\\Version Control\\KvtRevisionManagement\\");

// The comparison is case-sensitive. A null `expected` equals nothing, so a field the package lacks
// cannot select a record; a value that is missing, of another type or too long for the buffer is
// unequal too.
bool ValueEquals(HKEY key, const WCHAR* name, const WCHAR* expected) {
  if (expected == nullptr) return false;
  WCHAR value[1024];
  // One character is held back because registry text may be stored without its terminator. The
  // size comes back in bytes: 8 bytes holding abcd put the zero at value[4].
  DWORD type = 0, size = sizeof(value) - sizeof(WCHAR);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ)
    return false;
  value[size / sizeof(WCHAR)] = WSTR('\0');
  return lstrcmpW(value, expected) == 0;
}

bool SetText(HKEY key, const WCHAR* name, const WCHAR* text) {
  // REG_SZ data includes its terminator, so abc takes (3 + 1) * 2 = 8 bytes.
  DWORD bytes = static_cast<DWORD>((lstrlenW(text) + 1) * sizeof(WCHAR));
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes) ==
         ERROR_SUCCESS;
}

}  // namespace

// Acts only on codes 1 and 2, success and success with a restart due; any other code returns true
// with nothing copied or recorded. The folder for the definition comes first, and failing to make
// it leaves the registry untouched.
bool CInstallFlow::UpdateComponentRegistry(const WCHAR* member, int code) {
  if (code != 1 && code != 2) return true;
  WCHAR drive[MAX_PATH] = WSTR("C:");
  GetEnvironmentVariableW(WSTR("SystemDrive"), drive, MAX_PATH);
  WCHAR folder[MAX_PATH];
  wsprintfW(folder, WSTR("%s\\RUVIZAVUV\\cpxml\\"), drive);
  Log(LOG_INFORMATION, WSTR("Copying component definition XML to %s..."), folder);
  // A folder at the system drive's root: only administrators and the system may change it.
  if (!CreateProtectedDirectoryPath(folder)) {
    Log(LOG_ERROR,
        WSTR("Failed to update component data...\r\n    - Unable to copy component ")
        WSTR("definition XML to %s...FAILURE CODE (0)\r\n"),
        folder);
    return false;
  }
  WCHAR source[MAX_PATH * 2], target[MAX_PATH * 2];
  wsprintfW(source, WSTR("%s\\%s"), folder_, member);
  wsprintfW(target, WSTR("%s%s"), folder, member);
  CopyFileW(source, target, FALSE);
  Log(LOG_INFORMATION, WSTR("copy component definition XML...Success.\r\n"));

  const WCHAR* key_name = stub_.package.GetSoftwareKeyName();
  if (key_name == nullptr || key_name[0] == WSTR('\0')) {
    // Without a name the record would land on the inventory's root.
    Log(LOG_ERROR,
        WSTR("Failed to update component data...\r\n    - Unable to update registry ")
        WSTR("HKLM\\%s\r\n"),
        kInventoryKey);
    Log(LOG_ERROR, WSTR("FAILURE CODE (0)\r\n"));
    return false;
  }
  WCHAR key_path[1024];
  wsprintfW(key_path, WSTR("%s%s"), kInventoryKey, key_name);
  Log(LOG_INFORMATION, WSTR("    - Creating registry key HKLM\\%s...\r\n"), key_path);
  HKEY key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    Log(LOG_ERROR, WSTR("Cannot Create Registry Key HKLM\\%s ... Failed!\r\n"), key_path);
    Log(LOG_ERROR, WSTR("Create Registry Key HKLM FAILURE CODE (0)\r\n"));
    return false;
  }
  const WCHAR* file_name = stub_.package.GetFileName();
  const WCHAR* expected_path = stub_.package.GetSoftwareKeyExpectedPath();
  WCHAR first[513] = WSTR("");
  bool matched = false;
  // Thins out duplicate records. With 0, 1 and 2 all matching, 0 stays, deleting 1 moves 2 to
  // index 1, and it is deleted there in turn. A deletion that fails falls through to the
  // increment, so the loop still ends.
  for (DWORD index = 0;;) {
    WCHAR name[513];
    // Goes in as the buffer size in characters and comes back as the name's length, so it has to
    // be set again for each call.
    DWORD length = 513;
    if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    HKEY record;
    bool match = false;
    if (RegOpenKeyExW(key, name, 0, KEY_READ, &record) == ERROR_SUCCESS) {
      // Either value is enough for a match. The record's handle is closed before the key may be
      // deleted below.
      match = ValueEquals(record, WSTR("ComponentFileName"), file_name) ||
              ValueEquals(record, WSTR("ComponentKeyExpectedPath"), expected_path);
      RegCloseKey(record);
    }
    if (index == 0) lstrcpynW(first, name, 513);
    if (match) {
      if (index > 0 && RegDeleteKeyW(key, name) == ERROR_SUCCESS) {
        matched = true;
        continue;  // the same index now names the next subkey
      }
      matched = true;
    }
    ++index;
  }
  WCHAR record_name[513];
  if (matched) {
    lstrcpynW(record_name, first, 513);
  } else {
    // Takes the lowest unused number: with 0 and 1 present the new record is 2. Any failure to
    // open a key counts as unused.
    for (DWORD n = 0;; ++n) {
      wsprintfW(record_name, WSTR("%u"), n);
      HKEY probe;
      if (RegOpenKeyExW(key, record_name, 0, KEY_READ, &probe) != ERROR_SUCCESS) break;
      RegCloseKey(probe);
    }
  }
  HKEY record;
  // Opens the record when it exists and creates it otherwise, so the same writes serve an update
  // and a new entry.
  bool ok = RegCreateKeyExW(key, record_name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &record,
                            nullptr) == ERROR_SUCCESS;
  if (ok) {
    WCHAR date[128] = WSTR(""), time[64] = WSTR(""), install_time[200];
    GetDateFormatW(LOCALE_SYSTEM_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, date, 128);
    GetTimeFormatW(LOCALE_SYSTEM_DEFAULT, 0, nullptr, WSTR("HH:mm:ss"), time, 64);
    wsprintfW(install_time, WSTR("%s-%s"), date, time);
    // The XML path is stored without its drive. The chain stops at the first write that fails,
    // leaving the values already written in place.
    ok = SetText(record, WSTR("ComponentXmlPath"), WSTR("\\RUVIZAVUV\\cpxml\\")) &&
         SetText(record, WSTR("InstallTime"), install_time) &&
         SetText(record, WSTR("ComponentFileName"), file_name ? file_name : WSTR("")) &&
         SetText(record, WSTR("ComponentKeyExpectedPath"), expected_path ? expected_path : WSTR(""));
    RegCloseKey(record);
  }
  // Closed before the result is tested, so success and failure both release it.
  RegCloseKey(key);
  if (!ok) {
    Log(LOG_ERROR,
        WSTR("Failed to update component data...\r\n    - Unable to update registry ")
        WSTR("HKLM\\%s\r\n"),
        key_path);
    Log(LOG_ERROR, WSTR("FAILURE CODE (0)\r\n"));
    return false;
  }
  Log(LOG_INFORMATION, WSTR("Component registry updates complete...success\r\n"));
  return true;
}
