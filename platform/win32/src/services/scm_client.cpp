// The control manager's client functions. The ANSI forms call the same internals
// (scm_client_ansi.cpp).
#include "services/scm_client.h"

#include <unistd.h>

#include <cstring>

#include "core/platform_internal.h"
#include "services/account.h"
#include "services/scm_handles.h"
#include "sim/machine/ini.h"
#include "sim/machine/machine.h"
#include "winplat/strings.h"

using namespace winplat;

namespace winplat::scm {

namespace {

// Host names match with or without two leading backslashes: \\HOST is compared as HOST, ignoring
// case, with the system's host name and the name in the machine description.
bool IsLocalMachine(const std::string& name) {
  if (name.empty() || name == "." || name == "\\\\." || sim::EqualsNoCase(name, "localhost"))
    return true;
  std::string bare = name.rfind("\\\\", 0) == 0 ? name.substr(2) : name;
  // Zero-filled and one byte larger than the size passed, so the name stays terminated even if
  // gethostname cuts it short.
  char host[256] = {};
  ::gethostname(host, sizeof(host) - 1);
  std::string machine_name = sim::Machine::Current().Description().Get("machine", "name", "");
  // The configured name counts only when set; otherwise a name of just two backslashes would match
  // the empty default.
  return sim::EqualsNoCase(bare, host) ||
         (!machine_name.empty() && sim::EqualsNoCase(bare, machine_name));
}

// Replaces generic bits with the manager rights they stand for, so that Grant deals in specific
// rights alone. Connect is added to every result: a request of 0 yields SC_MANAGER_CONNECT.
DWORD MapManagerAccess(DWORD desired) {
  DWORD out =
      desired & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);
  if (desired & GENERIC_READ)
    out |= STANDARD_RIGHTS_READ | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS;
  if (desired & GENERIC_WRITE)
    out |= STANDARD_RIGHTS_WRITE | SC_MANAGER_CREATE_SERVICE | SC_MANAGER_MODIFY_BOOT_CONFIG;
  if (desired & GENERIC_EXECUTE)
    out |= STANDARD_RIGHTS_EXECUTE | SC_MANAGER_CONNECT | SC_MANAGER_LOCK;
  if (desired & (GENERIC_ALL | MAXIMUM_ALLOWED)) out |= SC_MANAGER_ALL_ACCESS;
  return out | SC_MANAGER_CONNECT;
}

// What a plain user is granted on the control manager and on services.
constexpr DWORD kUserManagerRights =
    SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS | READ_CONTROL;
// Start, stop, pause, delete and configuration changes are left out, so a plain user's request for
// one of those rights fails in Grant.
constexpr DWORD kUserServiceRights = SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS |
                                     SERVICE_ENUMERATE_DEPENDENTS | SERVICE_INTERROGATE |
                                     SERVICE_USER_DEFINED_CONTROL | READ_CONTROL;

// Grants `desired` (already mapped) or fails; MAXIMUM_ALLOWED takes what the caller may have.
bool Grant(DWORD desired, bool maximum, DWORD user_rights, DWORD* granted) {
  if (!CallerIsPlainUser()) {
    *granted = desired;
    return true;
  }
  if (maximum) {
    *granted = desired & user_rights;
    return true;
  }
  // One right outside the set refuses the whole request rather than trimming it: for a plain user
  // GENERIC_READ on the manager passes, while GENERIC_EXECUTE fails over SC_MANAGER_LOCK.
  if (desired & ~user_rights) return false;
  *granted = desired;
  return true;
}

template <class T>
T FailScmCall(DWORD error, T value) {
  SetLastError(error);
  return value;
}

}  // namespace

// A missing or empty database name means ServicesActive. ServicesFailed is known but refused with
// ERROR_ACCESS_DENIED, and other names give ERROR_INVALID_NAME. The rights are settled here once
// and stored in the ManagerObject behind the handle.
SC_HANDLE OpenManager(const std::optional<std::string>& machine,
                      const std::optional<std::string>& database, DWORD desired) {
  if (machine && !IsLocalMachine(*machine))
    return FailScmCall<SC_HANDLE>(RPC_S_SERVER_UNAVAILABLE, nullptr);
  if (database && !database->empty() && !sim::EqualsNoCase(*database, "ServicesActive"))
    return FailScmCall<SC_HANDLE>(
        sim::EqualsNoCase(*database, "ServicesFailed") ? ERROR_ACCESS_DENIED : ERROR_INVALID_NAME,
        nullptr);
  DWORD granted = 0;
  if (!Grant(MapManagerAccess(desired), desired & MAXIMUM_ALLOWED, kUserManagerRights, &granted))
    return FailScmCall<SC_HANDLE>(ERROR_ACCESS_DENIED, nullptr);
  return Insert(std::make_shared<ManagerObject>(granted));
}

SC_HANDLE CreateServiceCommon(SC_HANDLE manager, const ServiceCreation& c) {
  if (!GetManager(manager, SC_MANAGER_CREATE_SERVICE)) return nullptr;
  if (c.name.empty() || c.name.size() > 256 || c.name.find_first_of("\\/") != std::string::npos)
    return FailScmCall<SC_HANDLE>(ERROR_INVALID_NAME, nullptr);
  // The interactive flag is masked off so the base type can be compared exactly; it may be
  // combined with a Win32 type but not with a driver.
  const DWORD base_type = c.type & ~static_cast<DWORD>(SERVICE_INTERACTIVE_PROCESS);
  const bool driver = base_type == SERVICE_KERNEL_DRIVER || base_type == SERVICE_FILE_SYSTEM_DRIVER;
  const bool win32 =
      base_type == SERVICE_WIN32_OWN_PROCESS || base_type == SERVICE_WIN32_SHARE_PROCESS;
  // Boot and system start (0 and 1) are for drivers, so a Win32 service must use 2 to 4. The exact
  // type match also refuses 0x30, own and shared process at once.
  if ((!driver && !win32) || (driver && (c.type & SERVICE_INTERACTIVE_PROCESS)) ||
      c.start > SERVICE_DISABLED || (!driver && c.start < SERVICE_AUTO_START) ||
      c.error_control > SERVICE_ERROR_CRITICAL || c.image_path.empty())
    return FailScmCall<SC_HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
  sim::ServiceConfig config;
  config.name = c.name;
  config.type = c.type;
  config.start = c.start;
  config.error_control = c.error_control;
  config.image_path = c.image_path;
  config.display_name = c.display_name;
  config.group = c.group;
  config.dependencies = c.dependencies;
  // A Win32 service without an account gets LocalSystem; a driver keeps the empty name as given.
  config.object_name = driver ? c.account : (c.account.empty() ? "LocalSystem" : c.account);
  // Manager calls return 0 for success and otherwise the code that becomes the last error.
  if (uint32_t rc = Manager().Create(config)) return FailScmCall<SC_HANDLE>(rc, nullptr);
  // The mapped access is given without a Grant call: a plain user's handle from OpenManager cannot
  // carry SC_MANAGER_CREATE_SERVICE, which was required above.
  return Insert(std::make_shared<ServiceObject>(sim::Machine::Current().Dir(), c.name,
                                                MapServiceAccess(c.access)));
}

// The name is looked up before rights are judged, so an unknown service reports the Find error
// even to a caller who would be denied.
SC_HANDLE OpenServiceCommon(SC_HANDLE manager, const std::optional<std::string>& name,
                            DWORD desired) {
  if (!GetManager(manager, SC_MANAGER_CONNECT)) return nullptr;
  if (!name) return FailScmCall<SC_HANDLE>(ERROR_INVALID_ADDRESS, nullptr);
  std::string spelled;
  // The lookup fills in the name, and the handle keeps that one rather than the caller's spelling.
  if (uint32_t rc = Manager().Find(*name, &spelled)) return FailScmCall<SC_HANDLE>(rc, nullptr);
  DWORD granted = 0;
  if (!Grant(MapServiceAccess(desired), desired & MAXIMUM_ALLOWED, kUserServiceRights, &granted))
    return FailScmCall<SC_HANDLE>(ERROR_ACCESS_DENIED, nullptr);
  return Insert(std::make_shared<ServiceObject>(sim::Machine::Current().Dir(), spelled, granted));
}

BOOL StartCommon(SC_HANDLE service, const std::vector<std::string>& args) {
  auto s = GetService(service, SERVICE_START);
  if (!s) return FALSE;
  if (uint32_t rc = Manager().Start(s->name, args)) return FailScmCall<BOOL>(rc, FALSE);
  return TRUE;
}

// Loads the whole configuration, replaces one field and writes it back, so the other settings
// survive. Null means no change and succeeds; an empty string is stored and clears the
// description.
BOOL SetDescription(SC_HANDLE service, const std::optional<std::string>& description) {
  auto s = GetService(service, SERVICE_CHANGE_CONFIG);
  if (!s) return FALSE;
  if (!description) return TRUE;
  sim::ServiceConfig c;
  if (uint32_t rc = Manager().GetConfig(s->name, &c)) return FailScmCall<BOOL>(rc, FALSE);
  c.description = *description;
  if (uint32_t rc = Manager().SetConfig(c)) return FailScmCall<BOOL>(rc, FALSE);
  return TRUE;
}

std::string Text(LPCSTR text) {
  return text ? std::string(text) : std::string();
}
std::string Text(LPCWSTR text) {
  return text ? ToUtf8(text) : std::string();
}

namespace {

// Splits a list of terminated strings that ends with an empty one: "a\0b\0\0" gives {"a", "b"}. A
// null list and an empty list both give no items.
template <class Char>
std::vector<std::string> Strings(const Char* list) {
  std::vector<std::string> out;
  while (list && *list) {
    std::basic_string<Char> item(list);
    out.push_back(Text(item.c_str()));
    list += item.size() + 1;
  }
  return out;
}

}  // namespace

std::vector<std::string> MultiString(LPCSTR list) {
  return Strings(list);
}
std::vector<std::string> MultiString(LPCWSTR list) {
  return Strings(list);
}

}  // namespace winplat::scm

using namespace winplat::scm;

namespace {

// Writes strings after a fixed structure in a caller's buffer.
class StringArea {
 public:
  // The fixed argument is the size of the leading structure; strings start after it, and a null
  // buffer turns the object into a pure size counter.
  StringArea(LPBYTE buffer, DWORD size, DWORD fixed) : buffer_(buffer), size_(size), used_(fixed) {}
  // Returns where the text was put, or null if it did not fit, but counts its bytes either way so
  // Used() gives the full size needed. After an 8-byte structure "abc" takes 8 bytes with its
  // terminator and Used() becomes 16.
  LPWSTR Add(const std::u16string& text) {
    // Rounds up to an even offset, as UTF-16 units need: 9 becomes 10, 10 stays.
    used_ = (used_ + 1) & ~1u;
    DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR));
    LPWSTR at = nullptr;
    if (buffer_ && used_ + bytes <= size_) {
      at = reinterpret_cast<LPWSTR>(buffer_ + used_);
      std::memcpy(at, text.c_str(), bytes);
    }
    used_ += bytes;
    return at;
  }
  DWORD Used() const { return used_; }

 private:
  LPBYTE buffer_;
  DWORD size_;
  DWORD used_;
};

}  // namespace

SC_HANDLE OpenSCManagerW(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName, DWORD dwDesiredAccess) {
  WINPLAT_FAULT_POINT("OpenSCManagerW", nullptr);
  return OpenManager(Optional(lpMachineName), Optional(lpDatabaseName), dwDesiredAccess);
}

SC_HANDLE CreateServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, LPCWSTR lpDisplayName,
                         DWORD dwDesiredAccess, DWORD dwServiceType, DWORD dwStartType,
                         DWORD dwErrorControl, LPCWSTR lpBinaryPathName, LPCWSTR lpLoadOrderGroup,
                         LPDWORD lpdwTagId, LPCWSTR lpDependencies, LPCWSTR lpServiceStartName,
                         LPCWSTR lpPassword) {
  WINPLAT_FAULT_POINT("CreateServiceW", nullptr);
  (void)lpPassword;
  return CreateServiceOf(hSCManager, lpServiceName, lpDisplayName, dwDesiredAccess, dwServiceType,
                         dwStartType, dwErrorControl, lpBinaryPathName, lpLoadOrderGroup, lpdwTagId,
                         lpDependencies, lpServiceStartName);
}

SC_HANDLE OpenServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, DWORD dwDesiredAccess) {
  WINPLAT_FAULT_POINT("OpenServiceW", nullptr);
  return OpenServiceCommon(hSCManager, Optional(lpServiceName), dwDesiredAccess);
}

BOOL CloseServiceHandle(SC_HANDLE hSCObject) {
  WINPLAT_FAULT_POINT("CloseServiceHandle", FALSE);
  HANDLE h = reinterpret_cast<HANDLE>(hSCObject);
  // Looks at the object's kind first, so a token or process handle passed here is refused and
  // stays open.
  if ((!LookupHandleAs<ManagerObject>(h) && !LookupHandleAs<ServiceObject>(h)) || !RemoveHandle(h))
    return FailScmCall<BOOL>(ERROR_INVALID_HANDLE, FALSE);
  return TRUE;
}

BOOL StartServiceW(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCWSTR* lpServiceArgVectors) {
  WINPLAT_FAULT_POINT("StartServiceW", FALSE);
  return StartOf(hService, dwNumServiceArgs, lpServiceArgVectors);
}

// Maps the control code to the one service right it needs, then checks the handle for it. The code
// and the status pointer are tested before the handle, so a bad code gives ERROR_INVALID_PARAMETER
// even with a bad handle.
BOOL ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus) {
  WINPLAT_FAULT_POINT("ControlService", FALSE);
  DWORD right = 0;
  if (dwControl == SERVICE_CONTROL_STOP)
    right = SERVICE_STOP;
  else if (dwControl == SERVICE_CONTROL_PAUSE || dwControl == SERVICE_CONTROL_CONTINUE ||
           (dwControl >= SERVICE_CONTROL_PARAMCHANGE &&
            dwControl <= SERVICE_CONTROL_NETBINDDISABLE))
    right = SERVICE_PAUSE_CONTINUE;
  else if (dwControl == SERVICE_CONTROL_INTERROGATE)
    right = SERVICE_INTERROGATE;
  else if (dwControl >= 128 && dwControl <= 255)
    right = SERVICE_USER_DEFINED_CONTROL;
  else {
    SetLastError(
        ERROR_INVALID_PARAMETER);  // shutdown, power and device events come from the system only
    return FALSE;
  }
  if (!lpServiceStatus) return FailScmCall<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  auto s = GetService(hService, right);
  if (!s) return FALSE;
  sim::ServiceStatus status;
  uint32_t rc = Manager().Control(s->name, dwControl, 0, &status, true);
  // Converted before rc is tested, so the caller's structure is written even when the control
  // fails.
  ToStatus(status, lpServiceStatus);
  if (rc) return FailScmCall<BOOL>(rc, FALSE);
  return TRUE;
}

// The handle stays open after the mark; the caller still ends it with CloseServiceHandle.
BOOL DeleteService(SC_HANDLE hService) {
  WINPLAT_FAULT_POINT("DeleteService", FALSE);
  auto s = GetService(hService, DELETE);
  if (!s) return FALSE;
  if (uint32_t rc = Manager().MarkForDelete(s->name)) return FailScmCall<BOOL>(rc, FALSE);
  return TRUE;
}

BOOL QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus) {
  WINPLAT_FAULT_POINT("QueryServiceStatus", FALSE);
  auto s = GetService(hService, SERVICE_QUERY_STATUS);
  if (!s) return FALSE;
  if (!lpServiceStatus) return FailScmCall<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  sim::ServiceStatus status;
  if (uint32_t rc = Manager().QueryStatus(s->name, &status)) return FailScmCall<BOOL>(rc, FALSE);
  ToStatus(status, lpServiceStatus);
  return TRUE;
}

BOOL QueryServiceStatusEx(SC_HANDLE hService, SC_STATUS_TYPE InfoLevel, LPBYTE lpBuffer,
                          DWORD cbBufSize, LPDWORD pcbBytesNeeded) {
  WINPLAT_FAULT_POINT("QueryServiceStatusEx", FALSE);
  auto s = GetService(hService, SERVICE_QUERY_STATUS);
  if (!s) return FALSE;
  if (InfoLevel != SC_STATUS_PROCESS_INFO) return FailScmCall<BOOL>(ERROR_INVALID_LEVEL, FALSE);
  if (!pcbBytesNeeded) return FailScmCall<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  *pcbBytesNeeded = sizeof(SERVICE_STATUS_PROCESS);
  // The size is stored before this test, so a null buffer serves as a size query.
  if (!lpBuffer || cbBufSize < sizeof(SERVICE_STATUS_PROCESS))
    return FailScmCall<BOOL>(ERROR_INSUFFICIENT_BUFFER, FALSE);
  sim::ServiceStatus status;
  if (uint32_t rc = Manager().QueryStatus(s->name, &status)) return FailScmCall<BOOL>(rc, FALSE);
  SERVICE_STATUS_PROCESS out = {status.type,
                                status.state,
                                status.controls_accepted,
                                status.win32_exit_code,
                                status.service_exit_code,
                                status.check_point,
                                status.wait_hint,
                                status.process_id,
                                status.flags};
  std::memcpy(lpBuffer, &out, sizeof(out));
  return TRUE;
}

// Runs one layout pass that both measures and writes: strings go behind the structure in the
// caller's buffer, and the structure's fields are filled in only if everything fits. On
// ERROR_INSUFFICIENT_BUFFER some strings may already have been written there.
BOOL QueryServiceConfigW(SC_HANDLE hService, LPQUERY_SERVICE_CONFIGW lpServiceConfig,
                         DWORD cbBufSize, LPDWORD pcbBytesNeeded) {
  WINPLAT_FAULT_POINT("QueryServiceConfigW", FALSE);
  auto s = GetService(hService, SERVICE_QUERY_CONFIG);
  if (!s) return FALSE;
  if (!pcbBytesNeeded) return FailScmCall<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  sim::ServiceConfig c;
  if (uint32_t rc = Manager().GetConfig(s->name, &c)) return FailScmCall<BOOL>(rc, FALSE);
  std::u16string dependencies;
  // Each name keeps its own terminator: {"A", "B"} becomes "A\0B\0", and Add appends the final
  // one.
  for (const auto& d : c.dependencies) dependencies += ToUtf16(d) + u'\0';
  // A buffer too small for the fixed part must not be written at all, so the area gets a null
  // pointer and just counts.
  const bool fits_fixed = lpServiceConfig && cbBufSize >= sizeof(QUERY_SERVICE_CONFIGW);
  StringArea area(fits_fixed ? reinterpret_cast<LPBYTE>(lpServiceConfig) : nullptr, cbBufSize,
                  sizeof(QUERY_SERVICE_CONFIGW));
  LPWSTR image = area.Add(ToUtf16(c.image_path));
  LPWSTR group = area.Add(ToUtf16(c.group));
  LPWSTR deps = area.Add(dependencies);  // the list's own end plus the terminator make two
  LPWSTR account = area.Add(ToUtf16(c.object_name));
  LPWSTR display = area.Add(ToUtf16(c.display_name));
  *pcbBytesNeeded = area.Used();
  if (!fits_fixed || area.Used() > cbBufSize)
    return FailScmCall<BOOL>(ERROR_INSUFFICIENT_BUFFER, FALSE);
  lpServiceConfig->dwServiceType = c.type;
  lpServiceConfig->dwStartType = c.start;
  lpServiceConfig->dwErrorControl = c.error_control;
  lpServiceConfig->lpBinaryPathName = image;
  lpServiceConfig->lpLoadOrderGroup = group;
  lpServiceConfig->dwTagId = 0;
  lpServiceConfig->lpDependencies = deps;
  lpServiceConfig->lpServiceStartName = account;
  lpServiceConfig->lpDisplayName = display;
  return TRUE;
}

// Starts from the stored configuration and overwrites what the caller supplied. SERVICE_NO_CHANGE
// and null pointers leave a field as it is, while an empty string or list replaces it. All edits
// are on a local copy until SetConfig, so an early return changes nothing stored.
BOOL ChangeServiceConfigW(SC_HANDLE hService, DWORD dwServiceType, DWORD dwStartType,
                          DWORD dwErrorControl, LPCWSTR lpBinaryPathName, LPCWSTR lpLoadOrderGroup,
                          LPDWORD lpdwTagId, LPCWSTR lpDependencies, LPCWSTR lpServiceStartName,
                          LPCWSTR lpPassword, LPCWSTR lpDisplayName) {
  WINPLAT_FAULT_POINT("ChangeServiceConfigW", FALSE);
  (void)lpPassword;
  auto s = GetService(hService, SERVICE_CHANGE_CONFIG);
  if (!s) return FALSE;
  sim::ServiceConfig c;
  if (uint32_t rc = Manager().GetConfig(s->name, &c)) return FailScmCall<BOOL>(rc, FALSE);
  if (dwServiceType != SERVICE_NO_CHANGE) c.type = dwServiceType;
  if (dwStartType != SERVICE_NO_CHANGE) {
    // SERVICE_NO_CHANGE is 0xFFFFFFFF and would fail this range test, hence the outer check.
    if (dwStartType > SERVICE_DISABLED) return FailScmCall<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    c.start = dwStartType;
  }
  if (dwErrorControl != SERVICE_NO_CHANGE) c.error_control = dwErrorControl;
  if (lpBinaryPathName) c.image_path = Text(lpBinaryPathName);
  if (lpLoadOrderGroup) c.group = Text(lpLoadOrderGroup);
  if (lpdwTagId) *lpdwTagId = 0;
  if (lpDependencies) c.dependencies = MultiString(lpDependencies);
  if (lpServiceStartName) c.object_name = Text(lpServiceStartName);
  if (lpDisplayName) c.display_name = Text(lpDisplayName);
  if (uint32_t rc = Manager().SetConfig(c)) return FailScmCall<BOOL>(rc, FALSE);
  return TRUE;
}

BOOL ChangeServiceConfig2W(SC_HANDLE hService, DWORD dwInfoLevel, LPVOID lpInfo) {
  WINPLAT_FAULT_POINT("ChangeServiceConfig2W", FALSE);
  return ChangeConfig2Of<SERVICE_DESCRIPTIONW>(hService, dwInfoLevel, lpInfo);
}

// Uses the same measuring scheme as QueryServiceConfigW with a single string. An unsupported level
// fails before the size pointer is looked at.
BOOL QueryServiceConfig2W(SC_HANDLE hService, DWORD dwInfoLevel, LPBYTE lpBuffer, DWORD cbBufSize,
                          LPDWORD pcbBytesNeeded) {
  WINPLAT_FAULT_POINT("QueryServiceConfig2W", FALSE);
  auto s = GetService(hService, SERVICE_QUERY_CONFIG);
  if (!s) return FALSE;
  if (dwInfoLevel != SERVICE_CONFIG_DESCRIPTION)
    return FailScmCall<BOOL>(ERROR_INVALID_LEVEL, FALSE);
  if (!pcbBytesNeeded) return FailScmCall<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  sim::ServiceConfig c;
  if (uint32_t rc = Manager().GetConfig(s->name, &c)) return FailScmCall<BOOL>(rc, FALSE);
  const bool fits_fixed = lpBuffer && cbBufSize >= sizeof(SERVICE_DESCRIPTIONW);
  StringArea area(fits_fixed ? lpBuffer : nullptr, cbBufSize, sizeof(SERVICE_DESCRIPTIONW));
  // An empty description is reported as a null pointer and needs only the structure: 8 bytes with
  // 64-bit pointers, against 16 for "abc".
  LPWSTR text = c.description.empty() ? nullptr : area.Add(ToUtf16(c.description));
  *pcbBytesNeeded = area.Used();
  if (!fits_fixed || area.Used() > cbBufSize)
    return FailScmCall<BOOL>(ERROR_INSUFFICIENT_BUFFER, FALSE);
  reinterpret_cast<SERVICE_DESCRIPTIONW*>(lpBuffer)->lpDescription = text;
  return TRUE;
}
