// The device-access layer as the channel library and the engine's platform services call it:
// records that open a device of an interface class for overlapped I/O, follow its arrival and
// removal, and run requests with time-outs and a cancel event.
#pragma once
#include <windows.h>

struct DeviceInterfaceEntry;
struct DeviceRecord;
using DeviceRecordCallback = void (*)(DeviceRecord* record, void* argument);

struct DeviceRecord {
  CRITICAL_SECTION lock;  // held while the handle starts a request, never across a wait
  DeviceInterfaceEntry* interfaceEntry;  // not "interface", a macro of the Windows headers
  HANDLE handle;
  HANDLE handleNotification;  // HDEVNOTIFY
  DWORD automaticReopening;
  DWORD closed;
  OVERLAPPED request;  // its event is manual-reset
  HANDLE cancelEvent;  // ends every wait of the record when set
  DeviceRecordCallback openCallback;
  void* openArgument;
  DeviceRecordCallback closeCallback;
  void* closeArgument;
  DeviceRecord* next;
  DeviceRecord* previous;
};

void StartDeviceAccess();
void StopDeviceAccess();
DWORD OpenDeviceRecord(const GUID* interfaceGuid, DWORD automaticReopening, DeviceRecord** record);
void CloseDeviceRecord(DeviceRecord* record);
// On 0 the record's lock is held and the caller leaves it.
DWORD DeviceRecordAcquire(DeviceRecord* record, HANDLE* handle);
DWORD DeviceRecordWrite(DeviceRecord* record, const void* buffer, DWORD length, DWORD* written);
DWORD DeviceRecordIoControl(DeviceRecord* record, DWORD code, const void* input, DWORD inputSize,
                            void* output, DWORD outputSize, DWORD* returned);
// Waits for the record's request up to the time-out (INFINITE: no limit); cancels it when the
// cancel event or the time-out ends the wait. Answers 0 or the request's error.
DWORD DeviceRecordWait(DeviceRecord* record, DWORD* bytes, DWORD timeoutMs);
