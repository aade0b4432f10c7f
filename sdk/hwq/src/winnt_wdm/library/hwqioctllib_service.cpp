// The library's kernel driver as a kernel service "HWQ": registration and start, the driver
// file's version check, the device connection, and stop and removal by the last user.
#include <cstdio>
#include <windows.h>
#include <winsvc.h>
#include <winver.h>

#include "hwq_services.h"
#include "hwqioctllib_send.h"

namespace {

constexpr char kServiceName[] = "HWQ";
constexpr char kDisplayName[] = "Hwq Service ";
// Unescaped this is \\.\HWQ, the form in which a user program opens a device through CreateFileA.
constexpr char kDeviceName[] = "\\\\.\\HWQ";
constexpr uint32_t kServiceStartup = 0x4000;

// The service is demand-started, so registering it does not load the driver; StartServiceA must
// follow. The caller owns the returned handle and needs its full access to start or delete the
// service.
SC_HANDLE CreateDriverService(SC_HANDLE manager, const char* path) {
  return CreateServiceA(manager, kServiceName, kDisplayName, SERVICE_ALL_ACCESS,
                        SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, path,
                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The driver file for the operating system: the system folder's "Drivers" folder and the
// file name by OS code.
void DriverPath(const char* systemFolder, char* path, size_t size) {
  uint32_t code = HWQ_OS_UNKNOWN;
  // The 32-bit file is the default for each code that the switch does not list, including an
  // unknown system.
  const char* file = "zrtw32.sys";
  const char* line = "Loading Win32 driver\n";
  (void)OsVersionInfo(&code);  // the code is written also for an unsupported system
  switch (code) {
    case HWQ_OS_NT4:
      file = "zrtnt4.sys";
      line = "Loading NT4 driver\n";
      break;
    case HWQ_OS_IA64:
      file = "zrtw64.sys";
      line = "Loading Win64 driver\n";
      break;
    case HWQ_OS_X64:
      file = "zrtw64e.sys";
      line = "Loading Win64e driver\n";
      break;
    default:
      break;
  }
  // For example, C:\Windows\system32 on x64 gives C:\Windows\system32\Drivers\zrtw64e.sys. The
  // longest folder, 259 characters, needs 280 bytes with the terminator, which fits the caller's
  // 292.
  snprintf(path, size, "%s\\Drivers\\%s", systemFolder, file);
  HwqDebugPrint(kServiceStartup, "%s", line);
  HwqDebugPrint(kServiceStartup, "%s\n", path);
}

}  // namespace

extern "C" {

bool _HwqIsUserAdministrator(void) {
  SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS,
                                0, 0, 0, 0, 0, 0, &administrators)) {
    return false;
  }
  BOOL member = FALSE;
  // A null token means the calling thread's own identity. A check that fails counts as not an
  // administrator, as does a token in which the group is not enabled.
  if (!CheckTokenMembership(nullptr, administrators, &member)) member = FALSE;
  FreeSid(administrators);
  return member != FALSE;
}

bool _HwqCheckDriverVersion(const char* DriverPath) {
  if (DriverPath == nullptr) return false;
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(DriverPath, &handle);
  // Size 0 means that the file is missing or has no version resource.
  if (size == 0) return false;
  void* block = HwqAllocateMemory(size, __FILE__, __LINE__);
  if (block == nullptr) return false;
  bool passed = false;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (GetFileVersionInfoA(DriverPath, handle, size, block) &&
      VerQueryValueA(block, "\\", reinterpret_cast<LPVOID*>(&info), &length) && info != nullptr &&
      length >= sizeof(VS_FIXEDFILEINFO)) {
    passed = HIWORD(info->dwFileVersionMS) == 1 && LOWORD(info->dwFileVersionMS) == 3;
    if (!passed) {
      printf(
          "\nDriver Mismatch Error - please reinstall the driver.\nDriver version is "
          "v%d.%d.%d.%d - expected v%d.%d.%d.%d\n",
          HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS),
          HIWORD(info->dwFileVersionLS), LOWORD(info->dwFileVersionLS), 1, 3, 1, 0);
    }
  }
  // info points into this block, so the version must be compared and printed before the block is
  // freed.
  HwqFreeMemory(block, __FILE__, __LINE__);
  return passed;
}

bool InstallAndStartService(void) {
  HwqDebugPrint(kServiceStartup, "InstallAndStartService - Starting the service.\n");
  char systemFolder[MAX_PATH] = {};
  UINT folderLength = GetSystemDirectoryA(systemFolder, MAX_PATH);
  if (folderLength >= MAX_PATH) systemFolder[0] = '\0';  // did not fit: nothing was copied
  HwqDebugPrint(kServiceStartup, "System folder is %s\n", systemFolder);
  char path[MAX_PATH + 32] = {};
  DriverPath(systemFolder, path, sizeof(path));
  // Checked before the service manager is opened, so a missing or mismatched file is never
  // registered.
  if (!_HwqCheckDriverVersion(path)) {
    HwqDebugPrint(kServiceStartup, "Driver not found !!!\n");
    return false;
  }

  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  // A null manager makes both the create and the open call fail, so that case ends in the failure
  // return below.
  SC_HANDLE service = CreateDriverService(manager, path);
  if (service == nullptr) {
    HwqDebugPrint(kServiceStartup, "ServiceHandle is NULL - create failed %d\n",
                  static_cast<int>(GetLastError()));
    // Creation also fails when the service is already registered; the existing registration is
    // then used, with the path stored in it.
    service = OpenServiceA(manager, kServiceName, SERVICE_ALL_ACCESS);
    if (service == nullptr) {
      HwqDebugPrint(kServiceStartup, "ServiceHandle is still NULL - failing to start driver\n");
      if (manager != nullptr) CloseServiceHandle(manager);
      return false;
    }
  }

  HwqDebugPrint(kServiceStartup, "Starting service\n");
  // This is also false when the service is already running, so a false result does not prove that
  // the driver is unavailable.
  const bool started = StartServiceA(service, 0, nullptr) != FALSE;
  if (started) {
    HwqDebugPrint(kServiceStartup, "Service is running!\n");
  } else {
    HwqDebugPrint(kServiceStartup, "Service failed to start: %d\n",
                  static_cast<int>(GetLastError()));
    // A registration that cannot start is replaced by a fresh one, left stopped.
    DeleteService(service);
    // Windows removes a deleted service only after its last handle is closed, so this must come
    // before the new registration.
    CloseServiceHandle(service);
    service = CreateDriverService(manager, path);
    if (service == nullptr) {
      HwqDebugPrint(kServiceStartup, "Couldnt create the service the 2nd time either\n");
      HwqDebugPrint(kServiceStartup, "ServiceHandle is NULL - create failed %d\n",
                    static_cast<int>(GetLastError()));
    }
  }
  // Null here when the second creation failed. Closing the handle does not stop a started service.
  if (service != nullptr) CloseServiceHandle(service);
  if (manager != nullptr) CloseServiceHandle(manager);
  return started;
}

// A failed stop, for instance of a service that is not running, does not prevent the deletion.
// Windows completes the removal once the service has stopped and its handles are closed.
void _HwqStopAndDeleteService(void) {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) return;
  SC_HANDLE service = OpenServiceA(manager, kServiceName, SERVICE_ALL_ACCESS);
  if (service != nullptr) {
    SERVICE_STATUS status = {};
    (void)ControlService(service, SERVICE_CONTROL_STOP, &status);
    (void)DeleteService(service);
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
}

HWQ_STATUS _HwqOpenDriver(void) {
  if (!_HwqIsUserAdministrator()) return HWQ_ACCESS_DENIED;
  (void)InstallAndStartService();  // the service may already be registered and running
  // Access 0 asks for neither read nor write rights; the handle serves for control codes. The new
  // device is opened before the old handle is closed, so a failure keeps the earlier connection.
  HANDLE device = CreateFileA(kDeviceName, 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_READONLY, nullptr);
  if (device == INVALID_HANDLE_VALUE) return HWQ_CONNECT_TO_DRIVER_FAILED;
  // A repeated start-up replaces its own earlier connection instead of leaking it, so that
  // the driver's open count still shows this process once.
  if (g_HwqDriverHandle != INVALID_HANDLE_VALUE) CloseHandle(g_HwqDriverHandle);
  g_HwqDriverHandle = device;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqCloseDriver(void) {
  if (g_HwqDriverHandle == INVALID_HANDLE_VALUE) return HWQ_INVALID_DRIVER_HANDLE;
  // Other users still hold the driver: keep the connection and leave the service alone.
  if (_HwqGetDriverOpenCount() > 1) return HWQ_INVALID_DRIVER_HANDLE;
  // The count had to be asked through this handle, and it includes this process, so 1 means the
  // last user. The handle is closed before the service is stopped, because a driver with an open
  // device cannot unload.
  if (!CloseHandle(g_HwqDriverHandle)) return HWQ_INVALID_DRIVER_HANDLE;
  _HwqStopAndDeleteService();
  g_HwqDriverHandle = INVALID_HANDLE_VALUE;
  return HWQ_SUCCESS;
}

}  // extern "C"
