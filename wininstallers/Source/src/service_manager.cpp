// The service control manager and its database lock.
#include "service_manager.h"

#include <new>

// Holds a connection to the service control manager and, on request, the lock on its database; a
// separate function waits until nobody holds that lock. Open must succeed before Lock, and Close
// gives up the lock before the connection. The last error is stored after successful calls too, so
// it means something only after a failure.
CServiceManager::CServiceManager(const WCHAR* machine_name)
    : manager_(nullptr), lock_(nullptr), machine_(machine_name), last_error_(0) {}

CServiceManager::~CServiceManager() {
  Close();
}

int CServiceManager::Open() {
  if (manager_ != nullptr) return 1;
  manager_ =
      OpenSCManagerW(machine_.empty() ? nullptr : machine_.c_str(), nullptr, SC_MANAGER_ALL_ACCESS);
  last_error_ = GetLastError();
  return manager_ != nullptr ? 1 : 0;
}

void CServiceManager::Close() {
  Unlock();
  if (manager_ != nullptr) CloseServiceHandle(manager_);
  manager_ = nullptr;
}

int CServiceManager::Lock() {
  if (manager_ == nullptr) return 0;
  if (lock_ != nullptr) return 1;
  // Up to 61 attempts with a second between them, so about a minute; any error other than a
  // database locked by someone else ends the loop at once.
  for (int attempt = 0; attempt <= 60; ++attempt) {
    lock_ = LockServiceDatabase(manager_);
    last_error_ = GetLastError();
    if (lock_ != nullptr) return 1;
    if (last_error_ != ERROR_SERVICE_DATABASE_LOCKED || attempt == 60) break;
    Sleep(1000);
  }
  return 0;
}

int CServiceManager::Unlock() {
  if (lock_ == nullptr) return 0;
  BOOL unlocked = UnlockServiceDatabase(lock_);
  last_error_ = GetLastError();
  // The lock is forgotten even if unlocking failed, so it is not released twice.
  lock_ = nullptr;
  return unlocked ? 1 : 0;
}

// Returns 0 once the database is unlocked, and 1 when its state cannot be read or it stays locked
// for 100 checks five seconds apart, about 500 seconds.
int WaitForServiceDatabaseUnlock() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_QUERY_LOCK_STATUS);
    if (manager == nullptr) return 1;
    DWORD size = sizeof(QUERY_SERVICE_LOCK_STATUSW) + 256 * sizeof(WCHAR);
    BYTE* buffer = new (std::nothrow) BYTE[size];
    BOOL read = FALSE;
    DWORD needed = 0;
    if (buffer != nullptr) {
      read = QueryServiceLockStatusW(
          manager, reinterpret_cast<LPQUERY_SERVICE_LOCK_STATUSW>(buffer), size, &needed);
      // The status carries the lock owner's name behind the structure; if the spare 256 characters
      // are too few, the query is repeated with the size it reported.
      if (!read && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        delete[] buffer;
        size = needed;
        buffer = new (std::nothrow) BYTE[size];
        if (buffer != nullptr)
          read = QueryServiceLockStatusW(
              manager, reinterpret_cast<LPQUERY_SERVICE_LOCK_STATUSW>(buffer), size, &needed);
      }
    }
    // Testing read first keeps a null buffer from being used, since a failed allocation leaves it
    // false.
    bool locked = read && reinterpret_cast<LPQUERY_SERVICE_LOCK_STATUSW>(buffer)->fIsLocked;
    delete[] buffer;
    CloseServiceHandle(manager);
    if (!read) return 1;
    if (!locked) return 0;
    Sleep(5000);
  }
  return 1;
}
