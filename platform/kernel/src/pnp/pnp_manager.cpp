// The Plug and Play manager: device nodes (root devices and the PCI functions of the machine's
// Plug and Play view), their stacks, start with resource lists, power, stop and removal requests,
// device interfaces (written where SetupAPI's enumeration reads them) and notifications.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "io_internal.h"
#include "sim/hw/pnp.h"
#include "sim/machine/device_broadcasts.h"
#include "sim/machine/devices.h"
#include "sim/machine/registry_store.h"
#include "winplat/kernel_sim.h"
#include "winplat/strings.h"

namespace winkernel {

// Carries a driver's devices from creation to removal by sending PnP and power requests down their
// stacks and telling interested callbacks and user mode. AddAndStartDevices builds nodes, calls
// AddDevice, sends the start request and then enables the node's interfaces; the removal functions
// take this apart, deleting the bus device last. The shared state is PnpState, whose mutex guards
// the lists but is released before requests or callbacks run, since those may call back in.
// Removed nodes and unregistered notifications are only marked and stay in their lists, so raw
// pointers to them remain usable.
struct DevNode {
  std::string instance_id;  // "ROOT\SYSTEM\0000" or a PCI instance id
  std::u16string service;
  // Created by AddAndStartDevices and null again after DeleteStack; requests can be sent only
  // while it is set.
  PDEVICE_OBJECT pdo = nullptr;
  // Gates IoSetDeviceInterfaceState: an enable for a node that is not started succeeds without
  // effect.
  bool started = false;
  // The node lookups skip a removed node, but the object stays because interfaces and
  // notifications still point to it.
  bool removed = false;
  std::vector<uint8_t> raw, translated;  // CM_RESOURCE_LIST images
  std::vector<std::u16string> interfaces;  // links of its enabled interfaces
};

namespace {

// One driver registration. Its address is the handle the driver receives, so the record must not
// move; PnpState therefore holds it by unique_ptr.
struct Notification {
  IO_NOTIFICATION_EVENT_CATEGORY category;
  // Filled only for interface-change registrations; target-device ones are matched by node
  // instead.
  GUID interface_class{};
  PFILE_OBJECT file = nullptr;  // target-device notifications: the file they name
  DevNode* node = nullptr;      // and its device node, taken at registration
  PDRIVER_NOTIFICATION_CALLBACK_ROUTINE callback;
  PVOID context;
  bool active = true;
};

// One registered interface, enabled or not. Entries are held by value and move when the vector
// grows, so code that leaves the lock works on copies.
struct InterfaceEntry {
  GUID guid;
  std::u16string link;  // "\??\ROOT#SYSTEM#0000#{guid}"
  DevNode* node;
  bool enabled = false;
};

// The manager's state for one kernel instance. The unique_ptr lists keep nodes and notifications
// at fixed addresses while the vectors grow.
struct PnpState : KernelPart {
  std::recursive_mutex mutex;
  std::vector<std::unique_ptr<DevNode>> nodes;
  std::vector<std::unique_ptr<Notification>> notifications;
  std::vector<InterfaceEntry> interfaces;
  DriverRecord root_driver;
  std::atomic<int> next_pdo{1};  // drivers starting on two threads name their devices apart
};

PnpState& State() {
  return Kernel::Current().Part<PnpState>();
}

NTSTATUS RootPnpDispatch(PDEVICE_OBJECT, PIRP irp) {
  // The bus driver of root devices: every state change succeeds; it offers no interface.
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  // Starts from the status the drivers above left. A start request sent with STATUS_NOT_SUPPORTED
  // thus ends as STATUS_SUCCESS, while an unanswered interface query keeps STATUS_NOT_SUPPORTED.
  NTSTATUS status = irp->IoStatus.Status;
  if (stack->MajorFunction == IRP_MJ_PNP && stack->MinorFunction != IRP_MN_QUERY_INTERFACE)
    status = STATUS_SUCCESS;
  if (stack->MajorFunction == IRP_MJ_POWER) status = STATUS_SUCCESS;
  irp->IoStatus.Status = status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  // Returns the local copy because the request may no longer exist once it has been completed.
  return status;
}

// The text is 38 characters in lower case: 32 hex digits, four dashes and two braces. With its
// terminator it takes 39 of the 40 bytes.
std::string GuidText(const GUID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", g.Data1,
                g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

std::string Replace(std::string s, char from, char to) {
  std::replace(s.begin(), s.end(), from, to);
  return s;
}

// Walks down from any device of a stack to the one whose record carries a node, which is the bus
// device set up in AddAndStartDevices. Gives null for a null device or a stack without a node.
DevNode* NodeOf(PDEVICE_OBJECT device) {
  while (device) {
    DeviceRecord* r = RecordOf(device);
    if (r->devnode) return static_cast<DevNode*>(r->devnode);
    device = r->attached_to;
  }
  return nullptr;
}

// Sends one PnP request from the top of the node's stack, with a stack location for each layer.
// The node must still have its bus device; `fill` adds parameters before the request leaves.
NTSTATUS SendPnp(DevNode* node, UCHAR minor,
                 const std::function<void(PIO_STACK_LOCATION)>& fill = {}) {
  PDEVICE_OBJECT top = TopOfStack(node->pdo);
  PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
  if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
  // PnP requests start as not supported, so a request that no driver handles does not look
  // successful. RootPnpDispatch turns this into success at the bottom.
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = IRP_MJ_PNP;
  next->MinorFunction = minor;
  if (fill) fill(next);
  return CallAndWait(top, irp);
}

// Like SendPnp, but asks for a device power state. The result is the stack's own status, and the
// node records nothing about its power.
NTSTATUS SendPower(DevNode* node, DEVICE_POWER_STATE state) {
  PDEVICE_OBJECT top = TopOfStack(node->pdo);
  PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
  if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = IRP_MJ_POWER;
  next->MinorFunction = IRP_MN_SET_POWER;
  next->Parameters.Power.Type = DevicePowerState;
  next->Parameters.Power.State.DeviceState = state;
  return CallAndWait(top, irp);
}

// The user-mode form of a link: "\\?\" where the kernel writes "\??\".
std::u16string UserLink(const std::u16string& link) {
  if (link.size() >= 4 && link.compare(0, 4, u"\\??\\") == 0) return u"\\\\?\\" + link.substr(4);
  return link;
}

// Tells the process's user-mode side (WM_DEVICECHANGE) about a device, named by its interfaces.
void BroadcastDevice(DevNode* node, uint32_t event) {
  sim::DeviceBroadcast b;
  b.event = event;
  {
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    // Disabled interfaces count too: on removal they are switched off before the final broadcast,
    // which must still be able to name the device.
    for (auto& i : State().interfaces)
      if (i.node == node) b.links.push_back(UserLink(i.link));
  }
  // A device that never registered an interface has no name for user mode, so nothing is raised.
  if (!b.links.empty()) sim::RaiseDeviceBroadcast(b);
}

// Tells the target-device registrations of this node, and user mode, about one step of a removal.
// User mode comes first for a query and last for a cancel or completion.
void NotifyTarget(DevNode* node, const GUID& event) {
  constexpr uint32_t kQueryRemove = 0x8001, kQueryRemoveFailed = 0x8002, kRemoveComplete = 0x8004;
  // Those that hold the device's handles hear of a query before the drivers do, and of its end
  // after them.
  if (event == GUID_TARGET_DEVICE_QUERY_REMOVE) BroadcastDevice(node, kQueryRemove);
  // Collected under the lock and called outside it, so a callback may register, unregister or
  // change interfaces without invalidating this loop.
  std::vector<Notification*> targets;
  {
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    for (auto& n : State().notifications)
      if (n->active && n->category == EventCategoryTargetDeviceChange && n->node == node)
        targets.push_back(n.get());
  }
  for (Notification* n : targets) {
    TARGET_DEVICE_REMOVAL_NOTIFICATION note{1, sizeof(note), event, n->file};
    // Checked again because an earlier callback in this loop may have unregistered this one.
    if (n->active) n->callback(&note, n->context);
  }
  if (event == GUID_TARGET_DEVICE_REMOVE_CANCELLED) BroadcastDevice(node, kQueryRemoveFailed);
  if (event == GUID_TARGET_DEVICE_REMOVE_COMPLETE) BroadcastDevice(node, kRemoveComplete);
}

// Reports an interface's arrival or removal to the registrations for its class and then to user
// mode. With `only` set, just that registration hears of it.
void NotifyInterface(const GUID& klass, const std::u16string& link, const GUID& event,
                     Notification* only = nullptr) {
  std::vector<Notification*> targets;
  {
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    for (auto& n : State().notifications)
      if (n->active && n->category == EventCategoryDeviceInterfaceChange &&
          n->interface_class == klass && (!only || only == n.get()))
        targets.push_back(n.get());
  }
  // Lengths are in bytes, two per character, without a terminator. The string borrows the link's
  // buffer, so it is valid only during the callbacks.
  UNICODE_STRING name{static_cast<USHORT>(link.size() * 2), static_cast<USHORT>(link.size() * 2),
                      const_cast<PWCH>(link.data())};
  for (Notification* n : targets) {
    DEVICE_INTERFACE_CHANGE_NOTIFICATION note{1, sizeof(note), event, klass, &name};
    if (n->active) n->callback(&note, n->context);
  }
  if (only) return;  // a replay of the existing interfaces to one new registration
  sim::DeviceBroadcast b;
  b.event = event == GUID_DEVICE_INTERFACE_ARRIVAL ? 0x8000 : 0x8004;
  b.interface = true;
  // The broadcast holds the class as raw bytes; the copy below relies on the two sizes being
  // equal.
  static_assert(sizeof(b.interface_class) == sizeof(GUID));
  std::memcpy(b.interface_class, &klass, sizeof(GUID));
  b.links.push_back(UserLink(link));
  sim::RaiseDeviceBroadcast(b);
}

// Switches the node's interfaces that are not yet in the wanted state. A second call with the same
// value finds nothing to change, so it sends no second notification.
void SetInterfacesOf(DevNode* node, bool enable) {
  // Copies, because IoSetDeviceInterfaceState runs callbacks that may add interfaces and so move
  // the vector's entries.
  std::vector<InterfaceEntry> changed;
  {
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    for (auto& i : State().interfaces)
      if (i.node == node && i.enabled != enable) changed.push_back(i);
  }
  for (auto& i : changed) {
    UNICODE_STRING name{static_cast<USHORT>(i.link.size() * 2),
                        static_cast<USHORT>(i.link.size() * 2), const_cast<PWCH>(i.link.data())};
    IoSetDeviceInterfaceState(&name, enable ? TRUE : FALSE);
  }
}

}  // namespace

// Creates the device node a driver's AddDevice gets and starts it; called by the loader.
NTSTATUS AddAndStartDevices(DriverRecord* driver) {
  // A driver without AddDevice does not take part in Plug and Play and gets no node.
  if (!driver->object.DriverExtension->AddDevice) return STATUS_SUCCESS;
  auto& state = State();
  std::string service = ToUtf8(driver->service);
  // The PCI functions whose service this driver is, else one root device.
  std::vector<std::unique_ptr<DevNode>> nodes;
  sim::PnpManager* pnp = nullptr;
  // A machine without this part makes Get throw; `pnp` then stays null and the driver gets a root
  // device.
  try {
    pnp = &sim::Machine::Current().Get<sim::PnpManager>();
  } catch (const std::exception&) {
  }
  if (pnp)
    for (const auto& d : pnp->Devices()) {
      if (!winplat::EqualsNoCase(FromUtf8(d.service), driver->service) || !pnp->IsPresent(d))
        continue;
      auto node = std::make_unique<DevNode>();
      node->instance_id = d.instance_id;
      node->raw = d.RawResourceList();
      node->translated = d.TranslatedResourceList();
      nodes.push_back(std::move(node));
    }
  // Also reached when matching PCI functions exist but none is present. For service "system" the
  // instance id becomes "ROOT\SYSTEM\0000".
  if (nodes.empty()) {
    auto node = std::make_unique<DevNode>();
    std::string upper = service;
    // The cast to unsigned char matters: toupper is undefined for negative values, which UTF-8
    // bytes above 0x7F can be.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    node->instance_id = "ROOT\\" + upper + "\\0000";
    nodes.push_back(std::move(node));
  }
  for (auto& owned : nodes) {
    DevNode* node = owned.get();
    node->service = driver->service;
    {
      std::lock_guard<std::recursive_mutex> lock(state.mutex);
      // Sets up the shared bus driver on first use. The lock keeps two drivers starting at once
      // from doing it together.
      if (!state.root_driver.object.MajorFunction[IRP_MJ_PNP]) {
        state.root_driver.object.DriverExtension = &state.root_driver.extension;
        state.root_driver.object.MajorFunction[IRP_MJ_PNP] = RootPnpDispatch;
        state.root_driver.object.MajorFunction[IRP_MJ_POWER] = RootPnpDispatch;
      }
    }
    char name[40];
    // The counter is printed as eight hex digits, so the first device is "\Device\00000001".
    std::snprintf(name, sizeof name, "\\Device\\%08X", state.next_pdo.fetch_add(1));
    std::u16string pdo_name = FromUtf8(name);
    UNICODE_STRING u{static_cast<USHORT>(pdo_name.size() * 2),
                     static_cast<USHORT>(pdo_name.size() * 2), pdo_name.data()};
    NTSTATUS status =
        IoCreateDevice(&state.root_driver.object, 0, &u, FILE_DEVICE_UNKNOWN, 0, FALSE, &node->pdo);
    if (!NT_SUCCESS(status)) return status;
    // Must precede AddDevice: NodeOf needs this link when the driver registers an interface from
    // there.
    RecordOf(node->pdo)->devnode = node;
    node->pdo->Flags &= ~DO_DEVICE_INITIALIZING;
    // The device's registry image: its instance key, as the PnP manager keeps it.
    auto& reg = sim::Machine::Current().Get<sim::RegistryStore>();
    std::string key = std::string(sim::kPnpEnumKey) + "\\" + node->instance_id;
    // An existing key is left untouched, so values already stored for this instance survive
    // another load of the driver.
    if (!reg.KeyExists(key)) {
      reg.CreateKey(key);
      reg.SetString(key, "Service", service);
      reg.SetString(key, "ClassGUID", sim::kSystemClassGuid);
      reg.SetString(key, "Class", "System");
      reg.SetString(key, "DeviceDesc", service);
    }
    {
      std::lock_guard<std::recursive_mutex> lock(state.mutex);
      // Ownership passes to the state before AddDevice runs, as interfaces registered there keep a
      // pointer to the node. If a later step fails, RemoveDevicesOf can still find it. `node`
      // stays valid because only the owning pointer moves.
      state.nodes.push_back(std::move(owned));
    }
    status = driver->object.DriverExtension->AddDevice(&driver->object, node->pdo);
    if (!NT_SUCCESS(status)) return status;
    status = SendPnp(node, IRP_MN_START_DEVICE, [&](PIO_STACK_LOCATION s) {
      // A root device has no resources and gets null for both lists. Otherwise the pointers lead
      // into the node's own vectors, which live as long as the node.
      s->Parameters.StartDevice.AllocatedResources =
          node->raw.empty() ? nullptr : reinterpret_cast<PCM_RESOURCE_LIST>(node->raw.data());
      s->Parameters.StartDevice.AllocatedResourcesTranslated =
          node->translated.empty() ? nullptr
                                   : reinterpret_cast<PCM_RESOURCE_LIST>(node->translated.data());
    });
    if (!NT_SUCCESS(status)) return status;
    // Must be set before the next call, since IoSetDeviceInterfaceState ignores enables for a node
    // that is not started.
    node->started = true;
    // Enables asked for before the start were not recorded, so this turns on every interface the
    // node has registered.
    SetInterfacesOf(node, true);
  }
  return STATUS_SUCCESS;
}

namespace {

// Gives the first node of the service not yet removed, ignoring case. With several PCI functions,
// removing one makes the next call find the following one.
DevNode* FindNode(const std::string& service) {
  std::lock_guard<std::recursive_mutex> lock(State().mutex);
  for (auto& n : State().nodes)
    if (!n->removed && winplat::EqualsNoCase(n->service, FromUtf8(service))) return n.get();
  return nullptr;
}

void DeleteStack(DevNode* node) {
  // The function drivers delete their own devices at remove; the bus device goes last.
  if (node->pdo) {
    // Must follow the remove request, which SendPnp addresses through this device. Clearing the
    // pointer makes a repeated call harmless.
    IoDeleteDevice(node->pdo);
    node->pdo = nullptr;
  }
}

}  // namespace

// Counts nodes that are not removed, whether or not they started. An exact comparison is enough
// because the node's service was copied from this driver's record.
bool HasPresentDevice(DriverRecord* driver) {
  std::lock_guard<std::recursive_mutex> lock(State().mutex);
  for (auto& n : State().nodes)
    if (!n->removed && n->service == driver->service) return true;
  return false;
}

// Removes every device of a driver (before its unload).
void RemoveDevicesOf(DriverRecord* driver) {
  std::vector<DevNode*> nodes;
  {
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    for (auto& n : State().nodes)
      if (!n->removed && n->service == driver->service) nodes.push_back(n.get());
  }
  // No query is sent here, so the drivers cannot refuse; the status of the remove request is not
  // used.
  for (DevNode* node : nodes) {
    SetInterfacesOf(node, false);
    SendPnp(node, IRP_MN_REMOVE_DEVICE);
    NotifyTarget(node, GUID_TARGET_DEVICE_REMOVE_COMPLETE);
    node->removed = true;
    node->started = false;
    DeleteStack(node);
  }
}

std::string DeviceInstanceIdOf(PDEVICE_OBJECT device) {
  DevNode* node = NodeOf(device);
  return node ? node->instance_id : std::string();
}

NTSTATUS QueryStopDevice(const std::string& service) {
  DevNode* node = FindNode(service);
  if (!node) return STATUS_NO_SUCH_DEVICE;
  // On success the device is left with the stop agreed but not carried out. On refusal the cancel
  // reaches the whole stack, because drivers above the refusing one may already have prepared to
  // stop.
  NTSTATUS status = SendPnp(node, IRP_MN_QUERY_STOP_DEVICE);
  if (!NT_SUCCESS(status)) SendPnp(node, IRP_MN_CANCEL_STOP_DEVICE);
  return status;
}

// Asks whether the device may go without removing it. The result is the answer to the query, even
// when the question is cancelled afterwards.
NTSTATUS QueryRemoveDevice(const std::string& service, bool cancel_afterwards) {
  DevNode* node = FindNode(service);
  if (!node) return STATUS_NO_SUCH_DEVICE;
  NotifyTarget(node, GUID_TARGET_DEVICE_QUERY_REMOVE);
  NTSTATUS status = SendPnp(node, IRP_MN_QUERY_REMOVE_DEVICE);
  if (!NT_SUCCESS(status) || cancel_afterwards) {
    SendPnp(node, IRP_MN_CANCEL_REMOVE_DEVICE);
    NotifyTarget(node, GUID_TARGET_DEVICE_REMOVE_CANCELLED);
  }
  return status;
}

// An orderly removal asks first and may be refused; a surprise removal only informs. Both end with
// interfaces off, the remove request sent, the node marked and its bus device deleted.
NTSTATUS RemoveDevice(const std::string& service, bool surprise) {
  DevNode* node = FindNode(service);
  if (!node) return STATUS_NO_SUCH_DEVICE;
  if (!surprise) {
    NotifyTarget(node, GUID_TARGET_DEVICE_QUERY_REMOVE);
    NTSTATUS status = SendPnp(node, IRP_MN_QUERY_REMOVE_DEVICE);
    if (!NT_SUCCESS(status)) {
      // Undoes the query for drivers that had agreed, then tells the watchers. The node stays in
      // use.
      SendPnp(node, IRP_MN_CANCEL_REMOVE_DEVICE);
      NotifyTarget(node, GUID_TARGET_DEVICE_REMOVE_CANCELLED);
      return status;
    }
    BroadcastDevice(node, 0x8003);  // the removal agreed to is pending
  } else {
    // Hardware gone without asking: those that watch the device let go of it (close their files,
    // give back its interfaces) before its stack goes; after a query-remove they let go then.
    SendPnp(node, IRP_MN_SURPRISE_REMOVAL);
    SetInterfacesOf(node, false);
    NotifyTarget(node, GUID_TARGET_DEVICE_REMOVE_COMPLETE);
  }
  // For a surprise removal the interfaces were switched off above, so this normally changes
  // nothing; for an orderly one it is the real step.
  SetInterfacesOf(node, false);
  SendPnp(node, IRP_MN_REMOVE_DEVICE);
  if (!surprise) NotifyTarget(node, GUID_TARGET_DEVICE_REMOVE_COMPLETE);
  node->removed = true;
  // Keeps a late enable from taking effect; it would otherwise look up the name of a bus device
  // that no longer exists.
  node->started = false;
  DeleteStack(node);
  return STATUS_SUCCESS;
}

NTSTATUS SetDevicePower(const std::string& service, DEVICE_POWER_STATE state) {
  DevNode* node = FindNode(service);
  if (!node) return STATUS_NO_SUCH_DEVICE;
  return SendPower(node, state);
}

}  // namespace winkernel

// Registers an interface, initially disabled, and returns its link. Repeating the call for the
// same device, class and reference yields the same link and leaves its enabled state alone.
NTSTATUS IoRegisterDeviceInterface(PDEVICE_OBJECT PhysicalDeviceObject,
                                   const GUID* InterfaceClassGuid, PUNICODE_STRING ReferenceString,
                                   PUNICODE_STRING SymbolicLinkName) {
  NTSTATUS injected;
  if (winkernel::Injected("IoRegisterDeviceInterface", &injected)) return injected;
  winkernel::DevNode* node = winkernel::NodeOf(PhysicalDeviceObject);
  if (!node) return STATUS_INVALID_DEVICE_REQUEST;
  std::string guid = winkernel::GuidText(*InterfaceClassGuid);
  std::string reference = ReferenceString ? winkernel::ToUtf8(ReferenceString) : "";
  // "ROOT\SYSTEM\0000" gives "ROOT#SYSTEM#0000#{guid}"; the backslashes must go because they
  // separate parts of a link or registry path. A reference string follows after one backslash.
  std::string body = winkernel::Replace(node->instance_id, '\\', '#') + "#" + guid;
  std::string link = "\\??\\" + body + (reference.empty() ? "" : "\\" + reference);
  // Where SetupAPI's interface enumeration reads it.
  auto& reg = sim::Machine::Current().Get<sim::RegistryStore>();
  // The key name is the user-mode link with "\\?\" written as "##?#", again to avoid backslashes.
  // The reference goes into a subkey, which is just "#" when there is none.
  std::string key = std::string(sim::kPnpDeviceClassesKey) + "\\" + guid + "\\##?#" + body;
  reg.CreateKey(key);
  reg.SetString(key, "DeviceInstance", node->instance_id);
  std::string ref_key = key + "\\#" + reference;
  reg.CreateKey(ref_key);
  reg.SetString(ref_key, "SymbolicLink",
                "\\\\?\\" + body + (reference.empty() ? "" : "\\" + reference));
  std::u16string wide = winkernel::FromUtf8(link);
  {
    std::lock_guard<std::recursive_mutex> lock(winkernel::State().mutex);
    auto& list = winkernel::State().interfaces;
    auto it = std::find_if(list.begin(), list.end(), [&](auto& e) { return e.link == wide; });
    if (it == list.end()) list.push_back({*InterfaceClassGuid, wide, node, false});
    else if (it->node != node)
      *it = {*InterfaceClassGuid, wide, node, false};  // a new device of that instance
  }
  // Excludes the terminator: a link of 10 characters gives 20 bytes, a 22-byte buffer, Length 20
  // and MaximumLength 22. The buffer belongs to the caller afterwards.
  size_t bytes = wide.size() * sizeof(WCHAR);
  SymbolicLinkName->Buffer =
      static_cast<PWCH>(ExAllocatePoolWithTag(PagedPool, bytes + 2, 0x6E727453));
  if (!SymbolicLinkName->Buffer) return STATUS_INSUFFICIENT_RESOURCES;
  std::memcpy(SymbolicLinkName->Buffer, wide.data(), bytes);
  SymbolicLinkName->Buffer[wide.size()] = 0;
  SymbolicLinkName->Length = static_cast<USHORT>(bytes);
  SymbolicLinkName->MaximumLength = static_cast<USHORT>(bytes + 2);
  return STATUS_SUCCESS;
}

// Switches an interface on or off, with its symbolic link and notifications. The flag changes
// under the lock, so of two equal calls at once only one goes on to notify.
NTSTATUS IoSetDeviceInterfaceState(PUNICODE_STRING SymbolicLinkName, BOOLEAN Enable) {
  std::u16string link = winkernel::ToU16(SymbolicLinkName);
  winkernel::InterfaceEntry entry;
  {
    std::lock_guard<std::recursive_mutex> lock(winkernel::State().mutex);
    auto& list = winkernel::State().interfaces;
    auto it = std::find_if(list.begin(), list.end(),
                           [&](auto& e) { return winplat::EqualsNoCase(e.link, link); });
    if (it == list.end()) return STATUS_OBJECT_NAME_NOT_FOUND;
    // Already in the wanted state: success, with no second link or notification.
    if (it->enabled == (Enable != FALSE)) return STATUS_SUCCESS;
    // Interfaces of a device that has not started become active when it starts.
    if (Enable && !it->node->started) return STATUS_SUCCESS;
    it->enabled = Enable != FALSE;
    entry = *it;
  }
  std::string name = winkernel::ToUtf8(entry.link);
  if (Enable) {
    // The link leads to the bus device's name and exists before the arrival is announced, so a
    // callback can open it at once.
    winkernel::Names().CreateLink(name,
                                  winkernel::ToUtf8(winkernel::RecordOf(entry.node->pdo)->name));
    winkernel::NotifyInterface(entry.guid, entry.link, GUID_DEVICE_INTERFACE_ARRIVAL);
  } else {
    // Taken away before the announcement, so the name no longer resolves when watchers hear of the
    // removal.
    winkernel::Names().DeleteLink(name);
    winkernel::NotifyInterface(entry.guid, entry.link, GUID_DEVICE_INTERFACE_REMOVAL);
  }
  return STATUS_SUCCESS;
}

NTSTATUS IoRegisterPlugPlayNotification(IO_NOTIFICATION_EVENT_CATEGORY EventCategory,
                                        ULONG EventCategoryFlags, PVOID EventCategoryData,
                                        PDRIVER_OBJECT,
                                        PDRIVER_NOTIFICATION_CALLBACK_ROUTINE CallbackRoutine,
                                        PVOID Context, PVOID* NotificationEntry) {
  winkernel::RequireIrqlAtMost(PASSIVE_LEVEL, "IoRegisterPlugPlayNotification");
  NTSTATUS injected;
  if (winkernel::Injected("IoRegisterPlugPlayNotification", &injected)) return injected;
  auto n = std::make_unique<winkernel::Notification>();
  n->category = EventCategory;
  n->callback = CallbackRoutine;
  n->context = Context;
  if (EventCategory == EventCategoryDeviceInterfaceChange)
    n->interface_class = *static_cast<const GUID*>(EventCategoryData);
  else if (EventCategory == EventCategoryTargetDeviceChange) {
    n->file = static_cast<PFILE_OBJECT>(EventCategoryData);
    // A file on any device of the stack leads to the same node. Without a node the registration is
    // refused and the record freed, as it is not in the list yet.
    n->node = winkernel::NodeOf(n->file->DeviceObject);
    if (!n->node) return STATUS_INVALID_DEVICE_REQUEST;
  }
  else return STATUS_INVALID_PARAMETER;
  winkernel::Notification* raw = n.get();
  std::vector<winkernel::InterfaceEntry> existing;
  {
    // Adding the registration and listing the enabled interfaces under one lock means no interface
    // is missed: one enabled earlier is in the list, and a later one finds the registration.
    std::lock_guard<std::recursive_mutex> lock(winkernel::State().mutex);
    winkernel::State().notifications.push_back(std::move(n));
    if (EventCategory == EventCategoryDeviceInterfaceChange &&
        (EventCategoryFlags & PNPNOTIFY_DEVICE_INTERFACE_INCLUDE_EXISTING_INTERFACES))
      for (auto& e : winkernel::State().interfaces)
        if (e.enabled && e.guid == raw->interface_class) existing.push_back(e);
  }
  *NotificationEntry = raw;
  // Runs on the caller's thread before the function returns, but after the handle is stored. The
  // callback must therefore be ready when it registers.
  for (auto& e : existing)
    winkernel::NotifyInterface(e.guid, e.link, GUID_DEVICE_INTERFACE_ARRIVAL, raw);
  return STATUS_SUCCESS;
}

// The handle is only compared with known records, so an unknown one is refused without being read.
// Unregistering twice succeeds, because the record remains.
NTSTATUS IoUnregisterPlugPlayNotification(PVOID NotificationEntry) {
  std::lock_guard<std::recursive_mutex> lock(winkernel::State().mutex);
  auto& list = winkernel::State().notifications;
  auto it =
      std::find_if(list.begin(), list.end(), [&](auto& n) { return n.get() == NotificationEntry; });
  if (it == list.end()) return STATUS_INVALID_PARAMETER;
  (*it)->active = false;  // kept, so that a notification running now still finds its record
  return STATUS_SUCCESS;
}

NTSTATUS IoUnregisterPlugPlayNotificationEx(PVOID NotificationEntry) {
  return IoUnregisterPlugPlayNotification(NotificationEntry);
}

// The five event GUIDs differ only in their first field, 0xcb3a4004 to 0xcb3a4008. They are the
// standard Windows values that drivers compare against, so they must not change; `extern "C"`
// gives these constants external linkage.
extern "C" const GUID GUID_DEVICE_INTERFACE_ARRIVAL = {
    0xcb3a4004, 0x46f0, 0x11d0, {0xb0, 0x8f, 0x00, 0x60, 0x97, 0x13, 0x05, 0x3f}};
extern "C" const GUID GUID_DEVICE_INTERFACE_REMOVAL = {
    0xcb3a4005, 0x46f0, 0x11d0, {0xb0, 0x8f, 0x00, 0x60, 0x97, 0x13, 0x05, 0x3f}};
extern "C" const GUID GUID_TARGET_DEVICE_QUERY_REMOVE = {
    0xcb3a4006, 0x46f0, 0x11d0, {0xb0, 0x8f, 0x00, 0x60, 0x97, 0x13, 0x05, 0x3f}};
extern "C" const GUID GUID_TARGET_DEVICE_REMOVE_CANCELLED = {
    0xcb3a4007, 0x46f0, 0x11d0, {0xb0, 0x8f, 0x00, 0x60, 0x97, 0x13, 0x05, 0x3f}};
extern "C" const GUID GUID_TARGET_DEVICE_REMOVE_COMPLETE = {
    0xcb3a4008, 0x46f0, 0x11d0, {0xb0, 0x8f, 0x00, 0x60, 0x97, 0x13, 0x05, 0x3f}};
