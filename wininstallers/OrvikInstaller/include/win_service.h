// The plug-in's handle on one service of the local machine: existence, disabled and
// marked-for-deletion states, start, delete with its event-log source, and the root-device keys
// that legacy and virtual drivers get.
#pragma once
#include <windows.h>

#include "cstr.h"
#include "service_manager.h"

class CWinService {
 public:
  explicit CWinService(const WCHAR* name);
  virtual ~CWinService();

  CWinService(const CWinService&) = delete;
  CWinService& operator=(const CWinService&) = delete;

  // 1 while the service handle is open (or it opened now with full access).
  int Open();
  // Closes the service handle; the manager stays open until the object goes.
  void Close();

  int Exists();
  // Pending states count as running.
  int IsRunning();
  // Starts the service and waits up to 60 seconds (600 polls of 100 ms) for it to run; answers
  // whether the start was accepted (1 at once when it runs already).
  int Start();
  int Disable();
  // A running service is only disabled unless `force` is set; otherwise it is deleted (the
  // system removes a running one once it stops) and its event-log source key goes with it.
  int Delete(int force);
  int IsDisabled();
  int IsMarkedForDelete();
  int HasLegacyDeviceKey();
  int HasRootDeviceKey();

  const CStr& GetName() const { return name_; }

 private:
  CStr ServiceKeyPath() const;

  CStr name_;
  SC_HANDLE service_;
  CServiceManager manager_;
  SC_HANDLE manager_handle_;
};
