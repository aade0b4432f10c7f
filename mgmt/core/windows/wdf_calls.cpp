// The framework's routines the core driver calls, each through its entry in the function table
// the framework's loader filled, with the driver's framework globals ahead of its own arguments.
#include <wdf.h>

#include "wdf_binding.h"
#include "wdf_function_table.h"

namespace {

// Casts a table entry to the routine's real shape and calls it. WDFFUNC carries no signature, so
// nothing checks the cast: the index, the argument types and the result type a wrapper uses must
// together match the framework's routine. Args is deduced from what the wrapper passes, so the
// wrapper's parameter types decide it; a bare literal 0 would go in as an int. WdfVersionBind
// fills the table and the globals from FxDriverEntry, so no wrapper may run before that bind
// succeeds or after Unbind.
template <typename Result, typename... Args>
Result CallFramework(WdfFunctionIndex index, Args... args) {
  using Routine = Result (*)(PWDF_DRIVER_GLOBALS, Args...);
  // Table and globals are read afresh at each call, since the loader sets them at run time. With a
  // void Result this returns a void expression, which C++ allows, so one template serves routines
  // with and without a result. WdfTimerStop, for one, becomes entry kWdfTimerStop called with
  // (globals, Timer, Wait).
  return reinterpret_cast<Routine>(WdfFunctions[index])(WdfDriverGlobals, args...);
}

}  // namespace

ULONG WdfCmResourceListGetCount(WDFCMRESLIST List) {
  return CallFramework<ULONG>(kWdfCmResourceListGetCount, List);
}
// The count bounds Index: with three descriptors the valid indexes are 0 to 2, and one past the
// end gives null.
PCM_PARTIAL_RESOURCE_DESCRIPTOR WdfCmResourceListGetDescriptor(WDFCMRESLIST List, ULONG Index) {
  return CallFramework<PCM_PARTIAL_RESOURCE_DESCRIPTOR>(kWdfCmResourceListGetDescriptor, List,
                                                        Index);
}
NTSTATUS WdfDeviceAddQueryInterface(WDFDEVICE Device, PWDF_QUERY_INTERFACE_CONFIG InterfaceConfig) {
  return CallFramework<NTSTATUS>(kWdfDeviceAddQueryInterface, Device, InterfaceConfig);
}
NTSTATUS WdfDeviceAssignMofResourceName(WDFDEVICE Device, PCUNICODE_STRING MofResourceName) {
  return CallFramework<NTSTATUS>(kWdfDeviceAssignMofResourceName, Device, MofResourceName);
}
// DeviceInit goes in by address because the framework takes the structure over on success and
// clears the caller's pointer. Calls that take a PWDFDEVICE_INIT must therefore come before this
// one.
NTSTATUS WdfDeviceCreate(PWDFDEVICE_INIT* DeviceInit, PWDF_OBJECT_ATTRIBUTES DeviceAttributes,
                         WDFDEVICE* Device) {
  return CallFramework<NTSTATUS>(kWdfDeviceCreate, DeviceInit, DeviceAttributes, Device);
}
NTSTATUS WdfDeviceCreateDeviceInterface(WDFDEVICE Device, const GUID* InterfaceClassGUID,
                                        PCUNICODE_STRING ReferenceString) {
  return CallFramework<NTSTATUS>(kWdfDeviceCreateDeviceInterface, Device, InterfaceClassGUID,
                                 ReferenceString);
}
NTSTATUS WdfDeviceCreateSymbolicLink(WDFDEVICE Device, PCUNICODE_STRING SymbolicLinkName) {
  return CallFramework<NTSTATUS>(kWdfDeviceCreateSymbolicLink, Device, SymbolicLinkName);
}
WDFDRIVER WdfDeviceGetDriver(WDFDEVICE Device) {
  return CallFramework<WDFDRIVER>(kWdfDeviceGetDriver, Device);
}
NTSTATUS WdfDeviceInitAssignName(PWDFDEVICE_INIT DeviceInit, PCUNICODE_STRING DeviceName) {
  return CallFramework<NTSTATUS>(kWdfDeviceInitAssignName, DeviceInit, DeviceName);
}
// Works on the init structure, so the descriptor is in force from the moment the device exists.
NTSTATUS WdfDeviceInitAssignSDDLString(PWDFDEVICE_INIT DeviceInit, PCUNICODE_STRING SDDLString) {
  return CallFramework<NTSTATUS>(kWdfDeviceInitAssignSDDLString, DeviceInit, SDDLString);
}
void WdfDeviceInitSetDeviceType(PWDFDEVICE_INIT DeviceInit, DEVICE_TYPE DeviceType) {
  return CallFramework<void>(kWdfDeviceInitSetDeviceType, DeviceInit, DeviceType);
}
void WdfDeviceInitSetIoType(PWDFDEVICE_INIT DeviceInit, WDF_DEVICE_IO_TYPE IoType) {
  return CallFramework<void>(kWdfDeviceInitSetIoType, DeviceInit, IoType);
}
void WdfDeviceInitSetPnpPowerEventCallbacks(PWDFDEVICE_INIT DeviceInit,
                                            PWDF_PNPPOWER_EVENT_CALLBACKS Callbacks) {
  return CallFramework<void>(kWdfDeviceInitSetPnpPowerEventCallbacks, DeviceInit, Callbacks);
}
void WdfDeviceInitSetRequestAttributes(PWDFDEVICE_INIT DeviceInit,
                                       PWDF_OBJECT_ATTRIBUTES RequestAttributes) {
  return CallFramework<void>(kWdfDeviceInitSetRequestAttributes, DeviceInit, RequestAttributes);
}
void WdfDeviceSetPnpCapabilities(WDFDEVICE Device, PWDF_DEVICE_PNP_CAPABILITIES PnpCapabilities) {
  return CallFramework<void>(kWdfDeviceSetPnpCapabilities, Device, PnpCapabilities);
}
// With Stoppable FALSE the device cannot be stopped or removed until a later call passes TRUE.
void WdfDeviceSetStaticStopRemove(WDFDEVICE Device, BOOLEAN Stoppable) {
  return CallFramework<void>(kWdfDeviceSetStaticStopRemove, Device, Stoppable);
}
// Must succeed before a wrapper that needs a driver or device handle can be used. It also sets the
// driver object's unload routine, which FxDriverEntry saves after DriverEntry returns so that it
// runs ahead of Unbind.
NTSTATUS WdfDriverCreate(PDRIVER_OBJECT DriverObject, PCUNICODE_STRING RegistryPath,
                         PWDF_OBJECT_ATTRIBUTES DriverAttributes, PWDF_DRIVER_CONFIG DriverConfig,
                         WDFDRIVER* Driver) {
  return CallFramework<NTSTATUS>(kWdfDriverCreate, DriverObject, RegistryPath, DriverAttributes,
                                 DriverConfig, Driver);
}
// A key opened here stays open until WdfRegistryClose, so each successful open needs its close.
NTSTATUS WdfDriverOpenParametersRegistryKey(WDFDRIVER Driver, ACCESS_MASK DesiredAccess,
                                            PWDF_OBJECT_ATTRIBUTES KeyAttributes, WDFKEY* Key) {
  return CallFramework<NTSTATUS>(kWdfDriverOpenParametersRegistryKey, Driver, DesiredAccess,
                                 KeyAttributes, Key);
}
NTSTATUS WdfIoQueueCreate(WDFDEVICE Device, PWDF_IO_QUEUE_CONFIG Config,
                          PWDF_OBJECT_ATTRIBUTES QueueAttributes, WDFQUEUE* Queue) {
  return CallFramework<NTSTATUS>(kWdfIoQueueCreate, Device, Config, QueueAttributes, Queue);
}
// A null FoundRequest searches from the head of the queue; passing the last one found goes on
// behind it. The request found stays in the queue and gains a reference, which the caller must
// drop through WdfObjectDereferenceActual.
NTSTATUS WdfIoQueueFindRequest(WDFQUEUE Queue, WDFREQUEST FoundRequest, WDFFILEOBJECT FileObject,
                               PWDF_REQUEST_PARAMETERS Parameters, WDFREQUEST* OutRequest) {
  return CallFramework<NTSTATUS>(kWdfIoQueueFindRequest, Queue, FoundRequest, FileObject,
                                 Parameters, OutRequest);
}
WDFDEVICE WdfIoQueueGetDevice(WDFQUEUE Queue) {
  return CallFramework<WDFDEVICE>(kWdfIoQueueGetDevice, Queue);
}
// The request may have been cancelled since it was found, and then this fails. Only success makes
// the driver its owner, with the duty to complete it.
NTSTATUS WdfIoQueueRetrieveFoundRequest(WDFQUEUE Queue, WDFREQUEST FoundRequest,
                                        WDFREQUEST* OutRequest) {
  return CallFramework<NTSTATUS>(kWdfIoQueueRetrieveFoundRequest, Queue, FoundRequest, OutRequest);
}
// An empty queue is an ordinary failure status here, so a draining loop ends on it and must not
// use OutRequest afterwards.
NTSTATUS WdfIoQueueRetrieveNextRequest(WDFQUEUE Queue, WDFREQUEST* OutRequest) {
  return CallFramework<NTSTATUS>(kWdfIoQueueRetrieveNextRequest, Queue, OutRequest);
}
// In parentheses: <wdf.h> also gives the name as a macro that casts its argument.
void(WdfObjectDelete)(WDFOBJECT Object) {
  return CallFramework<void>(kWdfObjectDelete, Object);
}
// Callers normally arrive through the WdfObjectDereference macro, which supplies the tag, line and
// file.
void WdfObjectDereferenceActual(WDFOBJECT Handle, PVOID Tag, LONG Line, PCHAR File) {
  return CallFramework<void>(kWdfObjectDereferenceActual, Handle, Tag, Line, File);
}
// Behind the typed accessors that the context macros declare; TypeInfo selects which of an
// object's contexts is wanted.
PVOID WdfObjectGetTypedContextWorker(WDFOBJECT Handle, PCWDF_OBJECT_CONTEXT_TYPE_INFO TypeInfo) {
  return CallFramework<PVOID>(kWdfObjectGetTypedContextWorker, Handle, TypeInfo);
}
void WdfRegistryClose(WDFKEY Key) {
  return CallFramework<void>(kWdfRegistryClose, Key);
}
// Fails when the value is absent or is not a REG_DWORD, so Value counts only on success.
NTSTATUS WdfRegistryQueryULong(WDFKEY Key, PCUNICODE_STRING ValueName, PULONG Value) {
  return CallFramework<NTSTATUS>(kWdfRegistryQueryULong, Key, ValueName, Value);
}
// Ends the driver's ownership: the request handle and the buffers retrieved from it must not be
// used afterwards.
void WdfRequestComplete(WDFREQUEST Request, NTSTATUS Status) {
  return CallFramework<void>(kWdfRequestComplete, Request, Status);
}
void WdfRequestCompleteWithInformation(WDFREQUEST Request, NTSTATUS Status, ULONG_PTR Information) {
  return CallFramework<void>(kWdfRequestCompleteWithInformation, Request, Status, Information);
}
// On failure the driver still owns the request and has to complete it itself.
NTSTATUS WdfRequestForwardToIoQueue(WDFREQUEST Request, WDFQUEUE DestinationQueue) {
  return CallFramework<NTSTATUS>(kWdfRequestForwardToIoQueue, Request, DestinationQueue);
}
void WdfRequestGetParameters(WDFREQUEST Request, PWDF_REQUEST_PARAMETERS Parameters) {
  return CallFramework<void>(kWdfRequestGetParameters, Request, Parameters);
}
// Fails when the buffer is shorter than the minimum, so a caller that asks for the size of its
// structure needs no length check of its own before reading it.
NTSTATUS WdfRequestRetrieveInputBuffer(WDFREQUEST Request, size_t MinimumRequiredLength,
                                       PVOID* Buffer, size_t* Length) {
  return CallFramework<NTSTATUS>(kWdfRequestRetrieveInputBuffer, Request, MinimumRequiredLength,
                                 Buffer, Length);
}
// For buffered control codes this is the same memory as the input buffer, so input must be read or
// copied before output is written.
NTSTATUS WdfRequestRetrieveOutputBuffer(WDFREQUEST Request, size_t MinimumRequiredSize,
                                        PVOID* Buffer, size_t* Length) {
  return CallFramework<NTSTATUS>(kWdfRequestRetrieveOutputBuffer, Request, MinimumRequiredSize,
                                 Buffer, Length);
}
// Has to precede WdfRequestComplete, which carries no byte count of its own.
void WdfRequestSetInformation(WDFREQUEST Request, ULONG_PTR Information) {
  return CallFramework<void>(kWdfRequestSetInformation, Request, Information);
}
NTSTATUS WdfTimerCreate(PWDF_TIMER_CONFIG Config, PWDF_OBJECT_ATTRIBUTES Attributes,
                        WDFTIMER* Timer) {
  return CallFramework<NTSTATUS>(kWdfTimerCreate, Config, Attributes, Timer);
}
WDFOBJECT WdfTimerGetParentObject(WDFTIMER Timer) {
  return CallFramework<WDFOBJECT>(kWdfTimerGetParentObject, Timer);
}
// DueTime is in units of 100 nanoseconds and negative for a delay from now: -10000000 is one
// second. The result tells whether the timer was already queued, not whether the start worked.
BOOLEAN WdfTimerStart(WDFTIMER Timer, LONGLONG DueTime) {
  return CallFramework<BOOLEAN>(kWdfTimerStart, Timer, DueTime);
}
// With Wait TRUE it returns only after a running timer callback has ended, so it must not be
// called from that callback or at raised IRQL.
BOOLEAN WdfTimerStop(WDFTIMER Timer, BOOLEAN Wait) {
  return CallFramework<BOOLEAN>(kWdfTimerStop, Timer, Wait);
}
NTSTATUS WdfWmiInstanceCreate(WDFDEVICE Device, PWDF_WMI_INSTANCE_CONFIG InstanceConfig,
                              PWDF_OBJECT_ATTRIBUTES InstanceAttributes, WDFWMIINSTANCE* Instance) {
  return CallFramework<NTSTATUS>(kWdfWmiInstanceCreate, Device, InstanceConfig, InstanceAttributes,
                                 Instance);
}
NTSTATUS WdfWorkItemCreate(PWDF_WORKITEM_CONFIG Config, PWDF_OBJECT_ATTRIBUTES Attributes,
                           WDFWORKITEM* WorkItem) {
  return CallFramework<NTSTATUS>(kWdfWorkItemCreate, Config, Attributes, WorkItem);
}
// Enqueuing an item that is still waiting to run does not add a second run, so the callback must
// handle all work pending by then.
void WdfWorkItemEnqueue(WDFWORKITEM WorkItem) {
  return CallFramework<void>(kWdfWorkItemEnqueue, WorkItem);
}
// Waits for the queued callback to finish; called from the item's own callback it would wait for
// itself.
void WdfWorkItemFlush(WDFWORKITEM WorkItem) {
  return CallFramework<void>(kWdfWorkItemFlush, WorkItem);
}
WDFOBJECT WdfWorkItemGetParentObject(WDFWORKITEM WorkItem) {
  return CallFramework<WDFOBJECT>(kWdfWorkItemGetParentObject, WorkItem);
}
