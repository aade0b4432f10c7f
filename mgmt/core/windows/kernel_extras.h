// What the core driver takes from the kernel that mingw-w64's <ntddk.h> lacks or keeps elsewhere
// (<ntifs.h>, <wdmguid.h>, <wmistr.h>): the driver's Windows build includes this ahead of each of
// its files. IoCancelFileIo comes from a second import library of the kernel (kernel_extras.def).
#pragma once
#include <ntddk.h>
// Every file defines the notification GUIDs it uses; the linker keeps one of each.
#include <initguid.h>
#include <wdmguid.h>
#include <wmistr.h>

extern "C" {
__declspec(dllimport) NTSTATUS NTAPI
    ZwCreateEvent(PHANDLE EventHandle, ACCESS_MASK DesiredAccess,
                  POBJECT_ATTRIBUTES ObjectAttributes, EVENT_TYPE EventType, BOOLEAN InitialState);
__declspec(dllimport) NTSTATUS NTAPI ZwClearEvent(HANDLE EventHandle);
__declspec(dllimport) NTSTATUS NTAPI
    ZwWaitForSingleObject(HANDLE Handle, BOOLEAN Alertable, PLARGE_INTEGER Timeout);
__declspec(dllimport) NTSTATUS NTAPI IoCancelFileIo(PFILE_OBJECT FileObject);
// The stop code and its four parameters of the bug check in progress.
__declspec(dllimport) extern ULONG_PTR KiBugCheckData[5];
}

#ifndef WMIGUID_QUERY
// <wmistr.h> gives the WMI block access rights to user mode only.
#define WMIGUID_QUERY 0x0001
#endif

#ifndef KeMemoryBarrier
// On x64 mingw-w64 gives only the 32-bit form; a full fence orders the same.
#define KeMemoryBarrier() __sync_synchronize()
#endif
