// The device-access layer's own parts: the interface entries, the process-wide state, the
// notification window and the steps that the callers of device_access.h do not make themselves.
#pragma once
#include <windows.h>
#include <dbt.h>

#include "device_access.h"

// Longest device path kept, terminator included; a longer interface path is refused (a cut one
// could name another device).
inline constexpr DWORD kDevicePathChars = 256;

// One per interface class in use, shared by the records on that class.
struct DeviceInterfaceEntry {
  LONG referenceCount;        // records using the entry (under the interface lock)
  const GUID* interfaceGuid;  // the caller's GUID, not copied
  HDEVNOTIFY interfaceNotification;
  WCHAR devicePath[kDevicePathChars];  // first present device of the class; empty when none
  DeviceInterfaceEntry* next;
  DeviceInterfaceEntry* previous;
};

struct DeviceAccessState {
  LONG references;
  CRITICAL_SECTION recordListLock;
  DeviceRecord* records;
  CRITICAL_SECTION interfaceListLock;
  DeviceInterfaceEntry* interfaces;
  HWND window;
  DWORD notificationFlags;  // DEVICE_NOTIFY_WINDOW_HANDLE
  HANDLE notificationThread;
  DWORD notificationThreadId;
};

extern DeviceAccessState g_DeviceAccess;

// Starts the notification window's thread unless it runs, and waits until its window is ready
// or the thread has ended (its handle is then closed and forgotten). TRUE when the window exists.
BOOL StartDeviceNotificationWindow();

DWORD DeviceRecordOpen(DeviceRecord* record);
void DeviceRecordClose(DeviceRecord* record, BOOL unregisterNotification);

// Copies a device path into an entry: FALSE (and an empty path) when it does not fit.
BOOL StoreDevicePath(DeviceInterfaceEntry* entry, const WCHAR* path);

DWORD WINAPI DeviceNotificationThread(LPVOID readyEvent);
LRESULT CALLBACK DeviceNotificationWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
DWORD HandleDeviceChange(WPARAM eventCode, const DEV_BROADCAST_HDR* broadcast);
