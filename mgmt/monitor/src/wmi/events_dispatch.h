// The health provider's event dispatch, which the monitor service hands to the engine's callback
// table: slot 50 for the engine's own events and the alert raiser behind ReportAlert.
#pragma once
#include <windows.h>

#include "engine/health_engine_callbacks.h"

// Types 4 log updated, 5 memory (`record` the MemoryEventRecord), 6 recovery timer (entry
// `value`), 8 init complete (code `value`). 0 when raised, or when no provider takes events or
// the service stops; 0xC0000001 when the provider has no sink, the raise failed or the type is
// unknown.
DWORD RaiseEngineEvent(HealthEngineState* engine, const void* record, DWORD value, DWORD type);
// Types 1 fan, 2 power supply, 3 temperature (table index `value`), 4 log updated, 6 recovery
// timer (entry `value`), 7 light (state `value`): the raiser's HRESULT; WBEM_E_FAILED without a
// provider or sink, and for any other type.
LONG RaiseAlertEvent(HealthEngineState* engine, const BYTE* alert, DWORD value, DWORD type);

// Whether events raised now reach a sink: a provider is registered and initialised, a consumer
// asked it for events and the service does not stop.
bool HealthProviderTakesEvents();

extern const HealthEventDispatch kHealthEventDispatch;
