// One service of the local machine, asked through the service control manager and its keys.
#include "win_service.h"
#include "wide_literal.h"

#include "plugin_text.h"
#include "registry_key.h"

namespace {

// Queries, starts, disables and deletes one named service, combining the service control manager
// with the service's registry keys. The constructor opens the manager once and keeps its handle;
// the methods open the service through Open when they need it and close it again before they
// return. Methods that build on Exists or IsRunning therefore find the service closed afterwards
// and must open it anew.
const WCHAR kServicesKey[] = WSTR("System\\CurrentControlSet\\Services\\");
const WCHAR kEventLogKey[] = WSTR("System\\CurrentControlSet\\Services\\EventLog\\System\\");
const WCHAR kRootEnumKey[] = WSTR("System\\CurrentControlSet\\Enum\\Root\\");

const DWORD kServiceFullAccess = 0xF01FF;
const DWORD kKeyReadAccess = 0x20019;
const DWORD kStartDisabled = 4;
const DWORD kLegacyMarkedForRemoval = 0x40008;

// Whether a key under HKEY_LOCAL_MACHINE opens for reading.
int KeyOpensForReading(const CStr& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, kKeyReadAccess, &key) != ERROR_SUCCESS)
    return 0;
  RegCloseKey(key);
  return 1;
}

}  // namespace

CWinService::CWinService(const WCHAR* name)
    : name_(name), service_(nullptr), manager_(nullptr), manager_handle_(nullptr) {
  // If the manager does not open, the handle stays null and every later Open answers 0.
  if (manager_.Open()) manager_handle_ = manager_.GetHandle();
}

CWinService::~CWinService() {
  // The service handle was obtained through the manager, so it is closed first.
  Close();
  manager_.Close();
}

CStr CWinService::ServiceKeyPath() const {
  CStr path(kServicesKey);
  path += name_;
  return path;
}

int CWinService::Open() {
  if (service_ != nullptr) return 1;
  if (manager_handle_ == nullptr || name_.empty()) return 0;
  service_ = OpenServiceW(manager_handle_, name_.c_str(), kServiceFullAccess);
  return service_ != nullptr ? 1 : 0;
}

void CWinService::Close() {
  if (service_ != nullptr && CloseServiceHandle(service_)) service_ = nullptr;
}

int CWinService::Exists() {
  int exists = 0;
  // Existing takes both: the manager opens the service and its registry key opens.
  if (Open()) {
    CRegistryKey key(HKEY_LOCAL_MACHINE, ServiceKeyPath().c_str());
    exists = key.Open();
    key.Close();
  }
  Close();
  return exists;
}

int CWinService::IsRunning() {
  int running = 0;
  if (Open()) {
    SERVICE_STATUS status = {};
    // Pending and paused states count as running too; only SERVICE_STOPPED does not.
    if (QueryServiceStatus(service_, &status) && status.dwCurrentState != SERVICE_STOPPED)
      running = 1;
  }
  Close();
  return running;
}

int CWinService::Start() {
  if (IsRunning()) return 1;
  if (!Open()) return 0;
  int accepted = StartServiceW(service_, 0, nullptr) ? 1 : 0;
  if (accepted) {
    // Waits at most 600 polls of 100 ms, about 60 seconds. The result says that the start was
    // accepted, even when the service has not reached SERVICE_RUNNING by then.
    for (int poll = 0; poll < 600; ++poll) {
      SERVICE_STATUS status = {};
      if (QueryServiceStatus(service_, &status) && status.dwCurrentState == SERVICE_RUNNING) break;
      Sleep(100);
    }
  }
  Close();
  return accepted;
}

int CWinService::Disable() {
  if (!Exists()) return 0;
  CRegistryKey key(HKEY_LOCAL_MACHINE, ServiceKeyPath().c_str());
  // Only the start type changes; a running service goes on running.
  return key.WriteDword(WSTR("Start"), kStartDisabled);
}

int CWinService::Delete(int force) {
  // Without force a running service is only disabled, and its event source key stays.
  if (IsRunning() && !force) return Disable();
  int result = 1;
  if (Open()) {
    // The manager marks the service for deletion and removes it once it has stopped and its last
    // handle is closed, hence the Close right after.
    result = DeleteService(service_) ? 1 : 0;
    Close();
  }
  CStr event_source(kEventLogKey);
  event_source += name_;
  CRegistryKey source(HKEY_LOCAL_MACHINE, event_source.c_str());
  source.DeleteTree();
  return result;
}

int CWinService::IsDisabled() {
  if (!Exists()) return 0;
  DWORD start = 0;
  CRegistryKey key(HKEY_LOCAL_MACHINE, ServiceKeyPath().c_str());
  return key.ReadDword(WSTR("Start"), &start) && start == kStartDisabled ? 1 : 0;
}

int CWinService::IsMarkedForDelete() {
  if (Exists()) {
    DWORD flag = 0;
    CRegistryKey key(HKEY_LOCAL_MACHINE, ServiceKeyPath().c_str());
    if (key.ReadDword(WSTR("DeleteFlag"), &flag) && flag == 1) return 1;
    if (name_.empty()) return 0;
  }
  // For a service kqx this is Enum\Root\LEGACY_kqx\0000. It is also checked when the service no
  // longer opens, since the device key can outlast it.
  CStr path(kRootEnumKey);
  path += WSTR("LEGACY_");
  path += name_;
  path += WSTR("\\0000");
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, kKeyReadAccess, &key) != ERROR_SUCCESS)
    return 0;
  DWORD type = 0, value = 0, size = sizeof(value);
  LSTATUS rc =
      RegQueryValueExW(key, WSTR("StatusFlags"), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  // The whole value has to match, not single bits of it.
  return rc == ERROR_SUCCESS && type == REG_DWORD && value == kLegacyMarkedForRemoval ? 1 : 0;
}

int CWinService::HasLegacyDeviceKey() {
  CStr path(kRootEnumKey);
  path += WSTR("LEGACY_");
  path += UpperCopy(name_);
  path += WSTR("\\0000");
  return KeyOpensForReading(path);
}

int CWinService::HasRootDeviceKey() {
  CStr path(kRootEnumKey);
  path += UpperCopy(name_);
  path += WSTR("\\0000");
  return KeyOpensForReading(path);
}
