// The device: its names, queues, timers and work items, the controller window, and the power
// callbacks that start and stop the background work.
#include "core_driver.h"

#include <wdmsec.h>

#include "core_bytes.h"

namespace {

EVT_WDF_DEVICE_PREPARE_HARDWARE CorePrepareHardware;
EVT_WDF_DEVICE_RELEASE_HARDWARE CoreReleaseHardware;
EVT_WDF_DEVICE_D0_ENTRY CoreD0Entry;
EVT_WDF_DEVICE_D0_EXIT CoreD0Exit;
EVT_WDF_OBJECT_CONTEXT_CLEANUP CoreDeviceCleanup;

DECLARE_CONST_UNICODE_STRING(kDeviceName, WSTR("\\Device\\ekoncore"));
DECLARE_CONST_UNICODE_STRING(kLegacyLink, WSTR("\\??\\EKONCORE"));
DECLARE_CONST_UNICODE_STRING(kOldLegacyLink, WSTR("\\DosDevices\\ZpkHlth"));

const GUID kHealthCoreDeviceInterface = GuidOf(health_core::kDeviceInterfaceHealthCore);
const GUID kHealthLegacyDeviceInterface = GuidOf(health_core::kDeviceInterfaceHealthLegacy);

// A null handler is meant for the manual queues, whose requests are not presented and have to be
// fetched by the driver.
NTSTATUS CreateQueue(PDEVICE_CONTEXT context, WDF_IO_QUEUE_DISPATCH_TYPE dispatch,
                     PFN_WDF_IO_QUEUE_IO_DEVICE_CONTROL handler, BOOLEAN is_default,
                     WDFQUEUE* queue) {
  WDF_IO_QUEUE_CONFIG config;
  if (is_default) {
    WDF_IO_QUEUE_CONFIG_INIT_DEFAULT_QUEUE(&config, dispatch);
    config.PowerManaged = WdfTrue;
  } else {
    WDF_IO_QUEUE_CONFIG_INIT(&config, dispatch);
  }
  config.EvtIoDeviceControl = handler;
  return WdfIoQueueCreate(context->Device, &config, WDF_NO_OBJECT_ATTRIBUTES, queue);
}

// Creates the timer without starting it. The device is its parent, so the timer is deleted along
// with it.
NTSTATUS CreateTimer(PDEVICE_CONTEXT context, PFN_WDF_TIMER callback, LONG period,
                     WDFTIMER* timer) {
  WDF_TIMER_CONFIG config;
  WDF_TIMER_CONFIG_INIT_PERIODIC(&config, callback, period);
  // The device asks for passive-level callbacks, and the framework refuses a serialised timer
  // under such a parent when the timer's callback runs at DISPATCH_LEVEL.
  config.AutomaticSerialization = FALSE;
  WDF_OBJECT_ATTRIBUTES attributes;
  WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
  attributes.ParentObject = context->Device;
  return WdfTimerCreate(&config, &attributes, timer);
}

NTSTATUS CreateWorkItem(PDEVICE_CONTEXT context, PFN_WDF_WORKITEM callback, WDFWORKITEM* item) {
  WDF_WORKITEM_CONFIG config;
  WDF_WORKITEM_CONFIG_INIT(&config, callback);
  WDF_OBJECT_ATTRIBUTES attributes;
  WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
  attributes.ParentObject = context->Device;
  return WdfWorkItemCreate(&config, &attributes, item);
}

// The first memory resource becomes the controller window. The translated list is used because
// mapping needs translated addresses. The descriptor is zeroed first, so a type of 0 after the
// loop means that none was found.
NTSTATUS CorePrepareHardware(WDFDEVICE Device, WDFCMRESLIST, WDFCMRESLIST Translated) {
  PDEVICE_CONTEXT context = WdfObjectGet_DEVICE_CONTEXT(Device);
  RtlZeroMemory(&context->ControllerResource, sizeof(context->ControllerResource));
  ULONG count = WdfCmResourceListGetCount(Translated);
  for (ULONG i = 0; i < count; ++i) {
    PCM_PARTIAL_RESOURCE_DESCRIPTOR d = WdfCmResourceListGetDescriptor(Translated, i);
    if (d && d->Type == CmResourceTypeMemory) {
      context->ControllerResource = *d;
      break;
    }
  }
  if (context->ControllerResource.Type == 0) return STATUS_INSUFFICIENT_RESOURCES;
  // Kept because unmapping needs the same length and the register functions check offsets against
  // it.
  context->ControllerWindowLength = context->ControllerResource.u.Memory.Length;
  context->ControllerRegisters = static_cast<volatile UCHAR*>(MmMapIoSpace(
      context->ControllerResource.u.Memory.Start, context->ControllerWindowLength, MmNonCached));
  return context->ControllerRegisters ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

NTSTATUS CoreReleaseHardware(WDFDEVICE Device, WDFCMRESLIST) {
  PDEVICE_CONTEXT context = WdfObjectGet_DEVICE_CONTEXT(Device);
  if (context->ControllerRegisters) {
    MmUnmapIoSpace(const_cast<PUCHAR>(context->ControllerRegisters),
                   context->ControllerWindowLength);
  }
  // With a null pointer, later register writes do nothing and reads return 0.
  context->ControllerRegisters = nullptr;
  return STATUS_SUCCESS;
}

// Runs at every power-up and not just once, so it sets up afresh everything that belongs to one
// powered period. CoreD0Exit takes it down again.
NTSTATUS CoreD0Entry(WDFDEVICE Device, WDF_POWER_DEVICE_STATE) {
  PDEVICE_CONTEXT context = WdfObjectGet_DEVICE_CONTEXT(Device);
  KeInitializeSpinLock(&context->RomCallLock);
  context->SmbiosWorkItem = nullptr;
  // The previous CoreD0Exit may have left this at 1, so it is cleared before the work item is
  // queued.
  context->Stopping = 0;
  // A notification event: once set, it releases all waiters and stays set until the next power-up
  // initialises it again.
  KeInitializeEvent(&context->RomReady, NotificationEvent, FALSE);
  WDFWORKITEM smbios = nullptr;
  if (NT_SUCCESS(CreateWorkItem(context, SmbiosWork, &smbios))) {
    context->SmbiosWorkItem = smbios;
    WdfWorkItemEnqueue(smbios);
  } else {
    // Nothing will look for the tables in this period: the waiting requests answer at once.
    KeSetEvent(&context->RomReady, IO_NO_INCREMENT, FALSE);
  }

  // The argument in its own parentheses: some kernel headers' macro leaves it bare.
  KeInitializeCallbackRecord((&context->BugCheckRecord));
  // The record lies in the device context, so it must be deregistered before that context goes
  // away; CoreD0Exit does it.
  KeRegisterBugCheckReasonCallback(&context->BugCheckRecord, BugCheckDumpIoCallback,
                                   KbCallbackDumpIo,
                                   reinterpret_cast<PUCHAR>(const_cast<char*>("wnxekon3core")));

  KeInitializeSpinLock(&context->NmiLock);
  PDRIVER_CONTEXT driver = WdfObjectGet_DRIVER_CONTEXT(WdfDeviceGetDriver(Device));
  if (driver->WarningNmiEnabled) {
    DECLARE_CONST_UNICODE_STRING(register_name, WSTR("KeRegisterNmiCallback"));
    DECLARE_CONST_UNICODE_STRING(deregister_name, WSTR("KeDeregisterNmiCallback"));
    // Both routines are looked up at run time, so the driver has no import that an older kernel
    // could lack. The callback is registered only if both are found, since otherwise it could not
    // be taken back.
    context->RegisterNmiCallback =
        MmGetSystemRoutineAddress(const_cast<PUNICODE_STRING>(&register_name));
    context->DeregisterNmiCallback =
        MmGetSystemRoutineAddress(const_cast<PUNICODE_STRING>(&deregister_name));
    if (context->RegisterNmiCallback && context->DeregisterNmiCallback) {
      auto register_nmi =
          reinterpret_cast<PVOID (*)(PNMI_CALLBACK, PVOID)>(context->RegisterNmiCallback);
      context->NmiCallbackHandle = register_nmi(NmiCallback, context);
    }
  }

  KeInitializeSpinLock(&context->HeartbeatLock);
  context->HeartbeatState = kHeartbeatUnknown;
  // First due after 10 seconds, then repeated by the period of 10000 ms given in CoreDeviceAdd.
  WdfTimerStart(context->HeartbeatTimer, WDF_REL_TIMEOUT_IN_SEC(10));
  // Set last: PulseDiagnosticInterrupt refuses to work until the setup above is complete.
  context->Started = 1;
  return STATUS_SUCCESS;
}

// Stops the sources of work before it releases what they use. Started goes first, then the timer,
// then the work item, and the buffers are freed only at the end.
NTSTATUS CoreD0Exit(WDFDEVICE Device, WDF_POWER_DEVICE_STATE) {
  PDEVICE_CONTEXT context = WdfObjectGet_DEVICE_CONTEXT(Device);
  context->Started = 0;
  // TRUE waits for a running callback. The flush comes after it, so that work queued by a last
  // callback is waited for as well.
  WdfTimerStop(context->HeartbeatTimer, TRUE);
  WdfWorkItemFlush(context->HeartbeatWorkItem);
  KIRQL irql;
  KeAcquireSpinLock(&context->HeartbeatLock, &irql);
  // The register is cleared only if the heartbeat was armed. The lock keeps the test, the write
  // and the new state together.
  if (context->HeartbeatState == kHeartbeatArmed) {
    WriteControllerRegister(context, kRegRecoveryControl, 0);
  }
  context->HeartbeatState = kHeartbeatStopped;
  KeReleaseSpinLock(&context->HeartbeatLock, irql);
  if (context->NmiCallbackHandle && context->DeregisterNmiCallback) {
    reinterpret_cast<NTSTATUS (*)(PVOID)>(context->DeregisterNmiCallback)(
        context->NmiCallbackHandle);
  }
  context->NmiCallbackHandle = nullptr;
  KeDeregisterBugCheckReasonCallback(&context->BugCheckRecord);

  // Swapping the pointer for null in one step means that whoever receives the non-null value owns
  // the item and deletes it.
  auto smbios = static_cast<WDFWORKITEM>(InterlockedExchangePointer(
      reinterpret_cast<PVOID volatile*>(&context->SmbiosWorkItem), nullptr));
  if (smbios) {
    context->Stopping = 1;  // a retrying discovery gives up
    // Blocks until the callback has returned, which is why Stopping is set beforehand.
    WdfWorkItemFlush(smbios);
    WdfObjectDelete(smbios);
  }
  // Freed after the flush, when the work item can no longer be running. RomServiceEntry and
  // SmbiosTable are only cleared, not freed on their own.
  if (context->RomServiceCopy) ExFreePoolWithTag(context->RomServiceCopy, CORE_POOL_TAG);
  context->RomServiceCopy = nullptr;
  context->RomServiceEntry = nullptr;
  if (context->SmbiosWmiBuffer) ExFreePoolWithTag(context->SmbiosWmiBuffer, CORE_POOL_TAG);
  context->SmbiosWmiBuffer = nullptr;
  context->SmbiosTable = nullptr;
  return STATUS_SUCCESS;
}

// This link was made with IoCreateSymbolicLink, so the framework does not know it and will not
// remove it. kLegacyLink was made through the framework and goes with the device.
void CoreDeviceCleanup(WDFOBJECT) {
  IoDeleteSymbolicLink(const_cast<PUNICODE_STRING>(&kOldLegacyLink));
}

}  // namespace

// Offsets outside the window, and calls while nothing is mapped, are ignored without notice.
void WriteControllerRegister(PDEVICE_CONTEXT Context, ULONG Offset, UCHAR Value) {
  if (!Context->ControllerRegisters || Offset >= Context->ControllerWindowLength) return;
  WRITE_REGISTER_UCHAR(const_cast<PUCHAR>(Context->ControllerRegisters + Offset), Value);
  KeMemoryBarrier();
}

// A refused read returns 0, which the caller cannot tell from a register that holds 0.
UCHAR ReadControllerRegister(PDEVICE_CONTEXT Context, ULONG Offset) {
  if (!Context->ControllerRegisters || Offset >= Context->ControllerWindowLength) return 0;
  return READ_REGISTER_UCHAR(const_cast<PUCHAR>(Context->ControllerRegisters + Offset));
}

// Settings on DeviceInit must come before WdfDeviceCreate; the rest works on the finished device.
// From there on, status acts as a chain: the first failure skips the remaining steps and is
// returned, and the framework then deletes the device with its children.
NTSTATUS CoreDeviceAdd(WDFDRIVER, PWDFDEVICE_INIT DeviceInit) {
  WDF_PNPPOWER_EVENT_CALLBACKS power;
  WDF_PNPPOWER_EVENT_CALLBACKS_INIT(&power);
  power.EvtDeviceD0Entry = CoreD0Entry;
  power.EvtDeviceD0Exit = CoreD0Exit;
  power.EvtDevicePrepareHardware = CorePrepareHardware;
  power.EvtDeviceReleaseHardware = CoreReleaseHardware;
  WdfDeviceInitSetPnpPowerEventCallbacks(DeviceInit, &power);

  WdfDeviceInitSetDeviceType(DeviceInit, FILE_DEVICE_UNKNOWN);
  // Concerns reads and writes; a control request takes its transfer method from its own code.
  WdfDeviceInitSetIoType(DeviceInit, WdfDeviceIoBuffered);
  WDF_OBJECT_ATTRIBUTES request_attributes;
  WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&request_attributes, REQUEST_CONTEXT);
  WdfDeviceInitSetRequestAttributes(DeviceInit, &request_attributes);
  NTSTATUS status = WdfDeviceInitAssignName(DeviceInit, &kDeviceName);
  // The device passes IPMI, ROM writes and ROM calls: system and administrators only, and the
  // same check for every name that reaches it (the framework opens its devices securely).
  if (NT_SUCCESS(status)) {
    status = WdfDeviceInitAssignSDDLString(DeviceInit, &SDDL_DEVOBJ_SYS_ALL_ADM_ALL);
  }
  if (!NT_SUCCESS(status)) return status;

  WDF_OBJECT_ATTRIBUTES attributes;
  WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, DEVICE_CONTEXT);
  attributes.EvtCleanupCallback = CoreDeviceCleanup;
  // Queue handlers run at PASSIVE_LEVEL and may therefore wait. With queue scope, the handlers of
  // one queue are called one at a time, while different queues can run side by side.
  attributes.ExecutionLevel = WdfExecutionLevelPassive;
  attributes.SynchronizationScope = WdfSynchronizationScopeQueue;
  WDFDEVICE device = nullptr;
  status = WdfDeviceCreate(&DeviceInit, &attributes, &device);
  if (!NT_SUCCESS(status)) return status;
  PDEVICE_CONTEXT context = WdfObjectGet_DEVICE_CONTEXT(device);
  context->Device = device;

  WDF_DEVICE_PNP_CAPABILITIES caps;
  WDF_DEVICE_PNP_CAPABILITIES_INIT(&caps);
  caps.NoDisplayInUI = WdfFalse;
  // All bits set tells plug and play that the address is unknown; the same holds for UINumber.
  caps.Address = 0xFFFFFFFF;
  caps.UINumber = 0xFFFFFFFF;
  WdfDeviceSetPnpCapabilities(device, &caps);

  if (NT_SUCCESS(status)) {
    // The default queue, so control requests arrive here first. The other queues receive only what
    // the driver forwards to them.
    status =
        CreateQueue(context, WdfIoQueueDispatchParallel, RouteRequest, TRUE, &context->RouterQueue);
  }
  if (NT_SUCCESS(status)) {
    // A sequential queue presents its next request only after the current one has been completed
    // or forwarded.
    status = CreateQueue(context, WdfIoQueueDispatchSequential, HandleNotifyRequest, FALSE,
                         &context->NotifyQueue);
  }
  if (NT_SUCCESS(status)) {
    status = CreateQueue(context, WdfIoQueueDispatchSequential, HandleDriverRequest, FALSE,
                         &context->DriverQueue);
  }
  if (NT_SUCCESS(status)) {
    status = CreateQueue(context, WdfIoQueueDispatchSequential, HandleRedirectorRequest, FALSE,
                         &context->RedirectorQueue);
  }
  // These four have no handler and simply hold requests until the driver fetches them.
  WDFQUEUE* manual[] = {&context->PickupQueue, &context->ParkedQueue, &context->ForwardedQueue,
                        &context->WaiterQueue};
  for (WDFQUEUE* queue : manual) {
    if (NT_SUCCESS(status)) {
      status = CreateQueue(context, WdfIoQueueDispatchManual, nullptr, FALSE, queue);
    }
  }
  if (NT_SUCCESS(status)) {
    status = CreateTimer(context, PurgeTimerFunc, 15000, &context->PurgeTimer);
  }
  // Started once here and not touched by the power callbacks, unlike the heartbeat timer, which
  // CoreD0Entry starts and CoreD0Exit stops.
  if (NT_SUCCESS(status)) WdfTimerStart(context->PurgeTimer, WDF_REL_TIMEOUT_IN_SEC(15));
  if (NT_SUCCESS(status)) {
    status = CreateTimer(context, HeartbeatTimerFunc, 10000, &context->HeartbeatTimer);
  }
  if (NT_SUCCESS(status)) {
    status = CreateWorkItem(context, HeartbeatWork, &context->HeartbeatWorkItem);
  }
  if (NT_SUCCESS(status)) status = WdfDeviceCreateSymbolicLink(device, &kLegacyLink);
  if (NT_SUCCESS(status)) {
    // Created outside the framework, which is why CoreDeviceCleanup has to delete it.
    status = IoCreateSymbolicLink(const_cast<PUNICODE_STRING>(&kOldLegacyLink),
                                  const_cast<PUNICODE_STRING>(&kDeviceName));
  }
  if (NT_SUCCESS(status)) {
    status = WdfDeviceCreateDeviceInterface(device, &kHealthCoreDeviceInterface, nullptr);
  }
  if (NT_SUCCESS(status)) {
    status = WdfDeviceCreateDeviceInterface(device, &kHealthLegacyDeviceInterface, nullptr);
  }
  // The WMI block and the kernel interface come last, when the queues, timers and work item they
  // may lead to exist.
  if (NT_SUCCESS(status)) status = RegisterCoreWmiBlock(context);
  if (NT_SUCCESS(status)) status = PublishHealthCoreInterface(context);
  return status;
}
