// Memory operations of the library's kernel driver: mapping physical ranges (driver mode: kernel
// addresses that only the driver touches; direct mode: the process's own pointers), DMA memory,
// register access through driver-mode mappings, fills and copies, physical addresses, and the
// direct-mode windows over MMIO regions that every request brings up to date.
#include <sys/mman.h>

#include <algorithm>
#include <cstring>

#include "hwq_driver_internal.h"
#include "sim/hw/shared_memory.h"
#include "winerror.h"

namespace sim {

namespace {

constexpr uint64_t kMapPage = 0x1000;
// Driver-mode mappings get addresses in the kernel's half of the address space: a process that
// touched one directly would fault, as it would on Windows.
constexpr uint64_t kKernelVaBase = 0xFFFFF88000000000ull;

uint64_t PageDown(uint64_t v) {
  return v & ~(kMapPage - 1);
}
uint64_t PageUp(uint64_t v) {
  return (v + kMapPage - 1) & ~(kMapPage - 1);
}

bool IsDriverKind(hwqdrv::MappingKind k) {
  return k == hwqdrv::MappingKind::kDriverMap || k == hwqdrv::MappingKind::kDriverDma;
}

// What a physical range is: RAM or one MMIO region, and how much of it from the start.
struct Resolved {
  uint64_t granted = 0;
  MmioHandler* handler = nullptr;  // null: RAM
  uint64_t region_base = 0;
  bool span = false;  // the handler is the physical address space's span
};

// Writes back the bytes of a generic window's live parts that software changed, each run at its
// natural size (a byte write does not become a dword write of its neighbours, which may be
// write-1-to-clear). True when anything was written.
bool WriteBackChanges(hwqdrv::Window& w) {
  uint64_t offset = w.phys - w.region_base;
  bool wrote = false;
  for (auto& part : w.live) {
    const uint8_t* window = w.buffer + part.from;
    const uint8_t* published = part.published.data();
    const size_t end = part.published.size();
    for (size_t at = FirstDifference(window, published, 0, end) & ~size_t{3}; at + 4 <= end;
         at = FirstDifference(window, published, at + 4, end) & ~size_t{3}) {
      const uint8_t* now = window + at;
      const uint8_t* was = published + at;
      unsigned changed = 0;
      for (unsigned i = 0; i < 4; ++i)
        if (now[i] != was[i]) changed |= 1u << i;
      if (changed == 0) continue;
      wrote = true;
      const uint64_t to = offset + part.from + at;
      auto value = [&](unsigned from, unsigned size) {
        uint64_t v = 0;
        for (unsigned i = 0; i < size; ++i) v |= uint64_t{now[from + i]} << (8 * i);
        return v;
      };
      if (changed == 0xF) {
        w.handler->Write(to, 4, value(0, 4));
        continue;
      }
      for (unsigned half = 0; half < 4; half += 2) {
        unsigned lanes = (changed >> half) & 3;
        if (lanes == 3)
          w.handler->Write(to + half, 2, value(half, 2));
        else if (lanes)
          w.handler->Write(to + half + (lanes == 2), 1, value(half + (lanes == 2), 1));
      }
    }
  }
  return wrote;
}

// Reads the live parts back from the handler into the window and what it published.
void RefreshGeneric(hwqdrv::Window& w) {
  uint64_t offset = w.phys - w.region_base;
  w.version = w.handler->ContentVersion();
  for (auto& part : w.live) {
    for (size_t at = 0; at + 4 <= part.published.size(); at += 4) {
      uint32_t v = static_cast<uint32_t>(w.handler->Read(offset + part.from + at, 4));
      std::memcpy(w.buffer + part.from + at, &v, 4);
      std::memcpy(part.published.data() + at, &v, 4);
    }
  }
}

// A window over a generic handler comes up to date with what software wrote into it and with
// what changed in the model: a handler that keeps a content version is read again only when
// it moved or software wrote; the parts it gives as constant are never read again.
void SyncGeneric(hwqdrv::Window& w) {
  const bool wrote = WriteBackChanges(w);
  if (!wrote && w.version && w.version == w.handler->ContentVersion()) return;
  RefreshGeneric(w);
}

void SyncWindow(PhysicalMemory& memory, hwqdrv::Window& w) {
  // A model that has left the address space (its region removed) keeps the window as it was; a
  // window over the whole span (region base 0 and no region there) stays.
  uint64_t base = 0;
  if (!w.span && (memory.FindMmio(w.region_base, &base) != w.handler || base != w.region_base))
    return;
  if (w.file) {
    w.file->Sync(w.buffer, w.synced);
    return;
  }
  SyncGeneric(w);
}

uint8_t* AllocateWindowBuffer(size_t size) {
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  // Device memory: the model brings it up to date at the end of any thread's request while the
  // process's other threads read registers in it, as a device does under a driver's feet.
  AnnounceSharedMemory(p, size);
  return static_cast<uint8_t*>(p);
}

void FreeWindowBuffer(hwqdrv::Window& w) {
  if (w.buffer) ::munmap(w.buffer, w.buffer_size);
  w.buffer = nullptr;
}

}  // namespace

// ---- Resolving physical ranges ----------------------------------------------------------------

namespace {

// Whether [phys, phys + length) lies wholly in RAM and claimed windows, touching one of the latter.
bool OverRamAndClaims(const std::vector<RamRange>& ram, const std::vector<RamRange>& claimed,
                      uint64_t phys, uint64_t length) {
  bool claim = false;
  for (uint64_t at = phys, end = phys + length; at < end;) {
    const RamRange* holder = nullptr;
    for (const auto& r : claimed)
      if (at - r.base < r.size) holder = &r, claim = true;
    for (const auto& r : ram)
      if (!holder && at - r.base < r.size) holder = &r;
    if (!holder) return false;
    at = holder->base + holder->size;
  }
  return claim;
}

Resolved ResolvePhysical(PhysicalMemory& memory, const std::vector<RamRange>& ram,
                         const std::vector<RamRange>& claimed, MmioHandler* span, uint64_t phys,
                         uint64_t length) {
  Resolved out;
  if (length == 0 || phys + length < phys) return out;
  // Low memory with a device's window in it maps whole, as on a PC.
  if (!claimed.empty() && OverRamAndClaims(ram, claimed, phys, length)) {
    out.granted = length;
    out.handler = span;
    out.span = true;
    return out;
  }
  for (const auto& range : ram)
    if (phys >= range.base && phys - range.base < range.size) {
      out.granted = std::min(length, range.base + range.size - phys);
      return out;
    }
  uint64_t base = 0;
  MmioHandler* handler = memory.FindMmio(phys, &base);
  if (!handler) return out;
  out.handler = handler;
  out.region_base = base;
  auto same_region = [&](uint64_t n) {
    uint64_t b = 0;
    return memory.FindMmio(phys + n - 1, &b) == handler && b == base;
  };
  if (auto* file = dynamic_cast<RegisterFile*>(handler)) {
    uint64_t offset = phys - base;
    out.granted = offset < file->Size() ? std::min(length, file->Size() - offset) : 0;
    return out;
  }
  if (same_region(length)) {
    out.granted = length;
    return out;
  }
  // Regions are contiguous: the largest length that stays in this one.
  uint64_t lo = 1, hi = length;
  while (lo < hi) {
    uint64_t mid = lo + (hi - lo + 1) / 2;
    if (same_region(mid))
      lo = mid;
    else
      hi = mid - 1;
  }
  out.granted = lo;
  return out;
}

}  // namespace

// ---- Windows over MMIO (direct mode) ----------------------------------------------------------

namespace {

std::shared_ptr<hwqdrv::Window> OpenWindow(
    std::map<uint64_t, std::shared_ptr<hwqdrv::Window>>& file_windows, const Resolved& at,
    uint64_t phys, uint64_t length, uint8_t** va) {
  if (auto* file = dynamic_cast<RegisterFile*>(at.handler)) {
    auto& slot = file_windows[at.region_base];
    if (!slot || slot->handler != at.handler) {
      auto w = std::make_shared<hwqdrv::Window>();
      w->handler = at.handler;
      w->file = file;
      w->region_base = w->phys = at.region_base;
      w->buffer_size = PageUp(file->Size());
      w->buffer = AllocateWindowBuffer(w->buffer_size);
      if (!w->buffer) return nullptr;
      // A fresh buffer holds nothing software wrote: the file forgets what it published into an
      // earlier window, or the first Sync would take the buffer's zeros for writes.
      file->Sync(w->buffer, 0);
      slot = w;
    }
    hwqdrv::Window& w = *slot;
    uint64_t end = std::min<uint64_t>(PageUp(phys + length - w.region_base), file->Size());
    if (end > w.synced) {
      // A wider window: what software wrote so far is picked up before the length changes.
      if (w.synced) w.file->Sync(w.buffer, w.synced);
      w.synced = end;
      w.file->Sync(w.buffer, w.synced);
    }
    ++w.refs;
    *va = w.buffer + (phys - w.region_base);
    return slot;
  }
  auto w = std::make_shared<hwqdrv::Window>();
  w->handler = at.handler;
  w->span = at.span;
  w->region_base = at.region_base;
  w->phys = std::max(PageDown(phys), at.region_base);
  w->synced = (phys + length - w->phys + 3) & ~uint64_t{3};
  w->buffer_size = PageUp(w->synced);
  w->buffer = AllocateWindowBuffer(w->buffer_size);
  if (!w->buffer) return nullptr;
  // The parts the handler gives as constant read all ones, as addresses nothing answers; they
  // are never compared again, so a write of software there stays in this view alone.
  const uint64_t offset = w->phys - w->region_base;
  for (auto [from, length] : w->handler->LiveParts(offset, w->synced)) {
    const uint64_t start = (from - offset) & ~uint64_t{3};
    const uint64_t end = std::min(w->synced, (from - offset + length + 3) & ~uint64_t{3});
    if (start >= end) continue;
    w->live.emplace_back();
    w->live.back().from = start;
    w->live.back().published.assign(end - start, 0);
  }
  std::memset(w->buffer, 0xFF, w->synced);
  RefreshGeneric(*w);
  w->refs = 1;
  *va = w->buffer + (phys - w->phys);
  return w;
}

}  // namespace

void HwqDriver::Impl::SyncAllWindows() {
  if (file_windows.empty() && window_mappings == 0) return;
  PhysicalMemory& memory = physmem;
  for (auto& [base, w] : file_windows) SyncWindow(memory, *w);
  for (auto& m : mappings)
    if (m.window && !m.window->file) SyncWindow(memory, *m.window);
}

void HwqDriver::Impl::FreeWindows() {
  for (auto& m : mappings)
    if (m.window && !m.window->file) FreeWindowBuffer(*m.window);
  for (auto& [base, w] : file_windows) FreeWindowBuffer(*w);
  mappings.clear();
  window_mappings = 0;
  file_windows.clear();
}

// ---- Map and unmap ----------------------------------------------------------------------------

uint32_t HwqDriver::Impl::Map(hwqdrv::Record& r, bool user, uint32_t pid) {
  constexpr size_t kStatus = offsetof(HWQ_OS_MAP_PAYLOAD, Status);
  uint64_t phys = r.Get<uint64_t>(offsetof(HWQ_OS_MAP_PAYLOAD, PhysicalAddress));
  uint32_t length = r.Get<uint32_t>(offsetof(HWQ_OS_MAP_PAYLOAD, Length));
  if (user && r.Get<uint64_t>(offsetof(HWQ_OS_MAP_PAYLOAD, ProcessId)) != pid) {
    r.Put<uint32_t>(kStatus, HWQ_MMAP_FAILED);  // a mapping goes only into the caller
    return ERROR_INVALID_PARAMETER;
  }
  PhysicalMemory& memory = physmem;
  Resolved at = ResolvePhysical(memory, ram, claimed, &span, phys, length);
  uint32_t limit = shared.Load(shared.layout().grant_limit);
  if (limit && at.granted > limit) at.granted = limit;
  if (at.granted == 0) {
    r.Put<uint32_t>(kStatus, HWQ_MMAP_FAILED);
    return ERROR_SUCCESS;
  }

  hwqdrv::Mapping m{user ? hwqdrv::MappingKind::kUserMap : hwqdrv::MappingKind::kDriverMap, 0, phys,
                    at.granted, nullptr};
  if (!user) {
    m.va = kKernelVaBase + next_kernel_va + (phys & (kMapPage - 1));
    next_kernel_va +=
        PageUp((phys & (kMapPage - 1)) + at.granted) + kMapPage;  // a guard page between
  } else if (!at.handler) {
    m.va = reinterpret_cast<uint64_t>(memory.RamPointer(phys, at.granted));
  } else {
    uint8_t* va = nullptr;
    m.window = OpenWindow(file_windows, at, phys, at.granted, &va);
    m.va = reinterpret_cast<uint64_t>(va);
  }
  if (!m.va) {
    r.Put<uint32_t>(kStatus, HWQ_MMAP_FAILED);
    return ERROR_SUCCESS;
  }
  if (m.window) ++window_mappings;
  mappings.push_back(m);
  r.Put<uint64_t>(offsetof(HWQ_OS_MAP_PAYLOAD, VirtualAddress), m.va);
  r.Put<uint32_t>(offsetof(HWQ_OS_MAP_PAYLOAD, Length), static_cast<uint32_t>(at.granted));
  r.Put<uint32_t>(kStatus, HWQ_SUCCESS);
  return ERROR_SUCCESS;
}

uint32_t HwqDriver::Impl::Unmap(hwqdrv::Record& r, bool user, uint32_t pid) {
  constexpr size_t kStatus = offsetof(HWQ_OS_MAP_PAYLOAD, Status);
  uint64_t va = r.Get<uint64_t>(offsetof(HWQ_OS_MAP_PAYLOAD, VirtualAddress));
  uint64_t phys = r.Get<uint64_t>(offsetof(HWQ_OS_MAP_PAYLOAD, PhysicalAddress));
  uint32_t length = r.Get<uint32_t>(offsetof(HWQ_OS_MAP_PAYLOAD, Length));
  if (user && r.Get<uint64_t>(offsetof(HWQ_OS_MAP_PAYLOAD, ProcessId)) != pid) {
    r.Put<uint32_t>(kStatus, HWQ_MMAP_ADDRESS_NOT_MAPPED);
    return ERROR_INVALID_PARAMETER;
  }
  hwqdrv::MappingKind kind = user ? hwqdrv::MappingKind::kUserMap : hwqdrv::MappingKind::kDriverMap;
  auto it = std::find_if(mappings.begin(), mappings.end(), [&](const hwqdrv::Mapping& m) {
    return m.kind == kind && m.va == va && m.phys == phys && m.length == length;
  });
  if (it == mappings.end()) {
    r.Put<uint32_t>(kStatus, HWQ_MMAP_ADDRESS_NOT_MAPPED);
    return ERROR_SUCCESS;
  }
  std::shared_ptr<hwqdrv::Window> w = std::move(it->window);
  mappings.erase(it);
  if (w) --window_mappings;
  if (w && --w->refs == 0) {
    // The window's last mapping: what software wrote reaches the model before it goes.
    SyncWindow(physmem, *w);
    auto slot = file_windows.find(w->region_base);
    if (slot != file_windows.end() && slot->second == w) file_windows.erase(slot);
    FreeWindowBuffer(*w);
  }
  r.Put<uint32_t>(kStatus, HWQ_SUCCESS);
  return ERROR_SUCCESS;
}

// ---- DMA memory -------------------------------------------------------------------------------

uint32_t HwqDriver::Impl::AllocateDma(hwqdrv::Record& r, bool user, uint32_t pid) {
  uint32_t size = r.Get<uint32_t>(offsetof(HWQ_OS_ALLOCATE_DMA_PAYLOAD, Size));
  uint32_t alignment = r.Get<uint32_t>(offsetof(HWQ_OS_ALLOCATE_DMA_PAYLOAD, Alignment));
  if (user && r.Get<uint64_t>(offsetof(HWQ_OS_ALLOCATE_DMA_PAYLOAD, ProcessId)) != pid)
    return ERROR_INVALID_PARAMETER;
  PhysicalMemory& memory = physmem;
  uint64_t phys = memory.AllocateDma(size, alignment);
  if (!phys) return ERROR_NOT_ENOUGH_MEMORY;
  hwqdrv::Mapping m{user ? hwqdrv::MappingKind::kUserDma : hwqdrv::MappingKind::kDriverDma, 0, phys,
                    size, nullptr};
  if (user) {
    m.va = reinterpret_cast<uint64_t>(memory.RamPointer(phys, size));
  } else {
    m.va = kKernelVaBase + next_kernel_va;
    next_kernel_va += PageUp(size) + kMapPage;
  }
  if (!m.va) {
    memory.FreeDma(phys);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  mappings.push_back(m);
  r.Put<uint64_t>(offsetof(HWQ_OS_ALLOCATE_DMA_PAYLOAD, VirtualAddress), m.va);
  r.Put<uint64_t>(offsetof(HWQ_OS_ALLOCATE_DMA_PAYLOAD, PhysicalAddress), phys);
  return ERROR_SUCCESS;
}

uint32_t HwqDriver::Impl::FreeDma(hwqdrv::Record& r, bool user, uint32_t pid) {
  uint64_t va = r.Get<uint64_t>(offsetof(HWQ_OS_FREE_DMA_PAYLOAD, VirtualAddress));
  if (user && r.Get<uint64_t>(offsetof(HWQ_OS_FREE_DMA_PAYLOAD, ProcessId)) != pid)
    return ERROR_INVALID_PARAMETER;
  hwqdrv::MappingKind kind = user ? hwqdrv::MappingKind::kUserDma : hwqdrv::MappingKind::kDriverDma;
  auto it = std::find_if(mappings.begin(), mappings.end(),
                         [&](const hwqdrv::Mapping& m) { return m.kind == kind && m.va == va; });
  if (it == mappings.end()) return ERROR_INVALID_PARAMETER;
  physmem.FreeDma(it->phys);
  mappings.erase(it);
  return ERROR_SUCCESS;
}

// ---- Addresses --------------------------------------------------------------------------------

hwqdrv::Mapping* HwqDriver::Impl::FindDriverRange(uint64_t va, uint64_t length) {
  for (auto& m : mappings)
    if (IsDriverKind(m.kind) && va >= m.va && va - m.va <= m.length &&
        length <= m.length - (va - m.va))
      return &m;
  return nullptr;
}

uint32_t HwqDriver::Impl::PhysicalAddress(hwqdrv::Record& r, bool user) {
  uint64_t va = r.Get<uint64_t>(offsetof(HWQ_OS_PHYSICAL_ADDRESS_PAYLOAD, VirtualAddress));
  uint64_t phys = 0;
  bool found = false;
  if (!user) {
    if (hwqdrv::Mapping* m = FindDriverRange(va, 1)) phys = m->phys + (va - m->va), found = true;
  } else {
    for (const auto& m : mappings)
      if (!IsDriverKind(m.kind) && va >= m.va && va - m.va < m.length) {
        phys = m.phys + (va - m.va);
        found = true;
        break;
      }
    // Any other address in the machine's RAM mapping has its physical address too.
    PhysicalMemory& memory = physmem;
    for (size_t i = 0; !found && i < ram.size(); ++i) {
      uint64_t host = reinterpret_cast<uint64_t>(memory.RamPointer(ram[i].base, ram[i].size));
      if (host && va >= host && va - host < ram[i].size)
        phys = ram[i].base + (va - host), found = true;
    }
  }
  if (!found) return ERROR_INVALID_PARAMETER;
  r.Put<uint64_t>(offsetof(HWQ_OS_PHYSICAL_ADDRESS_PAYLOAD, PhysicalAddress), phys);
  return ERROR_SUCCESS;
}

// ---- Register access and memory operations (driver mode) --------------------------------------

uint32_t HwqDriver::Impl::ReadRegister(hwqdrv::Record& r, unsigned size) {
  uint64_t va = r.Get<uint64_t>(offsetof(HWQ_OS_READ_PAYLOAD, Address));
  hwqdrv::Mapping* m = FindDriverRange(va, size);
  uint64_t value = 0;
  if (!m || !physmem.ReadValue(m->phys + (va - m->va), size, &value))
    return ERROR_INVALID_PARAMETER;
  switch (size) {
    case 1:
      r.Put<uint8_t>(0, static_cast<uint8_t>(value));
      break;
    case 2:
      r.Put<uint16_t>(0, static_cast<uint16_t>(value));
      break;
    default:
      r.Put<uint32_t>(0, static_cast<uint32_t>(value));
      break;
  }
  return ERROR_SUCCESS;
}

uint32_t HwqDriver::Impl::WriteRegister(hwqdrv::Record& r, unsigned size) {
  uint64_t va = r.Get<uint64_t>(offsetof(HWQ_OS_WRITE_PAYLOAD, Address));
  constexpr size_t at = offsetof(HWQ_OS_WRITE_PAYLOAD, Value);
  uint64_t value = size == 1   ? r.Get<uint8_t>(at)
                   : size == 2 ? r.Get<uint16_t>(at)
                               : r.Get<uint32_t>(at);
  hwqdrv::Mapping* m = FindDriverRange(va, size);
  if (!m || !physmem.WriteValue(m->phys + (va - m->va), size, value))
    return ERROR_INVALID_PARAMETER;
  r.Put<uint8_t>(offsetof(HWQ_OS_WRITE_PAYLOAD, Result), 1);
  return ERROR_SUCCESS;
}

uint32_t HwqDriver::Impl::DmaMemory(hwqdrv::Record& r) {
  constexpr size_t kDestination = offsetof(HWQ_OS_DMA_MEMORY_PAYLOAD, Destination);
  uint64_t first = r.Get<uint64_t>(offsetof(HWQ_OS_DMA_MEMORY_PAYLOAD, SourceOrFill));
  uint64_t destination = r.Get<uint64_t>(kDestination);
  uint64_t count = r.Get<uint64_t>(offsetof(HWQ_OS_DMA_MEMORY_PAYLOAD, Count));
  if (count == 0) return ERROR_SUCCESS;
  PhysicalMemory& memory = physmem;
  // A mapped range's physical address; ~0 when the range is not mapped whole.
  auto physical = [&](uint64_t va) -> uint64_t {
    hwqdrv::Mapping* m = FindDriverRange(va, count);
    return m ? m->phys + (va - m->va) : ~0ull;
  };
  // Physical memory to and from the process, RAM directly, MMIO through its handler.
  auto from_phys = [&](uint64_t phys, void* to) {
    if (uint8_t* p = memory.RamPointer(phys, count)) return SharedRead(to, p, count), true;
    return memory.Read(phys, to, count);
  };
  auto to_phys = [&](uint64_t phys, const void* from) {
    if (uint8_t* p = memory.RamPointer(phys, count)) return SharedWrite(p, from, count), true;
    return memory.Write(phys, from, count);
  };

  bool ok = false;
  switch (r.operation) {
    case HWQ_OS_SET_DMA_MEMORY: {
      uint64_t to = physical(destination);
      if (to == ~0ull) break;
      if (uint8_t* p = memory.RamPointer(to, count)) {
        SharedFill(p, static_cast<uint8_t>(first), count);
        ok = true;
      } else {
        std::vector<uint8_t> fill(count, static_cast<uint8_t>(first));
        ok = memory.Write(to, fill.data(), count);
      }
      break;
    }
    case HWQ_OS_COPY_FROM_DMA_MEMORY: {  // mapped source, process destination
      uint64_t from = physical(first);
      ok = destination && from != ~0ull && from_phys(from, reinterpret_cast<void*>(destination));
      break;
    }
    case HWQ_OS_COPY_TO_DMA_MEMORY: {  // process source, mapped destination
      uint64_t to = physical(destination);
      ok = first && to != ~0ull && to_phys(to, reinterpret_cast<const void*>(first));
      break;
    }
    case HWQ_OS_COPY_BETWEEN_DMA_MEMORY: {
      uint64_t from = physical(first), to = physical(destination);
      if (from == ~0ull || to == ~0ull) break;
      std::vector<uint8_t> bytes(count);
      ok = from_phys(from, bytes.data()) && to_phys(to, bytes.data());
      break;
    }
  }
  if (ok) return ERROR_SUCCESS;
  // The client answers the destination field as it comes back: 0 tells it nothing was done.
  r.Put<uint64_t>(kDestination, 0);
  return ERROR_INVALID_PARAMETER;
}

}  // namespace sim
