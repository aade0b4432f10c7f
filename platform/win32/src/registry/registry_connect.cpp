// RegConnectRegistry: the local machine's predefined keys.
#include "core/platform_internal.h"
#include "sim/machine/ini.h"
#include "sim/machine/machine.h"
#include "winplat/strings.h"

LSTATUS RegConnectRegistryW(LPCWSTR lpMachineName, HKEY hKey, PHKEY phkResult) {
  WINPLAT_FAULT_RETURN("RegConnectRegistryW");
  if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  // Only these two roots are accepted; other handles, including keys opened earlier, are refused.
  if (hKey != HKEY_LOCAL_MACHINE && hKey != HKEY_USERS) return ERROR_INVALID_HANDLE;
  std::string name = lpMachineName != nullptr ? winplat::ToUtf8(lpMachineName) : std::string();
  // "\\HOST" and "HOST" compare alike once the two leading backslashes are gone. A null name has
  // become an empty string, which passes the check below as this machine.
  if (name.rfind("\\\\", 0) == 0) name = name.substr(2);
  const std::string own = sim::Machine::Current().Description().Get("machine", "name", "");
  if (!name.empty() && name != "." && !sim::EqualsNoCase(name, "localhost") &&
      !sim::EqualsNoCase(name, own))
    return ERROR_BAD_NETPATH;
  *phkResult = hKey;  // a predefined key: closing it is allowed and does nothing
  return ERROR_SUCCESS;
}
