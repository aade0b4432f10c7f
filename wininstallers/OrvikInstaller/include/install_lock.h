// One network adapter installation at a time on a machine. Two at once would each take the
// other's disabled adapters for ones the user disabled and leave them so. The holder creates a
// lock file in the system drive's installer folder, writes its process identifier into it and
// deletes it when it closes the file; a file whose process is gone is left over from a crash and
// is taken over.
#pragma once
#include <windows.h>

#include "cstr.h"

class CInstallLock {
 public:
  CInstallLock();
  ~CInstallLock();
  CInstallLock(const CInstallLock&) = delete;
  CInstallLock& operator=(const CInstallLock&) = delete;

  // Waits, polling every second, up to `milliseconds` for another install to end; true when
  // this install holds the machine. `waited` tells whether another held it first.
  bool Acquire(DWORD milliseconds, bool* waited);
  void Release();

  // "<system drive>\RUVIZAVUV\nicinstall.lock".
  static CStr Path();

 private:
  HANDLE file_;
};

// How long an install waits for another one on the machine: 30 minutes.
constexpr DWORD kInstallLockWaitMs = 30 * 60 * 1000;
