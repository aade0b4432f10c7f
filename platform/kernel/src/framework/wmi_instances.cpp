// Framework WMI instances: a device's data blocks, registered by GUID for the kernel's WMI
// queries.
#include <algorithm>

#include "wdf_internal.h"

namespace winkernel {

namespace {

struct FxWmi : FxObject {
  FxWmi() : FxObject(FxType::kWmi) {}
  FxDevice* device = nullptr;
  GUID guid{};
  ULONG minimum = 0;
  PFN_WDF_WMI_INSTANCE_QUERY_INSTANCE query = nullptr;
};

std::mutex& WmiMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::vector<FxWmi*>& WmiInstances() {
  static auto* list = new std::vector<FxWmi*>;
  return *list;
}

}  // namespace

NTSTATUS FxQueryWmi(const GUID& guid, std::vector<uint8_t>* data) {
  FxWmi* found = nullptr;
  {
    std::lock_guard<std::mutex> lock(WmiMutex());
    for (FxWmi* w : WmiInstances())
      if (w->guid == guid) found = w;
  }
  if (!found || !found->query) return STATUS_WMI_GUID_NOT_FOUND;
  data->assign(std::max<ULONG>(found->minimum, 1), 0);
  ULONG used = 0;
  NTSTATUS status = found->query(reinterpret_cast<WDFWMIINSTANCE>(found),
                                 static_cast<ULONG>(data->size()), data->data(), &used);
  if (NT_SUCCESS(status)) data->resize(std::min<size_t>(used, data->size()));
  return status;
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
  w->cleanup = [](WDFOBJECT o) {
    std::lock_guard<std::mutex> lock(winkernel::WmiMutex());
    auto& list = winkernel::WmiInstances();
    list.erase(std::remove(list.begin(), list.end(), reinterpret_cast<winkernel::FxWmi*>(o)),
               list.end());
  };
  if (InstanceConfig->Register) {
    std::lock_guard<std::mutex> lock(winkernel::WmiMutex());
    winkernel::WmiInstances().push_back(w);
  }
  if (Instance) *Instance = reinterpret_cast<WDFWMIINSTANCE>(w);
  return STATUS_SUCCESS;
}

WDFDEVICE WdfWmiInstanceGetDevice(WDFWMIINSTANCE WmiInstance) {
  return reinterpret_cast<WDFDEVICE>(
      FxAs<winkernel::FxWmi>(WmiInstance, FxType::kWmi, "WdfWmiInstanceGetDevice")->device);
}
