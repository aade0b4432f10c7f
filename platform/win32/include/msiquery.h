// Windows Installer: what a custom action reads from its session.
//
// The session is the one the installer's custom-action host (sim/standins/msi_host.h) opened for
// the action, with the properties it was given. "msi.dll" exports MsiGetPropertyW by name and by
// its ordinal, 74.
#pragma once
#include "msi.h"

// Copies the property's value with its terminating zero into szValueBuf, whose size
// *pcchValueBuf gives in characters, and sets *pcchValueBuf to the value's length without the
// terminator. A buffer too small for value and terminator (also a null buffer) gets ERROR_MORE_DATA
// with that length (what fits is copied, terminated). A property the session does not hold
// answers ERROR_UNKNOWN_PROPERTY: the host keeps "set to an empty value" apart from "not given".
// ERROR_INVALID_HANDLE for a handle that is not a session, ERROR_INVALID_PARAMETER for a null
// name or a null size.
UINT MsiGetPropertyW(MSIHANDLE hInstall, LPCWSTR szName, LPWSTR szValueBuf, DWORD* pcchValueBuf);
