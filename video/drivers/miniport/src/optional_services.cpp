// The port driver's optional services, looked up by name, with the kernel's routines where one
// is missing; pool allocation and the entry history that use them.
#include <cstring>

#include "miniport.h"

namespace {

#define OS_POOL_TAG 0x61787644u  // "Dvxa"

// A port driver without a lookup routine answers null for every name, which sends each service to
// its fallback.
PVOID OsLookUp(PVIDEO_PRIV_DEVICE_EXTENSION extension, PVIDEO_PORT_CONFIG_INFO config,
               const char* name) {
  if (config->VideoPortGetProcAddress == nullptr) return nullptr;
  return config->VideoPortGetProcAddress(extension,
                                         reinterpret_cast<PUCHAR>(const_cast<char*>(name)));
}

PVOID OsKernelAllocate(PVOID, VP_POOL_TYPE type, SIZE_T bytes, ULONG tag) {
  return ExAllocatePoolWithTag(type == VpPagedPool ? PagedPool : NonPagedPool, bytes, tag);
}
void OsKernelFree(PVOID, PVOID memory) {
  ExFreePool(memory);
}
// No priority boost, and no wait follows, so the caller needn't hold the dispatcher lock
// afterwards.
LONG OsKernelSetEvent(PVOID, PEVENT event) {
  return KeSetEvent(reinterpret_cast<PKEVENT>(event), 0, FALSE);
}
LONGLONG OsKernelCounter(PVOID, PLONGLONG frequency) {
  LARGE_INTEGER f;
  const LARGE_INTEGER now = KeQueryPerformanceCounter(&f);
  if (frequency) *frequency = f.QuadPart;
  return now.QuadPart;
}

}  // namespace

BOOLEAN DriverDeviceScan(PVOID extension, USHORT vendor, USHORT device, UCHAR revision,
                         USHORT subsystem_vendor, USHORT subsystem, ULONG flags);

// Fills the extension's service table once per adapter configuration. The order counts: the DMA
// adapter has to be known before the common-buffer routines are chosen, and the newer AGP
// interface is tried before the older call.
void ResolveOptionalPortFunctions(PVIDEO_PRIV_DEVICE_EXTENSION extension,
                                  PVIDEO_PORT_CONFIG_INFO config) {
  V310_OPTIONAL_SERVICES& s = extension->Services;
  s.CreateSecondaryDisplay = OsLookUp(extension, config, "VideoPortCreateSecondaryDisplay");
  // Level 0x501 needs both the full initialisation data and secondary displays.
  if (s.CreateSecondaryDisplay == nullptr && g_V310.InterfaceLevel > 0x500)
    g_V310.InterfaceLevel = 0x500;
  PVOID allocate = OsLookUp(extension, config, "VideoPortAllocatePool");
  PVOID release = OsLookUp(extension, config, "VideoPortFreePool");
  // Allocation and release are taken as a pair or not at all, since memory must go back through
  // the partner of the routine that gave it.
  if (allocate != nullptr && release != nullptr) {
    s.AllocatePool = reinterpret_cast<V310_ALLOCATE_POOL>(allocate);
    s.FreePool = reinterpret_cast<V310_FREE_POOL>(release);
  } else {
    s.AllocatePool = OsKernelAllocate;
    s.FreePool = OsKernelFree;
  }
  g_V310.PoolFree = s.FreePool;
  s.RegisterBugcheckCallback = OsLookUp(extension, config, "VideoPortRegisterBugcheckCallback");
  // An existing history is kept, so a repeated call neither loses its events nor allocates a
  // second one.
  if (extension->History == nullptr)
    extension->History =
        static_cast<V310_HISTORY*>(AllocateAdapterBlock(extension, FALSE, sizeof(V310_HISTORY)));
  s.GetDmaAdapter = OsLookUp(extension, config, "VideoPortGetDmaAdapter");
  if (s.GetDmaAdapter != nullptr) {
    // Describes a scatter-gather device limited to 32-bit addresses, with transfers of up to 2 GB.
    VP_DEVICE_DESCRIPTION description = {};
    description.ScatterGather = TRUE;
    description.Dma32BitAddresses = TRUE;
    description.Dma64BitAddresses = FALSE;
    description.MaximumLength = 0x80000000u;
    s.DmaAdapter = reinterpret_cast<PVP_DMA_ADAPTER (*)(PVOID, PVP_DEVICE_DESCRIPTION)>(
        s.GetDmaAdapter)(extension, &description);
  }
  PVOID common = OsLookUp(extension, config, "VideoPortAllocateCommonBuffer");
  PVOID common_release = OsLookUp(extension, config, "VideoPortReleaseCommonBuffer");
  // These routines work on a DMA adapter, so without one they are passed over even when both are
  // present. The older pair then serves, and is likewise dropped whole if either half is missing.
  if (common != nullptr && common_release != nullptr && s.DmaAdapter != nullptr) {
    s.AllocateCommonBuffer = common;
    s.ReleaseCommonBuffer = common_release;
  } else {
    s.GetCommonBuffer = OsLookUp(extension, config, "VideoPortGetCommonBuffer");
    s.FreeCommonBuffer = OsLookUp(extension, config, "VideoPortFreeCommonBuffer");
    if (s.GetCommonBuffer == nullptr || s.FreeCommonBuffer == nullptr)
      s.GetCommonBuffer = s.FreeCommonBuffer = nullptr;
  }
  PVOID query = OsLookUp(extension, config, "VideoPortQueryServices");
  if (query != nullptr) {
    auto query_services =
        reinterpret_cast<VP_STATUS (*)(PVOID, VIDEO_PORT_SERVICES, PINTERFACE)>(query);
    VIDEO_PORT_AGP_INTERFACE_2 agp = {};
    // Version 2 is asked for first. Version 1 has the same layout without the last pointer, 104
    // bytes instead of 112, so one structure serves both requests, and the members copied below
    // exist in either version.
    agp.Size = 112;
    agp.Version = VIDEO_PORT_AGP_INTERFACE_VERSION_2;
    VP_STATUS status =
        query_services(extension, VideoPortServicesAGP, reinterpret_cast<PINTERFACE>(&agp));
    if (status != NO_ERROR) {
      // Wiped before the second request, so nothing from the refused one is left behind.
      std::memset(&agp, 0, sizeof agp);
      agp.Size = 104;
      agp.Version = VIDEO_PORT_AGP_INTERFACE_VERSION_1;
      status = query_services(extension, VideoPortServicesAGP, reinterpret_cast<PINTERFACE>(&agp));
    }
    if (status == NO_ERROR) {
      s.Agp.AgpReservePhysical = agp.AgpReservePhysical;
      s.Agp.AgpReleasePhysical = agp.AgpReleasePhysical;
      s.Agp.AgpCommitPhysical = agp.AgpCommitPhysical;
      s.Agp.AgpFreePhysical = agp.AgpFreePhysical;
      s.Agp.AgpReserveVirtual = agp.AgpReserveVirtual;
      s.Agp.AgpReleaseVirtual = agp.AgpReleaseVirtual;
      s.Agp.AgpCommitVirtual = agp.AgpCommitVirtual;
      s.Agp.AgpFreeVirtual = agp.AgpFreeVirtual;
      s.Agp.AllocationLimit = agp.AgpAllocationLimit;
      s.AgpPresent = TRUE;
    }
  }
  // The older service fills the same table directly and is asked only when neither interface
  // version was granted.
  if (!s.AgpPresent) {
    PVOID get_agp = OsLookUp(extension, config, "VideoPortGetAgpServices");
    if (get_agp != nullptr &&
        reinterpret_cast<BOOLEAN (*)(PVOID, PVIDEO_PORT_AGP_SERVICES)>(get_agp)(extension, &s.Agp))
      s.AgpPresent = TRUE;
  }
  // The event, counter and device-scan pointers each end up with the port's routine or a fallback,
  // so they can be called without a null test once this function has run.
  PVOID set_event = OsLookUp(extension, config, "VideoPortSetEvent");
  s.SetEvent = set_event ? reinterpret_cast<V310_SET_EVENT>(set_event) : OsKernelSetEvent;
  PVOID counter = OsLookUp(extension, config, "VideoPortQueryPerformanceCounter");
  s.QueryPerformanceCounter =
      counter ? reinterpret_cast<V310_QUERY_COUNTER>(counter) : OsKernelCounter;
  PVOID exists = OsLookUp(extension, config, "VideoPortCheckForDeviceExistence");
  s.DeviceExists = exists ? reinterpret_cast<V310_DEVICE_EXISTS>(exists) : DriverDeviceScan;
}

// Falls back to the kernel pool while the service table is still empty, so it can be used before
// the services are resolved. The memory is cleared, and null is answered when there is none.
PVOID AllocatePool(PVIDEO_PRIV_DEVICE_EXTENSION extension, BOOLEAN paged, SIZE_T bytes) {
  V310_ALLOCATE_POOL allocate =
      extension->Services.AllocatePool ? extension->Services.AllocatePool : OsKernelAllocate;
  PVOID memory = allocate(extension, paged ? VpPagedPool : VpNonPagedPool, bytes, OS_POOL_TAG);
  if (memory != nullptr) std::memset(memory, 0, bytes);
  return memory;
}

// Null is accepted and ignored. The release routine is chosen by the same rule as in AllocatePool,
// so a block has to be freed under the same service choice it was allocated with.
void FreePool(PVIDEO_PRIV_DEVICE_EXTENSION extension, PVOID memory) {
  if (memory == nullptr) return;
  V310_FREE_POOL release =
      extension->Services.FreePool ? extension->Services.FreePool : OsKernelFree;
  release(extension, memory);
}

// A ring: once the last slot is filled, Next returns to 0 and the oldest event is overwritten.
// Without a history block the event is dropped, so callers need no test.
void RecordEvent(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG event) {
  V310_HISTORY* history = extension->History;
  if (history == nullptr) return;
  history->Events[history->Next % V310_HISTORY_ENTRIES] = event;
  history->Next = (history->Next + 1) % V310_HISTORY_ENTRIES;
}
