// The machine's DMA pool: RAM handed out to drivers for descriptor rings and buffers. The table of
// allocations is a small state file, read and rewritten under a file lock, so that every process
// of the machine allocates from one pool.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "physmem_impl.h"

namespace sim {

namespace {

// Hands out pieces of the DMA pool, first fit by address, and records each with its owner's
// process id in a text file. AllocateDma and FreeDma hold the file lock from loading the table
// until it is saved, since a change made by another process in between would be lost. Entries of
// ended processes are dropped at the next allocation, so a crashed owner does not keep its memory.
struct DmaAllocation {
  uint64_t address;
  uint64_t length;
  long long pid;
};

std::vector<DmaAllocation> LoadAllocations(const std::string& path) {
  std::vector<DmaAllocation> list;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    DmaAllocation a{};
    // Address and length are hexadecimal and the pid decimal, matching SaveAllocations. A line
    // that does not parse is skipped, and a file that cannot be opened gives an empty list.
    if (fields >> std::hex >> a.address >> a.length >> std::dec >> a.pid) list.push_back(a);
  }
  return list;
}

void SaveAllocations(const std::string& path, const std::vector<DmaAllocation>& list) {
  std::string temp = path + ".new";
  {
    std::ofstream out(temp, std::ios::trunc);
    for (const auto& a : list)
      out << std::hex << a.address << ' ' << a.length << ' ' << std::dec << a.pid << '\n';
  }
  // The inner scope has closed the stream, so the full text is handed over before the rename
  // replaces the old table in one step.
  std::rename(temp.c_str(), path.c_str());
}

bool DmaOwnerAlive(long long pid) {
  if (pid <= 0) return false;
  // Signal 0 only probes. An error other than ESRCH, such as EPERM, means that the process exists
  // but may not be signalled.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

}  // namespace

uint64_t PhysicalMemory::DmaPoolBase() const {
  return impl_->dma_base;
}
uint64_t PhysicalMemory::DmaPoolSize() const {
  return impl_->dma_size;
}

uint64_t PhysicalMemory::AllocateDma(size_t length, size_t alignment) {
  if (length == 0 || length > kMaxDmaAllocation || impl_->dma_size == 0) return 0;
  if (alignment == 0) alignment = 1;
  if (alignment & (alignment - 1)) return 0;

  FileLock lock(impl_->dma_lock_path, true);
  auto list = LoadAllocations(impl_->dma_state_path);
  // What ended processes held is free again.
  std::erase_if(list, [](const DmaAllocation& a) { return !DmaOwnerAlive(a.pid); });
  std::sort(list.begin(), list.end(),
            [](const auto& a, const auto& b) { return a.address < b.address; });

  const uint64_t end = impl_->dma_base + impl_->dma_size;
  auto align_up = [alignment](uint64_t v) {
    return (v + alignment - 1) & ~static_cast<uint64_t>(alignment - 1);
  };
  uint64_t cursor = impl_->dma_base;
  uint64_t found = 0;
  for (const auto& a : list) {
    // With the pool at 0x800000 and 0x1800 bytes taken there, a page-aligned request finds no gap
    // before that entry; the cursor moves to 0x801800 and the search after the loop yields
    // 0x802000.
    uint64_t candidate = align_up(cursor);
    if (candidate + length <= a.address) {
      found = candidate;
      break;
    }
    cursor = std::max(cursor, a.address + a.length);
  }
  if (!found) {
    uint64_t candidate = align_up(cursor);
    if (candidate >= cursor && candidate + length <= end) found = candidate;
  }
  if (!found) return 0;
  list.push_back({found, length, static_cast<long long>(::getpid())});
  SaveAllocations(impl_->dma_state_path, list);
  // The piece may still hold a former owner's data, so it is cleared before it is returned.
  std::memset(impl_->Ram(found, length), 0, length);
  return found;
}

void PhysicalMemory::FreeDma(uint64_t address) {
  if (!address) return;
  FileLock lock(impl_->dma_lock_path, true);
  auto list = LoadAllocations(impl_->dma_state_path);
  auto before = list.size();
  // Only the exact start address matches; one inside an allocation frees nothing.
  std::erase_if(list, [address](const DmaAllocation& a) { return a.address == address; });
  if (list.size() != before) SaveAllocations(impl_->dma_state_path, list);
}

}  // namespace sim
