// The layer's references, its interface entries and its records.
#include <cstring>

#include "device_layer.h"

#include <setupapi.h>

// Keeps one counted entry per device interface class and a list of records that point to these
// entries, all in one global state. OpenDeviceRecord finds or makes the entry, which registers
// with the notification window and looks up a present device; the device itself is opened later,
// by DeviceRecordAcquire. CloseDeviceRecord reverses this, and the last release frees the entry.
// StartDeviceAccess has to come first because it initializes both locks. Where both are held, the
// record list's lock is taken before the interface list's.
DeviceAccessState g_DeviceAccess;

namespace {

template <class T>
void Link(T** head, T* item) {
  item->previous = nullptr;
  item->next = *head;
  if (*head) (*head)->previous = item;
  *head = item;
}

template <class T>
void Unlink(T** head, T* item) {
  // An item without a predecessor is the head, so the head pointer itself has to move on.
  if (item->previous)
    item->previous->next = item->next;
  else
    *head = item->next;
  if (item->next) item->next->previous = item->previous;
  item->next = item->previous = nullptr;
}

// The path of the first present device of the class; an empty path when there is none.
void ResolveDevicePath(DeviceInterfaceEntry* entry) {
  // Cleared first, so that every early exit below leaves the path empty, which means no device.
  entry->devicePath[0] = 0;
  HDEVINFO set =
      SetupDiGetClassDevsExW(entry->interfaceGuid, nullptr, nullptr,
                             DIGCF_PRESENT | DIGCF_DEVICEINTERFACE, nullptr, nullptr, nullptr);
  if (set == INVALID_HANDLE_VALUE) return;
  SP_DEVICE_INTERFACE_DATA data = {};
  data.cbSize = sizeof(data);
  if (SetupDiEnumDeviceInterfaces(set, nullptr, entry->interfaceGuid, 0, &data)) {
    DWORD size = 0;
    // This call only asks for the size; it fails for want of a buffer and fills in the bytes
    // needed.
    SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &size, nullptr);
    if (size >= sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
      auto* detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(
          HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size));
      if (detail) {
        // The API expects the size of the fixed structure here, not that of the allocation with
        // the path behind it.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (SetupDiGetDeviceInterfaceDetailW(set, &data, detail, size, nullptr, nullptr))
          StoreDevicePath(entry, detail->DevicePath);
        HeapFree(GetProcessHeap(), 0, detail);
      }
    }
  }
  SetupDiDestroyDeviceInfoList(set);
}

// Under the interface lock: the entry of the class with a new reference, or a new entry.
DeviceInterfaceEntry* ReferenceInterface(const GUID* guid) {
  // GUIDs are compared by value, so callers with separate copies of one GUID share an entry.
  for (DeviceInterfaceEntry* e = g_DeviceAccess.interfaces; e; e = e->next)
    if (std::memcmp(e->interfaceGuid, guid, sizeof(GUID)) == 0) {
      ++e->referenceCount;
      return e;
    }
  auto* entry = static_cast<DeviceInterfaceEntry*>(
      HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(DeviceInterfaceEntry)));
  if (!entry) return nullptr;
  // Later lookups read through this pointer, so the caller's GUID has to outlive the entry.
  entry->interfaceGuid = guid;
  DEV_BROADCAST_DEVICEINTERFACE_W filter = {};
  filter.dbcc_size = sizeof(filter);
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = *guid;
  entry->interfaceNotification = g_DeviceAccess.window
                                     ? RegisterDeviceNotificationW(g_DeviceAccess.window, &filter,
                                                                   g_DeviceAccess.notificationFlags)
                                     : nullptr;
  // Without a registration the entry would never hear of an arrival or removal, so it is not kept.
  // This is also the outcome when the notification window does not exist.
  if (!entry->interfaceNotification) {
    HeapFree(GetProcessHeap(), 0, entry);
    return nullptr;
  }
  // Looked up after registering, so that a device arriving in between is still announced. The
  // handler of that broadcast waits for the locks OpenDeviceRecord holds and then finds the entry
  // linked.
  ResolveDevicePath(entry);
  entry->referenceCount = 1;
  Link(&g_DeviceAccess.interfaces, entry);
  return entry;
}

// Runs under the interface list's lock, since it changes that list.
void FreeInterface(DeviceInterfaceEntry* entry) {
  Unlink(&g_DeviceAccess.interfaces, entry);
  if (entry->interfaceNotification) UnregisterDeviceNotification(entry->interfaceNotification);
  HeapFree(GetProcessHeap(), 0, entry);
}

void ReleaseInterface(DeviceInterfaceEntry* entry) {
  // The count drops under the lock, so no concurrent open can find the entry between zero and its
  // removal from the list.
  EnterCriticalSection(&g_DeviceAccess.interfaceListLock);
  if (--entry->referenceCount == 0) FreeInterface(entry);
  LeaveCriticalSection(&g_DeviceAccess.interfaceListLock);
}

}  // namespace

BOOL StoreDevicePath(DeviceInterfaceEntry* entry, const WCHAR* path) {
  const size_t length = path ? lstrlenW(path) : 0;
  // The terminator counts: a path of 255 characters fits, one of 256 is refused.
  if (length + 1 > kDevicePathChars) {
    entry->devicePath[0] = 0;
    return FALSE;
  }
  std::memcpy(entry->devicePath, path, length * sizeof(WCHAR));
  entry->devicePath[length] = 0;
  return TRUE;
}

void StartDeviceAccess() {
  // Nested starts only raise the count; each needs its own StopDeviceAccess.
  if (InterlockedIncrement(&g_DeviceAccess.references) != 1) return;
  InitializeCriticalSection(&g_DeviceAccess.recordListLock);
  InitializeCriticalSection(&g_DeviceAccess.interfaceListLock);
  g_DeviceAccess.records = nullptr;
  g_DeviceAccess.interfaces = nullptr;
}

void StopDeviceAccess() {
  if (InterlockedDecrement(&g_DeviceAccess.references) != 0) return;
  while (g_DeviceAccess.records) CloseDeviceRecord(g_DeviceAccess.records);
  // The records went first because closing one still uses its entry.
  EnterCriticalSection(&g_DeviceAccess.interfaceListLock);
  while (g_DeviceAccess.interfaces) FreeInterface(g_DeviceAccess.interfaces);
  LeaveCriticalSection(&g_DeviceAccess.interfaceListLock);
  DeleteCriticalSection(&g_DeviceAccess.recordListLock);
  DeleteCriticalSection(&g_DeviceAccess.interfaceListLock);
  if (g_DeviceAccess.notificationThread) {
    // WM_QUIT ends the thread's message loop, and the thread then destroys its window itself, as
    // Windows allows only the creating thread to do.
    if (!PostThreadMessageW(g_DeviceAccess.notificationThreadId, WM_QUIT, 0, 0))
      TerminateThread(g_DeviceAccess.notificationThread, 1);
    WaitForSingleObject(g_DeviceAccess.notificationThread, 30000);
    CloseHandle(g_DeviceAccess.notificationThread);
    g_DeviceAccess.notificationThread = nullptr;
    g_DeviceAccess.notificationThreadId = 0;
  }
}

DWORD OpenDeviceRecord(const GUID* interfaceGuid, DWORD automaticReopening, DeviceRecord** record) {
  *record = nullptr;
  EnterCriticalSection(&g_DeviceAccess.recordListLock);
  EnterCriticalSection(&g_DeviceAccess.interfaceListLock);
  DeviceInterfaceEntry* entry = ReferenceInterface(interfaceGuid);
  LeaveCriticalSection(&g_DeviceAccess.interfaceListLock);
  // Also the answer when no entry could be made, whatever the cause.
  DWORD result = ERROR_OUTOFMEMORY;
  auto* r = entry ? static_cast<DeviceRecord*>(
                        HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(DeviceRecord)))
                  : nullptr;
  if (r) {
    r->request.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!r->request.hEvent) {
      result = GetLastError();
      HeapFree(GetProcessHeap(), 0, r);
      r = nullptr;
    }
  }
  if (r) {
    InitializeCriticalSection(&r->lock);
    r->interfaceEntry = entry;
    r->automaticReopening = automaticReopening;
    Link(&g_DeviceAccess.records, r);
    *record = r;
    result = 0;
  } else if (entry) {
    // Gives back the reference taken above; otherwise the entry would outlive its last record.
    ReleaseInterface(entry);
  }
  LeaveCriticalSection(&g_DeviceAccess.recordListLock);
  return result;
}

void CloseDeviceRecord(DeviceRecord* record) {
  if (!record) return;
  EnterCriticalSection(&g_DeviceAccess.recordListLock);
  // Cleared before the close, so that the owner gets no callback for a record that is about to be
  // freed.
  record->openCallback = nullptr;
  record->closeCallback = nullptr;
  DeviceRecordClose(record, TRUE);
  CloseHandle(record->request.hEvent);
  DeleteCriticalSection(&record->lock);
  // The record stays in the list for a moment with its entry released; the record list's lock
  // keeps the notification thread from walking over it.
  ReleaseInterface(record->interfaceEntry);
  Unlink(&g_DeviceAccess.records, record);
  HeapFree(GetProcessHeap(), 0, record);
  LeaveCriticalSection(&g_DeviceAccess.recordListLock);
}
