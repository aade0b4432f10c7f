// The operations on this process's handles that the Win32 layer sets for the kernel.
#include "sim/machine/user_objects.h"

#include <mutex>

namespace sim {

namespace {
struct Registered {
  std::mutex mutex;
  UserObjectOperations operations;
};
Registered& Operations() {
  // Never deleted, so the mutex and the operations stay usable for calls made while the process is
  // exiting.
  static auto* registered = new Registered;
  return *registered;
}
// Returns a copy, so the callers below run an operation after the mutex is released, and the
// operation may itself set new ones without deadlock.
UserObjectOperations Current() {
  std::lock_guard<std::mutex> lock(Operations().mutex);
  return Operations().operations;
}
}  // namespace

bool SetUserObjectOperations(UserObjectOperations operations) {
  std::lock_guard<std::mutex> lock(Operations().mutex);
  Operations().operations = std::move(operations);
  return true;
}

uint32_t ReferenceUserObject(uint64_t handle, const std::string& type, uint32_t access,
                             uint64_t* token) {
  auto ops = Current();
  // Until operations are set, no handle can be resolved, whatever its value.
  if (!ops.reference) return 0xC0000008;  // STATUS_INVALID_HANDLE
  return ops.reference(handle, type, access, token);
}

void SignalUserObject(uint64_t token) {
  // Without a signal operation the call does nothing.
  if (auto ops = Current(); ops.signal) ops.signal(token);
}

void ReleaseUserObject(uint64_t token) {
  if (auto ops = Current(); ops.release) ops.release(token);
}

}  // namespace sim
