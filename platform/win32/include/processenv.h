// Environment variables, command line, current directory and standard handles of the process.
//
// The Windows environment of a process is its host environment, with names matched without
// regard to case, except the variables that belong to the machine (SystemRoot, windir,
// SystemDrive, TEMP, TMP, Path, ComSpec, ProgramFiles, ...): those come from the machine
// (its description's [environment] section overrides the defaults) unless a Windows program set
// them, and never disturb the host's own TEMP or PATH.
#pragma once
#include "winnt.h"

DWORD GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize);
DWORD GetEnvironmentVariableA(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize);
// A null value removes the variable.
BOOL SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue);
BOOL SetEnvironmentVariableA(LPCSTR lpName, LPCSTR lpValue);
// Replaces each %NAME% of a defined variable; the result's size counts the terminating zero.
DWORD ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize);
DWORD ExpandEnvironmentStringsA(LPCSTR lpSrc, LPSTR lpDst, DWORD nSize);
// "NAME=value\0...\0\0"; free with FreeEnvironmentStringsW.
LPWSTR GetEnvironmentStringsW();
BOOL FreeEnvironmentStringsW(LPWSTR penv);

// The Windows command line the machine started the program with (SIM_COMMAND_LINE), else one
// built from the host arguments.
LPWSTR GetCommandLineW();
LPSTR GetCommandLineA();

// Per process; starts at the folder the machine started the program in, else C:\.
DWORD GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer);
DWORD GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer);
BOOL SetCurrentDirectoryW(LPCWSTR lpPathName);
BOOL SetCurrentDirectoryA(LPCSTR lpPathName);

#define STD_INPUT_HANDLE ((DWORD)-10)
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define STD_ERROR_HANDLE ((DWORD)-12)
// The host's standard streams as handles that ReadFile and WriteFile accept.
HANDLE GetStdHandle(DWORD nStdHandle);
