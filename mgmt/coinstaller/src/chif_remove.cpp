// Clean-up after the channel interface device is removed: its service and driver file go once
// the driver is no longer loaded and the service has stopped.
#include <windows.h>
#include <cfgmgr32.h>
#include "wide_literal.h"

#include "chif_co_installer.h"

DWORD ChifCoInstaller::RemovePre(HDEVINFO, PSP_DEVINFO_DATA, PCOINSTALLER_CONTEXT_DATA) {
  return RequestRemovePostProcessing();
}

DWORD ChifCoInstaller::RemovePost(HDEVINFO, PSP_DEVINFO_DATA data,
                                  PCOINSTALLER_CONTEXT_DATA context) {
  return RemoveChannelService(data, context);
}

DWORD ChifCoInstaller::RequestRemovePostProcessing() {
  LogText(kLogDetails, "Post Processing callback requested");
  return ERROR_DI_POSTPROCESSING_REQUIRED;
}

DWORD ChifCoInstaller::RemoveChannelService(PSP_DEVINFO_DATA data,
                                            PCOINSTALLER_CONTEXT_DATA context) {
  if (context != nullptr && context->InstallResult != NO_ERROR) {
    LogText(kLogDetails, "Skipping because DIF_REMOVE failed");
    return context->InstallResult;
  }
  if (data != nullptr && data->DevInst != 0) {
    ULONG status = 0;
    ULONG problem = 0;
    CONFIGRET result = CM_Get_DevNode_Status(&status, &problem, data->DevInst, 0);
    if (result != CR_SUCCESS) {
      LogText(kLogError, "CM_Get_DevNode_Status failed (0x%08lX)", result);
    } else {
      LogText(kLogDetails, "DevNodeStatus = 0x%08lX", status);
      LogText(kLogDetails, "ProblemNumber = 0x%08lX (%d)", problem, static_cast<int>(problem));
      if (status & DN_DRIVER_LOADED) {
        LogText(kLogDetails, "Driver still loaded");
        return NO_ERROR;
      }
    }
  }

  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) return NO_ERROR;
  SC_HANDLE service = OpenServiceW(manager, WSTR("wnxekon3chif"), SERVICE_ALL_ACCESS);
  if (service == nullptr) {
    // Only a service that is not there counts as removed: one that cannot be opened may still
    // run from the file.
    DWORD error = GetLastError();
    CloseServiceHandle(manager);
    if (error != ERROR_SERVICE_DOES_NOT_EXIST) return NO_ERROR;
  } else {
    SERVICE_STATUS service_status = {};
    bool removed = QueryServiceStatus(service, &service_status) &&
                   service_status.dwCurrentState == SERVICE_STOPPED && DeleteService(service);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    if (!removed) return NO_ERROR;
  }

  // The call's answer counts the terminating zero; one larger than the buffer means that nothing
  // was written into it.
  WCHAR path[MAX_PATH];
  DWORD expanded =
      ExpandEnvironmentStringsW(WSTR("%SystemRoot%\\system32\\drivers\\wnxekon3chif.sys"), path, MAX_PATH);
  if (expanded == 0 || expanded > MAX_PATH) return NO_ERROR;
  SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
  if (DeleteFileW(path))
    LogText(kLogDetails, "Deleted: %ws", path);
  else
    LogError(kLogError, GetLastError(), "Delete failed: %ws", path);
  return NO_ERROR;
}
