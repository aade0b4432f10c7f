// The data thread: 60 seconds after start and then at the first card's interval, the registry
// values and one cycle per data card.
#include "common.h"
#include "data_adapter.h"
#include "service_events.h"
#include "tmsvc.h"

namespace nictherm {

uint32_t DataCycleInterval(const TMSvc* service) {
  if (service->data_count == 0) return kDataIntervalMs;
  // The first card's descriptor interval, which the service writes as 60 seconds itself. An
  // interval that cannot be had, or reads 0, is the standard one: a wait of 0 would spin.
  DataNode* node = FindDataNode(service->data_adapters[0].key);
  uint32_t ms = node != nullptr ? node->Descriptor.interval_seconds * 1000u : 0;
  return ms != 0 ? ms : kDataIntervalMs;
}

uint32_t RunDataCycle(TMSvc* service) {
  RefreshRegistryValues(service->data_adapters, service->data_count);
  uint32_t interval = DataCycleInterval(service);
  uint32_t waited = 0;
  for (uint32_t i = 0; i < service->data_count; ++i) {
    WaitForRunGate();
    waited += service->data_adapters[i].Update();
  }
  return NextDataWait(interval, waited);
}

DWORD WINAPI DataThread(LPVOID parameter) {
  TMSvc* service = static_cast<TMSvc*>(parameter);
  if (service == nullptr) return 1;
  DWORD wait = kDataIntervalMs;
  for (;;) {
    if (WaitForSingleObject(g_StopEvent, wait) != WAIT_TIMEOUT) return 0;
    WaitForRunGate();
    wait = RunDataCycle(service);
  }
}

}  // namespace nictherm
