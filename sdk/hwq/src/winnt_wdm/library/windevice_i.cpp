// Attaching an opened adapter to Windows and releasing it: the in-use mark in the library's
// kernel driver, the per-adapter details with the kernel device context and the NIC driver's
// device name, the NIC driver stopped on take-over and restarted on release; interrupts and
// DMA memory through the kernel driver.
#include <cstring>

#include "hwqioctllib.h"
#include "windevice_i.h"

namespace {

constexpr uint32_t kWinOpenTrace = 0x200;
constexpr uint32_t kRelease = 0x400;

// Null both for a null adapter and for one without attached details; callers must handle that, and
// several pass context 0 instead.
OsDeviceDetails* DetailsOf(HWQ_ADAPTER_STRUCTURE* adapter) {
  return adapter != nullptr ? static_cast<OsDeviceDetails*>(adapter->OsDeviceContext) : nullptr;
}

// The kernel form of a device name ("\??\X") becomes the form user programs open ("\\?\X")
// by its first two characters turned into backslashes; a name shorter than 4 characters, or
// one that is not a plain device path then, leaves the name empty.
void TakeKernelName(const char* kernelName, char* name) {
  // Cleared first so that each early exit leaves a valid empty string.
  name[0] = '\0';
  const size_t length = strnlen(kernelName, HWQ_OS_DEVICE_NAME_SIZE);
  if (length < 4) return;
  char candidate[HWQ_OS_DEVICE_NAME_SIZE];
  // A name without a terminator gives the full array size as its length; one character is then
  // dropped to make room for the terminator.
  const size_t kept = length < HWQ_OS_DEVICE_NAME_SIZE - 1 ? length : HWQ_OS_DEVICE_NAME_SIZE - 1;
  memcpy(candidate, kernelName, kept);
  candidate[kept] = '\0';
  candidate[0] = '\\';
  candidate[1] = '\\';
  if (_HwqIsPlainDevicePath(candidate)) memcpy(name, candidate, kept + 1);
}

void GetOsDeviceDetails(const HWQ_DEVICE_LOCATION* location, OsDeviceDetails* details) {
  // Created for both kinds of location, though just the incomplete one binds a device to it below.
  details->DeviceContext = _HwqIoctlCreateDeviceContext();
  details->DeviceName[0] = '\0';
  if (HwqIsDeviceLocationComplete(location)) {
    char link[256] = {};
    if (_HwqGetDriverSymbolicLink(location, link) == HWQ_SUCCESS) {
      // Copies all 256 bytes of the zero-filled buffer, so DeviceName must be at least that large.
      memcpy(details->DeviceName, link, sizeof(link));
    }
  } else {
    // The name is asked of the context, so the context must be bound to the PCI address first.
    _HwqIoctlBindDeviceContext(details->DeviceContext, location->PciAddress);
    char kernelName[HWQ_OS_DEVICE_NAME_SIZE + 8] = {};
    _HwqIoctlGetDeviceContextName(details->DeviceContext, kernelName, sizeof(kernelName));
    TakeKernelName(kernelName, details->DeviceName);
  }
  details->DriverStopped = 0;
}

// The device record of the adapter's location, when the location is complete and the record
// carries the marker.
bool ReadDeviceRecord(const HWQ_ADAPTER_STRUCTURE* adapter, HWQ_DEVICE* device) {
  // Returns before the record is cleared, so callers must not read device after a false result.
  if (!HwqIsDeviceLocationComplete(&adapter->Location)) return false;
  memset(device, 0, sizeof(*device));
  return HwqGetDeviceInformation(adapter->Location, device) == HWQ_SUCCESS &&
         HwqIsHwqDevice(device);
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqInitializeAdapterOs(const HWQ_DEVICE_LOCATION* Location, const HWQ_DEVICE* Device,
                                   HWQ_ADAPTER_STRUCTURE* Adapter, uint32_t InitFlags) {
  HwqDebugPrint(0x10200, "Entering Windows _HwqInitializeAdapterOs\n");
  if (Location == nullptr || Adapter == nullptr) return HWQ_INVALID_PARAMETER;
  Adapter->DriverlessModeWord = -1;
  // An early refusal, before anything is allocated or marked. An open with neither flag skips it
  // and may attach to an adapter that is in use.
  if ((InitFlags & (HWQ_INIT_FULL | HWQ_INIT_TAKE_OVER)) != 0 && _HwqIsAdapterInUse(*Location)) {
    HwqDebugPrint(kWinOpenTrace,
                  "_HwqInitializeAdapterOs bailing - early adapter already in use\n");
    return HWQ_ADAPTER_IN_USE;
  }
  auto* details =
      static_cast<OsDeviceDetails*>(HwqAllocateMemory(sizeof(OsDeviceDetails), __FILE__, __LINE__));
  if (details == nullptr) return HWQ_INITIALIZATION_FAILED;
  // The adapter owns the details from here on. A later failure leaves them attached until
  // _HwqReleaseAdapterOs frees them.
  Adapter->OsDeviceContext = details;
  GetOsDeviceDetails(Location, details);
  if ((InitFlags & HWQ_INIT_TAKE_OVER) == 0) return HWQ_SUCCESS;

  // The earlier check only read the mark; here the driver's answer decides. On refusal
  // DriverStopped is still 0, so a later release does not clear a mark that belongs to another
  // user.
  if (!_HwqSetAdapterInUseOs(Adapter, Location, 1)) return HWQ_ADAPTER_IN_USE;
  // A device record without the marker counts as if a driver were running, so the stop is
  // attempted when the state is unknown.
  if (!HwqIsHwqDevice(Device) || Device->DriverPresent != 0) {
    HwqDebugPrint(kWinOpenTrace, "Detected NDIS driver running. Stopping the driver\n");
    HWQ_STATUS status = _HwqStopNdisDriver(Adapter, details);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(kWinOpenTrace,
                    "Could not stop NDIS. Failing init and marking adapter not in use.\n");
      // The mark was set just above and must be taken back, or the adapter would stay reported as
      // in use after the failed take-over.
      _HwqSetAdapterInUseOs(Adapter, Location, 0);
      return status;
    }
    return HWQ_SUCCESS;
  }
  HwqDebugPrint(kWinOpenTrace, "NDIS device driver not detected. No need to stop it\n");
  // Set although nothing was stopped, because release clears the in-use mark only when this flag
  // is 1.
  details->DriverStopped = 1;
  return HWQ_SUCCESS;
}

// Nothing is left to do on this platform after _HwqInitializeAdapterOs, so it succeeds for a null
// adapter too.
HWQ_STATUS _HwqFinishAdapterInitializationOs(HWQ_ADAPTER_STRUCTURE* Adapter) {
  (void)Adapter;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqReleaseAdapterOs(HWQ_ADAPTER_STRUCTURE* Adapter) {
  if (Adapter == nullptr) return HWQ_SUCCESS;
  OsDeviceDetails* details = DetailsOf(Adapter);
  // Restart is assumed unless a readable record says that no driver is present.
  bool restart = true;
  HWQ_DEVICE device;
  if (ReadDeviceRecord(Adapter, &device)) restart = device.DriverPresent != 0;
  // DriverStopped is 1 after a take-over or an explicit stop; an adapter that was merely opened
  // leaves the mark and the NIC driver alone.
  if (details != nullptr && details->DriverStopped == 1) {
    HwqDebugPrint(kRelease, "Mark adapter available for use\n");
    // The mark is cleared before the NIC driver is started again.
    _HwqSetAdapterInUseOs(Adapter, &Adapter->Location, 0);
    if (restart) {
      HwqDebugPrint(kRelease, "Start the windows driver\n");
      (void)_HwqStartNdisDriver(Adapter, details);  // a failed start is reported by its step
    } else {
      details->DriverStopped = 0;
    }
  }
  HwqDebugPrint(kRelease, "Free device context and OsDeviceDetails structures\n");
  // The context value is stored in the details, so it must be handed back before they are freed.
  _HwqIoctlFreeDeviceContext(details != nullptr ? details->DeviceContext : 0);
  HwqFreeMemory(details, __FILE__, __LINE__);
  // Later calls then find no details through DetailsOf instead of using freed memory.
  Adapter->OsDeviceContext = nullptr;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqStopOsDriver(HWQ_ADAPTER_STRUCTURE* Adapter) {
  OsDeviceDetails* details = DetailsOf(Adapter);
  if (details == nullptr) return HWQ_INITIALIZATION_FAILED;
  HWQ_DEVICE device;
  // The stop is skipped only when a valid record reports no driver; an unreadable record goes on
  // to the real stop.
  if (ReadDeviceRecord(Adapter, &device) && device.DriverPresent == 0) {
    details->DriverStopped = 1;  // no NIC driver runs on the device
    return HWQ_SUCCESS;
  }
  return _HwqStopNdisDriver(Adapter, details);
}

// Mirrors _HwqStopOsDriver: with no driver present, clearing the flag is enough and counts as
// success. Once the flag is 0, release no longer clears the in-use mark.
bool _HwqStartOsDriver(HWQ_ADAPTER_STRUCTURE* Adapter) {
  OsDeviceDetails* details = DetailsOf(Adapter);
  if (details == nullptr) return false;
  HWQ_DEVICE device;
  if (ReadDeviceRecord(Adapter, &device) && device.DriverPresent == 0) {
    details->DriverStopped = 0;
    return true;
  }
  return _HwqStartNdisDriver(Adapter, details) == HWQ_SUCCESS;
}

bool _HwqSetAdapterInUseOs(HWQ_ADAPTER_STRUCTURE* Adapter, const HWQ_DEVICE_LOCATION* Location,
                           uint8_t InUse) {
  // Adapter matters only as the source of a missing location; with both null there is nothing to
  // mark and the result is false.
  if (Location == nullptr) {
    if (Adapter == nullptr) return false;
    Location = &Adapter->Location;
  }
  return _HwqIoctlSetAdapterInUse(*Location, InUse);
}

// Constant here: this Windows implementation does not offer the mode.
bool _HwqIsDriverlessModeOs(void) {
  return false;
}

HWQ_STATUS _HwqInitializeInterruptsOs(HWQ_ADAPTER_STRUCTURE* Adapter) {
  OsDeviceDetails* details = DetailsOf(Adapter);
  HwqDebugPrint(0x4000, "_HwqInitializeInterruptsOs - Initializing Interrupts\n");
  // The kernel context made at attach identifies the adapter to the driver. Without details 0 is
  // sent, and the driver's status is returned.
  return _HwqIoctlInitializeInterrupts(details != nullptr ? details->DeviceContext : 0);
}

HWQ_STATUS _HwqUninitializeInterruptsOs(HWQ_ADAPTER_STRUCTURE* Adapter) {
  OsDeviceDetails* details = DetailsOf(Adapter);
  HwqDebugPrint(0x4000, "Initializing Interrupts\n");
  return _HwqIoctlUninitializeInterrupts(details != nullptr ? details->DeviceContext : 0);
}

// Polls the driver once and does not wait; false also covers a closed connection.
bool _HwqHasInterruptOccurredOs(HWQ_ADAPTER_STRUCTURE* Adapter) {
  OsDeviceDetails* details = DetailsOf(Adapter);
  return _HwqIoctlHasInterruptOccurred(details != nullptr ? details->DeviceContext : 0);
}

// The adapter is not used, so the memory is not recorded in it and the caller must free it through
// _HwqFreeDeviceDmaOs.
void* _HwqAllocateDeviceDmaOs(HWQ_ADAPTER_STRUCTURE* Adapter, uint32_t Size, uint32_t Alignment,
                              uint64_t* PhysicalAddress) {
  (void)Adapter;
  return HwqAllocateDmaMemory(Size, Alignment, PhysicalAddress, __FILE__);
}

void _HwqFreeDeviceDmaOs(HWQ_ADAPTER_STRUCTURE* Adapter, void* Address) {
  (void)Adapter;
  HwqFreeDmaMemory(Address, __FILE__, __LINE__);
}

}  // extern "C"
