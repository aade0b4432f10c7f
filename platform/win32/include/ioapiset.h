// DeviceIoControl: requests to the device behind a handle that CreateFile opened.
#pragma once
#include "minwinbase.h"
#include "winnt.h"

// Sends an I/O control request. Requests whose code asks for read or write access fail with
// ERROR_ACCESS_DENIED on a handle opened without it; a handle that is not a device answers
// ERROR_INVALID_HANDLE (or ERROR_INVALID_FUNCTION for a file); otherwise the device's own error.
// Always completes before it returns; with an OVERLAPPED the result is also stored there.
BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                     LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                     LPOVERLAPPED lpOverlapped);
// The result of a completed transfer with an OVERLAPPED (every transfer here is complete).
BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped,
                         LPDWORD lpNumberOfBytesTransferred, BOOL bWait);
BOOL CancelIo(HANDLE hFile);
