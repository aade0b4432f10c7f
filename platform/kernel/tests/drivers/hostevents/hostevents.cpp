// A driver that counts what the machine raises in its kernel: NMIs (a callback that claims them),
// the crash dump's writes (a bug-check reason callback), the platform error handling's calls (a
// PSHED plug-in adding one error source) and its own Plug and Play life (a root device added,
// removed, surprise-removed). One control answers the counts.
#include <ntddk.h>

namespace {

// Registers an NMI callback, a dump-I/O callback and a PSHED plug-in when the driver loads, and
// has each of them record what it sees in one global array. The device's dispatch routines add its
// Plug and Play events to that array, and a single control copies the whole array out. The
// callbacks can run at raised IRQL or in the middle of a crash, so they only update counters and
// never wait. Unloading, or a failed plug-in registration, takes the NMI and dump callbacks back
// out.
constexpr ULONG kIoctlCounts =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x810, METHOD_BUFFERED, FILE_ANY_ACCESS);

// The control's answer, one ULONG each.
enum Count : ULONG {
  // The order is the layout of the answer: a reader indexes the returned ULONGs by these values,
  // so an entry inserted in the middle shifts those after it.
  kNmis,
  kNmisAtHigh,
  kDumpHeaders,
  kDumpBodies,
  kDumpCompletions,
  // Holds a value, not a tally: the latest stop code seen during a dump write.
  kStopCode,
  kPshedNmis,
  // Also a value: the type of the last accepted injection, cut to 32 bits.
  kInjected,
  kAdds,
  kRemoves,
  kSurpriseRemovals,
  // Sizes the array and so the control's answer: 11 entries of 4 bytes, 44 bytes.
  kCounts
};

// The dump record and the plug-in packet are registered by address, so they must stay in place
// while registered; a global gives them the driver image's lifetime.
struct HostEvents {
  volatile LONG counts[kCounts];
  PVOID nmi;
  KBUGCHECK_REASON_CALLBACK_RECORD dump;
  WHEA_PSHED_PLUGIN_REGISTRATION_PACKET plugin;
};
HostEvents g_events;

struct DeviceExtension {
  PDEVICE_OBJECT lower;
  UNICODE_STRING link;
};

// Interlocked because several processors may take an NMI at the same moment; it takes no lock, so
// it works at HIGH_LEVEL too.
void Bump(Count c) { InterlockedIncrement(&g_events.counts[c]); }

// TRUE claims the NMI. The two counters stay equal as long as each call arrives at HIGH_LEVEL, so
// a difference between them shows a call at a lower level.
BOOLEAN OnNmi(PVOID, BOOLEAN) {
  Bump(kNmis);
  if (KeGetCurrentIrql() == HIGH_LEVEL) Bump(kNmisAtHigh);
  return TRUE;
}

// Tallies one dump write by its kind: a dump of one header, three data writes and a completion
// leaves 1, 3 and 1 in the three counters.
void OnDumpIo(KBUGCHECK_CALLBACK_REASON reason, PKBUGCHECK_REASON_CALLBACK_RECORD, PVOID data,
              ULONG length) {
  // The reason and the length are checked before the cast, since they are what tells that the data
  // is a KBUGCHECK_DUMP_IO.
  if (reason != KbCallbackDumpIo || length != sizeof(KBUGCHECK_DUMP_IO)) return;
  switch (static_cast<PKBUGCHECK_DUMP_IO>(data)->Type) {
    case KbDumpIoHeader: Bump(kDumpHeaders); break;
    case KbDumpIoBody: Bump(kDumpBodies); break;
    case KbDumpIoComplete: Bump(kDumpCompletions); break;
    default: break;
  }
  // Stored again on each dump write, whatever its type; the first element of KiBugCheckData is the
  // stop code.
  g_events.counts[kStopCode] = static_cast<LONG>(KiBugCheckData[0]);
}

// Replaces the caller's list with a copy that is one entry longer. With two sources listed it
// allocates room for three, copies two, fills index 2 and answers a count of 3, with the length
// grown by one descriptor.
NTSTATUS AddOneSource(PVOID, PULONG count, PWHEA_ERROR_SOURCE_DESCRIPTOR* sources, PULONG length) {
  ULONG n = *count;
  auto* grown = static_cast<PWHEA_ERROR_SOURCE_DESCRIPTOR>(
      PshedAllocateMemory(static_cast<ULONG>((n + 1) * sizeof(WHEA_ERROR_SOURCE_DESCRIPTOR))));
  // Nothing has been changed yet, so on failure the caller keeps its old list, count and length.
  if (!grown) return STATUS_INSUFFICIENT_RESOURCES;
  // Zeroed first so that the fields of the new entry not set below read as zero.
  RtlZeroMemory(grown, (n + 1) * sizeof(WHEA_ERROR_SOURCE_DESCRIPTOR));
  RtlCopyMemory(grown, *sources, n * sizeof(WHEA_ERROR_SOURCE_DESCRIPTOR));
  grown[n].Length = sizeof(WHEA_ERROR_SOURCE_DESCRIPTOR);
  grown[n].Version = WHEA_ERROR_SOURCE_DESCRIPTOR_VERSION_10;
  grown[n].Type = WheaErrSrcTypeGeneric;
  grown[n].PlatformErrorSourceId = 0x4845;
  grown[n].Info.GenericErrorDescriptor.Notify.Type = WHEA_NOTIFICATION_TYPE_NMI;
  // Freed only after its entries were copied. The list passes between PSHED and the plug-in, so
  // both sides of the exchange use PSHED's allocator.
  PshedFreeMemory(*sources);
  *sources = grown;
  *count = n + 1;
  *length += sizeof(WHEA_ERROR_SOURCE_DESCRIPTOR);
  return STATUS_SUCCESS;
}

// Answers for NMI sources only and leaves the error packet untouched. The source added above has
// the generic type, so a call for that one is refused.
NTSTATUS OnRetrieve(PVOID, PWHEA_ERROR_SOURCE_DESCRIPTOR source, ULONGLONG, PWHEA_ERROR_PACKET) {
  if (source->Type != WheaErrSrcTypeNMI) return STATUS_NOT_SUPPORTED;
  Bump(kPshedNmis);
  return STATUS_SUCCESS;
}

// Offers the same mask that OnInject tests; change the two together.
NTSTATUS OnCapabilities(PVOID, PWHEA_ERROR_INJECTION_CAPABILITIES caps) {
  caps->AsULONG = 0x840;
  return STATUS_SUCCESS;
}

NTSTATUS OnInject(PVOID, ULONGLONG type, ULONGLONG, ULONGLONG, ULONGLONG, ULONGLONG) {
  // One shared bit is enough: type 0x40 is accepted and recorded as 64, type 0x1 is refused.
  if (!(type & 0x840)) return STATUS_INVALID_PARAMETER;
  g_events.counts[kInjected] = static_cast<LONG>(type);
  return STATUS_SUCCESS;
}

// Returns the status from its argument, because the IRP may no longer exist once it has been
// completed.
NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

NTSTATUS DispatchCreateClose(PDEVICE_OBJECT, PIRP irp) { return Complete(irp, STATUS_SUCCESS, 0); }

// The buffer must hold the whole array; a shorter one gets an error and no partial answer. With
// METHOD_BUFFERED the I/O manager copies as many bytes to the caller as Information states.
NTSTATUS DispatchControl(PDEVICE_OBJECT, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (stack->Parameters.DeviceIoControl.IoControlCode != kIoctlCounts)
    return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  if (stack->Parameters.DeviceIoControl.OutputBufferLength < sizeof g_events.counts)
    return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
  RtlCopyMemory(irp->AssociatedIrp.SystemBuffer, const_cast<LONG*>(g_events.counts),
                sizeof g_events.counts);
  return Complete(irp, STATUS_SUCCESS, sizeof g_events.counts);
}

// Serves both PnP and power requests and passes each one down. Only PnP minors are examined,
// because power minors use the same numbers with other meanings.
NTSTATUS DispatchPnpPower(PDEVICE_OBJECT device, PIRP irp) {
  auto* ext = static_cast<DeviceExtension*>(device->DeviceExtension);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (stack->MajorFunction == IRP_MJ_PNP && stack->MinorFunction == IRP_MN_SURPRISE_REMOVAL)
    Bump(kSurpriseRemovals);
  // Agrees to the query before passing it on; a driver that supports the request sets success on
  // the way down.
  if (stack->MajorFunction == IRP_MJ_PNP && (stack->MinorFunction == IRP_MN_QUERY_REMOVE_DEVICE ||
                                             stack->MinorFunction == IRP_MN_QUERY_STOP_DEVICE))
    irp->IoStatus.Status = STATUS_SUCCESS;
  // Read while the extension still exists: the removal path deletes the device, and its extension
  // with it.
  PDEVICE_OBJECT lower = ext->lower;
  if (stack->MajorFunction == IRP_MJ_PNP && stack->MinorFunction == IRP_MN_REMOVE_DEVICE) {
    Bump(kRemoves);
    // The order matters: the name goes first so that no new open finds the device, the lower
    // drivers handle the removal next, and only then is this device detached and deleted. A
    // surprise removal is followed by this request as well, so it raises both counters.
    IoDeleteSymbolicLink(&ext->link);
    // No completion routine is needed, so the lower driver can reuse this stack location.
    IoSkipCurrentIrpStackLocation(irp);
    NTSTATUS status = IoCallDriver(lower, irp);
    IoDetachDevice(lower);
    IoDeleteDevice(device);
    return status;
  }
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(lower, irp);
}

// The device name is fixed, so a second device fails in IoCreateDevice while the first exists.
NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, u"\\Device\\HostEvents");
  PDEVICE_OBJECT device = nullptr;
  NTSTATUS status = IoCreateDevice(driver, sizeof(DeviceExtension), &name, FILE_DEVICE_UNKNOWN, 0,
                                   FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  auto* ext = static_cast<DeviceExtension*>(device->DeviceExtension);
  // The string points at a literal, so it stays valid in the extension until the removal deletes
  // the link.
  RtlInitUnicodeString(&ext->link, u"\\DosDevices\\HostEvents");
  status = IoCreateSymbolicLink(&ext->link, &name);
  if (!NT_SUCCESS(status)) {
    IoDeleteDevice(device);
    return status;
  }
  ext->lower = IoAttachDeviceToDeviceStack(device, pdo);
  // The I/O manager clears this flag only for devices created in DriverEntry; while it is set,
  // opens are refused.
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  Bump(kAdds);
  return STATUS_SUCCESS;
}

// Expects both registrations to be in place; DriverEntry also calls it when the plug-in is
// refused.
void Unload(PDRIVER_OBJECT) {
  KeDeregisterNmiCallback(g_events.nmi);
  KeDeregisterBugCheckReasonCallback(&g_events.dump);
}

}  // namespace

// Registers in steps and undoes the earlier ones when a later one fails, since a driver whose
// DriverEntry fails does not get its unload routine called.
extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  RtlZeroMemory(&g_events, sizeof g_events);
  driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreateClose;
  driver->MajorFunction[IRP_MJ_CLOSE] = DispatchCreateClose;
  driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchCreateClose;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchControl;
  driver->MajorFunction[IRP_MJ_PNP] = DispatchPnpPower;
  driver->MajorFunction[IRP_MJ_POWER] = DispatchPnpPower;
  driver->DriverExtension->AddDevice = AddDevice;
  driver->DriverUnload = Unload;

  g_events.nmi = KeRegisterNmiCallback(OnNmi, nullptr);
  if (!g_events.nmi) return STATUS_INSUFFICIENT_RESOURCES;
  // The record must be initialised before it is registered.
  KeInitializeCallbackRecord(&g_events.dump);
  // Static because the registration refers to the name after DriverEntry has returned.
  static UCHAR component[] = "hostevents";
  if (!KeRegisterBugCheckReasonCallback(&g_events.dump, OnDumpIo, KbCallbackDumpIo, component)) {
    KeDeregisterNmiCallback(g_events.nmi);
    return STATUS_UNSUCCESSFUL;
  }
  g_events.plugin.Length = sizeof g_events.plugin;
  g_events.plugin.Version = WHEA_PLUGIN_REGISTRATION_PACKET_VERSION;
  // The mask tells PSHED which areas the plug-in serves; each area named here has its callback set
  // below.
  g_events.plugin.FunctionalAreaMask = PshedFADiscovery | PshedFAErrorSourceControl |
                                       PshedFAErrorInfoRetrieval | PshedFAErrorInjection;
  g_events.plugin.Callbacks.GetAllErrorSources = AddOneSource;
  g_events.plugin.Callbacks.RetrieveErrorInfo = OnRetrieve;
  g_events.plugin.Callbacks.GetInjectionCapabilities = OnCapabilities;
  g_events.plugin.Callbacks.InjectError = OnInject;
  NTSTATUS status = PshedRegisterPlugin(&g_events.plugin);
  if (!NT_SUCCESS(status)) Unload(driver);
  return status;
}
