// Adapter life-cycle wrappers with their event callbacks and reset delay, the device-support
// queries that come before an open, and the small accessors of the adapter record.
#include <cstring>

#include "hwq_dispatch.h"
#include "core_checks.h"

namespace {

// Neither the handle nor the event number is checked here, so callers pass a HWQ_EVENT_ constant
// and come here only after their slot reported success. An event with no registration is skipped
// without a log line.
void RunCallback(HWQ_ADAPTER_HANDLE handle, int event, const char* message) {
  const HWQ_EVENT_REGISTRATION& registration = handle->EventCallbacks[event];
  if (registration.Callback == nullptr) return;
  HwqDebugPrint(0x10800, "%s", message);
  registration.Callback(registration.Context);
}

constexpr char kStartCallbackMessage[] = "Calling user-registered start event callback.\n";

}  // namespace

extern "C" {

// The callback runs on the calling thread before this returns, and a failed start never reaches
// it. ResetDelay plays no part here.
HWQ_STATUS HwqStartAdapter(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_STATUS status = HWQ_SLOT(StartAdapter, Handle);
  if (status == HWQ_SUCCESS) RunCallback(Handle, HWQ_EVENT_START, kStartCallbackMessage);
  return status;
}

HWQ_STATUS HwqStopAdapter(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT(StopAdapter, Handle);
}

HWQ_STATUS HwqResetAdapter(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(0x10800, "Entering HwqResetAdapter\n");
  HWQ_STATUS status = HWQ_SLOT(ResetAdapter, Handle);
  // A failed slot call does not end the function, so the handle is tested before ResetDelay is
  // read from its record.
  if (_HwqHandleIsOpen(Handle)) {
    if (status == HWQ_SUCCESS) {
      RunCallback(Handle, HWQ_EVENT_RESET, "Calling user-registered reset event callback.\n");
    }
    // The wait comes after the callback and also follows a failed reset. With a ResetDelay of 50,
    // a callback runs first and the caller gets control back at least 50 ms later.
    HwqDelayMilliseconds(Handle->ResetDelay);
  }
  HwqDebugPrint(0x10800, "HwqResetAdapter completed\n");
  return status;
}

HWQ_STATUS HwqResetPhy(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(0x10800, "Entering HwqResetPhy\n");
  HWQ_STATUS status = HWQ_SLOT(ResetPhy, Handle);
  // Unlike the adapter and link resets, a failed PHY reset returns at once, without the delay. No
  // event exists for this reset, so no callback runs.
  if (status == HWQ_SUCCESS) {
    HwqDelayMilliseconds(Handle->ResetDelay);
    HwqDebugPrint(0x10800, "HwqResetPhy completed\n");
  }
  return status;
}

HWQ_STATUS HwqResetLink(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_SETTINGS* Settings,
                        HWQ_LINK_STATE* State) {
  HwqDebugPrint(0x11000, "Entering HwqResetLink\n");
  HWQ_STATUS status = HWQ_SLOT(ResetLink, Handle, Settings, State);
  // The delay follows the slot whatever it answered; only a handle that is not open has no
  // delay to wait.
  if (_HwqHandleIsOpen(Handle) && Handle->ResetDelay != 0) {
    HwqDebugPrint(0x1000, "Delaying %d milliseconds requested by HwqSetResetDelay\n",
                  Handle->ResetDelay);
    HwqDelayMilliseconds(Handle->ResetDelay);
  }
  return status;
}

HWQ_STATUS HwqSetTransmitUnit(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  HWQ_STATUS status = HWQ_SLOT(SetTransmitUnit, Handle, Enable);
  // The callback runs for Enable 0 as well as for 1. It receives only its registered context, so
  // it cannot tell from the call which of the two happened.
  if (status == HWQ_SUCCESS) RunCallback(Handle, HWQ_EVENT_TRANSMIT_UNIT, kStartCallbackMessage);
  return status;
}

HWQ_STATUS HwqSetReceiveUnit(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  HWQ_STATUS status = HWQ_SLOT(SetReceiveUnit, Handle, Enable);
  if (status == HWQ_SUCCESS) RunCallback(Handle, HWQ_EVENT_RECEIVE_UNIT, kStartCallbackMessage);
  return status;
}

// The value is stored without an upper limit and holds for later adapter, PHY and link resets
// until it is set again; 0 asks for no wait.
HWQ_STATUS HwqSetResetDelay(HWQ_ADAPTER_HANDLE Handle, uint32_t Milliseconds) {
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_PARAMETER;
  Handle->ResetDelay = Milliseconds;
  return HWQ_SUCCESS;
}

HWQ_STATUS HwqRegisterEventCallback(HWQ_ADAPTER_HANDLE Handle, HWQ_EVENT_CALLBACK Callback,
                                    int32_t EventId, void* Context) {
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Callback == nullptr || EventId < 0 || EventId >= HWQ_EVENT_COUNT) {
    return HWQ_INVALID_PARAMETER;
  }
  // Each event holds one registration, so a second one replaces the first and still returns
  // success. Only the Context pointer is kept: what it points to must stay valid until the event
  // is unregistered or registered anew.
  Handle->EventCallbacks[EventId] = {Callback, Context};
  return HWQ_SUCCESS;
}

HWQ_STATUS HwqUnregisterEventCallback(HWQ_ADAPTER_HANDLE Handle, int32_t EventId) {
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (EventId < 0 || EventId >= HWQ_EVENT_COUNT) return HWQ_INVALID_PARAMETER;
  // Clearing an event that has no callback succeeds too, so callers need not track what they
  // registered.
  Handle->EventCallbacks[EventId] = {nullptr, nullptr};
  return HWQ_SUCCESS;
}

bool HwqIsDeviceSupported(const HWQ_DEVICE_LOCATION* Location) {
  return Location != nullptr && HwqGetModuleIndexForDevice(Location, nullptr);
}

uint32_t HwqGetDeviceModuleIndex(const HWQ_DEVICE_LOCATION* Location) {
  uint32_t slot = HWQ_NO_MODULE;
  // A null location and an unsupported device give the same answer, which lies outside the ten
  // slots and so cannot be mistaken for slot 0.
  if (Location == nullptr || !HwqGetModuleIndexForDevice(Location, &slot)) return HWQ_NO_MODULE;
  return slot;
}

bool HwqIsDeviceRecordSupported(const PCI_DEVICE* Header) {
  if (Header == nullptr) return false;
  auto* location = static_cast<HWQ_DEVICE_LOCATION*>(
      HwqAllocateMemory(sizeof(HWQ_DEVICE_LOCATION), __FILE__, __LINE__));
  if (location == nullptr) return false;
  // The support test runs only if the header could be turned into a location. Both outcomes reach
  // the free below, while a failed allocation has already been answered as unsupported.
  bool supported = HwqGetLocationFromPciDevice(Header, location) == HWQ_SUCCESS &&
                   HwqIsDeviceSupported(location);
  HwqFreeMemory(location, __FILE__, __LINE__);
  return supported;
}

HWQ_STATUS HwqMarkAdapterAvailable(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqHandleIsOpen(Handle)) {
    HwqDebugPrintError("Invalid Adapter Handle - Couldnt mark adapter\n");
    return HWQ_INVALID_ADAPTER_HANDLE;
  }
  return _HwqSetAdapterInUseOs(Handle, &Handle->Location, 0) ? HWQ_SUCCESS : HWQ_ADAPTER_IN_USE;
}

HWQ_MAC_TYPE HwqGetMacType(HWQ_ADAPTER_HANDLE Handle) {
  // Test for 0 before deriving a slot: HwqModuleSlotOfMacType(0) gives 0, which reads like a real
  // slot.
  return _HwqHandleIsOpen(Handle) ? Handle->MacType : 0;
}

HWQ_STATUS HwqGetInitFlags(HWQ_ADAPTER_HANDLE Handle, uint32_t* InitFlags) {
  if (InitFlags == nullptr || !_HwqHandleIsOpen(Handle)) return HWQ_INVALID_PARAMETER;
  *InitFlags = Handle->InitFlags;
  return HWQ_SUCCESS;
}

void* HwqGetModuleContext(HWQ_ADAPTER_HANDLE Handle) {
  return _HwqHandleIsOpen(Handle) ? Handle->ModuleContext : nullptr;
}

// The braces fill HWQ_PCI_IDS by position, subsystem vendor before subsystem id. Reordering its
// 16-bit fields would still compile but swap the values.
HWQ_STATUS HwqGetAdapterPciIds(HWQ_ADAPTER_HANDLE Handle, HWQ_PCI_IDS* Ids) {
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Ids == nullptr) return HWQ_INVALID_PARAMETER;
  *Ids = {Handle->VendorId, Handle->DeviceId, Handle->SubsystemVendorId, Handle->SubsystemId,
          Handle->RevisionId};
  return HWQ_SUCCESS;
}

HWQ_STATUS HwqGetAdapterLocation(HWQ_ADAPTER_HANDLE Handle, HWQ_DEVICE_LOCATION* Location) {
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Location == nullptr) return HWQ_INVALID_PARAMETER;
  *Location = Handle->Location;
  return HWQ_SUCCESS;
}

// Edits the header in place, and the wildcard values leave a field as it was. Ids of {0xFFFF,
// 0x1234, 0xFFFF, 0xFFFF, 0xFF} change only DeviceId, to 0x1234.
HWQ_STATUS HwqOverridePciIds(PCI_DEVICE* Header, const HWQ_PCI_IDS* Ids) {
  if (Header == nullptr || Ids == nullptr) return HWQ_INVALID_PARAMETER;
  if (Ids->VendorId != 0xFFFF) Header->VendorId = Ids->VendorId;
  if (Ids->DeviceId != 0xFFFF) Header->DeviceId = Ids->DeviceId;
  if (Ids->RevisionId != 0xFF) Header->RevisionId = Ids->RevisionId;
  if (Ids->SubsystemVendorId != 0xFFFF) Header->SubsystemVendorId = Ids->SubsystemVendorId;
  if (Ids->SubsystemId != 0xFFFF) Header->SubsystemId = Ids->SubsystemId;
  return HWQ_SUCCESS;
}

bool HwqIsDeviceIdInFixedList(const PCI_DEVICE* Header) {
  if (Header == nullptr) return false;
  // Only the device id is compared; the vendor, subsystem and revision fields have no influence on
  // the answer.
  switch (Header->DeviceId) {
    case 0x1014:
    case 0x1078:
    case 0x1209:
    case 0x2459:
    case 0x245D:
      return true;
    default:
      return false;
  }
}

bool HwqIsAdapterReserved(void* Anything) {
  (void)Anything;
  return false;
}

}  // extern "C"
