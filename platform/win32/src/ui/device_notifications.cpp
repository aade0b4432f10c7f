// RegisterDeviceNotification: windows that hear of interface classes and of open devices'
// handles, and the delivery of the machine's device broadcasts (sim/machine/device_broadcasts.h),
// raised by a kernel in this process or in another of the machine, to them as WM_DEVICECHANGE.
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "core/platform_internal.h"
#include "dbt.h"
#include "files/io_object.h"
#include "sim/machine/device_broadcasts.h"
#include "ui/window.h"
#include "winplat/strings.h"

namespace {

// One window's request. for_handle decides which of the other fields count: interface_class and
// all_classes for an interface registration, handle and device_name for a handle one.
struct Registration {
  HWND window = nullptr;
  bool for_handle = false;
  bool all_classes = false;
  GUID interface_class = {};
  HANDLE handle = nullptr;
  std::u16string device_name;  // what the handle's device was opened by
};

// The mutex guards every other field. A registration's key in by_id is also the HDEVNOTIFY its
// caller holds, so the counter starts above zero and no valid handle is null.
struct Registrations {
  std::mutex mutex;
  std::map<uintptr_t, Registration> by_id;
  uintptr_t next = 0x4E440010;
  bool listening = false;
};

// Made on first use and never deleted, so a broadcast that arrives while the process destroys its
// statics still finds a live mutex and map.
Registrations& TheRegistrations() {
  static Registrations* r = new Registrations;
  return *r;
}

// A match copied out of the map, which stays usable when the registration is erased meanwhile. The
// id is kept to check for that.
struct Delivery {
  uintptr_t id;
  Registration registration;
};

// Works in two passes: it collects the matches under the lock, then sends without it. A window may
// register or unregister while it handles the message, and would deadlock on this mutex if it were
// still held. Windows are told in order of id, the order they registered in.
void Deliver(const sim::DeviceBroadcast& b) {
  std::vector<Delivery> targets;
  {
    Registrations& r = TheRegistrations();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto& [id, reg] : r.by_id) {
      bool match = false;
      if (b.interface && !reg.for_handle)
        match = reg.all_classes ||
                std::memcmp(&reg.interface_class, b.interface_class, sizeof(GUID)) == 0;
      // The handle's value is not compared, only the name its device was opened by, without regard
      // to case. Two handles opened by the same name therefore both hear of the device.
      if (!b.interface && reg.for_handle)
        for (const std::u16string& link : b.links)
          if (winplat::EqualsNoCase(link, reg.device_name)) match = true;
      if (match) targets.push_back({id, reg});
    }
  }
  for (const Delivery& d : targets) {
    std::vector<uint8_t> block;
    if (b.interface) {
      const std::u16string& name = b.links.empty() ? std::u16string() : b.links[0];
      // The name runs past the end of the declared structure, so the size is counted from the
      // name's offset and includes the terminator. At offset 28, a name of 10 characters needs 28
      // + 22 = 50 bytes. The resize also zeroes the fields not set below.
      block.resize(offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) +
                   (name.size() + 1) * sizeof(WCHAR));
      auto* di = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(block.data());
      di->dbcc_size = static_cast<DWORD>(block.size());
      di->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
      std::memcpy(&di->dbcc_classguid, b.interface_class, sizeof(GUID));
      std::memcpy(di->dbcc_name, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
    } else {
      block.resize(sizeof(DEV_BROADCAST_HANDLE));
      auto* dh = reinterpret_cast<DEV_BROADCAST_HANDLE*>(block.data());
      dh->dbch_size = sizeof(DEV_BROADCAST_HANDLE);
      dh->dbch_devicetype = DBT_DEVTYP_HANDLE;
      dh->dbch_handle = d.registration.handle;
      // The same value that registration returned, so a window with several registrations can tell
      // which one this is for.
      dh->dbch_hdevnotify = reinterpret_cast<HDEVNOTIFY>(d.id);
      dh->dbch_nameoffset = -1;
    }
    {
      // One unregistered by an earlier delivery of this broadcast hears no more.
      Registrations& r = TheRegistrations();
      std::lock_guard<std::mutex> lock(r.mutex);
      if (!r.by_id.count(d.id)) continue;
    }
    // The block is freed after each round, which works because SendToWindow waits for the window's
    // answer, even from another thread. The pointer is valid only while the message is handled.
    winplat::ui::SendToWindow(d.registration.window, WM_DEVICECHANGE, b.event,
                              reinterpret_cast<LPARAM>(block.data()));
  }
}

HDEVNOTIFY Fail(DWORD error) {
  SetLastError(error);
  return nullptr;
}

}  // namespace

// Everything is checked before the lock is taken, so a refused call leaves no registration behind.
// Only windows can be recipients: a service handle is refused by its flag.
HDEVNOTIFY RegisterDeviceNotificationW(HANDLE hRecipient, LPVOID NotificationFilter, DWORD Flags) {
  WINPLAT_FAULT_POINT("RegisterDeviceNotificationW", nullptr);
  if ((Flags & DEVICE_NOTIFY_SERVICE_HANDLE) || !NotificationFilter ||
      (Flags &
       ~static_cast<DWORD>(DEVICE_NOTIFY_ALL_INTERFACE_CLASSES | DEVICE_NOTIFY_SERVICE_HANDLE)))
    return Fail(ERROR_INVALID_PARAMETER);
  HWND window = static_cast<HWND>(hRecipient);
  if (!winplat::ui::FindQuiet(window)) return Fail(ERROR_INVALID_WINDOW_HANDLE);
  const auto* header = static_cast<const DEV_BROADCAST_HDR*>(NotificationFilter);
  Registration reg;
  reg.window = window;
  if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
    if (header->dbch_size < sizeof(DEV_BROADCAST_DEVICEINTERFACE_W))
      return Fail(ERROR_INVALID_DATA);
    reg.interface_class =
        static_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(NotificationFilter)->dbcc_classguid;
    // With this set, Deliver never looks at the class copied above.
    reg.all_classes = (Flags & DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) != 0;
  } else if (header->dbch_devicetype == DBT_DEVTYP_HANDLE) {
    // The structure may end before dbch_eventguid, since only the fields up to the handle are read
    // here.
    if (header->dbch_size < offsetof(DEV_BROADCAST_HANDLE, dbch_eventguid))
      return Fail(ERROR_INVALID_DATA);
    reg.for_handle = true;
    reg.handle = static_cast<const DEV_BROADCAST_HANDLE*>(NotificationFilter)->dbch_handle;
    // The name is taken now because Deliver matches on it and does not look the handle up again. A
    // handle of another kind of object is refused.
    auto device = winplat::LookupHandleAs<winplat::DeviceObject>(reg.handle);
    if (!device) return Fail(ERROR_INVALID_HANDLE);
    reg.device_name = device->name();
  } else {
    return Fail(ERROR_INVALID_DATA);
  }
  uintptr_t id = 0;
  {
    Registrations& r = TheRegistrations();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Done under the lock so that two first callers cannot both install the listener. It stays
    // installed when the last registration goes.
    if (!r.listening) {
      sim::SetDeviceBroadcastListener(Deliver);
      r.listening = true;
    }
    id = r.next;
    // Ids are not given out again after an unregister, so an old handle does not name a newer
    // registration: 0x4E440010 is followed by 0x4E440014.
    r.next += 4;
    r.by_id.emplace(id, std::move(reg));
  }
  // The machine's kernel may run in another process (the machine host).
  sim::ListenToMachineBroadcasts();
  SetLastError(ERROR_SUCCESS);
  return reinterpret_cast<HDEVNOTIFY>(id);
}

// A broadcast already under way checks the id again before each send, so erasing it here also
// stops deliveries still to come. Null and handles already removed are not in the map and fail.
BOOL UnregisterDeviceNotification(HDEVNOTIFY Handle) {
  WINPLAT_FAULT_POINT("UnregisterDeviceNotification", FALSE);
  Registrations& r = TheRegistrations();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (!r.by_id.erase(reinterpret_cast<uintptr_t>(Handle))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
