// The operating-system tests of the installer: the running Windows release by its version record
// and by the version of the network stack's driver file, Windows PE, and the driver OS codes.
#pragma once
#include <windows.h>

// OS classes of GetOSVersion.
enum OsClass {
  OS_CLASS_SERVER_2016 = 0,
  OS_CLASS_SERVER_2012_R2 = 1,
  OS_CLASS_SERVER_2012 = 2,
  OS_CLASS_SERVER_2008_R2 = 3,
  OS_CLASS_X64_NT6 = 4,
  OS_CLASS_OTHER = 5,
  OS_CLASS_SERVER_2003_SP2 = 6,
  OS_CLASS_WINPE4 = 7,
  OS_CLASS_WINPE = 8,
};

// The version record and system information, read once per process.
struct OsVersionInfo {
  OSVERSIONINFOEXW version;
  SYSTEM_INFO system;
};
const OsVersionInfo& LoadOsVersionInfo();
// Reads them again (a test that changes the machine's profile).
void ReloadOsVersionInfo();

int GetOSVersion();
int IsServer2016();
int IsServer2012R2();
int IsConfirmedServer2012();
int IsServer2012();
int IsServer2008R2();
int IsServer2003Sp2();
int IsX64Nt6();
int IsWinPERunning();
int IsWinPE4OrLater();
// OS code and bit width texts from which driver file names are formed (3 characters each).
void GetDriverOsCode(WCHAR* os_code, WCHAR* bit_width);
// "CurrentVersion" of the registry as "%d.%d"; -1 and -1 when it cannot be read.
void GetOSMajorMinorVsn(int* major, int* minor);
// The edition mask of a product type (GetProductInfo), with the R2 column when the system
// metric SM_SERVERR2 is non-zero.
WORD GetCurrentEditionMask(DWORD product_type);
