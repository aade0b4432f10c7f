// The section "\Device\PhysicalMemory": a driver opens it and maps views of machine memory at a
// physical offset. A view lies in the kernel's address space, which is the caller's here (as for
// the video port's mappings); RAM is the machine's memory itself and device registers are a
// register window whose accesses reach the device. Offsets are rounded down to the page, and the
// rounded offset and size are given back, so the caller finds its start within the view.
#include <cctype>
#include <map>
#include <mutex>

#include "io_internal.h"
#include "kernel_internal.h"

namespace winkernel {

namespace {

// The one section object; its header is no other object's type.
struct PhysicalMemorySection {
  CSHORT type = 0x7E;
} g_physical_memory_section;

struct SectionViews {
  std::mutex mutex;
  std::multimap<uintptr_t, SIZE_T> views;  // view address -> bytes (RAM views share addresses)
};

SectionViews& Views() {
  static auto* views = new SectionViews;
  return *views;
}

bool NamesPhysicalMemory(const UNICODE_STRING* name, bool case_insensitive) {
  static const char kName[] = "\\Device\\PhysicalMemory";
  const size_t n = sizeof kName - 1;
  if (name == nullptr || name->Buffer == nullptr || name->Length != n * 2) return false;
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = name->Buffer[i];
    if (c > 0x7F) return false;
    const char a = static_cast<char>(c), b = kName[i];
    if (case_insensitive ? std::tolower(a) != std::tolower(b) : a != b) return false;
  }
  return true;
}

}  // namespace

}  // namespace winkernel

NTSTATUS ZwOpenSection(PHANDLE SectionHandle, ACCESS_MASK, POBJECT_ATTRIBUTES ObjectAttributes) {
  winkernel::RequireIrqlAtMost(PASSIVE_LEVEL, "ZwOpenSection");
  NTSTATUS injected;
  if (winkernel::Injected("ZwOpenSection", &injected)) return injected;
  if (SectionHandle == nullptr || ObjectAttributes == nullptr) return STATUS_INVALID_PARAMETER;
  const bool case_insensitive = (ObjectAttributes->Attributes & OBJ_CASE_INSENSITIVE) != 0;
  if (!winkernel::NamesPhysicalMemory(ObjectAttributes->ObjectName, case_insensitive))
    return STATUS_OBJECT_NAME_NOT_FOUND;
  *SectionHandle =
      winkernel::InsertHandle(&winkernel::g_physical_memory_section, winkernel::kHandleSection);
  return STATUS_SUCCESS;
}

NTSTATUS ZwMapViewOfSection(HANDLE SectionHandle, HANDLE ProcessHandle, PVOID* BaseAddress,
                            ULONG_PTR, SIZE_T, PLARGE_INTEGER SectionOffset, PSIZE_T ViewSize,
                            SECTION_INHERIT, ULONG, ULONG) {
  winkernel::RequireIrqlAtMost(PASSIVE_LEVEL, "ZwMapViewOfSection");
  NTSTATUS injected;
  if (winkernel::Injected("ZwMapViewOfSection", &injected)) return injected;
  if (winkernel::LookupHandle(SectionHandle, winkernel::kHandleSection) == nullptr)
    return STATUS_INVALID_HANDLE;
  if (ProcessHandle != NtCurrentProcess()) return STATUS_INVALID_HANDLE;
  if (BaseAddress == nullptr || ViewSize == nullptr || *ViewSize == 0 || SectionOffset == nullptr ||
      SectionOffset->QuadPart < 0)
    return STATUS_INVALID_PARAMETER;
  const uint64_t start = static_cast<uint64_t>(SectionOffset->QuadPart) & ~uint64_t{4095};
  const uint64_t end = static_cast<uint64_t>(SectionOffset->QuadPart) + *ViewSize;
  if (end < start) return STATUS_INVALID_PARAMETER;
  const SIZE_T bytes = static_cast<SIZE_T>((end - start + 4095) & ~uint64_t{4095});
  PHYSICAL_ADDRESS physical;
  physical.QuadPart = static_cast<LONGLONG>(start);
  PVOID view = MmMapIoSpace(physical, bytes, MmNonCached);
  if (view == nullptr) return STATUS_INVALID_PARAMETER;  // not all RAM nor one device's registers
  {
    std::lock_guard<std::mutex> lock(winkernel::Views().mutex);
    winkernel::Views().views.emplace(reinterpret_cast<uintptr_t>(view), bytes);
  }
  *BaseAddress = view;
  SectionOffset->QuadPart = static_cast<LONGLONG>(start);
  *ViewSize = bytes;
  return STATUS_SUCCESS;
}

NTSTATUS ZwUnmapViewOfSection(HANDLE ProcessHandle, PVOID BaseAddress) {
  winkernel::RequireIrqlAtMost(PASSIVE_LEVEL, "ZwUnmapViewOfSection");
  if (ProcessHandle != NtCurrentProcess()) return STATUS_INVALID_HANDLE;
  SIZE_T bytes = 0;
  {
    std::lock_guard<std::mutex> lock(winkernel::Views().mutex);
    auto it = winkernel::Views().views.find(reinterpret_cast<uintptr_t>(BaseAddress));
    if (it == winkernel::Views().views.end()) return STATUS_NOT_MAPPED_VIEW;
    bytes = it->second;
    winkernel::Views().views.erase(it);
  }
  MmUnmapIoSpace(BaseAddress, bytes);
  return STATUS_SUCCESS;
}
