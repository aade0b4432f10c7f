// Driver entry and unload: the framework driver, the NMI switch, the channel library and the
// IPMI transport.
#include "core_driver.h"

namespace {

EVT_WDF_DRIVER_UNLOAD CoreDriverUnload;

// Undoes DriverEntry in reverse: the transport stops before the channel library that was
// initialized ahead of it.
void CoreDriverUnload(WDFDRIVER) {
  StopIpmiTransport();
  ShutdownChannelLibrary();
}

}  // namespace

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath) {
  WDF_DRIVER_CONFIG config;
  WDF_DRIVER_CONFIG_INIT(&config, CoreDeviceAdd);
  config.EvtDriverUnload = CoreDriverUnload;
  config.DriverPoolTag = CORE_POOL_TAG;
  WDF_OBJECT_ATTRIBUTES attributes;
  WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, DRIVER_CONTEXT);
  WDFDRIVER driver = nullptr;
  NTSTATUS status = WdfDriverCreate(DriverObject, RegistryPath, &attributes, &config, &driver);
  if (!NT_SUCCESS(status)) return status;

  WDFKEY key = nullptr;
  status = WdfDriverOpenParametersRegistryKey(driver, KEY_READ, WDF_NO_OBJECT_ATTRIBUTES, &key);
  if (!NT_SUCCESS(status)) return status;
  DECLARE_CONST_UNICODE_STRING(value_name, WSTR("EnableWarningNmi"));
  ULONG value = 0;
  // A missing or unreadable value isn't an error. The framework zeroes the context, so the switch
  // simply stays off.
  if (NT_SUCCESS(WdfRegistryQueryULong(key, &value_name, &value)) && value != 0) {
    WdfObjectGet_DRIVER_CONTEXT(driver)->WarningNmiEnabled = 1;
  }
  WdfRegistryClose(key);

  status = InitChannelLibrary(DriverObject);
  if (NT_SUCCESS(status)) status = StartIpmiTransport(DriverObject);
  // The unload callback doesn't run when DriverEntry fails, so cleanup happens here. Both calls
  // are made whichever step failed, so each must cope with a part that never started.
  if (!NT_SUCCESS(status)) {
    StopIpmiTransport();
    ShutdownChannelLibrary();
    return status;
  }
  return STATUS_SUCCESS;
}
