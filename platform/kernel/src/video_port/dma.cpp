// Memory a miniport shares with its chip: the DMA adapter and its common buffers (physically
// contiguous machine memory the chip reads and writes), the older common-buffer services with an
// alignment, and the AGP services, which the port offers only on a machine that has an AGP bridge
// (winkernel::SetVideoAgp): reserved apertures of machine memory whose pages are committed and
// freed in pieces.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "kernel_internal.h"
#include "videoport_internal.h"
#include "winplat/video_port_sim.h"

// Handle given to the miniport by VideoPortGetDmaAdapter. The port keeps ownership in
// VdState::adapters, so the pointer is good until VideoPortPutDmaAdapter or ReleaseDmaMemory drops
// it.
struct _VP_DMA_ADAPTER {
  winvideo::VpDevice* device;
  bool addresses64;
  ULONG maximum_length;
};

namespace {

using winvideo::VpDevice;

constexpr ULONG kVdPage = 4096;
constexpr ULONGLONG kVdAgpLimit = 64ull
                                  << 20;  // bytes of AGP memory the port lets one adapter reserve

// Record of one live common buffer. The length is the one rounded up to whole pages, not the
// length the miniport asked for.
struct VdBuffer {
  VpDevice* device;
  uint64_t physical;
  ULONG length;
};

// One reserved aperture. Its address doubles as the context the miniport passes back. Destroying
// the object does not free the memory, so whoever takes it out of the map must also call
// MmFreeContiguousMemory.
struct VdAgpReservation {
  VpDevice* device;
  uint8_t* memory;  // the whole aperture, contiguous
  uint64_t physical;
  ULONG pages;
  // One flag per page of the aperture. It tracks commitment alone, since the machine memory behind
  // all the pages exists from the reservation on.
  std::vector<bool> committed;
  bool virtual_reserved = false;
};

// Everything the port shares between adapters, guarded by the one mutex. Entries carry their
// device, so one adapter's handle or address is not accepted from another.
struct VdState {
  std::mutex mutex;
  std::map<PVOID, VdBuffer> buffers;  // by virtual address
  std::map<VpDevice*, std::vector<std::unique_ptr<_VP_DMA_ADAPTER>>> adapters;
  std::map<PVOID, std::unique_ptr<VdAgpReservation>> agp;  // by reservation context
  bool agp_available = false;
};

VdState& Vd() {
  // Allocated once and not destroyed, so the state is still usable while other static objects are
  // torn down at exit.
  static VdState* state = new VdState;
  return *state;
}

// Common path of both common-buffer services: allocates whole zeroed pages, stores the chip's
// address in logical and records the buffer so that VdFree can find it. On failure it returns null
// and leaves logical untouched.
PVOID VdAllocate(VpDevice* d, ULONG length, bool addresses64, PPHYSICAL_ADDRESS logical) {
  PHYSICAL_ADDRESS low{}, high{}, boundary{};
  // Highest physical address allowed: the largest positive 64-bit value for a chip that addresses
  // 64 bits, otherwise the last byte below 4 GB.
  high.QuadPart = addresses64 ? static_cast<LONGLONG>(~0ull >> 1) : 0xFFFFFFFFLL;
  // Rounds up to a page: 5000 becomes (5000 + 4095) & ~4095 = 8192, while 4096 stays 4096.
  const ULONG rounded = (length + kVdPage - 1) & ~(kVdPage - 1);
  PVOID p = MmAllocateContiguousMemorySpecifyCache(rounded, low, high, boundary, MmCached);
  if (p == nullptr) return nullptr;
  std::memset(p, 0, rounded);
  *logical = MmGetPhysicalAddress(p);
  std::lock_guard<std::mutex> lock(Vd().mutex);
  Vd().buffers[p] = {d, static_cast<uint64_t>(logical->QuadPart), rounded};
  return p;
}

// Frees a buffer if the table says it belongs to d. An unknown address, a second release or
// another adapter's buffer is ignored.
void VdFree(VpDevice* d, PVOID virtual_address) {
  {
    std::lock_guard<std::mutex> lock(Vd().mutex);
    auto it = Vd().buffers.find(virtual_address);
    if (it == Vd().buffers.end() || it->second.device != d) return;  // not this adapter's buffer
    // The entry goes before the memory does. In the other order, a new allocation could get the
    // same address and have its fresh record erased here.
    Vd().buffers.erase(it);
  }
  MmFreeContiguousMemory(virtual_address);
}

// Turns a context from the miniport into its reservation, or null if it is unknown or belongs to
// another adapter. The context is looked up as a key and not dereferenced, so a stale one is
// harmless here. The caller must hold the state's mutex, and keep it while using the result.
VdAgpReservation* VdReservation(PVOID hw_extension, PVOID context) {
  VpDevice* d = winvideo::FindAdapter(hw_extension);
  auto it = Vd().agp.find(context);
  if (d == nullptr || it == Vd().agp.end() || it->second->device != d) return nullptr;
  return it->second.get();
}

// Reserves the aperture by allocating all its memory at once; committing later only zeroes and
// marks pages. Returns the physical base, or address zero on failure, in which case context is not
// written.
PHYSICAL_ADDRESS VdAgpReservePhysical(PVOID hw_extension, ULONG pages, VIDEO_PORT_CACHE_TYPE,
                                      PVOID* context) {
  PHYSICAL_ADDRESS none{};
  VpDevice* d = winvideo::FindAdapter(hw_extension);
  // The product is computed in 64 bits because 0x100000 pages times 4096 would wrap to 0 in 32
  // bits and pass the test. The limit admits 16384 pages and refuses 16385.
  if (d == nullptr || context == nullptr || pages == 0 || uint64_t{pages} * kVdPage > kVdAgpLimit)
    return none;
  PHYSICAL_ADDRESS low{}, high{}, boundary{};
  high.QuadPart = 0xFFFFFFFFLL;
  auto r = std::make_unique<VdAgpReservation>();
  r->device = d;
  r->pages = pages;
  r->committed.assign(pages, false);
  r->memory = static_cast<uint8_t*>(MmAllocateContiguousMemorySpecifyCache(
      size_t{pages} * kVdPage, low, high, boundary, MmCached));
  if (r->memory == nullptr) return none;
  const PHYSICAL_ADDRESS at = MmGetPhysicalAddress(r->memory);
  r->physical = static_cast<uint64_t>(at.QuadPart);
  *context = r.get();
  std::lock_guard<std::mutex> lock(Vd().mutex);
  // std::move is just a cast until the assignment runs, so r.get() still yields the key. The map
  // owns the reservation from here on.
  Vd().agp[r.get()] = std::move(r);
  return at;
}

// Ends a reservation whatever its state: pages still committed and a virtual reservation still in
// place go with it.
void VdAgpReleasePhysical(PVOID hw_extension, PVOID context) {
  std::unique_ptr<VdAgpReservation> r;
  {
    std::lock_guard<std::mutex> lock(Vd().mutex);
    if (VdReservation(hw_extension, context) == nullptr) return;
    auto it = Vd().agp.find(context);
    // Ownership moves to the local pointer so that the memory can be freed after the lock is
    // dropped, when no other call can find the reservation any more.
    r = std::move(it->second);
    Vd().agp.erase(it);
  }
  MmFreeContiguousMemory(r->memory);
}

// Tests that [offset, offset + pages) lies in the aperture without forming the sum, which could
// wrap. With 16 pages reserved and offset 12, 4 pages fit (4 <= 16 - 12) and 5 do not. The offset
// test comes first so that the subtraction cannot go below zero.
bool VdPagesInside(const VdAgpReservation* r, ULONG pages, ULONG offset) {
  return pages != 0 && offset < r->pages && pages <= r->pages - offset;
}

// Commits a run of pages, all or nothing. Pages in the run that were already committed are zeroed
// again and lose their contents.
BOOLEAN VdAgpCommitPhysical(PVOID hw_extension, PVOID context, ULONG pages, ULONG offset) {
  std::lock_guard<std::mutex> lock(Vd().mutex);
  VdAgpReservation* r = VdReservation(hw_extension, context);
  if (r == nullptr || !VdPagesInside(r, pages, offset)) return FALSE;
  std::memset(r->memory + size_t{offset} * kVdPage, 0, size_t{pages} * kVdPage);
  std::fill_n(r->committed.begin() + offset, pages, true);
  return TRUE;
}

// Clears the flags and leaves the memory allocated. VdAgpCommitVirtual refuses these pages until
// they are committed again, which also zeroes them.
void VdAgpFreePhysical(PVOID hw_extension, PVOID context, ULONG pages, ULONG offset) {
  std::lock_guard<std::mutex> lock(Vd().mutex);
  VdAgpReservation* r = VdReservation(hw_extension, context);
  if (r == nullptr || !VdPagesInside(r, pages, offset)) return;
  std::fill_n(r->committed.begin() + offset, pages, false);
}

// Hands out the aperture's base address and reuses the physical context as the virtual one. No
// page needs to be committed yet.
PVOID VdAgpReserveVirtual(PVOID hw_extension, HANDLE, PVOID physical_context,
                          PVOID* virtual_context) {
  std::lock_guard<std::mutex> lock(Vd().mutex);
  VdAgpReservation* r = VdReservation(hw_extension, physical_context);
  if (r == nullptr || virtual_context == nullptr) return nullptr;
  // One address space here: the kernel's view of the aperture serves every caller.
  r->virtual_reserved = true;
  *virtual_context = r;
  return r->memory;
}

// Withdraws the virtual reservation without touching committed pages or memory, so the aperture
// can be reserved virtually again.
void VdAgpReleaseVirtual(PVOID hw_extension, PVOID virtual_context) {
  std::lock_guard<std::mutex> lock(Vd().mutex);
  if (VdAgpReservation* r = VdReservation(hw_extension, virtual_context))
    r->virtual_reserved = false;
}

// Returns the address of the page at offset, provided the virtual reservation stands and the whole
// run is committed. It records nothing, which is why VdAgpFreeVirtual has nothing to undo.
PVOID VdAgpCommitVirtual(PVOID hw_extension, PVOID virtual_context, ULONG pages, ULONG offset) {
  std::lock_guard<std::mutex> lock(Vd().mutex);
  VdAgpReservation* r = VdReservation(hw_extension, virtual_context);
  if (r == nullptr || !r->virtual_reserved || !VdPagesInside(r, pages, offset)) return nullptr;
  // Only pages whose memory is committed can be seen.
  for (ULONG i = 0; i < pages; ++i)
    if (!r->committed[offset + i]) return nullptr;
  return r->memory + size_t{offset} * kVdPage;
}

void VdAgpFreeVirtual(PVOID, PVOID, ULONG, ULONG) {}

// Accepts the rates 1, 2, 4 and 8 for a known adapter. No state changes.
BOOLEAN VdAgpSetRate(PVOID hw_extension, ULONG rate) {
  return winvideo::FindAdapter(hw_extension) != nullptr &&
         (rate == 1 || rate == 2 || rate == 4 || rate == 8);
}

}  // namespace

namespace winvideo {

// Drops everything the port holds for one adapter: common buffers, apertures and DMA adapter
// handles.
void ReleaseDmaMemory(VpDevice* d) {
  std::vector<PVOID> buffers, apertures;
  {
    std::lock_guard<std::mutex> lock(Vd().mutex);
    // Addresses are collected first because VdFree takes the same non-recursive mutex and erases
    // from this map. Calling it inside the loop would deadlock.
    for (const auto& [p, b] : Vd().buffers)
      if (b.device == d) buffers.push_back(p);
    for (auto it = Vd().agp.begin(); it != Vd().agp.end();) {
      if (it->second->device == d) {
        // The memory pointer is saved before the erase destroys the reservation that holds it.
        apertures.push_back(it->second->memory);
        it = Vd().agp.erase(it);
      } else {
        ++it;
      }
    }
    Vd().adapters.erase(d);
  }
  for (PVOID p : buffers) VdFree(d, p);
  for (PVOID p : apertures) MmFreeContiguousMemory(p);
}

}  // namespace winvideo

extern "C" {

PVP_DMA_ADAPTER VideoPortGetDmaAdapter(PVOID HwDeviceExtension,
                                       PVP_DEVICE_DESCRIPTION VpDeviceDescription) {
  VpDevice* d = winvideo::FindAdapter(HwDeviceExtension);
  if (d == nullptr || VpDeviceDescription == nullptr) return nullptr;
  if (winkernel::Injected("VideoPortGetDmaAdapter", nullptr)) return nullptr;
  // The chip masters the bus itself; the adapter remembers how far it can address.
  auto adapter = std::make_unique<_VP_DMA_ADAPTER>();
  adapter->device = d;
  adapter->addresses64 = VpDeviceDescription->Dma64BitAddresses != 0;
  adapter->maximum_length = VpDeviceDescription->MaximumLength;
  // Taken before the move empties the unique_ptr. The object itself stays put when the list grows,
  // so the handle remains valid.
  PVP_DMA_ADAPTER out = adapter.get();
  std::lock_guard<std::mutex> lock(Vd().mutex);
  Vd().adapters[d].push_back(std::move(adapter));
  return out;
}

// Compares the handle by address without reading through it, so an unknown one is ignored. Buffers
// allocated through the adapter are recorded by device and stay allocated.
void VideoPortPutDmaAdapter(PVOID HwDeviceExtension, PVP_DMA_ADAPTER VpDmaAdapter) {
  VpDevice* d = winvideo::FindAdapter(HwDeviceExtension);
  if (d == nullptr) return;
  std::lock_guard<std::mutex> lock(Vd().mutex);
  auto& list = Vd().adapters[d];
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const auto& a) { return a.get() == VpDmaAdapter; }),
             list.end());
}

PVOID VideoPortAllocateCommonBuffer(PVOID HwDeviceExtension, PVP_DMA_ADAPTER VpDmaAdapter,
                                    ULONG DesiredLength, PPHYSICAL_ADDRESS LogicalAddress, BOOLEAN,
                                    PVOID) {
  VpDevice* d = winvideo::FindAdapter(HwDeviceExtension);
  // The handle is dereferenced here, so it must be one that has not been put back.
  if (d == nullptr || VpDmaAdapter == nullptr || VpDmaAdapter->device != d ||
      LogicalAddress == nullptr || DesiredLength == 0)
    return nullptr;
  if (winkernel::Injected("VideoPortAllocateCommonBuffer", nullptr)) return nullptr;
  return VdAllocate(d, DesiredLength, VpDmaAdapter->addresses64, LogicalAddress);
}

// The virtual address alone identifies the buffer. The adapter, length and logical address are
// ignored.
void VideoPortReleaseCommonBuffer(PVOID HwDeviceExtension, PVP_DMA_ADAPTER, ULONG, PHYSICAL_ADDRESS,
                                  PVOID VirtualAddress, BOOLEAN) {
  VpDevice* d = winvideo::FindAdapter(HwDeviceExtension);
  if (d != nullptr && VirtualAddress != nullptr) VdFree(d, VirtualAddress);
}

// Older service without a DMA adapter, so the memory always lies below 4 GB. The reported length
// is the one requested, not the page-rounded one, and is 0 on every failure.
PVOID VideoPortGetCommonBuffer(PVOID HwDeviceExtension, ULONG DesiredLength, ULONG Alignment,
                               PPHYSICAL_ADDRESS LogicalAddress, PULONG pActualLength, BOOLEAN) {
  VpDevice* d = winvideo::FindAdapter(HwDeviceExtension);
  if (pActualLength) *pActualLength = 0;
  if (d == nullptr || LogicalAddress == nullptr || DesiredLength == 0) return nullptr;
  // Machine memory comes in pages: an alignment above a page (or not a power of two) is refused.
  if (Alignment > kVdPage || (Alignment & (Alignment - 1)) != 0) return nullptr;
  if (winkernel::Injected("VideoPortGetCommonBuffer", nullptr)) return nullptr;
  PVOID p = VdAllocate(d, DesiredLength, false, LogicalAddress);
  if (p && pActualLength) *pActualLength = DesiredLength;
  return p;
}

void VideoPortFreeCommonBuffer(PVOID HwDeviceExtension, ULONG, PVOID VirtualAddress,
                               PHYSICAL_ADDRESS, BOOLEAN) {
  VpDevice* d = winvideo::FindAdapter(HwDeviceExtension);
  if (d != nullptr && VirtualAddress != nullptr) VdFree(d, VirtualAddress);
}

// Fills in the AGP function table, the one service offered here. The caller sets Version and Size
// beforehand, and Interface is left untouched unless the call succeeds.
VP_STATUS VideoPortQueryServices(PVOID HwDeviceExtension, VIDEO_PORT_SERVICES ServicesType,
                                 PINTERFACE Interface) {
  if (winvideo::FindAdapter(HwDeviceExtension) == nullptr || Interface == nullptr)
    return ERROR_INVALID_PARAMETER;
  if (winkernel::Injected("VideoPortQueryServices", nullptr)) return ERROR_INVALID_PARAMETER;
  if (ServicesType != VideoPortServicesAGP) return ERROR_INVALID_FUNCTION;
  {
    std::lock_guard<std::mutex> lock(Vd().mutex);
    if (!Vd().agp_available) return ERROR_DEV_NOT_EXIST;
  }
  const bool v2 = Interface->Version == VIDEO_PORT_AGP_INTERFACE_VERSION_2 &&
                  Interface->Size >= sizeof(VIDEO_PORT_AGP_INTERFACE_2);
  // A version 1 caller has a shorter structure that ends where AgpSetRate begins, so that offset
  // is the size it must provide.
  const bool v1 = Interface->Version == VIDEO_PORT_AGP_INTERFACE_VERSION_1 &&
                  Interface->Size >= offsetof(VIDEO_PORT_AGP_INTERFACE_2, AgpSetRate);
  if (!v1 && !v2) return ERROR_INVALID_PARAMETER;
  VIDEO_PORT_AGP_INTERFACE_2 agp{};
  agp.Size =
      v2 ? sizeof agp : static_cast<USHORT>(offsetof(VIDEO_PORT_AGP_INTERFACE_2, AgpSetRate));
  agp.Version = Interface->Version;
  // The AGP functions take the device extension as their first argument, so it serves as the
  // context.
  agp.Context = HwDeviceExtension;
  agp.AgpReservePhysical = VdAgpReservePhysical;
  agp.AgpReleasePhysical = VdAgpReleasePhysical;
  agp.AgpCommitPhysical = VdAgpCommitPhysical;
  agp.AgpFreePhysical = VdAgpFreePhysical;
  agp.AgpReserveVirtual = VdAgpReserveVirtual;
  agp.AgpReleaseVirtual = VdAgpReleaseVirtual;
  agp.AgpCommitVirtual = VdAgpCommitVirtual;
  agp.AgpFreeVirtual = VdAgpFreeVirtual;
  agp.AgpAllocationLimit = kVdAgpLimit;
  agp.AgpSetRate = VdAgpSetRate;
  // Copies just the part the version defines. Copying the full structure would write past a
  // version 1 caller's buffer.
  std::memcpy(Interface, &agp, agp.Size);
  return NO_ERROR;
}

// Older way to the same AGP functions, without the rate call. The table is filled by position, so
// the order of the initialisers must match the structure.
BOOLEAN VideoPortGetAgpServices(PVOID HwDeviceExtension, PVIDEO_PORT_AGP_SERVICES AgpServices) {
  if (winvideo::FindAdapter(HwDeviceExtension) == nullptr || AgpServices == nullptr) return FALSE;
  if (winkernel::Injected("VideoPortGetAgpServices", nullptr)) return FALSE;
  {
    std::lock_guard<std::mutex> lock(Vd().mutex);
    if (!Vd().agp_available) return FALSE;
  }
  *AgpServices = {VdAgpReservePhysical, VdAgpReleasePhysical, VdAgpCommitPhysical,
                  VdAgpFreePhysical,    VdAgpReserveVirtual,  VdAgpReleaseVirtual,
                  VdAgpCommitVirtual,   VdAgpFreeVirtual,     kVdAgpLimit};
  return TRUE;
}

}  // extern "C"

namespace winkernel {

// Decides whether the services are offered from now on. Existing reservations stay, and function
// tables already handed out keep working.
void SetVideoAgp(bool available) {
  std::lock_guard<std::mutex> lock(Vd().mutex);
  Vd().agp_available = available;
}

// Counts the live common buffers and AGP reservations of the adapter with this number. A
// reservation counts as one whatever its page count.
size_t VideoCommonBuffers(ULONG number) {
  std::lock_guard<std::mutex> lock(Vd().mutex);
  size_t n = 0;
  for (const auto& [p, b] : Vd().buffers) n += b.device->number == number ? 1 : 0;
  for (const auto& [c, r] : Vd().agp) n += r->device->number == number ? 1 : 0;
  return n;
}

}  // namespace winkernel
