// A small driver written against the kernel's driver interface alone: a secure device for
// administrators and the system, buffered, out-direct and parked (pending) requests with
// cancellation (and a count of them), a request answered in the caller's input (neither
// method), buffered reads and writes, a request that blocks its dispatch routine until it is
// cancelled, and a pool block it frees at unload; beside it a device that users may only read.
#include <ntddk.h>

namespace {

// Passed to every pool allocation and every free here. The two must agree, since ExFreePoolWithTag
// checks the tag of the block it is given.
constexpr ULONG kTag = 0x746D6457;  // "Wdmt" in memory
// CTL_CODE packs device type, access, function and method into one number: FILE_DEVICE_UNKNOWN is
// 0x22, so this code is 0x22 << 16 | 0x800 << 2 | 0 = 0x222000. The low two bits are the method,
// so the out-direct code below comes to 0x222006. The method decides where DispatchControl finds
// its buffers.
constexpr ULONG kIoctlEcho = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG kIoctlFill =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x801, METHOD_OUT_DIRECT, FILE_ANY_ACCESS);
constexpr ULONG kIoctlPark = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x802, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG kIoctlRelease =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x803, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG kIoctlLater =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x804, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG kIoctlParkedCount =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x805, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG kIoctlIncrementInPlace =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x806, METHOD_NEITHER, FILE_ANY_ACCESS);
// Held inside the dispatch routine until cancelled; the count of requests held so.
constexpr ULONG kIoctlHold = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x807, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG kIoctlHeldCount =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x808, METHOD_BUFFERED, FILE_ANY_ACCESS);
// Input {u64 handle, u32 access, u32 type: 0 event, 1 file}: the caller's handle referenced in
// user mode (and held, instead of one held before); output u32: the NTSTATUS.
constexpr ULONG kIoctlReferenceEvent =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x809, METHOD_BUFFERED, FILE_ANY_ACCESS);
// Sets the held event; STATUS_INVALID_DEVICE_STATE when none is held.
constexpr ULONG kIoctlSignalEvent =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x80A, METHOD_BUFFERED, FILE_ANY_ACCESS);
// Lets the held event go.
constexpr ULONG kIoctlDropEvent =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x80B, METHOD_BUFFERED, FILE_ANY_ACCESS);

// One per device, kept in nonpaged memory inside the device object and gone when that is deleted.
// The I/O manager zeroes it, so only the lock and the list head need setting up.
struct DeviceExtension {
  // Guards the parked list: insertion, removal, the search for a request to release, and the
  // count.
  KSPIN_LOCK lock;
  // Requests linked through Tail.Overlay.ListEntry, oldest first. A linked request has
  // CancelParked as its cancel routine unless that routine has already been taken to run.
  LIST_ENTRY parked;
  // Allocated in DriverEntry for the first device only, and freed in Unload.
  PVOID block;
  UCHAR written[16];  // the last write's first bytes, which reads return
  ULONG written_length;
  LONG held;  // requests blocked in the dispatch routine
  // Holds one object reference while not null; DropEvent gives it up.
  PKEVENT user_event;  // a caller's event, referenced by its handle
};

// Layout shared with the caller: handle at offset 0, access at 8, type at 12, 16 bytes in all.
struct EventReference {
  ULONG64 handle;
  ULONG access;
  ULONG type;
};

// Swaps the pointer for null in one atomic step, so that of two callers only one gets the old
// value and drops its reference. With nothing held it does nothing, which lets Unload call it
// unconditionally.
void DropEvent(DeviceExtension* ext) {
  auto* event = static_cast<PKEVENT>(InterlockedExchangePointer(
      reinterpret_cast<PVOID volatile*>(&ext->user_event), nullptr));
  if (event) ObDereferenceObject(event);
}

// Kept for Unload, which needs the link names again to delete them. The strings point at literals
// and need no freeing.
UNICODE_STRING g_link, g_read_link;
PDEVICE_OBJECT g_device, g_read_device;

// Finishes a request and hands back the same status for the dispatch routine to return. The
// request belongs to the I/O manager once IoCompleteRequest is called, so the status comes from
// the parameter and not from irp. For buffered requests, information is also the number of bytes
// copied back to the caller.
NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// Runs when a parked request is cancelled. Whoever clears the cancel routine with
// IoSetCancelRoutine owns the request, so once this runs, neither the park nor the release path
// will complete it.
void CancelParked(PDEVICE_OBJECT device, PIRP irp) {
  auto* ext = static_cast<DeviceExtension*>(device->DeviceExtension);
  // The I/O manager enters a cancel routine with the system-wide cancel lock held. It is released
  // at the saved IRQL before the list lock is taken, so the two are never held together here.
  IoReleaseCancelSpinLock(irp->CancelIrql);
  KIRQL old;
  KeAcquireSpinLock(&ext->lock, &old);
  // The request is still linked: the release path leaves alone a request whose cancel routine is
  // already gone. If parking is still under way, the lock makes this wait until that has finished
  // with the request.
  RemoveEntryList(&irp->Tail.Overlay.ListEntry);
  KeReleaseSpinLock(&ext->lock, old);
  Complete(irp, STATUS_CANCELLED, 0);
}

// Wakes a request blocked in its dispatch routine (the event on that routine's stack).
void CancelHeld(PDEVICE_OBJECT, PIRP irp) {
  IoReleaseCancelSpinLock(irp->CancelIrql);
  KeSetEvent(static_cast<PKEVENT>(irp->Tail.Overlay.DriverContext[0]), IO_NO_INCREMENT, FALSE);
}

// Blocks the calling thread until its request is cancelled, then completes it with
// STATUS_CANCELLED. The request is never marked pending, because it is finished before the
// dispatch routine returns.
NTSTATUS Hold(DeviceExtension* ext, PIRP irp) {
  KEVENT woken;
  KeInitializeEvent(&woken, NotificationEvent, FALSE);
  // Must be stored before the cancel routine is set, as CancelHeld may run at once on another
  // processor and reads it.
  irp->Tail.Overlay.DriverContext[0] = &woken;
  IoSetCancelRoutine(irp, CancelHeld);
  // A cancel may have come before the routine was set, and then nobody would wake the wait. If
  // Cancel is set and the routine can be taken back, CancelHeld will not run and the wait is
  // skipped. If it cannot be taken back, CancelHeld is on its way to signal the event on this
  // stack, so the function must wait for it before returning.
  if (!irp->Cancel || !IoSetCancelRoutine(irp, nullptr)) {
    InterlockedIncrement(&ext->held);
    // A KernelMode wait keeps this stack resident, which the event on it needs. It is not
    // alertable and has no timeout, so only CancelHeld ends it.
    KeWaitForSingleObject(&woken, Executive, KernelMode, FALSE, nullptr);
    InterlockedDecrement(&ext->held);
  }
  return Complete(irp, STATUS_CANCELLED, 0);
}

NTSTATUS DispatchCreateClose(PDEVICE_OBJECT, PIRP irp) { return Complete(irp, STATUS_SUCCESS, 0); }

// Context handed to the worker, which frees both this block and the work item. The request is
// borrowed until it is completed.
struct Later {
  PIO_WORKITEM item;
  PIRP irp;
};

// Completes a request from a system worker thread: answers the IRQL it ran at.
void CompleteLater(PDEVICE_OBJECT, PVOID context) {
  auto* later = static_cast<Later*>(context);
  *static_cast<ULONG*>(later->irp->AssociatedIrp.SystemBuffer) = KeGetCurrentIrql();
  // The answer is written before this call, as the request and its buffer may be gone afterwards.
  // Only the work item and the context are touched from here on.
  Complete(later->irp, STATUS_SUCCESS, 4);
  IoFreeWorkItem(later->item);
  ExFreePoolWithTag(later, kTag);
}

// Answers each control code, either at once through Complete or by returning STATUS_PENDING for a
// request that is finished elsewhere: by CancelParked, by a later release request or by
// CompleteLater.
NTSTATUS DispatchControl(PDEVICE_OBJECT device, PIRP irp) {
  auto* ext = static_cast<DeviceExtension*>(device->DeviceExtension);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  ULONG in = stack->Parameters.DeviceIoControl.InputBufferLength;
  ULONG out = stack->Parameters.DeviceIoControl.OutputBufferLength;
  switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case kIoctlEcho:
      // The reply is as long as the input, so an output buffer shorter than that is refused.
      if (out < in) return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
      return Complete(irp, STATUS_SUCCESS, in);  // input and output share the system buffer
    case kIoctlFill: {
      // The I/O manager builds no MDL when the output length is zero, so a missing one means there
      // is nothing to fill.
      if (in < 1 || !irp->MdlAddress) return Complete(irp, STATUS_INVALID_PARAMETER, 0);
      // Maps the caller's pages into system space; the mapping can fail when resources are short,
      // and the result is then null.
      auto* target =
          static_cast<PUCHAR>(MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority));
      if (!target) return Complete(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
      UCHAR value = *static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer);
      // Bytes count up from the input byte and wrap at 256: a first byte of 254 gives 254, 255, 0,
      // 1.
      for (ULONG i = 0; i < MmGetMdlByteCount(irp->MdlAddress); ++i)
        target[i] = static_cast<UCHAR>(value + i);
      return Complete(irp, STATUS_SUCCESS, MmGetMdlByteCount(irp->MdlAddress));
    }
    case kIoctlPark: {
      KIRQL old;
      KeAcquireSpinLock(&ext->lock, &old);
      // Marked before the request can be reached by others, since it may be completed the moment
      // the lock is released. Once marked, the routine must return STATUS_PENDING, even on the
      // path that completes the request itself.
      IoMarkIrpPending(irp);
      InsertTailList(&ext->parked, &irp->Tail.Overlay.ListEntry);
      IoSetCancelRoutine(irp, CancelParked);
      // Catches a cancel that came before the routine was set. Getting the routine back means
      // CancelParked will not run, so the request is unlinked and completed here. Getting null
      // means CancelParked has it and is waiting for the lock, so it is left linked for that
      // routine to remove.
      if (irp->Cancel && IoSetCancelRoutine(irp, nullptr)) {
        RemoveEntryList(&irp->Tail.Overlay.ListEntry);
        KeReleaseSpinLock(&ext->lock, old);
        // Completed after the lock is released, so that no completion work runs under it.
        Complete(irp, STATUS_CANCELLED, 0);
        return STATUS_PENDING;
      }
      KeReleaseSpinLock(&ext->lock, old);
      return STATUS_PENDING;
    }
    case kIoctlLater: {
      if (out < 4) return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
      auto* later = static_cast<Later*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(Later), kTag));
      if (!later) return Complete(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
      // Everything the worker reads is filled in before the item is queued.
      later->irp = irp;
      later->item = IoAllocateWorkItem(device);
      if (!later->item) {
        ExFreePoolWithTag(later, kTag);
        return Complete(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
      }
      // Must come before queuing, as the worker may complete the request before this routine
      // returns. Neither irp nor later is touched after IoQueueWorkItem.
      IoMarkIrpPending(irp);
      KIRQL old;
      KeRaiseIrql(DISPATCH_LEVEL, &old);  // queued from DISPATCH_LEVEL, run at PASSIVE_LEVEL
      IoQueueWorkItem(later->item, CompleteLater, DelayedWorkQueue, later);
      KeLowerIrql(old);
      return STATUS_PENDING;
    }
    case kIoctlRelease: {
      PIRP parked = nullptr;
      KIRQL old;
      KeAcquireSpinLock(&ext->lock, &old);
      // Walks from the head, so the request parked longest is released first. One already being
      // cancelled is passed over and left for CancelParked to unlink.
      for (PLIST_ENTRY e = ext->parked.Flink; e != &ext->parked; e = e->Flink) {
        PIRP candidate = CONTAINING_RECORD(e, IRP, Tail.Overlay.ListEntry);
        if (IoSetCancelRoutine(candidate, nullptr)) {  // not being cancelled
          RemoveEntryList(e);
          parked = candidate;
          break;
        }
      }
      KeReleaseSpinLock(&ext->lock, old);
      if (!parked) return Complete(irp, STATUS_NOT_FOUND, 0);
      PIO_STACK_LOCATION ps = IoGetCurrentIrpStackLocation(parked);
      if (ps->Parameters.DeviceIoControl.OutputBufferLength >= 4)
        *static_cast<ULONG*>(parked->AssociatedIrp.SystemBuffer) = 0x12345678;
      // The parked request finishes before the one that released it.
      Complete(parked, STATUS_SUCCESS, 4);
      return Complete(irp, STATUS_SUCCESS, 0);
    }
    case kIoctlIncrementInPlace: {  // answers in the caller's own input
      auto* value = static_cast<ULONG*>(stack->Parameters.DeviceIoControl.Type3InputBuffer);
      if (in < sizeof(ULONG) || !value) return Complete(irp, STATUS_INVALID_PARAMETER, 0);
      *value += 1;
      return Complete(irp, STATUS_SUCCESS, 0);
    }
    case kIoctlHold:
      return Hold(ext, irp);
    case kIoctlHeldCount:
      if (stack->Parameters.DeviceIoControl.OutputBufferLength < 4)
        return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
      *static_cast<ULONG*>(irp->AssociatedIrp.SystemBuffer) =
          static_cast<ULONG>(InterlockedCompareExchange(&ext->held, 0, 0));
      return Complete(irp, STATUS_SUCCESS, 4);
    case kIoctlReferenceEvent: {
      if (in < sizeof(EventReference) || out < 4) return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
      auto* request = static_cast<EventReference*>(irp->AssociatedIrp.SystemBuffer);
      PVOID object = nullptr;
      // UserMode has the handle checked against the caller's own rights and looked up in the
      // current process, so this must run in the caller's thread. An object of the wrong type
      // fails. Any type value other than 0 is taken as a file.
      NTSTATUS status = ObReferenceObjectByHandle(
          reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(request->handle)), request->access,
          request->type == 0 ? *ExEventObjectType : *IoFileObjectType, UserMode, &object,
          nullptr);
      // The reference held before is given up only once the new one is in hand, so a failed
      // request leaves it in place.
      if (NT_SUCCESS(status)) {
        DropEvent(ext);
        ext->user_event = static_cast<PKEVENT>(object);
      }
      *static_cast<NTSTATUS*>(irp->AssociatedIrp.SystemBuffer) = status;
      // The request itself succeeds even when the reference failed; the caller reads that result
      // from the four output bytes. They overwrite the start of the input, which is no longer
      // needed.
      return Complete(irp, STATUS_SUCCESS, 4);
    }
    case kIoctlSignalEvent:
      if (!ext->user_event) return Complete(irp, STATUS_INVALID_DEVICE_STATE, 0);
      KeSetEvent(ext->user_event, IO_NO_INCREMENT, FALSE);
      return Complete(irp, STATUS_SUCCESS, 0);
    case kIoctlDropEvent:
      DropEvent(ext);
      return Complete(irp, STATUS_SUCCESS, 0);
    case kIoctlParkedCount: {
      if (out < 4) return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
      ULONG count = 0;
      KIRQL old;
      KeAcquireSpinLock(&ext->lock, &old);
      // A request whose cancellation has begun still counts until CancelParked unlinks it.
      for (PLIST_ENTRY e = ext->parked.Flink; e != &ext->parked; e = e->Flink) ++count;
      KeReleaseSpinLock(&ext->lock, old);
      *static_cast<ULONG*>(irp->AssociatedIrp.SystemBuffer) = count;
      return Complete(irp, STATUS_SUCCESS, 4);
    }
    default:
      return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  }
}

// Buffered reads and writes: a write keeps its first 16 bytes, a read returns them.
NTSTATUS DispatchReadWrite(PDEVICE_OBJECT device, PIRP irp) {
  auto* ext = static_cast<DeviceExtension*>(device->DeviceExtension);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  auto* buffer = static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer);
  // The bytes live at their offset in the 16-byte store.
  ULONG offset = stack->Parameters.Read.ByteOffset.QuadPart < 0 ||
                         stack->Parameters.Read.ByteOffset.QuadPart > LONGLONG{sizeof ext->written}
                     ? sizeof ext->written
                     : static_cast<ULONG>(stack->Parameters.Read.ByteOffset.QuadPart);
  // An offset below 0 or above 16 has become 16, where a write keeps nothing and a read finds
  // nothing.
  if (stack->MajorFunction == IRP_MJ_WRITE) {
    ULONG length = stack->Parameters.Write.Length;
    // Only what fits before the end of the store is kept: 10 bytes at offset 12 keep 16 - 12 = 4.
    ULONG kept = length < sizeof ext->written - offset ? length : sizeof ext->written - offset;
    RtlCopyMemory(ext->written + offset, buffer, kept);
    // A write at offset 0 starts the contents afresh, so 3 bytes there after a full store leave a
    // length of 3. Elsewhere the length only grows: 2 bytes at offset 4 leave a length of 10 at
    // 10.
    if (offset + kept > ext->written_length || offset == 0) ext->written_length = offset + kept;
    // Reports the full length, including bytes that were not kept.
    return Complete(irp, STATUS_SUCCESS, length);
  }
  // Testing first avoids an unsigned wrap when the offset lies past the end. Such a read succeeds
  // with 0 bytes.
  ULONG available = ext->written_length > offset ? ext->written_length - offset : 0;
  ULONG length =
      stack->Parameters.Read.Length < available ? stack->Parameters.Read.Length : available;
  RtlCopyMemory(buffer, ext->written + offset, length);
  return Complete(irp, STATUS_SUCCESS, length);
}

// Undoes DriverEntry, and is also called by it when the second device cannot be made. The first
// device must exist; the second is optional.
void Unload(PDRIVER_OBJECT) {
  if (g_read_device) {
    IoDeleteSymbolicLink(&g_read_link);
    IoDeleteDevice(g_read_device);
    g_read_device = nullptr;
  }
  IoDeleteSymbolicLink(&g_link);
  auto* ext = static_cast<DeviceExtension*>(g_device->DeviceExtension);
  // The extension goes with the device object, so what it owns is released before IoDeleteDevice.
  DropEvent(ext);
  ExFreePoolWithTag(ext->block, kTag);
  IoDeleteDevice(g_device);
}

// A second device that the system may use for anything and users only read:
// "\\.\WdmTestRead".
NTSTATUS CreateReadDevice(PDRIVER_OBJECT driver) {
  UNICODE_STRING name, sddl;
  RtlInitUnicodeString(&name, u"\\Device\\wdmtestread");
  RtlInitUnicodeString(&sddl, u"D:P(A;;GA;;;SY)(A;;GR;;;BU)");
  NTSTATUS status = IoCreateDeviceSecure(driver, sizeof(DeviceExtension), &name,
                                         FILE_DEVICE_UNKNOWN, 0, FALSE, &sddl, nullptr,
                                         &g_read_device);
  if (!NT_SUCCESS(status)) return status;
  auto* ext = static_cast<DeviceExtension*>(g_read_device->DeviceExtension);
  KeInitializeSpinLock(&ext->lock);
  InitializeListHead(&ext->parked);
  RtlInitUnicodeString(&g_read_link, u"\\DosDevices\\WdmTestRead");
  status = IoCreateSymbolicLink(&g_read_link, &name);
  if (!NT_SUCCESS(status)) {
    IoDeleteDevice(g_read_device);
    // Null tells Unload that there is no second device to delete.
    g_read_device = nullptr;
    return status;
  }
  // Opens are refused while this flag is set, so it is cleared last, when the lock, list and link
  // are ready.
  g_read_device->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

}  // namespace

// Builds the first device, sets the dispatch routines shared by both devices, then adds the
// second. Failure of either device fails the load.
extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path) {
  UNREFERENCED_PARAMETER(registry_path);
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, u"\\Device\\wdmtest");
  NTSTATUS status = IoCreateDeviceSecure(driver, sizeof(DeviceExtension), &name,
                                         FILE_DEVICE_UNKNOWN, FILE_DEVICE_SECURE_OPEN, FALSE,
                                         &SDDL_DEVOBJ_SYS_ALL_ADM_ALL, nullptr, &g_device);
  if (!NT_SUCCESS(status)) return status;
  auto* ext = static_cast<DeviceExtension*>(g_device->DeviceExtension);
  KeInitializeSpinLock(&ext->lock);
  InitializeListHead(&ext->parked);
  ext->block = ExAllocatePoolWithTag(NonPagedPool, 64, kTag);
  RtlInitUnicodeString(&g_link, u"\\DosDevices\\WdmTest");
  status = IoCreateSymbolicLink(&g_link, &name);
  if (!ext->block || !NT_SUCCESS(status)) {
    if (ext->block) ExFreePoolWithTag(ext->block, kTag);
    IoDeleteDevice(g_device);
    return NT_SUCCESS(status) ? STATUS_INSUFFICIENT_RESOURCES : status;
  }
  driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreateClose;
  driver->MajorFunction[IRP_MJ_CLOSE] = DispatchCreateClose;
  driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchCreateClose;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchControl;
  driver->MajorFunction[IRP_MJ_READ] = DispatchReadWrite;
  driver->MajorFunction[IRP_MJ_WRITE] = DispatchReadWrite;
  driver->DriverUnload = Unload;
  // Gives reads and writes a system buffer, which DispatchReadWrite relies on. Control requests
  // follow the method in their code instead.
  g_device->Flags |= DO_BUFFERED_IO;
  g_device->Flags &= ~DO_DEVICE_INITIALIZING;
  status = CreateReadDevice(driver);
  // The system does not call DriverUnload when DriverEntry fails, so the first device is taken
  // down here.
  if (!NT_SUCCESS(status)) Unload(driver);
  return status;
}
