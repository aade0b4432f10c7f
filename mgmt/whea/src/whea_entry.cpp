// Driver entry, the control device with its version request, and unload.
#include "whea_plugin.h"

#include <ntstrsafe.h>
#include <wdmsec.h>

namespace {

// Brings the driver up and answers version requests on its control device. DriverEntry creates the
// device, starts the watch on the health core's interface, creates the link and only then tries to
// register the error plug-in. If a step after the device fails, WheaUnload undoes what was done,
// guided by the device extension. Once the plug-in is registered the driver stays loaded.
DECLARE_CONST_UNICODE_STRING(kDeviceName, WSTR("\\Device\\ekonwhea"));
DECLARE_CONST_UNICODE_STRING(kLinkName, WSTR("\\??\\EKONWHEA"));

PDRIVER_OBJECT g_driver = nullptr;

// Returns the status parameter instead of reading it back from the request, which must not be
// touched after IoCompleteRequest.
NTSTATUS CompleteWith(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

NTSTATUS WheaCreateClose(PDEVICE_OBJECT, PIRP irp) {
  return CompleteWith(irp, STATUS_SUCCESS, 0);
}

NTSTATUS WheaDeviceControl(PDEVICE_OBJECT, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (stack->Parameters.DeviceIoControl.IoControlCode != health_whea::kIoctlWheaGetVersion) {
    return CompleteWith(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  }
  // Checked before the buffer is used, because the zeroing below writes the full size of the
  // block.
  if (stack->Parameters.DeviceIoControl.OutputBufferLength <
      sizeof(health_core::DriverVersionBlock)) {
    return CompleteWith(irp, STATUS_INVALID_PARAMETER, 0);
  }
  auto block = static_cast<health_core::DriverVersionBlock*>(irp->AssociatedIrp.SystemBuffer);
  RtlZeroMemory(block, sizeof(*block));
  block->major = 3;
  block->minor = 0;
  RtlStringCbCopyA(block->name, sizeof(block->name), "wnxekon3whea");
  RtlStringCbCopyA(block->version_text, sizeof(block->version_text), "3.0.0.0");
  return CompleteWith(irp, STATUS_SUCCESS, sizeof(*block));
}

// The system does not call the unload routine of a driver whose DriverEntry failed, so DriverEntry
// calls this itself. It must therefore cope with a half-finished setup: the watch, block and link
// are tested before release.
void WheaUnload(PDRIVER_OBJECT driver) {
  PDEVICE_OBJECT device = driver->DeviceObject;
  if (!device) return;
  auto extension = static_cast<PWHEA_EXTENSION>(device->DeviceExtension);
  if (extension->CoreWatch) UnregisterInterfaceWatch(extension->CoreWatch);
  extension->CoreWatch = nullptr;
  // The block goes whenever it was allocated, also when the registration failed.
  extension->Registered = 0;
  if (StatusBlock) MmFreeContiguousMemory(StatusBlock);
  StatusBlock = nullptr;
  if (extension->LinkCreated) IoDeleteSymbolicLink(const_cast<PUNICODE_STRING>(&kLinkName));
  extension->LinkCreated = 0;
  // Comes last because the extension read above is part of the device object.
  IoDeleteDevice(device);
}

}  // namespace

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING) {
  g_driver = DriverObject;
  PDEVICE_OBJECT device = nullptr;
  NTSTATUS status = IoCreateDevice(DriverObject, sizeof(WHEA_EXTENSION),
                                   const_cast<PUNICODE_STRING>(&kDeviceName), FILE_DEVICE_UNKNOWN,
                                   FILE_DEVICE_SECURE_OPEN, FALSE, &device);
  if (!NT_SUCCESS(status)) return STATUS_UNSUCCESSFUL;
  auto extension = static_cast<PWHEA_EXTENSION>(device->DeviceExtension);
  RtlZeroMemory(extension, sizeof(*extension));
  extension->Device = device;
  DriverObject->MajorFunction[IRP_MJ_CREATE] = WheaCreateClose;
  DriverObject->MajorFunction[IRP_MJ_CLOSE] = WheaCreateClose;
  DriverObject->MajorFunction[IRP_MJ_DEVICE_CONTROL] = WheaDeviceControl;
  DriverObject->DriverUnload = WheaUnload;
  device->Flags |= DO_BUFFERED_IO;
  device->Flags &= ~DO_DEVICE_INITIALIZING;

  const GUID core_class = GuidOf(health_core::kDeviceInterfaceHealthCore);
  const GUID core_interface = GuidOf(health_core::kHealthCoreInterfaceType);
  // The watch must exist before CheckWheaSupport runs, since the callbacks registered there reach
  // the health core through CoreWatch.
  status = RegisterInterfaceWatch(DriverObject, &core_class, &core_interface,
                                  health_core::kHealthCoreInterfaceSize,
                                  health_core::kHealthCoreInterfaceVersion, &extension->CoreWatch);
  if (NT_SUCCESS(status)) {
    status = IoCreateSymbolicLink(const_cast<PUNICODE_STRING>(&kLinkName),
                                  const_cast<PUNICODE_STRING>(&kDeviceName));
    // Recorded so that cleanup deletes the link only if this call created it.
    if (NT_SUCCESS(status)) extension->LinkCreated = 1;
  }
  if (NT_SUCCESS(status) && CheckWheaSupport(extension)) {
    // From here on the platform holds pointers to this driver's callbacks and extension.
    DriverObject->DriverUnload = nullptr;  // stays for the life of the system
    return STATUS_SUCCESS;
  }
  WheaUnload(DriverObject);
  return STATUS_UNSUCCESSFUL;
}
