// The device-access layer as the channel library's and engine's tests need it: records that open
// the first present device of an interface class for overlapped I/O and run requests with
// time-outs and a cancel event. It follows no arrival or removal (the service's own layer does).
#include <cstdlib>
#include <cstring>

#include <setupapi.h>

#include "chif_channel.h"
#include "device/device_access.h"

// An empty path is the sign that no device was found. DeviceRecordAcquire tests path[0] for it and
// answers ERROR_FILE_NOT_FOUND.
struct DeviceInterfaceEntry {
  WCHAR path[256];
};

namespace {

// Tries the interface list first and then the channel driver's fixed name, leaving the path empty
// when both fail. Nothing is returned, so the caller has to look at path[0].
void ResolvePath(const GUID* guid, DeviceInterfaceEntry* entry) {
  entry->path[0] = 0;
  HDEVINFO set =
      SetupDiGetClassDevsW(guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set != INVALID_HANDLE_VALUE) {
    SP_DEVICE_INTERFACE_DATA data = {};
    data.cbSize = sizeof data;
    DWORD size = 0;
    if (SetupDiEnumDeviceInterfaces(set, nullptr, guid, 0, &data)) {
      // With no buffer this call cannot deliver the path. It is made only to learn the size in
      // bytes that the second call needs.
      SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &size, nullptr);
      auto* detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(calloc(1, size + 8));
      if (detail) {
        // cbSize names the fixed structure's size, not the allocated one, and SetupAPI rejects the
        // call when it differs.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (SetupDiGetDeviceInterfaceDetailW(set, &data, detail, size, nullptr, nullptr)) {
          // Copies at most 255 characters, so the terminator written after them still fits the
          // array of 256.
          size_t n = 0;
          while (detail->DevicePath[n] && n + 1 < 256) ++n;
          memcpy(entry->path, detail->DevicePath, n * sizeof(WCHAR));
          entry->path[n] = 0;
        }
        free(detail);
      }
    }
    SetupDiDestroyDeviceInfoList(set);
  }
  if (entry->path[0]) return;
  // The channel driver's device by its name when the interface list does not show it.
  HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(chif::kDevicePath), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  // This handle only proved that the name opens. The record opens its own later with
  // FILE_FLAG_OVERLAPPED, which this one lacks.
  CloseHandle(h);
  memcpy(entry->path, chif::kDevicePath, sizeof chif::kDevicePath);
}

}  // namespace

void StartDeviceAccess() {}
void StopDeviceAccess() {}

// Looks the path up once and leaves the device closed until the first request. Success therefore
// does not mean that a device exists. The caller ends the record with CloseDeviceRecord.
DWORD OpenDeviceRecord(const GUID* guid, DWORD automaticReopening, DeviceRecord** out) {
  auto* record = static_cast<DeviceRecord*>(calloc(1, sizeof(DeviceRecord)));
  auto* entry = static_cast<DeviceInterfaceEntry*>(calloc(1, sizeof(DeviceInterfaceEntry)));
  if (!record || !entry) {
    free(record);
    free(entry);
    return ERROR_OUTOFMEMORY;
  }
  ResolvePath(guid, entry);
  record->interfaceEntry = entry;
  record->automaticReopening = automaticReopening;
  // Manual-reset, so the signal that ends the wait in DeviceRecordWait is still set when
  // GetOverlappedResult looks at it. The request functions reset it before each use.
  record->request.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  InitializeCriticalSection(&record->lock);
  *out = record;
  return 0;
}

void CloseDeviceRecord(DeviceRecord* record) {
  if (!record) return;
  // The handle is null when no request ever opened the device.
  if (record->handle) CloseHandle(record->handle);
  CloseHandle(record->request.hEvent);
  DeleteCriticalSection(&record->lock);
  free(record->interfaceEntry);
  free(record);
}

// On success the record's lock is still held and the caller must leave it. On failure it has
// already been left. The opened handle is kept in the record for later requests.
DWORD DeviceRecordAcquire(DeviceRecord* record, HANDLE* handle) {
  EnterCriticalSection(&record->lock);
  if (!record->handle) {
    if (!record->interfaceEntry->path[0]) {
      LeaveCriticalSection(&record->lock);
      return ERROR_FILE_NOT_FOUND;
    }
    HANDLE h = CreateFileW(record->interfaceEntry->path, GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      LeaveCriticalSection(&record->lock);
      return error;
    }
    record->handle = h;
  }
  *handle = record->handle;
  return 0;
}

// Waits for the request just started, and cancels it on a time-out or a cancel event. CancelIo
// reaches only I/O issued by the calling thread, so this has to run on the thread that started the
// request.
DWORD DeviceRecordWait(DeviceRecord* record, DWORD* bytes, DWORD timeoutMs) {
  HANDLE events[2] = {record->request.hEvent, record->cancelEvent};
  // The request's event comes first because the lowest signalled index is returned: a request that
  // completed as the cancel event was set counts as completed.
  DWORD r = WaitForMultipleObjects(record->cancelEvent ? 2 : 1, events, FALSE, timeoutMs);
  HANDLE handle = nullptr;
  if (r != WAIT_OBJECT_0 && DeviceRecordAcquire(record, &handle) == 0) {
    CancelIo(handle);
    LeaveCriticalSection(&record->lock);
  }
  if (!record->handle) return ERROR_OPERATION_ABORTED;
  DWORD n = 0;
  // Waits without limit even after a cancel, since the driver may use the buffer and the
  // OVERLAPPED until the request has ended. A request that finished before the cancel reached it
  // still returns its count.
  if (!GetOverlappedResult(record->handle, &record->request, &n, TRUE)) return GetLastError();
  if (bytes) *bytes = n;
  return 0;
}

// Uses the record's single OVERLAPPED, so a record carries one request at a time. The lock covers
// starting the write, not waiting for it.
DWORD DeviceRecordWrite(DeviceRecord* record, const void* buffer, DWORD length, DWORD* written) {
  *written = 0;
  ResetEvent(record->request.hEvent);
  HANDLE handle = nullptr;
  DWORD error = DeviceRecordAcquire(record, &handle);
  if (error) return error;
  DWORD n = 0;
  error = WriteFile(handle, buffer, length, &n, &record->request) ? 0 : GetLastError();
  LeaveCriticalSection(&record->lock);
  if (error == 0) error = ERROR_IO_PENDING;  // collect the count through the request
  if (error != ERROR_IO_PENDING) return error;
  return DeviceRecordWait(record, written, 30000);
}

DWORD DeviceRecordIoControl(DeviceRecord* record, DWORD code, const void* input, DWORD inputSize,
                            void* output, DWORD outputSize, DWORD* returned) {
  if (returned) *returned = 0;
  ResetEvent(record->request.hEvent);
  HANDLE handle = nullptr;
  DWORD error = DeviceRecordAcquire(record, &handle);
  if (error) return error;
  DWORD n = 0;
  error = DeviceIoControl(handle, code, const_cast<void*>(input), inputSize, output, outputSize, &n,
                          &record->request)
              ? 0
              : GetLastError();
  LeaveCriticalSection(&record->lock);
  // Immediate success also sets the event and fills the OVERLAPPED, so both outcomes take the same
  // way through DeviceRecordWait.
  if (error == 0) error = ERROR_IO_PENDING;
  if (error != ERROR_IO_PENDING) return error;
  // With no time limit, only completion or the record's cancel event ends this wait.
  return DeviceRecordWait(record, returned, INFINITE);
}
