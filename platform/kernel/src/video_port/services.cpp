// The video port services a miniport calls: PCI configuration of its function (bus data), its
// access ranges and their claim, mapped windows (registers through the kernel's register access,
// video memory as plain memory over the chip's memory), register and port access, synchronised
// execution with the interrupt routine, DPCs, stalls, interlocked operations, registry
// parameters, pool, events, the performance counter, and the lookup of services by name.
#include <algorithm>
#include <cstring>
#include <map>

#include "kernel_internal.h"
#include "sim/hw/device_models.h"
#include "sim/hw/ioports.h"
#include "sim/hw/physmem.h"
#include "sim/hw/pnp.h"
#include "sim/machine/registry_store.h"
#include "videoport_internal.h"

namespace {

using winvideo::VpDevice;

// True when a fault is injected for the named service. The name must match the service's own,
// since it is the key a fault is set under.
bool VsFault(const char* call) { return winkernel::Injected(call, nullptr); }

// Windows onto video memory handed out as plain memory: [start, start + bytes).
struct VsMemoryViews {
  std::mutex mutex;
  // Start address to length. VideoPortGetDeviceBase adds entries and VideoPortFreeDeviceBase
  // leaves them in place.
  std::map<uintptr_t, size_t> views;
};
VsMemoryViews& VsViews() {
  static VsMemoryViews* v = new VsMemoryViews;
  return *v;
}
// Decides whether a register call may touch memory directly. The whole access must fit: with a
// view of 0x100 bytes at 0x1000, two bytes at 0x10FE are inside, four are not (0x1102 > 0x1100).
bool VsInMemoryView(const volatile void* p, size_t size) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  std::lock_guard<std::mutex> lock(VsViews().mutex);
  // upper_bound gives the first view that starts after the address, so the one before it is the
  // nearest that starts at or below. If there is none before it, the address lies below every
  // view.
  auto it = VsViews().views.upper_bound(a);
  if (it == VsViews().views.begin()) return false;
  --it;
  return a + size <= it->first + it->second;
}

// Plain memory of a device behind a physical address (a frame buffer), or null.
uint8_t* VsVideoMemory(uint64_t physical, uint64_t length) {
  return sim::Machine::Current().Get<sim::PhysicalMemory>().DevicePointer(physical, length);
}

// A Plug and Play adapter's bus data is its own function's, whatever slot the miniport names.
bool VsPciSlot(VpDevice* d, ULONG, sim::PciLocation* at) {
  if (!d->has_function) return false;
  *at = d->function;
  return true;
}

// Shared body of the get and set calls. Returns the number of bytes moved, with 0 for every
// failure, so a caller sees a refused call and an empty one alike.
ULONG VsBusData(PVOID hw_extension, BUS_DATA_TYPE type, ULONG slot, PVOID buffer, ULONG offset,
                ULONG length, bool write, const char* call) {
  VpDevice* d = winvideo::FindAdapter(hw_extension);
  if (d == nullptr || VsFault(call) || type != PCIConfiguration || buffer == nullptr) return 0;
  sim::PciLocation at;
  if (!VsPciSlot(d, slot, &at)) return 0;
  sim::PciBus& bus = sim::Machine::Current().Get<sim::PciBus>();
  if (!bus.Find(at)) return 0;  // no function in that slot
  // Configuration space of a function on a PCI bus: 256 bytes.
  if (offset >= 256) return 0;
  // Clips a transfer that runs past the end: offset 250 with length 10 moves 6 bytes. The
  // subtraction cannot wrap because larger offsets have already returned.
  const ULONG n = std::min<ULONG>(length, 256 - offset);
  auto* bytes = static_cast<uint8_t*>(buffer);
  // Goes byte by byte so that any offset and length work without regard to alignment.
  for (ULONG i = 0; i < n; ++i) {
    if (write) bus.WriteConfig(at, static_cast<uint16_t>(offset + i), 1, bytes[i]);
    else bytes[i] = static_cast<uint8_t>(bus.ReadConfig(at, static_cast<uint16_t>(offset + i), 1));
  }
  return n;
}

// True when two ranges share at least one address. Ports and memory are separate spaces and an
// empty range overlaps nothing.
bool VsOverlap(const VIDEO_ACCESS_RANGE& a, const VIDEO_ACCESS_RANGE& b) {
  if (a.RangeInIoSpace != b.RangeInIoSpace || a.RangeLength == 0 || b.RangeLength == 0)
    return false;
  const uint64_t as = static_cast<uint64_t>(a.RangeStart.QuadPart),
                 bs = static_cast<uint64_t>(b.RangeStart.QuadPart);
  // The ranges are half open, so neighbours do not collide: 0x3B0 with length 0xC ends at 0x3BC,
  // and a range starting at 0x3BC is free of it.
  return as < bs + b.RangeLength && bs < as + a.RangeLength;
}

// Guards the claims of all adapters together with each device's own claimed list, which is updated
// under the same lock.
std::mutex& VsClaimMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
// Ranges claimed per adapter. The caller must hold VsClaimMutex for as long as it uses the
// reference.
std::map<VpDevice*, std::vector<VIDEO_ACCESS_RANGE>>& VsClaims() {
  static auto* claims = new std::map<VpDevice*, std::vector<VIDEO_ACCESS_RANGE>>;
  return *claims;
}

// Builds the registry key of the adapter's parameters: service foo and number 0 give
// HKLM\System\CurrentControlSet\Services\foo\Device0. Each character of the service name is cut to
// one byte, which is exact for ASCII names.
std::string VsParametersKey(VpDevice* d) {
  std::string service;
  for (char16_t c : d->driver->service) service.push_back(static_cast<char>(c));
  return "HKLM\\System\\CurrentControlSet\\Services\\" + service + "\\Device" +
         std::to_string(d->number);
}

// Entry of the lookup table in VpGetProcAddress. The routine is untyped, so the miniport must cast
// it back to the right signature.
struct VsNamedService {
  const char* name;
  PVOID routine;
};

}  // namespace

extern "C" {

ULONG VideoPortGetBusData(PVOID HwDeviceExtension, BUS_DATA_TYPE BusDataType, ULONG SlotNumber,
                          PVOID Buffer, ULONG Offset, ULONG Length) {
  return VsBusData(HwDeviceExtension, BusDataType, SlotNumber, Buffer, Offset, Length, false,
                   "VideoPortGetBusData");
}

ULONG VideoPortSetBusData(PVOID HwDeviceExtension, BUS_DATA_TYPE BusDataType, ULONG SlotNumber,
                          PVOID Buffer, ULONG Offset, ULONG Length) {
  return VsBusData(HwDeviceExtension, BusDataType, SlotNumber, Buffer, Offset, Length, true,
                   "VideoPortSetBusData");
}

// Reports the resources already assigned to the adapter's function; it does not search the bus.
// VendorId and DeviceId are optional filters, and the call fails if the function's own ids differ.
VP_STATUS VideoPortGetAccessRanges(PVOID HwDeviceExtension, ULONG, PVOID, ULONG NumAccessRanges,
                                   PVIDEO_ACCESS_RANGE AccessRanges, PVOID VendorId, PVOID DeviceId,
                                   PULONG Slot) {
  VpDevice* d = winvideo::FindAdapter(HwDeviceExtension);
  if (d == nullptr || AccessRanges == nullptr) return ERROR_INVALID_PARAMETER;
  if (VsFault("VideoPortGetAccessRanges")) return ERROR_DEV_NOT_EXIST;
  if (!d->has_function) return ERROR_DEV_NOT_EXIST;
  sim::PciBus& bus = sim::Machine::Current().Get<sim::PciBus>();
  // The first four bytes of configuration space hold the vendor id in the low half and the device
  // id in the high half: 0x12345678 means vendor 0x5678, device 0x1234.
  const uint32_t ids = bus.ReadConfig(d->function, 0, 4);
  if ((VendorId && *static_cast<PUSHORT>(VendorId) != (ids & 0xFFFF)) ||
      (DeviceId && *static_cast<PUSHORT>(DeviceId) != (ids >> 16)))
    return ERROR_DEV_NOT_EXIST;
  // Checked before anything is written, so a caller whose array is too small finds it unchanged.
  if (d->resources.size() > NumAccessRanges) return ERROR_MORE_DATA;
  // Entries beyond the assigned resources stay zero, and a length of 0 marks them as unused.
  std::memset(AccessRanges, 0, sizeof(VIDEO_ACCESS_RANGE) * NumAccessRanges);
  std::copy(d->resources.begin(), d->resources.end(), AccessRanges);
  // Packs the slot number as PCI does, with the device in the low five bits and the function
  // above: device 3, function 1 gives 3 | 32 = 35.
  if (Slot) *Slot = d->function.device | d->function.function << 5;
  return NO_ERROR;
}

// Claims ranges for the adapter. All of them are checked before any claim changes, so a refused
// call leaves the earlier claim in force.
VP_STATUS VideoPortVerifyAccessRanges(PVOID HwDeviceExtension, ULONG NumAccessRanges,
                                      PVIDEO_ACCESS_RANGE AccessRanges) {
  VpDevice* d = winvideo::FindAdapter(HwDeviceExtension);
  if (d == nullptr || (NumAccessRanges && AccessRanges == nullptr)) return ERROR_INVALID_PARAMETER;
  if (VsFault("VideoPortVerifyAccessRanges")) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(VsClaimMutex());
  // A range another adapter holds exclusively (or that this one would hold exclusively over
  // another's claim) is refused; the adapter's earlier claim is replaced (0 ranges: released).
  for (ULONG i = 0; i < NumAccessRanges; ++i)
    for (const auto& [other, ranges] : VsClaims()) {
      // An adapter does not conflict with its own earlier claim, which this call is about to
      // replace.
      if (other == d) continue;
      for (const auto& r : ranges)
        if (VsOverlap(AccessRanges[i], r) && (!AccessRanges[i].RangeShareable || !r.RangeShareable))
          return ERROR_INVALID_PARAMETER;
    }
  // The entry is removed rather than left empty, so the table lists just the adapters that hold
  // something.
  if (NumAccessRanges == 0) VsClaims().erase(d);
  else VsClaims()[d].assign(AccessRanges, AccessRanges + NumAccessRanges);
  d->claimed.assign(AccessRanges, AccessRanges + NumAccessRanges);
  return NO_ERROR;
}

// Gives the miniport an address for a physical range, in one of three forms: a port number, a
// direct pointer to video memory, or a kernel mapping of registers.
PVOID VideoPortGetDeviceBase(PVOID HwDeviceExtension, PHYSICAL_ADDRESS IoAddress,
                             ULONG NumberOfUchars, UCHAR InIoSpace) {
  if (winvideo::FindAdapter(HwDeviceExtension) == nullptr || NumberOfUchars == 0) return nullptr;
  if (VsFault("VideoPortGetDeviceBase")) return nullptr;
  const uint64_t physical = static_cast<uint64_t>(IoAddress.QuadPart);
  if (InIoSpace & 1) {
    // Ports: the port number is the address the port calls take.
    if (physical + NumberOfUchars > 0x10000) return nullptr;
    // Values handed out for ports lie below 0x10000, and that is how VideoPortFreeDeviceBase tells
    // them from real addresses.
    return reinterpret_cast<PVOID>(static_cast<uintptr_t>(physical));
  }
  if (uint8_t* memory = VsVideoMemory(physical, NumberOfUchars)) {
    std::lock_guard<std::mutex> lock(VsViews().mutex);
    // A repeated mapping keeps the longer length: 0x1000 bytes followed by 0x100 leaves 0x1000.
    // Otherwise the second call would cut off part of a window that is still in use. A new entry
    // starts at 0.
    VsViews().views[reinterpret_cast<uintptr_t>(memory)] =
        std::max(VsViews().views[reinterpret_cast<uintptr_t>(memory)], size_t{NumberOfUchars});
    return memory;
  }
  return MmMapIoSpace(IoAddress, NumberOfUchars, MmNonCached);
}

// Undoes VideoPortGetDeviceBase, with real work just for register mappings. Port numbers were
// never mapped.
void VideoPortFreeDeviceBase(PVOID HwDeviceExtension, PVOID MappedAddress) {
  if (winvideo::FindAdapter(HwDeviceExtension) == nullptr || MappedAddress == nullptr) return;
  if (reinterpret_cast<uintptr_t>(MappedAddress) < 0x10000) return;  // a port base
  {
    std::lock_guard<std::mutex> lock(VsViews().mutex);
    // Repeated mappings of the same video memory share one address and are not counted, so
    // dropping the view here could take it from another user.
    if (VsViews().views.count(reinterpret_cast<uintptr_t>(MappedAddress)))
      return;  // video memory stays mapped
  }
  MmUnmapIoSpace(MappedAddress, 0);
}

// Maps through VideoPortGetDeviceBase, so a zero length, a port range past 0xFFFF or a fault set
// on that service fails this call too. VirtualAddress is written on success alone.
VP_STATUS VideoPortMapMemory(PVOID HwDeviceExtension, PHYSICAL_ADDRESS PhysicalAddress,
                             PULONG Length, PULONG InIoSpace, PVOID* VirtualAddress) {
  if (winvideo::FindAdapter(HwDeviceExtension) == nullptr || Length == nullptr ||
      InIoSpace == nullptr || VirtualAddress == nullptr)
    return ERROR_INVALID_PARAMETER;
  if (VsFault("VideoPortMapMemory")) return ERROR_INVALID_PARAMETER;
  // One address space here: a mapping for the caller's process is the kernel's mapping.
  PVOID p = VideoPortGetDeviceBase(HwDeviceExtension, PhysicalAddress, *Length,
                                   static_cast<UCHAR>(*InIoSpace & 1));
  if (p == nullptr) return ERROR_INVALID_PARAMETER;
  *VirtualAddress = p;
  // Counts the mappings outstanding for callers; VideoPortUnmapMemory takes one off.
  winvideo::FindAdapter(HwDeviceExtension)->caller_mappings++;
  return NO_ERROR;
}

// Must be called once per successful VideoPortMapMemory, because the count drops without a check
// that the address was mapped.
VP_STATUS VideoPortUnmapMemory(PVOID HwDeviceExtension, PVOID VirtualAddress, HANDLE) {
  if (winvideo::FindAdapter(HwDeviceExtension) == nullptr || VirtualAddress == nullptr)
    return ERROR_INVALID_PARAMETER;
  VideoPortFreeDeviceBase(HwDeviceExtension, VirtualAddress);
  winvideo::FindAdapter(HwDeviceExtension)->caller_mappings--;
  return NO_ERROR;
}

// Defines one read and write pair per register width. Every access looks up its address: inside a
// video memory view it becomes one relaxed atomic access, which is not torn but gives no ordering
// with other memory. Anything else goes to the kernel's register routines.
#define VS_REGISTER_ACCESS(Name, Type, Kernel)             \
  Type VideoPortRead##Name(Type* Register) {               \
    if (VsInMemoryView(Register, sizeof(Type)))            \
      return __atomic_load_n(Register, __ATOMIC_RELAXED);  \
    return READ_REGISTER_##Kernel(Register);               \
  }                                                        \
  void VideoPortWrite##Name(Type* Register, Type Value) {  \
    if (VsInMemoryView(Register, sizeof(Type))) {          \
      __atomic_store_n(Register, Value, __ATOMIC_RELAXED); \
      return;                                              \
    }                                                      \
    WRITE_REGISTER_##Kernel(Register, Value);              \
  }
VS_REGISTER_ACCESS(RegisterUchar, UCHAR, UCHAR)
VS_REGISTER_ACCESS(RegisterUshort, USHORT, USHORT)
VS_REGISTER_ACCESS(RegisterUlong, ULONG, ULONG)
#undef VS_REGISTER_ACCESS

#define VS_PORT_ACCESS(Name, Type)                                                      \
  Type VideoPortReadPort##Name(Type* Port) {                                            \
    return static_cast<Type>(sim::Machine::Current().Get<sim::IoPortSpace>().Read(      \
        static_cast<uint16_t>(reinterpret_cast<uintptr_t>(Port)), sizeof(Type)));       \
  }                                                                                     \
  void VideoPortWritePort##Name(Type* Port, Type Value) {                               \
    sim::Machine::Current().Get<sim::IoPortSpace>().Write(                              \
        static_cast<uint16_t>(reinterpret_cast<uintptr_t>(Port)), sizeof(Type), Value); \
  }
VS_PORT_ACCESS(Uchar, UCHAR)
VS_PORT_ACCESS(Ushort, USHORT)
VS_PORT_ACCESS(Ulong, ULONG)
#undef VS_PORT_ACCESS

BOOLEAN VideoPortSynchronizeExecution(PVOID HwDeviceExtension, VIDEO_SYNCHRONIZE_PRIORITY Priority,
                                      PMINIPORT_SYNCHRONIZE_ROUTINE SynchronizeRoutine,
                                      PVOID Context) {
  VpDevice* d = winvideo::FindAdapter(HwDeviceExtension);
  if (d == nullptr || SynchronizeRoutine == nullptr) return FALSE;
  // Low priority gives no exclusion at all: the routine runs as a plain call at the current IRQL.
  if (Priority == VpLowPriority) return SynchronizeRoutine(Context);
  if (Priority == VpMediumPriority) {
    // Raises to DISPATCH_LEVEL, and the max keeps a caller that is already higher from being
    // lowered. The old level returns when the scope ends.
    winkernel::IrqlScope irql(std::max<KIRQL>(KeGetCurrentIrql(), DISPATCH_LEVEL));
    return SynchronizeRoutine(Context);
  }
  // High priority: excluded from the interrupt routine, at device IRQL. The interrupt routine
  // itself may call here (its lock is already held).
  if (KeGetCurrentIrql() >= winvideo::kVideoDeviceIrql) return SynchronizeRoutine(Context);
  // With an interrupt connected, the kernel raises the IRQL and takes the interrupt's own lock,
  // which is what keeps the interrupt routine out.
  if (d->interrupt) return KeSynchronizeExecution(d->interrupt, SynchronizeRoutine, Context);
  // Without an interrupt object, the same protection is built by hand. The IRQL rises before the
  // lock is taken, and the destructors run in reverse, so the lock is released before the IRQL
  // drops.
  winkernel::IrqlScope irql(winvideo::kVideoDeviceIrql);
  std::lock_guard<std::mutex> lock(d->interrupt_lock);
  return SynchronizeRoutine(Context);
}

// Queues the adapter's single DPC. FALSE also means that one was already pending, in which case
// the new routine and context are dropped and not queued behind it.
BOOLEAN VideoPortQueueDpc(PVOID HwDeviceExtension, PMINIPORT_DPC_ROUTINE CallbackRoutine,
                          PVOID Context) {
  VpDevice* d = winvideo::FindAdapter(HwDeviceExtension);
  if (d == nullptr || CallbackRoutine == nullptr) return FALSE;
  // The test and the queueing under one lock: a DPC still pending keeps its routine and context.
  std::lock_guard<std::mutex> lock(d->dpc_lock);
  if (d->dpc_queued) return FALSE;
  // Routine and context are stored before the DPC is inserted, since it may run as soon as it is
  // in the queue.
  d->dpc_routine = CallbackRoutine;
  d->dpc_context = Context;
  d->dpc_queued = KeInsertQueueDpc(&d->dpc, nullptr, nullptr) != FALSE;
  return d->dpc_queued;
}

void VideoPortStallExecution(ULONG Microseconds) { KeStallExecutionProcessor(Microseconds); }

// Returns the value that was there before the exchange, whereas the increment and decrement below
// return the new value.
LONG VideoPortInterlockedExchange(LONG volatile* Target, LONG Value) {
  return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}
LONG VideoPortInterlockedIncrement(LONG volatile* Addend) {
  return __atomic_add_fetch(Addend, 1, __ATOMIC_SEQ_CST);
}
LONG VideoPortInterlockedDecrement(LONG volatile* Addend) {
  return __atomic_sub_fetch(Addend, 1, __ATOMIC_SEQ_CST);
}

// Looks up a value under the adapter's key and passes its data to the miniport's routine before
// returning. The routine's status becomes the result; a missing value fails without calling it.
VP_STATUS VideoPortGetRegistryParameters(PVOID HwDeviceExtension, PWSTR ParameterName,
                                         UCHAR IsParameterFileName,
                                         PMINIPORT_GET_REGISTRY_ROUTINE GetRegistryRoutine,
                                         PVOID Context) {
  VpDevice* d = winvideo::FindAdapter(HwDeviceExtension);
  if (d == nullptr || ParameterName == nullptr || GetRegistryRoutine == nullptr)
    return ERROR_INVALID_PARAMETER;
  if (VsFault("VideoPortGetRegistryParameters")) return ERROR_INVALID_PARAMETER;
  std::string name;
  // Cuts each character to one byte, which keeps ASCII names intact.
  for (PWSTR p = ParameterName; *p; ++p) name.push_back(static_cast<char>(*p));
  auto value = sim::Machine::Current().Get<sim::RegistryStore>().GetValue(VsParametersKey(d), name);
  if (!value) return ERROR_INVALID_PARAMETER;
  if (IsParameterFileName) {
    // The value names a file of the machine; the routine gets its contents.
    std::string path;
    // Reads the data as little-endian UTF-16 up to the terminator: the bytes 0x43 0x00 give 'C'. A
    // value without a terminator ends with its data, and an odd last byte is ignored.
    for (size_t i = 0; i + 1 < value->data.size(); i += 2) {
      const char16_t c = static_cast<char16_t>(value->data[i] | value->data[i + 1] << 8);
      if (c == 0) break;
      path.push_back(static_cast<char>(c));
    }
    std::string host = sim::Machine::Current().FsRoot() + "/";
    // Accepts paths that start with a drive. The drive becomes an upper-case directory under the
    // machine's root, so c:\dir\x.bin turns into <root>/C/dir/x.bin. Other forms are refused.
    if (path.size() >= 3 && path[1] == ':') {
      host += std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])))) +
              "/" + path.substr(3);
    } else {
      return ERROR_INVALID_PARAMETER;
    }
    for (char& c : host)
      if (c == '\\') c = '/';
    FILE* f = std::fopen(host.c_str(), "rb");
    // A file that cannot be opened gives the same error as a missing value, and the routine is not
    // called.
    if (f == nullptr) return ERROR_INVALID_PARAMETER;
    std::vector<uint8_t> contents;
    uint8_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
      contents.insert(contents.end(), buffer, buffer + n);
    std::fclose(f);
    // The contents live in a local vector, so the routine must copy what it wants to keep. An
    // empty file still reaches it, with length 0.
    return GetRegistryRoutine(HwDeviceExtension, Context, ParameterName, contents.data(),
                              static_cast<ULONG>(contents.size()));
  }
  return GetRegistryRoutine(HwDeviceExtension, Context, ParameterName, value->data.data(),
                            static_cast<ULONG>(value->data.size()));
}

// Writes a value under the key that VideoPortGetRegistryParameters reads. A length of 0 is
// allowed, even with null data, and stores an empty binary value.
VP_STATUS VideoPortSetRegistryParameters(PVOID HwDeviceExtension, PWSTR ValueName, PVOID ValueData,
                                         ULONG ValueLength) {
  VpDevice* d = winvideo::FindAdapter(HwDeviceExtension);
  if (d == nullptr || ValueName == nullptr || (ValueLength && ValueData == nullptr))
    return ERROR_INVALID_PARAMETER;
  if (VsFault("VideoPortSetRegistryParameters")) return ERROR_INVALID_PARAMETER;
  std::string name;
  for (PWSTR p = ValueName; *p; ++p) name.push_back(static_cast<char>(*p));
  auto& reg = sim::Machine::Current().Get<sim::RegistryStore>();
  const std::string key = VsParametersKey(d);
  // A four-byte value is a DWORD; anything else is binary.
  const uint32_t type = ValueLength == 4 ? sim::kRegDword : sim::kRegBinary;
  const auto* bytes = static_cast<const uint8_t*>(ValueData);
  return reg.SetValue(key, name, type, std::vector<uint8_t>(bytes, bytes + ValueLength)) == 0
             ? NO_ERROR
             : ERROR_INVALID_PARAMETER;
}

PVOID VideoPortAllocatePool(PVOID HwDeviceExtension, VP_POOL_TYPE PoolType, SIZE_T NumberOfBytes,
                            ULONG Tag) {
  if (winvideo::FindAdapter(HwDeviceExtension) == nullptr) return nullptr;
  // The cache-aligned kinds use the same pools as the plain ones, and any kind that is not paged
  // falls to nonpaged pool.
  const POOL_TYPE type =
      (PoolType == VpPagedPool || PoolType == VpPagedPoolCacheAligned) ? PagedPool : NonPagedPool;
  return ExAllocatePoolWithTag(type, NumberOfBytes, Tag);
}

void VideoPortFreePool(PVOID, PVOID Ptr) {
  if (Ptr) ExFreePool(Ptr);
}

LONG VideoPortSetEvent(PVOID, PEVENT pEvent) {
  if (pEvent == nullptr) return 0;
  // Returns the event's previous state, nonzero if it was already signalled. The 0 returned for a
  // null event therefore looks like an event that was not signalled.
  return KeSetEvent(reinterpret_cast<PRKEVENT>(pEvent), 0, FALSE);
}

LONGLONG VideoPortQueryPerformanceCounter(PVOID, PLONGLONG PerformanceFrequency) {
  LARGE_INTEGER frequency;
  const LARGE_INTEGER counter = KeQueryPerformanceCounter(&frequency);
  // The frequency, in counts per second, is optional; the division into time is left to the
  // caller.
  if (PerformanceFrequency) *PerformanceFrequency = frequency.QuadPart;
  return counter.QuadPart;
}

// Returns with the adapter's request lock held, so the miniport must pair it with
// VideoPortReleaseDeviceLock. For an unknown extension nothing is locked, and the caller is not
// told.
void VideoPortAcquireDeviceLock(PVOID HwDeviceExtension) {
  if (VpDevice* d = winvideo::FindAdapter(HwDeviceExtension)) d->request_lock.lock();
}

void VideoPortReleaseDeviceLock(PVOID HwDeviceExtension) {
  if (VpDevice* d = winvideo::FindAdapter(HwDeviceExtension)) d->request_lock.unlock();
}

// Searches all Plug and Play devices of the machine, not just the caller's own function, for one
// with the given ids. Revision and subsystem ids count only when their flags are set.
BOOLEAN VideoPortCheckForDeviceExistence(PVOID HwDeviceExtension, USHORT VendorId, USHORT DeviceId,
                                         UCHAR RevisionId, USHORT SubVendorId, USHORT SubSystemId,
                                         ULONG Flags) {
  if (winvideo::FindAdapter(HwDeviceExtension) == nullptr) return FALSE;
  if (VsFault("VideoPortCheckForDeviceExistence")) return FALSE;
  sim::Machine& machine = sim::Machine::Current();
  sim::PciBus& bus = machine.Get<sim::PciBus>();
  for (const auto& dev : machine.Get<sim::PnpManager>().Devices()) {
    // Devices with no function at their location on the PCI bus have no configuration space to
    // compare.
    if (!bus.Find(dev.location)) continue;
    const uint32_t ids = bus.ReadConfig(dev.location, 0, 4);
    if ((ids & 0xFFFF) != VendorId || (ids >> 16) != DeviceId) continue;
    // Offset 8 of configuration space holds the revision id in one byte.
    if ((Flags & CDE_USE_REVISION) && bus.ReadConfig(dev.location, 8, 1) != RevisionId) continue;
    if (Flags & CDE_USE_SUBSYSTEM_IDS) {
      // Offset 0x2C holds the subsystem vendor id in the low half and the subsystem id in the high
      // half, laid out like the main ids at offset 0.
      const uint32_t sub = bus.ReadConfig(dev.location, 0x2C, 4);
      if ((sub & 0xFFFF) != SubVendorId || (sub >> 16) != SubSystemId) continue;
    }
    return TRUE;
  }
  return FALSE;
}

// Registry values reach the machine's store when they are set: nothing is left to write.
void VideoPortFlushRegistry(PVOID) {}

}  // extern "C"

namespace winvideo {

// Frees the adapter's ranges for others to claim. The shared table and the device's own copy are
// cleared under one lock so that they stay in step.
void ReleaseAccessRanges(VpDevice* d) {
  std::lock_guard<std::mutex> lock(VsClaimMutex());
  VsClaims().erase(d);
  d->claimed.clear();
}

// The services a miniport may look up by name; a test makes one absent with the fault
// "VideoPortGetProcAddress:<name>".
PVOID VpGetProcAddress(PVOID, PUCHAR name) {
  // A service can be found by name only if it is listed here, so one added to the port needs an
  // entry as well.
  static const VsNamedService kServices[] = {
      {"VideoPortAllocatePool", reinterpret_cast<PVOID>(VideoPortAllocatePool)},
      {"VideoPortFreePool", reinterpret_cast<PVOID>(VideoPortFreePool)},
      {"VideoPortSetEvent", reinterpret_cast<PVOID>(VideoPortSetEvent)},
      {"VideoPortQueryPerformanceCounter",
       reinterpret_cast<PVOID>(VideoPortQueryPerformanceCounter)},
      {"VideoPortGetBusData", reinterpret_cast<PVOID>(VideoPortGetBusData)},
      {"VideoPortSetBusData", reinterpret_cast<PVOID>(VideoPortSetBusData)},
      {"VideoPortSynchronizeExecution", reinterpret_cast<PVOID>(VideoPortSynchronizeExecution)},
      {"VideoPortQueueDpc", reinterpret_cast<PVOID>(VideoPortQueueDpc)},
      {"VideoPortInterlockedExchange", reinterpret_cast<PVOID>(VideoPortInterlockedExchange)},
      {"VideoPortInterlockedIncrement", reinterpret_cast<PVOID>(VideoPortInterlockedIncrement)},
      {"VideoPortInterlockedDecrement", reinterpret_cast<PVOID>(VideoPortInterlockedDecrement)},
      {"VideoPortCreateSecondaryDisplay", reinterpret_cast<PVOID>(VideoPortCreateSecondaryDisplay)},
      {"VideoPortRegisterBugcheckCallback",
       reinterpret_cast<PVOID>(VideoPortRegisterBugcheckCallback)},
      {"VideoPortGetDmaAdapter", reinterpret_cast<PVOID>(VideoPortGetDmaAdapter)},
      {"VideoPortPutDmaAdapter", reinterpret_cast<PVOID>(VideoPortPutDmaAdapter)},
      {"VideoPortAllocateCommonBuffer", reinterpret_cast<PVOID>(VideoPortAllocateCommonBuffer)},
      {"VideoPortReleaseCommonBuffer", reinterpret_cast<PVOID>(VideoPortReleaseCommonBuffer)},
      {"VideoPortGetCommonBuffer", reinterpret_cast<PVOID>(VideoPortGetCommonBuffer)},
      {"VideoPortFreeCommonBuffer", reinterpret_cast<PVOID>(VideoPortFreeCommonBuffer)},
      {"VideoPortQueryServices", reinterpret_cast<PVOID>(VideoPortQueryServices)},
      {"VideoPortGetAgpServices", reinterpret_cast<PVOID>(VideoPortGetAgpServices)},
      {"VideoPortCheckForDeviceExistence",
       reinterpret_cast<PVOID>(VideoPortCheckForDeviceExistence)},
      {"VideoPortFlushRegistry", reinterpret_cast<PVOID>(VideoPortFlushRegistry)},
      {"VideoPortAcquireDeviceLock", reinterpret_cast<PVOID>(VideoPortAcquireDeviceLock)},
      {"VideoPortReleaseDeviceLock", reinterpret_cast<PVOID>(VideoPortReleaseDeviceLock)},
      {"VideoPortEnumerateChildren", reinterpret_cast<PVOID>(VideoPortEnumerateChildren)},
      {"VideoPortInt10", reinterpret_cast<PVOID>(VideoPortInt10)},
      {"VideoPortSetTrappedEmulatorPorts",
       reinterpret_cast<PVOID>(VideoPortSetTrappedEmulatorPorts)},
  };
  if (name == nullptr) return nullptr;
  const std::string wanted(reinterpret_cast<const char*>(name));
  // Tested before the table is searched, so an injected fault looks to the miniport just like a
  // name the port does not know.
  if (winkernel::Injected(("VideoPortGetProcAddress:" + wanted).c_str(), nullptr)) return nullptr;
  // The match is exact and case-sensitive. An unknown name gives null, which the miniport must
  // check before calling.
  for (const auto& s : kServices)
    if (wanted == s.name) return s.routine;
  return nullptr;
}

}  // namespace winvideo
