// Events of the source "KavrelMonitor": the life of the process and its services. Console mode
// writes none.
#pragma once
#include <windows.h>

inline constexpr DWORD kEventProcessStarted = 0x41010001;
inline constexpr DWORD kEventProcessEnded = 0x41010002;
inline constexpr DWORD kEventInitFailed = 0xC1010003;  // insertion: the service name
inline constexpr DWORD kEventDispatcherFailed = 0xC1010004;
inline constexpr DWORD kEventException = 0xC1010005;  // insertion: the code, "%08X"

// One event; with a format its printed text is the one insertion string.
void ReportMonitorEvent(WORD eventType, DWORD eventId, const WCHAR* format, ...);
