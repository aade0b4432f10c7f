// GetVersionEx: the operating system the machine's description gives.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/platform_internal.h"
#include "system/os_profile.h"
#include "winplat/strings.h"

using namespace winplat;

namespace {

// Serves the narrow and the wide call. ExRecord must begin with the same fields as Record, because
// the caller's dwOSVersionInfoSize alone tells which of the two the pointer refers to.
template <class Record, class ExRecord, class Char>
BOOL FillVersion(Record* info, Char* csd_out, size_t csd_chars,
                 const std::basic_string<Char>& csd) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD size = info->dwOSVersionInfoSize;
  // Only the two exact sizes are accepted, and on failure the record is left unwritten.
  if (size != sizeof(Record) && size != sizeof(ExRecord)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  OsProfile p = ReadOsProfile();
  info->dwMajorVersion = p.major;
  info->dwMinorVersion = p.minor;
  info->dwBuildNumber = p.build;
  info->dwPlatformId = p.platform;
  // Clearing the whole field first supplies the terminating zero, since at most csd_chars - 1
  // characters are copied over it.
  std::memset(csd_out, 0, csd_chars * sizeof(Char));
  std::memcpy(csd_out, csd.data(), std::min(csd.size(), csd_chars - 1) * sizeof(Char));
  if (size == sizeof(ExRecord)) {
    // The size the caller declared covers these further fields, so writing them stays within the
    // record.
    auto* ex = reinterpret_cast<ExRecord*>(info);
    ex->wServicePackMajor = p.sp_major;
    ex->wServicePackMinor = p.sp_minor;
    ex->wSuiteMask = p.suite;
    ex->wProductType = p.product_type;
    ex->wReserved = 0;
  }
  return TRUE;
}

}  // namespace

BOOL GetVersionExA(LPOSVERSIONINFOA version_information) {
  WINPLAT_FAULT_POINT("GetVersionExA", FALSE);
  // Needed here although FillVersion tests too, because szCSDVersion is reached through the
  // pointer in the call's arguments.
  if (!version_information) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return FillVersion<OSVERSIONINFOA, OSVERSIONINFOEXA, char>(
      version_information, version_information->szCSDVersion, 128, ReadOsProfile().csd);
}

BOOL GetVersionExW(LPOSVERSIONINFOW version_information) {
  WINPLAT_FAULT_POINT("GetVersionExW", FALSE);
  if (!version_information) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return FillVersion<OSVERSIONINFOW, OSVERSIONINFOEXW, char16_t>(
      version_information, version_information->szCSDVersion, 128, ToUtf16(ReadOsProfile().csd));
}

DWORD GetVersion() {
  OsProfile p = ReadOsProfile();
  // Major goes in the low byte and minor in the next: 6.3 build 9600 gives 0x25800306. The build
  // is masked to 15 bits because a set top bit marks a platform other than NT.
  DWORD version = (p.major & 0xFF) | ((p.minor & 0xFF) << 8);
  if (p.platform == VER_PLATFORM_WIN32_NT) return version | ((p.build & 0x7FFF) << 16);
  return version | 0x80000000u;
}
