// Privilege names, their LUIDs, and what each account holds.
#include <cstring>
#include <set>

#include "core/platform_internal.h"
#include "security/security_internal.h"
#include "winplat/strings.h"

namespace winplat {

namespace {

struct PrivilegeInfo {
  const char* name;
  DWORD luid;
};

// The well-known LUIDs of Windows privileges.
constexpr PrivilegeInfo kPrivileges[] = {
    {"SeCreateTokenPrivilege", 2},
    {"SeAssignPrimaryTokenPrivilege", 3},
    {"SeLockMemoryPrivilege", 4},
    {"SeIncreaseQuotaPrivilege", 5},
    {"SeMachineAccountPrivilege", 6},
    {"SeTcbPrivilege", 7},
    {"SeSecurityPrivilege", 8},
    {"SeTakeOwnershipPrivilege", 9},
    {"SeLoadDriverPrivilege", 10},
    {"SeSystemProfilePrivilege", 11},
    {"SeSystemtimePrivilege", 12},
    {"SeProfileSingleProcessPrivilege", 13},
    {"SeIncreaseBasePriorityPrivilege", 14},
    {"SeCreatePagefilePrivilege", 15},
    {"SeCreatePermanentPrivilege", 16},
    {"SeBackupPrivilege", 17},
    {"SeRestorePrivilege", 18},
    {"SeShutdownPrivilege", 19},
    {"SeDebugPrivilege", 20},
    {"SeAuditPrivilege", 21},
    {"SeSystemEnvironmentPrivilege", 22},
    {"SeChangeNotifyPrivilege", 23},
    {"SeRemoteShutdownPrivilege", 24},
    {"SeUndockPrivilege", 25},
    {"SeManageVolumePrivilege", 28},
    {"SeImpersonatePrivilege", 29},
    {"SeCreateGlobalPrivilege", 30},
    {"SeIncreaseWorkingSetPrivilege", 33},
    {"SeTimeZonePrivilege", 34},
    {"SeCreateSymbolicLinkPrivilege", 35},
};

constexpr DWORD kOnByDefault = SE_PRIVILEGE_ENABLED_BY_DEFAULT | SE_PRIVILEGE_ENABLED;

std::map<DWORD, DWORD> Held(std::initializer_list<const char*> names,
                            std::set<std::string> on_by_default) {
  std::map<DWORD, DWORD> held;
  for (const char* name : names) {
    if (auto luid = PrivilegeLuid(ToUtf16(name)))
      held[*luid] = on_by_default.count(name) ? kOnByDefault : 0;
  }
  return held;
}

}  // namespace

std::optional<DWORD> PrivilegeLuid(const std::u16string& name) {
  for (const auto& p : kPrivileges)
    if (EqualsNoCase(ToUtf16(p.name), name)) return p.luid;
  return std::nullopt;
}

const char* PrivilegeName(DWORD luid) {
  for (const auto& p : kPrivileges)
    if (p.luid == luid) return p.name;
  return nullptr;
}

std::map<DWORD, DWORD> InitialPrivileges(sim::Account account) {
  switch (account) {
    case sim::Account::kSystem: {
      std::map<DWORD, DWORD> held;
      const std::set<std::string> on = {"SeTcbPrivilege",
                                        "SeCreatePermanentPrivilege",
                                        "SeAuditPrivilege",
                                        "SeChangeNotifyPrivilege",
                                        "SeImpersonatePrivilege",
                                        "SeCreateGlobalPrivilege",
                                        "SeDebugPrivilege",
                                        "SeLockMemoryPrivilege",
                                        "SeProfileSingleProcessPrivilege",
                                        "SeIncreaseBasePriorityPrivilege",
                                        "SeCreatePagefilePrivilege",
                                        "SeCreateSymbolicLinkPrivilege",
                                        "SeIncreaseWorkingSetPrivilege"};
      for (const auto& p : kPrivileges) held[p.luid] = on.count(p.name) ? kOnByDefault : 0;
      return held;
    }
    case sim::Account::kAdministrator:
      return Held({"SeIncreaseQuotaPrivilege",
                   "SeSecurityPrivilege",
                   "SeTakeOwnershipPrivilege",
                   "SeLoadDriverPrivilege",
                   "SeSystemProfilePrivilege",
                   "SeSystemtimePrivilege",
                   "SeProfileSingleProcessPrivilege",
                   "SeIncreaseBasePriorityPrivilege",
                   "SeCreatePagefilePrivilege",
                   "SeBackupPrivilege",
                   "SeRestorePrivilege",
                   "SeShutdownPrivilege",
                   "SeDebugPrivilege",
                   "SeSystemEnvironmentPrivilege",
                   "SeChangeNotifyPrivilege",
                   "SeRemoteShutdownPrivilege",
                   "SeUndockPrivilege",
                   "SeManageVolumePrivilege",
                   "SeImpersonatePrivilege",
                   "SeCreateGlobalPrivilege",
                   "SeIncreaseWorkingSetPrivilege",
                   "SeTimeZonePrivilege",
                   "SeCreateSymbolicLinkPrivilege"},
                  {"SeChangeNotifyPrivilege", "SeImpersonatePrivilege", "SeCreateGlobalPrivilege"});
    case sim::Account::kFilteredAdministrator:
      return Held({"SeShutdownPrivilege", "SeChangeNotifyPrivilege", "SeUndockPrivilege",
                   "SeIncreaseWorkingSetPrivilege", "SeTimeZonePrivilege"},
                  {"SeChangeNotifyPrivilege"});
    case sim::Account::kUser:
      // A plain user of a server may not shut it down.
      return Held({"SeChangeNotifyPrivilege", "SeIncreaseWorkingSetPrivilege"},
                  {"SeChangeNotifyPrivilege"});
  }
  return {};
}

}  // namespace winplat

using namespace winplat;

namespace {

bool IsLocalSystemName(const std::u16string* system_name) {
  return !system_name || system_name->empty();
}

BOOL LookupValue(const std::u16string* system_name, const std::u16string* name, PLUID luid) {
  if (!IsLocalSystemName(system_name) || !name || !luid) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto value = PrivilegeLuid(*name);
  if (!value) {
    SetLastError(ERROR_NO_SUCH_PRIVILEGE);
    return FALSE;
  }
  luid->LowPart = *value;
  luid->HighPart = 0;
  return TRUE;
}

// Copies the name with its terminator when it fits; *length is in characters, without the
// terminator on success and with it when the buffer is too small.
template <class Char>
BOOL LookupName(const std::u16string* system_name, PLUID luid, Char* name, LPDWORD length,
                const std::basic_string<Char>& (*convert)(const char*, std::basic_string<Char>&)) {
  if (!IsLocalSystemName(system_name) || !luid || !length) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const char* found = luid->HighPart == 0 ? PrivilegeName(luid->LowPart) : nullptr;
  if (!found) {
    SetLastError(ERROR_NO_SUCH_PRIVILEGE);
    return FALSE;
  }
  std::basic_string<Char> text;
  convert(found, text);
  if (!name || *length < text.size() + 1) {
    *length = static_cast<DWORD>(text.size() + 1);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(name, text.c_str(), (text.size() + 1) * sizeof(Char));
  *length = static_cast<DWORD>(text.size());
  return TRUE;
}

const std::u16string& PrivilegeNameWide(const char* text, std::u16string& out) {
  return out = ToUtf16(text);
}
const std::string& PrivilegeNameNarrow(const char* text, std::string& out) {
  return out = text;
}

}  // namespace

BOOL LookupPrivilegeValueW(LPCWSTR system_name, LPCWSTR name, PLUID luid) {
  WINPLAT_FAULT_POINT("LookupPrivilegeValueW", FALSE);
  std::u16string system = system_name ? system_name : u"";
  std::u16string text = name ? name : u"";
  return LookupValue(&system, name ? &text : nullptr, luid);
}

BOOL LookupPrivilegeValueA(LPCSTR system_name, LPCSTR name, PLUID luid) {
  WINPLAT_FAULT_POINT("LookupPrivilegeValueA", FALSE);
  std::u16string system = system_name ? ToUtf16(system_name) : u"";
  std::u16string text = name ? ToUtf16(name) : u"";
  return LookupValue(&system, name ? &text : nullptr, luid);
}

BOOL LookupPrivilegeNameW(LPCWSTR system_name, PLUID luid, LPWSTR name, LPDWORD name_length) {
  WINPLAT_FAULT_POINT("LookupPrivilegeNameW", FALSE);
  std::u16string system = system_name ? system_name : u"";
  return LookupName<char16_t>(&system, luid, name, name_length, PrivilegeNameWide);
}

BOOL LookupPrivilegeNameA(LPCSTR system_name, PLUID luid, LPSTR name, LPDWORD name_length) {
  WINPLAT_FAULT_POINT("LookupPrivilegeNameA", FALSE);
  std::u16string system = system_name ? ToUtf16(system_name) : u"";
  return LookupName<char>(&system, luid, name, name_length, PrivilegeNameNarrow);
}
