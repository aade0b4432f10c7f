// The framework's driver and device: WdfDriverCreate takes over the driver's dispatch table and
// AddDevice; the device's Plug and Play and power requests drive its callbacks (prepare and
// release hardware, D0 entry and exit), its static stop refuses query-stop and query-remove, and
// its query interfaces answer other drivers.
#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "sim/machine/registry_store.h"
#include "wdf_internal.h"
#include "winplat/strings.h"

// Turns the raw requests a driver object receives into framework callbacks and queue entries.
// WdfDriverCreate has to run first, because it routes the dispatch table to FxDispatch and stores
// the FxDriver that FxAddDevice reads back. FxAddDevice builds this settings record, the driver's
// device-add callback fills it through the WdfDeviceInit setters, and WdfDeviceCreate copies it
// into an FxDevice whose address sits in the device extension, where FxDispatch finds it. The
// `started` and `in_d0` flags then decide which hardware, power and interface steps run. The
// registry calls read values below the driver's own registry path.
struct WDFDEVICE_INIT {
  winkernel::FxDriver* driver = nullptr;
  PDEVICE_OBJECT pdo = nullptr;
  WDF_PNPPOWER_EVENT_CALLBACKS pnp{};
  DEVICE_TYPE type = FILE_DEVICE_UNKNOWN;
  WDF_DEVICE_IO_TYPE io = WdfDeviceIoBuffered;
  bool exclusive = false;
  WDF_OBJECT_ATTRIBUTES request_attributes{};
  bool has_request_attributes = false;
  std::u16string name, sddl;
  bool has_sddl = false;
};

namespace winkernel {

namespace {

// The framework drivers that exist, by the image they were loaded from.
struct FxDrivers : KernelPart {
  // Guards `live`, which driver creation, unload and the lookup by image all use.
  std::mutex mutex;
  std::vector<FxDriver*> live;  // in creation order
};
// The list is a part of the current kernel object, not a static variable of its own.
FxDrivers& Drivers() {
  return Kernel::Current().Part<FxDrivers>();
}

// dladdr names the loaded image that holds an address, so two addresses inside one image give the
// same base and can be compared. A null address, or one outside the loaded images, gives null.
const void* ImageBaseOf(const void* address) {
  Dl_info info{};
  return address && ::dladdr(address, &info) ? info.dli_fbase : nullptr;
}

// The settings record lives on this stack frame, so the pointer handed to the callback is good
// until the callback returns. WdfDeviceCreate copies what it needs out of it. A driver without a
// device-add callback reports success and gets no device.
NTSTATUS FxAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
  auto* fx = static_cast<FxDriver*>(RecordOf(driver)->framework);
  WDFDEVICE_INIT init;
  init.driver = fx;
  init.pdo = pdo;
  WDFDEVICE_INIT* pointer = &init;
  if (!fx->config.EvtDriverDeviceAdd) return STATUS_SUCCESS;
  return fx->config.EvtDriverDeviceAdd(reinterpret_cast<WDFDRIVER>(fx), pointer);
}

// The driver's own unload callback runs first, while its framework objects still exist. Then the
// child objects go, then the two places that point at the record, and the record itself last.
void FxUnload(PDRIVER_OBJECT driver) {
  DriverRecord* record = RecordOf(driver);
  auto* fx = static_cast<FxDriver*>(record->framework);
  if (fx->config.EvtDriverUnload) fx->config.EvtDriverUnload(reinterpret_cast<WDFDRIVER>(fx));
  FxDeleteTree(fx);
  record->framework = nullptr;
  {
    // The entry leaves the list before the record is freed, so WdfGetDriverOfImage cannot hand out
    // a dead driver.
    std::lock_guard<std::mutex> lock(Drivers().mutex);
    auto& live = Drivers().live;
    live.erase(std::remove(live.begin(), live.end(), fx), live.end());
  }
  delete fx;
}

// The status and byte count must be in the request before IoCompleteRequest, which may free it.
// The result is therefore returned from the argument and not read back from the request.
NTSTATUS CompleteIrp(PIRP irp, NTSTATUS status, ULONG_PTR information = 0) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// Sends the request down the stack and waits for it.
NTSTATUS ForwardAndWait(FxDevice* device, PIRP irp) {
  // The event sits on this stack frame, which works because the wait below has no timeout and is
  // not alertable: the frame cannot go away before the completion routine has signalled.
  struct Done {
    KEVENT event;
  } done;
  KeInitializeEvent(&done.event, NotificationEvent, FALSE);
  // The location is copied, not skipped, because the completion routine is recorded in the next
  // driver's stack location.
  IoCopyCurrentIrpStackLocationToNext(irp);
  // The three TRUE values ask for the routine on success, on error and on cancel. Without one of
  // them such an outcome would leave the wait below hanging.
  IoSetCompletionRoutine(
      irp,
      [](PDEVICE_OBJECT, PIRP, PVOID context) -> NTSTATUS {
        KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
        // Halts completion at this driver, so the request belongs to it again and must be
        // completed a second time. StartDevice does that through CompleteIrp on each of its paths.
        return STATUS_MORE_PROCESSING_REQUIRED;
      },
      &done.event, TRUE, TRUE, TRUE);
  IoCallDriver(device->lower, irp);
  KeWaitForSingleObject(&done.event, Executive, KernelMode, FALSE, nullptr);
  // Read from the request because IoCallDriver may have returned STATUS_PENDING, which says
  // nothing of the final outcome.
  return irp->IoStatus.Status;
}

// Replaces the earlier contents, so a device that is started again does not keep old resources. A
// null list leaves it empty.
void FillResources(FxResList* list, PCM_RESOURCE_LIST resources) {
  list->descriptors.clear();
  if (!resources) return;
  // Each full descriptor is followed by its partial descriptors.
  auto* p = reinterpret_cast<const uint8_t*>(resources) + 4;
  for (ULONG i = 0; i < resources->Count; ++i) {
    auto* full = reinterpret_cast<const CM_FULL_RESOURCE_DESCRIPTOR*>(p);
    ULONG n = full->PartialResourceList.Count;
    for (ULONG j = 0; j < n; ++j)
      list->descriptors.push_back(full->PartialResourceList.PartialDescriptors[j]);
    // Full descriptors vary in length, so array indexing would miss the second one. The step is 16
    // bytes of header plus 20 for each partial descriptor: with n = 3 the next full descriptor
    // begins 76 bytes further on.
    p += 16 + 20 * static_cast<size_t>(n);
  }
}

// Brings the device to its working state in a fixed order: the entry callback sets the hardware up
// before interrupts are connected, the post-interrupt callback follows, and the queues start last.
// A device already in D0 is left alone, so the callbacks are not repeated.
void EnterD0(FxDevice* device, WDF_POWER_DEVICE_STATE previous) {
  if (device->in_d0) return;
  if (device->pnp.EvtDeviceD0Entry)
    device->pnp.EvtDeviceD0Entry(reinterpret_cast<WDFDEVICE>(device), previous);
  FxConnectInterrupts(device);
  if (device->pnp.EvtDeviceD0EntryPostInterruptsEnabled)
    device->pnp.EvtDeviceD0EntryPostInterruptsEnabled(reinterpret_cast<WDFDEVICE>(device),
                                                      previous);
  {
    // The flag changes under the queue lock and before the queues are dispatched below, so the
    // dispatch already sees the device as powered.
    std::lock_guard<std::recursive_mutex> lock(FxQueueLock());
    device->in_d0 = true;
  }
  // The queues are gathered under the lock and dispatched after it is released. Dispatching inside
  // the loop over `children` would break the iteration if a driver callback added or deleted a
  // child object.
  std::vector<FxQueue*> queues;
  {
    std::lock_guard<std::recursive_mutex> lock(FxQueueLock());
    for (FxObject* child : device->children)
      if (child->type == FxType::kQueue) queues.push_back(static_cast<FxQueue*>(child));
  }
  for (FxQueue* q : queues) FxQueueDispatch(q);
}

// Undoes EnterD0 in reverse. The flag drops first, then the pre-interrupt callback runs,
// interrupts are disconnected, and the exit callback comes last. A device that is not in D0 gets
// no callbacks.
void LeaveD0(FxDevice* device, WDF_POWER_DEVICE_STATE target) {
  if (!device->in_d0) return;
  {
    std::lock_guard<std::recursive_mutex> lock(FxQueueLock());
    device->in_d0 = false;
  }
  if (device->pnp.EvtDeviceD0ExitPreInterruptsDisabled)
    device->pnp.EvtDeviceD0ExitPreInterruptsDisabled(reinterpret_cast<WDFDEVICE>(device), target);
  FxDisconnectInterrupts(device);
  if (device->pnp.EvtDeviceD0Exit)
    device->pnp.EvtDeviceD0Exit(reinterpret_cast<WDFDEVICE>(device), target);
}

// The drivers below start the device first, since its hardware cannot be touched until the bus has
// done its part. After that come the resource lists, the prepare callback, D0 entry and the device
// interfaces, and the request is completed here.
NTSTATUS StartDevice(FxDevice* device, PIRP irp) {
  NTSTATUS status = ForwardAndWait(device, irp);
  // STATUS_NOT_SUPPORTED is the status a Plug and Play request starts out with, so it means no
  // lower driver handled the request and does not count as a failure.
  if (!NT_SUCCESS(status) && status != STATUS_NOT_SUPPORTED) return CompleteIrp(irp, status);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  FillResources(&device->raw, stack->Parameters.StartDevice.AllocatedResources);
  FillResources(&device->translated, stack->Parameters.StartDevice.AllocatedResourcesTranslated);
  status = STATUS_SUCCESS;
  if (device->pnp.EvtDevicePrepareHardware)
    status = device->pnp.EvtDevicePrepareHardware(
        reinterpret_cast<WDFDEVICE>(device), reinterpret_cast<WDFCMRESLIST>(&device->raw),
        reinterpret_cast<WDFCMRESLIST>(&device->translated));
  if (!NT_SUCCESS(status)) return CompleteIrp(irp, status);
  // Set once the prepare callback has succeeded. StopHardware looks at it to decide whether there
  // is anything to release.
  device->started = true;
  EnterD0(device, WdfPowerDeviceD3Final);
  // Registers the interfaces the driver asked for before the start. The entries stay in the list,
  // so a stop followed by a new start enables them again.
  for (auto& [guid, ref] : device->device_interfaces) {
    UNICODE_STRING link{};
    // UNICODE_STRING lengths count bytes, not characters: a reference of 3 characters gives 6. The
    // same doubling is used wherever this code wraps a u16string.
    UNICODE_STRING reference{static_cast<USHORT>(ref.size() * 2),
                             static_cast<USHORT>(ref.size() * 2), const_cast<PWCH>(ref.data())};
    if (NT_SUCCESS(IoRegisterDeviceInterface(device->pdo, &guid, ref.empty() ? nullptr : &reference,
                                             &link))) {
      IoSetDeviceInterfaceState(&link, TRUE);
      RtlFreeUnicodeString(&link);
    }
  }
  return CompleteIrp(irp, STATUS_SUCCESS);
}

// Leaves D0 before the release callback, so the driver gives up its hardware with interrupts
// already disconnected. Clearing `started` makes a second call harmless: after a surprise removal
// has stopped the device, the later remove request runs neither the exit nor the release callback
// again.
void StopHardware(FxDevice* device, WDF_POWER_DEVICE_STATE target) {
  LeaveD0(device, target);
  if (device->started && device->pnp.EvtDeviceReleaseHardware)
    device->pnp.EvtDeviceReleaseHardware(reinterpret_cast<WDFDEVICE>(device),
                                         reinterpret_cast<WDFCMRESLIST>(&device->translated));
  device->started = false;
}

// Stops the hardware and purges the device while the stack below is still attached, passes the
// request down, and takes the device apart after that. The order matters because the later steps
// free what the earlier ones use.
NTSTATUS RemoveFxDevice(FxDevice* device, PIRP irp) {
  StopHardware(device, WdfPowerDeviceD3Final);
  FxPurgeDevice(device, STATUS_NO_SUCH_DEVICE);
  // From here on DispatchIo refuses requests, and create, close and cleanup answer
  // STATUS_NO_SUCH_DEVICE.
  device->removed = true;
  IoSkipCurrentIrpStackLocation(irp);
  irp->IoStatus.Status = STATUS_SUCCESS;
  // The request may be gone once it has been passed on, so nothing below touches it. The result is
  // kept for the return after the device is freed.
  NTSTATUS status = IoCallDriver(device->lower, irp);
  for (auto& link : device->links) {
    UNICODE_STRING name{static_cast<USHORT>(link.size() * 2), static_cast<USHORT>(link.size() * 2),
                        link.data()};
    IoDeleteSymbolicLink(&name);
  }
  PDEVICE_OBJECT fdo = device->fdo;
  // Takes down the tree below the device but not the device record, since `lower` is still read
  // from it on the next line and the record is deleted at the end.
  FxDeleteTree(device);
  // The device object has to leave the stack before it is deleted. Its extension, which holds the
  // pointer FxDeviceOf reads, goes with it.
  IoDetachDevice(device->lower);
  IoDeleteDevice(fdo);
  delete device;
  return status;
}

// The first registered interface of the wanted type answers the request here. With no match the
// request goes down with its status unchanged, so the requester sees what the lower drivers say.
NTSTATUS QueryInterface(FxDevice* device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  const GUID* type = stack->Parameters.QueryInterface.InterfaceType;
  for (auto& i : device->interfaces) {
    if (!type || !(i.type == *type)) continue;
    PINTERFACE out = stack->Parameters.QueryInterface.Interface;
    // Copies no more than the requester's buffer holds. With a 48-byte image and a 32-byte buffer,
    // 32 bytes are copied and `Size` reports 32.
    size_t n = std::min<size_t>(stack->Parameters.QueryInterface.Size, i.image.size());
    std::memcpy(out, i.image.data(), n);
    out->Size = static_cast<USHORT>(n);
    // The interface is handed out with a reference already taken, as is the rule for
    // query-interface requests. The requester drops it when done.
    if (out->InterfaceReference) out->InterfaceReference(out->Context);
    return CompleteIrp(irp, STATUS_SUCCESS);
  }
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(device->lower, irp);
}

// Cases that return have dealt with the request in full. Those that break do their part first, and
// the request is then marked successful and passed down.
NTSTATUS DispatchPnp(FxDevice* device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  switch (stack->MinorFunction) {
    case IRP_MN_START_DEVICE:
      return StartDevice(device, irp);
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE:
      // A refusal is completed here, so the lower drivers do not see the query.
      if (device->static_stop.load() > 0) return CompleteIrp(irp, STATUS_UNSUCCESSFUL);
      break;
    case IRP_MN_STOP_DEVICE:
      StopHardware(device, WdfPowerDeviceD3);
      break;
    case IRP_MN_SURPRISE_REMOVAL:
      // The driver hears of the loss before its hardware callbacks run. The device record stays
      // until the remove request arrives.
      if (device->pnp.EvtDeviceSurpriseRemoval)
        device->pnp.EvtDeviceSurpriseRemoval(reinterpret_cast<WDFDEVICE>(device));
      StopHardware(device, WdfPowerDeviceD3Final);
      FxPurgeDevice(device, STATUS_NO_SUCH_DEVICE);
      break;
    case IRP_MN_REMOVE_DEVICE:
      return RemoveFxDevice(device, irp);
    case IRP_MN_QUERY_INTERFACE:
      return QueryInterface(device, irp);
    default:
      break;
  }
  irp->IoStatus.Status = STATUS_SUCCESS;
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(device->lower, irp);
}

// Acts on set-power requests for a device state. System power states and the other minor functions
// go down the stack with no callback.
NTSTATUS DispatchPower(FxDevice* device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (stack->MinorFunction == IRP_MN_SET_POWER &&
      stack->Parameters.Power.Type == DevicePowerState) {
    // The cast below works because the two enumerations number the states alike: D3, for example,
    // is 4 in both.
    if (stack->Parameters.Power.State.DeviceState == PowerDeviceD0)
      EnterD0(device, WdfPowerDeviceD3);
    else
      LeaveD0(device,
              static_cast<WDF_POWER_DEVICE_STATE>(stack->Parameters.Power.State.DeviceState));
  }
  IoSkipCurrentIrpStackLocation(irp);
  irp->IoStatus.Status = STATUS_SUCCESS;
  return IoCallDriver(device->lower, irp);
}

// Wraps the request in an FxRequest and puts it in the queue set for its major function, or in the
// default queue if there is none. Having no queue at all, or a removed device, fails the request
// at once.
NTSTATUS DispatchIo(FxDevice* device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  FxQueue* queue = nullptr;
  auto it = device->dispatching.find(stack->MajorFunction);
  if (it != device->dispatching.end()) queue = it->second;
  else queue = device->default_queue;
  if (!queue || device->removed) return CompleteIrp(irp, STATUS_INVALID_DEVICE_REQUEST);
  auto* request = new FxRequest;
  request->irp = irp;
  FxInitObject(request, device->has_request_attributes ? &device->request_attributes : nullptr,
               nullptr);
  // Links the request to its framework object. This is done before the insert, because the queue
  // may present the request to the driver straight away.
  irp->Tail.Overlay.DriverContext[3] = request;
  // Has to come before the insert too: a handler may complete the request during it, after which
  // the request must not be touched. Once it is marked pending, STATUS_PENDING must be returned,
  // even on the path below that completes it with an error.
  IoMarkIrpPending(irp);
  NTSTATUS status = FxQueueInsert(queue, request);
  if (!NT_SUCCESS(status)) {
    request->completed = true;
    delete request;
    // Clears the link so that no pointer to the deleted object remains in the request when it is
    // completed.
    irp->Tail.Overlay.DriverContext[3] = nullptr;
    CompleteIrp(irp, status);
  }
  return STATUS_PENDING;
}

}  // namespace

// The extension holds a single pointer, which is why WdfDeviceCreate asks for sizeof(void*) bytes.
// It is valid once that function has stored the device there.
FxDevice* FxDeviceOf(PDEVICE_OBJECT device) {
  return *static_cast<FxDevice**>(device->DeviceExtension);
}

// The one entry point for all major functions of a framework driver. Create, close and cleanup are
// answered here without calling the driver, and kinds not listed are refused.
NTSTATUS FxDispatch(PDEVICE_OBJECT device_object, PIRP irp) {
  FxDevice* device = FxDeviceOf(device_object);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  switch (stack->MajorFunction) {
    case IRP_MJ_PNP:
      return DispatchPnp(device, irp);
    case IRP_MJ_POWER:
      return DispatchPower(device, irp);
    case IRP_MJ_CREATE:
    case IRP_MJ_CLOSE:
    case IRP_MJ_CLEANUP:
      return CompleteIrp(irp, device->removed ? STATUS_NO_SUCH_DEVICE : STATUS_SUCCESS);
    case IRP_MJ_DEVICE_CONTROL:
    case IRP_MJ_INTERNAL_DEVICE_CONTROL:
    case IRP_MJ_READ:
    case IRP_MJ_WRITE:
      return DispatchIo(device, irp);
    default:
      return CompleteIrp(irp, STATUS_INVALID_DEVICE_REQUEST);
  }
}

// Turns a kernel registry path into the form the registry store uses:
// "\Registry\Machine\System\Abc" becomes "HKLM\System\Abc". The prefix is compared without regard
// to case, the rest keeps its spelling, and a path with another prefix comes back unchanged.
std::string RegistryPathOf(const std::u16string& kernel_path) {
  std::string path = winplat::ToUtf8(kernel_path);
  const std::string machine = "\\Registry\\Machine\\";
  if (path.size() >= machine.size() && winplat::ToLowerAscii(path.substr(0, machine.size())) ==
                                           winplat::ToLowerAscii(machine))
    return "HKLM\\" + path.substr(machine.size());
  return path;
}

}  // namespace winkernel

using winkernel::FxAs;
using winkernel::FxDevice;
using winkernel::FxDriver;
using winkernel::FxType;

NTSTATUS WdfDriverCreate(PDRIVER_OBJECT DriverObject, PCUNICODE_STRING RegistryPath,
                         PWDF_OBJECT_ATTRIBUTES DriverAttributes, PWDF_DRIVER_CONFIG DriverConfig,
                         WDFDRIVER* Driver) {
  winkernel::RequireIrqlAtMost(PASSIVE_LEVEL, "WdfDriverCreate");
  NTSTATUS injected;
  // A status supplied by Injected is returned before anything has been changed. The other calls
  // that use it do the same.
  if (winkernel::Injected("WdfDriverCreate", &injected)) return injected;
  auto* fx = new FxDriver;
  winkernel::FxInitObject(fx, DriverAttributes, nullptr);
  fx->wdm = DriverObject;
  // The configuration is copied, so the caller's structure need not outlive this call.
  fx->config = *DriverConfig;
  fx->registry_path = winkernel::ToU16(RegistryPath);
  // FxAddDevice and FxUnload find the framework driver through this pointer.
  winkernel::RecordOf(DriverObject)->framework = fx;
  for (auto& f : DriverObject->MajorFunction) f = winkernel::FxDispatch;
  // A driver flagged as non-PnP keeps its AddDevice entry as it was, so FxAddDevice is not
  // installed for it.
  if (!(DriverConfig->DriverInitFlags & WdfDriverInitNonPnpDriver))
    DriverObject->DriverExtension->AddDevice = winkernel::FxAddDevice;
  DriverObject->DriverUnload = winkernel::FxUnload;
  // The driver's entry point lies in its own image, so its base address identifies the driver for
  // WdfGetDriverOfImage.
  fx->image_base = winkernel::ImageBaseOf(reinterpret_cast<const void*>(DriverObject->DriverInit));
  {
    std::lock_guard<std::mutex> lock(winkernel::Drivers().mutex);
    winkernel::Drivers().live.push_back(fx);
  }
  if (Driver) *Driver = reinterpret_cast<WDFDRIVER>(fx);
  return STATUS_SUCCESS;
}

// Searches from the newest driver back, so if two live drivers share an image the later one is
// found. The check on `base` keeps an address that could not be resolved from matching a driver
// whose own base is null.
WDFDRIVER WdfGetDriverOfImage(const void* AddressInImage) {
  const void* base = winkernel::ImageBaseOf(AddressInImage);
  std::lock_guard<std::mutex> lock(winkernel::Drivers().mutex);
  const auto& live = winkernel::Drivers().live;
  for (auto it = live.rbegin(); it != live.rend(); ++it)
    if (base && (*it)->image_base == base) return reinterpret_cast<WDFDRIVER>(*it);
  return nullptr;  // the image created no framework driver
}

PDRIVER_OBJECT WdfDriverWdmGetDriverObject(WDFDRIVER Driver) {
  return FxAs<FxDriver>(Driver, FxType::kDriver, "WdfDriverWdmGetDriverObject")->wdm;
}

// The pointer leads into the driver record's own null-terminated string, so it is good until the
// driver is unloaded.
PWSTR WdfDriverGetRegistryPath(WDFDRIVER Driver) {
  return FxAs<FxDriver>(Driver, FxType::kDriver, "WdfDriverGetRegistryPath")->registry_path.data();
}

// Like the other setters, this has to be called before WdfDeviceCreate, which copies the settings;
// later changes would not reach the device.
void WdfDeviceInitSetPnpPowerEventCallbacks(PWDFDEVICE_INIT DeviceInit,
                                            PWDF_PNPPOWER_EVENT_CALLBACKS Callbacks) {
  DeviceInit->pnp = *Callbacks;
}
void WdfDeviceInitSetDeviceType(PWDFDEVICE_INIT DeviceInit, DEVICE_TYPE DeviceType) {
  DeviceInit->type = DeviceType;
}
void WdfDeviceInitSetIoType(PWDFDEVICE_INIT DeviceInit, WDF_DEVICE_IO_TYPE IoType) {
  DeviceInit->io = IoType;
}
void WdfDeviceInitSetExclusive(PWDFDEVICE_INIT DeviceInit, BOOLEAN IsExclusive) {
  DeviceInit->exclusive = IsExclusive;
}
void WdfDeviceInitSetRequestAttributes(PWDFDEVICE_INIT DeviceInit,
                                       PWDF_OBJECT_ATTRIBUTES RequestAttributes) {
  DeviceInit->request_attributes = *RequestAttributes;
  // Tells attributes that were given from the zeroed default. Without the flag DispatchIo passes
  // null for its requests.
  DeviceInit->has_request_attributes = true;
}

// An empty name makes WdfDeviceCreate create an unnamed device object, and
// WdfDeviceCreateSymbolicLink refuses a device without a name.
NTSTATUS WdfDeviceInitAssignName(PWDFDEVICE_INIT DeviceInit, PCUNICODE_STRING DeviceName) {
  NTSTATUS injected;
  if (winkernel::Injected("WdfDeviceInitAssignName", &injected)) return injected;
  DeviceInit->name = winkernel::ToU16(DeviceName);
  return STATUS_SUCCESS;
}

NTSTATUS WdfDeviceInitAssignSDDLString(PWDFDEVICE_INIT DeviceInit, PCUNICODE_STRING SDDLString) {
  DeviceInit->sddl = winkernel::ToU16(SDDLString);
  // This flag, not the string's length, makes WdfDeviceCreate choose IoCreateDeviceSecure.
  DeviceInit->has_sddl = true;
  return STATUS_SUCCESS;
}

// Creates the device object first and the framework device after it, so a failure there returns
// with the caller's `DeviceInit` and `Device` untouched. On success `DeviceInit` is set to null,
// which tells the caller that the settings are used up.
NTSTATUS WdfDeviceCreate(PWDFDEVICE_INIT* DeviceInit, PWDF_OBJECT_ATTRIBUTES DeviceAttributes,
                         WDFDEVICE* Device) {
  winkernel::RequireIrqlAtMost(PASSIVE_LEVEL, "WdfDeviceCreate");
  NTSTATUS injected;
  if (winkernel::Injected("WdfDeviceCreate", &injected)) return injected;
  WDFDEVICE_INIT* init = *DeviceInit;
  PDEVICE_OBJECT fdo = nullptr;
  UNICODE_STRING name{static_cast<USHORT>(init->name.size() * 2),
                      static_cast<USHORT>(init->name.size() * 2), init->name.data()};
  UNICODE_STRING sddl{static_cast<USHORT>(init->sddl.size() * 2),
                      static_cast<USHORT>(init->sddl.size() * 2), init->sddl.data()};
  NTSTATUS status =
      init->has_sddl
          ? IoCreateDeviceSecure(init->driver->wdm, sizeof(void*),
                                 init->name.empty() ? nullptr : &name, init->type,
                                 FILE_DEVICE_SECURE_OPEN, init->exclusive, &sddl, nullptr, &fdo)
          : IoCreateDevice(init->driver->wdm, sizeof(void*), init->name.empty() ? nullptr : &name,
                           init->type, FILE_DEVICE_SECURE_OPEN, init->exclusive, &fdo);
  if (!NT_SUCCESS(status)) return status;
  auto* device = new FxDevice;
  winkernel::FxInitObject(device, DeviceAttributes, init->driver);
  device->driver = init->driver;
  device->fdo = fdo;
  device->pdo = init->pdo;
  device->pnp = init->pnp;
  device->request_attributes = init->request_attributes;
  device->has_request_attributes = init->has_request_attributes;
  if (DeviceAttributes) {
    device->scope = DeviceAttributes->SynchronizationScope;
    device->passive = DeviceAttributes->ExecutionLevel == WdfExecutionLevelPassive;
  }
  *static_cast<FxDevice**>(fdo->DeviceExtension) = device;
  // Direct I/O is chosen when asked for by name; any other setting becomes buffered I/O.
  fdo->Flags |= init->io == WdfDeviceIoDirect ? DO_DIRECT_IO : DO_BUFFERED_IO;
  // Attaching returns the device that was on top of the stack, and forwarded requests go to it.
  if (init->pdo) device->lower = IoAttachDeviceToDeviceStack(fdo, init->pdo);
  // Cleared last, since the I/O manager refuses opens while the flag is set. By now the extension
  // pointer and the attachment are in place.
  fdo->Flags &= ~DO_DEVICE_INITIALIZING;
  *DeviceInit = nullptr;
  *Device = reinterpret_cast<WDFDEVICE>(device);
  return STATUS_SUCCESS;
}

void WdfDeviceSetPnpCapabilities(WDFDEVICE Device, PWDF_DEVICE_PNP_CAPABILITIES) {
  FxAs<FxDevice>(Device, FxType::kDevice, "WdfDeviceSetPnpCapabilities");
}

NTSTATUS WdfDeviceCreateSymbolicLink(WDFDEVICE Device, PCUNICODE_STRING SymbolicLinkName) {
  auto* device = FxAs<FxDevice>(Device, FxType::kDevice, "WdfDeviceCreateSymbolicLink");
  NTSTATUS injected;
  if (winkernel::Injected("WdfDeviceCreateSymbolicLink", &injected)) return injected;
  auto* record = winkernel::RecordOf(device->fdo);
  // The link points at the device object's name, so an unnamed device has nothing to link to.
  if (record->name.empty()) return STATUS_INVALID_DEVICE_STATE;
  UNICODE_STRING target{static_cast<USHORT>(record->name.size() * 2),
                        static_cast<USHORT>(record->name.size() * 2), record->name.data()};
  NTSTATUS status = IoCreateSymbolicLink(const_cast<PUNICODE_STRING>(SymbolicLinkName), &target);
  // Remembered for RemoveFxDevice to delete. A link that failed is left out, so removal cannot
  // delete one that belongs to somebody else.
  if (NT_SUCCESS(status)) device->links.push_back(winkernel::ToU16(SymbolicLinkName));
  return status;
}

NTSTATUS WdfDeviceCreateDeviceInterface(WDFDEVICE Device, const GUID* InterfaceClassGUID,
                                        PCUNICODE_STRING ReferenceString) {
  auto* device = FxAs<FxDevice>(Device, FxType::kDevice, "WdfDeviceCreateDeviceInterface");
  NTSTATUS injected;
  if (winkernel::Injected("WdfDeviceCreateDeviceInterface", &injected)) return injected;
  std::u16string reference = winkernel::ToU16(ReferenceString);
  device->device_interfaces.emplace_back(*InterfaceClassGUID, reference);
  // Before the start the entry just waits in the list for StartDevice. On a started device that
  // loop has already run, so the interface is registered and enabled here.
  if (device->started) {
    UNICODE_STRING link{};
    NTSTATUS status = IoRegisterDeviceInterface(
        device->pdo, InterfaceClassGUID, const_cast<PUNICODE_STRING>(ReferenceString), &link);
    if (!NT_SUCCESS(status)) return status;
    IoSetDeviceInterfaceState(&link, TRUE);
    RtlFreeUnicodeString(&link);
  }
  return STATUS_SUCCESS;
}

NTSTATUS WdfDeviceAssignMofResourceName(WDFDEVICE Device, PCUNICODE_STRING MofResourceName) {
  auto* device = FxAs<FxDevice>(Device, FxType::kDevice, "WdfDeviceAssignMofResourceName");
  NTSTATUS injected;
  if (winkernel::Injected("WdfDeviceAssignMofResourceName", &injected)) return injected;
  // A device takes one resource name; a second call is refused and the first name stays.
  if (!device->mof_resource.empty()) return STATUS_INVALID_DEVICE_REQUEST;
  device->mof_resource = winkernel::ToU16(MofResourceName);
  return STATUS_SUCCESS;
}

// Counts instead of storing a flag, so callers can nest. FALSE, FALSE, TRUE leaves 1, and
// DispatchPnp still refuses query-stop and query-remove; one more TRUE brings it to 0 and allows
// them. A TRUE at 0 would give -1 and is reported as a verifier stop.
void WdfDeviceSetStaticStopRemove(WDFDEVICE Device, BOOLEAN Stoppable) {
  auto* device = FxAs<FxDevice>(Device, FxType::kDevice, "WdfDeviceSetStaticStopRemove");
  if (Stoppable) {
    if (--device->static_stop < 0)
      winkernel::VerifierStop(0x10D, "WdfDeviceSetStaticStopRemove: more TRUE than FALSE calls");
  } else {
    device->static_stop++;
  }
}

PDEVICE_OBJECT WdfDeviceWdmGetDeviceObject(WDFDEVICE Device) {
  return FxAs<FxDevice>(Device, FxType::kDevice, "WdfDeviceWdmGetDeviceObject")->fdo;
}
PDEVICE_OBJECT WdfDeviceWdmGetPhysicalDevice(WDFDEVICE Device) {
  return FxAs<FxDevice>(Device, FxType::kDevice, "WdfDeviceWdmGetPhysicalDevice")->pdo;
}
WDFDRIVER WdfDeviceGetDriver(WDFDEVICE Device) {
  return reinterpret_cast<WDFDRIVER>(
      FxAs<FxDevice>(Device, FxType::kDevice, "WdfDeviceGetDriver")->driver);
}

NTSTATUS WdfDeviceAddQueryInterface(WDFDEVICE Device, PWDF_QUERY_INTERFACE_CONFIG InterfaceConfig) {
  auto* device = FxAs<FxDevice>(Device, FxType::kDevice, "WdfDeviceAddQueryInterface");
  NTSTATUS injected;
  if (winkernel::Injected("WdfDeviceAddQueryInterface", &injected)) return injected;
  if (!InterfaceConfig->Interface || !InterfaceConfig->InterfaceType)
    return STATUS_INVALID_PARAMETER;
  winkernel::FxInterface i;
  i.type = *InterfaceConfig->InterfaceType;
  auto* bytes = reinterpret_cast<const uint8_t*>(InterfaceConfig->Interface);
  // Copies as many bytes as the header's `Size` states, so it must cover the whole derived
  // structure, function pointers included. The caller's structure may go away afterwards, but what
  // its pointers lead to must stay.
  i.image.assign(bytes, bytes + InterfaceConfig->Interface->Size);
  device->interfaces.push_back(std::move(i));
  return STATUS_SUCCESS;
}

ULONG WdfCmResourceListGetCount(WDFCMRESLIST List) {
  return static_cast<ULONG>(
      FxAs<winkernel::FxResList>(List, FxType::kResList, "WdfCmResourceListGetCount")
          ->descriptors.size());
}

// An index past the end gives null. The pointer leads into the device's own list, which the next
// start refills, so it should not be kept beyond the release callback.
PCM_PARTIAL_RESOURCE_DESCRIPTOR WdfCmResourceListGetDescriptor(WDFCMRESLIST List, ULONG Index) {
  auto* list = FxAs<winkernel::FxResList>(List, FxType::kResList, "WdfCmResourceListGetDescriptor");
  return Index < list->descriptors.size() ? &list->descriptors[Index] : nullptr;
}

// ---- Registry --------------------------------------------------------------------------------

namespace winkernel {
// Holds a path and no open registry handle, so each query looks the key up afresh. The caller owns
// it until WdfRegistryClose.
struct FxKey : FxObject {
  FxKey() : FxObject(FxType::kKey) {}
  std::string path;
};
}  // namespace winkernel

NTSTATUS WdfDriverOpenParametersRegistryKey(WDFDRIVER Driver, ACCESS_MASK, PWDF_OBJECT_ATTRIBUTES,
                                            WDFKEY* Key) {
  auto* driver = FxAs<FxDriver>(Driver, FxType::kDriver, "WdfDriverOpenParametersRegistryKey");
  NTSTATUS injected;
  if (winkernel::Injected("WdfDriverOpenParametersRegistryKey", &injected)) return injected;
  std::string path = winkernel::RegistryPathOf(driver->registry_path) + "\\Parameters";
  auto& reg = sim::Machine::Current().Get<sim::RegistryStore>();
  // The key is not created when absent; the caller gets an error and `Key` is left unset.
  if (!reg.KeyExists(path)) return STATUS_OBJECT_NAME_NOT_FOUND;
  auto* key = new winkernel::FxKey;
  key->path = path;
  *Key = reinterpret_cast<WDFKEY>(key);
  return STATUS_SUCCESS;
}

NTSTATUS WdfRegistryQueryULong(WDFKEY Key, PCUNICODE_STRING ValueName, PULONG Value) {
  auto* key = FxAs<winkernel::FxKey>(Key, FxType::kKey, "WdfRegistryQueryULong");
  NTSTATUS injected;
  if (winkernel::Injected("WdfRegistryQueryULong", &injected)) return injected;
  auto& reg = sim::Machine::Current().Get<sim::RegistryStore>();
  auto value = reg.GetValue(key->path, winkernel::ToUtf8(ValueName));
  if (!value) return STATUS_OBJECT_NAME_NOT_FOUND;
  // The value must be a REG_DWORD of exactly 4 bytes, which is what the copy into the ULONG relies
  // on. On each failure `Value` keeps what it held, so a default set beforehand survives.
  if (value->type != REG_DWORD || value->data.size() != 4) return STATUS_OBJECT_TYPE_MISMATCH;
  std::memcpy(Value, value->data.data(), 4);
  return STATUS_SUCCESS;
}

// Deletes the key object, so the handle must not be used again.
void WdfRegistryClose(WDFKEY Key) {
  delete FxAs<winkernel::FxKey>(Key, FxType::kKey, "WdfRegistryClose");
}
