// The hidden notification window, on a thread of its own, and what a device broadcast does to
// the records: a query for removal or a removal closes the handles, a failed query reopens them,
// an arrival fills the class's path and opens the records on it.
#include <cstring>

#include "device_layer.h"
#include "wide_literal.h"

namespace {

// Runs a message loop on its own thread and turns device broadcasts into changes of the shared
// entries and records. StartDeviceNotificationWindow returns once the thread has published its
// window or ended. Messages then pass through DeviceNotificationWndProc to HandleDeviceChange,
// which takes the record list's lock and chooses by broadcast type: a class broadcast concerns an
// entry and its records, a handle broadcast one record. The window has to exist before a class's
// first record is opened, since the entry registers with it.
const WCHAR kWindowClass[] = WSTR("DevIoNotificationClass");
const WCHAR kWindowName[] = WSTR("Device Notification Window");

// Matches the registration, not the device handle, because a record closed by a removal query has
// only the registration left. The caller holds the record list's lock.
DeviceRecord* RecordOfNotification(HDEVNOTIFY notification) {
  for (DeviceRecord* r = g_DeviceAccess.records; r; r = r->next)
    if (r->handleNotification == notification) return r;
  return nullptr;
}

DeviceInterfaceEntry* EntryOfClass(const GUID& guid) {
  for (DeviceInterfaceEntry* e = g_DeviceAccess.interfaces; e; e = e->next)
    if (std::memcmp(e->interfaceGuid, &guid, sizeof(GUID)) == 0) return e;
  return nullptr;
}

void InterfaceChange(WPARAM eventCode, const DEV_BROADCAST_DEVICEINTERFACE_W* broadcast) {
  EnterCriticalSection(&g_DeviceAccess.interfaceListLock);
  DeviceInterfaceEntry* entry = EntryOfClass(broadcast->dbcc_classguid);
  if (entry && eventCode == DBT_DEVICEREMOVECOMPLETE) entry->devicePath[0] = 0;
  // A path too long for the entry is refused: the class then has no device for the records.
  const bool arrived =
      entry && eventCode == DBT_DEVICEARRIVAL && StoreDevicePath(entry, broadcast->dbcc_name);
  // Left before any record is opened: opening takes the record's lock and then this one, and
  // holding it here would reverse that order.
  LeaveCriticalSection(&g_DeviceAccess.interfaceListLock);
  if (!arrived) return;
  for (DeviceRecord* r = g_DeviceAccess.records; r; r = r->next) {
    if (r->interfaceEntry != entry) continue;
    // Acquiring opens the record if it has no handle, and the lock it leaves held is given up at
    // once. A record that was closed and does not reopen automatically stays closed.
    if (DeviceRecordAcquire(r, nullptr) == 0) LeaveCriticalSection(&r->lock);
  }
}

void HandleChange(WPARAM eventCode, const DEV_BROADCAST_HANDLE* broadcast) {
  DeviceRecord* record = RecordOfNotification(broadcast->dbch_hdevnotify);
  if (!record) return;
  switch (eventCode) {
    case DBT_DEVICEQUERYREMOVE:
      // The registration is kept, so that the broadcast telling whether the removal failed or went
      // through still finds this record.
      DeviceRecordClose(record, FALSE);
      break;
    case DBT_DEVICEQUERYREMOVEFAILED:
      // DeviceRecordOpen drops the old registration and makes one for the new handle.
      if (record->automaticReopening) DeviceRecordOpen(record);
      break;
    case DBT_DEVICEREMOVEPENDING:
    case DBT_DEVICEREMOVECOMPLETE:
      // After a query the handle is already closed and only the registration goes; after a removal
      // without a query both go here.
      DeviceRecordClose(record, TRUE);
      break;
  }
}

}  // namespace

BOOL StartDeviceNotificationWindow() {
  if (g_DeviceAccess.notificationThread) return g_DeviceAccess.window != nullptr;
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!ready) return FALSE;
  g_DeviceAccess.notificationThread = CreateThread(nullptr, 0, DeviceNotificationThread, ready, 0,
                                                   &g_DeviceAccess.notificationThreadId);
  if (g_DeviceAccess.notificationThread) {
    // The thread is waited for as well, because it ends without setting the event when the class
    // or window cannot be made.
    HANDLE waits[2] = {ready, g_DeviceAccess.notificationThread};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
      CloseHandle(g_DeviceAccess.notificationThread);
      g_DeviceAccess.notificationThread = nullptr;
      g_DeviceAccess.notificationThreadId = 0;
    }
  }
  // By now the thread has set the event, has ended or was never created, so the event has no user
  // left.
  CloseHandle(ready);
  return g_DeviceAccess.notificationThread != nullptr;
}

DWORD WINAPI DeviceNotificationThread(LPVOID readyEvent) {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = DeviceNotificationWndProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kWindowClass;
  if (!RegisterClassW(&windowClass)) return 1;
  HWND window = CreateWindowExW(0, kWindowClass, kWindowName, WS_POPUP, 0, 0, 0, 0, nullptr,
                                nullptr, windowClass.hInstance, nullptr);
  if (!window) return 1;
  // Stored before the event is set, so the waiting starter finds the window in place.
  g_DeviceAccess.window = window;
  g_DeviceAccess.notificationFlags = DEVICE_NOTIFY_WINDOW_HANDLE;
  SetEvent(static_cast<HANDLE>(readyEvent));
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // Still set when WM_QUIT was posted to the thread; already null when the window was destroyed
  // first.
  if (g_DeviceAccess.window) DestroyWindow(g_DeviceAccess.window);
  UnregisterClassW(kWindowClass, windowClass.hInstance);
  return 0;
}

LRESULT CALLBACK DeviceNotificationWndProc(HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      return 0;
    case WM_DESTROY:
      g_DeviceAccess.window = nullptr;
      PostQuitMessage(0);
      return 0;
    case WM_DEVICECHANGE:
      HandleDeviceChange(wparam, reinterpret_cast<const DEV_BROADCAST_HDR*>(lparam));
      return TRUE;  // a query for removal is never refused
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

DWORD HandleDeviceChange(WPARAM eventCode, const DEV_BROADCAST_HDR* broadcast) {
  // The five codes from arrival to removal complete are consecutive; others, such as
  // DBT_DEVNODES_CHANGED, come without a broadcast structure.
  if (eventCode < DBT_DEVICEARRIVAL || eventCode > DBT_DEVICEREMOVECOMPLETE || !broadcast) return 0;
  EnterCriticalSection(&g_DeviceAccess.recordListLock);
  if (broadcast->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE)
    InterfaceChange(eventCode, reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(broadcast));
  else if (broadcast->dbch_devicetype == DBT_DEVTYP_HANDLE)
    HandleChange(eventCode, reinterpret_cast<const DEV_BROADCAST_HANDLE*>(broadcast));
  LeaveCriticalSection(&g_DeviceAccess.recordListLock);
  return 0;
}
