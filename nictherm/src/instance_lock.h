// One nictherm per machine: the service and a console run both publish into the same option-card
// areas, and two at once would write over each other. The holder creates a lock file in the
// Windows temporary folder, writes its process identifier into it and deletes it when it
// closes; a file whose process is gone (a run that was killed) is taken over.
#pragma once
#include <windows.h>

namespace nictherm {

class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock() { Release(); }
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // False when another run of the program holds the machine (or the file cannot be made).
  bool Acquire();
  void Release();

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

}  // namespace nictherm
