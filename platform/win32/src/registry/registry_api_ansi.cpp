// The registry's ANSI entry points: names and string values converted to and from ANSI text,
// sizes counted in ANSI bytes.
#include "core/platform_internal.h"
#include "registry/registry_calls.h"

using namespace winplat;

// Forwards each ANSI registry call to a body shared with the wide form. Most go to the templates
// in reg::api, where the char type of the name argument selects the ANSI variant and with it the
// conversion of string data. Opening, creating and deleting a value need no such variant, so they
// convert the name with reg::Name and call the reg functions directly. Each function passes its
// own fault point before anything else.
LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                      PHKEY phkResult) {
  WINPLAT_FAULT_RETURN("RegOpenKeyExA");
  (void)ulOptions;
  return reg::OpenKey(hKey, reg::Name(lpSubKey), samDesired, phkResult);
}

LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                        REGSAM samDesired, struct _SECURITY_ATTRIBUTES* lpSecurityAttributes,
                        PHKEY phkResult, LPDWORD lpdwDisposition) {
  WINPLAT_FAULT_RETURN("RegCreateKeyExA");
  (void)Reserved;
  (void)lpClass;
  (void)lpSecurityAttributes;
  // The class and security attributes have no effect on the created key.
  return reg::CreateKey(hKey, reg::Name(lpSubKey), dwOptions, samDesired, phkResult,
                        lpdwDisposition);
}

LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                         LPBYTE lpData, LPDWORD lpcbData) {
  WINPLAT_FAULT_RETURN("RegQueryValueExA");
  // String data is converted before it is copied, so the size is that of the ANSI text: "abc" with
  // its terminator counts 4 bytes, not the 8 of its UTF-16 form.
  return reg::api::QueryValueEx(hKey, lpValueName, lpReserved, lpType, lpData, lpcbData);
}

LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType,
                       const BYTE* lpData, DWORD cbData) {
  WINPLAT_FAULT_RETURN("RegSetValueExA");
  (void)Reserved;
  // Null data is accepted only with a size of 0; otherwise the result is ERROR_NOACCESS.
  return reg::api::SetValueEx(hKey, lpValueName, dwType, lpData, cbData);
}

LSTATUS RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
  WINPLAT_FAULT_RETURN("RegDeleteValueA");
  // A null name becomes the empty name rather than an error.
  return reg::DeleteValue(hKey, reg::Name(lpValueName));
}

LSTATUS RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
  WINPLAT_FAULT_RETURN("RegDeleteKeyA");
  // A null subkey is refused with ERROR_INVALID_PARAMETER, unlike in RegDeleteTreeA.
  return reg::api::DeleteKey(hKey, lpSubKey);
}

LSTATUS RegDeleteKeyExA(HKEY hKey, LPCSTR lpSubKey, REGSAM samDesired, DWORD Reserved) {
  WINPLAT_FAULT_RETURN("RegDeleteKeyExA");
  (void)samDesired;
  (void)Reserved;
  return reg::api::DeleteKey(hKey, lpSubKey);
}

LSTATUS RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey) {
  WINPLAT_FAULT_RETURN("RegDeleteTreeA");
  // A null subkey is passed on as null, which keeps it distinct from an empty name.
  return reg::api::DeleteTree(hKey, lpSubKey);
}

LSTATUS RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                      LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  WINPLAT_FAULT_RETURN("RegEnumKeyExA");
  // The name is copied first; if that fails, the class and time outputs stay untouched.
  return reg::api::EnumKeyEx(hKey, dwIndex, lpName, lpcchName, lpReserved, lpClass, lpcchClass,
                             lpftLastWriteTime);
}

LSTATUS RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName,
                      LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  WINPLAT_FAULT_RETURN("RegEnumValueA");
  // A failed copy of the name returns before the type and data are written.
  return reg::api::EnumValue(hKey, dwIndex, lpValueName, lpcchValueName, lpReserved, lpType, lpData,
                             lpcbData);
}

LSTATUS RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                         LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                         LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                         LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime) {
  WINPLAT_FAULT_RETURN("RegQueryInfoKeyA");
  // The shared body tells reg::QueryInfo that the caller is ANSI. The class length and security
  // descriptor size are reported as 0.
  return reg::api::QueryInfoKey(hKey, lpClass, lpcchClass, lpReserved, lpcSubKeys, lpcbMaxSubKeyLen,
                                lpcbMaxClassLen, lpcValues, lpcbMaxValueNameLen, lpcbMaxValueLen,
                                lpcbSecurityDescriptor, lpftLastWriteTime);
}
