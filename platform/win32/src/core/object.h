// Kernel objects behind HANDLE values, and the process's handle table.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <typeinfo>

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
  // The key waits on the object wait under (sim::WaitForChange): a change of its state that a
  // wait tests is notified under this key or without one.
  const void* WaitKey() const { return this; }
};

// Wakes every thread waiting on objects so that it re-checks them; objects whose state changes
// outside the wait lock (a process that exits, a status written by another process) call it.
void NotifyWaiters();

// Handle values are multiples of 4 from 4 up, never 0 or INVALID_HANDLE_VALUE. A handle holds
// the access it was opened for (kAllAccess: every right; what creating an object gives).
constexpr uint32_t kAllAccess = 0xFFFFFFFF;
HANDLE InsertHandle(std::shared_ptr<Object> object, uint32_t access = kAllAccess);
std::shared_ptr<Object> LookupHandle(HANDLE handle);
// The object and the access its handle holds, or null.
std::shared_ptr<Object> LookupHandle(HANDLE handle, uint32_t* access);
// The object as a T, or null. Whether an object is a T, and where its T part lies, follow from
// its most-derived type alone: the answers for the first few types met are kept, so that a
// handle used over and over (a device polled with DeviceIoControl) is not cast anew each time.
// Readers take no lock; an answer is published by the count that covers it.
template <class T>
struct ObjectCasts {
  static constexpr int kTypes = 8;
  std::atomic<int> count{0};
  const std::type_info* types[kTypes] = {};
  bool is[kTypes] = {};
  std::ptrdiff_t offsets[kTypes] = {};
  std::mutex mutex;  // between threads adding answers
};
template <class T>
T* ObjectAs(Object* object) {
  static ObjectCasts<T> known;
  const std::type_info* type = &typeid(*object);
  const int count = known.count.load(std::memory_order_acquire);
  for (int i = 0; i < count; ++i) {
    if (known.types[i] != type) continue;
    if (!known.is[i]) return nullptr;
    return reinterpret_cast<T*>(reinterpret_cast<char*>(object) + known.offsets[i]);
  }
  T* cast = dynamic_cast<T*>(object);
  std::lock_guard<std::mutex> lock(known.mutex);
  const int at = known.count.load(std::memory_order_relaxed);
  for (int i = 0; i < at; ++i)
    if (known.types[i] == type) return cast;
  if (at < ObjectCasts<T>::kTypes) {
    known.types[at] = type;
    known.is[at] = cast != nullptr;
    known.offsets[at] = cast ? reinterpret_cast<char*>(cast) - reinterpret_cast<char*>(object) : 0;
    known.count.store(at + 1, std::memory_order_release);
  }
  return cast;
}
template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
  std::shared_ptr<Object> object = LookupHandle(handle);
  T* as = object ? ObjectAs<T>(object.get()) : nullptr;
  if (as == nullptr) return nullptr;
  return std::shared_ptr<T>(std::move(object), as);
}
// Removes the handle; false when it was not in the table.
bool RemoveHandle(HANDLE handle);
HANDLE DuplicateHandleEntry(HANDLE handle);

}  // namespace winplat
