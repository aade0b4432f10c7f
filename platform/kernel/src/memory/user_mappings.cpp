// Pages a driver allocates for sharing with user mode, and their user mappings. The pages are a
// memory file mapped once for the kernel; each user mapping is another view of the same file, in
// this process or (through the requesting process's link) in another process of the machine.
#include "user_mappings.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>

#include "kernel_internal.h"

namespace winkernel {

namespace {

constexpr ULONG kMdlTag = 0x206C644D;  // "Mdl "

thread_local UserProcessLink* t_requestor = nullptr;

struct SharedPages {
  int fd = -1;
  size_t bytes = 0;  // whole pages
  void* kernel = nullptr;
};

struct UserMapping {
  PMDL mdl;
  size_t bytes;
  uint32_t process;  // 0: this process
};

struct UserMappingTable {
  std::mutex mutex;
  std::map<PMDL, SharedPages> pages;
  std::map<uintptr_t, UserMapping> user;  // user address -> its mapping
};

UserMappingTable& Table() {
  static auto* table = new UserMappingTable;
  return *table;
}

}  // namespace

UserProcessScope::UserProcessScope(UserProcessLink* link) : previous_(t_requestor) {
  t_requestor = link;
}
UserProcessScope::~UserProcessScope() { t_requestor = previous_; }

size_t LiveUserMappings() {
  std::lock_guard<std::mutex> lock(Table().mutex);
  return Table().user.size();
}

}  // namespace winkernel

using winkernel::Table;

PMDL MmAllocatePagesForMdlEx(PHYSICAL_ADDRESS, PHYSICAL_ADDRESS, PHYSICAL_ADDRESS,
                             SIZE_T TotalBytes, MEMORY_CACHING_TYPE, ULONG) {
  winkernel::RequireIrqlAtMost(APC_LEVEL, "MmAllocatePagesForMdlEx");
  if (winkernel::Injected("MmAllocatePagesForMdlEx", nullptr) || TotalBytes == 0) return nullptr;
  winkernel::SharedPages pages;
  pages.bytes = (TotalBytes + 4095) & ~size_t{4095};
  pages.fd = ::memfd_create("kernel-shared-pages", MFD_CLOEXEC);
  if (pages.fd < 0) return nullptr;
  if (::ftruncate(pages.fd, static_cast<off_t>(pages.bytes)) != 0) {
    ::close(pages.fd);
    return nullptr;
  }
  pages.kernel = ::mmap(nullptr, pages.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, pages.fd, 0);
  if (pages.kernel == MAP_FAILED) {
    ::close(pages.fd);
    return nullptr;
  }
  auto* mdl =
      static_cast<PMDL>(ExAllocatePoolWithTag(NonPagedPool, sizeof(MDL), winkernel::kMdlTag));
  if (!mdl) {
    ::munmap(pages.kernel, pages.bytes);
    ::close(pages.fd);
    return nullptr;
  }
  std::memset(mdl, 0, sizeof(MDL));
  mdl->Size = sizeof(MDL);
  mdl->MdlFlags = MDL_PAGES_LOCKED;
  mdl->StartVa = pages.kernel;
  mdl->MappedSystemVa = pages.kernel;  // the kernel's view, handed out by the system-address calls
  mdl->ByteCount = static_cast<ULONG>(TotalBytes);
  std::lock_guard<std::mutex> lock(Table().mutex);
  Table().pages[mdl] = pages;
  return mdl;
}

PMDL MmAllocatePagesForMdl(PHYSICAL_ADDRESS LowAddress, PHYSICAL_ADDRESS HighAddress,
                           PHYSICAL_ADDRESS SkipBytes, SIZE_T TotalBytes) {
  return MmAllocatePagesForMdlEx(LowAddress, HighAddress, SkipBytes, TotalBytes, MmCached, 0);
}

void MmFreePagesFromMdl(PMDL MemoryDescriptorList) {
  winkernel::SharedPages pages;
  {
    std::lock_guard<std::mutex> lock(Table().mutex);
    auto it = Table().pages.find(MemoryDescriptorList);
    if (it == Table().pages.end())
      winkernel::VerifierStop(BAD_POOL_CALLER,
                              "MmFreePagesFromMdl: the MDL does not describe allocated pages");
    for (const auto& [address, mapping] : Table().user)
      if (mapping.mdl == MemoryDescriptorList)
        winkernel::VerifierStop(
            DRIVER_LEFT_LOCKED_PAGES_IN_PROCESS,
            "MmFreePagesFromMdl: the pages are still mapped into a user process");
    pages = it->second;
    Table().pages.erase(it);
  }
  ::munmap(pages.kernel, pages.bytes);
  ::close(pages.fd);
  // The MDL itself stays until its owner frees it (ExFreePool), as drivers expect.
  MemoryDescriptorList->MdlFlags &= ~(MDL_PAGES_LOCKED | MDL_MAPPED_TO_SYSTEM_VA);
}

PVOID MmMapLockedPagesSpecifyCache(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode,
                                   MEMORY_CACHING_TYPE, PVOID RequestedAddress, ULONG, ULONG) {
  winkernel::SharedPages pages;
  {
    std::lock_guard<std::mutex> lock(Table().mutex);
    auto it = Table().pages.find(MemoryDescriptorList);
    if (it == Table().pages.end()) {
      // Other MDLs describe memory this process already addresses: the kernel's view is it.
      if (AccessMode == KernelMode)
        return MmGetSystemAddressForMdlSafe(MemoryDescriptorList, NormalPagePriority);
      return nullptr;
    }
    pages = it->second;
  }
  if (AccessMode == KernelMode) {
    MemoryDescriptorList->MdlFlags |= MDL_MAPPED_TO_SYSTEM_VA;
    MemoryDescriptorList->MappedSystemVa = pages.kernel;
    return pages.kernel;
  }
  if (RequestedAddress || winkernel::Injected("MmMapLockedPagesSpecifyCache", nullptr))
    return nullptr;
  winkernel::RequireIrqlAtMost(APC_LEVEL, "MmMapLockedPagesSpecifyCache");
  winkernel::UserProcessLink* link = winkernel::t_requestor;
  uint64_t address = 0;
  if (link) {
    address = link->Map(pages.fd, pages.bytes);
  } else {
    void* view = ::mmap(nullptr, pages.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, pages.fd, 0);
    if (view != MAP_FAILED) address = reinterpret_cast<uintptr_t>(view);
  }
  if (!address) return nullptr;
  std::lock_guard<std::mutex> lock(Table().mutex);
  Table().user[static_cast<uintptr_t>(address)] = {MemoryDescriptorList, pages.bytes,
                                                   link ? link->ProcessId() : 0};
  return reinterpret_cast<PVOID>(static_cast<uintptr_t>(address));
}

void MmUnmapLockedPages(PVOID BaseAddress, PMDL MemoryDescriptorList) {
  winkernel::UserMapping mapping{};
  {
    std::lock_guard<std::mutex> lock(Table().mutex);
    auto it = Table().user.find(reinterpret_cast<uintptr_t>(BaseAddress));
    if (it == Table().user.end()) {
      if (BaseAddress ==
          MemoryDescriptorList->MappedSystemVa) {  // the kernel's own view stays with the pages
        MemoryDescriptorList->MdlFlags &= ~MDL_MAPPED_TO_SYSTEM_VA;
        return;
      }
      winkernel::VerifierStop(0xC4, "MmUnmapLockedPages: the address is not a mapping of the MDL");
    }
    if (it->second.mdl != MemoryDescriptorList)
      winkernel::VerifierStop(0xC4, "MmUnmapLockedPages: the address maps another MDL");
    mapping = it->second;
    Table().user.erase(it);
  }
  winkernel::UserProcessLink* link = winkernel::t_requestor;
  if (mapping.process == 0) {
    ::munmap(BaseAddress, mapping.bytes);
  } else if (link && link->ProcessId() == mapping.process) {
    link->Unmap(reinterpret_cast<uintptr_t>(BaseAddress), mapping.bytes);
  }
  // Otherwise the process is not the one being served (it has gone, or the kernel is ending):
  // its view goes with it.
}
