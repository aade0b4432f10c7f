// ANSI forms of the control manager's client functions.
#include "core/platform_internal.h"
#include "services/scm_client.h"

using namespace winplat::scm;

namespace {

std::string Text(LPCSTR text) { return text ? std::string(text) : std::string(); }

std::vector<std::string> AnsiMultiString(LPCSTR list) {
  std::vector<std::string> out;
  while (list && *list) {
    out.emplace_back(list);
    list += out.back().size() + 1;
  }
  return out;
}

}  // namespace

SC_HANDLE OpenSCManagerA(LPCSTR lpMachineName, LPCSTR lpDatabaseName, DWORD dwDesiredAccess) {
  WINPLAT_FAULT_POINT("OpenSCManagerA", nullptr);
  std::string machine = Text(lpMachineName), database = Text(lpDatabaseName);
  return OpenManager(lpMachineName ? &machine : nullptr, lpDatabaseName ? &database : nullptr, dwDesiredAccess);
}

SC_HANDLE CreateServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, LPCSTR lpDisplayName, DWORD dwDesiredAccess,
                         DWORD dwServiceType, DWORD dwStartType, DWORD dwErrorControl, LPCSTR lpBinaryPathName,
                         LPCSTR lpLoadOrderGroup, LPDWORD lpdwTagId, LPCSTR lpDependencies,
                         LPCSTR lpServiceStartName, LPCSTR lpPassword) {
  WINPLAT_FAULT_POINT("CreateServiceA", nullptr);
  (void)lpPassword;
  if (lpdwTagId) *lpdwTagId = 0;
  ServiceCreation c{Text(lpServiceName), Text(lpDisplayName), dwDesiredAccess, dwServiceType, dwStartType,
                    dwErrorControl, Text(lpBinaryPathName), Text(lpLoadOrderGroup), AnsiMultiString(lpDependencies),
                    Text(lpServiceStartName)};
  return CreateServiceCommon(hSCManager, c);
}

SC_HANDLE OpenServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, DWORD dwDesiredAccess) {
  WINPLAT_FAULT_POINT("OpenServiceA", nullptr);
  std::string name = Text(lpServiceName);
  return OpenServiceCommon(hSCManager, lpServiceName ? &name : nullptr, dwDesiredAccess);
}

BOOL StartServiceA(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCSTR* lpServiceArgVectors) {
  WINPLAT_FAULT_POINT("StartServiceA", FALSE);
  std::vector<std::string> args;
  for (DWORD i = 0; lpServiceArgVectors && i < dwNumServiceArgs; ++i) args.push_back(Text(lpServiceArgVectors[i]));
  return StartCommon(hService, args);
}

BOOL ChangeServiceConfig2A(SC_HANDLE hService, DWORD dwInfoLevel, LPVOID lpInfo) {
  WINPLAT_FAULT_POINT("ChangeServiceConfig2A", FALSE);
  if (dwInfoLevel != SERVICE_CONFIG_DESCRIPTION) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  if (!lpInfo) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  LPCSTR text = static_cast<SERVICE_DESCRIPTIONA*>(lpInfo)->lpDescription;
  std::string description = Text(text);
  return SetDescription(hService, text ? &description : nullptr);
}
