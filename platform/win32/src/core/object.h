// Kernel objects behind HANDLE values, and the process's handle table.
#pragma once
#include <memory>

#include "winnt.h"

namespace winplat {

class Object : public std::enable_shared_from_this<Object> {
 public:
  virtual ~Object() = default;
  virtual const char* Kind() const = 0;
  // Waitable objects (events, threads, processes) answer whether a wait on them is satisfied now;
  // Acquire is called under the wait lock when a wait is satisfied by this object (auto-reset).
  virtual bool IsWaitable() const { return false; }
  virtual bool IsSignaled() const { return false; }
  virtual void Acquire() {}
  // Called when the last handle to the object is closed.
  virtual void OnLastHandleClosed() {}
};

// Wakes every thread waiting on objects so that it re-checks them; objects whose state changes
// outside the wait lock (a process that exits, a status written by another process) call it.
void NotifyWaiters();

// Handle values are multiples of 4 from 4 up, never 0 or INVALID_HANDLE_VALUE.
HANDLE InsertHandle(std::shared_ptr<Object> object);
std::shared_ptr<Object> LookupHandle(HANDLE handle);
template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}
// Removes the handle; false when it was not in the table.
bool RemoveHandle(HANDLE handle);
HANDLE DuplicateHandleEntry(HANDLE handle);

}  // namespace winplat
