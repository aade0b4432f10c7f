// Framework WMI instances: a device's data blocks, registered by GUID for the kernel's WMI
// queries and for the machine's WMI service, which reaches them through the kernel host.
#include <algorithm>
#include <cctype>
#include <map>

#include "wdf_internal.h"

namespace winkernel {

namespace {

// Largest block a driver may ask for: a bigger answer of its query callback is refused.
constexpr ULONG kMaxWmiBlock = 16u * 1024 * 1024;

struct FxWmi : FxObject {
  FxWmi() : FxObject(FxType::kWmi) {}
  FxDevice* device = nullptr;
  GUID guid{};
  uint32_t id = 0;  // this kernel's number for it, never reused
  ULONG minimum = 0;
  PFN_WDF_WMI_INSTANCE_QUERY_INSTANCE query = nullptr;
  PFN_WDF_OBJECT_CONTEXT_CLEANUP driver_cleanup = nullptr;
};

// Guards the list and is held across a query callback, so that an instance whose device goes
// away meanwhile is not freed under the callback (its clean-up waits for the lock).
std::mutex& WmiMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::vector<FxWmi*>& WmiInstances() {
  static auto* list = new std::vector<FxWmi*>;
  return *list;
}
uint32_t& WmiLastId() {
  static uint32_t id = 0;
  return id;
}

// One call of the driver's query callback with a buffer of `size` bytes (WmiMutex held).
NTSTATUS QueryOnce(FxWmi* w, ULONG size, std::vector<uint8_t>* data, ULONG* used) {
  data->assign(std::max<ULONG>(size, 1), 0);
  *used = 0;
  return w->query(reinterpret_cast<WDFWMIINSTANCE>(w), size, data->data(), used);
}

// The instance's block, with a buffer of at least `capacity` bytes and the instance's minimum. A
// driver that answers STATUS_BUFFER_TOO_SMALL with the size it needs is asked again once with that
// size; `needed` then holds it. WmiMutex held.
NTSTATUS QueryInstance(FxWmi* w, ULONG capacity, std::vector<uint8_t>* data, ULONG* needed) {
  *needed = 0;
  if (!w->query) return STATUS_WMI_GUID_NOT_FOUND;
  ULONG size = std::max(w->minimum, capacity);
  ULONG used = 0;
  NTSTATUS status = QueryOnce(w, size, data, &used);
  if (status == STATUS_BUFFER_TOO_SMALL && used > size && used <= kMaxWmiBlock) {
    size = used;
    status = QueryOnce(w, size, data, &used);
  }
  if (status == STATUS_BUFFER_TOO_SMALL) *needed = used;
  if (!NT_SUCCESS(status)) {
    data->clear();
    return status;
  }
  // A driver that claims more than its buffer held gives what the buffer held.
  data->resize(std::min<size_t>(used, size));
  return status;
}

// The device's PnP instance id, or the legacy form a device without one gets.
std::string InstanceIdOf(FxDevice* device) {
  std::string id = device->pdo ? DeviceInstanceIdOf(device->pdo) : std::string();
  if (!id.empty()) return id;
  std::string service;
  if (DriverRecord* d =
          device->driver && device->driver->wdm ? RecordOf(device->driver->wdm) : nullptr)
    service = ToUtf8(d->service);
  for (char& c : service) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return "ROOT\\LEGACY_" + service + "\\0000";
}

}  // namespace

NTSTATUS FxQueryWmi(const GUID& guid, std::vector<uint8_t>* data) {
  std::lock_guard<std::mutex> lock(WmiMutex());
  FxWmi* found = nullptr;
  for (FxWmi* w : WmiInstances())
    if (w->guid == guid) found = w;
  if (!found) return STATUS_WMI_GUID_NOT_FOUND;
  ULONG needed = 0;
  return QueryInstance(found, 0, data, &needed);
}

std::vector<FxWmiBlock> FxWmiBlocks() {
  std::lock_guard<std::mutex> lock(WmiMutex());
  std::vector<FxWmiBlock> blocks;
  std::map<std::pair<FxDevice*, std::string>, int> index;  // instances of a GUID per device
  for (FxWmi* w : WmiInstances()) {
    FxWmiBlock b;
    b.id = w->id;
    b.guid = w->guid;
    std::string guid_bytes(reinterpret_cast<const char*>(&w->guid), sizeof(GUID));
    int n = index[{w->device, guid_bytes}]++;
    b.instance_name = InstanceIdOf(w->device) + "_" + std::to_string(n);
    b.mof_resource = ToUtf8(w->device->mof_resource);
    if (DriverRecord* d = w->device->driver && w->device->driver->wdm
                              ? RecordOf(w->device->driver->wdm)
                              : nullptr)
      b.image = d->image;
    blocks.push_back(std::move(b));
  }
  return blocks;
}

NTSTATUS FxQueryWmiBlock(uint32_t id, ULONG capacity, std::vector<uint8_t>* data, ULONG* needed) {
  std::lock_guard<std::mutex> lock(WmiMutex());
  for (FxWmi* w : WmiInstances()) {
    if (w->id != id) continue;
    NTSTATUS status = QueryInstance(w, capacity, data, needed);
    // The caller's buffer is too small for what the driver answered.
    if (NT_SUCCESS(status) && data->size() > capacity) {
      *needed = static_cast<ULONG>(data->size());
      data->clear();
      return STATUS_BUFFER_TOO_SMALL;
    }
    return status;
  }
  *needed = 0;
  data->clear();
  return STATUS_WMI_GUID_NOT_FOUND;  // gone with its device
}

}  // namespace winkernel

using winkernel::FxAs;
using winkernel::FxType;

NTSTATUS WdfWmiInstanceCreate(WDFDEVICE Device, PWDF_WMI_INSTANCE_CONFIG InstanceConfig,
                              PWDF_OBJECT_ATTRIBUTES InstanceAttributes, WDFWMIINSTANCE* Instance) {
  auto* device = FxAs<winkernel::FxDevice>(Device, FxType::kDevice, "WdfWmiInstanceCreate");
  NTSTATUS injected;
  if (winkernel::Injected("WdfWmiInstanceCreate", &injected)) return injected;
  if (!InstanceConfig->ProviderConfig) return STATUS_INVALID_PARAMETER;
  auto* w = new winkernel::FxWmi;
  winkernel::FxInitObject(w, InstanceAttributes, device);
  w->device = device;
  w->guid = InstanceConfig->ProviderConfig->Guid;
  w->minimum = InstanceConfig->ProviderConfig->MinInstanceBufferSize;
  w->query = InstanceConfig->EvtWmiInstanceQueryInstance;
  // The list lets go of the instance before the driver's own clean-up runs.
  w->driver_cleanup = w->cleanup;
  w->cleanup = [](WDFOBJECT o) {
    auto* self = reinterpret_cast<winkernel::FxWmi*>(o);
    {
      std::lock_guard<std::mutex> lock(winkernel::WmiMutex());
      auto& list = winkernel::WmiInstances();
      list.erase(std::remove(list.begin(), list.end(), self), list.end());
    }
    if (self->driver_cleanup) self->driver_cleanup(o);
  };
  if (InstanceConfig->Register) {
    std::lock_guard<std::mutex> lock(winkernel::WmiMutex());
    w->id = ++winkernel::WmiLastId();
    winkernel::WmiInstances().push_back(w);
  }
  if (Instance) *Instance = reinterpret_cast<WDFWMIINSTANCE>(w);
  return STATUS_SUCCESS;
}

WDFDEVICE WdfWmiInstanceGetDevice(WDFWMIINSTANCE WmiInstance) {
  return reinterpret_cast<WDFDEVICE>(
      FxAs<winkernel::FxWmi>(WmiInstance, FxType::kWmi, "WdfWmiInstanceGetDevice")->device);
}
