// What the installers ask of the system: Windows PE, the WMI service, folders, the program's own
// name and version, temporary names, local time texts.
#include <windows.h>
#include <aclapi.h>
#include "wide_literal.h"

#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <initializer_list>
#include <new>

#include "support.h"

// Asks Windows for what the installers need: whether a registry key marks this system as Windows
// PE, whether the WMI service runs, and the program's own name, version and local time texts. It
// also creates folder chains and makes log names. The public functions return 1 for success or yes
// and 0 for failure or no, so a query that fails reads as no. Both directory functions go through
// CreateFolders and differ in the security given to the first new folder. Output capacities count
// characters, not bytes.
int IsWinPE() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, WSTR("SYSTEM\\CurrentControlSet\\Control\\MiniNT"), 0,
                    KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
    return 0;
  RegCloseKey(key);
  return 1;
}

// A null machine_name means the local computer. Only SERVICE_RUNNING gives 1; a service that is
// still starting, is missing or cannot be opened gives 0.
int IsWmiServiceRunning(const WCHAR* machine_name) {
  // Reading the status needs no more than connect and query-status access, which every user has.
  SC_HANDLE manager = OpenSCManagerW(machine_name, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return 0;
  int running = 0;
  SC_HANDLE service = OpenServiceW(manager, WSTR("winmgmt"), SERVICE_QUERY_STATUS);
  if (service != nullptr) {
    SERVICE_STATUS status = {};
    if (QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_RUNNING)
      running = 1;
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  return running;
}

namespace {

// Creates the path's folders from the root down; the first folder this call creates gets
// `first_created` (null: the default security), the ones below it inherit from it.
int CreateFolders(const WCHAR* path, SECURITY_ATTRIBUTES* first_created) {
  if (path == nullptr || path[0] == 0) return 0;
  size_t length = wcslen(path);
  // The directory part ends at the last separator.
  size_t end = length;
  while (end > 0 && path[end - 1] != WSTR('\\') && path[end - 1] != WSTR('/')) --end;
  if (end == 0) return 1;
  WCHAR* part = new (std::nothrow) WCHAR[end + 1];
  if (part == nullptr) return 0;
  int result = 1;
  // Each level from the root down ends at a separator; the drive ("C:") is no level.
  for (size_t i = 1; i < end; ++i) {
    // For "C:\a\b\f.txt" end is 7: the separator at 2 follows the colon and is skipped, those at 4
    // and 6 create "C:\a" and "C:\a\b". The last name is not created unless a separator follows
    // it.
    if (path[i] != WSTR('\\') && path[i] != WSTR('/')) continue;
    if (path[i - 1] == WSTR(':') || path[i - 1] == WSTR('\\') || path[i - 1] == WSTR('/')) continue;
    for (size_t k = 0; k < i; ++k) part[k] = path[k];
    part[i] = 0;
    if (CreateDirectoryW(part, first_created)) {
      // Passing it on would give each lower folder a DACL of its own instead of the inherited one.
      first_created = nullptr;
    } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
      // The call can also fail with another error, such as access denied, on a folder that is
      // there. A failed level sets the result to 0, yet the loop still tries the deeper ones.
      DWORD attributes = GetFileAttributesW(part);
      if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        result = 0;
    }
  }
  delete[] part;
  return result;
}

// The protected DACL of the installers' root folders: Administrators and SYSTEM full control,
// Users read and execute, passed on to every file and folder below; the drive root's entries do
// not apply. Its parts are freed with the object.
class ProtectedFolderSecurity {
 public:
  ProtectedFolderSecurity() {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    // The second argument counts the subauthorities: the two groups are aliases under the BUILTIN
    // domain and take two, SYSTEM takes one. A failure leaves ready_ false and the remaining SIDs
    // null.
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                                  0, 0, 0, 0, 0, &administrators_) ||
        !AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0,
                                  &system_) ||
        !AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS, 0, 0,
                                  0, 0, 0, 0, &users_))
      return;
    EXPLICIT_ACCESSW entries[3] = {};
    const struct {
      PSID sid;
      DWORD rights;
    } grants[3] = {{administrators_, GENERIC_ALL},
                   {system_, GENERIC_ALL},
                   {users_, GENERIC_READ | GENERIC_EXECUTE}};
    for (int i = 0; i < 3; ++i) {
      entries[i].grfAccessPermissions = grants[i].rights;
      entries[i].grfAccessMode = SET_ACCESS;
      entries[i].grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
      entries[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
      entries[i].Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
      // With TRUSTEE_IS_SID this field carries the SID pointer itself, not a name, hence the cast.
      entries[i].Trustee.ptstrName = static_cast<LPWSTR>(grants[i].sid);
    }
    // No old ACL is passed in, so the new one holds just these three entries.
    if (SetEntriesInAclW(3, entries, nullptr, &dacl_) != ERROR_SUCCESS) return;
    // The descriptor stores a pointer to dacl_, not a copy, so the ACL must live as long as the
    // descriptor is in use.
    if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, dacl_, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
      return;
    attributes_.nLength = sizeof(attributes_);
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
    ready_ = true;
  }
  // The constructor may have stopped halfway, so each pointer is tested. The ACL made by
  // SetEntriesInAclW goes back through LocalFree, the SIDs through FreeSid.
  ~ProtectedFolderSecurity() {
    if (dacl_ != nullptr) LocalFree(dacl_);
    for (PSID sid : {administrators_, system_, users_})
      if (sid != nullptr) FreeSid(sid);
  }
  // attributes_ points to descriptor_ in the same object; a copy would point into the original and
  // free its SIDs and ACL a second time.
  ProtectedFolderSecurity(const ProtectedFolderSecurity&) = delete;
  ProtectedFolderSecurity& operator=(const ProtectedFolderSecurity&) = delete;

  // Null when the descriptor could not be built.
  SECURITY_ATTRIBUTES* Attributes() { return ready_ ? &attributes_ : nullptr; }

 private:
  PSID administrators_ = nullptr;
  PSID system_ = nullptr;
  PSID users_ = nullptr;
  PACL dacl_ = nullptr;
  SECURITY_DESCRIPTOR descriptor_ = {};
  SECURITY_ATTRIBUTES attributes_ = {};
  bool ready_ = false;
};

}  // namespace

int CreateDirectoryPath(const WCHAR* path) {
  return CreateFolders(path, nullptr);
}

int CreateProtectedDirectoryPath(const WCHAR* path) {
  ProtectedFolderSecurity security;
  // Without its DACL the folder would be open to every user: nothing is created then.
  if (security.Attributes() == nullptr) return 0;
  return CreateFolders(path, security.Attributes());
}

namespace {

// The null time pointer stands for the current local time. The result counts the characters
// written, terminator included, and is 0 on failure, for example when the buffer is too small.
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

// The formatters' results are not checked: a part that fails stays empty in its zeroed buffer. If
// the joined text does not fit, output keeps its cut beginning and the result is 0.
int GetDateTimeString(WCHAR* output, int capacity) {
  if (output == nullptr || capacity <= 0) return 0;
  WCHAR date[128] = {}, time[128] = {};
  FormatLocalDate(date, 128);
  FormatLocalTime(time, 128);
  return _snwprintf_s(output, static_cast<size_t>(capacity), _TRUNCATE, WSTR("%s %s"), date, time) >= 0
             ? 1
             : 0;
}

#ifndef ZPK_STUB_BUILD
int GetDateString(WCHAR* output, int capacity) {
  if (output == nullptr || capacity <= 0) return 0;
  output[0] = 0;
  return FormatLocalDate(output, capacity) > 0 ? 1 : 0;
}

// _wstat succeeds for folders too, so the path of a folder also gives 1.
int FileExists(const WCHAR* path) {
  if (path == nullptr) return 0;
  struct _stat status;
  return _wstat(path, &status) == 0 ? 1 : 0;
}
#endif

// Returns a bare name without a folder: prefix "log" and number 0x1A2B give ".\log1A2B.TMP", and
// output gets "log1A2B.TMP". The system uses at most three characters of the prefix.
int MakeTempLogName(const WCHAR* prefix, WCHAR* output, int capacity) {
  if (prefix == nullptr || output == nullptr || capacity <= 0) return 0;
  srand(static_cast<unsigned>(time(nullptr)));
  UINT unique = static_cast<UINT>(rand() & 0xFFFF);
  if (unique == 0) unique = 1;
  WCHAR full[MAX_PATH + 16];
  // A non-zero number makes the name without creating the file.
  if (GetTempFileNameW(WSTR("."), prefix, unique, full) == 0) return 0;
  const WCHAR* name = full;
  for (const WCHAR* p = full; *p; ++p)
    if (*p == WSTR('\\') || *p == WSTR('/')) name = p + 1;
  WCHAR base[MAX_PATH + 16];
  wcscpy_s(base, name);
  WCHAR* dot = wcsrchr(base, WSTR('.'));
  const WCHAR* extension = WSTR("TMP");
  if (dot != nullptr) {
    *dot = 0;
    extension = dot + 1;
  }
  return _snwprintf_s(output, static_cast<size_t>(capacity), _TRUNCATE, WSTR("%s.%s"), base,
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
      VerQueryValueW(block, WSTR("\\"), reinterpret_cast<LPVOID*>(&fixed), &length) &&
      fixed != nullptr) {
    result = _snwprintf_s(output, static_cast<size_t>(capacity), _TRUNCATE, WSTR("%d.%d.%d.%d"),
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
    if (*p == WSTR('\\') || *p == WSTR('/')) name = p + 1;
  WCHAR base[MAX_PATH];
  wcscpy_s(base, name);
  WCHAR* dot = wcsrchr(base, WSTR('.'));
  const WCHAR* extension = WSTR("");
  if (dot != nullptr) {
    // Taken from path, not base, because the next line puts a terminator over the dot in base. For
    // "setup.exe" the offset is 5: extension is ".exe", base becomes "setup", and the format joins
    // them again.
    extension = name + (dot - base);
    *dot = 0;
  }
  return _snwprintf_s(output, static_cast<size_t>(capacity), _TRUNCATE, WSTR("%s%s"), base, extension) >=
                 0
             ? 1
             : 0;
}
