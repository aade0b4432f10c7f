// A small driver written against the driver framework: a default parallel queue that forwards to
// two sequential queues (one slow, one whose callback waits for a gate) and a manual queue,
// buffered and out-direct requests, requests parked and found by id, a 10-second timer that
// queues a serialised work item, D0 entry and exit, a static stop, pool that it holds only while
// in D0.
#include <ntddk.h>
#include <wdf.h>

#include "kmdftest_interface.h"
#include "kmdftest_requests.h"

namespace {

// Takes all I/O in a default queue whose control handler either answers at once or forwards the
// request to the echo, slow, gated or parked queue, where another callback or a later control
// completes it. All callbacks share the device context, with its counters, gate and queue handles,
// and a test reads the counters back through a control. A request has one owner at a time: after a
// successful forward the handler must not touch it, and otherwise it completes it itself. The
// timer and the D0 pool block live from D0 entry to D0 exit.
constexpr ULONG kTag = 0x74666D4B;  // "Kmft" in memory

// Zeroed by the framework when the device is created, so counters and ids start at 0 and the
// pointers at null.
struct DeviceContext {
  WDFQUEUE echo;
  WDFQUEUE sequential;
  WDFQUEUE parked;
  WDFQUEUE gated;
  // A notification event that starts closed. No code here resets it, so once opened it lets later
  // gated requests straight through.
  KEVENT gate;
  // Callbacks inside GatedControl right now; it falls again when they leave.
  LONG gated_in_flight;
  // Total entries into GatedControl. It never falls, so a test can wait for a callback to be
  // blocked before it goes on.
  LONG gated_entered;
  WDFTIMER timer;
  WDFWORKITEM work;
  // The last id given out; the first parked request gets 1.
  LONG next_id;
  LONG slow_in_flight;
  kmdftest::Stats stats;
  // Null outside D0, so pool counted by tag shows whether the device left D0 properly.
  PVOID d0_block;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(DeviceContext, GetDeviceContext)

struct RequestContext {
  ULONG id;
  PVOID block;  // pool held while the request is parked
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(RequestContext, GetRequestContext)

// The driver interface: each reference taken by another driver keeps the device from stopping.
void InterfaceReference(PVOID context) {
  // FALSE makes the device unstoppable. The framework counts these calls, so each one needs a
  // matching call with TRUE before the device can stop or be removed again.
  WdfDeviceSetStaticStopRemove(static_cast<WDFDEVICE>(context), FALSE);
}
void InterfaceDereference(PVOID context) {
  WdfDeviceSetStaticStopRemove(static_cast<WDFDEVICE>(context), TRUE);
}
ULONG InterfaceMagic(PVOID) { return kmdftest::kMagic; }
NTSTATUS InterfaceNothing(PVOID) { return STATUS_SUCCESS; }

// Runs as a timer callback at DISPATCH_LEVEL, so it only counts and leaves the rest to the work
// item. Enqueuing an item that is still queued adds nothing, so there can be fewer work item runs
// than ticks.
void TimerTick(WDFTIMER timer) {
  DeviceContext* ctx = GetDeviceContext(WdfTimerGetParentObject(timer));
  InterlockedIncrement(reinterpret_cast<LONG*>(&ctx->stats.timer_ticks));
  WdfWorkItemEnqueue(ctx->work);
}

void WorkItemRun(WDFWORKITEM item) {
  DeviceContext* ctx = GetDeviceContext(WdfWorkItemGetParentObject(item));
  InterlockedIncrement(reinterpret_cast<LONG*>(&ctx->stats.work_items));
}

// Starts what D0Exit ends. The first tick comes 10 seconds after each entry, and the period set in
// DeviceAdd takes over from there.
NTSTATUS D0Entry(WDFDEVICE device, WDF_POWER_DEVICE_STATE) {
  DeviceContext* ctx = GetDeviceContext(device);
  ctx->stats.d0_entries++;
  ctx->d0_block = ExAllocatePoolWithTag(NonPagedPool, 128, kTag);
  WdfTimerStart(ctx->timer, WDF_REL_TIMEOUT_IN_SEC(10));
  return STATUS_SUCCESS;
}

NTSTATUS D0Exit(WDFDEVICE device, WDF_POWER_DEVICE_STATE) {
  DeviceContext* ctx = GetDeviceContext(device);
  ctx->stats.d0_exits++;
  // TRUE waits for a running tick to finish, so no timer callback is still active when the device
  // leaves D0. The wait needs PASSIVE_LEVEL.
  WdfTimerStop(ctx->timer, TRUE);
  if (ctx->d0_block) ExFreePoolWithTag(ctx->d0_block, kTag);
  ctx->d0_block = nullptr;
  return STATUS_SUCCESS;
}

NTSTATUS PrepareHardware(WDFDEVICE device, WDFCMRESLIST, WDFCMRESLIST) {
  GetDeviceContext(device)->stats.prepared++;
  return STATUS_SUCCESS;
}

NTSTATUS ReleaseHardware(WDFDEVICE device, WDFCMRESLIST) {
  GetDeviceContext(device)->stats.released++;
  return STATUS_SUCCESS;
}

// Parks a request (a control or a read) in the manual queue with a block of pool of its own.
NTSTATUS Park(DeviceContext* ctx, WDFREQUEST request) {
  RequestContext* rc = GetRequestContext(request);
  // Id and block are set before the forward, because TakeParked or ParkedCanceled can see the
  // request as soon as it is in the queue. An id used by a failed attempt is not given out again.
  rc->id = static_cast<ULONG>(InterlockedIncrement(&ctx->next_id));
  rc->block = ExAllocatePoolWithTag(NonPagedPool, 32, kTag);
  if (!rc->block) return STATUS_INSUFFICIENT_RESOURCES;
  NTSTATUS status = WdfRequestForwardToIoQueue(request, ctx->parked);
  if (!NT_SUCCESS(status)) {
    // ParkedCanceled will not see this request, so the block is released here.
    ExFreePoolWithTag(rc->block, kTag);
    rc->block = nullptr;
  }
  return status;
}

// Must run before the request is completed, since its context goes away with it. Clearing the
// pointer makes a second call harmless.
void Unpark(WDFREQUEST request) {
  RequestContext* rc = GetRequestContext(request);
  if (rc->block) ExFreePoolWithTag(rc->block, kTag);
  rc->block = nullptr;
}

// A parked request cancelled (or purged at removal) gives its pool back first.
void ParkedCanceled(WDFQUEUE, WDFREQUEST request) {
  Unpark(request);
  WdfRequestComplete(request, STATUS_CANCELLED);
}

// Reads park until the device goes; writes are taken whole.
void DefaultRead(WDFQUEUE queue, WDFREQUEST request, size_t) {
  NTSTATUS status = Park(GetDeviceContext(WdfIoQueueGetDevice(queue)), request);
  if (!NT_SUCCESS(status)) WdfRequestComplete(request, status);
}

void DefaultWrite(WDFQUEUE, WDFREQUEST request, size_t length) {
  WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, length);
}

// Finds a parked request by id: a request taken by another party between find and retrieve
// ("not found") restarts the scan.
WDFREQUEST TakeParked(WDFQUEUE queue, ULONG id) {
  for (;;) {
    WDFREQUEST previous = nullptr, found = nullptr;
    NTSTATUS status;
    bool restart = false;
    for (;;) {
      status = WdfIoQueueFindRequest(queue, previous, nullptr, nullptr, &found);
      // Each successful find returns a referenced request. The reference on the previous one is
      // needed until the next find has used it as its starting point, and is then dropped whatever
      // the find returned.
      if (previous) WdfObjectDereference(previous);
      // Not found means the starting request has left the queue, so the position is lost and the
      // scan begins again from the front. Reaching the end gives another status, which returns
      // null below.
      if (status == STATUS_NOT_FOUND) {
        restart = true;
        break;
      }
      if (!NT_SUCCESS(status)) return nullptr;
      if (GetRequestContext(found)->id == id) {
        WDFREQUEST taken = nullptr;
        // Finding does not take ownership; only this call removes the request from the queue, and
        // it can lose to a cancellation.
        status = WdfIoQueueRetrieveFoundRequest(queue, found, &taken);
        // The find's reference is dropped whether or not the retrieve worked; ownership of a taken
        // request does not depend on it.
        WdfObjectDereference(found);
        if (status == STATUS_NOT_FOUND) {
          restart = true;
          break;
        }
        return NT_SUCCESS(status) ? taken : nullptr;
      }
      previous = found;
    }
    if (!restart) return nullptr;
  }
}

// Walks the queue without removing anything. A failed find ends the count, so a request leaving
// during the walk can cut it short.
ULONG CountParked(WDFQUEUE queue) {
  ULONG n = 0;
  WDFREQUEST previous = nullptr, found = nullptr;
  while (NT_SUCCESS(WdfIoQueueFindRequest(queue, previous, nullptr, nullptr, &found))) {
    if (previous) WdfObjectDereference(previous);
    previous = found;
    ++n;
  }
  // The loop ends with a failed find, which leaves the last request still referenced.
  if (previous) WdfObjectDereference(previous);
  return n;
}

// Sleeps in the callback to show that the sequential queue delivers one request at a time: the
// recorded maximum stays 1 however many are waiting.
void SlowControl(WDFQUEUE queue, WDFREQUEST request, size_t, size_t, ULONG) {
  DeviceContext* ctx = GetDeviceContext(WdfIoQueueGetDevice(queue));
  LONG now = InterlockedIncrement(&ctx->slow_in_flight);
  if (static_cast<ULONG>(now) > ctx->stats.slow_max_concurrent)
    ctx->stats.slow_max_concurrent = now;
  LARGE_INTEGER delay;
  // Negative means relative, in units of 100 ns: 1,000,000 units are 100 ms.
  delay.QuadPart = -100 * 10000;
  KeDelayExecutionThread(KernelMode, FALSE, &delay);
  // Before the completion, which lets the queue deliver the next request: decremented afterwards,
  // the counter could briefly show 2. The served count is also up to date by the time the sender
  // sees its answer.
  InterlockedDecrement(&ctx->slow_in_flight);
  ctx->stats.slow_served++;
  WdfRequestComplete(request, STATUS_SUCCESS);
}

// Blocks in the callback until the gate opens.
void GatedControl(WDFQUEUE queue, WDFREQUEST request, size_t, size_t, ULONG) {
  DeviceContext* ctx = GetDeviceContext(WdfIoQueueGetDevice(queue));
  LONG now = InterlockedIncrement(&ctx->gated_in_flight);
  if (static_cast<ULONG>(now) > ctx->stats.gated_max_concurrent)
    ctx->stats.gated_max_concurrent = now;
  // Counted before the wait, so a nonzero value tells the test that a callback has reached the
  // gate.
  InterlockedIncrement(&ctx->gated_entered);
  // No timeout and not alertable: only the open-gate control ends the wait. That control arrives
  // through the default queue, which the blocked callback does not hold up.
  KeWaitForSingleObject(&ctx->gate, Executive, KernelMode, FALSE, nullptr);
  InterlockedDecrement(&ctx->gated_in_flight);
  ctx->stats.gated_served++;
  WdfRequestComplete(request, STATUS_SUCCESS);
}

// Who a callback runs for: the process and thread current, and the request's process.
NTSTATUS WriteIds(WDFREQUEST request, ULONG_PTR* information) {
  PVOID out = nullptr;
  // Three ULONGs, 12 bytes; a smaller buffer fails here and leaves the information at the caller's
  // value.
  NTSTATUS status = WdfRequestRetrieveOutputBuffer(request, 12, &out, nullptr);
  if (!NT_SUCCESS(status)) return status;
  auto* ids = static_cast<ULONG*>(out);
  ids[0] = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(PsGetCurrentProcessId()));
  ids[1] = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(PsGetCurrentThreadId()));
  // Comes from the IRP, so it names the sender even when the callback runs on a thread of another
  // process.
  ids[2] = IoGetRequestorProcessId(WdfRequestWdmGetIrp(request));
  *information = 12;
  return STATUS_SUCCESS;
}

// Receives two codes, since forwarding leaves a request's control code unchanged: the ids control
// reports who runs this second callback, and anything else is echoed.
void EchoControl(WDFQUEUE, WDFREQUEST request, size_t, size_t input_length, ULONG code) {
  if (code == kmdftest::kForwardIds) {
    ULONG_PTR information = 0;
    NTSTATUS status = WriteIds(request, &information);
    WdfRequestCompleteWithInformation(request, status, information);
    return;
  }
  PVOID in = nullptr, out = nullptr;
  // At least one input byte is required, so an empty echo fails. The output buffer must be as long
  // as the input; the data is already in place, because buffered I/O uses one buffer for both.
  NTSTATUS status = WdfRequestRetrieveInputBuffer(request, 1, &in, nullptr);
  if (NT_SUCCESS(status))
    status = WdfRequestRetrieveOutputBuffer(request, input_length, &out, nullptr);
  WdfRequestCompleteWithInformation(request, status, NT_SUCCESS(status) ? input_length : 0);
}

// A case that gives the request away returns at once; the others set status and information and
// break to the single completion at the end. Returning without forwarding would leave the sender
// waiting, and breaking after a forward would complete a request owned elsewhere.
void DefaultControl(WDFQUEUE queue, WDFREQUEST request, size_t output_length, size_t input_length,
                    ULONG code) {
  WDFDEVICE device = WdfIoQueueGetDevice(queue);
  DeviceContext* ctx = GetDeviceContext(device);
  PVOID in = nullptr, out = nullptr;
  size_t in_size = 0, out_size = 0;
  NTSTATUS status = STATUS_SUCCESS;
  ULONG_PTR information = 0;
  switch (code) {
    case kmdftest::kEcho:
      status = WdfRequestRetrieveInputBuffer(request, 1, &in, &in_size);
      if (NT_SUCCESS(status))
        status = WdfRequestRetrieveOutputBuffer(request, input_length, &out, &out_size);
      if (NT_SUCCESS(status)) information = input_length;  // one buffer holds input and output
      break;
    case kmdftest::kFill:
      status = WdfRequestRetrieveInputBuffer(request, 1, &in, &in_size);
      if (NT_SUCCESS(status)) status = WdfRequestRetrieveOutputBuffer(request, 1, &out, &out_size);
      if (NT_SUCCESS(status)) {
        // The output counts up from the first input byte and wraps at 256: starting from 250,
        // index 10 holds 4. The whole output buffer is filled, whatever its length.
        UCHAR b = *static_cast<PUCHAR>(in);
        for (size_t i = 0; i < out_size; ++i)
          static_cast<PUCHAR>(out)[i] = static_cast<UCHAR>(b + i);
        information = out_size;
      }
      break;
    case kmdftest::kPark:
      status = Park(ctx, request);
      // Parked: the answer comes from a later complete-by-id control, a cancellation or the
      // removal.
      if (NT_SUCCESS(status)) return;
      break;
    // Completes two requests: the parked one here and this control at the end, which succeeds
    // without data.
    case kmdftest::kCompleteParked: {
      status = WdfRequestRetrieveInputBuffer(request, 4, &in, &in_size);
      if (!NT_SUCCESS(status)) break;
      ULONG id = *static_cast<ULONG*>(in);
      WDFREQUEST parked = TakeParked(ctx->parked, id);
      if (!parked) {
        status = STATUS_INVALID_PARAMETER;
        break;
      }
      // The pool goes back before either completion below, so a test that sees the parked request
      // finish can check the pool at once.
      Unpark(parked);
      PVOID answer = nullptr;
      if (NT_SUCCESS(WdfRequestRetrieveOutputBuffer(parked, 4, &answer, nullptr))) {
        *static_cast<ULONG*>(answer) = id;
        WdfRequestCompleteWithInformation(parked, STATUS_SUCCESS, 4);
      } else {
        // A parked request without room for 4 bytes, such as a shorter read, still succeeds but
        // carries no id back.
        WdfRequestComplete(parked, STATUS_SUCCESS);
      }
      break;
    }
    case kmdftest::kCountParked:
      status = WdfRequestRetrieveOutputBuffer(request, 4, &out, nullptr);
      if (NT_SUCCESS(status)) {
        *static_cast<ULONG*>(out) = CountParked(ctx->parked);
        information = 4;
      }
      break;
    case kmdftest::kForwardEcho:
      status = WdfRequestForwardToIoQueue(request, ctx->echo);
      if (NT_SUCCESS(status)) return;
      break;
    case kmdftest::kSlow:
      status = WdfRequestForwardToIoQueue(request, ctx->sequential);
      if (NT_SUCCESS(status)) return;
      break;
    case kmdftest::kGated:
      status = WdfRequestForwardToIoQueue(request, ctx->gated);
      if (NT_SUCCESS(status)) return;
      break;
    case kmdftest::kOpenGate:
      KeSetEvent(&ctx->gate, IO_NO_INCREMENT, FALSE);
      break;
    // Answered from the default queue, so it works while the gated queue is blocked. The
    // compare-exchange of 0 with 0 is an atomic read that changes nothing.
    case kmdftest::kGatedEntered:
      status = WdfRequestRetrieveOutputBuffer(request, 4, &out, nullptr);
      if (NT_SUCCESS(status)) {
        *static_cast<ULONG*>(out) = InterlockedCompareExchange(&ctx->gated_entered, 0, 0);
        information = 4;
      }
      break;
    case kmdftest::kStats:
      status = WdfRequestRetrieveOutputBuffer(request, sizeof(kmdftest::Stats), &out, nullptr);
      if (NT_SUCCESS(status)) {
        RtlCopyMemory(out, &ctx->stats, sizeof(kmdftest::Stats));
        information = sizeof(kmdftest::Stats);
      }
      break;
    case kmdftest::kStaticStop:
      status = WdfRequestRetrieveInputBuffer(request, 4, &in, nullptr);
      // Nonzero input pins the device, zero lets it go. These calls count together with the
      // interface references, so each pin needs its own release.
      if (NT_SUCCESS(status)) WdfDeviceSetStaticStopRemove(device, *static_cast<ULONG*>(in) == 0);
      break;
    case kmdftest::kIds:  // who the dispatch routine runs for
      status = WriteIds(request, &information);
      break;
    case kmdftest::kForwardIds:
      status = WdfRequestForwardToIoQueue(request, ctx->echo);
      if (NT_SUCCESS(status)) return;
      break;
    // Answers 1 or 0 by comparing the WDM driver object behind WdfGetDriver with the one that owns
    // this device, which tells drivers apart when several framework drivers are loaded.
    case kmdftest::kOwnDriver:  // whether WdfGetDriver answers this driver
      status = WdfRequestRetrieveOutputBuffer(request, 4, &out, nullptr);
      if (NT_SUCCESS(status)) {
        WDFDRIVER own = WdfGetDriver();
        *static_cast<ULONG*>(out) =
            own && WdfDriverWdmGetDriverObject(own) ==
                       WdfDeviceWdmGetDeviceObject(device)->DriverObject;
        information = 4;
      }
      break;
    case kmdftest::kMinimum:
      // Asks for at least 16 bytes and answers exactly 16, even when the buffer is larger.
      status = WdfRequestRetrieveOutputBuffer(request, 16, &out, &out_size);
      if (NT_SUCCESS(status)) {
        RtlFillMemory(out, 16, 0xA5);
        information = 16;
      }
      break;
    default:
      status = STATUS_INVALID_DEVICE_REQUEST;
  }
  (void)output_length;
  // An error reports no bytes, whatever a case had set before it failed.
  WdfRequestCompleteWithInformation(request, status, NT_SUCCESS(status) ? information : 0);
}

// Settings on init come first because WdfDeviceCreate consumes it; queues, timer, work item and
// interfaces need the finished device. An early return needs no cleanup here, as the framework
// deletes the device and its child objects when this callback fails.
NTSTATUS DeviceAdd(WDFDRIVER, PWDFDEVICE_INIT init) {
  WDF_PNPPOWER_EVENT_CALLBACKS pnp;
  WDF_PNPPOWER_EVENT_CALLBACKS_INIT(&pnp);
  pnp.EvtDeviceD0Entry = D0Entry;
  pnp.EvtDeviceD0Exit = D0Exit;
  pnp.EvtDevicePrepareHardware = PrepareHardware;
  pnp.EvtDeviceReleaseHardware = ReleaseHardware;
  WdfDeviceInitSetPnpPowerEventCallbacks(init, &pnp);
  WdfDeviceInitSetDeviceType(init, FILE_DEVICE_UNKNOWN);
  WdfDeviceInitSetIoType(init, WdfDeviceIoBuffered);
  WDF_OBJECT_ATTRIBUTES request_attributes;
  WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&request_attributes, RequestContext);
  // Gives every request of the device a RequestContext, so Park needs no allocation for the id.
  WdfDeviceInitSetRequestAttributes(init, &request_attributes);
  DECLARE_CONST_UNICODE_STRING(name, u"\\Device\\kmdftest");
  NTSTATUS status = WdfDeviceInitAssignName(init, &name);
  if (!NT_SUCCESS(status)) return status;
  // Gives the named device a descriptor that admits only the system and administrators.
  WdfDeviceInitAssignSDDLString(init, &SDDL_DEVOBJ_SYS_ALL_ADM_ALL);

  WDF_OBJECT_ATTRIBUTES attributes;
  WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, DeviceContext);
  // The slow and gated callbacks wait, which is allowed only below DISPATCH_LEVEL.
  attributes.ExecutionLevel = WdfExecutionLevelPassive;
  // Callbacks are serialised per queue, not across the device. With device scope, a callback
  // waiting at the gate would keep DefaultControl from running, and the gate could never be
  // opened.
  attributes.SynchronizationScope = WdfSynchronizationScopeQueue;
  WDFDEVICE device;
  status = WdfDeviceCreate(&init, &attributes, &device);
  if (!NT_SUCCESS(status)) return status;
  DeviceContext* ctx = GetDeviceContext(device);

  WDF_IO_QUEUE_CONFIG config;
  // The default queue receives reads, writes and controls; the queues below get only what is
  // forwarded to them.
  WDF_IO_QUEUE_CONFIG_INIT_DEFAULT_QUEUE(&config, WdfIoQueueDispatchParallel);
  config.PowerManaged = WdfTrue;
  config.EvtIoDeviceControl = DefaultControl;
  config.EvtIoRead = DefaultRead;
  config.EvtIoWrite = DefaultWrite;
  status = WdfIoQueueCreate(device, &config, WDF_NO_OBJECT_ATTRIBUTES, nullptr);
  if (!NT_SUCCESS(status)) return status;
  WDF_IO_QUEUE_CONFIG_INIT(&config, WdfIoQueueDispatchParallel);
  config.EvtIoDeviceControl = EchoControl;
  status = WdfIoQueueCreate(device, &config, WDF_NO_OBJECT_ATTRIBUTES, &ctx->echo);
  if (!NT_SUCCESS(status)) return status;
  WDF_IO_QUEUE_CONFIG_INIT(&config, WdfIoQueueDispatchSequential);
  config.EvtIoDeviceControl = SlowControl;
  status = WdfIoQueueCreate(device, &config, WDF_NO_OBJECT_ATTRIBUTES, &ctx->sequential);
  if (!NT_SUCCESS(status)) return status;
  WDF_IO_QUEUE_CONFIG_INIT(&config, WdfIoQueueDispatchSequential);
  config.EvtIoDeviceControl = GatedControl;
  status = WdfIoQueueCreate(device, &config, WDF_NO_OBJECT_ATTRIBUTES, &ctx->gated);
  if (!NT_SUCCESS(status)) return status;
  KeInitializeEvent(&ctx->gate, NotificationEvent, FALSE);
  // A manual queue calls no handler on arrival; requests stay until TakeParked retrieves them or
  // they are cancelled, and then ParkedCanceled must complete them.
  WDF_IO_QUEUE_CONFIG_INIT(&config, WdfIoQueueDispatchManual);
  config.EvtIoCanceledOnQueue = ParkedCanceled;
  status = WdfIoQueueCreate(device, &config, WDF_NO_OBJECT_ATTRIBUTES, &ctx->parked);
  if (!NT_SUCCESS(status)) return status;

  WDF_TIMER_CONFIG timer;
  WDF_TIMER_CONFIG_INIT_PERIODIC(&timer, TimerTick, 10000);
  // The device's callbacks are held to passive level while this timer fires at DISPATCH_LEVEL;
  // serialising the two would make WdfTimerCreate fail. TimerTick therefore uses interlocked
  // counting.
  timer.AutomaticSerialization = FALSE;
  WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
  // The parent ties the timer and the work item to the device's lifetime, and their callbacks find
  // the context through it. The same attributes serve both.
  attributes.ParentObject = device;
  status = WdfTimerCreate(&timer, &attributes, &ctx->timer);
  if (!NT_SUCCESS(status)) return status;
  WDF_WORKITEM_CONFIG work;
  WDF_WORKITEM_CONFIG_INIT(&work, WorkItemRun);
  status = WdfWorkItemCreate(&work, &attributes, &ctx->work);
  if (!NT_SUCCESS(status)) return status;

  DECLARE_CONST_UNICODE_STRING(link, u"\\??\\KmdfTest");
  status = WdfDeviceCreateSymbolicLink(device, &link);
  if (!NT_SUCCESS(status)) return status;
  status = WdfDeviceCreateDeviceInterface(device, &kmdftest::kDeviceInterface, nullptr);
  if (!NT_SUCCESS(status)) return status;
  kmdftest::DriverInterface iface{};
  iface.header.Size = sizeof iface;
  iface.header.Version = 1;
  // Handed back to each interface function, which casts it to WDFDEVICE; the two must agree.
  iface.header.Context = device;
  iface.header.InterfaceReference = InterfaceReference;
  iface.header.InterfaceDereference = InterfaceDereference;
  iface.Magic = InterfaceMagic;
  iface.Nothing = InterfaceNothing;
  WDF_QUERY_INTERFACE_CONFIG qi;
  // With no callback of its own, the driver leaves it to the framework to answer a query from this
  // structure.
  WDF_QUERY_INTERFACE_CONFIG_INIT(&qi, &iface.header, &kmdftest::kDriverInterface, nullptr);
  return WdfDeviceAddQueryInterface(device, &qi);
}

}  // namespace

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path) {
  WDF_DRIVER_CONFIG config;
  WDF_DRIVER_CONFIG_INIT(&config, DeviceAdd);
  // Memory the framework allocates for the driver carries the same tag as its own blocks, so a
  // count by tag can include both.
  config.DriverPoolTag = kTag;
  return WdfDriverCreate(driver, registry_path, WDF_NO_OBJECT_ATTRIBUTES, &config, WDF_NO_HANDLE);
}
