// The engine's two event dispatch functions: the engine and the host name an event type, and the
// provider that takes events (the one ProvideEvents was last called on) raises its class. The
// provider and its sink are held with a reference for the time of the raise, so a Shutdown or
// last Release on WMI's threads never frees them under the engine's thread.
#include "events_dispatch.h"

#include "event_raisers.h"
#include "worker_threads.h"

namespace {

constexpr DWORD kEngineEventFailed = 0xC0000001;

// The registrar's stop flag: set while the service stops, when no event is raised any more.
bool RegistrarStopping() {
  return InterlockedCompareExchange(&g_MonitorWorkers[kWorkerWmiRegistrar].stop, 0, 0) != 0;
}

// The provider that takes events and its sink, each with a reference; none when no consumer
// asked for events (or the provider shut down), when the provider is not initialised or while
// the service stops.
struct EventTarget {
  KvtHealthWmiProvider* provider = nullptr;
  IWbemObjectSink* sink = nullptr;
  EventTarget() {
    provider = GetEventProvider();
    if (provider == nullptr) return;
    if (provider->Ready() && !RegistrarStopping()) sink = provider->TakeEventSink();
  }
  ~EventTarget() {
    if (sink != nullptr) sink->Release();
    if (provider != nullptr) provider->Release();
  }
  EventTarget(const EventTarget&) = delete;
  EventTarget& operator=(const EventTarget&) = delete;
  const EventClassHolder& Holder(int holder) const { return provider->EventClasses(holder); }
};

}  // namespace

DWORD RaiseEngineEvent(HealthEngineState* engine, const void* record, DWORD value, DWORD type) {
  // No provider registered, or the service stops: nothing to raise.
  if (!RegistrarProviderPresent() || RegistrarStopping()) return 0;
  EventTarget target;
  if (target.sink == nullptr) return kEngineEventFailed;
  if (engine == nullptr && type != kHealthEventLogUpdated) return kEngineEventFailed;
  HRESULT hr;
  switch (type) {
    case kHealthEventLogUpdated:
      hr = RaiseEvlUpdatedEvent(target.Holder(kHolderEvlUpdated), target.sink);
      break;
    case kHealthEventMemory:
      hr = RaiseMemoryEvent(target.Holder(kHolderMemory), engine,
                            static_cast<const MemoryEventRecord*>(record), target.sink);
      break;
    case kHealthEventWdr:
      hr = RaiseWdrStateChangeEvent(target.Holder(kHolderWdrStateChange), engine, value,
                                    target.sink);
      break;
    case kHealthEventInitComplete:
      hr = RaiseInitCompleteEvent(target.Holder(kHolderInitComplete), engine, value, target.sink);
      break;
    default:
      hr = WBEM_E_FAILED;
      break;
  }
  return SUCCEEDED(hr) ? 0 : kEngineEventFailed;
}

LONG RaiseAlertEvent(HealthEngineState* engine, const BYTE* alert, DWORD value, DWORD type) {
  EventTarget target;
  if (target.sink == nullptr) return WBEM_E_FAILED;
  const bool needsAlert =
      type == kHealthEventFan || type == kHealthEventSupply || type == kHealthEventTemperature;
  if (needsAlert && (engine == nullptr || alert == nullptr)) return WBEM_E_FAILED;
  switch (type) {
    case kHealthEventFan:
      return RaiseFanEvent(target.Holder(kHolderFan), engine, alert, value, target.sink);
    case kHealthEventSupply:
      return RaisePowerSupplyEvent(target.Holder(kHolderPowerSupply), engine, alert, value,
                                   target.sink);
    case kHealthEventTemperature:
      return RaiseTempSensorFailureEvent(target.Holder(kHolderTempSensorFailure), engine, alert,
                                         value, target.sink);
    case kHealthEventLogUpdated:
      return RaiseEvlUpdatedEvent(target.Holder(kHolderEvlUpdated), target.sink);
    case kHealthEventWdr:
      if (engine == nullptr) return WBEM_E_FAILED;
      return RaiseWdrStateChangeEvent(target.Holder(kHolderWdrStateChange), engine, value,
                                      target.sink);
    case kHealthEventUid:
      return RaiseUidStateChangeEvent(target.Holder(kHolderUidStateChange), value, target.sink);
    default:
      return WBEM_E_FAILED;
  }
}

bool HealthProviderTakesEvents() {
  if (!RegistrarProviderPresent()) return false;
  EventTarget target;
  return target.sink != nullptr;
}

const HealthEventDispatch kHealthEventDispatch = {RaiseEngineEvent, RaiseAlertEvent,
                                                  HealthProviderTakesEvents};
