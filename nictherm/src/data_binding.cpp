// Binding a data adapter's PCI functions 0 to 3 to their miniports: all at start, one empty slot
// at a time in the cycles after.
#include "data_adapter.h"

namespace nictherm {

namespace {

struct DataInitialBinding {
  OcbbAdapter* adapters;
  uint32_t count;
};

void ComputeCapacity(OcbbAdapter* a) {
  if (a->link_capacity != 0) return;
  uint64_t capacity = 0;
  if (GetPcieLinkCapacity(a->bus, a->device, &capacity)) a->link_capacity = capacity;
}

bool BindFirstMatch(void* context, const MiniportInstance& instance) {
  auto* b = static_cast<DataInitialBinding*>(context);
  for (uint32_t i = 0; i < b->count; ++i) {
    OcbbAdapter& a = b->adapters[i];
    if (a.bus != instance.bus || a.device != instance.device) continue;
    if (instance.function >= kMaxPorts) return true;  // one port per function 0 to 3
    MiniportInterface* m = CreateMiniportInterface(instance.interface_path, a.events);
    if (m == nullptr) return true;
    delete a.miniports[instance.function];
    a.miniports[instance.function] = m;
    ComputeCapacity(&a);
    return true;
  }
  return true;
}

struct DataRebinding {
  OcbbAdapter* adapter;
  uint32_t function;
  bool bound;
};

bool BindFunction(void* context, const MiniportInstance& instance) {
  auto* r = static_cast<DataRebinding*>(context);
  OcbbAdapter* a = r->adapter;
  if (a->bus != instance.bus || a->device != instance.device || instance.function != r->function)
    return true;
  MiniportInterface* m = CreateMiniportInterface(instance.interface_path, a->events);
  if (m == nullptr) return true;
  a->miniports[r->function] = m;
  r->bound = true;
  // The card is held by the cycle that rebinds: its identity is written within that hold, not
  // with a hold of its own whose release would mark the card done before the cycle's records.
  WriteIdentityLocked(a);
  ComputeCapacity(a);
  return false;
}

}  // namespace

void BindDataAdapters(OcbbAdapter* adapters, uint32_t count) {
  if (adapters == nullptr || count == 0) return;
  DataInitialBinding binding{adapters, count};
  EnumerateMiniports(BindFirstMatch, &binding);
}

bool OcbbAdapter::RebindFunction(uint32_t function) {
  if (function >= kMaxPorts || miniports[function] != nullptr) return false;
  DataRebinding rebinding{this, function, false};
  EnumerateMiniports(BindFunction, &rebinding);
  return rebinding.bound;
}

}  // namespace nictherm
