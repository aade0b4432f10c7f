// What the library's kernel driver keeps for all its callers: a small file of the machine's state
// mapped by every process that uses the driver. Scalars change atomically; the tables of open
// handles, in-use marks and pending interrupts change under the file's lock. Entries of
// processes that have ended are dropped whenever a table is read.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>

#include "hwq_driver_internal.h"

namespace sim::hwqdrv {

namespace {

// Signal 0 delivers nothing and only tests whether the process exists. A failure other than ESRCH,
// such as EPERM for another user's process, still means it is there. Zero and negative ids are
// refused first, since kill would address process groups with them.
bool OpenerAlive(int32_t pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

// The caller must hold the file's lock. A pid of 0 marks a free entry; interrupt entries are freed
// by their pending count instead, so they are left alone here.
void DropEnded(SharedLayout& s) {
  for (auto& e : s.opens)
    if (e.pid != 0 && !OpenerAlive(e.pid)) e = {};
  for (auto& e : s.marks)
    if (e.pid != 0 && !OpenerAlive(e.pid)) e = {};
}

}  // namespace

// Packs the four parts, then leaves the key itself to the overload for packed addresses.
uint32_t LocationKey(const PciLocation& at) {
  return LocationKey(HwqMakePciAddress(at.segment, at.bus, at.device, at.function));
}

PciLocation LocationOf(uint32_t pci_address) {
  PciLocation at;
  at.segment = static_cast<uint16_t>(HwqLocationSegment(pci_address));
  at.bus = static_cast<uint8_t>(HwqLocationBus(pci_address));
  at.device = static_cast<uint8_t>(HwqLocationDevice(pci_address));
  at.function = static_cast<uint8_t>(HwqLocationFunction(pci_address));
  return at;
}

SharedState::SharedState(Machine& machine) : lock_path_(machine.StatePath("hwqdrv.lock")) {
  std::string path = machine.StatePath("hwqdrv.state");
  FileLock lock(lock_path_, true);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("HWQ driver: cannot open " + path);
  struct stat st {};
  // The file is only ever grown, and the bytes ftruncate adds read as zero, which the tables take
  // for free entries.
  if (::fstat(fd, &st) != 0 || (static_cast<size_t>(st.st_size) < sizeof(SharedLayout) &&
                                ::ftruncate(fd, sizeof(SharedLayout)) != 0)) {
    ::close(fd);
    throw std::runtime_error("HWQ driver: cannot size " + path);
  }
  // The shared mapping stays valid after its descriptor is closed, so no descriptor is kept.
  void* map = ::mmap(nullptr, sizeof(SharedLayout), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) throw std::runtime_error("HWQ driver: cannot map " + path);
  layout_ = static_cast<SharedLayout*>(map);
}

SharedState::~SharedState() {
  if (layout_) ::munmap(layout_, sizeof(SharedLayout));
}

// A negative count fails every call, 0 fails none, and a positive count is used up: from 2, two
// calls answer true and the third false. When another process changes the count first, the
// exchange reloads v and the loop judges the new value.
bool SharedState::TakePciFailure() {
  std::atomic_ref<int32_t> failures(layout_->pci_failures);
  int32_t v = failures.load();
  while (true) {
    if (v < 0) return true;
    if (v == 0) return false;
    if (failures.compare_exchange_weak(v, v - 1)) return true;
  }
}

void SharedState::AddOpen(int32_t pid) {
  FileLock lock(lock_path_, true);
  DropEnded(*layout_);
  // The first free entry is only remembered, because this process's own entry may come later in
  // the table.
  OpenEntry* free_entry = nullptr;
  for (auto& e : layout_->opens) {
    if (e.pid == pid) {
      ++e.count;
      return;
    }
    if (e.pid == 0 && !free_entry) free_entry = &e;
  }
  if (free_entry) *free_entry = {pid, 1};
}

void SharedState::RemoveOpen(int32_t pid) {
  FileLock lock(lock_path_, true);
  for (auto& e : layout_->opens)
    if (e.pid == pid) {
      // At zero the whole entry is cleared, so that its pid no longer holds the slot.
      if (--e.count == 0) e = {};
      return;
    }
}

uint32_t SharedState::OpenCount() {
  FileLock lock(lock_path_, true);
  DropEnded(*layout_);
  uint32_t count = 0;
  for (const auto& e : layout_->opens) count += e.count;
  return count;
}

bool SharedState::SetMark(uint32_t key, bool in_use, int32_t pid) {
  FileLock lock(lock_path_, true);
  DropEnded(*layout_);
  MarkEntry* found = nullptr;
  MarkEntry* free_entry = nullptr;
  for (auto& e : layout_->marks) {
    // The pid decides whether an entry is taken; a key left in a free entry means nothing.
    if (e.pid != 0 && e.key == key) found = &e;
    if (e.pid == 0 && !free_entry) free_entry = &e;
  }
  if (!in_use) {
    // Clearing does not compare pids, and clearing a key that is not marked also answers true.
    if (found) *found = {};
    return true;
  }
  if (found || !free_entry) return false;  // marked already (test and set), or the table is full
  *free_entry = {key, pid};
  return true;
}

bool SharedState::Marked(uint32_t key) {
  FileLock lock(lock_path_, true);
  DropEnded(*layout_);
  for (const auto& e : layout_->marks)
    if (e.pid != 0 && e.key == key) return true;
  return false;
}

void SharedState::RaiseInterrupt(uint32_t key) {
  FileLock lock(lock_path_, true);
  InterruptEntry* free_entry = nullptr;
  for (auto& e : layout_->interrupts) {
    // Raises of one key add up in one entry: three raises answer three calls of TakeInterrupt.
    if (e.pending != 0 && e.key == key) {
      ++e.pending;
      return;
    }
    if (e.pending == 0 && !free_entry) free_entry = &e;
  }
  if (free_entry) *free_entry = {key, 1};
}

bool SharedState::TakeInterrupt(uint32_t key) {
  FileLock lock(lock_path_, true);
  for (auto& e : layout_->interrupts)
    if (e.pending != 0 && e.key == key) {
      // At 0 the entry is free again, though its key remains.
      --e.pending;
      return true;
    }
  return false;
}

}  // namespace sim::hwqdrv
