// This process's events as a driver reaches them: a driver serving a request of this process
// references one of its event handles (the handle's object must be an event and the handle opened
// for the access asked), and the reference keeps the event alive and sets it until the driver
// lets it go (sim/machine/user_objects.h).
#include <map>
#include <mutex>

#include "core/platform_internal.h"
#include "sim/machine/user_objects.h"
#include "sync/objects.h"

namespace winplat {

namespace {

constexpr uint32_t kStatusInvalidHandle = 0xC0000008;
constexpr uint32_t kStatusAccessDenied = 0xC0000022;
constexpr uint32_t kStatusTypeMismatch = 0xC0000024;

// Generic rights as an event's own (EVENT_QUERY_STATE 1, EVENT_MODIFY_STATE 2, SYNCHRONIZE and the
// standard rights).
uint32_t EventRights(uint32_t access) {
  uint32_t rights = access & 0x0FFFFFFF;
  if (access & 0x80000000u) rights |= 0x00020001;  // GENERIC_READ
  if (access & 0x40000000u) rights |= 0x00020002;  // GENERIC_WRITE
  if (access & 0x20000000u) rights |= 0x00120000;  // GENERIC_EXECUTE
  if (access & 0x10000000u) rights |= 0x001F0003;  // GENERIC_ALL
  return rights;
}

struct References {
  std::mutex mutex;
  uint64_t next = 1;
  std::map<uint64_t, std::shared_ptr<EventObject>> events;
};
References& Referenced() {
  static auto* references = new References;
  return *references;
}

uint32_t Reference(uint64_t handle, const std::string& type, uint32_t access, uint64_t* token) {
  uint32_t granted = kAllAccess;
  auto object = LookupHandle(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handle)), &granted);
  if (!object) return kStatusInvalidHandle;
  auto* event = ObjectAs<EventObject>(object.get());
  if (type != object->Kind() || !event) return kStatusTypeMismatch;
  if (granted != kAllAccess && (EventRights(access) & ~EventRights(granted)) != 0)
    return kStatusAccessDenied;
  std::lock_guard<std::mutex> lock(Referenced().mutex);
  *token = Referenced().next++;
  Referenced().events[*token] = std::shared_ptr<EventObject>(std::move(object), event);
  return 0;
}

std::shared_ptr<EventObject> Find(uint64_t token) {
  std::lock_guard<std::mutex> lock(Referenced().mutex);
  auto it = Referenced().events.find(token);
  return it == Referenced().events.end() ? nullptr : it->second;
}

const bool g_operations_set = sim::SetUserObjectOperations(
    {Reference,
     [](uint64_t token) {
       if (auto event = Find(token)) event->Set();
     },
     [](uint64_t token) {
       std::shared_ptr<EventObject> dropped;  // let go outside the lock
       std::lock_guard<std::mutex> lock(Referenced().mutex);
       auto it = Referenced().events.find(token);
       if (it == Referenced().events.end()) return;
       dropped = std::move(it->second);
       Referenced().events.erase(it);
     }});

}  // namespace

}  // namespace winplat
