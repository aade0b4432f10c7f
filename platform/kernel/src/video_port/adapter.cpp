// The video port driver's side of a miniport: VideoPortInitialize takes the miniport's
// initialisation data (the full 144-byte record, or the older 80-byte one; a port that plays an
// older port driver refuses the full record), then each adapter's Plug and Play start finds its
// PCI function, builds the configuration information, calls HwFindAdapter and HwInitialize and
// connects the interrupt; device-control requests reach HwStartIO one at a time; removal
// disconnects and frees. The miniport's device is for the graphics engine and kernel components:
// a user process cannot open it.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>

#include "kernel_internal.h"
#include "sim/hw/device_models.h"
#include "sim/hw/pnp.h"
#include "videoport_internal.h"
#include "winplat/video_port_sim.h"

namespace winvideo {

namespace {

constexpr NTSTATUS kVpRevisionMismatch = static_cast<NTSTATUS>(0xC0000059L);
constexpr NTSTATUS kVpPowerFailure = static_cast<NTSTATUS>(0xC000009EL);  // device power failure

// mutex guards the three containers, not the VpDevice objects they lead to; requests to a miniport
// are serialised by the device's own request_lock.
struct VpState {
  std::mutex mutex;
  // Owns the driver records; each VpDevice keeps a plain pointer to its driver's record.
  std::map<PDRIVER_OBJECT, std::unique_ptr<VpDriver>> drivers;
  // Does not own the devices: VpCreateVideoDevice adds an entry, VpStopAdapter erases it, and
  // VpDeleteVideoDevice frees the device later. Secondary displays have entries of their own.
  std::map<PVOID, VpDevice*> adapters;  // by miniport device extension
  bool older_port = false;
  std::vector<winkernel::VideoDiscovery> discoveries;  // every adapter start, in order
};

// The state is allocated once and never freed, so it stays usable while other static objects are
// destroyed at exit.
VpState& Vp() {
  static VpState* state = new VpState;
  return *state;
}

// Hands back the status it stored, so a dispatch routine returns the same value the request
// carries. The request belongs to the I/O manager after IoCompleteRequest and must not be read
// again.
NTSTATUS VpComplete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// ERROR_MORE_DATA maps to a warning status, which means that part of the data was returned, while
// ERROR_INSUFFICIENT_BUFFER maps to an error. Codes without a case become STATUS_UNSUCCESSFUL, so
// the miniport's exact code is lost here.
NTSTATUS VpStatusFromWin32(VP_STATUS s) {
  switch (s) {
    case NO_ERROR: return STATUS_SUCCESS;
    case ERROR_MORE_DATA: return STATUS_BUFFER_OVERFLOW;
    case ERROR_INSUFFICIENT_BUFFER: return STATUS_BUFFER_TOO_SMALL;
    case ERROR_INVALID_FUNCTION: return STATUS_NOT_IMPLEMENTED;
    case ERROR_INVALID_PARAMETER: return STATUS_INVALID_PARAMETER;
    case ERROR_NOT_ENOUGH_MEMORY: return STATUS_INSUFFICIENT_RESOURCES;
    case ERROR_DEV_NOT_EXIST: return STATUS_NO_SUCH_DEVICE;
    default: return STATUS_UNSUCCESSFUL;
  }
}

void VpDeleteVideoDevice(VpDevice* d);

// The device extension holds just a pointer to the separately allocated VpDevice. It is valid from
// the end of VpCreateVideoDevice until VpDeleteVideoDevice.
VpDevice* VpDeviceOf(PDEVICE_OBJECT device) {
  return *static_cast<VpDevice**>(device->DeviceExtension);
}

// The adapter's resources as access ranges, in descriptor order, and its interrupt.
void VpReadResources(VpDevice* d, PCM_RESOURCE_LIST raw) {
  // Without resources the adapter has no ranges, so VpFindFunction has no address to search for
  // and leaves has_function as it was.
  if (raw == nullptr || raw->Count == 0) return;
  // Only the first full descriptor of the list is read.
  const CM_PARTIAL_RESOURCE_LIST& list = raw->List[0].PartialResourceList;
  for (ULONG i = 0; i < list.Count; ++i) {
    const CM_PARTIAL_RESOURCE_DESCRIPTOR& r = list.PartialDescriptors[i];
    if (r.Type == CmResourceTypeMemory || r.Type == CmResourceTypePort) {
      VIDEO_ACCESS_RANGE a{};
      a.RangeStart = r.u.Generic.Start;
      a.RangeLength = r.u.Generic.Length;
      a.RangeInIoSpace = r.Type == CmResourceTypePort ? 1 : 0;
      a.RangeShareable = r.ShareDisposition == CmResourceShareShared ? 1 : 0;
      d->resources.push_back(a);
    } else if (r.Type == CmResourceTypeInterrupt) {
      // With several interrupt descriptors the last one wins, as each overwrites the level and
      // vector.
      d->config.BusInterruptLevel = r.u.Interrupt.Level;
      d->config.BusInterruptVector = r.u.Interrupt.Vector;
    }
  }
}

// The PCI function behind the adapter: the one whose first memory BAR is the first memory range.
void VpFindFunction(VpDevice* d) {
  // Zero stands for "no memory range", so an adapter with port ranges alone is left without a PCI
  // function.
  uint64_t first = 0;
  for (const auto& r : d->resources)
    if (!r.RangeInIoSpace) {
      first = static_cast<uint64_t>(r.RangeStart.QuadPart);
      break;
    }
  if (first == 0) return;
  sim::PciBus& bus = sim::Machine::Current().Get<sim::PciBus>();
  for (const auto& dev : sim::Machine::Current().Get<sim::PnpManager>().Devices())
    for (unsigned b = 0; b < 6; ++b) {
      // A BAR can be absent, hence the test before its address is compared. The start address
      // alone decides the match; the length is not looked at.
      auto bar = bus.Bar(dev.location, b);
      if (bar && bar->address == first) {
        d->function = dev.location;
        d->has_function = true;
        return;
      }
    }
}

// HwInterrupt as the service routine of the adapter's interrupt object.
BOOLEAN VpServiceInterrupt(PKINTERRUPT, PVOID context) {
  auto* d = static_cast<VpDevice*>(context);
  // The flag is tested first so that the miniport is not entered once disconnection has begun.
  // FALSE means the interrupt was not this adapter's, which lets other devices on a shared line be
  // asked. HwInterrupt needs no null test because VpConnectInterrupt never connects without one.
  if (d->interrupt_stopping || !d->driver->init.HwInterrupt(d->HwExtension())) return FALSE;
  ++d->interrupts_taken;
  return TRUE;
}

void VpConnectInterrupt(VpDevice* d) {
  // A level and vector both zero mean there is no interrupt to connect. The values are read after
  // HwFindAdapter, which was given the same config and may have changed them.
  if (d->config.BusInterruptVector == 0 && d->config.BusInterruptLevel == 0) return;
  if (d->driver->init.HwInterrupt == nullptr) return;
  PKINTERRUPT interrupt = nullptr;
  // Cleared before connecting, because the service routine can run before IoConnectInterrupt
  // returns. A flag left set by an earlier VpDisconnectInterrupt would make it decline every
  // interrupt.
  d->interrupt_stopping = false;
  if (NT_SUCCESS(IoConnectInterrupt(&interrupt, VpServiceInterrupt, d, nullptr,
                                    d->config.BusInterruptVector, kVideoDeviceIrql,
                                    kVideoDeviceIrql, d->config.InterruptMode,
                                    d->config.InterruptShareable, ~KAFFINITY{0}, FALSE)))
    d->interrupt = interrupt;
}

// Does nothing by itself: VpDisconnectInterrupt runs it through KeSynchronizeExecution just to
// take and release the interrupt object's lock.
BOOLEAN VpNothing(PVOID) {
  return TRUE;
}

// The miniport's DPC may synchronise with the interrupt object: the routine stops taking the
// interrupt, a routine already running ends (it holds the object's lock), the DPC it may have
// queued runs to its end, and only then does the object go.
void VpDisconnectInterrupt(VpDevice* d) {
  // Null when nothing was connected or an earlier call already disconnected, so a repeated call is
  // harmless.
  if (d->interrupt == nullptr) return;
  d->interrupt_stopping = true;
  // Once this returns, a service routine that had passed the flag test has finished, and later
  // ones see the flag. Without this step a running routine could still queue the DPC after the
  // removal below.
  KeSynchronizeExecution(d->interrupt, VpNothing, nullptr);
  KeRemoveQueueDpc(&d->dpc);
  KeFlushQueuedDpcs();
  IoDisconnectInterrupt(d->interrupt);
  d->interrupt = nullptr;
}

// The order matters: the ranges lead to the PCI function, both feed the configuration, and
// HwFindAdapter must accept the adapter before the interrupt is connected and HwInitialize runs.
NTSTATUS VpStartAdapter(VpDevice* d, PCM_RESOURCE_LIST raw) {
  VpReadResources(d, raw);
  VpFindFunction(d);
  VIDEO_PORT_CONFIG_INFO& c = d->config;
  c.Length = sizeof(VIDEO_PORT_CONFIG_INFO);
  c.SystemIoBusNumber = d->has_function ? d->function.bus : 0;
  c.AdapterInterfaceType = PCIBus;
  c.InterruptMode = LevelSensitive;
  c.VideoPortGetProcAddress = VpGetProcAddress;
  // Points into the driver record's own string, so that string must not change while a miniport
  // may read the path.
  c.DriverRegistryPath = d->driver->registry_path.data();
  c.SystemMemorySize = sim::Machine::Current().Get<sim::PhysicalMemory>().RamSize();
  // The miniport's wish to be called again is only recorded in discoveries; one start makes one
  // HwFindAdapter call.
  UCHAR again = 0;
  const VP_STATUS found =
      d->driver->init.HwFindAdapter(d->HwExtension(), d->driver->hw_context, nullptr, &c, &again);
  {
    std::lock_guard<std::mutex> lock(Vp().mutex);
    // Recorded before the result is tested, so failed searches appear in VideoDiscoveries too. The
    // last field, initialized, starts as false.
    Vp().discoveries.push_back({d->number, found, again != 0, false});
  }
  if (found != NO_ERROR) return VpStatusFromWin32(found);
  d->found = true;
  VpConnectInterrupt(d);
  // HwInitialize is optional, and a miniport without one counts as initialised. Interrupts can
  // already arrive while it runs.
  if (d->driver->init.HwInitialize && !d->driver->init.HwInitialize(d->HwExtension()))
    return STATUS_UNSUCCESSFUL;
  {
    std::lock_guard<std::mutex> lock(Vp().mutex);
    Vp().discoveries.back().initialized = true;
  }
  // Must be set before EnumerateChildren, which returns at once for an uninitialised adapter. It
  // also lets control and power requests through to the miniport.
  d->initialized = true;
  EnumerateChildren(d);
  return STATUS_SUCCESS;
}

// Surprise removal is normally followed by a remove request, so this can run twice for one device;
// erasing a missing map entry and disconnecting a null interrupt do nothing the second time.
void VpStopAdapter(VpDevice* d) {
  {
    std::lock_guard<std::mutex> lock(Vp().mutex);
    // The secondaries can no longer be found by extension from here on, but their VpDevice objects
    // live until the remove request.
    for (VpDevice* secondary : d->secondaries) Vp().adapters.erase(secondary->HwExtension());
  }
  VpDisconnectInterrupt(d);
  // Needed again because VpDisconnectInterrupt returns early for an adapter without an interrupt,
  // whose DPC may still be queued. The DPC must be finished before the ranges and DMA memory it
  // may use are released.
  KeRemoveQueueDpc(&d->dpc);
  KeFlushQueuedDpcs();
  ReleaseAccessRanges(d);
  ReleaseDmaMemory(d);
  // The lock is taken only after the flush: a DPC routine that looks up its adapter through
  // FindAdapter needs this mutex, and waiting for it with the mutex held would deadlock.
  std::lock_guard<std::mutex> lock(Vp().mutex);
  Vp().adapters.erase(d->HwExtension());
}

NTSTATUS VpDispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
  VpDevice* d = VpDeviceOf(device);
  PIO_STACK_LOCATION s = IoGetCurrentIrpStackLocation(irp);
  switch (s->MinorFunction) {
    case IRP_MN_START_DEVICE: {
      const NTSTATUS status = VpStartAdapter(d, s->Parameters.StartDevice.AllocatedResources);
      if (!NT_SUCCESS(status)) return VpComplete(irp, status, 0);
      break;
    }
    case IRP_MN_REMOVE_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL: {
      // The miniport's resources are given up before the lower driver sees the removal.
      VpStopAdapter(d);
      IoSkipCurrentIrpStackLocation(irp);
      const NTSTATUS status = IoCallDriver(d->lower, irp);
      if (s->MinorFunction == IRP_MN_REMOVE_DEVICE) {
        // Surprise removal keeps the device objects, since the remove request still has to arrive.
        // The secondaries go first because their list is a member of d.
        for (VpDevice* secondary : d->secondaries) VpDeleteVideoDevice(secondary);
        VpDeleteVideoDevice(d);
      }
      return status;
    }
    case IRP_MN_QUERY_INTERFACE: {
      // The miniport's interfaces first; what it does not serve goes down the stack.
      const NTSTATUS status = QueryMiniportInterface(d, s);
      if (NT_SUCCESS(status)) return VpComplete(irp, status, 0);
      break;
    }
    default: break;
  }
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(d->lower, irp);
}

NTSTATUS VpDispatchCreateClose(PDEVICE_OBJECT, PIRP irp) {
  // Only the graphics engine and kernel components (no process of their own) open a miniport's
  // device; a user process is refused.
  if (IoGetCurrentIrpStackLocation(irp)->MajorFunction == IRP_MJ_CREATE &&
      irp->RequestorMode != KernelMode && IoGetRequestorProcessId(irp) != 0)
    return VpComplete(irp, STATUS_ACCESS_DENIED, 0);
  return VpComplete(irp, STATUS_SUCCESS, 0);
}

NTSTATUS VpDispatchControl(PDEVICE_OBJECT device, PIRP irp) {
  VpDevice* d = VpDeviceOf(device);
  PIO_STACK_LOCATION s = IoGetCurrentIrpStackLocation(irp);
  // Covers requests that arrive before a successful start. Secondary displays pass, as they are
  // marked initialised when created.
  if (!d->initialized || d->driver->init.HwStartIO == nullptr)
    return VpComplete(irp, STATUS_DEVICE_NOT_READY, 0);
  // Starts zeroed, so a miniport that returns TRUE without touching it reports success with no
  // bytes.
  STATUS_BLOCK status{};
  VIDEO_REQUEST_PACKET packet{};
  packet.IoControlCode = s->Parameters.DeviceIoControl.IoControlCode;
  packet.StatusBlock = &status;
  // Input and output share one system buffer, so a miniport must read its input before it writes
  // its output.
  packet.InputBuffer = irp->AssociatedIrp.SystemBuffer;
  packet.InputBufferLength = s->Parameters.DeviceIoControl.InputBufferLength;
  packet.OutputBuffer = irp->AssociatedIrp.SystemBuffer;
  packet.OutputBufferLength = s->Parameters.DeviceIoControl.OutputBufferLength;
  {
    // The lock is recursive because HwStartIO may call back into the port:
    // VideoPortEnumerateChildren on the same adapter takes request_lock again on the same thread.
    std::lock_guard<std::recursive_mutex> lock(d->request_lock);
    // FALSE overrides whatever status the miniport stored, and the caller gets
    // STATUS_NOT_IMPLEMENTED.
    if (!d->driver->init.HwStartIO(d->HwExtension(), &packet))
      status.Status = ERROR_INVALID_FUNCTION;
  }
  // Never more than the caller's output buffer, whatever the miniport says.
  const ULONG_PTR information = std::min<ULONG_PTR>(status.Information, packet.OutputBufferLength);
  // For example, a miniport that reports 64 bytes for a 16-byte output buffer completes with 16,
  // and its status is kept.
  return VpComplete(irp, VpStatusFromWin32(status.Status), information);
}

// A device power state as the miniport's video power state.
VIDEO_POWER_STATE VpPowerOf(DEVICE_POWER_STATE state) {
  switch (state) {
    case PowerDeviceD0: return VideoPowerOn;
    case PowerDeviceD1: return VideoPowerStandBy;
    case PowerDeviceD2: return VideoPowerSuspend;
    default: return VideoPowerOff;
  }
}

// Only a device power change on an initialised adapter reaches the miniport; queries and system
// power states just go down the stack. If the miniport refuses the state, the request fails here
// and is not passed on.
NTSTATUS VpDispatchPower(PDEVICE_OBJECT device, PIRP irp) {
  VpDevice* d = VpDeviceOf(device);
  PIO_STACK_LOCATION s = IoGetCurrentIrpStackLocation(irp);
  if (s->MinorFunction == IRP_MN_SET_POWER && s->Parameters.Power.Type == DevicePowerState &&
      d->initialized) {
    const VP_STATUS answer =
        SetPower(d, DISPLAY_ADAPTER_HW_ID, VpPowerOf(s->Parameters.Power.State.DeviceState));
    if (answer != NO_ERROR) return VpComplete(irp, kVpPowerFailure, 0);
  }
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(d->lower, irp);
}

void VpDpcThunk(PKDPC, PVOID context, PVOID, PVOID) {
  VpDevice* d = static_cast<VpDevice*>(context);
  PMINIPORT_DPC_ROUTINE routine;
  PVOID routine_context;
  {
    // Dequeued from here on: the routine may queue the DPC again.
    std::lock_guard<std::mutex> lock(d->dpc_lock);
    // Copied under the lock because a new queueing may replace both fields while this call is
    // still running.
    routine = d->dpc_routine;
    routine_context = d->dpc_context;
    d->dpc_queued = false;
  }
  // Called with dpc_lock released, since the lock is not recursive and a routine that queues the
  // DPC again would need it.
  if (routine) routine(d->HwExtension(), routine_context);
}

// A video device of the driver: \Device\Video<n> (the lowest number no adapter holds, so the
// first adapter is always \Device\Video0) and the display's name \DosDevices\DISPLAY<n + 1>.
NTSTATUS VpCreateVideoDevice(PDRIVER_OBJECT driver_object, VpDevice** out) {
  VpDriver* driver;
  ULONG number;
  {
    std::lock_guard<std::mutex> lock(Vp().mutex);
    auto it = Vp().drivers.find(driver_object);
    if (it == Vp().drivers.end()) return STATUS_NO_SUCH_DEVICE;
    driver = it->second.get();
    number = 0;
    // Tries 0, 1, 2 and so on until no adapter has the number. With 0, 1 and 3 held, 0 and 1 are
    // taken and step the number on, then 2 is free and ends the loop. Secondary displays count as
    // well.
    for (bool taken = true; taken; number += taken ? 1 : 0) {
      taken = false;
      for (const auto& [ext, other] : Vp().adapters) taken = taken || other->number == number;
    }
  }
  char name[32];
  std::snprintf(name, sizeof name, "\\Device\\Video%u", number);
  std::u16string wide(name, name + std::strlen(name));
  // UNICODE_STRING lengths are in bytes: \Device\Video0 has 14 characters, so both lengths are 28
  // and no terminator is counted.
  UNICODE_STRING u{static_cast<USHORT>(wide.size() * 2), static_cast<USHORT>(wide.size() * 2),
                   wide.data()};
  PDEVICE_OBJECT device = nullptr;
  NTSTATUS status =
      IoCreateDevice(driver_object, sizeof(VpDevice*), &u, 0x23 /* video */, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  auto* d = new VpDevice;
  d->driver = driver;
  d->self = device;
  d->number = number;
  // At least one byte, so that a miniport asking for none still gets a buffer. The contents start
  // as zeros. The extension's address is the key in adapters, so the buffer must not be resized
  // later.
  d->hw_extension.assign(std::max<ULONG>(driver->init.HwDeviceExtensionSize, 1), 0);
  KeInitializeDpc(&d->dpc, VpDpcThunk, d);
  *static_cast<VpDevice**>(device->DeviceExtension) = d;
  std::snprintf(name, sizeof name, "\\DosDevices\\DISPLAY%u", number + 1);
  // Kept in the device because VpDeleteVideoDevice needs the same name to remove the link.
  d->link.assign(name, name + std::strlen(name));
  UNICODE_STRING link{static_cast<USHORT>(d->link.size() * 2),
                      static_cast<USHORT>(d->link.size() * 2), d->link.data()};
  IoCreateSymbolicLink(&link, &u);
  device->Flags |= DO_BUFFERED_IO;
  // A device created outside DriverEntry must have this flag cleared by its driver; the I/O
  // manager refuses opens while it is set.
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  {
    std::lock_guard<std::mutex> lock(Vp().mutex);
    // Entered only after the number, extension and DPC are set up, so a lookup does not find a
    // half-built device.
    Vp().adapters[d->HwExtension()] = d;
    ++driver->adapters;
  }
  *out = d;
  return STATUS_SUCCESS;
}

// The caller must have taken the device out of adapters first, as VpStopAdapter does. Freeing d
// comes last because its link, lower and self are read here. A secondary was never attached to a
// stack, so it has nothing to detach.
void VpDeleteVideoDevice(VpDevice* d) {
  UNICODE_STRING link{static_cast<USHORT>(d->link.size() * 2),
                      static_cast<USHORT>(d->link.size() * 2), d->link.data()};
  IoDeleteSymbolicLink(&link);
  if (d->lower) IoDetachDevice(d->lower);
  IoDeleteDevice(d->self);
  delete d;
}

// Only creates and attaches the device; the hardware is left alone until the start request brings
// its resources.
NTSTATUS VpAddDevice(PDRIVER_OBJECT driver_object, PDEVICE_OBJECT pdo) {
  VpDevice* d = nullptr;
  const NTSTATUS status = VpCreateVideoDevice(driver_object, &d);
  if (!NT_SUCCESS(status)) return status;
  d->lower = IoAttachDeviceToDeviceStack(d->self, pdo);
  return STATUS_SUCCESS;
}

}  // namespace

// Returns a snapshot, so callers can walk it and call miniports without holding the mutex. The
// pointers are good only until the device is removed.
std::vector<VpDevice*> Adapters() {
  std::lock_guard<std::mutex> lock(Vp().mutex);
  std::vector<VpDevice*> out;
  for (auto& [ext, d] : Vp().adapters) out.push_back(d);
  return out;
}

// Matches only the exact start address of an extension. The result is null for an unknown
// extension or for an adapter already stopped.
VpDevice* FindAdapter(PVOID hw_extension) {
  std::lock_guard<std::mutex> lock(Vp().mutex);
  auto it = Vp().adapters.find(hw_extension);
  return it == Vp().adapters.end() ? nullptr : it->second;
}


}  // namespace winvideo

using winvideo::Vp;

extern "C" VP_STATUS VideoPortCreateSecondaryDisplay(PVOID HwDeviceExtension,
                                                     PVOID* SecondaryDeviceExtension, ULONG) {
  winvideo::VpDevice* d = winvideo::FindAdapter(HwDeviceExtension);
  // A secondary cannot have secondaries of its own; the call must name the primary's extension.
  if (d == nullptr || SecondaryDeviceExtension == nullptr || d->primary != nullptr)
    return ERROR_INVALID_PARAMETER;
  if (winkernel::Injected("VideoPortCreateSecondaryDisplay", nullptr)) return ERROR_DEV_NOT_EXIST;
  // A second display of the same adapter: its own device and extension, the same hardware.
  winvideo::VpDevice* second = nullptr;
  if (!NT_SUCCESS(winvideo::VpCreateVideoDevice(d->driver->object, &second)))
    return ERROR_DEV_NOT_EXIST;
  second->primary = d;
  second->has_function = d->has_function;
  second->function = d->function;
  second->resources = d->resources;
  second->config = d->config;
  // Marked ready at once: HwFindAdapter and HwInitialize are not called for a second display, and
  // the interrupt stays with the primary.
  second->found = second->initialized = true;
  // Ties its lifetime to the primary, whose removal erases and deletes it.
  d->secondaries.push_back(second);
  *SecondaryDeviceExtension = second->HwExtension();
  return NO_ERROR;
}

extern "C" ULONG VideoPortInitialize(PVOID Argument1, PVOID Argument2,
                                     PVIDEO_HW_INITIALIZATION_DATA HwInitializationData,
                                     PVOID HwContext) {
  NTSTATUS injected;
  if (winkernel::Injected("VideoPortInitialize", &injected)) return static_cast<ULONG>(injected);
  auto* driver_object = static_cast<PDRIVER_OBJECT>(Argument1);
  auto* registry_path = static_cast<PUNICODE_STRING>(Argument2);
  PVIDEO_HW_INITIALIZATION_DATA init = HwInitializationData;
  if (driver_object == nullptr || init == nullptr || init->HwFindAdapter == nullptr)
    return static_cast<ULONG>(STATUS_INVALID_PARAMETER);
  // Sizes between the two records are taken too: 100 bytes passes for the current port but not for
  // an older one. The upper limit also keeps the memcpy below inside driver->init.
  const ULONG size = init->HwInitDataSize;
  // An older port driver knows only the 80-byte record.
  if (size < SIZE_OF_OLDER_VIDEO_HW_INITIALIZATION_DATA ||
      size > sizeof(VIDEO_HW_INITIALIZATION_DATA) ||
      (Vp().older_port && size > SIZE_OF_OLDER_VIDEO_HW_INITIALIZATION_DATA))
    return static_cast<ULONG>(winvideo::kVpRevisionMismatch);
  if (init->AdapterInterfaceType != PCIBus) return static_cast<ULONG>(STATUS_INVALID_PARAMETER);
  auto driver = std::make_unique<winvideo::VpDriver>();
  driver->object = driver_object;
  std::memcpy(&driver->init, init, size);  // fields past the record's size stay null
  driver->hw_context = HwContext;
  // Length is in bytes, hence the division by 2. The count is used because the string need not end
  // in a null.
  if (registry_path && registry_path->Buffer)
    driver->registry_path.assign(registry_path->Buffer, registry_path->Length / 2);
  // The service name is the last part of the path: a path ending in \Services\vga gives vga, and a
  // path without a backslash is used whole.
  const size_t slash = driver->registry_path.find_last_of(u'\\');
  driver->service = slash == std::u16string::npos ? driver->registry_path
                                                  : driver->registry_path.substr(slash + 1);
  driver_object->DriverExtension->AddDevice = winvideo::VpAddDevice;
  driver_object->MajorFunction[IRP_MJ_CREATE] = winvideo::VpDispatchCreateClose;
  driver_object->MajorFunction[IRP_MJ_CLOSE] = winvideo::VpDispatchCreateClose;
  driver_object->MajorFunction[IRP_MJ_DEVICE_CONTROL] = winvideo::VpDispatchControl;
  driver_object->MajorFunction[IRP_MJ_PNP] = winvideo::VpDispatchPnp;
  driver_object->MajorFunction[IRP_MJ_POWER] = winvideo::VpDispatchPower;
  std::lock_guard<std::mutex> lock(Vp().mutex);
  // AddDevice depends on this entry: VpCreateVideoDevice fails with STATUS_NO_SUCH_DEVICE for a
  // driver object not in the map.
  Vp().drivers[driver_object] = std::move(driver);
  return 0;
}

namespace winkernel {

// Affects only later VideoPortInitialize calls; drivers already registered keep their records.
void SetOlderVideoPort(bool older) { Vp().older_port = older; }

std::vector<VideoDiscovery> VideoDiscoveries(bool clear) {
  std::lock_guard<std::mutex> lock(Vp().mutex);
  std::vector<VideoDiscovery> result = Vp().discoveries;
  // Cleared under the same lock as the copy, so a start recorded by another thread is not lost
  // between the two.
  if (clear) Vp().discoveries.clear();
  return result;
}

// info may be null when the caller only asks whether the adapter exists. It is left untouched when
// the result is false.
bool VideoAdapterState(ULONG number, VideoAdapterInfo* info) {
  std::lock_guard<std::mutex> lock(Vp().mutex);
  for (auto& [ext, d] : Vp().adapters) {
    if (d->number != number) continue;
    if (info) {
      info->hw_extension = ext;
      info->found = d->found;
      info->initialized = d->initialized;
      info->interrupt_connected = d->interrupt != nullptr;
      info->interrupts_taken = d->interrupts_taken;
      info->init_data_size = d->driver->init.HwInitDataSize;
      info->config = d->config;
    }
    return true;
  }
  return false;
}

}  // namespace winkernel
