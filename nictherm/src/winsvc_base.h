// The service base class: the operations that the service control handler and the program's
// entry point call on the one service object of the process.
#pragma once
#include <windows.h>

namespace nictherm {

class WinSvc {
 public:
  virtual ~WinSvc() = default;
  // Runs the service until it has stopped; answers the Win32 exit code it reported.
  virtual DWORD Run() = 0;
  virtual void Stop() = 0;
  virtual void Pause() = 0;
  virtual void Continue() = 0;
};

}  // namespace nictherm
