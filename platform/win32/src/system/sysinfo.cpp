// GetSystemInfo, IsWow64Process and GlobalMemoryStatusEx from the machine's description.
#include <algorithm>

#include "core/object.h"
#include "core/platform_internal.h"
#include "process/process_object.h"
#include "sync/wait.h"
#include "system/os_profile.h"

using namespace winplat;

namespace {

// The architecture is passed apart from the profile because a WOW64 process is shown a different
// one from the machine's own.
void FillSystemInfo(LPSYSTEM_INFO info, const OsProfile& p, WORD architecture) {
  *info = SYSTEM_INFO{};
  info->wProcessorArchitecture = architecture;
  bool narrow =
      architecture == PROCESSOR_ARCHITECTURE_INTEL || architecture == PROCESSOR_ARCHITECTURE_ARM;
  info->dwPageSize = architecture == PROCESSOR_ARCHITECTURE_IA64 ? 8192 : 4096;
  info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<uintptr_t>(0x10000));
  info->lpMaximumApplicationAddress =
      reinterpret_cast<LPVOID>(static_cast<uintptr_t>(narrow ? 0x7FFEFFFFull : 0x7FFFFFFEFFFFull));
  // A 32-bit address space comes with a 32-bit mask, so 40 processors are capped to 32 and give
  // 0xFFFFFFFF.
  info->dwActiveProcessorMask =
      ActiveProcessorMask(narrow ? std::min<DWORD>(p.processors, 32) : p.processors);
  info->dwNumberOfProcessors = p.processors;
  switch (architecture) {
    case PROCESSOR_ARCHITECTURE_INTEL:
      info->dwProcessorType = PROCESSOR_INTEL_PENTIUM;
      break;
    case PROCESSOR_ARCHITECTURE_IA64:
      info->dwProcessorType = PROCESSOR_INTEL_IA64;
      break;
    case PROCESSOR_ARCHITECTURE_AMD64:
      info->dwProcessorType = PROCESSOR_AMD_X8664;
      break;
    default:
      info->dwProcessorType = 0;
      break;
  }
  info->dwAllocationGranularity = 65536;
  info->wProcessorLevel = p.level;
  info->wProcessorRevision = p.revision;
}

}  // namespace

void GetSystemInfo(LPSYSTEM_INFO system_info) {
  if (!system_info) return;
  OsProfile p = ReadOsProfile();
  // Under WOW64 the program is told it runs on 32-bit Intel, which also selects the lower address
  // limit and the capped mask.
  FillSystemInfo(system_info, p,
                 p.wow64 ? static_cast<WORD>(PROCESSOR_ARCHITECTURE_INTEL) : p.architecture);
}

void GetNativeSystemInfo(LPSYSTEM_INFO system_info) {
  if (!system_info) return;
  OsProfile p = ReadOsProfile();
  // Ignores wow64, so the answer differs from GetSystemInfo only when that flag is set.
  FillSystemInfo(system_info, p, p.architecture);
}

BOOL IsWow64Process(HANDLE process, PBOOL wow64_process) {
  WINPLAT_FAULT_POINT("IsWow64Process", FALSE);
  if (!wow64_process) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The pseudo handle is compared first and needs no lookup; any other value must resolve to a
  // process object.
  if (process != CurrentProcessPseudoHandle() && !LookupHandleAs<ProcessObject>(process)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Children are programs of the same build as the caller.
  *wow64_process = ReadOsProfile().wow64 ? TRUE : FALSE;
  return TRUE;
}

BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX buffer) {
  WINPLAT_FAULT_POINT("GlobalMemoryStatusEx", FALSE);
  // The caller has to fill in dwLength before the call, as the Win32 contract demands.
  if (!buffer || buffer->dwLength != sizeof(MEMORYSTATUSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  OsProfile p = ReadOsProfile();
  uint64_t used = p.memory_total - p.memory_available;
  // The 128-bit product cannot overflow for any 64-bit size. With 16 GiB in total and 12 GiB
  // available, 4 * 100 / 16 gives a load of 25.
  buffer->dwMemoryLoad =
      static_cast<DWORD>(static_cast<unsigned __int128>(used) * 100 / p.memory_total);
  buffer->ullTotalPhys = p.memory_total;
  buffer->ullAvailPhys = p.memory_available;
  // The commit limit: memory plus a page file of the same size.
  buffer->ullTotalPageFile = p.memory_total * 2;
  // The page file counts as wholly free, so only used memory is taken off: 32 - 4 = 28 GiB in the
  // same example.
  buffer->ullAvailPageFile = p.memory_total * 2 - used;
  bool narrow = p.wow64 || p.architecture == PROCESSOR_ARCHITECTURE_INTEL;
  buffer->ullTotalVirtual = narrow ? 0x7FFE0000ull : 0x7FFFFFFE0000ull;
  // The share in use is a fixed figure, 64 MiB for 32-bit and 1 GiB for 64-bit programs, not a
  // measurement of the process.
  buffer->ullAvailVirtual = buffer->ullTotalVirtual - (narrow ? 0x4000000ull : 0x40000000ull);
  buffer->ullAvailExtendedVirtual = 0;
  return TRUE;
}
