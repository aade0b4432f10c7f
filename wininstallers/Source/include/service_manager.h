// The service control manager of a machine, with its database lock.
#pragma once
#include <windows.h>

#include "cstr.h"

class CServiceManager {
 public:
  explicit CServiceManager(const WCHAR* machine_name);
  virtual ~CServiceManager();

  CServiceManager(const CServiceManager&) = delete;
  CServiceManager& operator=(const CServiceManager&) = delete;

  // Opens the manager with full access unless it is open; 1 on success.
  int Open();
  // Unlocks, then closes.
  void Close();
  // Locks the service database; while it is locked by someone else, waits a second and tries
  // again, up to 60 more times. 1 while the lock is held.
  int Lock();
  int Unlock();
  SC_HANDLE GetHandle() const { return manager_; }
  DWORD GetLastErrorCode() const { return last_error_; }

 private:
  SC_HANDLE manager_;
  SC_LOCK lock_;
  CStr machine_;
  DWORD last_error_;
};

// Waits while the local service database is locked (up to 100 times 5 seconds); 0 as soon as it
// is not, 1 when it stayed locked or its lock status could not be read.
int WaitForServiceDatabaseUnlock();
