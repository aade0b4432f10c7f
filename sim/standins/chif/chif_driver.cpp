// The management controller's channel interface driver, as a kernel driver of the machine's
// kernel host: one device "\\.\Global\EKONCHIF" that every process of the machine shares. Each
// open handle is a channel: a write carries one IPMI request packet to the controller, a read
// takes one reply packet and pends until a reply is there. Cancelling, closing the handle or the
// process's end ends a pending read (the kernel cancels it).
#include <ntddk.h>

#include <cstring>
#include <deque>
#include <new>
#include <vector>

#include "chif_channel.h"
#include "chif_model_link.h"

namespace {

// The state of one open handle, kept in its file object's FsContext from ChifCreate to ChifClose.
// The device's lock guards both replies and reads.
struct ChifChannel {
  std::deque<std::vector<uint8_t>> replies;
  LIST_ENTRY reads;  // parked read requests
  ULONG send_buffer_size = 0;  // 0: not configured (any size up to the packet's own limit)
};

// One lock serves all channels of the device. ChifCancelRead relies on this: it is given only the
// device and the request, and can unlink the request without finding its channel.
struct ChifExtension {
  KSPIN_LOCK lock;
};

// Global because ChifUnload needs the name again to delete the link. It points at a string
// literal, so there is nothing to free.
UNICODE_STRING g_chif_link;

// Packets longer than this are refused whatever the configuration (u16 length field).
constexpr ULONG kChifMaxPacket = 0xFFFF;

// Finishes a request and returns the same status, so that a dispatch routine can return it
// directly. The IRP must not be touched after IoCompleteRequest.
NTSTATUS ChifComplete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

ChifChannel* ChannelOf(PIRP irp) {
  return static_cast<ChifChannel*>(IoGetCurrentIrpStackLocation(irp)->FileObject->FsContext);
}

ChifExtension* ExtensionOf(PDEVICE_OBJECT device) { return static_cast<ChifExtension*>(device->DeviceExtension); }

// Runs when a parked read is cancelled. The kernel enters it holding the cancel spin lock, which
// is released first so that it is not held while waiting for the device lock. The request is still
// linked at this point, because other code unlinks a read only after taking its cancel routine
// away.
void ChifCancelRead(PDEVICE_OBJECT device, PIRP irp) {
  IoReleaseCancelSpinLock(irp->CancelIrql);
  KIRQL old;
  KeAcquireSpinLock(&ExtensionOf(device)->lock, &old);
  RemoveEntryList(&irp->Tail.Overlay.ListEntry);
  KeReleaseSpinLock(&ExtensionOf(device)->lock, old);
  ChifComplete(irp, STATUS_CANCELLED, 0);
}

// Takes the oldest reply into `irp` when it fits; under the lock.
bool ChifTakeReply(ChifChannel* channel, PIRP irp, NTSTATUS* status, ULONG_PTR* bytes) {
  // False means there is no reply, and leaves status and bytes unset. True means the caller must
  // complete the request, even when the status is an error.
  if (channel->replies.empty()) return false;
  ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length;
  const std::vector<uint8_t>& reply = channel->replies.front();
  // For example, a 40-byte reply and a 32-byte read end that read with STATUS_BUFFER_TOO_SMALL and
  // zero bytes; the reply stays at the front of the queue.
  if (reply.size() > length) {  // the reply stays for a larger read
    *status = STATUS_BUFFER_TOO_SMALL;
    *bytes = 0;
    return true;
  }
  std::memcpy(irp->AssociatedIrp.SystemBuffer, reply.data(), reply.size());
  *status = STATUS_SUCCESS;
  *bytes = reply.size();
  // Popped only after the copy, since reply refers to the element that this destroys.
  channel->replies.pop_front();
  return true;
}

NTSTATUS ChifCreate(PDEVICE_OBJECT, PIRP irp) {
  auto* channel = new (std::nothrow) ChifChannel;
  if (!channel) return ChifComplete(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
  // An empty list head points to itself, so it must be set up before IsListEmpty or an insert uses
  // it.
  InitializeListHead(&channel->reads);
  IoGetCurrentIrpStackLocation(irp)->FileObject->FsContext = channel;
  return ChifComplete(irp, STATUS_SUCCESS, 0);
}

NTSTATUS ChifCleanup(PDEVICE_OBJECT, PIRP irp) { return ChifComplete(irp, STATUS_SUCCESS, 0); }

// The close request comes once no request holds the file object any more. No parked read can then
// still be linked into the channel being deleted.
NTSTATUS ChifClose(PDEVICE_OBJECT, PIRP irp) {
  PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
  delete static_cast<ChifChannel*>(file->FsContext);
  file->FsContext = nullptr;
  return ChifComplete(irp, STATUS_SUCCESS, 0);
}

// Answers at once when a reply is queued, otherwise parks the request for ChifWrite or a cancel to
// finish. The check and the parking happen under one lock hold, so a reply cannot arrive unnoticed
// in between.
NTSTATUS ChifRead(PDEVICE_OBJECT device, PIRP irp) {
  ChifChannel* channel = ChannelOf(irp);
  ChifExtension* ext = ExtensionOf(device);
  NTSTATUS status;
  ULONG_PTR bytes;
  KIRQL old;
  KeAcquireSpinLock(&ext->lock, &old);
  if (ChifTakeReply(channel, irp, &status, &bytes)) {
    KeReleaseSpinLock(&ext->lock, old);
    return ChifComplete(irp, status, bytes);
  }
  // Once marked pending, the request must be answered with STATUS_PENDING, even on the path below
  // that completes it here.
  IoMarkIrpPending(irp);
  InsertTailList(&channel->reads, &irp->Tail.Overlay.ListEntry);
  IoSetCancelRoutine(irp, ChifCancelRead);
  // A cancel that came before the routine was set found nothing to call, so it is handled here.
  // Whoever gets the routine back from IoSetCancelRoutine completes the request; if null comes
  // back, ChifCancelRead is already running and will unlink it after this lock is released.
  if (irp->Cancel && IoSetCancelRoutine(irp, nullptr)) {
    RemoveEntryList(&irp->Tail.Overlay.ListEntry);
    KeReleaseSpinLock(&ext->lock, old);
    ChifComplete(irp, STATUS_CANCELLED, 0);
    return STATUS_PENDING;
  }
  KeReleaseSpinLock(&ext->lock, old);
  return STATUS_PENDING;
}

NTSTATUS ChifWrite(PDEVICE_OBJECT device, PIRP irp) {
  ChifChannel* channel = ChannelOf(irp);
  ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Write.Length;
  const auto* packet = static_cast<const uint8_t*>(irp->AssociatedIrp.SystemBuffer);
  if (length < sizeof(chif::IpmiPacketHeader) || length > kChifMaxPacket ||
      (channel->send_buffer_size && length > channel->send_buffer_size))
    return ChifComplete(irp, STATUS_INVALID_PARAMETER, 0);
  // The first two bytes hold the packet's length, low byte first: 0x10 0x01 gives 0x0110 = 272. It
  // may be smaller than the write, in which case the bytes after it are not passed on.
  uint16_t declared = static_cast<uint16_t>(packet[0] | packet[1] << 8);
  if (declared > length || declared < sizeof(chif::IpmiPacketHeader))
    return ChifComplete(irp, STATUS_INVALID_PARAMETER, 0);

  // The exchange runs before the spin lock is taken, so the lock is held only while replies are
  // queued and matched to reads.
  std::vector<std::vector<uint8_t>> replies = chifstandin::ChifModelExchange(packet, declared);

  // Hand the replies to parked reads first, completing them outside the lock.
  std::vector<PIRP> done;
  std::vector<NTSTATUS> statuses;
  std::vector<ULONG_PTR> counts;
  ChifExtension* ext = ExtensionOf(device);
  KIRQL old;
  KeAcquireSpinLock(&ext->lock, &old);
  for (auto& reply : replies) channel->replies.push_back(std::move(reply));
  while (!channel->replies.empty() && !IsListEmpty(&channel->reads)) {
    PLIST_ENTRY entry = channel->reads.Flink;
    PIRP read = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
    if (!IoSetCancelRoutine(read, nullptr)) break;  // being cancelled: its routine removes it
    RemoveEntryList(entry);
    NTSTATUS status;
    ULONG_PTR bytes;
    // The queue is not empty here, so this always sets status and bytes. A read that is too small
    // is completed with its error, and the same reply is offered to the next parked read.
    ChifTakeReply(channel, read, &status, &bytes);
    done.push_back(read);
    statuses.push_back(status);
    counts.push_back(bytes);
  }
  KeReleaseSpinLock(&ext->lock, old);
  for (size_t i = 0; i < done.size(); ++i) ChifComplete(done[i], statuses[i], counts[i]);
  // Reports the full length written, even if the packet declared fewer bytes.
  return ChifComplete(irp, STATUS_SUCCESS, length);
}

NTSTATUS ChifControl(PDEVICE_OBJECT, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  ULONG in = stack->Parameters.DeviceIoControl.InputBufferLength;
  switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case chif::kIoctlSetChannelOption:
      return ChifComplete(irp, in < sizeof(uint32_t) ? STATUS_INVALID_PARAMETER : STATUS_SUCCESS, 0);
    case chif::kIoctlConfigureQueues: {
      if (in < sizeof(chif::QueueConfiguration)) return ChifComplete(irp, STATUS_INVALID_PARAMETER, 0);
      chif::QueueConfiguration queues;
      std::memcpy(&queues, irp->AssociatedIrp.SystemBuffer, sizeof queues);
      // The counts and the receive size are only checked; the send size is kept and limits later
      // writes on this handle. With a send size of 256, a 300-byte write is refused.
      if (!queues.send_count || !queues.receive_count || queues.send_buffer_size < sizeof(chif::IpmiPacketHeader) ||
          queues.receive_buffer_size < chif::kIpmiReplyMinLength)
        return ChifComplete(irp, STATUS_INVALID_PARAMETER, 0);
      ChannelOf(irp)->send_buffer_size = queues.send_buffer_size;
      return ChifComplete(irp, STATUS_SUCCESS, 0);
    }
    // Both succeed without changing the channel, so queued replies and parked reads stay as they
    // are.
    case chif::kIoctlConnect:
    case chif::kIoctlReset:
      return ChifComplete(irp, STATUS_SUCCESS, 0);
    default:
      return ChifComplete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  }
}

void ChifUnload(PDRIVER_OBJECT driver) {
  IoDeleteSymbolicLink(&g_chif_link);
  IoDeleteDevice(driver->DeviceObject);
}

}  // namespace

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path) {
  UNREFERENCED_PARAMETER(registry_path);
  UNICODE_STRING name, sddl;
  // The security string grants full access to the system account and administrators. The device is
  // not exclusive, so many handles can be open at once.
  RtlInitUnicodeString(&name, u"\\Device\\EKONCHIF");
  RtlInitUnicodeString(&sddl, SDDL_DEVOBJ_SYS_ALL_ADM_ALL);
  PDEVICE_OBJECT device = nullptr;
  NTSTATUS status = IoCreateDeviceSecure(driver, sizeof(ChifExtension), &name, FILE_DEVICE_UNKNOWN,
                                         FILE_DEVICE_SECURE_OPEN, FALSE, &sddl, nullptr, &device);
  if (!NT_SUCCESS(status)) return status;
  // The lock must be ready before the device can be opened and a read or write takes it.
  KeInitializeSpinLock(&ExtensionOf(device)->lock);
  RtlInitUnicodeString(&g_chif_link, u"\\DosDevices\\Global\\EKONCHIF");
  status = IoCreateSymbolicLink(&g_chif_link, &name);
  if (!NT_SUCCESS(status)) {
    // DriverUnload is not called when DriverEntry fails, so the device has to be removed here.
    IoDeleteDevice(device);
    return status;
  }
  driver->MajorFunction[IRP_MJ_CREATE] = ChifCreate;
  driver->MajorFunction[IRP_MJ_CLEANUP] = ChifCleanup;
  driver->MajorFunction[IRP_MJ_CLOSE] = ChifClose;
  driver->MajorFunction[IRP_MJ_READ] = ChifRead;
  driver->MajorFunction[IRP_MJ_WRITE] = ChifWrite;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = ChifControl;
  driver->DriverUnload = ChifUnload;
  // The read and write routines use SystemBuffer, which the kernel provides for them only with
  // this flag.
  device->Flags |= DO_BUFFERED_IO;
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}
