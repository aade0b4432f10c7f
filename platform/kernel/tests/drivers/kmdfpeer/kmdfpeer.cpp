// A second framework driver: loaded beside the test driver, it is the latest framework driver of
// the kernel, which must not make it the test driver's own. Its device ("\\.\KmdfPeer") has one
// sequential queue that answers any device control at once with its input.
#include <ntddk.h>
#include <wdf.h>

namespace {

void EchoControl(WDFQUEUE, WDFREQUEST request, size_t, size_t input_length, ULONG) {
  PVOID in = nullptr, out = nullptr;
  NTSTATUS status = STATUS_SUCCESS;
  if (input_length > 0) {
    status = WdfRequestRetrieveInputBuffer(request, input_length, &in, nullptr);
    if (NT_SUCCESS(status))
      status = WdfRequestRetrieveOutputBuffer(request, input_length, &out, nullptr);
  }
  WdfRequestCompleteWithInformation(request, status, NT_SUCCESS(status) ? input_length : 0);
}

NTSTATUS DeviceAdd(WDFDRIVER, PWDFDEVICE_INIT init) {
  WdfDeviceInitSetDeviceType(init, FILE_DEVICE_UNKNOWN);
  WdfDeviceInitSetIoType(init, WdfDeviceIoBuffered);
  DECLARE_CONST_UNICODE_STRING(name, u"\\Device\\KmdfPeer");
  NTSTATUS status = WdfDeviceInitAssignName(init, &name);
  if (!NT_SUCCESS(status)) return status;
  WDFDEVICE device;
  status = WdfDeviceCreate(&init, WDF_NO_OBJECT_ATTRIBUTES, &device);
  if (!NT_SUCCESS(status)) return status;
  WDF_IO_QUEUE_CONFIG config;
  WDF_IO_QUEUE_CONFIG_INIT_DEFAULT_QUEUE(&config, WdfIoQueueDispatchSequential);
  config.EvtIoDeviceControl = EchoControl;
  status = WdfIoQueueCreate(device, &config, WDF_NO_OBJECT_ATTRIBUTES, nullptr);
  if (!NT_SUCCESS(status)) return status;
  DECLARE_CONST_UNICODE_STRING(link, u"\\??\\KmdfPeer");
  return WdfDeviceCreateSymbolicLink(device, &link);
}

}  // namespace

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path) {
  WDF_DRIVER_CONFIG config;
  WDF_DRIVER_CONFIG_INIT(&config, DeviceAdd);
  WDFDRIVER created = nullptr;
  NTSTATUS status =
      WdfDriverCreate(driver, registry_path, WDF_NO_OBJECT_ATTRIBUTES, &config, &created);
  if (!NT_SUCCESS(status)) return status;
  // Its own image answers its own driver.
  return WdfGetDriver() == created ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}
