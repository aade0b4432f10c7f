// A sensor adapter: binding to the card's miniport by its answer to the thermal query, and one
// sensor cycle.
#include <cstring>

#include "sensor_adapter.h"

namespace nictherm {

namespace {

struct SensorInitialBinding {
  SosAdapter* adapters;
  uint32_t count;
};

bool BindFirstFree(void* context, const MiniportInstance& instance) {
  auto* b = static_cast<SensorInitialBinding*>(context);
  for (uint32_t i = 0; i < b->count; ++i) {
    SosAdapter& a = b->adapters[i];
    if (a.miniport != nullptr || a.bus != instance.bus || a.device != instance.device) continue;
    MiniportInterface* m = CreateMiniportInterface(instance.interface_path, a.events);
    if (m == nullptr) return true;
    HWQ_THERMAL_DATA thermal;
    if (m->QueryThermalData(&thermal)) {
      a.miniport = m;
    } else {
      delete m;
    }
    return true;  // only the first adapter without a miniport is tried
  }
  return true;
}

struct SensorRebinding {
  SosAdapter* adapter;
  HWQ_THERMAL_DATA* thermal;
};

bool BindOne(void* context, const MiniportInstance& instance) {
  auto* r = static_cast<SensorRebinding*>(context);
  if (r->adapter->bus != instance.bus || r->adapter->device != instance.device) return true;
  MiniportInterface* m = CreateMiniportInterface(instance.interface_path, r->adapter->events);
  if (m == nullptr) return true;
  std::memset(r->thermal, 0, sizeof(*r->thermal));  // nothing of a miniport that did not answer
  if (m->QueryThermalData(r->thermal)) {
    r->adapter->miniport = m;
    return false;  // the first that answers; stop
  }
  delete m;
  return true;
}

}  // namespace

SosAdapter::~SosAdapter() {
  delete miniport;
}

void BindSensorAdapters(SosAdapter* adapters, uint32_t count) {
  if (adapters == nullptr || count == 0) return;
  SensorInitialBinding binding{adapters, count};
  EnumerateMiniports(BindFirstFree, &binding);
}

bool SosAdapter::Rebind(HWQ_THERMAL_DATA* thermal) {
  SensorRebinding rebinding{this, thermal};
  EnumerateMiniports(BindOne, &rebinding);
  return miniport != nullptr;
}

bool SosAdapter::Poll() {
  HWQ_THERMAL_DATA thermal;
  std::memset(&thermal, 0, sizeof(thermal));
  if (miniport != nullptr) {
    // Whatever the request copied back is used; a request that copied nothing leaves zeros, and
    // every sensor that answered before turns lost.
    miniport->QueryThermalData(&thermal);
  } else if (!Rebind(&thermal)) {
    return false;
  }
  if (events == nullptr || !events->RunGateOpen()) return true;  // paused: nothing written
  return cards != nullptr && cards->UpdateSensorRecord(key, thermal);
}

void SensorAdapterSet::Build(const CardKey* keys, uint32_t count) {
  Make(keys, count);
  BindSensorAdapters(adapters_, count_);
}

void SensorAdapterSet::RunCycle() {
  for (uint32_t i = 0; i < count_; ++i) {
    events_.WaitForRunGate();
    adapters_[i].Poll();
  }
}

}  // namespace nictherm
