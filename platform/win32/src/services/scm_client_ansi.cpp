// ANSI forms of the control manager's client functions.
#include "core/platform_internal.h"
#include "services/scm_client.h"

using namespace winplat::scm;

// Optional keeps a null name apart from an empty one, so OpenManager can tell a name that was not
// given from one that is blank.
SC_HANDLE OpenSCManagerA(LPCSTR lpMachineName, LPCSTR lpDatabaseName, DWORD dwDesiredAccess) {
  WINPLAT_FAULT_POINT("OpenSCManagerA", nullptr);
  return OpenManager(Optional(lpMachineName), Optional(lpDatabaseName), dwDesiredAccess);
}

// A null text reaches CreateServiceCommon as an empty string, not as an absent one, and a tag
// pointer, when given, is set to 0 before the service is created. The password is not passed on.
SC_HANDLE CreateServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, LPCSTR lpDisplayName,
                         DWORD dwDesiredAccess, DWORD dwServiceType, DWORD dwStartType,
                         DWORD dwErrorControl, LPCSTR lpBinaryPathName, LPCSTR lpLoadOrderGroup,
                         LPDWORD lpdwTagId, LPCSTR lpDependencies, LPCSTR lpServiceStartName,
                         LPCSTR lpPassword) {
  WINPLAT_FAULT_POINT("CreateServiceA", nullptr);
  (void)lpPassword;
  return CreateServiceOf(hSCManager, lpServiceName, lpDisplayName, dwDesiredAccess, dwServiceType,
                         dwStartType, dwErrorControl, lpBinaryPathName, lpLoadOrderGroup, lpdwTagId,
                         lpDependencies, lpServiceStartName);
}

SC_HANDLE OpenServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, DWORD dwDesiredAccess) {
  WINPLAT_FAULT_POINT("OpenServiceA", nullptr);
  return OpenServiceCommon(hSCManager, Optional(lpServiceName), dwDesiredAccess);
}

// A null vector gives an empty argument list whatever the count says.
BOOL StartServiceA(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCSTR* lpServiceArgVectors) {
  WINPLAT_FAULT_POINT("StartServiceA", FALSE);
  return StartOf(hService, dwNumServiceArgs, lpServiceArgVectors);
}

// The level is checked before the info pointer, so an unsupported level with a null pointer
// reports ERROR_INVALID_LEVEL. A null lpDescription succeeds or fails as SetDescription decides
// for an absent text.
BOOL ChangeServiceConfig2A(SC_HANDLE hService, DWORD dwInfoLevel, LPVOID lpInfo) {
  WINPLAT_FAULT_POINT("ChangeServiceConfig2A", FALSE);
  return ChangeConfig2Of<SERVICE_DESCRIPTIONA>(hService, dwInfoLevel, lpInfo);
}
