// The device-access layer: finds a device by its interface class, opens it for overlapped I/O,
// runs writes and I/O control requests with time-outs and cancel events, and follows Plug and
// Play through a hidden notification window (closing a device when its removal is asked for or
// happens, reopening it when it comes back). Process-wide and reference counted.
#pragma once
#include <windows.h>
#include <dbt.h>

// Longest device path kept, terminator included; a longer interface path is refused.
constexpr DWORD kDevicePathChars = 256;

struct DeviceListLinks {
  void* next;
  void* previous;
};

// One per interface class in use, shared by the records on that class.
struct DeviceInterfaceEntry {
  LONG reference_count;  // records using the entry (under the interface lock)
  const GUID* interface_guid;  // the caller's GUID, not copied
  HDEVNOTIFY interface_notification;
  WCHAR device_path[kDevicePathChars];  // first present device of the class; empty when none
  DeviceListLinks links;
};

struct DeviceRecord;
typedef void (*DeviceRecordCallback)(DeviceRecord* record, void* argument);

// One per opener of a device.
struct DeviceRecord {
  CRITICAL_SECTION lock;  // held while the handle starts a request or is opened or closed
  DeviceInterfaceEntry* interface_entry;
  HANDLE handle;  // open device, or null
  HDEVNOTIFY handle_notification;
  DWORD automatic_reopening;  // the device may be opened again after its handle was closed
  DWORD closed;               // set on every close of an open handle, cleared on open
  OVERLAPPED request;         // its event is manual-reset, made with the record
  HANDLE cancel_event;        // ends every wait of the record when set; may be null
  DeviceRecordCallback open_callback;
  void* open_argument;
  DeviceRecordCallback close_callback;
  void* close_argument;
  DeviceListLinks links;
};

// Take and release a reference on the layer (the first initialises it, the last closes every
// record and entry and ends the notification thread).
void StartDeviceAccess();
void StopDeviceAccess();

// Starts the notification window's thread unless it runs, and waits until its window is ready
// or the thread has ended. True when the window exists.
BOOL StartDeviceNotificationWindow();

// 0, ERROR_OUTOFMEMORY (14) when the interface entry or the record cannot be made (no
// notification window among the reasons), or CreateEvent's error.
DWORD OpenDeviceRecord(const GUID* interface_guid, DWORD automatic_reopening,
                       DeviceRecord** out_record);
void CloseDeviceRecord(DeviceRecord* record);

// On 0 the record's lock is held and *handle (when asked for) is the open device: the caller
// starts its request and leaves record->lock. ERROR_FILE_NOT_FOUND without a device,
// ERROR_FILE_INVALID when the handle was closed and the record does not reopen.
DWORD DeviceRecordAcquire(DeviceRecord* record, HANDLE* handle);
DWORD DeviceRecordOpen(DeviceRecord* record);
void DeviceRecordClose(DeviceRecord* record, BOOL unregister_notification);

// Writes wait at most 30 seconds; I/O control requests until they complete or the cancel event
// is set. A request cut short is cancelled and answers ERROR_OPERATION_ABORTED.
DWORD DeviceRecordWrite(DeviceRecord* record, const void* buffer, DWORD length,
                        DWORD* bytes_written);
DWORD DeviceRecordIoControl(DeviceRecord* record, DWORD code, const void* input, DWORD input_size,
                            void* output, DWORD output_size, DWORD* bytes_returned);

// Waits for the request started on record->request (for a read started after an acquire too):
// the result (0 or the error) is returned and stored in *result; *bytes gets the count.
DWORD DeviceRecordWait(DeviceRecord* record, DWORD* bytes, DWORD timeout_ms, DWORD* result);

// The notification window's thread (argument: the ready event), its window procedure and the
// handling of one WM_DEVICECHANGE broadcast (always 0).
DWORD WINAPI DeviceNotificationThread(LPVOID ready_event);
LRESULT CALLBACK DeviceNotificationWndProc(HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam);
DWORD HandleDeviceChange(WPARAM event_code, const DEV_BROADCAST_HDR* broadcast);
