// Windows Installer: the handle type and the handle calls that custom actions use.
#pragma once
#include "winnt.h"
#include "winerror.h"

// A handle of the installer (here: a custom action's session). 32 bits, as on Windows.
typedef DWORD MSIHANDLE;

// Releases a handle the installer gave; ERROR_INVALID_HANDLE for one it did not.
UINT MsiCloseHandle(MSIHANDLE hAny);

#ifndef ERROR_INSTALL_FAILURE
#define ERROR_INSTALL_FAILURE 1603
#endif
#ifndef ERROR_UNKNOWN_PROPERTY
#define ERROR_UNKNOWN_PROPERTY 1608
#endif
#ifndef ERROR_FUNCTION_NOT_CALLED
#define ERROR_FUNCTION_NOT_CALLED 1626
#endif
