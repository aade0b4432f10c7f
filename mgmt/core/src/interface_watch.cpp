/*
 * Follows a device interface class and keeps hold of a function interface queried from the first
 * device that appears in it. An arrival stores the device's link and opens it, which also
 * registers for that device's own removal notices; those notices release the interface or reopen
 * it. The Busy flag guards the interface buffer: callers bracket their use with
 * TryUseWatchedInterface and EndUseWatchedInterface, while opening and releasing spin until the
 * flag is free. A nonnull InterfaceDereference is the sign that an interface is held.
 */
#include "interface_watch.h"

namespace {

DRIVER_NOTIFICATION_CALLBACK_ROUTINE OnInterfaceChange;
DRIVER_NOTIFICATION_CALLBACK_ROUTINE OnTargetDeviceChange;

PINTERFACE HeldInterface(PINTERFACE_WATCH Watch) {
  return reinterpret_cast<PINTERFACE>(Watch->Interface);
}

void TakeBusySpinning(PINTERFACE_WATCH Watch) {
  while (InterlockedCompareExchange(&Watch->Busy, 1, 0) != 0) YieldProcessor();
}

void GiveBusy(PINTERFACE_WATCH Watch) {
  InterlockedExchange(&Watch->Busy, 0);
}

// Gives back whatever is held and tolerates a partly opened watch, since each piece is checked
// first. Unregister is FALSE during a query-remove, so the registration survives to deliver the
// cancelled or complete notice that follows.
void ReleaseWatchedInterface(PINTERFACE_WATCH Watch, BOOLEAN Unregister) {
  if (Unregister && Watch->TargetRegistration) {
    IoUnregisterPlugPlayNotificationEx(Watch->TargetRegistration);
    Watch->TargetRegistration = nullptr;
  }
  if (HeldInterface(Watch)->InterfaceDereference) {
    TakeBusySpinning(Watch);
    // Done under Busy so that no caller is inside the interface when its reference goes. Zeroing
    // the buffer afterwards makes later TryUseWatchedInterface calls fail.
    HeldInterface(Watch)->InterfaceDereference(HeldInterface(Watch)->Context);
    RtlZeroMemory(Watch->Interface, sizeof(Watch->Interface));
    GiveBusy(Watch);
  }
  // The file object keeps the target device open, so a pending removal could not go ahead while
  // this reference was held.
  if (Watch->FileObject) ObDereferenceObject(Watch->FileObject);
  Watch->FileObject = nullptr;
  Watch->DeviceObject = nullptr;
}

NTSTATUS QueryWatchedInterface(PINTERFACE_WATCH Watch) {
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IO_STATUS_BLOCK io_status = {};
  PIRP irp = IoBuildSynchronousFsdRequest(IRP_MJ_PNP, Watch->DeviceObject, nullptr, 0, nullptr,
                                          &done, &io_status);
  if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
  // PnP requests must start with this status, so that a stack in which no driver knows the
  // interface returns it unchanged.
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
  stack->MinorFunction = IRP_MN_QUERY_INTERFACE;
  stack->Parameters.QueryInterface.InterfaceType = &Watch->InterfaceType;
  stack->Parameters.QueryInterface.Size = Watch->InterfaceSize;
  stack->Parameters.QueryInterface.Version = Watch->InterfaceVersion;
  stack->Parameters.QueryInterface.Interface = HeldInterface(Watch);
  stack->Parameters.QueryInterface.InterfaceSpecificData = nullptr;
  NTSTATUS status = IoCallDriver(Watch->DeviceObject, irp);
  if (status == STATUS_PENDING) {
    // The event and status block live on this stack frame, so the function must not return before
    // the request has completed.
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    status = io_status.Status;
  }
  return status;
}

NTSTATUS OpenWatchedInterface(PINTERFACE_WATCH Watch) {
  NTSTATUS status = IoGetDeviceObjectPointer(&Watch->Link, STANDARD_RIGHTS_ALL, &Watch->FileObject,
                                             &Watch->DeviceObject);
  if (NT_SUCCESS(status)) {
    status = IoRegisterPlugPlayNotification(EventCategoryTargetDeviceChange, 0, Watch->FileObject,
                                            Watch->DriverObject, OnTargetDeviceChange, Watch,
                                            &Watch->TargetRegistration);
  }
  if (NT_SUCCESS(status)) {
    TakeBusySpinning(Watch);
    status = QueryWatchedInterface(Watch);
    GiveBusy(Watch);
  }
  // A failure at any step undoes the earlier ones. The link is kept, so the watch still counts as
  // taken until that device's removal notice.
  if (!NT_SUCCESS(status)) ReleaseWatchedInterface(Watch, TRUE);
  return status;
}

void FreeLink(PINTERFACE_WATCH Watch) {
  if (Watch->Link.Buffer) ExFreePoolWithTag(Watch->Link.Buffer, WATCH_POOL_TAG);
  Watch->Link = {};
}

NTSTATUS OnInterfaceChange(PVOID NotificationStructure, PVOID Context) {
  auto watch = static_cast<PINTERFACE_WATCH>(Context);
  auto note = static_cast<PDEVICE_INTERFACE_CHANGE_NOTIFICATION>(NotificationStructure);
  if (!watch || watch->Closing || !IsEqualGUID(note->InterfaceClassGuid, watch->WatchedClass)) {
    return STATUS_SUCCESS;
  }
  if (IsEqualGUID(note->Event, GUID_DEVICE_INTERFACE_ARRIVAL)) {
    // A stored link means a device is already followed, so further arrivals are ignored.
    if (watch->Link.Buffer) return STATUS_SUCCESS;
    if (!CopyLink(note->SymbolicLinkName, WATCH_POOL_TAG, &watch->Link)) return STATUS_SUCCESS;
    OpenWatchedInterface(watch);
  } else if (IsEqualGUID(note->Event, GUID_DEVICE_INTERFACE_REMOVAL)) {
    // Only the link is dropped here, which lets a later arrival be taken; the interface itself is
    // released by the target device's notices.
    if (watch->Link.Buffer && RtlEqualUnicodeString(&watch->Link, note->SymbolicLinkName, TRUE)) {
      FreeLink(watch);
    }
  }
  return STATUS_SUCCESS;
}

NTSTATUS OnTargetDeviceChange(PVOID NotificationStructure, PVOID Context) {
  auto watch = static_cast<PINTERFACE_WATCH>(Context);
  if (!watch) return STATUS_INVALID_PARAMETER;
  auto note = static_cast<PTARGET_DEVICE_REMOVAL_NOTIFICATION>(NotificationStructure);
  if (IsEqualGUID(note->Event, GUID_TARGET_DEVICE_QUERY_REMOVE)) {
    ReleaseWatchedInterface(watch, FALSE);
  } else if (IsEqualGUID(note->Event, GUID_TARGET_DEVICE_REMOVE_COMPLETE)) {
    ReleaseWatchedInterface(watch, TRUE);
  } else if (IsEqualGUID(note->Event, GUID_TARGET_DEVICE_REMOVE_CANCELLED)) {
    // The old registration was tied to the file object released at query-remove, so it is dropped
    // and the device is opened anew from the stored link.
    if (watch->TargetRegistration) {
      IoUnregisterPlugPlayNotificationEx(watch->TargetRegistration);
      watch->TargetRegistration = nullptr;
    }
    if (watch->Link.Buffer) OpenWatchedInterface(watch);
  }
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS RegisterInterfaceWatch(PDRIVER_OBJECT DriverObject, const GUID* WatchedClass,
                                const GUID* InterfaceType, USHORT Size, USHORT Version,
                                PINTERFACE_WATCH* Watch) {
  *Watch = nullptr;
  // The interface is written into a fixed buffer inside the watch, so a larger size would run past
  // it.
  if (Size > WATCH_INTERFACE_MAX) return STATUS_INVALID_PARAMETER;
  auto watch = static_cast<PINTERFACE_WATCH>(
      ExAllocatePoolWithTag(NonPagedPool, sizeof(INTERFACE_WATCH), WATCH_POOL_TAG));
  if (!watch) return STATUS_INSUFFICIENT_RESOURCES;
  RtlZeroMemory(watch, sizeof(*watch));
  watch->DriverObject = DriverObject;
  watch->WatchedClass = *WatchedClass;
  watch->InterfaceType = *InterfaceType;
  watch->InterfaceSize = Size;
  watch->InterfaceVersion = Version;
  // Devices already present are reported as arrivals too, possibly before this call returns, so
  // every field the callback reads is set beforehand.
  NTSTATUS status = IoRegisterPlugPlayNotification(
      EventCategoryDeviceInterfaceChange, PNPNOTIFY_DEVICE_INTERFACE_INCLUDE_EXISTING_INTERFACES,
      &watch->WatchedClass, DriverObject, OnInterfaceChange, watch, &watch->ArrivalRegistration);
  if (!NT_SUCCESS(status)) {
    UnregisterInterfaceWatch(watch);
    return status;
  }
  *Watch = watch;
  return STATUS_SUCCESS;
}

// Closing is set first so that arrival notices no longer open anything. Memory is freed last,
// after both registrations are gone, because the callbacks receive the watch as their context.
void UnregisterInterfaceWatch(PINTERFACE_WATCH Watch) {
  if (!Watch) return;
  Watch->Closing = TRUE;
  ReleaseWatchedInterface(Watch, TRUE);
  if (Watch->ArrivalRegistration) IoUnregisterPlugPlayNotificationEx(Watch->ArrivalRegistration);
  Watch->ArrivalRegistration = nullptr;
  FreeLink(Watch);
  ExFreePoolWithTag(Watch, WATCH_POOL_TAG);
}

// Never waits: FALSE means the interface is absent or in use. After TRUE the caller owns Busy and
// must call EndUseWatchedInterface soon, as a release spins until then. A nested call fails
// because the flag is not recursive.
BOOLEAN TryUseWatchedInterface(PINTERFACE_WATCH Watch) {
  if (!Watch || InterlockedCompareExchange(&Watch->Busy, 1, 0) != 0) return FALSE;
  if (!HeldInterface(Watch)->InterfaceDereference) {
    GiveBusy(Watch);
    return FALSE;
  }
  return TRUE;
}

void EndUseWatchedInterface(PINTERFACE_WATCH Watch) {
  GiveBusy(Watch);
}
