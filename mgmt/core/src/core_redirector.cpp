// The redirector: client requests handed to the monitor service by an inverted call and its
// answers handed back, with the deadlines that protect clients from a slow or absent service;
// and the change notification latch.
#include "core_driver.h"

namespace {

using namespace health_core;

// Both limits are in milliseconds and are compared with tick counts by way of MillisecondsPerTick.
// The first bounds how long one client request may wait in total, the second how long the service
// may stay silent before new requests are refused.
constexpr ULONG kForwardDeadlineMs = 30000;
constexpr ULONG kServiceAbsentMs = 60000;

// Fills the service's pickup request with a packet describing the client's request, then moves the
// client to ForwardedQueue to await the answer. On failure both requests still belong to the
// caller, which has to complete them.
NTSTATUS BuildPacket(WDFREQUEST pickup, WDFREQUEST client, PDEVICE_CONTEXT context) {
  WDF_REQUEST_PARAMETERS parameters;
  WDF_REQUEST_PARAMETERS_INIT(&parameters);
  WdfRequestGetParameters(client, &parameters);
  size_t input_length = parameters.Parameters.DeviceIoControl.InputBufferLength;
  size_t output_length = parameters.Parameters.DeviceIoControl.OutputBufferLength;
  PVOID input = nullptr;
  NTSTATUS status = STATUS_SUCCESS;
  if (input_length) {
    status = WdfRequestRetrieveInputBuffer(client, input_length, &input, nullptr);
    if (!NT_SUCCESS(status)) return status;
  }
  PVOID buffer = nullptr;
  // The pickup buffer must hold a whole packet, even though only the header and the copied input
  // are reported as returned.
  status = WdfRequestRetrieveOutputBuffer(pickup, kPacketSize, &buffer, nullptr);
  if (!NT_SUCCESS(status)) return status;
  auto packet = static_cast<ForwardedRequestPacket*>(buffer);
  // Input beyond kPacketDataMax is cut, and input_length tells the service the copied size, not
  // the client's original one.
  ULONG copied = static_cast<ULONG>(input_length < kPacketDataMax ? input_length : kPacketDataMax);
  packet->request_id = WdfObjectGet_REQUEST_CONTEXT(client)->RequestId;
  packet->zero = 0;
  packet->io_control_code = parameters.Parameters.DeviceIoControl.IoControlCode;
  packet->input_length = copied;
  packet->output_length =
      static_cast<ULONG>(output_length < kPacketDataMax ? output_length : kPacketDataMax);
  // The answer starts out as a failure with no data, so a packet sent back without being filled in
  // does not read as success.
  packet->status = static_cast<ULONG>(STATUS_UNSUCCESSFUL);
  packet->bytes_returned = 0;
  if (copied) RtlCopyMemory(packet->data, input, copied);
  WdfRequestSetInformation(pickup, kPacketHeaderSize + copied);
  // Forwarding comes last because the client may be completed by others once it is in the queue,
  // and its buffers must not be touched after that.
  return WdfRequestForwardToIoQueue(client, context->ForwardedQueue);
}

// Pairs the client with a waiting pickup request if there is one, and otherwise parks it until
// PickUpForwarded comes for it. STATUS_PENDING means the client now sits in a queue; with any
// other status the caller completes it.
NTSTATUS ForwardToService(PDEVICE_CONTEXT context, WDFREQUEST client) {
  LONGLONG now = CurrentTick();
  ULONG ms_per_tick = MillisecondsPerTick();
  // The deadline is set once and stays with the request when it moves from ParkedQueue to
  // ForwardedQueue, so parking uses up part of the same 30 seconds. With 15 ms per tick it lies
  // 2000 ticks ahead.
  WdfObjectGet_REQUEST_CONTEXT(client)->Deadline = now + kForwardDeadlineMs / ms_per_tick;
  WDFREQUEST pickup = nullptr;
  if (!NT_SUCCESS(WdfIoQueueRetrieveNextRequest(context->PickupQueue, &pickup))) {
    // With no pickup waiting, a service silent for over 60 seconds is taken as gone and the client
    // fails at once instead of waiting out its deadline. At 15 ms per tick that is more than 4000
    // ticks.
    if ((now - context->LastServiceTick) * ms_per_tick > kServiceAbsentMs) {
      return STATUS_PIPE_BROKEN;
    }
    NTSTATUS status = WdfRequestForwardToIoQueue(client, context->ParkedQueue);
    return NT_SUCCESS(status) ? STATUS_PENDING : status;
  }
  NTSTATUS status = BuildPacket(pickup, client, context);
  if (NT_SUCCESS(status)) {
    // The client is already in ForwardedQueue here, so an answer sent right after this completion
    // can find it. The byte count set by BuildPacket is kept.
    WdfRequestComplete(pickup, STATUS_SUCCESS);
    context->LastServiceTick = CurrentTick();
    return STATUS_PENDING;
  }
  WdfRequestCompleteWithInformation(pickup, STATUS_UNSUCCESSFUL, 0);
  return status;
}

// The other half of the inverted call: the service's request takes a parked client if there is
// one, or waits in PickupQueue for the next. Merely asking counts as a sign of life.
NTSTATUS PickUpForwarded(PDEVICE_CONTEXT context, WDFREQUEST pickup) {
  context->LastServiceTick = CurrentTick();
  WDFREQUEST client = nullptr;
  if (!NT_SUCCESS(WdfIoQueueRetrieveNextRequest(context->ParkedQueue, &client))) {
    NTSTATUS status = WdfRequestForwardToIoQueue(pickup, context->PickupQueue);
    return NT_SUCCESS(status) ? STATUS_PENDING : status;
  }
  NTSTATUS status = BuildPacket(pickup, client, context);
  // The client was taken off ParkedQueue and has no other owner now, so it must be completed here.
  // The pickup request is completed by the caller with the returned status.
  if (!NT_SUCCESS(status)) WdfRequestComplete(client, STATUS_UNSUCCESSFUL);
  return status;
}

// Walks a manual queue from its head; `take` decides on each request. A request that left the
// queue under the walk restarts it. Returns the request taken, if any.
template <typename Take>
WDFREQUEST ScanQueue(WDFQUEUE queue, Take take, BOOLEAN take_all, ULONG* taken_count) {
  WDFREQUEST previous = nullptr;
  for (;;) {
    WDFREQUEST found = nullptr;
    NTSTATUS status = WdfIoQueueFindRequest(queue, previous, nullptr, nullptr, &found);
    // WdfIoQueueFindRequest returns its request with a reference, which keeps the handle valid as
    // the starting point of the next search. It is dropped once that search is done.
    if (previous) WdfObjectDereference(previous);
    previous = nullptr;
    if (status == STATUS_NOT_FOUND) continue;  // the request just left: from the head again
    if (!NT_SUCCESS(status)) return nullptr;
    if (take(found)) {
      WDFREQUEST request = nullptr;
      // Finding a request does not give ownership; only this call takes it out of the queue. If it
      // was cancelled or taken in between, the walk starts again from the head.
      status = WdfIoQueueRetrieveFoundRequest(queue, found, &request);
      WdfObjectDereference(found);
      if (status == STATUS_NOT_FOUND) continue;
      if (!NT_SUCCESS(status)) return nullptr;
      if (!take_all) return request;
      WdfRequestComplete(request, STATUS_PIPE_BROKEN);
      if (taken_count) ++*taken_count;
      continue;
    }
    previous = found;
  }
}

// Returns the client as owned by the caller, who must complete it, or null when the id is not
// queued, for instance because the request was cancelled or purged.
WDFREQUEST FindForwardedRequest(WDFQUEUE queue, ULONG id) {
  return ScanQueue(
      queue, [id](WDFREQUEST r) { return WdfObjectGet_REQUEST_CONTEXT(r)->RequestId == id; }, FALSE,
      nullptr);
}

// Completes every request whose deadline has been reached with STATUS_PIPE_BROKEN and returns how
// many. The time is read once, so the whole walk judges against the same tick.
ULONG PurgeExpired(WDFQUEUE queue) {
  LONGLONG now = CurrentTick();
  ULONG count = 0;
  ScanQueue(
      queue, [now](WDFREQUEST r) { return WdfObjectGet_REQUEST_CONTEXT(r)->Deadline <= now; }, TRUE,
      &count);
  return count;
}

// Takes the service's filled-in packet, finds the client by request id and completes it with the
// packet's status and data. The returned status is for the service's own request; an answer that
// comes after the client has gone gets STATUS_INVALID_PARAMETER.
NTSTATUS CompleteForwarded(PDEVICE_CONTEXT context, WDFREQUEST completion) {
  context->LastServiceTick = CurrentTick();
  PVOID buffer = nullptr;
  NTSTATUS status = WdfRequestRetrieveInputBuffer(completion, kPacketSize, &buffer, nullptr);
  if (!NT_SUCCESS(status)) return status;
  auto packet = static_cast<ForwardedRequestPacket*>(buffer);
  WDFREQUEST client = FindForwardedRequest(context->ForwardedQueue, packet->request_id);
  if (!client) return STATUS_INVALID_PARAMETER;
  WDF_REQUEST_PARAMETERS parameters;
  WDF_REQUEST_PARAMETERS_INIT(&parameters);
  WdfRequestGetParameters(client, &parameters);
  size_t output_length = parameters.Parameters.DeviceIoControl.OutputBufferLength;
  ULONG limit = static_cast<ULONG>(output_length < kPacketDataMax ? output_length : kPacketDataMax);
  // The count comes from the service, so it is held to both the client's buffer and the packet's
  // data area. A claim of 500 bytes against a 100-byte client buffer copies 100.
  if (packet->bytes_returned > limit) packet->bytes_returned = limit;
  ULONG count = packet->bytes_returned;
  if (count) {
    PVOID output = nullptr;
    status = WdfRequestRetrieveOutputBuffer(client, count, &output, nullptr);
    if (!NT_SUCCESS(status)) {
      // FindForwardedRequest has already removed the client from its queue, so returning without
      // completing it would leave it hanging.
      WdfRequestComplete(client, STATUS_UNSUCCESSFUL);
      return status;
    }
    RtlCopyMemory(output, packet->data, count);
  }
  WdfRequestCompleteWithInformation(client, static_cast<NTSTATUS>(packet->status), count);
  return STATUS_SUCCESS;
}

// Writes "ZKHSTS" for an enable or disable of the recovery timer; a clean write makes the next
// heartbeat read the configuration anew.
void WriteRecoveryStatus(PDEVICE_CONTEXT context, char value) {
  UCHAR byte = static_cast<UCHAR>(value);
  ULONG stored = 0;
  // A nonzero starting value means the write counts as clean only if the call itself stores 0
  // here.
  UCHAR status_byte = 0x88;
  if (NT_SUCCESS(WriteRomVariable("ZKHSTS", &byte, 1, &stored, &status_byte)) && status_byte == 0) {
    context->HeartbeatReset = 1;
  }
}

// Clears up to 20 bytes of a waiter's output and returns the number cleared: 8 for an 8-byte
// buffer, 20 for a 64-byte one. On failure the count is 0 and the caller finds the reason in
// status.
ULONG ZeroWaiterBytes(WDFREQUEST request, NTSTATUS* status) {
  PVOID buffer = nullptr;
  size_t length = 0;
  *status = WdfRequestRetrieveOutputBuffer(request, 0, &buffer, &length);
  if (!NT_SUCCESS(*status)) return 0;
  ULONG count = static_cast<ULONG>(length < 20 ? length : 20);
  if (buffer && count) RtlZeroMemory(buffer, count);
  return count;
}

NTSTATUS WaitForChange(PDEVICE_CONTEXT context, WDFREQUEST request) {
  // A change signalled while nobody waited is delivered at once, and the latch is cleared only
  // after the buffer was prepared.
  if (context->ChangePending) {
    NTSTATUS status = STATUS_SUCCESS;
    ULONG count = ZeroWaiterBytes(request, &status);
    if (!NT_SUCCESS(status)) return status;  // the latch stays set
    WdfRequestSetInformation(request, count);
    context->ChangePending = 0;
    return STATUS_SUCCESS;
  }
  WDFREQUEST held = nullptr;
  // Only one waiter is held at a time, and a second is refused. The search returns a reference but
  // does not remove the request, so the reference is dropped.
  if (NT_SUCCESS(WdfIoQueueFindRequest(context->WaiterQueue, nullptr, nullptr, nullptr, &held))) {
    WdfObjectDereference(held);
    return STATUS_INVALID_DEVICE_REQUEST;
  }
  NTSTATUS status = WdfRequestForwardToIoQueue(request, context->WaiterQueue);
  return NT_SUCCESS(status) ? STATUS_PENDING : status;
}

// Wakes the held waiter, if any. Without one it succeeds and leaves the latch as it was, so a
// change latched beforehand is kept for the next WaitForChange.
NTSTATUS SignalChange(PDEVICE_CONTEXT context) {
  WDFREQUEST waiter = nullptr;
  if (!NT_SUCCESS(WdfIoQueueRetrieveNextRequest(context->WaiterQueue, &waiter))) {
    return STATUS_SUCCESS;
  }
  NTSTATUS status = STATUS_SUCCESS;
  ULONG count = ZeroWaiterBytes(waiter, &status);
  // If the waiter's buffer could not be reached, the latch stays set, although the waiter is still
  // completed with success and a count of 0.
  if (NT_SUCCESS(status)) context->ChangePending = 0;
  WdfRequestCompleteWithInformation(waiter, STATUS_SUCCESS, count);
  return STATUS_SUCCESS;
}

}  // namespace

void HandleRedirectorRequest(WDFQUEUE Queue, WDFREQUEST Request, size_t, size_t,
                             ULONG IoControlCode) {
  PDEVICE_CONTEXT context = WdfObjectGet_DEVICE_CONTEXT(WdfIoQueueGetDevice(Queue));
  NTSTATUS status;
  switch (IoControlCode) {
    case kIoctlCoreGetForwardedRequest:
      status = PickUpForwarded(context, Request);
      break;
    case kIoctlCoreCompleteForwardedRequest:
      status = CompleteForwarded(context, Request);
      break;
    case kIoctlHealthDisableWdr:
      // The recovery variable is written only when the heartbeat is in the state this request
      // would change. The request goes on to the service whether or not the write was made or
      // succeeded.
      if (context->HeartbeatState == kHeartbeatArmed) WriteRecoveryStatus(context, '0');
      status = ForwardToService(context, Request);
      break;
    case kIoctlHealthEnableWdr:
      if (context->HeartbeatState == kHeartbeatConfigured) WriteRecoveryStatus(context, '1');
      status = ForwardToService(context, Request);
      break;
    default:
      status = ForwardToService(context, Request);
      break;
  }
  // STATUS_PENDING marks a request that was handed to a queue and is no longer ours to complete.
  if (status != STATUS_PENDING) WdfRequestComplete(Request, status);
}

void HandleNotifyRequest(WDFQUEUE Queue, WDFREQUEST Request, size_t, size_t, ULONG IoControlCode) {
  PDEVICE_CONTEXT context = WdfObjectGet_DEVICE_CONTEXT(WdfIoQueueGetDevice(Queue));
  NTSTATUS status;
  switch (IoControlCode) {
    case kIoctlHealthWaitChange:
      status = WaitForChange(context, Request);
      break;
    case kIoctlHealthSignalChange:
      status = SignalChange(context);
      break;
    case kIoctlCoreSignalDataChanged:
      // The latch is set before signalling, so the change outlasts the call if nobody is waiting.
      // kIoctlHealthSignalChange skips this step and only wakes a waiter already held.
      context->ChangePending = 1;
      status = SignalChange(context);
      break;
    default:
      status = STATUS_INVALID_DEVICE_REQUEST;
      break;
  }
  if (status != STATUS_PENDING) WdfRequestComplete(Request, status);
}

// Expires clients in both places they can wait: parked before a pickup and forwarded awaiting an
// answer. PickupQueue is left alone, since the service's pickup requests carry no deadline.
void PurgeTimerFunc(WDFTIMER Timer) {
  PDEVICE_CONTEXT context =
      WdfObjectGet_DEVICE_CONTEXT(static_cast<WDFDEVICE>(WdfTimerGetParentObject(Timer)));
  PurgeExpired(context->ParkedQueue);
  PurgeExpired(context->ForwardedQueue);
}
