// The operating-system tests: releases by the version record and by the network stack's driver
// file, Windows PE, and the OS codes of the driver file names.
#include "os_version.h"
#include "wide_literal.h"

#include "component_logger.h"
#include "cstr.h"
#include "file_version.h"
#include "plugin_log.h"
#include "registry_key.h"
#include "support.h"

namespace {

// Keeps the version record and system information in file-wide variables, filled by the first
// LoadOsVersionInfo call, and answers release questions from them and from the file version of
// ndis.sys. GetOSVersion and GetDriverOsCode run these tests in a fixed order and take the first
// that holds, so a broader test has to come after the narrower ones. The registry version and the
// edition mask are worked out apart from this cache.
OsVersionInfo g_info;
bool g_loaded = false;

bool IsServer() {
  const OSVERSIONINFOEXW& v = LoadOsVersionInfo().version;
  return v.dwPlatformId == VER_PLATFORM_WIN32_NT && v.wProductType != VER_NT_WORKSTATION;
}

bool VersionIs(DWORD major, DWORD minor) {
  const OSVERSIONINFOEXW& v = LoadOsVersionInfo().version;
  return v.dwMajorVersion == major && v.dwMinorVersion == minor;
}

// The file version of the network stack's driver, most significant word; 0 when unreadable.
DWORD NdisVersionMS() {
  WCHAR folder[MAX_PATH];
  UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 0;
  CStr path(folder);
  path += WSTR("\\drivers\\ndis.sys");
  CFileVersion version(path.c_str());
  return version.GetFileVersionMS();
}

}  // namespace

// Hands out a reference to the shared record, so a later ReloadOsVersionInfo changes what earlier
// callers still hold.
const OsVersionInfo& LoadOsVersionInfo() {
  if (!g_loaded) ReloadOsVersionInfo();
  return g_info;
}

void ReloadOsVersionInfo() {
  g_info = OsVersionInfo{};
  g_info.version.dwOSVersionInfoSize = sizeof(g_info.version);
  // After a failure the record is all zero except for its size and still counts as loaded, so
  // later calls do not retry. Platform ID 0 then makes IsServer() false.
  if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&g_info.version))) {
    g_info.version = OSVERSIONINFOEXW{};
    g_info.version.dwOSVersionInfoSize = sizeof(g_info.version);
  }
  GetSystemInfo(&g_info.system);
  g_loaded = true;
}

// GetVersionExW can report 6.2 to a program without a compatibility declaration, so the version of
// ndis.sys serves as a second source: 0x000A0000 is 10 in the high word and 0 in the low one.
// Workstations are ruled out first because Windows 10 is 10.0 as well.
int IsServer2016() {
  if (LoadOsVersionInfo().version.wProductType == VER_NT_WORKSTATION) return 0;
  return (IsServer() && VersionIs(10, 0)) || NdisVersionMS() == 0x000A0000;
}

int IsServer2012R2() {
  if (LoadOsVersionInfo().version.wProductType == VER_NT_WORKSTATION) return 0;
  return (IsServer() && VersionIs(6, 3)) || NdisVersionMS() == 0x00060003;
}

int IsConfirmedServer2012() {
  return NdisVersionMS() == 0x00060002;
}

// Later servers that report 6.2 pass this test too, so the tests for 2016 and 2012 R2 have to come
// first, as in GetDriverOsCode.
int IsServer2012() {
  return IsServer() && VersionIs(6, 2);
}

int IsServer2008R2() {
  return IsServer() && VersionIs(6, 1);
}

int IsServer2003Sp2() {
  const OSVERSIONINFOEXW& v = LoadOsVersionInfo().version;
  return v.dwPlatformId == VER_PLATFORM_WIN32_NT && v.dwMajorVersion == 5 && v.dwMinorVersion > 1 &&
         v.wServicePackMajor > 1;
}

int IsX64Nt6() {
  const OsVersionInfo& info = LoadOsVersionInfo();
  return info.version.dwMajorVersion > 5 &&
         info.system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
}

int IsWinPERunning() {
  int pe = IsWinPE();
  GetComponentLogger()->LogVerbose(
      kOsVersionSource, __LINE__,
      pe ? WSTR("IsWinPERunning returned TRUE.\r\n") : WSTR("IsWinPERunning returned FALSE.\r\n"));
  return pe;
}

int IsWinPE4OrLater() {
  if (!IsWinPE()) {
    GetComponentLogger()->LogVerbose(kOsVersionSource, __LINE__,
                                     WSTR("IsWinPERunning returned FALSE.\r\n"));
    return 0;
  }
  const OSVERSIONINFOEXW& v = LoadOsVersionInfo().version;
  if (v.dwPlatformId == VER_PLATFORM_WIN32_NT && v.dwMajorVersion == 6 && v.dwMinorVersion <= 2) {
    GetComponentLogger()->LogVerbose(kOsVersionSource, __LINE__,
                                     WSTR("IsWinPE4 or later returned TRUE.\r\n"));
    return 1;
  }
  GetComponentLogger()->LogVerbose(kOsVersionSource, __LINE__,
                                   WSTR("Unsupported WinPE version detected.\r\n"));
  return 0;
}

// IsWinPERunning holds for any Windows PE and therefore follows the narrower PE test. IsX64Nt6
// also holds on x64 servers and comes last for the same reason.
int GetOSVersion() {
  if (IsServer2016()) return OS_CLASS_SERVER_2016;
  if (IsServer2012R2()) return OS_CLASS_SERVER_2012_R2;
  if (IsConfirmedServer2012()) return OS_CLASS_SERVER_2012;
  if (IsServer2008R2()) return OS_CLASS_SERVER_2008_R2;
  if (IsServer2003Sp2()) return OS_CLASS_SERVER_2003_SP2;
  if (IsWinPE4OrLater()) return OS_CLASS_WINPE4;
  if (IsWinPERunning()) return OS_CLASS_WINPE;
  if (IsX64Nt6()) return OS_CLASS_X64_NT6;
  return OS_CLASS_OTHER;
}

void GetDriverOsCode(WCHAR* os_code, WCHAR* bit_width) {
  // Windows Server 2016 has driver files of its own ("65"): the staged files and the names the
  // update and the version queries use must agree.
  const WCHAR* code = WSTR("60");
  if (IsServer2016())
    code = WSTR("65");
  else if (IsServer2012R2())
    code = WSTR("64");
  else if (IsServer2012())
    code = WSTR("63");
  else if (IsServer2008R2())
    code = WSTR("62");
  // Only code "60" leaves the width open, because the other codes stand for servers that exist
  // solely as 64-bit systems. A 32-bit Windows 7 gives "60" and "32", Server 2012 gives "63" and
  // "64".
  const WCHAR* width = wcscmp(code, WSTR("60")) == 0 && !IsX64Nt6() ? WSTR("32") : WSTR("64");
  // Both buffers need three characters, two digits and the terminator; either pointer may be null.
  if (os_code != nullptr) wcscpy_s(os_code, 3, code);
  if (bit_width != nullptr) wcscpy_s(bit_width, 3, width);
}

void GetOSMajorMinorVsn(int* major, int* minor) {
  int read_major = -1;
  int read_minor = -1;
  CRegistryKey key(HKEY_LOCAL_MACHINE, WSTR("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"));
  CStr text;
  if (key.ReadString(WSTR("CurrentVersion"), &text)) {
    int a = 0;
    int b = 0;
    // Both numbers or neither: "6.3" gives 6 and 3, while a missing or malformed value leaves both
    // at -1, which IsOSSupported takes as unknown.
    if (swscanf(text.c_str(), WSTR("%d.%d"), &a, &b) == 2) {
      read_major = a;
      read_minor = b;
    }
  }
  if (major != nullptr) *major = read_major;
  if (minor != nullptr) *minor = read_minor;
}

// Product types not listed, including the 0 of a failed query, get the default mask. IsOSSupported
// demands each bit returned here from a record, so an extra bit makes matching stricter.
WORD GetCurrentEditionMask(DWORD product_type) {
  bool r2 = GetSystemMetrics(SM_SERVERR2) != 0;
  switch (product_type) {
    case PRODUCT_DATACENTER_SERVER:
      return r2 ? 0x0404 : 0x0405;
    case PRODUCT_SMALLBUSINESS_SERVER:
    case PRODUCT_SMALLBUSINESS_SERVER_PREMIUM:
      return r2 ? 0x0204 : 0x0205;
    case PRODUCT_DATACENTER_SERVER_CORE:
      return r2 ? 0x0408 : 0x040A;
    case PRODUCT_STANDARD_SERVER_CORE:
    case PRODUCT_ENTERPRISE_SERVER_CORE:
      return r2 ? 0x0108 : 0x0102;
    default:
      return r2 ? 0xFF04 : 0xFF05;
  }
}
