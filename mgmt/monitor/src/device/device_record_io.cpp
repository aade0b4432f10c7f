// A record's handle: opening and closing it, and the requests started on it. A record's lock is
// held while the handle starts a request or is opened or closed, never during a wait, so that a
// removal can close the handle under a pending request.
#include <cstring>

#include "device_layer.h"

namespace {

constexpr DWORD kWriteTimeoutMs = 30000;

// The class's current device path, copied under the interface list's lock: the notification
// window's thread rewrites it when the device goes or comes. Lock order: a record's lock, then
// the interface list's.
void CurrentDevicePath(const DeviceRecord* record, WCHAR (&path)[kDevicePathChars]) {
  EnterCriticalSection(&g_DeviceAccess.interfaceListLock);
  std::memcpy(path, record->interfaceEntry->devicePath, sizeof path);
  LeaveCriticalSection(&g_DeviceAccess.interfaceListLock);
}

}  // namespace

DWORD DeviceRecordAcquire(DeviceRecord* record, HANDLE* handle) {
  EnterCriticalSection(&record->lock);
  DWORD result = 0;
  if (!record->handle) {
    WCHAR path[kDevicePathChars];
    CurrentDevicePath(record, path);
    if (path[0] == 0)
      result = ERROR_FILE_NOT_FOUND;
    else if (record->closed && !record->automaticReopening)
      result = ERROR_FILE_INVALID;
    else
      result = DeviceRecordOpen(record);
  }
  if (result != 0) {
    LeaveCriticalSection(&record->lock);
    return result;
  }
  if (handle) *handle = record->handle;
  return 0;
}

DWORD DeviceRecordOpen(DeviceRecord* record) {
  EnterCriticalSection(&record->lock);
  DeviceRecordClose(record, TRUE);
  DWORD result = 0;
  WCHAR path[kDevicePathChars];
  CurrentDevicePath(record, path);
  HANDLE handle =
      CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    result = GetLastError();
  } else {
    DEV_BROADCAST_HANDLE filter = {};
    filter.dbch_size = sizeof(filter);
    filter.dbch_devicetype = DBT_DEVTYP_HANDLE;
    filter.dbch_handle = handle;
    HDEVNOTIFY notification = g_DeviceAccess.window
                                  ? RegisterDeviceNotificationW(g_DeviceAccess.window, &filter,
                                                                g_DeviceAccess.notificationFlags)
                                  : nullptr;
    if (!notification) {
      result = g_DeviceAccess.window ? GetLastError() : ERROR_INVALID_WINDOW_HANDLE;
      CloseHandle(handle);
    } else {
      record->handle = handle;
      record->handleNotification = notification;
      record->closed = 0;
      if (record->openCallback) record->openCallback(record, record->openArgument);
    }
  }
  LeaveCriticalSection(&record->lock);
  return result;
}

void DeviceRecordClose(DeviceRecord* record, BOOL unregisterNotification) {
  EnterCriticalSection(&record->lock);
  if (record->handle) {
    CloseHandle(record->handle);
    record->handle = nullptr;
    record->closed = 1;
    if (record->closeCallback) record->closeCallback(record, record->closeArgument);
  }
  if (unregisterNotification && record->handleNotification) {
    UnregisterDeviceNotification(static_cast<HDEVNOTIFY>(record->handleNotification));
    record->handleNotification = nullptr;
  }
  LeaveCriticalSection(&record->lock);
}

DWORD DeviceRecordWrite(DeviceRecord* record, const void* buffer, DWORD length, DWORD* written) {
  *written = 0;
  ResetEvent(record->request.hEvent);
  HANDLE handle = nullptr;
  if (DWORD error = DeviceRecordAcquire(record, &handle)) return error;
  DWORD result = WriteFile(handle, buffer, length, nullptr, &record->request) ? ERROR_IO_PENDING
                                                                              : GetLastError();
  LeaveCriticalSection(&record->lock);
  // A request that finished at once is waited for as well: the wait finds it done, with its count.
  if (result != ERROR_IO_PENDING) return result;
  return DeviceRecordWait(record, written, kWriteTimeoutMs);
}

DWORD DeviceRecordIoControl(DeviceRecord* record, DWORD code, const void* input, DWORD inputSize,
                            void* output, DWORD outputSize, DWORD* returned) {
  DWORD ignored = 0;
  if (!returned) returned = &ignored;
  *returned = 0;
  ResetEvent(record->request.hEvent);
  HANDLE handle = nullptr;
  if (DWORD error = DeviceRecordAcquire(record, &handle)) return error;
  DWORD result = DeviceIoControl(handle, code, const_cast<void*>(input), inputSize, output,
                                 outputSize, nullptr, &record->request)
                     ? ERROR_IO_PENDING
                     : GetLastError();
  LeaveCriticalSection(&record->lock);
  if (result != ERROR_IO_PENDING) return result;
  return DeviceRecordWait(record, returned, INFINITE);
}

DWORD DeviceRecordWait(DeviceRecord* record, DWORD* bytes, DWORD timeoutMs) {
  HANDLE events[2] = {record->request.hEvent, record->cancelEvent};
  const DWORD wait = WaitForMultipleObjects(record->cancelEvent ? 2 : 1, events, FALSE, timeoutMs);
  if (wait != WAIT_OBJECT_0) {
    HANDLE handle = nullptr;
    if (DeviceRecordAcquire(record, &handle) == 0) {
      CancelIo(handle);
      LeaveCriticalSection(&record->lock);
    }
  }
  // A handle that a removal closed meanwhile makes the request's answer an error.
  EnterCriticalSection(&record->lock);
  HANDLE handle = record->handle ? record->handle : INVALID_HANDLE_VALUE;
  LeaveCriticalSection(&record->lock);
  DWORD count = 0;
  DWORD result = GetOverlappedResult(handle, &record->request, &count, TRUE) ? 0 : GetLastError();
  if (bytes) *bytes = count;
  return result;
}
