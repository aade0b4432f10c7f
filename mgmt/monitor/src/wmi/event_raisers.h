// The health provider's event raisers: each builds one event of its class from the engine's
// tables, spawned from the class definition the provider loaded, and indicates it to the sink WMI
// gave the provider. The engine reaches them only through the two dispatch functions.
#pragma once
#include <windows.h>
#include <wbemcli.h>

#include "engine/engine_calls.h"
#include "engine/health_engine_state.h"
#include "health_data.h"
#include "health_wmi_provider.h"

struct MemoryEventRecord;

// Event types of the dispatch.
inline constexpr DWORD kHealthEventFan = 1, kHealthEventSupply = 2, kHealthEventTemperature = 3,
                       kHealthEventLogUpdated = 4, kHealthEventMemory = 5, kHealthEventWdr = 6,
                       kHealthEventUid = 7, kHealthEventInitComplete = 8;

// The provider's event class holders.
enum HealthEventHolder : int {
  kHolderFan = 0,
  kHolderPowerSupply = 1,
  kHolderEvlUpdated = 2,
  kHolderTempSensorFailure = 3,
  kHolderWdrStateChange = 4,
  kHolderUidStateChange = 5,
  kHolderMemory = 6,  // Kvt_MemoryBoardEvent, Kvt_MemoryDIMMFailureEvent, Kvt_ECCThresholdEvent
  kHolderInitComplete = 7,
};
inline constexpr int kMemoryBoardClass = 0, kMemoryDimmFailureClass = 1, kEccThresholdClass = 2;

// The sensor alerts' events; `alert` is the controller's message (severity at byte 13), `index`
// the record's position in its table (for redundancy changes the container's).
HRESULT RaiseFanEvent(const EventClassHolder& holder, HealthEngineState* engine, const BYTE* alert,
                      DWORD index, IWbemObjectSink* sink);
HRESULT RaisePowerSupplyEvent(const EventClassHolder& holder, HealthEngineState* engine,
                              const BYTE* alert, DWORD index, IWbemObjectSink* sink);
HRESULT RaiseTempSensorFailureEvent(const EventClassHolder& holder, HealthEngineState* engine,
                                    const BYTE* alert, DWORD index, IWbemObjectSink* sink);
// The log, recovery timer, light and start-up events.
HRESULT RaiseEvlUpdatedEvent(const EventClassHolder& holder, IWbemObjectSink* sink);
HRESULT RaiseWdrStateChangeEvent(const EventClassHolder& holder, HealthEngineState* engine,
                                 DWORD entry, IWbemObjectSink* sink);
HRESULT RaiseUidStateChangeEvent(const EventClassHolder& holder, DWORD value,
                                 IWbemObjectSink* sink);
HRESULT RaiseInitCompleteEvent(const EventClassHolder& holder, HealthEngineState* engine,
                               DWORD code, IWbemObjectSink* sink);
// The memory module's events, by the record's event code.
HRESULT RaiseMemoryEvent(const EventClassHolder& holder, HealthEngineState* engine,
                         const MemoryEventRecord* record, IWbemObjectSink* sink);

// The common steps: the record's key is "KvtHealthWMI:" and the class name; an instance of the
// class gets the flagged properties from `put` and goes to the sink. No class: WBEM_E_FAILED; a
// failing spawn or indication answers its HRESULT, a failing put WBEM_E_FAILED.
void StartEventRecord(HealthRecord* record, BSTR className);
template <typename Put>
HRESULT IndicateEvent(IWbemClassObject* eventClass, IWbemObjectSink* sink, Put put) {
  if (eventClass == nullptr) return WBEM_E_FAILED;
  IWbemClassObject* event = nullptr;
  HRESULT hr = eventClass->SpawnInstance(0, &event);
  if (FAILED(hr)) return hr;
  hr = put(event);
  if (SUCCEEDED(hr)) hr = sink->Indicate(1, &event);
  event->Release();
  return hr;
}

// Reads the engine's tables under its table lock, so no record shows half of an update.
template <typename Copy>
void CopyEngineTables(HealthEngineState* engine, Copy copy) {
  EngineEnter(engine->tableLock);
  copy(static_cast<const HealthEngineState&>(*engine));
  EngineLeave(engine->tableLock);
}
