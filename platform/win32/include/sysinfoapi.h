// System information, version, tick count, memory status.
#pragma once
#include "winnt.h"

// ---------------------------------------------------------------------------------------------
// Version, processor, memory, tick count
// ---------------------------------------------------------------------------------------------
// What the machine's description says ([os] major, minor, build, platform, csd, sp_major,
// sp_minor, suite, product_type, product_info, server_r2, architecture, wow64; [processor] count, level, revision;
// [memory] size, available). Times run on the machine clock (sim/machine/clock.h).

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

#define VER_NT_WORKSTATION 0x0000001
#define VER_NT_DOMAIN_CONTROLLER 0x0000002
#define VER_NT_SERVER 0x0000003

typedef struct _OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
} OSVERSIONINFOA, *POSVERSIONINFOA, *LPOSVERSIONINFOA;
static_assert(sizeof(OSVERSIONINFOA) == 148);

typedef struct _OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
} OSVERSIONINFOW, *POSVERSIONINFOW, *LPOSVERSIONINFOW;
static_assert(sizeof(OSVERSIONINFOW) == 276);

typedef struct _OSVERSIONINFOEXA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
} OSVERSIONINFOEXA, *POSVERSIONINFOEXA, *LPOSVERSIONINFOEXA;
static_assert(sizeof(OSVERSIONINFOEXA) == 156);

typedef struct _OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
} OSVERSIONINFOEXW, *POSVERSIONINFOEXW, *LPOSVERSIONINFOEXW;
static_assert(sizeof(OSVERSIONINFOEXW) == 284);

// The record's dwOSVersionInfoSize must be the size of the plain or the EX record, else the call
// fails with ERROR_INSUFFICIENT_BUFFER.
BOOL GetVersionExA(LPOSVERSIONINFOA version_information);
BOOL GetVersionExW(LPOSVERSIONINFOW version_information);
// Low byte major version, next byte minor version, high word the build (bit 31 set off NT).
DWORD GetVersion();

#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_ARM 5
#define PROCESSOR_ARCHITECTURE_IA64 6
#define PROCESSOR_ARCHITECTURE_AMD64 9
#define PROCESSOR_ARCHITECTURE_IA32_ON_WIN64 10
#define PROCESSOR_ARCHITECTURE_ARM64 12
#define PROCESSOR_ARCHITECTURE_UNKNOWN 0xFFFF

#define PROCESSOR_INTEL_386 386
#define PROCESSOR_INTEL_486 486
#define PROCESSOR_INTEL_PENTIUM 586
#define PROCESSOR_INTEL_IA64 2200
#define PROCESSOR_AMD_X8664 8664

typedef struct _SYSTEM_INFO {
  union {
    DWORD dwOemId;
    struct {
      WORD wProcessorArchitecture;
      WORD wReserved;
    };
  };
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
} SYSTEM_INFO, *LPSYSTEM_INFO;
static_assert(sizeof(SYSTEM_INFO) == 48);

// The system as this process sees it: a 32-bit process on 64-bit Windows ([os] wow64 = 1) sees
// an x86 system; GetNativeSystemInfo always answers the machine's own architecture.
void GetSystemInfo(LPSYSTEM_INFO system_info);
void GetNativeSystemInfo(LPSYSTEM_INFO system_info);
BOOL IsWow64Process(HANDLE process, PBOOL wow64_process);

// Product types of GetProductInfo (the ones this system tells apart).
#define PRODUCT_UNDEFINED 0x00000000
#define PRODUCT_ULTIMATE 0x00000001
#define PRODUCT_BUSINESS 0x00000006
#define PRODUCT_STANDARD_SERVER 0x00000007
#define PRODUCT_DATACENTER_SERVER 0x00000008
#define PRODUCT_SMALLBUSINESS_SERVER 0x00000009
#define PRODUCT_ENTERPRISE_SERVER 0x0000000A
#define PRODUCT_DATACENTER_SERVER_CORE 0x0000000C
#define PRODUCT_STANDARD_SERVER_CORE 0x0000000D
#define PRODUCT_ENTERPRISE_SERVER_CORE 0x0000000E
#define PRODUCT_WEB_SERVER 0x00000011
#define PRODUCT_SMALLBUSINESS_SERVER_PREMIUM 0x00000019
#define PRODUCT_PROFESSIONAL 0x00000030

// The product type of the machine's description ([os] product_info: a number; default
// PRODUCT_STANDARD_SERVER for a server product type, PRODUCT_PROFESSIONAL for a workstation),
// whatever version the caller names. FALSE with PRODUCT_UNDEFINED before Windows 6.0.
BOOL GetProductInfo(DWORD dwOSMajorVersion, DWORD dwOSMinorVersion, DWORD dwSpMajorVersion,
                    DWORD dwSpMinorVersion, PDWORD pdwReturnedProductType);

typedef struct _MEMORYSTATUSEX {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  DWORDLONG ullTotalPhys;
  DWORDLONG ullAvailPhys;
  DWORDLONG ullTotalPageFile;
  DWORDLONG ullAvailPageFile;
  DWORDLONG ullTotalVirtual;
  DWORDLONG ullAvailVirtual;
  DWORDLONG ullAvailExtendedVirtual;
} MEMORYSTATUSEX, *LPMEMORYSTATUSEX;
static_assert(sizeof(MEMORYSTATUSEX) == 64);

// dwLength must be sizeof(MEMORYSTATUSEX), else ERROR_INVALID_PARAMETER.
BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX buffer);

typedef struct _SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;
static_assert(sizeof(SYSTEMTIME) == 16);

// Milliseconds of machine time since the machine started; the 32-bit form wraps after 49.7 days.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
void GetSystemTime(LPSYSTEMTIME system_time);
void GetLocalTime(LPSYSTEMTIME local_time);
void GetSystemTimeAsFileTime(LPFILETIME system_time_as_file_time);
void GetSystemTimePreciseAsFileTime(LPFILETIME system_time_as_file_time);

// ---------------------------------------------------------------------------------------------
// Firmware tables
// ---------------------------------------------------------------------------------------------
// Provider signatures are four characters read as a big-endian number ('RSMB', 'ACPI', 'FIRM').
// 'RSMB' (table ID 0): the raw SMBIOS data {Used20CallingMethod, SMBIOSMajorVersion,
// SMBIOSMinorVersion, DmiRevision, DWORD Length} followed by the structure table. 'ACPI': the table
// whose signature the ID holds (first character in the low byte). 'FIRM': 0x20000 bytes of the
// BIOS area at 0xC0000 or 0xE0000.
// Returns the bytes copied; without a buffer or with one too small, copies nothing and returns the
// size needed (last error ERROR_INSUFFICIENT_BUFFER); 0 when there is no such table
// (ERROR_NOT_FOUND) or the provider is unknown (ERROR_INVALID_PARAMETER).
UINT GetSystemFirmwareTable(DWORD provider, DWORD table_id, PVOID buffer, DWORD buffer_size);
