/*
 * Maps HANDLE values to shared objects in one process-wide table, whose maps are guarded by a
 * single mutex. Inserting stores a reference to the object and raises its handle count; a lookup
 * returns another reference, so the object outlives a concurrent close of the handle. Removing the
 * last handle to an object triggers its OnLastHandleClosed, even if other references keep the
 * object alive.
 */
#include "core/object.h"

#include <mutex>
#include <unordered_map>

namespace winplat {

namespace {
struct HandleTable {
  std::mutex mutex;
  uintptr_t next = 4;
  std::unordered_map<uintptr_t, std::shared_ptr<Object>> entries;
  std::unordered_map<uintptr_t, uint32_t> access;  // handles opened for less than every right
  // Handles per object, not references. The raw pointer is a valid key because an entry in the
  // table keeps the object alive for as long as its count exists.
  std::unordered_map<const Object*, int> counts;
};

HandleTable& Handles() {
  static HandleTable* table = new HandleTable;  // outlives every static destructor
  return *table;
}
}  // namespace

HANDLE InsertHandle(std::shared_ptr<Object> object, uint32_t access) {
  if (!object) return nullptr;
  auto& t = Handles();
  std::lock_guard<std::mutex> lock(t.mutex);
  uintptr_t value = t.next;
  t.next += 4;
  // Restarting before -4 keeps 0 and INVALID_HANDLE_VALUE (-1) from being handed out.
  if (t.next == static_cast<uintptr_t>(-4)) t.next = 4;
  t.counts[object.get()]++;
  t.entries[value] = std::move(object);
  if (access != kAllAccess) t.access[value] = access;
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<Object> LookupHandle(HANDLE handle) {
  auto& t = Handles();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.entries.find(reinterpret_cast<uintptr_t>(handle));
  return it == t.entries.end() ? nullptr : it->second;
}

std::shared_ptr<Object> LookupHandle(HANDLE handle, uint32_t* access) {
  auto& t = Handles();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.entries.find(reinterpret_cast<uintptr_t>(handle));
  if (it == t.entries.end()) return nullptr;
  auto granted = t.access.find(it->first);
  *access = granted == t.access.end() ? kAllAccess : granted->second;
  return it->second;
}

bool RemoveHandle(HANDLE handle) {
  std::shared_ptr<Object> object;
  bool last = false;
  {
    auto& t = Handles();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.entries.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.entries.end()) return false;
    // Moved to a local so that the object survives the erase, and so that its destructor, if this
    // was the last reference, runs after the lock is released.
    object = std::move(it->second);
    t.access.erase(it->first);
    t.entries.erase(it);
    if (--t.counts[object.get()] == 0) {
      t.counts.erase(object.get());
      last = true;
    }
  }
  // Called without the lock, because the object may close or look up other handles here and the
  // mutex is not recursive.
  if (last) object->OnLastHandleClosed();
  return true;
}

HANDLE DuplicateHandleEntry(HANDLE handle) {
  uint32_t access = kAllAccess;
  auto object = LookupHandle(handle, &access);
  // The new handle gets the same access as the old one, so duplicating can't widen it.
  return object ? InsertHandle(std::move(object), access) : nullptr;
}

}  // namespace winplat
