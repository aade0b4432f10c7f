// The machine-wide events. The table is a file of the machine's state folder mapped by every
// process that uses it: names, holders and process slots change under a file lock (and this
// process's mutex), states change with atomic operations. Each process that maps the table has a
// slot with a wake word, on which its one watcher thread waits (a futex on the shared page). A set
// wakes this process's waits directly and bumps the wake word of every other process that holds
// the event; its watcher then wakes that process's waits, which test the states again. An event
// only this process holds costs no system call.
#include "sync/global_events.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "core/platform_internal.h"
#include "sim/machine/clock.h"
#include "sim/machine/machine.h"
#include "sync/objects.h"
#include "winplat/strings.h"

namespace winplat {

namespace {

constexpr uint32_t kTableMagic = 0x45564732;  // "2GVE"
constexpr size_t kHolders = 8;
constexpr size_t kNameChars = 104;
constexpr size_t kEntries = 255;
constexpr size_t kProcesses = 248;

struct GlobalEventEntry {
  uint32_t used;  // 0: free
  uint32_t manual_reset;
  uint32_t signaled;
  uint32_t reserved;
  uint32_t holders[kHolders];  // processes that hold the name (0: none)
  char16_t name[kNameChars];   // without the prefix, terminated
};
static_assert(sizeof(GlobalEventEntry) == 256);

struct ProcessSlot {
  uint32_t pid;   // 0: free
  uint32_t wake;  // bumped to wake the process's watcher
};
static_assert(sizeof(ProcessSlot) == 8);

struct GlobalEventLayout {
  uint32_t magic;
  uint32_t reserved[15];
  ProcessSlot processes[kProcesses];
  GlobalEventEntry entries[kEntries];
};
static_assert(sizeof(GlobalEventLayout) == 64 + 8 * kProcesses + 256 * kEntries);

std::atomic_ref<uint32_t> Word(uint32_t& word) { return std::atomic_ref<uint32_t>(word); }

bool ProcessLives(uint32_t pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

// One machine's table as this process maps it; lives while an event of it does.
class GlobalEventTable {
 public:
  static std::shared_ptr<GlobalEventTable> ForCurrentMachine();
  uint64_t MachineSerial() const { return machine_serial_; }
  ~GlobalEventTable() {
    stop_.store(true);
    if (slot_) Wake(*slot_);
    if (watcher_.joinable()) watcher_.join();
    if (slot_) {
      FileLock lock(*this);
      Word(slot_->pid).store(0);
    }
    ::munmap(layout_, sizeof(GlobalEventLayout));
    ::close(fd_);
  }

  // Under the table's locks: the entry of `name`, created when asked; this process joins its
  // holders. Null with the last error set.
  GlobalEventEntry* Hold(const std::u16string& name, bool create, bool manual_reset, bool initial_state,
                         bool* existed);
  void Release(GlobalEventEntry* entry);
  // After `entry` was set: wakes the other processes that hold it (this process's waits are the
  // caller's to wake).
  void Changed(GlobalEventEntry& entry) {
    for (uint32_t& holder : entry.holders) {
      const uint32_t pid = Word(holder).load();
      if (pid == 0 || pid == self_) continue;
      for (ProcessSlot& slot : layout_->processes)
        if (Word(slot.pid).load() == pid) Wake(slot);
    }
  }

 private:
  GlobalEventTable(int fd, GlobalEventLayout* layout)
      : fd_(fd), layout_(layout), self_(static_cast<uint32_t>(::getpid())) {}
  // Takes a slot for this process (one of a process that has gone, if need be) and starts the
  // watcher; false when every slot is in use. The watcher counts from the wake word as it was
  // before the slot bore this process's id, not from what it finds once it runs: a set that
  // comes before the new thread first looks (a reply from the kernel host can) would otherwise
  // count as seen, and its waits would sleep on to their one-second bound.
  bool Start() {
    uint32_t seen = 0;
    {
      FileLock lock(*this);
      for (ProcessSlot& slot : layout_->processes) {
        const uint32_t pid = Word(slot.pid).load();
        if (pid != 0 && (pid == self_ || ProcessLives(pid))) continue;
        seen = Word(slot.wake).load();
        Word(slot.pid).store(self_);
        slot_ = &slot;
        break;
      }
    }
    if (!slot_) return false;
    watcher_ = std::thread([this, seen] { Watch(seen); });
    return true;
  }
  static void Wake(ProcessSlot& slot) {
    Word(slot.wake).fetch_add(1);
    ::syscall(SYS_futex, &slot.wake, FUTEX_WAKE, 1, nullptr, nullptr, 0);
  }
  void Watch(uint32_t seen) {
    while (!stop_.load()) {
      timespec bound{1, 0};  // the stop flag is looked at even if a wake goes astray
      ::syscall(SYS_futex, &slot_->wake, FUTEX_WAIT, seen, &bound, nullptr, 0);
      const uint32_t now = Word(slot_->wake).load();
      if (now == seen) continue;
      seen = now;
      sim::NotifyWaiters();
    }
  }
  class FileLock {
   public:
    explicit FileLock(GlobalEventTable& t) : process_(t.mutex_), fd_(t.fd_) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
    ~FileLock() { ::flock(fd_, LOCK_UN); }

   private:
    std::lock_guard<std::mutex> process_;
    int fd_;
  };

  const int fd_;
  GlobalEventLayout* const layout_;
  const uint32_t self_;
  uint64_t machine_serial_ = 0;
  ProcessSlot* slot_ = nullptr;
  std::mutex mutex_;  // the file lock does not order this process's own threads
  std::atomic<bool> stop_{false};
  std::thread watcher_;
};

struct TableCache {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<GlobalEventTable>> tables;  // by machine folder
};

TableCache& Tables() {
  static auto* cache = new TableCache;
  return *cache;
}

std::shared_ptr<GlobalEventTable> GlobalEventTable::ForCurrentMachine() {
  const sim::Machine& machine = sim::Machine::Current();
  auto& cache = Tables();
  std::lock_guard<std::mutex> lock(cache.mutex);
  auto& slot = cache.tables[machine.Dir()];
  if (auto table = slot.lock(); table && table->machine_serial_ == machine.Serial()) return table;
  const std::string path = machine.StatePath("global-events");
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  // A new file grows to its size once; the zero-filled pages are an empty table.
  struct stat st {};
  if (::fstat(fd, &st) != 0 ||
      (st.st_size < static_cast<off_t>(sizeof(GlobalEventLayout)) &&
       ::ftruncate(fd, sizeof(GlobalEventLayout)) != 0)) {
    ::close(fd);
    return nullptr;
  }
  void* view = ::mmap(nullptr, sizeof(GlobalEventLayout), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (view == MAP_FAILED) {
    ::close(fd);
    return nullptr;
  }
  auto* layout = static_cast<GlobalEventLayout*>(view);
  if (Word(layout->magic).load() != kTableMagic) {  // new, or of another layout: starts empty
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    if (Word(layout->magic).load() != kTableMagic) {
      std::memset(layout, 0, sizeof(GlobalEventLayout));
      Word(layout->magic).store(kTableMagic);
    }
    ::flock(fd, LOCK_UN);
  }
  std::shared_ptr<GlobalEventTable> table(new GlobalEventTable(fd, layout));
  table->machine_serial_ = machine.Serial();
  if (!table->Start()) return nullptr;  // more processes than slots use the machine's events
  slot = table;
  return table;
}

GlobalEventEntry* GlobalEventTable::Hold(const std::u16string& name, bool create, bool manual_reset,
                                         bool initial_state, bool* existed) {
  FileLock lock(*this);
  const uint32_t self = static_cast<uint32_t>(::getpid());
  GlobalEventEntry* found = nullptr;
  GlobalEventEntry* free_entry = nullptr;
  for (GlobalEventEntry& e : layout_->entries) {
    if (e.used) {
      // Names whose holders have all gone (ended without closing) are free again.
      bool held = false;
      for (uint32_t& h : e.holders) {
        const uint32_t pid = Word(h).load();
        if (pid && pid != self && !ProcessLives(pid)) Word(h).store(0);
        held = held || Word(h).load() != 0;
      }
      if (!held) e.used = 0;
    }
    if (!e.used) {
      if (!free_entry) free_entry = &e;
      continue;
    }
    if (!found && name == e.name) found = &e;
  }
  *existed = found != nullptr;
  if (!found) {
    if (!create) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
    if (!free_entry) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    found = free_entry;
    std::memset(found, 0, sizeof *found);
    std::memcpy(found->name, name.data(), name.size() * sizeof(char16_t));
    found->manual_reset = manual_reset ? 1 : 0;
    Word(found->signaled).store(initial_state ? 1 : 0);
    found->used = 1;
  }
  for (uint32_t& h : found->holders) {
    if (Word(h).load() == 0) {
      Word(h).store(self);
      return found;
    }
  }
  if (!*existed) found->used = 0;
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);  // more processes hold it than the entry records
  return nullptr;
}

void GlobalEventTable::Release(GlobalEventEntry* entry) {
  FileLock lock(*this);
  const uint32_t self = static_cast<uint32_t>(::getpid());
  bool held = false;
  bool dropped = false;
  for (uint32_t& h : entry->holders) {
    if (Word(h).load() == self && !dropped) {
      Word(h).store(0);
      dropped = true;
    }
    held = held || Word(h).load() != 0;
  }
  if (!held) entry->used = 0;
}

// One process's hold on a machine-wide event. An auto-reset event that a wait of this process
// found set is claimed at once (so no other process takes it too) and stays signalled here until
// a wait acquires it or it is reset.
class GlobalEventObject : public EventObject {
 public:
  GlobalEventObject(std::shared_ptr<GlobalEventTable> table, GlobalEventEntry* entry)
      : EventObject(entry->manual_reset != 0, false), table_(std::move(table)), entry_(entry) {}
  ~GlobalEventObject() override {
    if (claimed_) {  // a claimed signal goes back for the others
      Word(entry_->signaled).store(1);
      table_->Changed(*entry_);
    }
    table_->Release(entry_);
  }
  bool IsSignaled() const override {
    if (claimed_) return true;
    if (entry_->manual_reset) return Word(entry_->signaled).load() != 0;
    uint32_t set = 1;
    claimed_ = Word(entry_->signaled).compare_exchange_strong(set, 0);
    return claimed_;
  }
  void Acquire() override { claimed_ = false; }
  uint64_t MachineSerial() const { return table_->MachineSerial(); }
  void Set() override {
    std::lock_guard<std::mutex> lock(sim::WaitMutex());
    Word(entry_->signaled).store(1);
    table_->Changed(*entry_);
    sim::NotifyWaitersLocked();
  }
  void Reset() override {
    std::lock_guard<std::mutex> lock(sim::WaitMutex());
    claimed_ = false;
    Word(entry_->signaled).store(0);
  }

 private:
  std::shared_ptr<GlobalEventTable> table_;
  GlobalEventEntry* const entry_;
  mutable bool claimed_ = false;  // guarded by the wait lock
};

std::u16string WithoutPrefix(const WCHAR* name) { return std::u16string(name).substr(7); }

}  // namespace

bool IsOtherMachinesEvent(const Object& object) {
  const auto* event = dynamic_cast<const GlobalEventObject*>(&object);
  return event && event->MachineSerial() != sim::Machine::Current().Serial();
}

bool IsMachineWideName(const WCHAR* name) {
  if (!name) return false;
  const std::u16string text(name);
  const std::u16string prefix = u"Global\\";
  return text.size() > prefix.size() && text.size() - prefix.size() < kNameChars &&
         EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

std::shared_ptr<Object> MachineEvent(const WCHAR* name, bool create, bool manual_reset, bool initial_state,
                                     bool* existed) {
  *existed = false;
  auto table = GlobalEventTable::ForCurrentMachine();
  if (!table) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  GlobalEventEntry* entry = table->Hold(WithoutPrefix(name), create, manual_reset, initial_state, existed);
  if (!entry) return nullptr;
  return std::make_shared<GlobalEventObject>(std::move(table), entry);
}

}  // namespace winplat
