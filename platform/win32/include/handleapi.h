/*
 * Declares the calling thread's last-error code and the calls that close or duplicate handles.
 */
#pragma once
#include "winnt.h"

DWORD GetLastError();
void SetLastError(DWORD error);
BOOL CloseHandle(HANDLE handle);
BOOL DuplicateHandle(HANDLE source_process, HANDLE source, HANDLE target_process, LPHANDLE target,
                     DWORD access, BOOL inherit, DWORD options);
#define DUPLICATE_CLOSE_SOURCE 0x00000001
/* With this option DuplicateHandle ignores its access argument. */
#define DUPLICATE_SAME_ACCESS 0x00000002
