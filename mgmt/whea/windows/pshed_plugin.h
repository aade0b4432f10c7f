// The platform error handling records and the platform-specific hardware error driver's plug-in
// interface, which mingw-w64's <ntddk.h> lacks (the system's own kernel headers give them), and
// the Plug and Play notification GUIDs it keeps in <wdmguid.h>: the plug-in's Windows build takes
// them from here, included ahead of each of its files.
#pragma once
#include <ntddk.h>
// Every file defines the notification GUIDs it uses; the linker keeps one of each.
#include <initguid.h>
#include <wdmguid.h>

#include "pshed_plugin_types.h"

extern "C" {
__declspec(dllimport) NTSTATUS NTAPI
    PshedRegisterPlugin(PWHEA_PSHED_PLUGIN_REGISTRATION_PACKET Packet);
__declspec(dllimport) PVOID NTAPI PshedAllocateMemory(ULONG Size);
__declspec(dllimport) VOID NTAPI PshedFreeMemory(PVOID Address);
}
