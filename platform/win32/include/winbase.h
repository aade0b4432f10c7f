// Event log, FormatMessage, and the remaining base calls.
#pragma once
#include "winnt.h"

// ---------------------------------------------------------------------------------------------
// Event log (RegisterEventSourceW, ReportEventW, DeregisterEventSource)
// ---------------------------------------------------------------------------------------------
// Entries go to the machine's event log, numbered in order; a source writes to the log it is
// registered under in HKLM\System\CurrentControlSet\Services\EventLog, else to "Application".
#define EVENTLOG_SUCCESS 0x0000
#define EVENTLOG_ERROR_TYPE 0x0001
#define EVENTLOG_WARNING_TYPE 0x0002
#define EVENTLOG_INFORMATION_TYPE 0x0004
#define EVENTLOG_AUDIT_SUCCESS 0x0008
#define EVENTLOG_AUDIT_FAILURE 0x0010

// The local computer only (null, "", "." or its name). The handle is closed by DeregisterEventSource.
HANDLE RegisterEventSourceW(LPCWSTR lpUNCServerName, LPCWSTR lpSourceName);
HANDLE RegisterEventSourceA(LPCSTR lpUNCServerName, LPCSTR lpSourceName);
BOOL DeregisterEventSource(HANDLE hEventLog);
// lpUserSid is a PSID; it is not recorded.
BOOL ReportEventW(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID, PVOID lpUserSid, WORD wNumStrings,
                  DWORD dwDataSize, LPCWSTR* lpStrings, LPVOID lpRawData);
BOOL ReportEventA(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID, PVOID lpUserSid, WORD wNumStrings,
                  DWORD dwDataSize, LPCSTR* lpStrings, LPVOID lpRawData);


// ---------------------------------------------------------------------------------------------
// Messages, errors and the remaining base calls (FormatMessageW, LocalFree, ...)
// ---------------------------------------------------------------------------------------------

