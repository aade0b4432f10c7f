// Kernel memory that a driver maps into a user process (MmAllocatePagesForMdlEx, then
// MmMapLockedPagesSpecifyCache with UserMode). Such pages live in a shareable memory file, so a
// request served for another process of the machine (the kernel host serving a connection) can
// have that process map the same pages; a request of this process maps them here again.
#pragma once
#include <cstddef>
#include <cstdint>

namespace winkernel {

// The process a request being served on this thread came from, when that is another process.
class UserProcessLink {
 public:
  virtual ~UserProcessLink() = default;
  virtual uint32_t ProcessId() const = 0;
  // Has the process map `bytes` of the memory file `fd` (shared, read and write): the address in
  // that process, or 0 when it could not (gone, or refused).
  virtual uint64_t Map(int fd, size_t bytes) = 0;
  // Has it drop a mapping made by Map; nothing waits for it.
  virtual void Unmap(uint64_t address, size_t bytes) = 0;
};

// Makes `link` the calling thread's requesting process for the scope's life.
class UserProcessScope {
 public:
  explicit UserProcessScope(UserProcessLink* link);
  ~UserProcessScope();
  UserProcessScope(const UserProcessScope&) = delete;
  UserProcessScope& operator=(const UserProcessScope&) = delete;

 private:
  UserProcessLink* previous_;
};

// User mappings not yet unmapped, in any process (a driver that forgets one leaks it).
size_t LiveUserMappings();

}  // namespace winkernel
