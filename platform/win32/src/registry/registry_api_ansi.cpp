// The registry's ANSI entry points: names and string values converted to and from ANSI text,
// sizes counted in ANSI bytes.
#include "core/platform_internal.h"
#include "registry/registry_keys.h"

using namespace winplat;

namespace {

std::string Name(LPCSTR text) { return text ? std::string(text) : std::string(); }

}  // namespace

LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
  WINPLAT_FAULT_RETURN("RegOpenKeyExA");
  (void)ulOptions;
  return reg::OpenKey(hKey, Name(lpSubKey), samDesired, phkResult);
}

LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                        REGSAM samDesired, struct _SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                        LPDWORD lpdwDisposition) {
  WINPLAT_FAULT_RETURN("RegCreateKeyExA");
  (void)Reserved; (void)lpClass; (void)lpSecurityAttributes;
  return reg::CreateKey(hKey, Name(lpSubKey), dwOptions, samDesired, phkResult, lpdwDisposition);
}

LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData) {
  WINPLAT_FAULT_RETURN("RegQueryValueExA");
  if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  sim::RegValue v;
  if (LONG rc = reg::QueryValue(hKey, Name(lpValueName), &v)) return rc;
  if (lpType) *lpType = v.type;
  return reg::CopyData(reg::ToAnsiData(v.type, v.data), lpData, lpcbData);
}

LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                       DWORD cbData) {
  WINPLAT_FAULT_RETURN("RegSetValueExA");
  (void)Reserved;
  if (!lpData && cbData) return ERROR_NOACCESS;
  return reg::SetValue(hKey, Name(lpValueName), dwType, reg::FromAnsiData(dwType, lpData, cbData));
}

LSTATUS RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
  WINPLAT_FAULT_RETURN("RegDeleteValueA");
  return reg::DeleteValue(hKey, Name(lpValueName));
}

LSTATUS RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
  WINPLAT_FAULT_RETURN("RegDeleteKeyA");
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  return reg::DeleteKey(hKey, Name(lpSubKey));
}

LSTATUS RegDeleteKeyExA(HKEY hKey, LPCSTR lpSubKey, REGSAM samDesired, DWORD Reserved) {
  WINPLAT_FAULT_RETURN("RegDeleteKeyExA");
  (void)samDesired; (void)Reserved;
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  return reg::DeleteKey(hKey, Name(lpSubKey));
}

LSTATUS RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey) {
  WINPLAT_FAULT_RETURN("RegDeleteTreeA");
  std::string subkey = Name(lpSubKey);
  return reg::DeleteTree(hKey, lpSubKey ? &subkey : nullptr);
}

LSTATUS RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                      LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  WINPLAT_FAULT_RETURN("RegEnumKeyExA");
  if (lpReserved) return ERROR_INVALID_PARAMETER;
  std::string name;
  uint64_t last_write = 0;
  if (LONG rc = reg::EnumKey(hKey, dwIndex, &name, &last_write)) return rc;
  if (LONG rc = reg::CopyName(name, lpName, lpcchName)) return rc;
  if (lpClass && lpcchClass && *lpcchClass) lpClass[0] = 0;
  if (lpcchClass) *lpcchClass = 0;
  reg::FileTimeOut(last_write, lpftLastWriteTime);
  return ERROR_SUCCESS;
}

LSTATUS RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                      LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  WINPLAT_FAULT_RETURN("RegEnumValueA");
  if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  sim::RegValue v;
  if (LONG rc = reg::EnumValue(hKey, dwIndex, &v)) return rc;
  if (LONG rc = reg::CopyName(v.name, lpValueName, lpcchValueName)) return rc;
  if (lpType) *lpType = v.type;
  return reg::CopyData(reg::ToAnsiData(v.type, v.data), lpData, lpcbData);
}

LSTATUS RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                         LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                         LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                         PFILETIME lpftLastWriteTime) {
  WINPLAT_FAULT_RETURN("RegQueryInfoKeyA");
  if (lpReserved) return ERROR_INVALID_PARAMETER;
  reg::KeyInfo info;
  if (LONG rc = reg::QueryInfo(hKey, true, &info)) return rc;
  if (lpClass && lpcchClass && *lpcchClass) lpClass[0] = 0;
  if (lpcchClass) *lpcchClass = 0;
  if (lpcSubKeys) *lpcSubKeys = info.subkeys;
  if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = info.max_subkey_name;
  if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
  if (lpcValues) *lpcValues = info.values;
  if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = info.max_value_name;
  if (lpcbMaxValueLen) *lpcbMaxValueLen = info.max_value_data;
  if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
  reg::FileTimeOut(info.last_write, lpftLastWriteTime);
  return ERROR_SUCCESS;
}
