// The channel client library of the passive road: channel records, the device-I/O state of the
// channel driver's device with its plug-and-play handling, the open sequence, time-outs,
// retries, reconnection and the normalisation of status codes.
#include "core_driver.h"

#include "core_bytes.h"

#include "chif_channel.h"

#define CHANNEL_POOL_TAG 0x66696863UL  // "chif" in memory
#define STATE_POOL_TAG 0x6F497644UL    // "DvIo" in memory

namespace {

// Stored in Magic by CreateChannel. CheckChannel and CloseChannel refuse a record that holds
// another value.
constexpr ULONG kChannelMagic = 0x6E616843;  // "Chan" in memory
// Written by CloseChannel just before the memory goes back to the pool. It must differ from
// kChannelMagic.
constexpr ULONG kFreedMagic = 0xDEADBEEF;
constexpr ACCESS_MASK kEventAllAccess = 0x1F0003;
constexpr ULONG kWriteTimeoutMs = 30000;
// Channel codes that Normalise hands out. Only busy, 38 and 1 change how a channel goes on; the
// others just travel beside the status.
enum : ULONG { kCodeBusy = 20, kCodeNoData = 21, kCodeNoState = 39 };

// The device half of a channel. The plug-and-play callbacks keep Link and the flags up to date,
// and StateIo opens the device from Link when a request first needs it. One CHANNEL_RECORD owns
// the state, and FreeChannelState ends it. There is a single IoStatus and a single event, so
// callers must not let two requests on one state overlap.
struct CHANNEL_STATE {
  KMUTEX Mutex;
  GUID WatchedClass;
  // Set first in FreeChannelState, so that the interface callback stops touching Link during
  // teardown.
  UCHAR Closing;
  PVOID ArrivalRegistration;
  // Set at query-remove and cleared only when the removal is cancelled. While it is set, StateIo
  // does not open the device.
  UCHAR RemovalPending;
  IO_STATUS_BLOCK IoStatus;
  HANDLE EventHandle;
  PKEVENT Event;
  UNICODE_STRING Link;
  HANDLE FileHandle;
  // A counted reference of its own beside the handle. The target-change registration and the
  // cancelling of a timed-out request both need the object.
  PFILE_OBJECT FileObject;
  PVOID TargetRegistration;
  // Set once an open handle has been closed, and not cleared again. Such a state is not reopened:
  // StateIo answers STATUS_FILE_INVALID, and the record replaces the whole state.
  UCHAR Closed;
  UCHAR Opened;
};

}  // namespace

// What callers hold. CreateChannel fills in the settings without touching the device. State stays
// null until the first exchange connects, and becomes null again when the device is lost.
struct CHANNEL_RECORD {
  ULONG Magic;
  // The counts, sizes and option go to the device each time a new state is opened, so a change
  // made later has no effect on a state that is already open.
  ULONG SendCount, SendSize, ReceiveCount, ReceiveSize, Option, ReadTimeoutMs;
  CHANNEL_STATE* State;
  // While nonzero, ChannelAttempt refuses to send. Only a successful ChannelConnect clears it.
  ULONG NeedsReset;
  LIST_ENTRY Links;
};

namespace {

// Links the records from CreateChannel until CloseChannel, so that ShutdownChannelLibrary can find
// those still open.
LIST_ENTRY g_channels;
KSPIN_LOCK g_channels_lock;
PDRIVER_OBJECT g_driver_object = nullptr;
// Zero means the library is down. Increments past the first set nothing up, and one
// ShutdownChannelLibrary call returns the count to zero whatever it was.
LONG g_init_count = 0;

// A negative delay is relative and counted in 100 ns units: 50 ms becomes -500000. The caller has
// to run at an IRQL that allows waiting.
void Wait(ULONG ms) {
  LARGE_INTEGER delay;
  delay.QuadPart = -static_cast<LONGLONG>(ms) * 10000;
  KeDelayExecutionThread(KernelMode, FALSE, &delay);
}

// The channel code of an I/O status, and the status the channel layer answers for it.
struct Normalised {
  ULONG code;
  NTSTATUS status;
};
// Many statuses fold into few, and the folding steers the retry: whatever becomes
// STATUS_PIPE_BROKEN or STATUS_DEVICE_BUSY makes ExchangeOverChannel try a second time. The cast
// to ULONG lets the case labels be written as plain hexadecimal values.
Normalised Normalise(NTSTATUS status) {
  switch (static_cast<ULONG>(status)) {
    case 0:
      return {0, STATUS_SUCCESS};
    // 0x102 passes NT_SUCCESS, yet here it becomes an error. 0xC0000120 is the status of a
    // cancelled request, which is how a time-out in StateIo normally ends.
    case 0x102:
    case 0xC00000B5:
    case 0xC0000120:
      return {34, STATUS_IO_TIMEOUT};
    case 0x80000006:
      return {12, static_cast<NTSTATUS>(0x80000006)};
    case 0x80000011:
      return {kCodeBusy, STATUS_DEVICE_BUSY};
    case 0xC000000D:
      return {kCodeNoState, STATUS_INVALID_PARAMETER};
    // StateIo answers these two itself when there is no device to open or the device was closed
    // earlier. Code 1 makes NormaliseOnChannel drop the state.
    case 0xC000000F:
    case 0xC0000098:
      return {1, STATUS_NO_SUCH_FILE};
    case 0xC0000011:
    case 0xC00000D9:
      return {kCodeNoData, static_cast<NTSTATUS>(0xC00000D9)};
    case 0xC0000017:
    case 0xC000009A:
      return {3, STATUS_NO_MEMORY};
    case 0xC0000022:
      return {24, STATUS_ACCESS_DENIED};
    // A device that is not ready is treated like a broken pipe, and therefore gets a reconnect and
    // a second attempt.
    case 0xC00000A3:
    case 0xC000014B:
      return {38, STATUS_PIPE_BROKEN};
    case 0xC00000BB:
      return {31, STATUS_NOT_SUPPORTED};
    case 0xC00000C1:
      return {6, static_cast<NTSTATUS>(0xC00000C1)};
    case 0xC0000148:
      return {11, static_cast<NTSTATUS>(0xC0000148)};
    // Any status not listed loses its detail here, success codes other than 0 included.
    default:
      return {41, STATUS_UNSUCCESSFUL};
  }
}

void FreeChannelState(CHANNEL_STATE* State);

// Applies what a normalised status does to the channel and answers the channel's status.
NTSTATUS NormaliseOnChannel(CHANNEL_RECORD* Record, NTSTATUS status) {
  Normalised n = Normalise(status);
  if (n.code == kCodeBusy || n.code == 38) Record->NeedsReset = 1;
  // A state whose device is gone cannot be used again, so it is dropped at once.
  // STATUS_NO_SUCH_FILE is not retried by ExchangeOverChannel: the current request fails, and the
  // next one finds NeedsReset set and opens a fresh state.
  if (n.code == 1 && Record->State) {
    FreeChannelState(Record->State);
    Record->State = nullptr;
    Record->NeedsReset = 1;
  }
  return n.status;
}

// Harmless to repeat, since each pointer is cleared as it is released. Unregister is FALSE for a
// query-remove, because the registration must survive to deliver the later cancelled or complete
// notification.
void CloseChannelDevice(CHANNEL_STATE* State, BOOLEAN Unregister) {
  KeWaitForSingleObject(&State->Mutex, Executive, KernelMode, FALSE, nullptr);
  if (Unregister && State->TargetRegistration) {
    IoUnregisterPlugPlayNotificationEx(State->TargetRegistration);
    State->TargetRegistration = nullptr;
  }
  if (State->FileObject) ObDereferenceObject(State->FileObject);
  State->FileObject = nullptr;
  if (State->FileHandle) {
    ZwClose(State->FileHandle);
    State->FileHandle = nullptr;
    State->Closed = TRUE;
  }
  KeReleaseMutex(&State->Mutex, FALSE);
}

// Always answers success, so it does not veto a removal. On query-remove both the handle and the
// reference must go, or they would hold the device in place. A cancelled removal does not reopen
// anything: Closed is still set, so the next request gets STATUS_FILE_INVALID and the state is
// replaced.
NTSTATUS OnChannelTargetChange(PVOID NotificationStructure, PVOID Context) {
  auto state = static_cast<CHANNEL_STATE*>(Context);
  auto note = static_cast<PTARGET_DEVICE_REMOVAL_NOTIFICATION>(NotificationStructure);
  if (IsEqualGUID(note->Event, GUID_TARGET_DEVICE_QUERY_REMOVE)) {
    state->RemovalPending = TRUE;
    CloseChannelDevice(state, FALSE);
  } else if (IsEqualGUID(note->Event, GUID_TARGET_DEVICE_REMOVE_COMPLETE)) {
    CloseChannelDevice(state, TRUE);
  } else if (IsEqualGUID(note->Event, GUID_TARGET_DEVICE_REMOVE_CANCELLED)) {
    state->RemovalPending = FALSE;
  }
  return STATUS_SUCCESS;
}

// Clearing the whole string matters: a null Buffer is the sign that no device is known, and it
// makes a second call do nothing.
void FreeLinkCopy(CHANNEL_STATE* State) {
  if (State->Link.Buffer) ExFreePoolWithTag(State->Link.Buffer, STATE_POOL_TAG);
  State->Link = {};
}

// Keeps the first interface that arrives and ignores later ones until that same link is removed.
// For example, with A stored, the arrival of B changes nothing and the removal of B leaves A in
// place.
NTSTATUS OnChannelInterfaceChange(PVOID NotificationStructure, PVOID Context) {
  auto state = static_cast<CHANNEL_STATE*>(Context);
  auto note = static_cast<PDEVICE_INTERFACE_CHANGE_NOTIFICATION>(NotificationStructure);
  if (state->Closing || !IsEqualGUID(note->InterfaceClassGuid, state->WatchedClass)) {
    return STATUS_SUCCESS;
  }
  if (IsEqualGUID(note->Event, GUID_DEVICE_INTERFACE_ARRIVAL)) {
    if (state->Link.Buffer) return STATUS_SUCCESS;
    if (!CopyLink(note->SymbolicLinkName, STATE_POOL_TAG, &state->Link)) return STATUS_SUCCESS;
  } else if (IsEqualGUID(note->Event, GUID_DEVICE_INTERFACE_REMOVAL)) {
    if (state->Link.Buffer && RtlEqualUnicodeString(&state->Link, note->SymbolicLinkName, TRUE)) {
      FreeLinkCopy(state);
    }
  }
  return STATUS_SUCCESS;
}

// Under the state's mutex.
NTSTATUS OpenChannelDevice(CHANNEL_STATE* State) {
  if (State->FileObject) ObDereferenceObject(State->FileObject);
  if (State->FileHandle) ZwClose(State->FileHandle);
  State->FileObject = nullptr;
  State->FileHandle = nullptr;
  OBJECT_ATTRIBUTES attributes;
  // A kernel handle stays valid in whatever process context a later request runs.
  InitializeObjectAttributes(&attributes, &State->Link, OBJ_KERNEL_HANDLE | OBJ_CASE_INSENSITIVE,
                             nullptr, nullptr);
  IO_STATUS_BLOCK io_status = {};
  // No synchronous option is given, so requests on this handle may return STATUS_PENDING. StateIo
  // relies on that to apply its time-outs.
  NTSTATUS status = ZwCreateFile(&State->FileHandle, GENERIC_ALL, &attributes, &io_status, nullptr,
                                 FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 FILE_OPEN, FILE_NON_DIRECTORY_FILE, nullptr, 0);
  if (NT_SUCCESS(status)) {
    status = ObReferenceObjectByHandle(State->FileHandle, 0, nullptr, KernelMode,
                                       reinterpret_cast<PVOID*>(&State->FileObject), nullptr);
  }
  if (NT_SUCCESS(status)) {
    status = IoRegisterPlugPlayNotification(EventCategoryTargetDeviceChange, 0, State->FileObject,
                                            g_driver_object, OnChannelTargetChange, State,
                                            &State->TargetRegistration);
  }
  if (!NT_SUCCESS(status)) {
    if (State->FileObject) ObDereferenceObject(State->FileObject);
    if (State->FileHandle) ZwClose(State->FileHandle);
    State->FileObject = nullptr;
    State->FileHandle = nullptr;
    return status;
  }
  State->Opened = TRUE;
  return STATUS_SUCCESS;
}

enum class IoKind { kRead, kWrite, kControl };

// One read, write or control request on the channel device; the bytes moved on success.
NTSTATUS StateIo(CHANNEL_STATE* State, IoKind kind, ULONG code, PVOID buffer, ULONG length,
                 LONGLONG timeout_ms, PULONG moved) {
  *moved = 0;
  KeWaitForSingleObject(&State->Mutex, Executive, KernelMode, FALSE, nullptr);
  NTSTATUS status = STATUS_SUCCESS;
  // The order of the tests decides the answer: no link or a pending removal comes first, then a
  // device closed earlier, and only an unused state gets as far as opening.
  if (!State->FileHandle) {
    if (!State->Link.Buffer || State->RemovalPending) {
      status = STATUS_NO_SUCH_FILE;
    } else if (State->Closed) {
      status = STATUS_FILE_INVALID;
    } else {
      status = OpenChannelDevice(State);
    }
  }
  if (!NT_SUCCESS(status)) {
    KeReleaseMutex(&State->Mutex, FALSE);
    return status;
  }
  // A notification event stays signalled after the previous request until it is cleared.
  ZwClearEvent(State->EventHandle);
  // An asynchronous handle keeps no file position, so reads and writes pass an explicit offset,
  // here always 0.
  LARGE_INTEGER offset = {};
  if (kind == IoKind::kRead) {
    status = ZwReadFile(State->FileHandle, State->EventHandle, nullptr, nullptr, &State->IoStatus,
                        buffer, length, &offset, nullptr);
  } else if (kind == IoKind::kWrite) {
    status = ZwWriteFile(State->FileHandle, State->EventHandle, nullptr, nullptr, &State->IoStatus,
                         buffer, length, &offset, nullptr);
  } else {
    // Input only: the control codes used here have no output buffer.
    status = ZwDeviceIoControlFile(State->FileHandle, State->EventHandle, nullptr, nullptr,
                                   &State->IoStatus, code, buffer, length, nullptr, 0);
  }
  PFILE_OBJECT file = State->FileObject;
  KeReleaseMutex(&State->Mutex, FALSE);
  if (status == STATUS_PENDING) {
    LARGE_INTEGER wait;
    // Relative time in 100 ns units: 30000 ms becomes -300000000. A negative timeout_ms passes a
    // null pointer instead, which waits without limit.
    wait.QuadPart = -timeout_ms * 10000;
    NTSTATUS waited =
        ZwWaitForSingleObject(State->EventHandle, FALSE, timeout_ms >= 0 ? &wait : nullptr);
    if (waited == STATUS_TIMEOUT) {
      KeWaitForSingleObject(&State->Mutex, Executive, KernelMode, FALSE, nullptr);
      if (file) IoCancelFileIo(file);
      KeReleaseMutex(&State->Mutex, FALSE);
      // Cancelling only asks for the end of the request. Until it has completed, the system may
      // still write the caller's buffer and IoStatus, so this second wait has no limit. If the
      // request finished just before the cancel took hold, its real status is used and counts as a
      // success.
      ZwWaitForSingleObject(State->EventHandle, FALSE, nullptr);
    }
    status = State->IoStatus.Status;
  } else if (NT_SUCCESS(status)) {
    status = State->IoStatus.Status;
  }
  if (NT_SUCCESS(status)) *moved = static_cast<ULONG>(State->IoStatus.Information);
  return status;
}

// The order counts: Closing silences the interface callback, the device is closed, and the
// callback is unregistered before Link and the state it works on are freed. It copes with a
// half-built state because each member is tested first. The caller must clear its own pointer to
// the state.
void FreeChannelState(CHANNEL_STATE* State) {
  State->Closing = TRUE;
  CloseChannelDevice(State, TRUE);
  if (State->ArrivalRegistration) IoUnregisterPlugPlayNotificationEx(State->ArrivalRegistration);
  if (State->EventHandle) ZwClose(State->EventHandle);
  FreeLinkCopy(State);
  ExFreePoolWithTag(State, STATE_POOL_TAG);
}

// Builds the state, then sends option, queue sizes and connect, in that order. On failure
// everything is undone, Out stays null and the status comes back normalised.
NTSTATUS OpenChannelState(CHANNEL_RECORD* Record, CHANNEL_STATE** Out) {
  *Out = nullptr;
  // The mutex inside has to live in nonpaged memory.
  auto state = static_cast<CHANNEL_STATE*>(
      ExAllocatePoolWithTag(NonPagedPool, sizeof(CHANNEL_STATE), STATE_POOL_TAG));
  if (!state) return STATUS_INSUFFICIENT_RESOURCES;
  RtlZeroMemory(state, sizeof(*state));
  KeInitializeMutex(&state->Mutex, 0);
  state->WatchedClass = kChifInterfaceClass;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, nullptr, OBJ_KERNEL_HANDLE, nullptr, nullptr);
  NTSTATUS status =
      ZwCreateEvent(&state->EventHandle, kEventAllAccess, &attributes, NotificationEvent, FALSE);
  if (!NT_SUCCESS(status)) {
    ExFreePoolWithTag(state, STATE_POOL_TAG);
    return STATUS_UNSUCCESSFUL;
  }
  // Existing interfaces are reported during the registration itself, so Link is already filled for
  // the control requests below if a device is present. If none is, the first StateIo answers
  // STATUS_NO_SUCH_FILE.
  status = IoRegisterPlugPlayNotification(
      EventCategoryDeviceInterfaceChange, PNPNOTIFY_DEVICE_INTERFACE_INCLUDE_EXISTING_INTERFACES,
      &state->WatchedClass, g_driver_object, OnChannelInterfaceChange, state,
      &state->ArrivalRegistration);
  ULONG moved = 0;
  chif::QueueConfiguration queues = {Record->SendCount, Record->SendSize, Record->ReceiveCount,
                                     Record->ReceiveSize};
  ULONG option = Record->Option;
  // The first request of the new state, so it also opens the device.
  if (NT_SUCCESS(status)) {
    status = StateIo(state, IoKind::kControl, chif::kIoctlSetChannelOption, &option, sizeof(option),
                     -1, &moved);
  }
  if (NT_SUCCESS(status)) {
    status = StateIo(state, IoKind::kControl, chif::kIoctlConfigureQueues, &queues, sizeof(queues),
                     -1, &moved);
  }
  if (NT_SUCCESS(status)) {
    status = StateIo(state, IoKind::kControl, chif::kIoctlConnect, nullptr, 0, -1, &moved);
  }
  if (!NT_SUCCESS(status)) {
    FreeChannelState(state);
    return Normalise(status).status;
  }
  *Out = state;
  return STATUS_SUCCESS;
}

// Tries the cheap way first, a reset on the open device. If that fails, or there is no state, it
// opens a new one. On failure the state is null, so a later call starts from the beginning.
NTSTATUS ChannelConnect(CHANNEL_RECORD* Record) {
  BOOLEAN connected = FALSE;
  ULONG moved = 0;
  if (Record->State) {
    if (NT_SUCCESS(
            StateIo(Record->State, IoKind::kControl, chif::kIoctlReset, nullptr, 0, -1, &moved))) {
      connected = TRUE;
    } else {
      FreeChannelState(Record->State);
      Record->State = nullptr;
      Wait(100);
    }
  }
  if (!connected) {
    NTSTATUS status = OpenChannelState(Record, &Record->State);
    if (!NT_SUCCESS(status)) return status;
  }
  // Answers that still come in during this pause are caught by the drain below.
  Wait(100);
  UCHAR stale[8];
  // Throws away up to eight leftover answers so that they are not taken for replies to the next
  // request. With a time-out of 0, a read that finds nothing is cancelled immediately and ends the
  // loop.
  for (int i = 0; i < 8; ++i) {
    NTSTATUS status = StateIo(Record->State, IoKind::kRead, 0, stale, sizeof(stale), 0, &moved);
    if (!NT_SUCCESS(status) || moved == 0) break;
  }
  Record->NeedsReset = 0;
  return STATUS_SUCCESS;
}

// Sends one packet and reads until its answer comes. Bytes 0 and 1 of a packet hold its length,
// and bytes 2 and 3 hold the number that pairs request and answer. Answer must have room for
// kIpmiBufferSize bytes.
NTSTATUS ChannelExchange(CHANNEL_RECORD* Record, const UCHAR* Request, PUCHAR Answer) {
  if (!Record->State) return STATUS_PIPE_BROKEN;
  ULONG moved = 0;
  NTSTATUS status = STATUS_SUCCESS;
  // Only a busy device is tried again: eleven writes with ten pauses of 50 ms, so 500 ms of
  // waiting beside the writes themselves. Success or another error leaves the loop.
  for (int attempt = 0; attempt < 11; ++attempt) {
    if (attempt) Wait(50);
    status = StateIo(Record->State, IoKind::kWrite, 0, const_cast<PUCHAR>(Request), GetU16(Request),
                     kWriteTimeoutMs, &moved);
    if (Normalise(status).code != kCodeBusy) break;
  }
  status = NormaliseOnChannel(Record, status);
  if (!NT_SUCCESS(status)) return status;
  // The read time-out applies to each of the five reads anew.
  for (int read = 0; read < 5; ++read) {
    if (!Record->State) return STATUS_PIPE_BROKEN;
    status = StateIo(Record->State, IoKind::kRead, 0, Answer, kIpmiBufferSize,
                     Record->ReadTimeoutMs, &moved);
    // A read that succeeds with no bytes is turned into the no-data error, which is returned
    // without a reconnect.
    if (NT_SUCCESS(status) && moved == 0) status = static_cast<NTSTATUS>(0xC00000D9);
    if (!NT_SUCCESS(status)) return NormaliseOnChannel(Record, status);
    // The fields at offsets 0, 2 and 4 are read below, so a shorter packet cannot be judged.
    if (moved < 8) return STATUS_DATA_ERROR;
    if (GetU16(Answer + 2) != GetU16(Request + 2)) continue;  // a late answer
    USHORT length = GetU16(Answer);
    if (length > kIpmiBufferSize) return STATUS_BUFFER_TOO_SMALL;
    if (moved >= length) return STATUS_SUCCESS;
    // A packet shorter than its own length field is accepted only with the marker at offset 4. If
    // the field says 64 and 40 bytes were read, the field is rewritten to 40 so that the caller
    // does not use the other 24.
    if (GetU16(Answer + 4) != chif::kIpmiShortReplyMarker) return STATUS_DATA_ERROR;
    // Complete under the marker: only the bytes read count.
    PutU16(Answer, static_cast<USHORT>(moved));
    return STATUS_SUCCESS;
  }
  // Five answers to other requests mean the two sides are out of step. This status makes
  // ExchangeOverChannel reset the channel and send again.
  Record->NeedsReset = 1;
  return STATUS_PIPE_BROKEN;
}

// Refusing with STATUS_PIPE_BROKEN, before anything is sent, leaves the reset to
// ExchangeOverChannel.
NTSTATUS ChannelAttempt(CHANNEL_RECORD* Record, const UCHAR* Request, PUCHAR Answer) {
  if (Record->NeedsReset) return STATUS_PIPE_BROKEN;
  if (!Record->State) {
    NTSTATUS status = ChannelConnect(Record);
    if (!NT_SUCCESS(status)) return status;
  }
  return ChannelExchange(Record, Request, Answer);
}

NTSTATUS CheckChannel(CHANNEL_RECORD* Record) {
  if (g_init_count == 0) return STATUS_DEVICE_NOT_READY;
  if (!Record || Record->Magic != kChannelMagic) return STATUS_INVALID_PARAMETER;
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS InitChannelLibrary(PDRIVER_OBJECT DriverObject) {
  if (InterlockedIncrement(&g_init_count) == 1) {
    g_driver_object = DriverObject;
    InitializeListHead(&g_channels);
    KeInitializeSpinLock(&g_channels_lock);
  }
  return STATUS_SUCCESS;
}

// Each round takes the head under the lock but closes it outside, because CloseChannel takes the
// same lock and its work needs an IRQL that allows waiting. CloseChannel unlinks the record, so
// the loop ends. Records still held by callers are invalid afterwards.
void ShutdownChannelLibrary() {
  if (g_init_count == 0) return;
  for (;;) {
    KIRQL irql;
    KeAcquireSpinLock(&g_channels_lock, &irql);
    CHANNEL_RECORD* record = IsListEmpty(&g_channels)
                                 ? nullptr
                                 : CONTAINING_RECORD(g_channels.Flink, CHANNEL_RECORD, Links);
    KeReleaseSpinLock(&g_channels_lock, irql);
    if (!record) break;
    CloseChannel(record);
  }
  g_init_count = 0;
}

BOOLEAN ChannelLibraryReady() {
  return g_init_count != 0;
}

NTSTATUS CreateChannel(CHANNEL_RECORD** Record) {
  *Record = nullptr;
  if (g_init_count == 0) return STATUS_DEVICE_NOT_READY;
  auto record = static_cast<CHANNEL_RECORD*>(
      ExAllocatePoolWithTag(NonPagedPool, sizeof(CHANNEL_RECORD), CHANNEL_POOL_TAG));
  if (!record) return STATUS_NO_MEMORY;
  RtlZeroMemory(record, sizeof(*record));
  record->Magic = kChannelMagic;
  record->SendCount = 2;
  record->SendSize = 4096;
  record->ReceiveCount = 2;
  record->ReceiveSize = 4096;
  record->Option = 0;
  record->ReadTimeoutMs = 10000;
  KIRQL irql;
  KeAcquireSpinLock(&g_channels_lock, &irql);
  InsertHeadList(&g_channels, &record->Links);
  KeReleaseSpinLock(&g_channels_lock, irql);
  *Record = record;
  return STATUS_SUCCESS;
}

// The record leaves the list first, so that a shutdown no longer finds it. The state is freed
// outside the spin lock because that waits on a mutex and closes handles.
NTSTATUS CloseChannel(CHANNEL_RECORD* Record) {
  if (!Record || Record->Magic != kChannelMagic) return STATUS_INVALID_PARAMETER;
  KIRQL irql;
  KeAcquireSpinLock(&g_channels_lock, &irql);
  RemoveEntryList(&Record->Links);
  KeReleaseSpinLock(&g_channels_lock, irql);
  if (Record->State) FreeChannelState(Record->State);
  Record->State = nullptr;
  Record->Magic = kFreedMagic;
  ExFreePoolWithTag(Record, CHANNEL_POOL_TAG);
  return STATUS_SUCCESS;
}

// Makes at most two attempts. With NeedsReset set, the first sends nothing and answers
// STATUS_PIPE_BROKEN, ChannelConnect resets, and the second one sends. If the break came after a
// successful write, the same request is written twice.
NTSTATUS ExchangeOverChannel(CHANNEL_RECORD* Record, const UCHAR* Request, PUCHAR Answer) {
  NTSTATUS status = CheckChannel(Record);
  if (!NT_SUCCESS(status)) return status;
  if (!Request || !Answer) return STATUS_INVALID_PARAMETER;
  status = ChannelAttempt(Record, Request, Answer);
  // All other results are final, a time-out included.
  if (status != STATUS_PIPE_BROKEN && status != STATUS_DEVICE_BUSY) return status;
  status = CheckChannel(Record);
  if (!NT_SUCCESS(status)) return status;
  if (!Record->State || Record->NeedsReset) {
    status = ChannelConnect(Record);
    if (!NT_SUCCESS(status)) return status;
  }
  return ChannelAttempt(Record, Request, Answer);
}
