// A framework driver with one interrupt, for the kernel's tests: its device's registers (BAR 0,
// a test's register file) hold a status word the interrupt routine acknowledges. Each callback
// writes a register of its own with the IRQL it runs at, so the test sees the order and levels.
// The mode register chooses how the interrupt is configured (a spin lock of the driver's, a
// passive-level routine with its own or the driver's wait lock, automatic serialisation); the
// driver then checks that what should hold the routine or its DPC off does: it holds the lock
// (or a request of its queue holds the device's serialisation) while the device interrupts,
// polls for a while, and reports what ran meanwhile.
#include <ntddk.h>
#include <wdf.h>

namespace {

constexpr ULONG kStatus = 0x00, kAcknowledge = 0x04, kDpc = 0x08, kEnable = 0x0C, kDisable = 0x10,
                kSynchronized = 0x14, kMode = 0x20, kRaise = 0x24, kRanWhileHeld = 0x28,
                kWorkItem = 0x2C;
constexpr ULONG kModeSpinLock = 1, kModePassive = 2, kModeWaitLock = 4, kModeSerialized = 8;
// The driver's lock is created and held as above, but not given to the interrupt.
constexpr ULONG kModeLockApart = 16;
constexpr ULONG kHeldPolls = 200000;  // long enough for a busy machine to run the routine
// Raises the interrupt, then polls while the caller holds what should keep the service routine
// (or its DPC) off; returns whether it ran meanwhile.
constexpr ULONG kIoctlHoldSerialization = 0x222000;

struct IrqContext {
  volatile ULONG* registers;
  WDFINTERRUPT interrupt;
  ULONG mode;
  WDFSPINLOCK spin_lock;
  WDFWAITLOCK wait_lock;
  volatile LONG dpcs;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(IrqContext, GetIrqContext)

IrqContext* Context(WDFINTERRUPT interrupt) {
  return GetIrqContext(WdfInterruptGetDevice(interrupt));
}

volatile ULONG* Registers(WDFINTERRUPT interrupt) {
  return Context(interrupt)->registers;
}

BOOLEAN Isr(WDFINTERRUPT interrupt, ULONG) {
  volatile ULONG* r = Registers(interrupt);
  const ULONG status = READ_REGISTER_ULONG(r + kStatus / 4);
  if (status == 0) return FALSE;  // not this device's
  WRITE_REGISTER_ULONG(r + kAcknowledge / 4, KeGetCurrentIrql());
  if (Context(interrupt)->mode & kModePassive)
    WdfInterruptQueueWorkItemForIsr(interrupt);
  else
    WdfInterruptQueueDpcForIsr(interrupt);
  return TRUE;
}

void Dpc(WDFINTERRUPT interrupt, WDFOBJECT) {
  InterlockedIncrement(&Context(interrupt)->dpcs);
  WRITE_REGISTER_ULONG(Registers(interrupt) + kDpc / 4, KeGetCurrentIrql());
}

void WorkItem(WDFINTERRUPT interrupt, WDFOBJECT) {
  WRITE_REGISTER_ULONG(Registers(interrupt) + kWorkItem / 4, KeGetCurrentIrql());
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

// Raises the device's interrupt and polls it; true when the service routine acknowledged it (or,
// with `dpcs`, when a DPC ran) before the polls ended.
bool RanWhileHeld(IrqContext* c, bool dpc) {
  const LONG dpcs = InterlockedOr(&c->dpcs, 0);
  WRITE_REGISTER_ULONG(c->registers + kRaise / 4, 1);
  for (ULONG n = 0; n < kHeldPolls; ++n) {
    const bool acknowledged = READ_REGISTER_ULONG(c->registers + kStatus / 4) == 0;
    if (dpc ? InterlockedOr(&c->dpcs, 0) != dpcs : acknowledged) return true;
  }
  return false;
}

NTSTATUS CreateInterrupt(WDFDEVICE device, IrqContext* c) {
  WDF_OBJECT_ATTRIBUTES attributes;
  WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
  attributes.ParentObject = device;
  WDF_INTERRUPT_CONFIG config;
  WDF_INTERRUPT_CONFIG_INIT(&config, Isr, Dpc);
  config.EvtInterruptEnable = Enable;
  config.EvtInterruptDisable = Disable;
  config.AutomaticSerialization = (c->mode & kModeSerialized) != 0;
  if (c->mode & kModeSpinLock) {
    NTSTATUS status = WdfSpinLockCreate(&attributes, &c->spin_lock);
    if (!NT_SUCCESS(status)) return status;
    if (!(c->mode & kModeLockApart)) config.SpinLock = c->spin_lock;
  }
  if (c->mode & kModePassive) {
    config.PassiveHandling = TRUE;
    config.EvtInterruptDpc = nullptr;
    config.EvtInterruptWorkItem = WorkItem;
    if (c->mode & kModeWaitLock) {
      NTSTATUS status = WdfWaitLockCreate(&attributes, &c->wait_lock);
      if (!NT_SUCCESS(status)) return status;
      if (!(c->mode & kModeLockApart)) config.WaitLock = c->wait_lock;
    }
  }
  return WdfInterruptCreate(device, &config, WDF_NO_OBJECT_ATTRIBUTES, &c->interrupt);
}

NTSTATUS PrepareHardware(WDFDEVICE device, WDFCMRESLIST, WDFCMRESLIST translated) {
  IrqContext* c = GetIrqContext(device);
  for (ULONG i = 0; i < WdfCmResourceListGetCount(translated); ++i) {
    PCM_PARTIAL_RESOURCE_DESCRIPTOR d = WdfCmResourceListGetDescriptor(translated, i);
    if (d->Type != CmResourceTypeMemory) continue;
    c->registers =
        static_cast<volatile ULONG*>(MmMapIoSpace(d->u.Generic.Start, 0x1000, MmNonCached));
    if (c->registers == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    if (c->interrupt) return STATUS_SUCCESS;  // restarted: created the first time
    c->mode = READ_REGISTER_ULONG(c->registers + kMode / 4);
    return CreateInterrupt(device, c);
  }
  return STATUS_INSUFFICIENT_RESOURCES;  // no registers
}

NTSTATUS D0EntryPost(WDFDEVICE device, WDF_POWER_DEVICE_STATE) {
  IrqContext* c = GetIrqContext(device);
  // Once connected, a routine synchronised with the interrupt.
  WdfInterruptSynchronize(c->interrupt, Synchronized, nullptr);
  if (c->mode & kModeSpinLock) {
    WdfSpinLockAcquire(c->spin_lock);
    const bool ran = RanWhileHeld(c, false);
    WdfSpinLockRelease(c->spin_lock);
    WRITE_REGISTER_ULONG(c->registers + kRanWhileHeld / 4, ran);
  } else if (c->mode & kModeWaitLock) {
    WdfWaitLockAcquire(c->wait_lock, nullptr);
    const bool ran = RanWhileHeld(c, false);
    WdfWaitLockRelease(c->wait_lock);
    WRITE_REGISTER_ULONG(c->registers + kRanWhileHeld / 4, ran);
  } else if (c->mode & kModePassive) {
    WdfInterruptAcquireLock(c->interrupt);  // the framework's own wait lock
    const bool ran = RanWhileHeld(c, false);
    WdfInterruptReleaseLock(c->interrupt);
    WRITE_REGISTER_ULONG(c->registers + kRanWhileHeld / 4, ran);
  }
  return STATUS_SUCCESS;
}

NTSTATUS ReleaseHardware(WDFDEVICE device, WDFCMRESLIST) {
  IrqContext* c = GetIrqContext(device);
  if (c->registers) MmUnmapIoSpace(const_cast<ULONG*>(c->registers), 0x1000);
  c->registers = nullptr;
  return STATUS_SUCCESS;
}

void DeviceControl(WDFQUEUE queue, WDFREQUEST request, size_t, size_t, ULONG code) {
  if (code != kIoctlHoldSerialization) {
    WdfRequestComplete(request, STATUS_INVALID_DEVICE_REQUEST);
    return;
  }
  // The device's synchronisation scope holds this callback and a serialised DPC apart.
  IrqContext* c = GetIrqContext(WdfIoQueueGetDevice(queue));
  PVOID out = nullptr;
  NTSTATUS status = WdfRequestRetrieveOutputBuffer(request, sizeof(ULONG), &out, nullptr);
  if (NT_SUCCESS(status)) *static_cast<ULONG*>(out) = RanWhileHeld(c, true);
  WdfRequestCompleteWithInformation(request, status, NT_SUCCESS(status) ? sizeof(ULONG) : 0);
}

NTSTATUS DeviceAdd(WDFDRIVER, PWDFDEVICE_INIT init) {
  WDF_PNPPOWER_EVENT_CALLBACKS pnp;
  WDF_PNPPOWER_EVENT_CALLBACKS_INIT(&pnp);
  pnp.EvtDevicePrepareHardware = PrepareHardware;
  pnp.EvtDeviceReleaseHardware = ReleaseHardware;
  pnp.EvtDeviceD0EntryPostInterruptsEnabled = D0EntryPost;
  WdfDeviceInitSetPnpPowerEventCallbacks(init, &pnp);
  DECLARE_CONST_UNICODE_STRING(name, u"\\Device\\kmdfirq");
  NTSTATUS status = WdfDeviceInitAssignName(init, &name);
  if (!NT_SUCCESS(status)) return status;
  WDF_OBJECT_ATTRIBUTES attributes;
  WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, IrqContext);
  attributes.SynchronizationScope = WdfSynchronizationScopeDevice;
  WDFDEVICE device;
  status = WdfDeviceCreate(&init, &attributes, &device);
  if (!NT_SUCCESS(status)) return status;
  WDF_IO_QUEUE_CONFIG queue;
  WDF_IO_QUEUE_CONFIG_INIT_DEFAULT_QUEUE(&queue, WdfIoQueueDispatchParallel);
  queue.EvtIoDeviceControl = DeviceControl;
  status = WdfIoQueueCreate(device, &queue, WDF_NO_OBJECT_ATTRIBUTES, nullptr);
  if (!NT_SUCCESS(status)) return status;
  DECLARE_CONST_UNICODE_STRING(link, u"\\??\\KmdfIrq");
  return WdfDeviceCreateSymbolicLink(device, &link);
}

}  // namespace

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path) {
  WDF_DRIVER_CONFIG config;
  WDF_DRIVER_CONFIG_INIT(&config, DeviceAdd);
  return WdfDriverCreate(driver, registry_path, WDF_NO_OBJECT_ATTRIBUTES, &config, WDF_NO_HANDLE);
}
