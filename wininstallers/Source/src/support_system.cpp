// What the installers ask of the system: Windows PE, the WMI service, folders, the program's own
// name and version, temporary names, local time texts.
#include <cstdlib>
#include <ctime>
#include <new>

#include "support.h"

int IsWinPE() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\MiniNT", 0,
                    KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
    return 0;
  RegCloseKey(key);
  return 1;
}

int IsWmiServiceRunning(const WCHAR* machine_name) {
  // Reading the status needs no more than connect and query-status access, which every user has.
  SC_HANDLE manager = OpenSCManagerW(machine_name, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return 0;
  int running = 0;
  SC_HANDLE service = OpenServiceW(manager, u"winmgmt", SERVICE_QUERY_STATUS);
  if (service != nullptr) {
    SERVICE_STATUS status = {};
    if (QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_RUNNING)
      running = 1;
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  return running;
}

int CreateDirectoryPath(const WCHAR* path) {
  if (path == nullptr || path[0] == 0) return 0;
  size_t length = wcslen(path);
  // The directory part ends at the last separator.
  size_t end = length;
  while (end > 0 && path[end - 1] != u'\\' && path[end - 1] != u'/') --end;
  if (end == 0) return 1;
  WCHAR* part = new (std::nothrow) WCHAR[end + 1];
  if (part == nullptr) return 0;
  int result = 1;
  // Each level from the root down ends at a separator; the drive ("C:") is no level.
  for (size_t i = 1; i < end; ++i) {
    if (path[i] != u'\\' && path[i] != u'/') continue;
    if (path[i - 1] == u':' || path[i - 1] == u'\\' || path[i - 1] == u'/') continue;
    for (size_t k = 0; k < i; ++k) part[k] = path[k];
    part[i] = 0;
    if (!CreateDirectoryW(part, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      DWORD attributes = GetFileAttributesW(part);
      if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        result = 0;
    }
  }
  delete[] part;
  return result;
}

int CreateProtectedDirectoryPath(const WCHAR* path) { return CreateDirectoryPath(path); }

namespace {

int FormatLocalTime(WCHAR* output, int capacity) {
  return GetTimeFormatW(LOCALE_SYSTEM_DEFAULT, TIME_FORCE24HOURFORMAT | TIME_NOTIMEMARKER, nullptr,
                        nullptr, output, capacity);
}

int FormatLocalDate(WCHAR* output, int capacity) {
  return GetDateFormatW(LOCALE_SYSTEM_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, output, capacity);
}

}  // namespace

int GetTimeString(WCHAR* output, int capacity) {
  if (output == nullptr || capacity <= 0) return 0;
  output[0] = 0;
  return FormatLocalTime(output, capacity) > 0 ? 1 : 0;
}

int GetDateTimeString(WCHAR* output, int capacity) {
  if (output == nullptr || capacity <= 0) return 0;
  WCHAR date[128] = {}, time[128] = {};
  FormatLocalDate(date, 128);
  FormatLocalTime(time, 128);
  return _snwprintf_s(output, static_cast<size_t>(capacity), _TRUNCATE, u"%s %s", date, time) >= 0
             ? 1
             : 0;
}

#ifndef ZPK_STUB_BUILD
int GetDateString(WCHAR* output, int capacity) {
  if (output == nullptr || capacity <= 0) return 0;
  output[0] = 0;
  return FormatLocalDate(output, capacity) > 0 ? 1 : 0;
}

int FileExists(const WCHAR* path) {
  if (path == nullptr) return 0;
  struct _stat status;
  return _wstat(path, &status) == 0 ? 1 : 0;
}
#endif

int MakeTempLogName(const WCHAR* prefix, WCHAR* output, int capacity) {
  if (prefix == nullptr || output == nullptr || capacity <= 0) return 0;
  srand(static_cast<unsigned>(time(nullptr)));
  UINT unique = static_cast<UINT>(rand() & 0xFFFF);
  if (unique == 0) unique = 1;
  WCHAR full[MAX_PATH + 16];
  // A non-zero number makes the name without creating the file.
  if (GetTempFileNameW(u".", prefix, unique, full) == 0) return 0;
  const WCHAR* name = full;
  for (const WCHAR* p = full; *p; ++p)
    if (*p == u'\\' || *p == u'/') name = p + 1;
  WCHAR base[MAX_PATH + 16];
  wcscpy_s(base, name);
  WCHAR* dot = wcsrchr(base, u'.');
  const WCHAR* extension = u"TMP";
  if (dot != nullptr) {
    *dot = 0;
    extension = dot + 1;
  }
  return _snwprintf_s(output, static_cast<size_t>(capacity), _TRUNCATE, u"%s.%s", base,
                      extension) >= 0
             ? 1
             : 0;
}

int GetModuleVersionString(WCHAR* output, int capacity) {
  if (output == nullptr || capacity < 10) return 0;
  WCHAR path[MAX_PATH];
  if (GetModuleFileNameW(nullptr, path, MAX_PATH) == 0) return 0;
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(path, &handle);
  if (size == 0) return 0;
  BYTE* block = new (std::nothrow) BYTE[size];
  if (block == nullptr) return 0;
  int result = 0;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (GetFileVersionInfoW(path, handle, size, block) &&
      VerQueryValueW(block, u"\\", reinterpret_cast<LPVOID*>(&fixed), &length) &&
      fixed != nullptr) {
    result = _snwprintf_s(output, static_cast<size_t>(capacity), _TRUNCATE, u"%d.%d.%d.%d",
                          HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                          HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS)) >= 0
                 ? 1
                 : 0;
  }
  delete[] block;
  return result;
}

int GetModuleFileNameOnly(WCHAR* output, int capacity) {
  if (output == nullptr || capacity <= 0) return 0;
  WCHAR path[MAX_PATH];
  if (GetModuleFileNameW(nullptr, path, MAX_PATH) == 0) return 0;
  const WCHAR* name = path;
  for (const WCHAR* p = path; *p; ++p)
    if (*p == u'\\' || *p == u'/') name = p + 1;
  WCHAR base[MAX_PATH];
  wcscpy_s(base, name);
  WCHAR* dot = wcsrchr(base, u'.');
  const WCHAR* extension = u"";
  if (dot != nullptr) {
    extension = name + (dot - base);
    *dot = 0;
  }
  return _snwprintf_s(output, static_cast<size_t>(capacity), _TRUNCATE, u"%s%s", base, extension) >=
                 0
             ? 1
             : 0;
}
