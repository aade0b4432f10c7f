// A second framework driver with no device: loaded beside the test driver, it is the latest
// framework driver of the kernel, which must not make it the test driver's own.
#include <ntddk.h>
#include <wdf.h>

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path) {
  WDF_DRIVER_CONFIG config;
  WDF_DRIVER_CONFIG_INIT(&config, nullptr);
  config.DriverInitFlags = WdfDriverInitNonPnpDriver;
  WDFDRIVER created = nullptr;
  NTSTATUS status =
      WdfDriverCreate(driver, registry_path, WDF_NO_OBJECT_ATTRIBUTES, &config, &created);
  if (!NT_SUCCESS(status)) return status;
  // Its own image answers its own driver.
  return WdfGetDriver() == created ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}
