// I/O requests: IRPs with their stack locations, dispatch to the driver, completion back up the
// stack (completion routines, pending flags), cancellation, and the requests the I/O manager
// builds for a caller (create, close, device control with buffered, direct and neither transfers).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "io_internal.h"
#include "winerror.h"

namespace winkernel {

namespace {
// Carries I/O requests down a device stack and back up. A request is built with a callback in its
// IrpRecord, and IofCallDriver steps down one stack location and runs the driver's dispatch
// routine. IofCompleteRequest walks back up through the completion routines and ends in
// FinishCallerRequest, which runs the callback and frees requests the I/O manager owns. Reads,
// writes and controls of an open file are listed under its mutex so that CancelFileRequests can
// find them, while opens, device deletion and drivers in use are guarded by sim::WaitMutex().
KSPIN_LOCK g_cancel_lock = 0;
}

IrpRecord* RecordOf(PIRP irp) { return static_cast<IrpRecord*>(irp->KernelRecord); }
FileRecord* RecordOf(PFILE_OBJECT file) { return static_cast<FileRecord*>(file->KernelRecord); }

// Matches exact values, so a status without its own case becomes 317. Several statuses share an
// error (STATUS_NO_SUCH_DEVICE and STATUS_OBJECT_NAME_NOT_FOUND both give ERROR_FILE_NOT_FOUND),
// so the mapping cannot be reversed.
uint32_t Win32ErrorOf(NTSTATUS status) {
  switch (status) {
    case STATUS_SUCCESS: return ERROR_SUCCESS;
    case STATUS_PENDING: return ERROR_IO_PENDING;
    case STATUS_BUFFER_OVERFLOW: return ERROR_MORE_DATA;
    case STATUS_DEVICE_BUSY: return ERROR_BUSY;
    case STATUS_NO_MORE_ENTRIES: return 259;  // ERROR_NO_MORE_ITEMS
    case STATUS_TIMEOUT: return 1460;         // ERROR_TIMEOUT
    case STATUS_UNSUCCESSFUL: return ERROR_GEN_FAILURE;
    case STATUS_NOT_IMPLEMENTED: return ERROR_INVALID_FUNCTION;
    case STATUS_INVALID_HANDLE: return ERROR_INVALID_HANDLE;
    case STATUS_INVALID_PARAMETER: return ERROR_INVALID_PARAMETER;
    case STATUS_NO_SUCH_DEVICE: return ERROR_FILE_NOT_FOUND;
    case STATUS_NO_SUCH_FILE: return ERROR_FILE_NOT_FOUND;
    case STATUS_INVALID_DEVICE_REQUEST: return ERROR_INVALID_FUNCTION;
    case STATUS_END_OF_FILE: return ERROR_HANDLE_EOF;
    case STATUS_NO_MEMORY: return ERROR_NOT_ENOUGH_MEMORY;
    case STATUS_ACCESS_DENIED: return ERROR_ACCESS_DENIED;
    case STATUS_BUFFER_TOO_SMALL: return ERROR_INSUFFICIENT_BUFFER;
    case STATUS_OBJECT_NAME_INVALID: return ERROR_INVALID_NAME;
    case STATUS_OBJECT_NAME_NOT_FOUND: return ERROR_FILE_NOT_FOUND;
    case STATUS_OBJECT_NAME_COLLISION: return ERROR_ALREADY_EXISTS;
    case STATUS_OBJECT_PATH_NOT_FOUND: return ERROR_PATH_NOT_FOUND;
    case STATUS_DATA_ERROR: return 23;  // ERROR_CRC
    case STATUS_DELETE_PENDING: return ERROR_ACCESS_DENIED;
    case STATUS_FILE_INVALID: return 1006;  // ERROR_FILE_INVALID
    case STATUS_INSUFFICIENT_RESOURCES: return 1450;  // ERROR_NO_SYSTEM_RESOURCES
    case STATUS_DEVICE_NOT_READY: return ERROR_NOT_READY;
    case STATUS_IO_TIMEOUT: return ERROR_SEM_TIMEOUT;
    case STATUS_NOT_SUPPORTED: return ERROR_NOT_SUPPORTED;
    case STATUS_CANCELLED: return ERROR_OPERATION_ABORTED;
    case STATUS_PIPE_BROKEN: return 109;  // ERROR_BROKEN_PIPE
    case STATUS_INVALID_DEVICE_STATE: return 22;  // ERROR_BAD_COMMAND
    case STATUS_NOT_FOUND: return ERROR_NOT_FOUND;
    case STATUS_DEVICE_REMOVED: return 1617;  // ERROR_DEVICE_REMOVED
    default: return 317;  // ERROR_MR_MID_NOT_FOUND: no Win32 error for the status
  }
}

namespace {

// Completes a request made by the I/O manager for a caller and frees it.
void FinishCallerRequest(PIRP irp) {
  IrpRecord* record = RecordOf(irp);
  bool held = false;
  if (record->file) {
    FileRecord* file = RecordOf(record->file);
    std::lock_guard<std::mutex> lock(file->mutex);
    // Taken off the list before the callback and the free, so that a cancellation starting now
    // does not pick up a request about to vanish. Create, cleanup and close requests are not
    // listed, and for them this removes nothing.
    file->pending.erase(std::remove(file->pending.begin(), file->pending.end(), irp),
                        file->pending.end());
    // Decided under the same lock as the removal. CancelFileRequests copies the list and raises
    // `cancelling` under that lock too, so either its walk does not see this request or the
    // request is held for it.
    held = record->kernel_owned && file->cancelling > 0;
    if (held) file->held.push_back(irp);  // a cancellation may still look at it
  }
  // Runs without the file's lock, since the callback comes from the caller and may send or cancel
  // on the same file, which takes that lock.
  if (record->on_complete) record->on_complete(irp);
  if (record->kernel_owned && !held) IoFreeIrp(irp);
}

// Allocates one stack location for each device of the stack below and including `top`. The fields
// go into the next location, which IofCallDriver makes current. The record keeps the file for
// FinishCallerRequest and the requesting thread's id for CancelFileRequests. Returns null when the
// allocation fails.
PIRP NewCallerIrp(PDEVICE_OBJECT top, PFILE_OBJECT file, UCHAR major) {
  PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
  if (!irp) return nullptr;
  irp->RequestorMode = UserMode;
  irp->Tail.Overlay.OriginalFileObject = file;
  irp->Tail.Overlay.Thread = KeGetCurrentThread();
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = major;
  next->FileObject = file;
  RecordOf(irp)->file = file;
  RecordOf(irp)->thread = RequestingThreadId();
  return irp;
}

void TrackPending(PFILE_OBJECT file, PIRP irp) {
  FileRecord* record = RecordOf(file);
  std::lock_guard<std::mutex> lock(record->mutex);
  record->pending.push_back(irp);
}

}  // namespace

// Returns the status the request was completed with, not the one the dispatch routine returned.
// The callback refers to this frame's variables, so the wait has no timeout, and a driver that
// does not complete the request blocks its caller for good.
NTSTATUS CallAndWait(PDEVICE_OBJECT device, PIRP irp) {
  struct Waiter {
    KEVENT event;
  } waiter;
  KeInitializeEvent(&waiter.event, NotificationEvent, FALSE);
  IrpRecord* record = RecordOf(irp);
  NTSTATUS final_status = STATUS_PENDING;
  auto previous = record->on_complete;
  bool owned = record->kernel_owned;
  record->kernel_owned = false;
  record->on_complete = [&](PIRP done) {
    if (previous) previous(done);
    final_status = done->IoStatus.Status;
    KeSetEvent(&waiter.event, IO_NO_INCREMENT, FALSE);
  };
  NTSTATUS status = IoCallDriver(device, irp);
  if (status == STATUS_PENDING)
    KeWaitForSingleObject(&waiter.event, Executive, KernelMode, FALSE, nullptr);
  else KeWaitForSingleObject(&waiter.event, Executive, KernelMode, FALSE, nullptr);
  status = final_status;
  if (owned) IoFreeIrp(irp);
  return status;
}

NTSTATUS OpenDevice(PDEVICE_OBJECT device, sim::Account account, uint32_t process_id,
                    uint32_t desired_access, const std::u16string& remainder,
                    PFILE_OBJECT* file) {
  DeviceRecord* record = RecordOf(device);
  if (!record || record->deleted) return STATUS_NO_SUCH_DEVICE;
  if (!AccessAllows(record->access, account, desired_access)) return STATUS_ACCESS_DENIED;
  // A secure-open device admits no names below it.
  if (!remainder.empty() && (device->Characteristics & FILE_DEVICE_SECURE_OPEN) &&
      record->access.restricted)
    return STATUS_ACCESS_DENIED;
  {
    // Checks `deleted` again under the lock that guards it and counts the open at once. An
    // exclusive device is thus taken before its create request runs: the first open raises `opens`
    // from 0 to 1, and a second one arriving meanwhile sees 1 and is refused.
    std::lock_guard<std::mutex> lock(sim::WaitMutex());
    if (record->deleted) return STATUS_NO_SUCH_DEVICE;
    if (record->exclusive && record->opens > 0) return STATUS_ACCESS_DENIED;
    record->opens++;
  }
  auto* f = new FileRecord;
  f->account = account;
  f->process_id = process_id;
  f->object.Type = 5;
  f->object.Size = sizeof(FILE_OBJECT);
  f->object.DeviceObject = device;
  // The way back from the FILE_OBJECT to its record. It must be set before the create request is
  // sent, because FinishCallerRequest locks the file's mutex through it.
  f->object.KernelRecord = f;
  KeInitializeEvent(&f->object.Event, NotificationEvent, FALSE);
  PDEVICE_OBJECT top = TopOfStack(device);
  PIRP irp = NewCallerIrp(top, &f->object, IRP_MJ_CREATE);
  NTSTATUS status = irp ? CallAndWait(top, irp) : STATUS_INSUFFICIENT_RESOURCES;
  if (!NT_SUCCESS(status)) {
    // A refused create was no open, so the record is deleted directly, without cleanup and close,
    // and DropOpen takes back the count raised above.
    delete f;
    DropOpen(device);
    return status;
  }
  *file = &f->object;
  return STATUS_SUCCESS;
}

// Copies the matching requests under the lock and cancels them outside it: a cancel routine may
// complete its request on the spot, and FinishCallerRequest then takes the same non-recursive
// mutex.
void CancelFileRequests(PFILE_OBJECT file, uint32_t thread) {
  FileRecord* record = RecordOf(file);
  std::vector<PIRP> pending;
  {
    std::lock_guard<std::mutex> lock(record->mutex);
    for (PIRP irp : record->pending)
      if (thread == 0 || RecordOf(irp)->thread == thread) pending.push_back(irp);
    record->cancelling++;
  }
  // A request that completes meanwhile stays allocated (held) until the walk ends.
  for (PIRP irp : pending) IoCancelIrp(irp);
  std::vector<PIRP> done;
  {
    std::lock_guard<std::mutex> lock(record->mutex);
    // Walks can overlap, so this is a count. With two under way, the first to end leaves 1 and
    // frees nothing; the second reaches 0 and frees what was held for both.
    if (--record->cancelling == 0) done.swap(record->held);
  }
  for (PIRP irp : done) IoFreeIrp(irp);
}

namespace {

// Cleanup and close: the driver's last word on an open file (once).
void SendCloseRequests(PFILE_OBJECT file) {
  // CloseFile sends the requests and then drops a reference; if that was the last, ReleaseFile
  // comes through here again, and the flag makes the second pass do nothing.
  if (RecordOf(file)->closed) return;
  RecordOf(file)->closed = true;
  CancelFileRequests(file);
  PDEVICE_OBJECT device = file->DeviceObject;
  DeviceRecord* device_record = RecordOf(device);
  PDEVICE_OBJECT top = TopOfStack(device);
  // Cleanup comes before close, and the device is checked before each, as it may be deleted
  // between the two. A request that cannot be allocated is skipped.
  for (UCHAR major : {UCHAR{IRP_MJ_CLEANUP}, UCHAR{IRP_MJ_CLOSE}}) {
    if (device_record->deleted) break;
    PIRP irp = NewCallerIrp(top, file, major);
    if (irp) CallAndWait(top, irp);
  }
}

}  // namespace

void CloseFile(PFILE_OBJECT file) {
  SendCloseRequests(file);
  ObfDereferenceObject(file);
}

void ReleaseFile(PFILE_OBJECT file) {
  SendCloseRequests(file);  // a file object whose last reference goes without a close
  // Read before the record is deleted, since the file object lies inside it. DropOpen comes last
  // because it may free a deleted device.
  PDEVICE_OBJECT device = file->DeviceObject;
  delete RecordOf(file);
  DropOpen(device);
}

namespace {

// A caller's request reaches the driver only while the file's device exists (a stale handle's
// request fails), and the driver does not unload while a dispatch routine serves one. Without a
// request (it could not be built) the driver is only left again.
NTSTATUS EnterDriver(PFILE_OBJECT file, PDEVICE_OBJECT* top, DriverRecord** driver) {
  std::lock_guard<std::mutex> lock(sim::WaitMutex());
  if (RecordOf(file->DeviceObject)->deleted) return STATUS_DELETE_PENDING;
  *top = TopOfStack(file->DeviceObject);
  *driver = RecordOf((*top)->DriverObject);
  // Counted under the lock held for the deletion check, so that a deletion cannot slip in between.
  // The count belongs to the driver at the top of the stack, and each success must be matched by
  // one CallDriverFor.
  ++(*driver)->dispatching;
  return STATUS_SUCCESS;
}

NTSTATUS CallDriverFor(DriverRecord* driver, PDEVICE_OBJECT top, PIRP irp) {
  NTSTATUS status = irp ? IoCallDriver(top, irp) : STATUS_INSUFFICIENT_RESOURCES;
  std::lock_guard<std::mutex> lock(sim::WaitMutex());
  --driver->dispatching;
  sim::NotifyWaitersLocked(driver);  // an unload waits for the driver's requests
  return status;
}

// A caller's request on a file entered into its driver: its new IRP, or null once `done` has had
// the failure (also in *status).
PIRP BeginCallerRequest(PFILE_OBJECT file, UCHAR major,
                        const std::function<void(NTSTATUS, ULONG_PTR)>& done,
                        PDEVICE_OBJECT* top, DriverRecord** driver, NTSTATUS* status) {
  *status = EnterDriver(file, top, driver);
  if (NT_SUCCESS(*status)) {
    if (PIRP irp = NewCallerIrp(*top, file, major)) return irp;
    // Takes back the count from EnterDriver; with a null request no driver is called.
    CallDriverFor(*driver, nullptr, nullptr);
    *status = STATUS_INSUFFICIENT_RESOURCES;
  }
  done(*status, 0);
  return nullptr;
}

}  // namespace

NTSTATUS SendIoControl(PFILE_OBJECT file, ULONG code, void* in, ULONG in_length, void* out,
                       ULONG out_length, std::function<void(NTSTATUS, ULONG_PTR)> done) {
  PDEVICE_OBJECT top = nullptr;
  DriverRecord* driver = nullptr;
  NTSTATUS started;
  PIRP irp = BeginCallerRequest(file, IRP_MJ_DEVICE_CONTROL, done, &top, &driver, &started);
  // `done` has already run with the failure, so calling it here would report it twice.
  if (!irp) return started;
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->Parameters.DeviceIoControl.IoControlCode = code;
  next->Parameters.DeviceIoControl.InputBufferLength = in_length;
  next->Parameters.DeviceIoControl.OutputBufferLength = out_length;
  // The two low bits of a control code select the transfer: 0x222004 gives 0, METHOD_BUFFERED, and
  // 0x22200B gives 3, METHOD_NEITHER.
  ULONG method = code & 3;
  void* system = nullptr;
  if (method == METHOD_BUFFERED) {
    // One buffer serves both directions, so it takes the larger length. With 16 bytes in and 64
    // out it has 64: the input, then 48 zero bytes, so output the driver leaves unwritten there
    // reads as zero.
    size_t size = std::max(in_length, out_length);
    system = size ? std::calloc(1, size) : nullptr;
    if (in_length) std::memcpy(system, in, in_length);
    irp->AssociatedIrp.SystemBuffer = system;
  } else if (method == METHOD_IN_DIRECT || method == METHOD_OUT_DIRECT) {
    system = in_length ? std::malloc(in_length) : nullptr;
    if (in_length) std::memcpy(system, in, in_length);
    irp->AssociatedIrp.SystemBuffer = system;
    if (out && out_length) {
      PMDL mdl = IoAllocateMdl(out, out_length, FALSE, FALSE, irp);
      MmBuildMdlForNonPagedPool(mdl);
    }
  } else {
    next->Parameters.DeviceIoControl.Type3InputBuffer = in;
    irp->UserBuffer = out;
  }
  RecordOf(irp)->on_complete = [done, system, method, out, out_length](PIRP irp) {
    NTSTATUS status = irp->IoStatus.Status;
    ULONG_PTR information = irp->IoStatus.Information;
    // Testing NT_ERROR lets warnings through, so STATUS_BUFFER_OVERFLOW still delivers its partial
    // data. The count is limited to the caller's buffer: a driver reporting 100 bytes for a
    // 64-byte buffer has 64 copied and reported.
    if (method == METHOD_BUFFERED && !NT_ERROR(status) && out && information) {
      information = std::min<ULONG_PTR>(information, out_length);
      std::memcpy(out, system, information);
    }
    if (irp->MdlAddress) {
      IoFreeMdl(irp->MdlAddress);
      irp->MdlAddress = nullptr;
    }
    std::free(system);
    done(status, NT_ERROR(status) ? 0 : information);
  };
  // Must come before the call: a driver may complete the request at once, which frees it, and
  // adding it afterwards would leave a dangling pointer in the list.
  TrackPending(file, irp);
  return CallDriverFor(driver, top, irp);
}

NTSTATUS SendReadWrite(PFILE_OBJECT file, UCHAR major, void* buffer, ULONG length,
                       std::function<void(NTSTATUS, ULONG_PTR)> done) {
  PDEVICE_OBJECT top = nullptr;
  DriverRecord* driver = nullptr;
  NTSTATUS started;
  PIRP irp = BeginCallerRequest(file, major, done, &top, &driver, &started);
  if (!irp) return started;
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  // Serves writes too, relying on Parameters.Read and Parameters.Write having the same layout.
  next->Parameters.Read.Length = length;
  void* system = nullptr;
  if (top->Flags & DO_DIRECT_IO) {
    PMDL mdl = IoAllocateMdl(buffer, length, FALSE, FALSE, irp);
    MmBuildMdlForNonPagedPool(mdl);
  } else {
    system = length ? std::calloc(1, length) : nullptr;
    if (major == IRP_MJ_WRITE && length) std::memcpy(system, buffer, length);
    irp->AssociatedIrp.SystemBuffer = system;
    irp->UserBuffer = buffer;
  }
  RecordOf(irp)->on_complete = [done, system, major, buffer, length](PIRP irp) {
    // A reported count above the request's length is cut down to it, so the copy stays within both
    // buffers.
    ULONG_PTR information = std::min<ULONG_PTR>(irp->IoStatus.Information, length);
    if (major == IRP_MJ_READ && system && NT_SUCCESS(irp->IoStatus.Status))
      std::memcpy(buffer, system, information);
    if (irp->MdlAddress) {
      IoFreeMdl(irp->MdlAddress);
      irp->MdlAddress = nullptr;
    }
    std::free(system);
    done(irp->IoStatus.Status, information);
  };
  TrackPending(file, irp);
  return CallDriverFor(driver, top, irp);
}

}  // namespace winkernel

using winkernel::RecordOf;

// One zeroed block holds the IRP followed by its stack locations. The position starts one past the
// last of them: with StackSize 2, CurrentLocation is 3, and the first IofCallDriver moves it to 2,
// the array's second element.
PIRP IoAllocateIrp(CCHAR StackSize, BOOLEAN) {
  if (winkernel::Injected("IoAllocateIrp", nullptr)) return nullptr;
  size_t size = sizeof(IRP) + sizeof(IO_STACK_LOCATION) * static_cast<size_t>(StackSize);
  auto* irp = static_cast<PIRP>(std::calloc(1, size));
  irp->Type = 6;
  irp->Size = static_cast<USHORT>(size);
  irp->StackCount = StackSize;
  irp->CurrentLocation = static_cast<CHAR>(StackSize + 1);
  auto* stack = reinterpret_cast<PIO_STACK_LOCATION>(irp + 1);
  irp->Tail.Overlay.CurrentStackLocation = stack + StackSize;
  InitializeListHead(&irp->ThreadListEntry);
  InitializeListHead(&irp->Tail.Overlay.ListEntry);
  irp->KernelRecord = new winkernel::IrpRecord;
  // The zeroed block would read as STATUS_SUCCESS; with this, a driver that completes the request
  // without setting a status reports a failure.
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  return irp;
}

// Frees the record and the block alone. System buffers and MDLs are released by on_complete, so a
// request dropped before completion needs them freed separately.
void IoFreeIrp(PIRP Irp) {
  delete RecordOf(Irp);
  std::free(Irp);
}

// The stack count and the record pointer are saved because the memset wipes them. Resetting the
// record clears `completed`, so that the request can be completed again, and drops the old
// callback and file.
void IoReuseIrp(PIRP Irp, NTSTATUS Status) {
  CCHAR n = Irp->StackCount;
  auto* record = RecordOf(Irp);
  std::memset(Irp, 0, sizeof(IRP) + sizeof(IO_STACK_LOCATION) * static_cast<size_t>(n));
  Irp->Type = 6;
  Irp->StackCount = n;
  Irp->CurrentLocation = static_cast<CHAR>(n + 1);
  Irp->Tail.Overlay.CurrentStackLocation = reinterpret_cast<PIO_STACK_LOCATION>(Irp + 1) + n;
  Irp->IoStatus.Status = Status;
  *record = winkernel::IrpRecord{};
  Irp->KernelRecord = record;
}

NTSTATUS IofCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
  winkernel::RequireIrqlAtMost(DISPATCH_LEVEL, "IoCallDriver");
  // Location 1 is the bottom one, so a request standing there has nowhere further down to go.
  if (Irp->CurrentLocation <= 1)
    winkernel::VerifierStop(0x35 /* NO_MORE_IRP_STACK_LOCATIONS */,
                            "IoCallDriver: no stack location left");
  Irp->CurrentLocation--;
  Irp->Tail.Overlay.CurrentStackLocation--;
  PIO_STACK_LOCATION stack = Irp->Tail.Overlay.CurrentStackLocation;
  stack->DeviceObject = DeviceObject;
  PDRIVER_DISPATCH dispatch = DeviceObject->DriverObject->MajorFunction[stack->MajorFunction];
  KIRQL before = winkernel::CurrentIrql();
  NTSTATUS status = dispatch ? dispatch(DeviceObject, Irp) : STATUS_INVALID_DEVICE_REQUEST;
  // A missing handler still completes the request; otherwise a caller in CallAndWait would wait
  // for ever.
  if (!dispatch) {
    Irp->IoStatus.Status = status;
    IofCompleteRequest(Irp, IO_NO_INCREMENT);
  }
  if (winkernel::CurrentIrql() != before)
    winkernel::VerifierStop(IRQL_NOT_LESS_OR_EQUAL,
                            "a dispatch routine returned at another IRQL than it was called at");
  return status;
}

void IofCompleteRequest(PIRP Irp, CCHAR) {
  auto* record = RecordOf(Irp);
  if (record->completed)
    winkernel::VerifierStop(MULTIPLE_IRP_COMPLETE_REQUESTS,
                            "IoCompleteRequest: a request was completed twice");
  if (Irp->IoStatus.Status == STATUS_PENDING)
    winkernel::VerifierStop(0xC4, "IoCompleteRequest: a request was completed with STATUS_PENDING");
  if (Irp->CancelRoutine)
    winkernel::VerifierStop(
        0xC4, "IoCompleteRequest: a request was completed with its cancel routine still set");
  // Up the stack: each location's completion routine runs with the device of the one above.
  while (Irp->CurrentLocation <= Irp->StackCount) {
    PIO_STACK_LOCATION done = Irp->Tail.Overlay.CurrentStackLocation;
    Irp->PendingReturned = (done->Control & SL_PENDING_RETURNED) != 0;
    // Moves up before the routine runs, so that after STATUS_MORE_PROCESSING_REQUIRED a later
    // completion carries on with the next location. `completed` is still false then, so that
    // second call is not taken for a double completion.
    Irp->CurrentLocation++;
    Irp->Tail.Overlay.CurrentStackLocation++;
    PDEVICE_OBJECT upper = Irp->CurrentLocation <= Irp->StackCount
                               ? Irp->Tail.Overlay.CurrentStackLocation->DeviceObject
                               : nullptr;
    NTSTATUS s = Irp->IoStatus.Status;
    bool invoke = done->CompletionRoutine &&
                  ((NT_SUCCESS(s) && (done->Control & SL_INVOKE_ON_SUCCESS)) ||
                   (NT_ERROR(s) && (done->Control & SL_INVOKE_ON_ERROR)) ||
                   (Irp->Cancel && (done->Control & SL_INVOKE_ON_CANCEL)));
    if (invoke) {
      NTSTATUS r = done->CompletionRoutine(upper, Irp, done->Context);
      if (r == STATUS_MORE_PROCESSING_REQUIRED) return;  // the routine's owner finishes it
    } else if (Irp->PendingReturned && Irp->CurrentLocation <= Irp->StackCount) {
      // A location whose routine was not run passes its pending mark up; a routine that runs has
      // to do so itself. Past the top there is no location left to mark.
      IoMarkIrpPending(Irp);
    }
  }
  record->completed = true;
  if (Irp->UserIosb) *Irp->UserIosb = Irp->IoStatus;
  if (Irp->UserEvent) KeSetEvent(Irp->UserEvent, IO_NO_INCREMENT, FALSE);
  winkernel::FinishCallerRequest(Irp);
}

void IoAcquireCancelSpinLock(PKIRQL Irql) { KeAcquireSpinLock(&winkernel::g_cancel_lock, Irql); }
void IoReleaseCancelSpinLock(KIRQL Irql) { KeReleaseSpinLock(&winkernel::g_cancel_lock, Irql); }

BOOLEAN IoCancelIrp(PIRP Irp) {
  KIRQL irql;
  IoAcquireCancelSpinLock(&irql);
  // Set before the routine is fetched and left set when there is none, so that a driver which has
  // not yet installed its routine can still see the cancellation.
  Irp->Cancel = TRUE;
  // Swapping in null hands the routine to a single taker and meets IofCompleteRequest's demand
  // that no cancel routine is left set.
  PDRIVER_CANCEL routine = IoSetCancelRoutine(Irp, nullptr);
  if (!routine) {
    IoReleaseCancelSpinLock(irql);
    return FALSE;
  }
  // The cancel routine needs this IRQL to release the lock, so it is stored before the call.
  Irp->CancelIrql = irql;
  routine(Irp->Tail.Overlay.CurrentStackLocation->DeviceObject, Irp);  // releases the cancel lock
  return TRUE;
}

PIRP IoBuildDeviceIoControlRequest(ULONG IoControlCode, PDEVICE_OBJECT DeviceObject,
                                   PVOID InputBuffer, ULONG InputBufferLength, PVOID OutputBuffer,
                                   ULONG OutputBufferLength, BOOLEAN InternalDeviceIoControl,
                                   PKEVENT Event, PIO_STATUS_BLOCK IoStatusBlock) {
  PIRP irp = IoAllocateIrp(DeviceObject->StackSize, FALSE);
  if (!irp) return nullptr;
  irp->RequestorMode = KernelMode;
  irp->UserEvent = Event;
  irp->UserIosb = IoStatusBlock;
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction =
      InternalDeviceIoControl ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
  next->Parameters.DeviceIoControl.IoControlCode = IoControlCode;
  next->Parameters.DeviceIoControl.InputBufferLength = InputBufferLength;
  next->Parameters.DeviceIoControl.OutputBufferLength = OutputBufferLength;
  ULONG method = IoControlCode & 3;
  void* system = nullptr;
  if (method == METHOD_BUFFERED) {
    size_t size = std::max(InputBufferLength, OutputBufferLength);
    system = size ? std::calloc(1, size) : nullptr;
    if (InputBufferLength) std::memcpy(system, InputBuffer, InputBufferLength);
  } else if (method != METHOD_NEITHER) {
    // Unlike SendIoControl, which copies the input, this passes the caller's buffer itself. It
    // must stay valid until completion, and the callback frees `system` just for METHOD_BUFFERED,
    // where it is an allocation.
    system = InputBuffer;
    if (OutputBuffer && OutputBufferLength)
      MmBuildMdlForNonPagedPool(IoAllocateMdl(OutputBuffer, OutputBufferLength, FALSE, FALSE, irp));
  } else {
    next->Parameters.DeviceIoControl.Type3InputBuffer = InputBuffer;
    irp->UserBuffer = OutputBuffer;
  }
  irp->AssociatedIrp.SystemBuffer = system;
  RecordOf(irp)->on_complete = [system, method, OutputBuffer, OutputBufferLength](PIRP irp) {
    if (method == METHOD_BUFFERED) {
      if (OutputBuffer && !NT_ERROR(irp->IoStatus.Status))
        std::memcpy(OutputBuffer, system,
                    std::min<ULONG_PTR>(irp->IoStatus.Information, OutputBufferLength));
      std::free(system);
    }
    if (irp->MdlAddress) {
      IoFreeMdl(irp->MdlAddress);
      irp->MdlAddress = nullptr;
    }
  };
  return irp;
}

// Reads and writes carry their buffer as the device takes it (a system copy for buffered I/O, an
// MDL for direct I/O, else the caller's buffer), their length and their starting offset.
PIRP IoBuildSynchronousFsdRequest(ULONG MajorFunction, PDEVICE_OBJECT DeviceObject, PVOID Buffer,
                                  ULONG Length, PLARGE_INTEGER StartingOffset, PKEVENT Event,
                                  PIO_STATUS_BLOCK IoStatusBlock) {
  PIRP irp = IoAllocateIrp(DeviceObject->StackSize, FALSE);
  if (!irp) return nullptr;
  irp->RequestorMode = KernelMode;
  irp->UserEvent = Event;
  irp->UserIosb = IoStatusBlock;
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = static_cast<UCHAR>(MajorFunction);
  if (MajorFunction != IRP_MJ_READ && MajorFunction != IRP_MJ_WRITE) return irp;
  next->Parameters.Read.Length = Length;
  if (StartingOffset) next->Parameters.Read.ByteOffset = *StartingOffset;
  void* system = nullptr;
  // Buffered I/O wins if the device sets both flags. A zero length needs neither copy nor MDL and
  // passes the caller's pointer as it is.
  if (Length && (DeviceObject->Flags & DO_BUFFERED_IO)) {
    system = std::calloc(1, Length);
    if (!system) {
      IoFreeIrp(irp);
      return nullptr;
    }
    if (MajorFunction == IRP_MJ_WRITE) std::memcpy(system, Buffer, Length);
    irp->AssociatedIrp.SystemBuffer = system;
  } else if (Length && (DeviceObject->Flags & DO_DIRECT_IO)) {
    PMDL mdl = IoAllocateMdl(Buffer, Length, FALSE, FALSE, irp);
    // On this path `system` is null and no callback is installed yet, so freeing the request is
    // enough.
    if (!mdl) {
      IoFreeIrp(irp);
      return nullptr;
    }
    MmBuildMdlForNonPagedPool(mdl);
  } else {
    irp->UserBuffer = Buffer;
  }
  RecordOf(irp)->on_complete = [system, MajorFunction, Buffer, Length](PIRP irp) {
    if (system) {
      if (MajorFunction == IRP_MJ_READ && NT_SUCCESS(irp->IoStatus.Status))
        std::memcpy(Buffer, system, std::min<ULONG_PTR>(irp->IoStatus.Information, Length));
      std::free(system);
    }
    if (irp->MdlAddress) {
      IoFreeMdl(irp->MdlAddress);
      irp->MdlAddress = nullptr;
    }
  };
  return irp;
}

// The pointer is the process id cast to a pointer type, fit for comparing but not for
// dereferencing. A request without a file gives null, and so does one whose file was opened with
// process id 0, as ZwCreateFile does.
PEPROCESS IoGetRequestorProcess(PIRP Irp) {
  auto* record = RecordOf(Irp);
  if (!record->file) return nullptr;
  return reinterpret_cast<PEPROCESS>(static_cast<ULONG_PTR>(RecordOf(record->file)->process_id));
}

ULONG IoGetRequestorProcessId(PIRP Irp) {
  auto* record = RecordOf(Irp);
  return record->file ? RecordOf(record->file)->process_id : 0;
}
