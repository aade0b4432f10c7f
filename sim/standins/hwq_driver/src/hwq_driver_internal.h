// Internals of the library's kernel driver stand-in, shared by its implementation files.
#pragma once
#include <cstdint>
#include <cstring>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hwq_driver_request.h"
#include "sim/hw/physmem.h"
#include "sim/hw/regfile.h"
#include "sim/standins/hwq_driver.h"

namespace sim {

// ---- Machine-wide state: a mapped file of the machine's state folder -------------------------

namespace hwqdrv {

constexpr size_t kMaxProcesses = 128;
constexpr size_t kMaxMarks = 256;
constexpr size_t kMaxInterrupts = 64;

struct OpenEntry {
  int32_t pid;  // 0: free
  uint32_t count;
};

struct MarkEntry {
  uint32_t key;  // segment, bus, device and function of the address word
  int32_t pid;   // the process that set it; 0: free
};

struct InterruptEntry {
  uint32_t key;
  uint32_t pending;  // 0: free
};

// Zero-filled is the initial state. Scalars are read and changed with atomic operations; the
// tables only under the state's file lock.
struct SharedLayout {
  uint32_t loaded;
  uint32_t debug_switch;
  uint32_t grant_limit;
  int32_t pci_failures;
  uint32_t refuse_start;
  uint32_t reserved;
  uint64_t requests[5];  // OS, PCI, interrupt, bookkeeping, other
  OpenEntry opens[kMaxProcesses];
  MarkEntry marks[kMaxMarks];
  InterruptEntry interrupts[kMaxInterrupts];
};

// The key of a location's address word: segment, bus, device and function (the reserved fields
// 16-23 dropped).
inline uint32_t LocationKey(uint32_t pci_address) {
  return pci_address & 0xFF00FFFFu;
}
uint32_t LocationKey(const PciLocation& at);
PciLocation LocationOf(uint32_t pci_address);

class SharedState {
 public:
  explicit SharedState(Machine& machine);
  ~SharedState();
  SharedState(const SharedState&) = delete;
  SharedState& operator=(const SharedState&) = delete;

  SharedLayout& layout() { return *layout_; }
  // Atomic access to the scalars (every request reads some: inline).
  uint32_t Load(uint32_t& field) { return std::atomic_ref<uint32_t>(field).load(); }
  void Store(uint32_t& field, uint32_t value) { std::atomic_ref<uint32_t>(field).store(value); }
  void CountRequest(size_t index) {
    std::atomic_ref<uint64_t>(layout_->requests[index]).fetch_add(1, std::memory_order_relaxed);
  }
  // Takes one forced PCI failure; true when the request must fail.
  bool TakePciFailure();

  // Tables (each takes the file lock).
  void AddOpen(int32_t pid);
  void RemoveOpen(int32_t pid);
  uint32_t OpenCount();
  // Sets (true: only when no live process holds the mark) or clears a mark; false when refused.
  bool SetMark(uint32_t key, bool in_use, int32_t pid);
  bool Marked(uint32_t key);
  void RaiseInterrupt(uint32_t key);
  bool TakeInterrupt(uint32_t key);

 private:
  std::string lock_path_;
  SharedLayout* layout_ = nullptr;
};

// Major and minor file version of a driver image (a host file); nullopt without version
// information.
std::optional<std::pair<uint16_t, uint16_t>> ImageVersion(const std::string& host_path);

// ---- Requests ---------------------------------------------------------------------------------

// The caller's record. Fields are read and written with memcpy: the record is the caller's
// memory and need not be aligned.
struct Record {
  uint8_t* bytes = nullptr;
  uint64_t operation = 0;
  uint32_t payload_size = 0;

  template <class T>
  T Get(size_t offset) const {
    T value;
    std::memcpy(&value, bytes + sizeof(HWQ_DRIVER_REQUEST) + offset, sizeof value);
    return value;
  }
  template <class T>
  void Put(size_t offset, T value) {
    std::memcpy(bytes + sizeof(HWQ_DRIVER_REQUEST) + offset, &value, sizeof value);
  }
  uint8_t* Payload(size_t offset) { return bytes + sizeof(HWQ_DRIVER_REQUEST) + offset; }
};

// ---- Memory -----------------------------------------------------------------------------------

// A process-local window over an MMIO range (direct mode).
struct Window {
  MmioHandler* handler = nullptr;
  RegisterFile* file = nullptr;  // when the handler is a register file: Sync keeps it
  uint64_t region_base = 0;
  uint64_t phys = 0;  // physical address of the window's first byte
  uint8_t* buffer = nullptr;
  size_t buffer_size = 0;          // mapped bytes (page multiple)
  uint64_t synced = 0;             // bytes kept up to date from the first
  // Other handlers: the parts of the window that may change or take writes (the rest reads all
  // ones), each with what the last update wrote into it; and the handler's content version at the
  // last update (nullopt: it keeps none).
  struct LivePart {
    uint64_t from = 0;  // offset into the window
    std::vector<uint8_t> published;
  };
  std::vector<LivePart> live;
  std::optional<uint64_t> version;
  int refs = 0;
  bool span = false;  // over the physical address space (PhysicalSpan), not one model's region
};

// The physical address space as one region from address 0, each access to RAM or to the device
// there: user views of ranges that span RAM and windows devices claim in it (the VGA window in
// low memory) are kept up to date through it.
class PhysicalSpan : public MmioHandler {
 public:
  explicit PhysicalSpan(PhysicalMemory& memory) : memory_(memory) {}
  uint64_t Read(uint64_t offset, unsigned size) override {
    uint64_t v = 0;
    return memory_.ReadValue(offset, size, &v) ? v : ~uint64_t{0};
  }
  void Write(uint64_t offset, unsigned size, uint64_t value) override {
    memory_.WriteValue(offset, size, value);
  }

 private:
  PhysicalMemory& memory_;
};

enum class MappingKind { kDriverMap, kDriverDma, kUserMap, kUserDma };

struct Mapping {
  MappingKind kind;
  uint64_t va;
  uint64_t phys;
  uint64_t length;
  std::shared_ptr<Window> window;  // user maps of MMIO
};

}  // namespace hwqdrv

struct HwqDriver::Impl {
  explicit Impl(Machine& m);

  Machine& machine;
  PhysicalMemory& physmem;  // the machine's, taken once: every register access reaches it
  hwqdrv::SharedState shared;
  std::mutex mutex;  // the process-local tables below; held for a whole request
  std::once_flag
      ecam_once;  // the ECAM window and the device models joined this process's physical memory

  // Memory (hwq_driver_memory.cpp).
  std::vector<RamRange> ram;
  std::vector<RamRange> claimed;  // windows devices claim over RAM
  hwqdrv::PhysicalSpan span{physmem};
  std::vector<hwqdrv::Mapping> mappings;
  std::map<uint64_t, std::shared_ptr<hwqdrv::Window>>
      file_windows;  // register-file windows by region
  uint64_t next_kernel_va = 0;
  // How many of the mappings have a window: without any, a request has no window to bring up to
  // date and looks no further.
  size_t window_mappings = 0;

  // Device contexts (hwq_driver_bookkeeping.cpp).
  struct Context {
    bool bound = false;
    uint32_t pci_address = 0;
    bool interrupts = false;
  };
  std::map<uint64_t, Context> contexts;
  uint64_t next_context = 0;

  std::deque<std::string> debug_log;

  std::mutex observer_mutex;
  std::shared_ptr<HwqDriverObserver> observer;
  // Whether an observer is set: a request without one takes no lock to find that out.
  std::atomic<bool> observed{false};
  std::shared_ptr<HwqDriverObserver> Observer() {
    return observed.load(std::memory_order_acquire) ? LockedObserver() : nullptr;
  }
  std::shared_ptr<HwqDriverObserver> LockedObserver();

  void Log(std::string line);
  // The caller's process id; a caller that names none is this process.
  uint32_t ProcessId(const HwqDriverCaller& caller) const {
    return caller.process_id ? caller.process_id : self_pid;
  }
  const uint32_t self_pid;

  // Operation handlers: each answers a Win32 error code for the request as a whole.
  uint32_t OsRequest(hwqdrv::Record& r, uint32_t pid);
  uint32_t PciRequest(hwqdrv::Record& r);
  uint32_t InterruptRequest(hwqdrv::Record& r);
  uint32_t DriverRequest(hwqdrv::Record& r, uint32_t pid);

  // Memory operations (hwq_driver_memory.cpp).
  uint32_t Map(hwqdrv::Record& r, bool user, uint32_t pid);
  uint32_t Unmap(hwqdrv::Record& r, bool user, uint32_t pid);
  uint32_t AllocateDma(hwqdrv::Record& r, bool user, uint32_t pid);
  uint32_t FreeDma(hwqdrv::Record& r, bool user, uint32_t pid);
  uint32_t PhysicalAddress(hwqdrv::Record& r, bool user);
  uint32_t ReadRegister(hwqdrv::Record& r, unsigned size);
  uint32_t WriteRegister(hwqdrv::Record& r, unsigned size);
  uint32_t DmaMemory(hwqdrv::Record& r);
  void SyncAllWindows();
  // This process's windows go (the machine is closing; other components may be gone already, and
  // the DMA pool gives back an ended process's allocations itself).
  void FreeWindows();

  // A driver-mode mapping that holds [va, va + length), or null.
  hwqdrv::Mapping* FindDriverRange(uint64_t va, uint64_t length);
};

}  // namespace sim
