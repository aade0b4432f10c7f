// A framework driver with one interrupt, for the kernel's tests: its device's registers (BAR 0,
// a test's register file) hold a status word the interrupt routine acknowledges. Each callback
// writes a register of its own with the IRQL it runs at, so the test sees the order and levels.
#include <ntddk.h>
#include <wdf.h>

namespace {

constexpr ULONG kStatus = 0x00, kAcknowledge = 0x04, kDpc = 0x08, kEnable = 0x0C, kDisable = 0x10,
                kSynchronized = 0x14;

struct IrqContext {
  volatile ULONG* registers;
  WDFINTERRUPT interrupt;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(IrqContext, GetIrqContext)

volatile ULONG* Registers(WDFINTERRUPT interrupt) {
  return GetIrqContext(WdfInterruptGetDevice(interrupt))->registers;
}

BOOLEAN Isr(WDFINTERRUPT interrupt, ULONG) {
  volatile ULONG* r = Registers(interrupt);
  const ULONG status = READ_REGISTER_ULONG(r + kStatus / 4);
  if (status == 0) return FALSE;  // not this device's
  WRITE_REGISTER_ULONG(r + kAcknowledge / 4, KeGetCurrentIrql());
  WdfInterruptQueueDpcForIsr(interrupt);
  return TRUE;
}

void Dpc(WDFINTERRUPT interrupt, WDFOBJECT) {
  WRITE_REGISTER_ULONG(Registers(interrupt) + kDpc / 4, KeGetCurrentIrql());
}

NTSTATUS Enable(WDFINTERRUPT interrupt, WDFDEVICE) {
  WRITE_REGISTER_ULONG(Registers(interrupt) + kEnable / 4, KeGetCurrentIrql());
  return STATUS_SUCCESS;
}

NTSTATUS Disable(WDFINTERRUPT interrupt, WDFDEVICE) {
  WRITE_REGISTER_ULONG(Registers(interrupt) + kDisable / 4, KeGetCurrentIrql());
  return STATUS_SUCCESS;
}

BOOLEAN Synchronized(WDFINTERRUPT interrupt, WDFCONTEXT) {
  WRITE_REGISTER_ULONG(Registers(interrupt) + kSynchronized / 4, KeGetCurrentIrql());
  return TRUE;
}

NTSTATUS PrepareHardware(WDFDEVICE device, WDFCMRESLIST, WDFCMRESLIST translated) {
  for (ULONG i = 0; i < WdfCmResourceListGetCount(translated); ++i) {
    PCM_PARTIAL_RESOURCE_DESCRIPTOR d = WdfCmResourceListGetDescriptor(translated, i);
    if (d->Type != CmResourceTypeMemory) continue;
    GetIrqContext(device)->registers =
        static_cast<volatile ULONG*>(MmMapIoSpace(d->u.Generic.Start, 0x1000, MmNonCached));
    return GetIrqContext(device)->registers ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
  }
  return STATUS_INSUFFICIENT_RESOURCES;  // no registers
}

NTSTATUS D0EntryPost(WDFDEVICE device, WDF_POWER_DEVICE_STATE) {
  // Once connected, a routine synchronised with the interrupt.
  WdfInterruptSynchronize(GetIrqContext(device)->interrupt, Synchronized, nullptr);
  return STATUS_SUCCESS;
}

NTSTATUS ReleaseHardware(WDFDEVICE device, WDFCMRESLIST) {
  IrqContext* c = GetIrqContext(device);
  if (c->registers) MmUnmapIoSpace(const_cast<ULONG*>(c->registers), 0x1000);
  c->registers = nullptr;
  return STATUS_SUCCESS;
}

NTSTATUS DeviceAdd(WDFDRIVER, PWDFDEVICE_INIT init) {
  WDF_PNPPOWER_EVENT_CALLBACKS pnp;
  WDF_PNPPOWER_EVENT_CALLBACKS_INIT(&pnp);
  pnp.EvtDevicePrepareHardware = PrepareHardware;
  pnp.EvtDeviceReleaseHardware = ReleaseHardware;
  pnp.EvtDeviceD0EntryPostInterruptsEnabled = D0EntryPost;
  WdfDeviceInitSetPnpPowerEventCallbacks(init, &pnp);
  WDF_OBJECT_ATTRIBUTES attributes;
  WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, IrqContext);
  WDFDEVICE device;
  NTSTATUS status = WdfDeviceCreate(&init, &attributes, &device);
  if (!NT_SUCCESS(status)) return status;
  WDF_INTERRUPT_CONFIG config;
  WDF_INTERRUPT_CONFIG_INIT(&config, Isr, Dpc);
  config.EvtInterruptEnable = Enable;
  config.EvtInterruptDisable = Disable;
  return WdfInterruptCreate(device, &config, WDF_NO_OBJECT_ATTRIBUTES,
                            &GetIrqContext(device)->interrupt);
}

}  // namespace

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path) {
  WDF_DRIVER_CONFIG config;
  WDF_DRIVER_CONFIG_INIT(&config, DeviceAdd);
  return WdfDriverCreate(driver, registry_path, WDF_NO_OBJECT_ATTRIBUTES, &config, WDF_NO_HANDLE);
}
