// Adapter open and close: the adapter record in the handle table, its attachment to the
// operating system, the family module that fills it, and everything freed again on release.
#include <cstring>

#include "hwq_internal.h"

namespace {

constexpr uint32_t kOpenTrace = 0x200;

HWQ_STATUS Open(const HWQ_DEVICE_LOCATION& location, void* deviceInfo, HWQ_ADAPTER_HANDLE* handle,
                uint32_t initFlags) {
  if (handle == nullptr) {
    HwqDebugPrint(kOpenTrace, "Returning early, parameter invalid\n");
    return HWQ_INVALID_PARAMETER;
  }
  if ((initFlags & HWQ_INIT_FULL) != 0 && HwqIsDriverlessMode()) {
    HwqDebugPrint(kOpenTrace,
                  "Adapter cannot be initialized in Driverless Mode and with TX/RX enabled.\n");
    return HWQ_CONNECT_TO_DRIVER_FAILED;
  }

  // The work location: complete as given, or completed from the scanned devices. A location
  // that matches no present device names nothing any module could open.
  HWQ_DEVICE_LOCATION work;
  memset(&work, 0, sizeof(work));
  bool located = true;
  if (HwqIsDeviceLocationComplete(&location)) {
    work = location;
  } else {
    located = HwqGetDeviceFromLocation(&location, &work) == HWQ_SUCCESS;
  }

  HWQ_DEVICE local;
  memset(&local, 0, sizeof(local));
  HWQ_DEVICE* device = &local;
  if (deviceInfo == nullptr) {
    HwqDebugPrint(kOpenTrace, "DeviceInfo was NULL - read device from location.\n");
    (void)HwqGetDeviceInformation(work, &local);
  } else if (HwqIsHwqDevice(deviceInfo)) {
    HwqDebugPrint(kOpenTrace, "HWQ_DEVICE detected\n");
    device = static_cast<HWQ_DEVICE*>(deviceInfo);
  } else {
    // A configuration header is only told apart here: the record comes from the location.
    HwqDebugPrint(kOpenTrace, "PCI_DEVICE detected\n");
    (void)HwqGetDeviceInformation(work, &local);
  }

  if (!located || !HwqIsDeviceSupported(&work)) {
    HwqDebugPrint(kOpenTrace,
                  "Returning Early. Device is not supported; returns "
                  "HWQ_WRONG_MODULE_FOR_DEVICE\n");
    return HWQ_WRONG_MODULE_FOR_DEVICE;
  }

  HWQ_ADAPTER_STRUCTURE* record = nullptr;
  HWQ_STATUS status = _HwqAllocateAdapterSlot(work, &record);
  if (status == HWQ_NO_SLOT_AVAILABLE) {
    HwqDebugPrint(kOpenTrace,
                  "Internal memory structures full, returning early code HWQ_NO_SLOT_AVAILABLE\n");
    return HWQ_NO_SLOT_AVAILABLE;
  }
  if (record == nullptr) return status;  // nothing was allocated, no handle to hand out
  // The caller holds the handle from here on, also when a later step fails.
  *handle = record;
  if (status != HWQ_SUCCESS) {
    _HwqReleaseAdapterOs(record);
    return status;
  }

  record->ResetDelay = 0;
  record->InitFlags = initFlags;
  HwqDebugPrint(kOpenTrace, "InitFlags: 0x%08x\n", initFlags);
  record->MacType = 0;
  record->RegisterSetAddress = nullptr;
  record->RegisterSetPhysicalAddress = 0;
  record->IoPortBase = 0;
  record->PciXMode = 0;
  record->HardwareInitialized = 0;
  record->OsDeviceContext = nullptr;
  memset(&record->FlashInfo, 0, sizeof(record->FlashInfo));
  record->VendorId = device->VendorId;
  record->DeviceId = device->DeviceId;
  record->SubsystemVendorId = device->SubsystemVendorId;
  record->SubsystemId = device->SubsystemId;
  record->RevisionId = device->RevisionId;
  record->LinkSettings = HWQ_DEFAULT_LINK_SETTINGS;
  _HwqClearOperationTable(record);

  // A virtual function is never taken over from the NIC driver; the record keeps the
  // caller's flags all the same.
  uint32_t flags = initFlags;
  if (work.Vf.IsVirtualFunction == 1) flags &= ~HWQ_INIT_TAKE_OVER;
  memset(&record->TransmitBufferPool, 0, sizeof(record->TransmitBufferPool));
  HwqInitializeSpinLock(&record->TransmitBufferPool.Lock);

  status = _HwqInitializeAdapterOs(&work, device, record, flags);
  if (status != HWQ_SUCCESS) return status;

  uint32_t slot = 0;
  if (!HwqGetModuleIndexForDevice(&work, &slot)) {
    status = HWQ_WRONG_MODULE_FOR_DEVICE;
  } else {
    status = _HwqModuleInitializeAdapter(work, device, handle, flags, slot);
  }
  if (status == HWQ_SUCCESS) return _HwqFinishAdapterInitializationOs(record);
  // The handle stays valid; only the operating system's attachment is undone.
  _HwqReleaseAdapterOs(record);
  return status;
}

}  // namespace

extern "C" {

HWQ_STATUS HwqInitializeAdapter(HWQ_DEVICE_LOCATION Location, void* DeviceInfo,
                                HWQ_ADAPTER_HANDLE* Handle, uint32_t InitFlags) {
  HwqDebugPrint(0x10200, "Entering HwqInitializeAdapter\n");
  HWQ_STATUS status = Open(Location, DeviceInfo, Handle, InitFlags);
  HwqDebugPrint(kOpenTrace, "HwqInitializeAdapter returning %x\n", status);
  return status;
}

HWQ_STATUS HwqReleaseAdapter(HWQ_ADAPTER_HANDLE Handle) {
  if (!HwqIsHandleValid(Handle, __FILE__, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_STATUS slotStatus = Handle->Operations.ReleaseAdapter != nullptr
                              ? Handle->Operations.ReleaseAdapter(Handle)
                              : HWQ_NOT_IMPLEMENTED;
  HwqDebugPrint(0x400, "Starting _HwqReleaseAdapterOs\n");
  _HwqReleaseAdapterOs(Handle);
  HwqDestroySpinLock(&Handle->TransmitBufferPool.Lock);
  if (_HwqFreeAdapterSlot(Handle)) return HWQ_SUCCESS;
  return slotStatus;  // released meanwhile by another thread
}

}  // extern "C"
