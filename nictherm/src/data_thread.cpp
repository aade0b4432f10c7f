// The data thread: 60 seconds after start and then at the first card's interval, the registry
// values and one cycle per data card.
#include "data_adapter.h"

namespace nictherm {

uint32_t DataAdapterSet::CycleInterval() const {
  if (count_ == 0) return kDataIntervalMs;
  // The first card's descriptor interval, which the service writes as 60 seconds itself. An
  // interval that cannot be had, or reads 0, is the standard one: a wait of 0 would spin.
  DataNode* node = cards_.FindDataNode(adapters_[0].key);
  uint32_t ms = node != nullptr ? node->Descriptor.interval_seconds * 1000u : 0;
  return ms != 0 ? ms : kDataIntervalMs;
}

uint32_t DataAdapterSet::RunCycle() {
  RefreshRegistryValues(adapters_, count_);
  uint32_t interval = CycleInterval();
  uint32_t waited = 0;
  for (uint32_t i = 0; i < count_; ++i) {
    events_.WaitForRunGate();
    waited += adapters_[i].Update();
  }
  return NextDataWait(interval, waited);
}

DWORD WINAPI DataThread(LPVOID parameter) {
  DataAdapterSet* adapters = static_cast<DataAdapterSet*>(parameter);
  if (adapters == nullptr) return 1;
  DWORD wait = kDataIntervalMs;
  for (;;) {
    if (adapters->Events().WaitForStop(wait)) return 0;
    adapters->Events().WaitForRunGate();
    wait = adapters->RunCycle();
  }
}

}  // namespace nictherm
