// CreateEvent and its kin.
#include <mutex>

#include "core/platform_internal.h"
#include "sim/machine/clock.h"
#include "sync/global_events.h"
#include "sync/named.h"
#include "sync/objects.h"
#include "winplat/strings.h"

namespace winplat {

// State and wake-up change under the one wait lock, so a thread that has tested the event and is
// about to sleep cannot miss the set. The Locked variant is used because the lock is already held.
void EventObject::Set() {
  std::lock_guard<std::mutex> lock(sim::WaitMutex());
  signaled_ = true;
  sim::NotifyWaitersLocked(WaitKey());
}

// Nobody is woken, since clearing the state cannot end a wait.
void EventObject::Reset() {
  std::lock_guard<std::mutex> lock(sim::WaitMutex());
  signaled_ = false;
}

namespace {

// Two flags tell where the name was found: existed for an object this process already has,
// machine_existed for an entry of the machine's table. Either one makes the handle count as that
// of an existing event.
HANDLE CreateEventCommon(BOOL manual_reset, BOOL initial_state, const WCHAR* name) {
  bool existed = false;
  bool machine_existed = false;
  const bool machine_wide = IsMachineWideName(name);
  auto object = CreateOrOpenNamed(
      name, "Event",
      [&]() -> std::shared_ptr<Object> {
        // If the table already has the name, its entry keeps its own reset mode and state; the
        // arguments here shape only a new entry.
        if (machine_wide)
          return MachineEvent(name, true, manual_reset != FALSE, initial_state != FALSE, &machine_existed);
        return std::make_shared<EventObject>(manual_reset != FALSE, initial_state != FALSE);
      },
      &existed, IsOtherMachinesEvent);
  return HandleForCreated(std::move(object), existed || machine_existed);
}

// A name this process does not hold may be held by another process of the machine.
HANDLE OpenEventCommon(const WCHAR* name, DWORD access) {
  auto object = OpenNamed(name, "Event", IsOtherMachinesEvent);
  // Only a name that was not found is looked up in the machine's table; another error of OpenNamed
  // stands as the answer.
  if (!object && GetLastError() == ERROR_FILE_NOT_FOUND && IsMachineWideName(name)) {
    bool existed = false, machine_existed = false;
    // The maker passes create as false, so a name absent from the table fails with
    // ERROR_FILE_NOT_FOUND and adds no entry; the reset mode and state passed with it go unused.
    object = CreateOrOpenNamed(
        name, "Event", [&] { return MachineEvent(name, false, false, false, &machine_existed); }, &existed,
        IsOtherMachinesEvent);
  }
  return object ? InsertHandle(std::move(object), access) : nullptr;
}

// Null covers both a handle that is unknown and one of another object type. The last error is set
// here, so SetEvent and ResetEvent just return FALSE.
std::shared_ptr<EventObject> LookupEvent(HANDLE handle) {
  auto event = LookupHandleAs<EventObject>(handle);
  if (!event) SetLastError(ERROR_INVALID_HANDLE);
  return event;
}

}  // namespace

}  // namespace winplat

using namespace winplat;

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state,
                    LPCWSTR name) {
  WINPLAT_FAULT_POINT("CreateEventW", nullptr);
  (void)attributes;
  return CreateEventCommon(manual_reset, initial_state, name);
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state,
                    LPCSTR name) {
  WINPLAT_FAULT_POINT("CreateEventA", nullptr);
  (void)attributes;
  // The converted text must live until the common function returns. A null name stays null, so
  // that an unnamed event is not turned into one with an empty name.
  std::u16string wide = name ? ToUtf16(name) : std::u16string();
  return CreateEventCommon(manual_reset, initial_state, name ? wide.c_str() : nullptr);
}

HANDLE CreateEventExW(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags, DWORD access) {
  WINPLAT_FAULT_POINT("CreateEventExW", nullptr);
  (void)attributes;
  (void)access;
  // Bits other than these two are refused before an object is made. The access argument has no
  // effect: it is not passed on to the new handle.
  if (flags & ~static_cast<DWORD>(CREATE_EVENT_MANUAL_RESET | CREATE_EVENT_INITIAL_SET)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateEventCommon((flags & CREATE_EVENT_MANUAL_RESET) != 0,
                           (flags & CREATE_EVENT_INITIAL_SET) != 0, name);
}

HANDLE OpenEventW(DWORD access, BOOL inherit, LPCWSTR name) {
  WINPLAT_FAULT_POINT("OpenEventW", nullptr);
  (void)inherit;
  return OpenEventCommon(name, access);
}

HANDLE OpenEventA(DWORD access, BOOL inherit, LPCSTR name) {
  WINPLAT_FAULT_POINT("OpenEventA", nullptr);
  (void)inherit;
  std::u16string wide = name ? ToUtf16(name) : std::u16string();
  return OpenEventCommon(name ? wide.c_str() : nullptr, access);
}

BOOL SetEvent(HANDLE event) {
  WINPLAT_FAULT_POINT("SetEvent", FALSE);
  auto object = LookupEvent(event);
  if (!object) return FALSE;
  // A virtual call: for a machine-wide event it reaches GlobalEventObject::Set, which also wakes
  // the other processes that hold it. The shared pointer keeps the event alive if another thread
  // closes the handle meanwhile.
  object->Set();
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  WINPLAT_FAULT_POINT("ResetEvent", FALSE);
  auto object = LookupEvent(event);
  if (!object) return FALSE;
  // For a machine-wide event the override also drops a signal that this process had claimed but
  // not yet acquired.
  object->Reset();
  return TRUE;
}
