// The registry's wide-character entry points.
#include <cstring>

#include "core/platform_internal.h"
#include "registry/registry_calls.h"
#include "sim/machine/machine.h"
#include "sim/machine/paths.h"
#include "winplat/strings.h"

using namespace winplat;

namespace {

using reg::Name;

// Forwards the wide registry calls to the same shared bodies as the ANSI ones, selected here by
// the wide type of the name argument, and adds the calls that need only one form. RegGetValueW is
// the one with logic of its own: it opens an optional subkey, reads the value, expands environment
// references, checks the type against the caller's filter, completes the terminators and copies
// the result. TypeFlag and Terminate serve the last steps of that path.
DWORD TypeFlag(DWORD type) {
  switch (type) {
    case REG_NONE:
      return RRF_RT_REG_NONE;
    case REG_SZ:
      return RRF_RT_REG_SZ;
    case REG_EXPAND_SZ:
      return RRF_RT_REG_EXPAND_SZ;
    case REG_BINARY:
      return RRF_RT_REG_BINARY;
    case REG_DWORD:
      return RRF_RT_REG_DWORD;
    case REG_MULTI_SZ:
      return RRF_RT_REG_MULTI_SZ;
    case REG_QWORD:
      return RRF_RT_REG_QWORD;
    default:
      // No filter bit exists for other types, so RegGetValueW accepts them only under RRF_RT_ANY.
      return 0;
  }
}

// Strings read by RegGetValue always end with their terminator (two for a multi-string).
void Terminate(DWORD type, std::vector<uint8_t>& data) {
  // An odd byte is padded to a whole UTF-16 unit, so the checks below look at aligned pairs.
  if (data.size() % 2) data.push_back(0);
  // Counts in two-byte units from the end: 1 is the last unit, 2 the one before it.
  auto ends_with_nul = [&](size_t from_end) {
    return data.size() >= 2 * from_end && data[data.size() - 2 * from_end] == 0 &&
           data[data.size() - 2 * from_end + 1] == 0;
  };
  // "ab" stored as 4 bytes without a terminator grows to 6.
  if (!ends_with_nul(1)) data.insert(data.end(), {0, 0});
  // The size test leaves an empty multi-string with its single terminator: no data becomes 2 bytes
  // above and stays so, while one unterminated character grows from 2 bytes to 4 and then to 6.
  if (type == REG_MULTI_SZ && data.size() > 2 && !ends_with_nul(2)) data.insert(data.end(), {0, 0});
}

}  // namespace

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                      PHKEY phkResult) {
  WINPLAT_FAULT_RETURN("RegOpenKeyExW");
  (void)ulOptions;
  return reg::OpenKey(hKey, Name(lpSubKey), samDesired, phkResult);
}

LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass,
                        DWORD dwOptions, REGSAM samDesired,
                        struct _SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                        LPDWORD lpdwDisposition) {
  WINPLAT_FAULT_RETURN("RegCreateKeyExW");
  (void)Reserved;
  (void)lpClass;
  (void)lpSecurityAttributes;
  // The class and security attributes are dropped, as in the ANSI form.
  return reg::CreateKey(hKey, Name(lpSubKey), dwOptions, samDesired, phkResult, lpdwDisposition);
}

LSTATUS RegCloseKey(HKEY hKey) {
  WINPLAT_FAULT_RETURN("RegCloseKey");
  return reg::CloseKey(hKey);
}

LSTATUS RegFlushKey(HKEY hKey) {
  WINPLAT_FAULT_RETURN("RegFlushKey");
  reg::OpenedKey key;
  // Resolving the key serves only to report a bad handle.
  return reg::ResolveKey(hKey, &key);  // every change is already in the machine's state
}

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                         LPBYTE lpData, LPDWORD lpcbData) {
  WINPLAT_FAULT_RETURN("RegQueryValueExW");
  return reg::api::QueryValueEx(hKey, lpValueName, lpReserved, lpType, lpData, lpcbData);
}

LSTATUS RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType,
                     PVOID pvData, LPDWORD pcbData) {
  WINPLAT_FAULT_RETURN("RegGetValueW");
  // A buffer needs a size, and at least one type must be allowed.
  if ((pvData && !pcbData) || !(dwFlags & RRF_RT_ANY)) return ERROR_INVALID_PARAMETER;
  // Expansion turns REG_EXPAND_SZ into REG_SZ before the filter runs, so asking for the unexpanded
  // type without RRF_NOEXPAND contradicts itself. RRF_RT_ANY is exempt because it accepts either
  // type.
  if ((dwFlags & RRF_RT_REG_EXPAND_SZ) && !(dwFlags & RRF_NOEXPAND) &&
      (dwFlags & RRF_RT_ANY) != RRF_RT_ANY)
    return ERROR_INVALID_PARAMETER;
  // Saved up front, so that a later failure clears the caller's whole buffer even if *pcbData has
  // changed by then.
  const DWORD capacity = pcbData ? *pcbData : 0;
  // Used for failures from here on; the parameter errors above return without clearing the buffer.
  auto fail = [&](LONG rc) {
    if ((dwFlags & RRF_ZEROONFAILURE) && pvData && capacity) std::memset(pvData, 0, capacity);
    return rc;
  };
  HKEY key = hkey;
  // Set only when a subkey is opened here, which separates a key to be closed from the caller's
  // own hkey.
  HKEY opened = nullptr;
  if (lpSubKey && *lpSubKey) {
    if (LONG rc = reg::OpenKey(hkey, Name(lpSubKey), KEY_QUERY_VALUE, &opened)) return fail(rc);
    key = opened;
  }
  sim::RegValue v;
  LONG rc = reg::QueryValue(key, Name(lpValue), &v);
  // Closed before the result is examined, so no later return can leak the key.
  if (opened) reg::CloseKey(opened);
  if (rc) return fail(rc);
  // Must precede the type check: an expanded value then matches RRF_RT_REG_SZ and is reported as
  // REG_SZ.
  if (v.type == REG_EXPAND_SZ && !(dwFlags & RRF_NOEXPAND)) {
    v.data = sim::RegStringData(
        sim::ExpandEnvironment(sim::Machine::Current(), sim::RegDataToString(v.data)));
    v.type = REG_SZ;
  }
  DWORD flag = TypeFlag(v.type);
  bool accepted = (dwFlags & RRF_RT_ANY) == RRF_RT_ANY || (flag && (dwFlags & flag));
  if (!accepted) return fail(ERROR_UNSUPPORTED_TYPE);
  // Done before the copy, so the size given to the caller includes any added terminator.
  if (reg::IsStringType(v.type)) Terminate(v.type, v.data);
  // Written before the copy, so the caller learns the type even when the copy fails.
  if (pdwType) *pdwType = v.type;
  rc = reg::CopyData(v.data, static_cast<LPBYTE>(pvData), pcbData);
  return rc ? fail(rc) : ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                       const BYTE* lpData, DWORD cbData) {
  WINPLAT_FAULT_RETURN("RegSetValueExW");
  (void)Reserved;
  // The bytes are stored as given; no terminator is added here, which is why RegGetValueW
  // completes them on reading.
  return reg::api::SetValueEx(hKey, lpValueName, dwType, lpData, cbData);
}

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  WINPLAT_FAULT_RETURN("RegDeleteValueW");
  return reg::DeleteValue(hKey, Name(lpValueName));
}

LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  WINPLAT_FAULT_RETURN("RegDeleteKeyW");
  return reg::api::DeleteKey(hKey, lpSubKey);
}

LSTATUS RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, DWORD Reserved) {
  WINPLAT_FAULT_RETURN("RegDeleteKeyExW");
  (void)samDesired;
  (void)Reserved;
  // Takes the same path as RegDeleteKeyW, since the registry view makes no difference.
  return reg::api::DeleteKey(hKey, lpSubKey);
}

LSTATUS RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) {
  WINPLAT_FAULT_RETURN("RegDeleteTreeW");
  return reg::api::DeleteTree(hKey, lpSubKey);
}

LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName,
                      LPDWORD lpReserved, LPWSTR lpClass, LPDWORD lpcchClass,
                      PFILETIME lpftLastWriteTime) {
  WINPLAT_FAULT_RETURN("RegEnumKeyExW");
  // The reserved pointer must be null, and a requested class comes back as an empty string with
  // count 0.
  return reg::api::EnumKeyEx(hKey, dwIndex, lpName, lpcchName, lpReserved, lpClass, lpcchClass,
                             lpftLastWriteTime);
}

LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                      LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  WINPLAT_FAULT_RETURN("RegEnumValueW");
  return reg::api::EnumValue(hKey, dwIndex, lpValueName, lpcchValueName, lpReserved, lpType, lpData,
                             lpcbData);
}

LSTATUS RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                         LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                         LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                         LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime) {
  WINPLAT_FAULT_RETURN("RegQueryInfoKeyW");
  // Every output pointer is optional; those that are null are skipped.
  return reg::api::QueryInfoKey(hKey, lpClass, lpcchClass, lpReserved, lpcSubKeys, lpcbMaxSubKeyLen,
                                lpcbMaxClassLen, lpcValues, lpcbMaxValueNameLen, lpcbMaxValueLen,
                                lpcbSecurityDescriptor, lpftLastWriteTime);
}
