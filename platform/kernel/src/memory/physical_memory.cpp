// Physical memory as drivers see it: contiguous memory below a limit (from the machine's DMA pool),
// mappings of physical ranges (RAM and a device's plain memory directly; device registers through
// a reserved window whose accesses, through the register calls or a plain pointer, reach the
// device models) and MDLs.
#include <sys/mman.h>

#include <algorithm>
#include <cstring>

#include "kernel_internal.h"
#include "register_window.h"
#include "sim/hw/physmem.h"

namespace winkernel {

namespace {

// One live mapping. An address translates to physical + (address - start), where start is the key
// under which the entry is stored in the table.
struct Mapping {
  uint64_t physical;
  size_t bytes;
  bool ram;         // RAM: the pointer is the machine's memory itself
  bool contiguous;  // from MmAllocateContiguousMemory
  // Has a second use: in ram_views this counts the live views of the address. In by_address it is
  // the length to hand to munmap, and 0 for contiguous memory.
  size_t reserved;  // bytes of the reserved window (device registers)
};

// One mutex guards both maps. Entry pointers and iterators obtained under it must not be used
// after it is released, since another thread may erase the entry; callers copy what they need
// first.
struct MappingTable {
  std::mutex mutex;
  std::map<uintptr_t, Mapping> by_address;  // virtual start -> mapping
  std::map<uintptr_t, Mapping> ram_views;   // memory mapped by MmMapIoSpace (counted in reserved)
};

// The table is allocated once and never destroyed, so threads still running during process exit
// keep finding a live mutex and live maps.
MappingTable& Mappings() {
  static MappingTable* table = new MappingTable;
  return *table;
}

sim::PhysicalMemory& Physmem() { return sim::Machine::Current().Get<sim::PhysicalMemory>(); }

// The mapping that holds [address, address + size), or null.
const Mapping* FindIn(const std::map<uintptr_t, Mapping>& map, uintptr_t address, size_t size,
                      uintptr_t* start) {
  // upper_bound gives the first entry that starts above the address, so the one before it is the
  // only candidate. With entries at 0x1000 and 0x3000, address 0x1010 lands on 0x3000 and steps
  // back to 0x1000.
  auto it = map.upper_bound(address);
  if (it == map.begin()) return nullptr;
  --it;
  // The whole access must fit: a 4-byte access at offset 0xFFE of a 0x1000-byte mapping ends at
  // 0x1002 and is rejected.
  if (address + size > it->first + it->second.bytes) return nullptr;
  *start = it->first;
  return &it->second;
}

// The caller must hold the table's mutex, also for as long as it uses the returned pointer.
// by_address wins when both maps cover the address.
const Mapping* FindMapping(uintptr_t address, size_t size, uintptr_t* start) {
  auto& t = Mappings();
  if (const Mapping* m = FindIn(t.by_address, address, size, start)) return m;
  return FindIn(t.ram_views, address, size, start);
}

// Looks the address up under the lock, then reads either the memory itself or the device model. An
// address outside both maps stops the verifier with the name of the calling register function.
uint64_t RegisterRead(volatile void* reg, unsigned size, const char* call) {
  uintptr_t a = reinterpret_cast<uintptr_t>(reg), start = 0;
  Mapping m;
  {
    std::lock_guard<std::mutex> lock(Mappings().mutex);
    const Mapping* found = FindMapping(a, size, &start);
    if (!found)
      VerifierStop(0xC4, std::string(call) + ": address is not inside a mapped I/O range");
    // Copied so that the lock is released before the device model runs; std::mutex is not
    // recursive, so a model that came back to this table would otherwise deadlock.
    m = *found;
  }
  // Starts at zero because the RAM path fills only the first size bytes; the upper bytes must not
  // hold garbage.
  uint64_t value = 0;
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  if (m.ram) {
    std::memcpy(&value, const_cast<void*>(reg), size);
  } else {
    Physmem().ReadValue(m.physical + (a - start), size, &value);
  }
  return value;
}

// The counterpart of RegisterRead, with the barrier after the access instead of before it, so the
// write is ordered ahead of whatever the driver does next.
void RegisterWrite(volatile void* reg, unsigned size, uint64_t value, const char* call) {
  uintptr_t a = reinterpret_cast<uintptr_t>(reg), start = 0;
  Mapping m;
  {
    std::lock_guard<std::mutex> lock(Mappings().mutex);
    const Mapping* found = FindMapping(a, size, &start);
    if (!found)
      VerifierStop(0xC4, std::string(call) + ": address is not inside a mapped I/O range");
    m = *found;
  }
  if (m.ram) {
    std::memcpy(const_cast<void*>(reg), &value, size);
  } else {
    Physmem().WriteValue(m.physical + (a - start), size, value);
  }
  __atomic_thread_fence(__ATOMIC_SEQ_CST);  // every register write is followed by a full barrier
}

}  // namespace

// Searches by_address only, since ram_views never holds register windows. Contiguous memory is in
// the same map, hence the ram test. A size of 0 is looked up as one byte.
bool InRegisterWindow(uintptr_t address, unsigned size) {
  uintptr_t start = 0;
  std::lock_guard<std::mutex> lock(Mappings().mutex);
  const Mapping* m = FindIn(Mappings().by_address, address, size ? size : 1, &start);
  return m != nullptr && !m->ram;
}

// Carries out one access to a register window on the device model. Returns false, touching
// nothing, when the address is not in a window. For a write, value is the input; for a read, it
// receives the result.
bool RegisterWindowAccess(uintptr_t address, unsigned size, bool write, uint64_t* value) {
  uintptr_t start = 0;
  uint64_t physical;
  {
    std::lock_guard<std::mutex> lock(Mappings().mutex);
    const Mapping* m = FindIn(Mappings().by_address, address, size ? size : 1, &start);
    if (!m || m->ram) return false;
    // Translated while the lock is held, because m points into the map; the device model is then
    // called without the lock.
    physical = m->physical + (address - start);
  }
  // Size 0 only asks whether the address lies in a window; value is not touched and may be null.
  if (size == 0) return true;
  if (write) {
    Physmem().WriteValue(physical, size, *value);
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
  } else {
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    *value = 0;
    Physmem().ReadValue(physical, size, value);
  }
  return true;
}

}  // namespace winkernel

using winkernel::Mappings;

// Allocates from the machine's DMA pool with 4096-byte alignment. The boundary and the caching
// type are ignored. Returns null for zero bytes, an exhausted pool or a block outside the
// requested range.
PVOID MmAllocateContiguousMemorySpecifyCache(SIZE_T NumberOfBytes, PHYSICAL_ADDRESS Lowest,
                                             PHYSICAL_ADDRESS Highest, PHYSICAL_ADDRESS,
                                             MEMORY_CACHING_TYPE) {
  winkernel::RequireIrqlAtMost(DISPATCH_LEVEL, "MmAllocateContiguousMemory");
  if (winkernel::Injected("MmAllocateContiguousMemory", nullptr) || NumberOfBytes == 0)
    return nullptr;
  auto& mem = winkernel::Physmem();
  uint64_t physical = mem.AllocateDma(NumberOfBytes, 4096);
  if (!physical) return nullptr;
  // The pool is not told the limits, so the block is checked afterwards and given back if it does
  // not fit. Both limits are inclusive: 0x1000 bytes at 0x1000 end at 0x1FFF and satisfy a Highest
  // of 0x1FFF.
  if (physical < static_cast<uint64_t>(Lowest.QuadPart) ||
      physical + NumberOfBytes - 1 > static_cast<uint64_t>(Highest.QuadPart)) {
    mem.FreeDma(physical);
    return nullptr;
  }
  uint8_t* p = mem.RamPointer(physical, NumberOfBytes);
  if (!p) {
    mem.FreeDma(physical);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(Mappings().mutex);
  Mappings().by_address[reinterpret_cast<uintptr_t>(p)] = {physical, NumberOfBytes, true, true, 0};
  return p;
}

// Lowest and boundary are zero, so the upper limit alone restricts the block.
PVOID MmAllocateContiguousMemory(SIZE_T NumberOfBytes, PHYSICAL_ADDRESS HighestAcceptableAddress) {
  PHYSICAL_ADDRESS low{}, boundary{};
  return MmAllocateContiguousMemorySpecifyCache(NumberOfBytes, low, HighestAcceptableAddress,
                                                boundary, MmCached);
}

void MmFreeContiguousMemory(PVOID BaseAddress) {
  uint64_t physical;
  {
    std::lock_guard<std::mutex> lock(Mappings().mutex);
    auto it = Mappings().by_address.find(reinterpret_cast<uintptr_t>(BaseAddress));
    if (it == Mappings().by_address.end() || !it->second.contiguous)
      winkernel::VerifierStop(
          0xC4, "MmFreeContiguousMemory: not a contiguous allocation (or freed twice)");
    physical = it->second.physical;
    // The entry goes before the memory returns to the pool. In the other order, another thread
    // could be given the same block and have its new entry erased here.
    Mappings().by_address.erase(it);
  }
  winkernel::Physmem().FreeDma(physical);
}

// Accepts any address inside a known mapping, not just its start: with a mapping at 0x7000 for
// physical 0x100000, 0x7010 gives 0x100010. An unknown address gives 0.
PHYSICAL_ADDRESS MmGetPhysicalAddress(PVOID BaseAddress) {
  PHYSICAL_ADDRESS result{};
  uintptr_t start = 0;
  std::lock_guard<std::mutex> lock(Mappings().mutex);
  if (const auto* m = winkernel::FindMapping(reinterpret_cast<uintptr_t>(BaseAddress), 1, &start))
    result.QuadPart =
        static_cast<LONGLONG>(m->physical + (reinterpret_cast<uintptr_t>(BaseAddress) - start));
  return result;
}

// Tries directly addressable memory first and falls back to a reserved window for device
// registers. The two kinds are kept in different maps, which MmUnmapIoSpace relies on to undo the
// right one.
PVOID MmMapIoSpace(PHYSICAL_ADDRESS PhysicalAddress, SIZE_T NumberOfBytes, MEMORY_CACHING_TYPE) {
  winkernel::RequireIrqlAtMost(DISPATCH_LEVEL, "MmMapIoSpace");
  if (winkernel::Injected("MmMapIoSpace", nullptr) || NumberOfBytes == 0) return nullptr;
  auto& mem = winkernel::Physmem();
  uint64_t physical = static_cast<uint64_t>(PhysicalAddress.QuadPart);
  // RAM, and a device's plain memory (a frame buffer, whose accesses have no effect for the device
  // to see), are mapped as the memory itself, as the video port's device base maps video memory.
  uint8_t* p = mem.RamPointer(physical, NumberOfBytes);
  if (p == nullptr) p = mem.DevicePointer(physical, NumberOfBytes);
  if (p != nullptr) {
    std::lock_guard<std::mutex> lock(Mappings().mutex);
    // Memory mapped more than once gets the same address; the views are counted.
    auto [it, added] =
        Mappings().ram_views.emplace(reinterpret_cast<uintptr_t>(p),
                                     winkernel::Mapping{physical, NumberOfBytes, true, false, 0});
    // The entry covers the largest view: mapping 4096 and then 8192 bytes at one address leaves
    // bytes at 8192 and the count at 2. It keeps that size until the last view is unmapped.
    it->second.bytes = std::max(it->second.bytes, NumberOfBytes);
    it->second.reserved++;
    return p;
  }
  uint64_t base = 0;
  // Both the first and the last byte must belong to device registers; base is only needed to
  // receive the call's output.
  if (!mem.FindMmio(physical, &base) || !mem.FindMmio(physical + NumberOfBytes - 1, &base))
    return nullptr;
  // Device registers: a window that faults on a plain access, so that every register access
  // reaches the device model: through the register calls, or emulated by the window's fault
  // handler.
  winkernel::EnsureRegisterWindowTrap();
  // Rounded up to whole pages: 5000 bytes reserve 8192. The entry still records 5000, so register
  // calls beyond the requested length are refused.
  size_t reserved = (NumberOfBytes + 4095) & ~size_t{4095};
  void* window =
      ::mmap(nullptr, reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (window == MAP_FAILED) return nullptr;
  std::lock_guard<std::mutex> lock(Mappings().mutex);
  Mappings().by_address[reinterpret_cast<uintptr_t>(window)] = {physical, NumberOfBytes, false,
                                                                false, reserved};
  return window;
}

// The size argument is ignored; the table knows the length. Memory views are only counted down, as
// the memory is not owned by the mapping.
void MmUnmapIoSpace(PVOID BaseAddress, SIZE_T) {
  winkernel::Mapping m;
  {
    std::lock_guard<std::mutex> lock(Mappings().mutex);
    auto view = Mappings().ram_views.find(reinterpret_cast<uintptr_t>(BaseAddress));
    if (view != Mappings().ram_views.end()) {
      if (--view->second.reserved == 0) Mappings().ram_views.erase(view);
      return;
    }
    auto it = Mappings().by_address.find(reinterpret_cast<uintptr_t>(BaseAddress));
    if (it == Mappings().by_address.end() || it->second.contiguous)
      winkernel::VerifierStop(0xC4, "MmUnmapIoSpace: address was not mapped by MmMapIoSpace");
    m = it->second;
    // Erased before munmap, so that a new window placed at the same address by another thread
    // cannot lose its entry here.
    Mappings().by_address.erase(it);
  }
  if (!m.ram) ::munmap(BaseAddress, m.reserved);
}

UCHAR READ_REGISTER_UCHAR(volatile UCHAR* Register) {
  return static_cast<UCHAR>(winkernel::RegisterRead(Register, 1, "READ_REGISTER_UCHAR"));
}
USHORT READ_REGISTER_USHORT(volatile USHORT* Register) {
  return static_cast<USHORT>(winkernel::RegisterRead(Register, 2, "READ_REGISTER_USHORT"));
}
ULONG READ_REGISTER_ULONG(volatile ULONG* Register) {
  return static_cast<ULONG>(winkernel::RegisterRead(Register, 4, "READ_REGISTER_ULONG"));
}
void WRITE_REGISTER_UCHAR(volatile UCHAR* Register, UCHAR Value) {
  winkernel::RegisterWrite(Register, 1, Value, "WRITE_REGISTER_UCHAR");
}
void WRITE_REGISTER_USHORT(volatile USHORT* Register, USHORT Value) {
  winkernel::RegisterWrite(Register, 2, Value, "WRITE_REGISTER_USHORT");
}
void WRITE_REGISTER_ULONG(volatile ULONG* Register, ULONG Value) {
  winkernel::RegisterWrite(Register, 4, Value, "WRITE_REGISTER_ULONG");
}
// Each byte is a separate one-byte register read at the next address, with its own lookup and
// barrier, so a device model sees Count accesses in ascending order.
void READ_REGISTER_BUFFER_UCHAR(volatile UCHAR* Register, PUCHAR Buffer, ULONG Count) {
  for (ULONG i = 0; i < Count; ++i) Buffer[i] = READ_REGISTER_UCHAR(Register + i);
}
void WRITE_REGISTER_BUFFER_UCHAR(volatile UCHAR* Register, PUCHAR Buffer, ULONG Count) {
  for (ULONG i = 0; i < Count; ++i) WRITE_REGISTER_UCHAR(Register + i, Buffer[i]);
}

// ---- MDLs -------------------------------------------------------------------------------------

PMDL IoAllocateMdl(PVOID VirtualAddress, ULONG Length, BOOLEAN, BOOLEAN, struct _IRP* Irp) {
  if (winkernel::Injected("IoAllocateMdl", nullptr)) return nullptr;
  auto* mdl = new MDL{};
  uintptr_t va = reinterpret_cast<uintptr_t>(VirtualAddress);
  mdl->Size = sizeof(MDL);
  // Splits the address into page start and offset: 0x12345 becomes StartVa 0x12000 and ByteOffset
  // 0x345.
  mdl->StartVa = reinterpret_cast<PVOID>(va & ~uintptr_t{4095});
  mdl->ByteOffset = static_cast<ULONG>(va & 4095);
  mdl->ByteCount = Length;
  mdl->MappedSystemVa = VirtualAddress;
  // The IRP takes the MDL only if it has none yet; otherwise the caller holds the only pointer to
  // it.
  if (Irp && !Irp->MdlAddress) Irp->MdlAddress = mdl;
  return mdl;
}

// MmUnlockPages must come first if the pages were locked. The IRP's MdlAddress is not cleared
// here.
void IoFreeMdl(PMDL Mdl) {
  if (Mdl->MdlFlags & MDL_PAGES_LOCKED)
    winkernel::VerifierStop(DRIVER_LEFT_LOCKED_PAGES_IN_PROCESS,
                            "IoFreeMdl: the MDL's pages are still locked");
  delete Mdl;
}

void MmBuildMdlForNonPagedPool(PMDL Mdl) {
  Mdl->MdlFlags |= MDL_SOURCE_IS_NONPAGED_POOL | MDL_MAPPED_TO_SYSTEM_VA;
}

// Locking is bookkeeping only: the flag is set here, cleared by MmUnlockPages and checked by
// IoFreeMdl. The access mode and operation are ignored.
void MmProbeAndLockPages(PMDL Mdl, KPROCESSOR_MODE, LOCK_OPERATION) {
  winkernel::RequireIrqlAtMost(DISPATCH_LEVEL, "MmProbeAndLockPages");
  Mdl->MdlFlags |= MDL_PAGES_LOCKED;
}

void MmUnlockPages(PMDL Mdl) { Mdl->MdlFlags &= ~MDL_PAGES_LOCKED; }

// No new mapping is made; the result is the address given to IoAllocateMdl, byte offset included.
// An injected failure returns null and leaves the flags unchanged.
PVOID MmGetSystemAddressForMdlSafe(PMDL Mdl, ULONG) {
  if (winkernel::Injected("MmGetSystemAddressForMdlSafe", nullptr)) return nullptr;
  Mdl->MdlFlags |= MDL_MAPPED_TO_SYSTEM_VA;
  return Mdl->MappedSystemVa;
}
