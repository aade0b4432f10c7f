// The management controller's channel interface driver, as a Plug and Play driver of the
// machine's kernel host: one device "\\.\Global\EKONCHIF" (also reached as device interface
// GUID_DEVINTERFACE_CHIF) that every process of the machine shares. Each open handle is a
// channel: a write carries one IPMI request packet to the controller, a read takes one reply
// packet and pends until a reply is there. Cancelling, closing the handle or the process's end
// ends a pending read (the kernel cancels it); removal of the device ends it as "not ready".
// Callers at raised IRQL use its kernel interface GUID_CHIF_DRIVER_INTERFACE instead; the legacy
// devices (chif_legacy_driver.h) share the driver's dispatch routines.
// A controller that answers late has its replies delivered by a timer on the machine's clock.
#include <ntddk.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <new>
#include <vector>

#include "chif_channel.h"
#include "chif_legacy_driver.h"
#include "chif_model_link.h"

namespace {

struct ChifChannel {
  LONG references = 1;  // the open handle, and each delivery still on its way
  bool closed = false;
  std::deque<std::vector<uint8_t>> replies;
  LIST_ENTRY reads;            // parked read requests
  LIST_ENTRY deliveries;       // replies waiting for their time
  ULONG send_buffer_size = 0;  // 0: not configured (any size up to the packet's own limit)
  ULONG receive_count = 0;     // 0: not configured
  ULONG in_flight = 0;         // deliveries listed, and requests being answered now
  ULONG generation = 0;        // advanced by a reset: deliveries from before it are dropped
};

struct ChifExtension {
  ULONG kind = 0;  // 0: this device; the legacy devices' extensions begin with their own kind
  KSPIN_LOCK lock;
  PDEVICE_OBJECT lower = nullptr;
  bool removed = false;
  UNICODE_STRING interface_link{};
  LIST_ENTRY channels;  // every open channel, for removal
};

// Replies that arrive later than their request.
struct ChifDelivery {
  KTIMER timer;
  KDPC dpc;
  LIST_ENTRY link;
  PDEVICE_OBJECT device;
  ChifChannel* channel;
  ULONG generation;
  std::vector<std::vector<uint8_t>> replies;
};

// Channels as the device's list holds them.
struct ChifChannelEntry {
  LIST_ENTRY link;
  ChifChannel* channel;
};

UNICODE_STRING g_chif_link;

// What the kernel interface's context points at: it lives with the driver, so a caller that
// still holds the interface after the device's removal gets "not ready", not a freed device.
struct ChifInterfaceState {
  volatile LONG references = 0;  // interfaces handed out and not yet given back
  volatile LONG present = 0;     // the device is there and not removed
};
ChifInterfaceState g_chif_interface;
constexpr GUID kChifInterfaceGuid = {
    chif::kInterfaceGuidData1,
    chif::kInterfaceGuidData2,
    chif::kInterfaceGuidData3,
    {chif::kInterfaceGuidData4[0], chif::kInterfaceGuidData4[1], chif::kInterfaceGuidData4[2],
     chif::kInterfaceGuidData4[3], chif::kInterfaceGuidData4[4], chif::kInterfaceGuidData4[5],
     chif::kInterfaceGuidData4[6], chif::kInterfaceGuidData4[7]}};

constexpr GUID kChifKernelInterfaceGuid = {
    chif::kKernelInterfaceGuidData1,
    chif::kKernelInterfaceGuidData2,
    chif::kKernelInterfaceGuidData3,
    {chif::kKernelInterfaceGuidData4[0], chif::kKernelInterfaceGuidData4[1],
     chif::kKernelInterfaceGuidData4[2], chif::kKernelInterfaceGuidData4[3],
     chif::kKernelInterfaceGuidData4[4], chif::kKernelInterfaceGuidData4[5],
     chif::kKernelInterfaceGuidData4[6], chif::kKernelInterfaceGuidData4[7]}};

// Packets longer than this are refused whatever the configuration (u16 length field).
constexpr ULONG kChifMaxPacket = 0xFFFF;
// Replies a channel holds unread (its receive queue) when the caller configured none: the two
// that the health software configures.
constexpr ULONG kChifDefaultReceiveCount = 2;

NTSTATUS ChifComplete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

ChifChannel* ChannelOf(PIRP irp) {
  return static_cast<ChifChannel*>(IoGetCurrentIrpStackLocation(irp)->FileObject->FsContext);
}

ChifExtension* ExtensionOf(PDEVICE_OBJECT device) {
  return static_cast<ChifExtension*>(device->DeviceExtension);
}

// Channel records are pool blocks tagged "chif".
constexpr ULONG kChifTag = 'fihc';

ChifChannel* ChifNewChannel() {
  void* block = ExAllocatePoolWithTag(NonPagedPool, sizeof(ChifChannel), kChifTag);
  return block ? new (block) ChifChannel : nullptr;
}

void ChifRelease(ChifChannel* channel) {
  if (InterlockedDecrement(&channel->references) != 0) return;
  channel->~ChifChannel();
  ExFreePoolWithTag(channel, kChifTag);
}

void ChifCancelRead(PDEVICE_OBJECT device, PIRP irp) {
  IoReleaseCancelSpinLock(irp->CancelIrql);
  KIRQL old;
  KeAcquireSpinLock(&ExtensionOf(device)->lock, &old);
  RemoveEntryList(&irp->Tail.Overlay.ListEntry);
  KeReleaseSpinLock(&ExtensionOf(device)->lock, old);
  ChifComplete(irp, STATUS_CANCELLED, 0);
}

// Takes the oldest reply into `irp`; under the lock. A reply longer than the read brings its
// first bytes and is consumed all the same: the reader sees a length field beyond its buffer, and
// the next read gets the next reply.
bool ChifTakeReply(ChifChannel* channel, PIRP irp, NTSTATUS* status, ULONG_PTR* bytes) {
  if (channel->replies.empty()) return false;
  const ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length;
  const std::vector<uint8_t>& reply = channel->replies.front();
  const size_t copied = std::min<size_t>(reply.size(), length);
  if (copied) std::memcpy(irp->AssociatedIrp.SystemBuffer, reply.data(), copied);
  *status = STATUS_SUCCESS;
  *bytes = copied;
  channel->replies.pop_front();
  return true;
}

// Reads to complete outside the lock.
struct ChifFinished {
  std::vector<PIRP> irps;
  std::vector<NTSTATUS> statuses;
  std::vector<ULONG_PTR> counts;
  void Add(PIRP irp, NTSTATUS status, ULONG_PTR count) {
    irps.push_back(irp);
    statuses.push_back(status);
    counts.push_back(count);
  }
  void Complete() {
    for (size_t i = 0; i < irps.size(); ++i) ChifComplete(irps[i], statuses[i], counts[i]);
  }
};

// Hands the channel's replies to its parked reads; under the lock.
void ChifServeReads(ChifChannel* channel, ChifFinished* finished) {
  while (!channel->replies.empty() && !IsListEmpty(&channel->reads)) {
    PLIST_ENTRY entry = channel->reads.Flink;
    PIRP read = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
    if (!IoSetCancelRoutine(read, nullptr)) break;  // being cancelled: its routine removes it
    RemoveEntryList(entry);
    NTSTATUS status;
    ULONG_PTR bytes;
    ChifTakeReply(channel, read, &status, &bytes);
    finished->Add(read, status, bytes);
  }
}

// Ends every parked read of a channel with `status`; under the lock.
void ChifEndReads(ChifChannel* channel, NTSTATUS status, ChifFinished* finished) {
  PLIST_ENTRY entry = channel->reads.Flink;
  while (entry != &channel->reads) {
    PLIST_ENTRY next = entry->Flink;
    PIRP read = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
    if (IoSetCancelRoutine(read, nullptr)) {
      RemoveEntryList(entry);
      finished->Add(read, status, 0);
    }
    entry = next;
  }
}

void ChifDeliver(PKDPC, PVOID context, PVOID, PVOID) {
  auto* delivery = static_cast<ChifDelivery*>(context);
  ChifChannel* channel = delivery->channel;
  ChifExtension* ext = ExtensionOf(delivery->device);
  ChifFinished finished;
  KIRQL old;
  KeAcquireSpinLock(&ext->lock, &old);
  RemoveEntryList(&delivery->link);
  --channel->in_flight;
  if (!channel->closed && delivery->generation == channel->generation) {
    for (auto& reply : delivery->replies) channel->replies.push_back(std::move(reply));
    ChifServeReads(channel, &finished);
  }
  KeReleaseSpinLock(&ext->lock, old);
  finished.Complete();
  delete delivery;
  ChifRelease(channel);
}

NTSTATUS ChifCreate(PDEVICE_OBJECT device, PIRP irp) {
  if (chifstandin::IsLegacyDevice(device)) return chifstandin::LegacyDispatch(device, irp);
  ChifExtension* ext = ExtensionOf(device);
  ChifChannel* channel = ChifNewChannel();
  auto* entry = new (std::nothrow) ChifChannelEntry;
  if (!channel || !entry) {
    if (channel) ChifRelease(channel);
    delete entry;
    return ChifComplete(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
  }
  InitializeListHead(&channel->reads);
  InitializeListHead(&channel->deliveries);
  entry->channel = channel;
  KIRQL old;
  KeAcquireSpinLock(&ext->lock, &old);
  if (ext->removed) {
    KeReleaseSpinLock(&ext->lock, old);
    ChifRelease(channel);
    delete entry;
    return ChifComplete(irp, STATUS_NO_SUCH_DEVICE, 0);
  }
  InsertTailList(&ext->channels, &entry->link);
  KeReleaseSpinLock(&ext->lock, old);
  IoGetCurrentIrpStackLocation(irp)->FileObject->FsContext = channel;
  return ChifComplete(irp, STATUS_SUCCESS, 0);
}

NTSTATUS ChifCleanup(PDEVICE_OBJECT device, PIRP irp) {
  if (chifstandin::IsLegacyDevice(device)) return chifstandin::LegacyDispatch(device, irp);
  return ChifComplete(irp, STATUS_SUCCESS, 0);
}

// Stops a channel's deliveries that have not started; under the lock. The caller frees the
// stopped ones (each held a reference) outside it.
void ChifStopDeliveries(ChifChannel* channel, std::vector<ChifDelivery*>* stopped) {
  for (PLIST_ENTRY e = channel->deliveries.Flink; e != &channel->deliveries;) {
    PLIST_ENTRY next = e->Flink;
    ChifDelivery* d = CONTAINING_RECORD(e, ChifDelivery, link);
    if (KeCancelTimer(&d->timer)) {  // else its DPC is on its way and drops it
      RemoveEntryList(e);
      --channel->in_flight;
      stopped->push_back(d);
    }
    e = next;
  }
}

void ChifStopChannel(ChifChannel* channel, std::vector<ChifDelivery*>* stopped) {
  channel->closed = true;
  ChifStopDeliveries(channel, stopped);
}

void ChifFreeStopped(const std::vector<ChifDelivery*>& stopped) {
  for (ChifDelivery* d : stopped) {
    ChifChannel* channel = d->channel;
    delete d;
    ChifRelease(channel);
  }
}

NTSTATUS ChifClose(PDEVICE_OBJECT device, PIRP irp) {
  if (chifstandin::IsLegacyDevice(device)) return chifstandin::LegacyDispatch(device, irp);
  PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
  auto* channel = static_cast<ChifChannel*>(file->FsContext);
  file->FsContext = nullptr;
  if (!channel) return ChifComplete(irp, STATUS_SUCCESS, 0);
  ChifExtension* ext = ExtensionOf(device);
  std::vector<ChifDelivery*> stopped;
  ChifChannelEntry* own = nullptr;
  KIRQL old;
  KeAcquireSpinLock(&ext->lock, &old);
  ChifStopChannel(channel, &stopped);
  for (PLIST_ENTRY e = ext->channels.Flink; e != &ext->channels; e = e->Flink) {
    ChifChannelEntry* entry = CONTAINING_RECORD(e, ChifChannelEntry, link);
    if (entry->channel == channel) {
      RemoveEntryList(e);
      own = entry;
      break;
    }
  }
  KeReleaseSpinLock(&ext->lock, old);
  delete own;
  ChifFreeStopped(stopped);
  ChifRelease(channel);
  return ChifComplete(irp, STATUS_SUCCESS, 0);
}

NTSTATUS ChifRead(PDEVICE_OBJECT device, PIRP irp) {
  if (chifstandin::IsLegacyDevice(device)) return chifstandin::LegacyDispatch(device, irp);
  ChifChannel* channel = ChannelOf(irp);
  ChifExtension* ext = ExtensionOf(device);
  NTSTATUS status;
  ULONG_PTR bytes;
  KIRQL old;
  KeAcquireSpinLock(&ext->lock, &old);
  if (ext->removed) {
    KeReleaseSpinLock(&ext->lock, old);
    return ChifComplete(irp, STATUS_DEVICE_NOT_READY, 0);
  }
  if (ChifTakeReply(channel, irp, &status, &bytes)) {
    KeReleaseSpinLock(&ext->lock, old);
    return ChifComplete(irp, status, bytes);
  }
  IoMarkIrpPending(irp);
  InsertTailList(&channel->reads, &irp->Tail.Overlay.ListEntry);
  IoSetCancelRoutine(irp, ChifCancelRead);
  if (irp->Cancel && IoSetCancelRoutine(irp, nullptr)) {
    RemoveEntryList(&irp->Tail.Overlay.ListEntry);
    KeReleaseSpinLock(&ext->lock, old);
    ChifComplete(irp, STATUS_CANCELLED, 0);
    return STATUS_PENDING;
  }
  KeReleaseSpinLock(&ext->lock, old);
  return STATUS_PENDING;
}

// A write is refused busy while the channel's receive queue is full of unread replies (and
// requests still being answered), so a caller that never reads holds a bounded amount.
NTSTATUS ChifWrite(PDEVICE_OBJECT device, PIRP irp) {
  if (chifstandin::IsLegacyDevice(device)) return chifstandin::LegacyDispatch(device, irp);
  ChifChannel* channel = ChannelOf(irp);
  ChifExtension* ext = ExtensionOf(device);
  ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Write.Length;
  const auto* packet = static_cast<const uint8_t*>(irp->AssociatedIrp.SystemBuffer);
  if (ext->removed) return ChifComplete(irp, STATUS_DEVICE_NOT_READY, 0);
  if (length < sizeof(chif::IpmiPacketHeader) || length > kChifMaxPacket ||
      (channel->send_buffer_size && length > channel->send_buffer_size))
    return ChifComplete(irp, STATUS_INVALID_PARAMETER, 0);
  uint16_t declared = static_cast<uint16_t>(packet[0] | packet[1] << 8);
  if (declared > length || declared < sizeof(chif::IpmiPacketHeader))
    return ChifComplete(irp, STATUS_INVALID_PARAMETER, 0);

  KIRQL old;
  KeAcquireSpinLock(&ext->lock, &old);
  const ULONG limit = channel->receive_count ? channel->receive_count : kChifDefaultReceiveCount;
  if (channel->replies.size() + channel->in_flight >= limit) {
    KeReleaseSpinLock(&ext->lock, old);
    return ChifComplete(irp, STATUS_DEVICE_BUSY, 0);
  }
  ++channel->in_flight;  // this request's place, while the controller answers it
  const ULONG generation = channel->generation;
  KeReleaseSpinLock(&ext->lock, old);

  chifstandin::ChifModelReplies answer = chifstandin::ChifModelExchange(packet, declared);
  ChifDelivery* later = nullptr;
  if (answer.delay_ms && !answer.packets.empty()) {
    later = new (std::nothrow) ChifDelivery;
    if (later) {
      KeInitializeTimer(&later->timer);
      KeInitializeDpc(&later->dpc, ChifDeliver, later);
      later->device = device;
      later->channel = channel;
      later->generation = generation;
      later->replies = std::move(answer.packets);
      InterlockedIncrement(&channel->references);
    }
  }

  ChifFinished finished;
  KeAcquireSpinLock(&ext->lock, &old);
  --channel->in_flight;
  if (later) {
    ++channel->in_flight;
    InsertTailList(&channel->deliveries, &later->link);
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>(answer.delay_ms) * 10000;
    KeSetTimer(&later->timer, due, &later->dpc);
  } else if (!answer.delay_ms && generation == channel->generation) {
    for (auto& reply : answer.packets) channel->replies.push_back(std::move(reply));
    ChifServeReads(channel, &finished);
  }
  KeReleaseSpinLock(&ext->lock, old);
  finished.Complete();
  const bool lost = answer.delay_ms && !answer.packets.empty() && !later;
  if (lost) return ChifComplete(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
  return ChifComplete(irp, STATUS_SUCCESS, length);
}

// A reset drops what the channel holds for its caller: the replies not yet read and those still
// on their way.
void ChifResetChannel(PDEVICE_OBJECT device, ChifChannel* channel) {
  ChifExtension* ext = ExtensionOf(device);
  std::vector<ChifDelivery*> stopped;
  KIRQL old;
  KeAcquireSpinLock(&ext->lock, &old);
  channel->replies.clear();
  ++channel->generation;
  ChifStopDeliveries(channel, &stopped);
  KeReleaseSpinLock(&ext->lock, old);
  ChifFreeStopped(stopped);
}

NTSTATUS ChifControl(PDEVICE_OBJECT device, PIRP irp) {
  if (chifstandin::IsLegacyDevice(device)) return chifstandin::LegacyDispatch(device, irp);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  ULONG in = stack->Parameters.DeviceIoControl.InputBufferLength;
  if (ExtensionOf(device)->removed) return ChifComplete(irp, STATUS_DEVICE_NOT_READY, 0);
  switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case chif::kIoctlSetChannelOption:
      return ChifComplete(irp, in < sizeof(uint32_t) ? STATUS_INVALID_PARAMETER : STATUS_SUCCESS,
                          0);
    case chif::kIoctlConfigureQueues: {
      if (in < sizeof(chif::QueueConfiguration))
        return ChifComplete(irp, STATUS_INVALID_PARAMETER, 0);
      chif::QueueConfiguration queues;
      std::memcpy(&queues, irp->AssociatedIrp.SystemBuffer, sizeof queues);
      if (!queues.send_count || !queues.receive_count ||
          queues.send_buffer_size < sizeof(chif::IpmiPacketHeader) ||
          queues.receive_buffer_size < chif::kIpmiReplyMinLength)
        return ChifComplete(irp, STATUS_INVALID_PARAMETER, 0);
      ChifExtension* ext = ExtensionOf(device);
      KIRQL old;
      KeAcquireSpinLock(&ext->lock, &old);
      ChannelOf(irp)->send_buffer_size = queues.send_buffer_size;
      ChannelOf(irp)->receive_count = queues.receive_count;
      KeReleaseSpinLock(&ext->lock, old);
      return ChifComplete(irp, STATUS_SUCCESS, 0);
    }
    case chif::kIoctlConnect:
      return ChifComplete(irp, STATUS_SUCCESS, 0);
    case chif::kIoctlReset:
      ChifResetChannel(device, ChannelOf(irp));
      return ChifComplete(irp, STATUS_SUCCESS, 0);
    default:
      return ChifComplete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  }
}

// Removal: the device stops answering; every parked read ends as "not ready".
void ChifMarkRemoved(PDEVICE_OBJECT device) {
  ChifExtension* ext = ExtensionOf(device);
  ChifFinished finished;
  KIRQL old;
  InterlockedExchange(&g_chif_interface.present, 0);
  KeAcquireSpinLock(&ext->lock, &old);
  ext->removed = true;
  for (PLIST_ENTRY e = ext->channels.Flink; e != &ext->channels; e = e->Flink)
    ChifEndReads(CONTAINING_RECORD(e, ChifChannelEntry, link)->channel, STATUS_DEVICE_NOT_READY,
                 &finished);
  KeReleaseSpinLock(&ext->lock, old);
  finished.Complete();
}

// After removal no request of an open handle reaches the driver again (its close neither): the
// channels go with the device.
void ChifForgetChannels(PDEVICE_OBJECT device) {
  ChifExtension* ext = ExtensionOf(device);
  std::vector<ChifDelivery*> stopped;
  std::vector<ChifChannelEntry*> entries;
  KIRQL old;
  KeAcquireSpinLock(&ext->lock, &old);
  while (!IsListEmpty(&ext->channels)) {
    PLIST_ENTRY e = RemoveHeadList(&ext->channels);
    ChifChannelEntry* entry = CONTAINING_RECORD(e, ChifChannelEntry, link);
    ChifStopChannel(entry->channel, &stopped);
    entries.push_back(entry);
  }
  KeReleaseSpinLock(&ext->lock, old);
  ChifFreeStopped(stopped);
  KeFlushQueuedDpcs();  // deliveries already on their way drop their replies
  for (ChifChannelEntry* entry : entries) {
    ChifRelease(entry->channel);
    delete entry;
  }
}

// The kernel interface: the channel for callers at raised IRQL. An exchange runs to its end at
// once: the controller's answer to this request (stale answers to earlier ones are not carried),
// or a time-out when the controller is silent or late, since such a caller cannot wait.
bool ChifInterfacePresent(PVOID context) {
  return InterlockedCompareExchange(&static_cast<ChifInterfaceState*>(context)->present, 0, 0) != 0;
}

void ChifInterfaceReference(PVOID context) {
  InterlockedIncrement(&static_cast<ChifInterfaceState*>(context)->references);
}

void ChifInterfaceDereference(PVOID context) {
  InterlockedDecrement(&static_cast<ChifInterfaceState*>(context)->references);
}

int32_t ChifInterfaceReset(PVOID context) {
  return ChifInterfacePresent(context) ? STATUS_SUCCESS : STATUS_DEVICE_NOT_READY;
}

int32_t ChifInterfaceExchange(PVOID context, const uint8_t* request, uint8_t* answer,
                              uint32_t capacity) {
  if (!ChifInterfacePresent(context)) return STATUS_DEVICE_NOT_READY;
  if (!request || !answer) return STATUS_INVALID_PARAMETER;
  const uint16_t declared = static_cast<uint16_t>(request[0] | request[1] << 8);
  if (declared < sizeof(chif::IpmiPacketHeader)) return STATUS_INVALID_PARAMETER;
  chifstandin::ChifModelReplies replies = chifstandin::ChifModelExchange(request, declared);
  if (replies.packets.empty() || replies.delay_ms) return STATUS_IO_TIMEOUT;
  const std::vector<uint8_t>& own = replies.packets.back();
  if (own.size() > capacity) return STATUS_BUFFER_TOO_SMALL;
  std::memcpy(answer, own.data(), own.size());
  return STATUS_SUCCESS;
}

NTSTATUS ChifQueryInterface(PIO_STACK_LOCATION stack) {
  if (!stack->Parameters.QueryInterface.InterfaceType ||
      !IsEqualGUID(*stack->Parameters.QueryInterface.InterfaceType, kChifKernelInterfaceGuid))
    return STATUS_NOT_SUPPORTED;
  if (stack->Parameters.QueryInterface.Size < sizeof(chif::KernelInterface) ||
      stack->Parameters.QueryInterface.Version < chif::kKernelInterfaceVersion ||
      !stack->Parameters.QueryInterface.Interface)
    return STATUS_INVALID_PARAMETER;
  chif::KernelInterface iface{};
  iface.size = sizeof iface;
  iface.version = chif::kKernelInterfaceVersion;
  iface.context = &g_chif_interface;
  iface.reference = ChifInterfaceReference;
  iface.dereference = ChifInterfaceDereference;
  iface.reset = ChifInterfaceReset;
  iface.exchange = ChifInterfaceExchange;
  std::memcpy(stack->Parameters.QueryInterface.Interface, &iface, sizeof iface);
  ChifInterfaceReference(iface.context);
  return STATUS_SUCCESS;
}

NTSTATUS ChifPnp(PDEVICE_OBJECT device, PIRP irp) {
  if (chifstandin::IsLegacyDevice(device)) return chifstandin::LegacyDispatch(device, irp);
  ChifExtension* ext = ExtensionOf(device);
  PDEVICE_OBJECT lower = ext->lower;
  switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_QUERY_INTERFACE: {
      NTSTATUS status = ChifQueryInterface(IoGetCurrentIrpStackLocation(irp));
      if (status == STATUS_NOT_SUPPORTED) {  // not ours: the bus driver may know it
        IoSkipCurrentIrpStackLocation(irp);
        return IoCallDriver(lower, irp);
      }
      return ChifComplete(irp, status, 0);
    }
    case IRP_MN_SURPRISE_REMOVAL:
      ChifMarkRemoved(device);
      break;
    case IRP_MN_REMOVE_DEVICE: {
      ChifMarkRemoved(device);
      ChifForgetChannels(device);
      IoDeleteSymbolicLink(&g_chif_link);
      RtlFreeUnicodeString(&ext->interface_link);
      IoSkipCurrentIrpStackLocation(irp);
      NTSTATUS status = IoCallDriver(lower, irp);
      IoDetachDevice(lower);
      IoDeleteDevice(device);
      return status;
    }
    default:
      break;
  }
  irp->IoStatus.Status = STATUS_SUCCESS;
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(lower, irp);
}

NTSTATUS ChifPower(PDEVICE_OBJECT device, PIRP irp) {
  if (chifstandin::IsLegacyDevice(device)) return ChifComplete(irp, STATUS_SUCCESS, 0);
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(ExtensionOf(device)->lower, irp);
}

NTSTATUS ChifAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
  UNICODE_STRING name, sddl;
  RtlInitUnicodeString(&name, u"\\Device\\EKONCHIF");
  sddl = SDDL_DEVOBJ_SYS_ALL_ADM_ALL;
  PDEVICE_OBJECT device = nullptr;
  NTSTATUS status = IoCreateDeviceSecure(driver, sizeof(ChifExtension), &name, FILE_DEVICE_UNKNOWN,
                                         FILE_DEVICE_SECURE_OPEN, FALSE, &sddl, nullptr, &device);
  if (!NT_SUCCESS(status)) return status;
  auto* ext = new (device->DeviceExtension) ChifExtension;
  KeInitializeSpinLock(&ext->lock);
  InitializeListHead(&ext->channels);
  RtlInitUnicodeString(&g_chif_link, u"\\DosDevices\\Global\\EKONCHIF");
  status = IoCreateSymbolicLink(&g_chif_link, &name);
  if (NT_SUCCESS(status))
    status = IoRegisterDeviceInterface(pdo, &kChifInterfaceGuid, nullptr, &ext->interface_link);
  if (NT_SUCCESS(status)) status = IoSetDeviceInterfaceState(&ext->interface_link, TRUE);
  if (NT_SUCCESS(status)) {
    ext->lower = IoAttachDeviceToDeviceStack(device, pdo);
    if (!ext->lower) status = STATUS_NO_SUCH_DEVICE;
  }
  if (!NT_SUCCESS(status)) {
    IoDeleteSymbolicLink(&g_chif_link);
    RtlFreeUnicodeString(&ext->interface_link);
    IoDeleteDevice(device);
    return status;
  }
  device->Flags |= DO_BUFFERED_IO;
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  InterlockedExchange(&g_chif_interface.present, 1);
  return STATUS_SUCCESS;
}

void ChifUnload(PDRIVER_OBJECT) {
  chifstandin::LegacyDeleteDevices();
  chifstandin::ChifConnectPeer(false);
  chifstandin::ChifConnectControllerNmi(false);
  KeFlushQueuedDpcs();
}

}  // namespace

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path) {
  UNREFERENCED_PARAMETER(registry_path);
  driver->MajorFunction[IRP_MJ_CREATE] = ChifCreate;
  driver->MajorFunction[IRP_MJ_CLEANUP] = ChifCleanup;
  driver->MajorFunction[IRP_MJ_CLOSE] = ChifClose;
  driver->MajorFunction[IRP_MJ_READ] = ChifRead;
  driver->MajorFunction[IRP_MJ_WRITE] = ChifWrite;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = ChifControl;
  driver->MajorFunction[IRP_MJ_PNP] = ChifPnp;
  driver->MajorFunction[IRP_MJ_POWER] = ChifPower;
  driver->DriverExtension->AddDevice = ChifAddDevice;
  driver->DriverUnload = ChifUnload;
  NTSTATUS status = chifstandin::LegacyCreateDevices(driver);
  if (!NT_SUCCESS(status)) return status;
  chifstandin::ChifConnectControllerNmi(true);
  chifstandin::ChifConnectPeer(true);
  return STATUS_SUCCESS;
}
