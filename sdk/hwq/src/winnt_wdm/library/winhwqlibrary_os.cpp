// The operating-system code of the running system and the library's administrator check.
#include <windows.h>

#include "hwq_services.h"

namespace {

constexpr uint32_t kOsStartup = 0x4000;

// A failed version query also answers false, so HwqCheckAdministrator then goes on to the token
// check.
bool IsWin9xPlatform() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
}

// Builds the well-known SID S-1-5-32-544 and compares it with the given one. If it cannot be
// built, the answer is false, which counts as no match.
bool IsAdministratorsGroup(PSID sid) {
  SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS,
                                0, 0, 0, 0, 0, 0, &administrators)) {
    return false;
  }
  bool same = EqualSid(sid, administrators) != FALSE;
  FreeSid(administrators);
  return same;
}

}  // namespace

extern "C" {

// Answers whether the library runs on this system; HwqInitializeLibrary turns false into
// HWQ_INCORRECT_OS before it opens the driver. Code may be null, and is left unwritten when the
// version query fails.
bool OsVersionInfo(uint32_t* Code) {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  // Five 4-byte fields and 128 characters of service pack text make 148; GetVersionExA tells the
  // structure's variant by this size.
  static_assert(sizeof(version) == 148);
  if (!GetVersionExA(&version)) {
    HwqDebugPrint(kOsStartup, "Cannot get OS Version. Error code: %d\n",
                  static_cast<int>(GetLastError()));
    return false;
  }
  HwqDebugPrint(kOsStartup, "OsVersionInfo: %d, Minor: %d, Platform %d, WIN32_NT: %d\n",
                static_cast<int>(version.dwMajorVersion), static_cast<int>(version.dwMinorVersion),
                static_cast<int>(version.dwPlatformId), VER_PLATFORM_WIN32_NT);

  uint32_t code = HWQ_OS_UNKNOWN;
  bool supported = false;
  if (version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
    code = HWQ_OS_WIN9X;
  } else if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
    const DWORD major = version.dwMajorVersion;
    const DWORD minor = version.dwMinorVersion;
    // 5.1 passes by its minor number and 6.0 by its major; 5.0 falls through to the last branch.
    if (major > 5 || (major == 5 && minor >= 1)) {
      SYSTEM_INFO system = {};
      GetSystemInfo(&system);
      if (system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64) {
        HwqDebugPrint(kOsStartup, "64 bit Windows Detected\n");
        // The code is reported, but supported stays false.
        code = HWQ_OS_IA64;
      } else if (system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
                 system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA32_ON_WIN64) {
        HwqDebugPrint(kOsStartup, "x86-64 processor on 64-bit Windows Detected\n");
        code = HWQ_OS_X64;
        supported = true;
      } else {
        HwqDebugPrint(kOsStartup, "32 bit Windows Detected\n");
        code = HWQ_OS_X86;
        supported = true;
      }
    } else if (major == 4) {
      code = HWQ_OS_NT4;
    } else {
      code = HWQ_OS_NT;  // version 5.0 and any other version
      supported = true;
    }
  }
  if (Code != nullptr) *Code = code;
  return supported;
}

HWQ_STATUS HwqCheckAdministrator(void) {
  if (IsWin9xPlatform()) return HWQ_SUCCESS;
  HANDLE token = nullptr;
  // A thread that impersonates is judged by its own token. TRUE makes the open run under the
  // process's identity, not the impersonated one.
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
    // Only a thread without a token falls back to the process token; another error denies access.
    if (GetLastError() != ERROR_NO_TOKEN ||
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
      return HWQ_ACCESS_DENIED;
    }
  }
  // This call only fetches the size. If it leaves 0, the size test below keeps the denial.
  DWORD needed = 0;
  (void)GetTokenInformation(token, TokenGroups, nullptr, 0, &needed);
  auto* groups = static_cast<TOKEN_GROUPS*>(HwqAllocateMemory(needed, __FILE__, __LINE__));
  if (groups == nullptr) {
    CloseHandle(token);
    return HWQ_RESOURCE_ALLOCATION_FAILED;
  }
  HWQ_STATUS status = HWQ_ACCESS_DENIED;
  if (needed >= sizeof(TOKEN_GROUPS) &&
      GetTokenInformation(token, TokenGroups, groups, needed, &needed)) {
    for (DWORD i = 0; i < groups->GroupCount; ++i) {
      const DWORD attributes = groups->Groups[i].Attributes;
      // Without elevation, UAC marks the administrators group deny-only, so membership alone does
      // not suffice.
      if ((attributes & SE_GROUP_ENABLED) != 0 && (attributes & SE_GROUP_USE_FOR_DENY_ONLY) == 0 &&
          IsAdministratorsGroup(groups->Groups[i].Sid)) {
        status = HWQ_SUCCESS;
        break;
      }
    }
  }
  // The group SIDs point into this buffer, so it is released only after the loop.
  HwqFreeMemory(groups, __FILE__, __LINE__);
  CloseHandle(token);
  return status;
}

}  // extern "C"
