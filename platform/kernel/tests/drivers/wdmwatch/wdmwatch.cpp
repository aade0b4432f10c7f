// A driver that follows another driver's interface across its device's arrival, query-remove,
// cancelled removal and removal, and reports what it saw through its own control device.
#include <ntddk.h>

#include "../kmdftest/kmdftest_interface.h"
#include "wdmwatch_requests.h"

namespace {

// Follows one device interface at a time and keeps a running report of what happened to it.
// DriverEntry registers for interface arrivals; OnArrival stores the link name and calls Open,
// which takes a file object, a target notification and the queried interface, and OnTarget gives
// these up or takes them again as removal proceeds. The two notification callbacks and the report
// request take the mutex in g_watch before touching this state, and Open, Query and Release leave
// that locking to their callers.
constexpr ULONG kTag = 0x68637457;  // "Wtch" in memory

struct Watch {
  PDRIVER_OBJECT driver;
  PVOID arrival;
  PVOID target;
  UNICODE_STRING link;
  WCHAR link_buffer[256];
  PFILE_OBJECT file;
  PDEVICE_OBJECT device;
  kmdftest::DriverInterface iface;
  KMUTEX mutex;
  wdmwatch::Report report;
};

Watch g_watch;
PDEVICE_OBJECT g_control;
UNICODE_STRING g_control_link;

void Log(UCHAR event) {
  // The element size is one byte, so sizeof is the count of 20 slots. Once they are full, later
  // events are dropped and event_count stays at 20.
  if (g_watch.report.event_count < sizeof(g_watch.report.events))
    g_watch.report.events[g_watch.report.event_count++] = event;
}

NTSTATUS OnTarget(PVOID notification, PVOID context);

// Undoes Open, in whole or in part. Each step tests and then clears its own field, so a
// half-finished Open or a second call does no harm. With unregister false the target notification
// stays, because the outcome of a query-remove is still to be delivered through it.
void Release(bool unregister) {
  if (unregister && g_watch.target) {
    IoUnregisterPlugPlayNotification(g_watch.target);
    g_watch.target = nullptr;
  }
  // A non-null routine marks a reference still owed. Zeroing the table afterwards keeps the next
  // Release from dropping it twice.
  if (g_watch.iface.header.InterfaceDereference) {
    g_watch.iface.header.InterfaceDereference(g_watch.iface.header.Context);
    RtlZeroMemory(&g_watch.iface, sizeof g_watch.iface);
  }
  if (g_watch.file) {
    ObDereferenceObject(g_watch.file);
    g_watch.file = nullptr;
  }
  g_watch.device = nullptr;
  g_watch.report.held = 0;
}

// Asks the device for its interface with a synchronous PnP request, which the other driver answers
// by filling g_watch.iface. The event and status block live on this stack, so a pending request
// must be waited for before returning.
NTSTATUS Query() {
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IO_STATUS_BLOCK status_block;
  PIRP irp = IoBuildSynchronousFsdRequest(IRP_MJ_PNP, g_watch.device, nullptr, 0, nullptr, &done,
                                          &status_block);
  if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
  // A PnP request starts out as not supported, so one that no driver handles comes back as a
  // failure and not as an empty success.
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
  stack->MinorFunction = IRP_MN_QUERY_INTERFACE;
  stack->Parameters.QueryInterface.InterfaceType = &kmdftest::kDriverInterface;
  stack->Parameters.QueryInterface.Size = sizeof(kmdftest::DriverInterface);
  stack->Parameters.QueryInterface.Version = 1;
  stack->Parameters.QueryInterface.Interface = &g_watch.iface.header;
  NTSTATUS status = IoCallDriver(g_watch.device, irp);
  if (status == STATUS_PENDING) {
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    status = status_block.Status;
  }
  return status;
}

// Needs the link name set. The target notification is registered on the file object, so that must
// be obtained first; a failure in either later step rolls everything back through Release.
NTSTATUS Open() {
  NTSTATUS status =
      IoGetDeviceObjectPointer(&g_watch.link, FILE_ALL_ACCESS, &g_watch.file, &g_watch.device);
  if (!NT_SUCCESS(status)) return status;
  status = IoRegisterPlugPlayNotification(EventCategoryTargetDeviceChange, 0, g_watch.file,
                                          g_watch.driver, OnTarget, &g_watch, &g_watch.target);
  if (NT_SUCCESS(status)) status = Query();
  if (!NT_SUCCESS(status)) {
    Release(true);
    return status;
  }
  g_watch.report.held = 1;
  // The routine may be called only while the interface is held. Release clears held but leaves
  // magic, so the last answer stays in the report.
  g_watch.report.magic = g_watch.iface.Magic(g_watch.iface.header.Context);
  return STATUS_SUCCESS;
}

NTSTATUS OnArrival(PVOID notification, PVOID) {
  auto* n = static_cast<PDEVICE_INTERFACE_CHANGE_NOTIFICATION>(notification);
  KeWaitForSingleObject(&g_watch.mutex, Executive, KernelMode, FALSE, nullptr);
  // An empty link means nothing is being followed; further arrivals are ignored until the
  // interface's removal empties it again.
  if (IsEqualGUID(n->Event, GUID_DEVICE_INTERFACE_ARRIVAL) && g_watch.link.Length == 0) {
    Log(wdmwatch::kArrival);
    RtlCopyUnicodeString(&g_watch.link, n->SymbolicLinkName);
    Open();
  } else if (IsEqualGUID(n->Event, GUID_DEVICE_INTERFACE_REMOVAL) &&
             RtlEqualUnicodeString(&g_watch.link, n->SymbolicLinkName, TRUE)) {
    Log(wdmwatch::kInterfaceRemoval);
    g_watch.link.Length = 0;
  }
  KeReleaseMutex(&g_watch.mutex, FALSE);
  return STATUS_SUCCESS;
}

NTSTATUS OnTarget(PVOID notification, PVOID) {
  auto* n = static_cast<PTARGET_DEVICE_REMOVAL_NOTIFICATION>(notification);
  KeWaitForSingleObject(&g_watch.mutex, Executive, KernelMode, FALSE, nullptr);
  if (IsEqualGUID(n->Event, GUID_TARGET_DEVICE_QUERY_REMOVE)) {
    Log(wdmwatch::kQueryRemove);
    // The file reference has to go now, as an open file object would stand in the way of the
    // removal.
    Release(false);
  } else if (IsEqualGUID(n->Event, GUID_TARGET_DEVICE_REMOVE_CANCELLED)) {
    Log(wdmwatch::kRemoveCancelled);
    // The old registration belongs to the file object already released. Open makes a new one and
    // overwrites this field, so the old one must be ended first.
    if (g_watch.target) {
      IoUnregisterPlugPlayNotification(g_watch.target);
      g_watch.target = nullptr;
    }
    Open();
  } else if (IsEqualGUID(n->Event, GUID_TARGET_DEVICE_REMOVE_COMPLETE)) {
    Log(wdmwatch::kRemoveComplete);
    // Without a preceding query-remove, as in a surprise removal, this call also drops the
    // interface and the file.
    Release(true);
  }
  KeReleaseMutex(&g_watch.mutex, FALSE);
  return STATUS_SUCCESS;
}

NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

NTSTATUS DispatchCreateClose(PDEVICE_OBJECT, PIRP irp) { return Complete(irp, STATUS_SUCCESS, 0); }

NTSTATUS DispatchControl(PDEVICE_OBJECT, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (stack->Parameters.DeviceIoControl.IoControlCode != wdmwatch::kReport)
    return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  if (stack->Parameters.DeviceIoControl.OutputBufferLength < sizeof(wdmwatch::Report))
    return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
  KeWaitForSingleObject(&g_watch.mutex, Executive, KernelMode, FALSE, nullptr);
  RtlCopyMemory(irp->AssociatedIrp.SystemBuffer, &g_watch.report, sizeof(wdmwatch::Report));
  KeReleaseMutex(&g_watch.mutex, FALSE);
  return Complete(irp, STATUS_SUCCESS, sizeof(wdmwatch::Report));
}

// Arrivals are ended first so that none can reopen the device behind Release. DriverEntry also
// calls this when its last step fails, with arrival still null.
void Unload(PDRIVER_OBJECT) {
  if (g_watch.arrival) IoUnregisterPlugPlayNotification(g_watch.arrival);
  Release(true);
  IoDeleteSymbolicLink(&g_control_link);
  IoDeleteDevice(g_control);
}

}  // namespace

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  RtlZeroMemory(&g_watch, sizeof g_watch);
  g_watch.driver = driver;
  g_watch.link.Buffer = g_watch.link_buffer;
  g_watch.link.MaximumLength = sizeof g_watch.link_buffer;
  KeInitializeMutex(&g_watch.mutex, 0);
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, u"\\Device\\wdmwatch");
  NTSTATUS status = IoCreateDevice(driver, 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &g_control);
  if (!NT_SUCCESS(status)) return status;
  RtlInitUnicodeString(&g_control_link, u"\\DosDevices\\WdmWatch");
  status = IoCreateSymbolicLink(&g_control_link, &name);
  if (!NT_SUCCESS(status)) {
    IoDeleteDevice(g_control);
    return status;
  }
  driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreateClose;
  driver->MajorFunction[IRP_MJ_CLOSE] = DispatchCreateClose;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchControl;
  driver->DriverUnload = Unload;
  g_control->Flags &= ~DO_DEVICE_INITIALIZING;
  // Interfaces already present are reported as arrivals too, possibly before this call returns, so
  // the mutex and the link buffer must be ready by now.
  status = IoRegisterPlugPlayNotification(EventCategoryDeviceInterfaceChange,
                                          PNPNOTIFY_DEVICE_INTERFACE_INCLUDE_EXISTING_INTERFACES,
                                          const_cast<GUID*>(&kmdftest::kDeviceInterface), driver,
                                          OnArrival, &g_watch, &g_watch.arrival);
  if (!NT_SUCCESS(status)) Unload(driver);
  (void)kTag;
  return status;
}
