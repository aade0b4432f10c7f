// The base component's answers about the running system: supported operating system, 64-bit
// system, free disk space and installed version.
#include "base_component.h"
#include "file_version.h"
#include "os_version.h"
#include "plugin_log.h"
#include "wide_literal.h"

namespace {

// Answers questions about the running system from requirements that ReadPackageXml has stored in
// the component: supported release, platform and edition, free disk space, and the installed
// file's version against the package's; the 64-bit test needs no stored data. Both system tests
// load kernel32.dll from the system folder and look up exports at run time, so the library has to
// stay loaded until the last such pointer has been called. A missing requirement counts as met: no
// supported-system records or zero kilobytes give 1.
typedef void (*GetNativeSystemInfoFn)(LPSYSTEM_INFO);
typedef BOOL (*GetProductInfoFn)(DWORD, DWORD, DWORD, DWORD, PDWORD);

// kernel32.dll of the system folder; null when it does not load.
HMODULE LoadSystemKernel32() {
  // GetSystemDirectoryW returns 0 on failure and the needed size when the buffer is too short, so
  // both cases are ruled out before the buffer is read. The full path spares the loader a search
  // through other folders.
  WCHAR folder[MAX_PATH];
  UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  CStr path(folder);
  path += WSTR("\\kernel32.dll");
  return LoadLibraryW(path.c_str());
}

// The native system information when kernel32 exports it, else the plain one.
void ReadSystemInfo(HMODULE kernel32, SYSTEM_INFO* info) {
  auto native = reinterpret_cast<GetNativeSystemInfoFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel32, "GetNativeSystemInfo")));
  if (native != nullptr)
    native(info);
  else
    GetSystemInfo(info);
}

// The service pack number: the number from the first digit of the service pack text on.
int ServicePackNumber(const WCHAR* text) {
  // "Service Pack 2" gives 2, since _wtoi stops at the first character that is no digit; an empty
  // text gives 0.
  for (const WCHAR* p = text; *p; ++p)
    if (*p >= WSTR('0') && *p <= WSTR('9')) return _wtoi(p);
  return 0;
}

const WCHAR* TrueFalse(int value) {
  return value ? WSTR("TRUE") : WSTR("FALSE");
}

}  // namespace

// Determines platform, version, service pack and edition once, then tests the records in order
// until one passes every test. In a record, -1 means that any value will do.
int CBaseComponent::IsOSSupported() {
  auto line = [&](int source_line, const WCHAR* format, auto... arguments) {
    if (log_ == nullptr) return;
    WCHAR text[512];
    _snwprintf_s(text, 512, _TRUNCATE, format, arguments...);
    log_->Write(LOG_VERBOSE_TAGGED, LOG_INFORMATION, kBaseComponentSource, source_line,
                WSTR("\r\nIsOSSupported: %s\r\n"), text);
  };
  if (supported_os_.empty()) {
    if (log_ != nullptr)
      log_->Write(LOG_VERBOSE_TAGGED, LOG_INFORMATION, kBaseComponentSource, __LINE__,
                  WSTR("\r\nIsOSSupported: Yes\r\n"));
    return 1;
  }
  line(__LINE__, WSTR("Calling GetSystemDirectory"));
  HMODULE kernel32 = LoadSystemKernel32();
  if (kernel32 == nullptr) {
    line(__LINE__, WSTR("LoadLibrary Call for kernel32.dll - fails"));
    return 0;
  }
  line(__LINE__, WSTR("LoadLibrary Call for kernel32.dll - succeeds"));

  OSVERSIONINFOEXW version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  // A failed query leaves an all-zero record. Its platform ID is then not NT, so the platform name
  // stays empty and records that name a platform do not match.
  if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version))) {
    version = OSVERSIONINFOEXW{};
  }
  int current_major = static_cast<int>(version.dwMajorVersion);
  int current_minor = static_cast<int>(version.dwMinorVersion);
  int service_pack = ServicePackNumber(version.szCSDVersion);
  line(__LINE__, WSTR("dwSPMajor is (0x%X) "), static_cast<unsigned>(service_pack));

  const WCHAR* platform = WSTR("");
  if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
    SYSTEM_INFO system = {};
    ReadSystemInfo(kernel32, &system);
    switch (system.wProcessorArchitecture) {
      case PROCESSOR_ARCHITECTURE_INTEL:
        platform = WSTR("nt");
        line(__LINE__, WSTR("sysinfo.wProcessorArchitecture: (nt) PROCESSOR_ARCHITECTURE_INTEL"));
        break;
      case PROCESSOR_ARCHITECTURE_IA64:
        platform = WSTR("nt64");
        line(__LINE__, WSTR("sysinfo.wProcessorArchitecture: (nt64) PROCESSOR_ARCHITECTURE_IA64"));
        break;
      case PROCESSOR_ARCHITECTURE_AMD64:
        platform = WSTR("nt_x86-64");
        line(__LINE__, WSTR("sysinfo.wProcessorArchitecture: (nt_x86-64) PROCESSOR_ARCHITECTURE_AMD64"));
        break;
      default:
        line(__LINE__, WSTR("sysinfo.wProcessorArchitecture: (NULL)"));
        break;
    }
  }

  int registry_major = -1;
  int registry_minor = -1;
  GetOSMajorMinorVsn(&registry_major, &registry_minor);
  // Only versions above 6.2 are taken from the registry: 6.3 replaces the reported numbers, while
  // 6.1 or a failed read (-1) keeps them. With the replacement the service pack becomes 0, so a
  // record asking for service pack 1 no longer matches.
  if (registry_major != -1 && (registry_major > 6 || (registry_major == 6 && registry_minor > 2))) {
    // A program without a compatibility declaration is told 6.2; the registry knows better.
    current_major = registry_major;
    current_minor = registry_minor;
    service_pack = 0;
  }
  line(__LINE__, WSTR("Current.nMajor: (0x%X)"), static_cast<unsigned>(current_major));
  line(__LINE__, WSTR("Current.nMinor: (0x%X)"), static_cast<unsigned>(current_minor));
  line(__LINE__, WSTR("Current.nServicePack: (0x%X)"), static_cast<unsigned>(service_pack));

  DWORD product_type = 0;
  auto product_info = reinterpret_cast<GetProductInfoFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel32, "GetProductInfo")));
  // GetProductInfo exists from version 6.0 on, hence the run-time lookup. Without it the product
  // type stays 0, which GetCurrentEditionMask answers with its default mask.
  if (current_major > 5 && product_info != nullptr) {
    if (!product_info(static_cast<DWORD>(current_major), static_cast<DWORD>(current_minor),
                      static_cast<DWORD>(service_pack), 0, &product_type))
      product_type = 0;
  }
  line(__LINE__, WSTR("dwEdition is (0x%X)"), static_cast<unsigned>(product_type));
  int current_edition = GetCurrentEditionMask(product_type);
  line(__LINE__, WSTR("Current.nEdition is (0x%X)"), static_cast<unsigned>(current_edition));

  int match = 0;
  for (size_t index = 0; index < supported_os_.size(); ++index) {
    const SupportedOsRecord& record = supported_os_[index];
    line(__LINE__, WSTR("ulIndex is (0x%X)"), static_cast<unsigned>(index));
    line(__LINE__, WSTR("Major: (0x%X) - Minor: (0x%X)"), static_cast<unsigned>(record.major),
         static_cast<unsigned>(record.minor));
    if (_wcsicmp(record.platform, platform) != 0) continue;
    if (record.major != -1 && record.major != current_major) continue;
    if (record.minor != -1 && record.minor != current_minor) {
      line(__LINE__, WSTR("Minor OS Version Check fails - bMatch is %s"), TrueFalse(0));
      continue;
    }
    // The record's service pack is a minimum: 1 accepts a system at 2 and refuses one at 0.
    if (record.service_release != -1 && record.service_release > service_pack) {
      line(__LINE__, WSTR("Service Pack Check fails - bMatch is %s"), TrueFalse(0));
      continue;
    }
    // Every edition bit of the system has to be present in the record. A system mask of 0xFF05
    // passes a record with 0xFFFF or 0xFF05 but fails one with 0xFF04, which lacks the lowest bit.
    // An edition of -1 has all bits set and passes any system.
    if ((record.edition_mask & current_edition & 0xFFFF) != (current_edition & 0xFFFF)) {
      line(__LINE__, WSTR("Edition Check fails - bMatch is %s"), TrueFalse(0));
      continue;
    }
    match = 1;
    line(__LINE__, WSTR("Breaking out of loop - bMatch is %s"), TrueFalse(match));
    break;
  }
  FreeLibrary(kernel32);
  line(__LINE__, WSTR("Leaving IsOSSupported - bMatch is %s"), TrueFalse(match));
  return match;
}

// Goes by the native architecture, so a 32-bit process on x64 Windows still gets 1 where kernel32
// exports GetNativeSystemInfo. An architecture not listed here gives 0 without a log line.
int CBaseComponent::Is64BitOs() {
  HMODULE kernel32 = LoadSystemKernel32();
  if (kernel32 == nullptr) return 0;
  SYSTEM_INFO system = {};
  ReadSystemInfo(kernel32, &system);
  FreeLibrary(kernel32);
  if (LoadOsVersionInfo().version.dwPlatformId != VER_PLATFORM_WIN32_NT) return 0;
  const WCHAR* text = nullptr;
  int answer = 0;
  switch (system.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_INTEL:
      text = WSTR("    - Operating system is not 64-bit but 32-bit.\r\n");
      break;
    case PROCESSOR_ARCHITECTURE_IA64:
      text = WSTR("    - Operating system is 64-bit IA-64 based.\r\n");
      answer = 1;
      break;
    case PROCESSOR_ARCHITECTURE_AMD64:
      text = WSTR("    - Operating system is 64-bit x64 based.\r\n");
      answer = 1;
      break;
    case PROCESSOR_ARCHITECTURE_IA32_ON_WIN64:
      text = WSTR("    - Operating system is 64-bit SysWOW64 based .\r\n");
      answer = 1;
      break;
    default:
      break;
  }
  if (text != nullptr && log_ != nullptr)
    log_->Write(LOG_VERBOSE_TAGGED, LOG_INFORMATION, kBaseComponentSource, __LINE__, WSTR("%s"), text);
  return answer;
}

int CBaseComponent::HasDiskSpace(const WCHAR* folder) {
  if (required_disk_kib_ == 0) return 1;
  WCHAR volume[MAX_PATH] = {0};
  if (folder != nullptr) {
    wcsncpy_s(volume, folder, _TRUNCATE);
  } else {
    WCHAR system[MAX_PATH];
    UINT n = GetSystemDirectoryW(system, MAX_PATH);
    // Keeps the first three characters of the system folder, such as "C:\", as the root of the
    // system volume. If the folder cannot be read, the text stays empty and the query below gets
    // null, which means the current directory's disk.
    if (n >= 3 && n < MAX_PATH) wcsncpy_s(volume, system, 3);
  }
  ULARGE_INTEGER available = {};
  // Asks for the space available to the calling user, which quotas can make smaller than the free
  // space. A failed query counts as 0 bytes and so refuses any requirement.
  if (!GetDiskFreeSpaceExW(volume[0] ? volume : nullptr, &available, nullptr, nullptr))
    available.QuadPart = 0;
  // The division drops a started KiB: 1048575 bytes count as 1023 and fail a requirement of 1024.
  return available.QuadPart / 1024 >= static_cast<ULONGLONG>(required_disk_kib_);
}

// Returns 1 for equal versions, 2 when the installed file is newer, and 0 when it is older or
// either version cannot be had.
int CBaseComponent::GetVersionStatus() {
  CFileVersion installed(sw_key_path_.c_str());
  if (!installed.IsValid()) return 0;
  WCHAR text[256] = {0};
  if (!GetPackageVersion(text, 255)) return 0;
  DWORD numbers[4] = {0, 0, 0, 0};
  int count = 0;
  const WCHAR* p = text;
  while (count < 4) {
    const WCHAR* dot = wcschr(p, WSTR('.'));
    if (dot == p && count == 0) return 0;
    numbers[count++] = static_cast<DWORD>(_wtoi(p)) & 0xFFFF;
    if (dot == nullptr) break;
    p = dot + 1;
  }
  if (count == 0) return 0;
  // Two parts share one DWORD, which is why each was cut to 16 bits. "7.2.15" gives 7, 2, 15 and
  // 0, packed as 0x00070002 and 0x000F0000.
  CFileVersion package(0, 0, numbers[0] << 16 | numbers[1], numbers[2] << 16 | numbers[3], 0, 0,
                       nullptr, 0, 0);
  if (installed.IsEqual(package)) return 1;
  if (installed.IsNewerThan(package)) return 2;
  return 0;
}

int CBaseComponent::GetCurrentVersion(WCHAR* buffer, int capacity) {
  if (buffer == nullptr || capacity <= 0) return 0;
  CFileVersion version(sw_key_path_.c_str());
  CStr text = version.GetFileVersionText();
  // The terminator needs room too: a text of 10 characters requires a capacity of 11. Otherwise
  // the buffer stays as it was.
  if (text.empty() || text.size() >= static_cast<size_t>(capacity)) return 0;
  wcscpy_s(buffer, static_cast<size_t>(capacity), text.c_str());
  return 1;
}
