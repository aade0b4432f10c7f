// Conversions between FILETIME and SYSTEMTIME, and the DOS date and time of archives.
#pragma once
#include "winnt.h"
#include "sysinfoapi.h"

// Years 1601 to 30827; FALSE with ERROR_INVALID_PARAMETER for a record out of range.
BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);
// DOS dates: bits 15-9 years since 1980, 8-5 month, 4-0 day; times: bits 15-11 hours, 10-5
// minutes, 4-0 seconds / 2. FALSE with ERROR_INVALID_PARAMETER for a date or time out of range.
BOOL DosDateTimeToFileTime(WORD wFatDate, WORD wFatTime, LPFILETIME lpFileTime);
BOOL FileTimeToDosDateTime(const FILETIME* lpFileTime, LPWORD lpFatDate, LPWORD lpFatTime);
