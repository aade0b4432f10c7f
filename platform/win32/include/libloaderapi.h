// Modules: the program's own file name, libraries loaded from the machine's file system and the
// functions they export.
//
// An HMODULE is the address at which the module's image is loaded, as on Windows. Libraries are
// this system's own shared libraries (ELF files) copied into the machine's file system; their
// exports are `extern "C"` functions, found by name. The system's own libraries ("SetupAPI.dll",
// "msi.dll", ...) are part of the platform layer: they load by file name (or by a path into the
// system folder) without a file, stay loaded, and export by name and, where Windows fixes one, by
// ordinal (MAKEINTRESOURCEA(n) as the name). A test makes one of their exports missing, as on an
// older system, with the fault "GetProcAddress:<name>".
#pragma once
#include "winnt.h"

// Windows declares these as returning INT_PTR; void(void) is the function type that compilers
// let callers cast to any other function type without a warning, which is all they are used for.
typedef void (*FARPROC)(void);
typedef void (*NEARPROC)(void);

// The program's Windows path (SIM_IMAGE_PATH when the machine started it, else the host file's
// place in the machine's file system, else "C:\HostPrograms\<name>"). A buffer that is too small
// receives the truncated path with its terminating zero, the result is nSize and the last error
// ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
// Null: the program itself. A name is matched against the file names of the loaded modules
// (".dll" is added to a name without extension).
HMODULE GetModuleHandleW(LPCWSTR lpModuleName);
HMODULE GetModuleHandleA(LPCSTR lpModuleName);

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004
BOOL GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule);

// Reasons of a library's entry point: an exported `extern "C" BOOL DllMain(HINSTANCE, DWORD,
// LPVOID)`, called when LoadLibrary first loads the library (FALSE unloads it again and fails the
// load with ERROR_DLL_INIT_FAILED) and when FreeLibrary drops the last reference.
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// A bare file name is searched for in the program's folder, the system folder, the Windows
// folder and the current folder.
HMODULE LoadLibraryW(LPCWSTR lpLibFileName);
HMODULE LoadLibraryA(LPCSTR lpLibFileName);
#define DONT_RESOLVE_DLL_REFERENCES 0x00000001
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
HMODULE LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
BOOL FreeLibrary(HMODULE hLibModule);
