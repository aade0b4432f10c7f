// Framework queues and requests. A request belongs to one queue at a time: waiting in it, or
// delivered to the driver by it; parallel queues deliver at once, sequential ones one at a time,
// manual ones only when the driver retrieves. Requests waiting in a queue are cancelled by the
// framework; delivered ones only while the driver has marked them cancelable. A request completed
// twice, or after its cancellation completed it, stops the system.
#include <algorithm>
#include <optional>
#include <set>

#include "wdf_internal.h"

namespace winkernel {

namespace {

// The framework's state in a kernel: its lock and the requests that have not completed.
struct FxState : KernelPart {
  // Recursive, because a holder can reach code that takes it again. It also guards the children
  // lists of framework objects. Where it is held together with a queue's state_lock, state_lock is
  // taken first.
  std::recursive_mutex lock;
  // A request enters in FxQueueInsert and leaves in WdfRequestComplete.
  std::set<FxRequest*> live;
};

FxState& Framework() { return Kernel::Current().Part<FxState>(); }

std::set<FxRequest*>& LiveRequests() { return Framework().live; }

// The queues whose callbacks the calling thread is inside of.
thread_local std::vector<FxQueue*> tls_in_callbacks;
// Whether the calling thread is a worker delivering for a queue (a deferred delivery).
thread_local bool tls_deferred_delivery = false;

// Looks the handle up by address before anything reads through it, so a handle whose request has
// been freed stops the system here instead of being dereferenced.
FxRequest* RequestOf(WDFREQUEST handle, const char* call) {
  auto* r = reinterpret_cast<FxRequest*>(handle);
  std::lock_guard<std::recursive_mutex> lock(FxQueueLock());
  if (!LiveRequests().count(r))
    VerifierStop(
        0x10D,
        std::string(call) +
            ": the request was already completed (completed twice, or after its cancellation)");
  return r;
}

void FxCancelRoutine(PDEVICE_OBJECT, PIRP irp);

// The request must already be out of the waiting list and marked delivered, since
// WdfRequestComplete stops on one that is still in a queue. With EvtIoCanceledOnQueue set,
// completing it is up to the driver's callback.
void CompleteCancelled(FxRequest* request) {
  FxQueue* queue = request->queue;
  if (queue && queue->config.EvtIoCanceledOnQueue) {
    queue->config.EvtIoCanceledOnQueue(reinterpret_cast<WDFQUEUE>(queue),
                                       reinterpret_cast<WDFREQUEST>(request));
  } else {
    WdfRequestComplete(reinterpret_cast<WDFREQUEST>(request), STATUS_CANCELLED);
  }
}

void FxCancelRoutine(PDEVICE_OBJECT, PIRP irp) {
  // The I/O manager enters a cancel routine with the cancel spin lock held. It is released, at the
  // level saved in the IRP, before any queue lock is taken or driver code is called.
  IoReleaseCancelSpinLock(irp->CancelIrql);
  auto* request = static_cast<FxRequest*>(irp->Tail.Overlay.DriverContext[3]);
  PFN_WDF_REQUEST_CANCEL cancel = nullptr;
  {
    // The cancel routine it took keeps the request in this queue meanwhile.
    std::lock_guard<std::recursive_mutex> lock(request->queue->state_lock);
    // A waiting request is taken out of its queue here, because the dispatch and retrieve loops
    // skip one whose cancel routine has already been taken.
    if (request->in_queue) {
      auto& w = request->queue->waiting;
      w.erase(std::remove(w.begin(), w.end(), request), w.end());
      request->in_queue = false;
      request->delivered = true;  // handed to whoever completes it now
      request->queue->in_driver++;
    } else if (request->cancel) {
      // The callback is copied out and cleared under the lock, so it is called once. cancel_called
      // makes a later WdfRequestUnmarkCancelable report STATUS_CANCELLED.
      cancel = request->cancel;
      request->cancel = nullptr;
      request->cancel_called = true;
    } else {
      // Neither waiting nor marked cancelable, so there is nothing left to cancel.
      return;
    }
  }
  // Called with state_lock released, because either path may complete the request, free it and
  // dispatch the queue's next one.
  if (cancel) cancel(reinterpret_cast<WDFREQUEST>(request));
  else CompleteCancelled(request);
}

bool InQueueCallback() { return !tls_in_callbacks.empty(); }

// Runs the driver's callback for one request that FxQueueDispatch has taken out of the waiting
// list. The locks nest as the device's serialisation lock, then the queue's callback_lock, and
// both are held for the whole callback. So even a parallel queue enters its callbacks one after
// another, though several of its requests may be outstanding.
void Deliver(FxQueue* queue, FxRequest* request) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(request->irp);
  auto q = reinterpret_cast<WDFQUEUE>(queue);
  auto r = reinterpret_cast<WDFREQUEST>(request);
  // A device-wide synchronisation scope also holds the device's serialised callbacks apart.
  FxDevice* device = queue->device;
  std::unique_lock<FxLock> device_serial;
  if (device && device->scope == WdfSynchronizationScopeDevice)
    device_serial = std::unique_lock<FxLock>(device->serialization);
  std::lock_guard<FxLock> serial(queue->callback_lock);
  // A worker delivers for the request's process and thread, as the thread that made it would.
  std::optional<RequestorScope> requestor;
  if (tls_deferred_delivery) {
    const IrpRecord* irp = RecordOf(request->irp);
    requestor.emplace(RequestorIds{IoGetRequestorProcessId(request->irp), irp->thread});
  }
  // Lets FxQueueDispatch see that it was called from inside a callback, and defer its deliveries
  // to a worker.
  tls_in_callbacks.push_back(queue);
  const WDF_IO_QUEUE_CONFIG& c = queue->config;
  switch (stack->MajorFunction) {
    case IRP_MJ_DEVICE_CONTROL:
    case IRP_MJ_INTERNAL_DEVICE_CONTROL: {
      auto fn = stack->MajorFunction == IRP_MJ_DEVICE_CONTROL ? c.EvtIoDeviceControl
                                                              : c.EvtIoInternalDeviceControl;
      // The handler for the request's type comes first, then EvtIoDefault, and with neither the
      // request fails. The callback may complete and free the request, so nothing after it touches
      // r or its stack location.
      if (fn)
        fn(q, r, stack->Parameters.DeviceIoControl.OutputBufferLength,
           stack->Parameters.DeviceIoControl.InputBufferLength,
           stack->Parameters.DeviceIoControl.IoControlCode);
      else if (c.EvtIoDefault) c.EvtIoDefault(q, r);
      else WdfRequestComplete(r, STATUS_INVALID_DEVICE_REQUEST);
      break;
    }
    case IRP_MJ_READ:
      if (c.EvtIoRead) c.EvtIoRead(q, r, stack->Parameters.Read.Length);
      else if (c.EvtIoDefault) c.EvtIoDefault(q, r);
      else WdfRequestComplete(r, STATUS_INVALID_DEVICE_REQUEST);
      break;
    case IRP_MJ_WRITE:
      if (c.EvtIoWrite) c.EvtIoWrite(q, r, stack->Parameters.Write.Length);
      else if (c.EvtIoDefault) c.EvtIoDefault(q, r);
      else WdfRequestComplete(r, STATUS_INVALID_DEVICE_REQUEST);
      break;
    default:
      // Other major functions are failed without trying EvtIoDefault.
      WdfRequestComplete(r, STATUS_INVALID_DEVICE_REQUEST);
  }
  tls_in_callbacks.pop_back();
}

// A request left the driver's hands in its queue (completed or forwarded).
void Released(FxRequest* request) {
  FxQueue* queue = request->queue;
  if (!queue) return;
  {
    std::lock_guard<std::recursive_mutex> lock(queue->state_lock);
    // A set delivered flag stands for one count in in_driver. Both change together under the lock,
    // so a request cannot be counted out twice.
    if (!request->delivered) return;
    request->delivered = false;
    queue->in_driver--;
  }
  // Only a sequential queue holds requests back because of in_driver, so only it needs another
  // dispatch here.
  if (queue->config.DispatchType == WdfIoQueueDispatchSequential) FxQueueDispatch(queue);
}

}  // namespace

std::recursive_mutex& FxQueueLock() { return Framework().lock; }

// Puts a request, new or forwarded, at the end of the queue and dispatches.
// STATUS_INVALID_DEVICE_STATE means that the queue did not take it. STATUS_SUCCESS also covers a
// request that was cancelled on the way in and handed to CompleteCancelled.
NTSTATUS FxQueueInsert(FxQueue* queue, FxRequest* request) {
  bool cancelled = false;  // decided under the lock: once it is released the request may be gone
  {
    std::lock_guard<std::recursive_mutex> lock(queue->state_lock);
    if (queue->deleted || queue->device->removed) return STATUS_INVALID_DEVICE_STATE;
    {
      std::lock_guard<std::recursive_mutex> live(FxQueueLock());
      // A forwarded request is already in the set, and inserting it again changes nothing.
      LiveRequests().insert(request);
    }
    request->queue = queue;
    request->in_queue = true;
    request->delivered = false;
    queue->waiting.push_back(request);
    IoSetCancelRoutine(request->irp, FxCancelRoutine);
    // A cancellation that came before the routine was installed found none to call, so the flag is
    // checked afterwards. Whoever gets the routine back from IoSetCancelRoutine owns the
    // cancellation. A null here means that FxCancelRoutine has been taken by the canceller; it
    // will wait for state_lock and then find the request in the queue.
    if (request->irp->Cancel && IoSetCancelRoutine(request->irp, nullptr)) {
      // The lock has been held since push_back, so the last entry is still this request.
      queue->waiting.pop_back();
      request->in_queue = false;
      request->delivered = true;
      queue->in_driver++;
      cancelled = true;
    }
  }
  if (cancelled) {
    CompleteCancelled(request);
    return STATUS_SUCCESS;
  }
  FxQueueDispatch(queue);
  return STATUS_SUCCESS;
}

// Delivers waiting requests until the queue is empty or something holds it back. It is called
// again whenever such a condition may have changed, and extra calls do no harm, as each round
// checks everything afresh under state_lock.
void FxQueueDispatch(FxQueue* queue) {
  if (queue->config.DispatchType == WdfIoQueueDispatchManual) return;
  // Callbacks of a passive-level device run at PASSIVE_LEVEL, and no queue's callback is entered
  // from inside a queue's callback: neither itself again, nor another queue (a forward) while
  // the caller holds its own queue's lock, which would stall that queue as long as the other's
  // callback runs. Those deliveries go to a system worker thread.
  if (CurrentIrql() > PASSIVE_LEVEL || InQueueCallback()) {
    queue->references++;  // the queue stays until the deferred delivery has looked at it
    // and the driver stays loaded while the delivery may run its callbacks.
    DriverRecord* driver = RecordOf(queue->device->driver->wdm);
    {
      std::lock_guard<std::mutex> lock(sim::WaitMutex());
      if (driver) driver->running_work++;
    }
    Kernel::Current().QueueWork([queue, driver] {
      // Tells Deliver to take on the identity of the request's originator, as a worker has none of
      // its own that fits.
      tls_deferred_delivery = true;
      FxQueueDispatch(queue);
      tls_deferred_delivery = false;
      // This may free the queue, which is why the driver record was captured beforehand and is not
      // reached through the queue here.
      if (--queue->references == 0) delete queue;
      std::lock_guard<std::mutex> lock(sim::WaitMutex());
      if (driver) driver->running_work--;
      // Wakes whoever waits on this driver's running_work to fall.
      sim::NotifyWaitersLocked(driver);
    });
    return;
  }
  // With A and B waiting in a sequential queue, A is taken and in_driver becomes 1. If the driver
  // keeps A, the next round returns at the in_driver check, and completing A brings the count to 0
  // and dispatches B. If A was completed inside its callback, the count is already 0 and this loop
  // may go on to B, unless the worker queued by that completion got there first.
  for (;;) {
    FxRequest* next = nullptr;
    {
      std::lock_guard<std::recursive_mutex> lock(queue->state_lock);
      if (queue->deleted) return;
      // Requests for a power-managed queue stay waiting outside D0, so a return to D0 has to be
      // followed by another dispatch.
      if (queue->power_managed && !queue->device->in_d0) return;
      if (queue->config.DispatchType == WdfIoQueueDispatchSequential && queue->in_driver > 0)
        return;
      for (auto it = queue->waiting.begin(); it != queue->waiting.end(); ++it) {
        // Getting the routine back claims the request from any canceller. A null means
        // FxCancelRoutine is on its way and will remove the entry itself, so the entry is left in
        // place.
        if (!IoSetCancelRoutine((*it)->irp, nullptr)) continue;  // being cancelled
        next = *it;
        // This invalidates the iterator, so the loop has to end here.
        queue->waiting.erase(it);
        break;
      }
      if (!next) return;
      next->in_queue = false;
      next->delivered = true;
      queue->in_driver++;
    }
    // Delivered without state_lock, so other threads can insert, cancel or complete requests while
    // the callback runs.
    Deliver(queue, next);
  }
}

// Empties the waiting lists of all the device's queues. Requests already delivered are left to the
// driver to complete.
void FxPurgeDevice(FxDevice* device, NTSTATUS status) {
  std::vector<FxQueue*> queues;
  {
    // The queues are collected first and this lock is dropped before any state_lock is taken,
    // which keeps the order used by FxQueueInsert.
    std::lock_guard<std::recursive_mutex> lock(FxQueueLock());
    for (FxObject* child : device->children)
      if (child->type == FxType::kQueue) queues.push_back(static_cast<FxQueue*>(child));
  }
  std::vector<FxRequest*> purged;
  for (FxQueue* q : queues) {
    std::lock_guard<std::recursive_mutex> lock(q->state_lock);
    for (auto it = q->waiting.begin(); it != q->waiting.end();) {
      // Already claimed by a cancellation, whose routine removes it from the list once state_lock
      // is free.
      if (!IoSetCancelRoutine((*it)->irp, nullptr)) {
        ++it;
        continue;
      }
      (*it)->in_queue = false;
      (*it)->delivered = true;
      // Counted as the driver's, so that the count taken off on completion balances.
      q->in_driver++;
      // Only collected here: the driver's callbacks run after every queue lock has been released.
      purged.push_back(*it);
      it = q->waiting.erase(it);
    }
  }
  (void)status;
  // As a cancellation does: the queue's EvtIoCanceledOnQueue gets each, to clean up and complete.
  for (FxRequest* r : purged) CompleteCancelled(r);
}

}  // namespace winkernel

using winkernel::FxAs;
using winkernel::FxQueue;
using winkernel::FxQueueLock;
using winkernel::FxRequest;
using winkernel::FxType;

NTSTATUS WdfIoQueueCreate(WDFDEVICE Device, PWDF_IO_QUEUE_CONFIG Config,
                          PWDF_OBJECT_ATTRIBUTES QueueAttributes, WDFQUEUE* Queue) {
  auto* device = FxAs<winkernel::FxDevice>(Device, FxType::kDevice, "WdfIoQueueCreate");
  NTSTATUS injected;
  if (winkernel::Injected("WdfIoQueueCreate", &injected)) return injected;
  // Both bounds are exclusive and leave sequential, parallel and manual.
  if (Config->DispatchType <= WdfIoQueueDispatchInvalid ||
      Config->DispatchType >= WdfIoQueueDispatchMax)
    return STATUS_INVALID_PARAMETER;
  // A device has at most one default queue. This is checked before the queue is allocated, so the
  // refusal leaves nothing to undo.
  if (Config->DefaultQueue && device->default_queue) return STATUS_WDF_QUEUE_ALREADY_DEFAULT;
  auto* queue = new FxQueue;
  winkernel::FxInitObject(queue, QueueAttributes, device);
  queue->device = device;
  queue->config = *Config;
  // WdfUseDefault counts as power-managed too; only an explicit WdfFalse lets the queue deliver
  // outside D0.
  queue->power_managed = Config->PowerManaged != WdfFalse;
  if (Config->DefaultQueue) device->default_queue = queue;
  // The handle is optional: the queue is a child of its device (or of the parent the attributes
  // name) and lives on without it.
  if (Queue) *Queue = reinterpret_cast<WDFQUEUE>(queue);
  return STATUS_SUCCESS;
}

NTSTATUS WdfDeviceConfigureRequestDispatching(WDFDEVICE Device, WDFQUEUE Queue,
                                              WDF_REQUEST_TYPE RequestType) {
  auto* device =
      FxAs<winkernel::FxDevice>(Device, FxType::kDevice, "WdfDeviceConfigureRequestDispatching");
  auto* queue = FxAs<FxQueue>(Queue, FxType::kQueue, "WdfDeviceConfigureRequestDispatching");
  NTSTATUS injected;
  if (winkernel::Injected("WdfDeviceConfigureRequestDispatching", &injected)) return injected;
  // A later call for the same request type replaces the earlier queue.
  device->dispatching[RequestType] = queue;
  return STATUS_SUCCESS;
}

WDFDEVICE WdfIoQueueGetDevice(WDFQUEUE Queue) {
  return reinterpret_cast<WDFDEVICE>(
      FxAs<FxQueue>(Queue, FxType::kQueue, "WdfIoQueueGetDevice")->device);
}

// Hands the driver the oldest request that is not being cancelled. The request then counts in
// in_driver, so on a sequential queue it holds back automatic delivery until it is completed or
// forwarded.
NTSTATUS WdfIoQueueRetrieveNextRequest(WDFQUEUE Queue, WDFREQUEST* OutRequest) {
  auto* queue = FxAs<FxQueue>(Queue, FxType::kQueue, "WdfIoQueueRetrieveNextRequest");
  NTSTATUS injected;
  if (winkernel::Injected("WdfIoQueueRetrieveNextRequest", &injected)) return injected;
  std::lock_guard<std::recursive_mutex> lock(queue->state_lock);
  for (auto it = queue->waiting.begin(); it != queue->waiting.end(); ++it) {
    // From here on a cancellation no longer reaches the request, unless the driver marks it
    // cancelable.
    if (!IoSetCancelRoutine((*it)->irp, nullptr)) continue;
    // Copied before the erase, which invalidates the iterator.
    FxRequest* r = *it;
    queue->waiting.erase(it);
    r->in_queue = false;
    r->delivered = true;
    queue->in_driver++;
    *OutRequest = reinterpret_cast<WDFREQUEST>(r);
    return STATUS_SUCCESS;
  }
  *OutRequest = nullptr;
  return STATUS_NO_MORE_ENTRIES;
}

// Looks at a waiting request without taking it. It stays in the queue and can still be cancelled
// or delivered, so the driver claims it with WdfIoQueueRetrieveFoundRequest, which may fail.
NTSTATUS WdfIoQueueFindRequest(WDFQUEUE Queue, WDFREQUEST FoundRequest, WDFFILEOBJECT,
                               PWDF_REQUEST_PARAMETERS Parameters, WDFREQUEST* OutRequest) {
  auto* queue = FxAs<FxQueue>(Queue, FxType::kQueue, "WdfIoQueueFindRequest");
  *OutRequest = nullptr;
  NTSTATUS injected;
  if (winkernel::Injected("WdfIoQueueFindRequest", &injected)) return injected;
  std::lock_guard<std::recursive_mutex> lock(queue->state_lock);
  auto& w = queue->waiting;
  auto it = w.begin();
  if (FoundRequest) {
    // The search goes on after the request found last. With A, B and C waiting, passing B finds C,
    // and passing C gives STATUS_NO_MORE_ENTRIES. If B has left the queue meanwhile, the result is
    // STATUS_NOT_FOUND and the caller has to start again with null.
    it = std::find(w.begin(), w.end(), reinterpret_cast<FxRequest*>(FoundRequest));
    if (it == w.end()) return STATUS_NOT_FOUND;
    ++it;
  }
  if (it == w.end()) return STATUS_NO_MORE_ENTRIES;
  FxRequest* r = *it;
  // The reference keeps the memory valid, not the request's place in the queue.
  r->references++;  // the caller releases it with WdfObjectDereference
  if (Parameters) WdfRequestGetParameters(reinterpret_cast<WDFREQUEST>(r), Parameters);
  *OutRequest = reinterpret_cast<WDFREQUEST>(r);
  return STATUS_SUCCESS;
}

NTSTATUS WdfIoQueueRetrieveFoundRequest(WDFQUEUE Queue, WDFREQUEST FoundRequest,
                                        WDFREQUEST* OutRequest) {
  auto* queue = FxAs<FxQueue>(Queue, FxType::kQueue, "WdfIoQueueRetrieveFoundRequest");
  *OutRequest = nullptr;
  NTSTATUS injected;
  if (winkernel::Injected("WdfIoQueueRetrieveFoundRequest", &injected)) return injected;
  std::lock_guard<std::recursive_mutex> lock(queue->state_lock);
  auto& w = queue->waiting;
  auto it = std::find(w.begin(), w.end(), reinterpret_cast<FxRequest*>(FoundRequest));
  // A request that has left the queue and one being cancelled look the same to the caller: it does
  // not get the request. The reference from WdfIoQueueFindRequest is not released here in either
  // case.
  if (it == w.end() || !IoSetCancelRoutine((*it)->irp, nullptr)) return STATUS_NOT_FOUND;
  FxRequest* r = *it;
  w.erase(it);
  r->in_queue = false;
  r->delivered = true;
  queue->in_driver++;
  *OutRequest = FoundRequest;
  return STATUS_SUCCESS;
}

NTSTATUS WdfRequestForwardToIoQueue(WDFREQUEST Request, WDFQUEUE DestinationQueue) {
  FxRequest* r = winkernel::RequestOf(Request, "WdfRequestForwardToIoQueue");
  auto* dest = FxAs<FxQueue>(DestinationQueue, FxType::kQueue, "WdfRequestForwardToIoQueue");
  NTSTATUS injected;
  if (winkernel::Injected("WdfRequestForwardToIoQueue", &injected)) return injected;
  // Read before the insertion, which sets r->queue to the destination.
  FxQueue* from = r->queue;
  {
    std::lock_guard<std::recursive_mutex> lock(from->state_lock);
    // Only a request in the driver's hands can be forwarded, and only to another queue of the same
    // device.
    if (!r->delivered || from == dest) return STATUS_INVALID_DEVICE_REQUEST;
    if (dest->device != from->device) return STATUS_INVALID_DEVICE_REQUEST;
    // The request leaves its old queue's count here, but that queue is dispatched only after the
    // insertion.
    r->cancel = nullptr;
    r->delivered = false;
    from->in_driver--;
  }
  // The destination may deliver, complete or cancel the request at once, so r must not be used
  // after this.
  NTSTATUS status = winkernel::FxQueueInsert(dest, r);
  // With the forwarded request gone, a sequential source queue can deliver its next one. From
  // inside a callback this goes to a worker.
  if (from->config.DispatchType == WdfIoQueueDispatchSequential) winkernel::FxQueueDispatch(from);
  return status;
}

namespace winkernel {
namespace {
// Finds the buffer where the request's transfer method puts it. The results are cleared first, so
// on failure the caller sees a null buffer and length 0.
NTSTATUS RetrieveBuffer(FxRequest* r, bool output, size_t minimum, PVOID* buffer, size_t* length) {
  PIRP irp = r->irp;
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (buffer) *buffer = nullptr;
  if (length) *length = 0;
  size_t size = 0;
  void* data = nullptr;
  switch (stack->MajorFunction) {
    case IRP_MJ_DEVICE_CONTROL:
    case IRP_MJ_INTERNAL_DEVICE_CONTROL: {
      // The low two bits of a control code are its transfer method. A code ending in hex 6 gives 6
      // & 3 = 2, METHOD_OUT_DIRECT, whose output buffer is described by the MDL.
      ULONG method = stack->Parameters.DeviceIoControl.IoControlCode & 3;
      if (method == METHOD_NEITHER) return STATUS_INVALID_DEVICE_REQUEST;
      // Input arrives in the system buffer for the buffered and both direct methods. Buffered
      // output uses that same memory, so a driver has to read its input before it writes its
      // output.
      if (!output || method == METHOD_BUFFERED) {
        size = output ? stack->Parameters.DeviceIoControl.OutputBufferLength
                      : stack->Parameters.DeviceIoControl.InputBufferLength;
        data = irp->AssociatedIrp.SystemBuffer;
      } else if (irp->MdlAddress) {
        size = MmGetMdlByteCount(irp->MdlAddress);
        data = MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority);
        // Mapping the pages into system space can fail when resources are short.
        if (!data) return STATUS_INSUFFICIENT_RESOURCES;
      }
      break;
    }
    case IRP_MJ_READ:
    case IRP_MJ_WRITE:
      // A read has only an output buffer and a write only an input buffer.
      if ((stack->MajorFunction == IRP_MJ_READ) != output) return STATUS_INVALID_DEVICE_REQUEST;
      // Serves writes as well, as the Read and Write parameters share one layout.
      size = stack->Parameters.Read.Length;
      data = irp->MdlAddress ? MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority)
                             : irp->AssociatedIrp.SystemBuffer;
      break;
    default:
      return STATUS_INVALID_DEVICE_REQUEST;
  }
  // An empty buffer fails even with a minimum of 0. With a minimum of 16, a length of 15 fails and
  // 16 passes.
  if (size == 0 || !data || size < minimum) return STATUS_BUFFER_TOO_SMALL;
  if (buffer) *buffer = data;
  // The whole length of the buffer, not the minimum asked for.
  if (length) *length = size;
  return STATUS_SUCCESS;
}
}  // namespace
}  // namespace winkernel

NTSTATUS WdfRequestRetrieveInputBuffer(WDFREQUEST Request, size_t MinimumRequiredLength,
                                       PVOID* Buffer, size_t* Length) {
  FxRequest* r = winkernel::RequestOf(Request, "WdfRequestRetrieveInputBuffer");
  NTSTATUS injected;
  if (winkernel::Injected("WdfRequestRetrieveInputBuffer", &injected)) return injected;
  return winkernel::RetrieveBuffer(r, false, MinimumRequiredLength, Buffer, Length);
}

NTSTATUS WdfRequestRetrieveOutputBuffer(WDFREQUEST Request, size_t MinimumRequiredSize,
                                        PVOID* Buffer, size_t* Length) {
  FxRequest* r = winkernel::RequestOf(Request, "WdfRequestRetrieveOutputBuffer");
  NTSTATUS injected;
  if (winkernel::Injected("WdfRequestRetrieveOutputBuffer", &injected)) return injected;
  return winkernel::RetrieveBuffer(r, true, MinimumRequiredSize, Buffer, Length);
}

void WdfRequestSetInformation(WDFREQUEST Request, ULONG_PTR Information) {
  // Only stored here; it reaches the IRP when the request is completed.
  winkernel::RequestOf(Request, "WdfRequestSetInformation")->information = Information;
}

ULONG_PTR WdfRequestGetInformation(WDFREQUEST Request) {
  return winkernel::RequestOf(Request, "WdfRequestGetInformation")->information;
}

void WdfRequestCompleteWithInformation(WDFREQUEST Request, NTSTATUS Status, ULONG_PTR Information) {
  FxRequest* r = winkernel::RequestOf(Request, "WdfRequestCompleteWithInformation");
  r->information = Information;
  WdfRequestComplete(Request, Status);
}

// Ends a request in a fixed order: out of the live set, out of its queue's count, its result into
// the IRP, the framework object deleted, and the IRP completed last.
void WdfRequestComplete(WDFREQUEST Request, NTSTATUS Status) {
  FxRequest* r = winkernel::RequestOf(Request, "WdfRequestComplete");
  {
    // The queue's lock comes before the framework's, as in FxQueueInsert.
    std::lock_guard<std::recursive_mutex> lock(r->queue->state_lock);
    std::lock_guard<std::recursive_mutex> live(FxQueueLock());
    if (r->in_queue)
      winkernel::VerifierStop(
          0x10D, "WdfRequestComplete: the request is still held by a queue (retrieve it first)");
    if (Status == STATUS_PENDING)
      winkernel::VerifierStop(0x10D, "WdfRequestComplete: completed with STATUS_PENDING");
    r->cancel = nullptr;
    // Withdrawn so that a later cancellation of the IRP cannot call into a request that is being
    // deleted.
    IoSetCancelRoutine(r->irp, nullptr);
    r->completed = true;
    // From here on any further use of the handle through RequestOf stops the system, which is how
    // a second completion is caught.
    winkernel::LiveRequests().erase(r);
  }
  // Needs r->queue, so it comes before the deletion. On a sequential queue it may deliver the next
  // request before this IRP is completed.
  winkernel::Released(r);
  // Kept in a local, because r may be freed before the IRP is completed.
  PIRP irp = r->irp;
  irp->IoStatus.Status = Status;
  // An error status reports 0 bytes whatever the driver set. NT_ERROR covers only error severity,
  // so a warning such as STATUS_BUFFER_OVERFLOW keeps its count.
  irp->IoStatus.Information = NT_ERROR(Status) ? 0 : r->information;
  irp->Tail.Overlay.DriverContext[3] = nullptr;
  r->irp = nullptr;
  // Runs the driver's cleanup callbacks while the contexts still exist. Extra references keep the
  // object's memory, but it no longer has an IRP.
  winkernel::FxDeleteTree(r);
  // Last, because the IRP may be freed once it is completed.
  IoCompleteRequest(irp, IO_NO_INCREMENT);
}

void WdfRequestGetParameters(WDFREQUEST Request, PWDF_REQUEST_PARAMETERS Parameters) {
  // Not looked up in the live set: the request must not have been completed, as completion clears
  // its irp.
  FxRequest* r = reinterpret_cast<FxRequest*>(Request);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(r->irp);
  Parameters->MinorFunction = stack->MinorFunction;
  // Relies on the WDF_REQUEST_TYPE values being equal to the IRP major function codes.
  Parameters->Type = static_cast<WDF_REQUEST_TYPE>(stack->MajorFunction);
  if (stack->MajorFunction == IRP_MJ_DEVICE_CONTROL ||
      stack->MajorFunction == IRP_MJ_INTERNAL_DEVICE_CONTROL) {
    Parameters->Parameters.DeviceIoControl.OutputBufferLength =
        stack->Parameters.DeviceIoControl.OutputBufferLength;
    Parameters->Parameters.DeviceIoControl.InputBufferLength =
        stack->Parameters.DeviceIoControl.InputBufferLength;
    Parameters->Parameters.DeviceIoControl.IoControlCode =
        stack->Parameters.DeviceIoControl.IoControlCode;
    Parameters->Parameters.DeviceIoControl.Type3InputBuffer =
        stack->Parameters.DeviceIoControl.Type3InputBuffer;
  } else if (stack->MajorFunction == IRP_MJ_READ || stack->MajorFunction == IRP_MJ_WRITE) {
    // Fills the Read members for a write too, whose parameters have the same layout.
    Parameters->Parameters.Read.Length = stack->Parameters.Read.Length;
    Parameters->Parameters.Read.Key = stack->Parameters.Read.Key;
    Parameters->Parameters.Read.DeviceOffset = stack->Parameters.Read.ByteOffset.QuadPart;
  }
}

// Lets a cancellation reach a request that the driver is holding. If the IRP was cancelled
// beforehand, the callback runs on this thread before the call returns, so the request may be gone
// by then.
void WdfRequestMarkCancelable(WDFREQUEST Request, PFN_WDF_REQUEST_CANCEL EvtRequestCancel) {
  FxRequest* r = winkernel::RequestOf(Request, "WdfRequestMarkCancelable");
  bool cancel_now = false;
  {
    std::lock_guard<std::recursive_mutex> lock(r->queue->state_lock);
    if (!r->delivered)
      winkernel::VerifierStop(0x10D, "WdfRequestMarkCancelable: the request is not the driver's");
    r->cancel = EvtRequestCancel;
    IoSetCancelRoutine(r->irp, winkernel::FxCancelRoutine);
    // The same check as in FxQueueInsert: a cancellation made before the routine was installed
    // would otherwise go unnoticed. If the routine has already been taken, FxCancelRoutine makes
    // the call instead.
    if (r->irp->Cancel && IoSetCancelRoutine(r->irp, nullptr)) {
      r->cancel = nullptr;
      r->cancel_called = true;
      cancel_now = true;
    }
  }
  // Outside the lock, since the callback is expected to complete the request.
  if (cancel_now) EvtRequestCancel(Request);
}

NTSTATUS WdfRequestUnmarkCancelable(WDFREQUEST Request) {
  FxRequest* r = winkernel::RequestOf(Request, "WdfRequestUnmarkCancelable");
  std::lock_guard<std::recursive_mutex> lock(r->queue->state_lock);
  // After STATUS_CANCELLED the request belongs to the driver's cancel callback, which may be
  // running or about to run, so the caller must not complete it.
  if (!IoSetCancelRoutine(r->irp, nullptr) || r->cancel_called) return STATUS_CANCELLED;
  r->cancel = nullptr;
  return STATUS_SUCCESS;
}

BOOLEAN WdfRequestIsCanceled(WDFREQUEST Request) {
  // Reads the IRP's flag, so a driver can poll for cancellation without marking the request
  // cancelable.
  return winkernel::RequestOf(Request, "WdfRequestIsCanceled")->irp->Cancel;
}

WDFQUEUE WdfRequestGetIoQueue(WDFREQUEST Request) {
  // The queue that took the request last: after a forward, the destination.
  return reinterpret_cast<WDFQUEUE>(winkernel::RequestOf(Request, "WdfRequestGetIoQueue")->queue);
}

PIRP WdfRequestWdmGetIrp(WDFREQUEST Request) {
  return winkernel::RequestOf(Request, "WdfRequestWdmGetIrp")->irp;
}
