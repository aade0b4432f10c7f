// The log, recovery timer, light and start-up events: Kvt_EVLUpdatedEvent,
// Kvt_WDRStateChangeEvent, Kvt_UIDStateChangeEvent and Kvt_InitCompleteEvent.
#include "event_raisers.h"
#include "memory_protection_state.h"

namespace {

// Only an event raised with this code reports InitCompleteHealthTotal as true.
constexpr DWORD kHealthTotalCode = 12;

// One boolean or number value after the key and Active.
struct SimpleEventRecord : HealthRecord {
  // Each event uses the fields it needs: the timer event both, the light event only the value, the
  // log event neither.
  DWORD value = 0;
  BYTE flag = 0;
};

struct InitCompleteRecord : HealthRecord {
  BYTE initiator = 255;
  BYTE stages[13] = {};
};

// Entry i names stages[i] and is put as property 3 + i, so this order must match the array filled
// in RaiseInitCompleteEvent.
const WCHAR* const kInitCompleteFlags[13] = {
    WSTR("InitCompleteEVL"),        WSTR("InitCompleteTempSensor"),
    WSTR("InitCompletePower"),      WSTR("InitCompleteFan"),
    WSTR("InitCompletePowerMeter"), WSTR("InitCompleteUID"),
    WSTR("InitCompleteBlade"),      WSTR("InitCompleteMemoryNoSPD"),
    WSTR("InitCompleteWDR"),        WSTR("InitCompleteBMC"),
    WSTR("InitCompleteMemorySPD"),  WSTR("InitCompleteHealthNoSPD"),
    WSTR("InitCompleteHealthTotal")};

}  // namespace

// Call this before adding an event's own bits. It sets bits 0 and 1, for the key and Active, and
// keeps any others; the raisers then add theirs from bit 2 up.
void StartEventRecord(HealthRecord* record, BSTR className) {
  record->InstanceName = WSTR("KvtHealthWMI:");
  record->InstanceName += className;
  record->Active = 1;
  record->flags |= 3;
}

HRESULT RaiseEvlUpdatedEvent(const EventClassHolder& holder, IWbemObjectSink* sink) {
  // Tested before the record is built, so a class that did not load costs no work and takes no
  // lock.
  if (holder.classes[0] == nullptr) return WBEM_E_FAILED;
  SimpleEventRecord r;
  StartEventRecord(&r, holder.names[0]);
  r.flags |= 1u << 2;
  return IndicateEvent(holder.classes[0], sink, [&](IWbemClassObject* event) {
    PropertyPutter put(event, r.flags);
    put.Common(&r);
    // The value is constant: the event's arrival is the message, and the reader fetches the log
    // itself.
    put.Bool(2, WSTR("EVLUpdated"), 1);
    return put.Result();
  });
}

HRESULT RaiseWdrStateChangeEvent(const EventClassHolder& holder, HealthEngineState* engine,
                                 DWORD entry, IWbemObjectSink* sink) {
  if (holder.classes[0] == nullptr) return WBEM_E_FAILED;
  SimpleEventRecord r;
  StartEventRecord(&r, holder.names[0]);
  // Both properties are flagged whatever the entry is. For an entry other than 0 the copy below is
  // skipped and the event goes out with time-out 0 and enabled false.
  r.flags |= 3u << 2;
  // The table holds one entry.
  if (entry == 0) {
    // Time-out and enable bit are taken in one lock hold, so they describe the same setting.
    CopyEngineTables(engine, [&](const HealthEngineState& e) {
      r.value = e.wdr.timeoutMinutes;
      // Bit 2 of the control byte: 0x04 gives 1, 0x03 gives 0.
      r.flag = e.wdr.header.control >> 2 & 1;
    });
  }
  return IndicateEvent(holder.classes[0], sink, [&](IWbemClassObject* event) {
    PropertyPutter put(event, r.flags);
    put.Common(&r);
    put.Uint32(2, WSTR("WDRTimeOut"), r.value);
    put.Bool(3, WSTR("WDRIsEnabled"), r.flag);
    return put.Result();
  });
}

HRESULT RaiseUidStateChangeEvent(const EventClassHolder& holder, DWORD value,
                                 IWbemObjectSink* sink) {
  if (holder.classes[0] == nullptr) return WBEM_E_FAILED;
  SimpleEventRecord r;
  StartEventRecord(&r, holder.names[0]);
  r.flags |= 1u << 2;
  // The state comes from the caller, not from the engine's tables, so no lock is needed. Only its
  // low byte is published.
  r.value = value;
  return IndicateEvent(holder.classes[0], sink, [&](IWbemClassObject* event) {
    PropertyPutter put(event, r.flags);
    put.Common(&r);
    put.Uint8(2, WSTR("UIDLightState"), static_cast<BYTE>(r.value));
    return put.Result();
  });
}

HRESULT RaiseInitCompleteEvent(const EventClassHolder& holder, HealthEngineState* engine,
                               DWORD code, IWbemObjectSink* sink) {
  if (holder.classes[0] == nullptr) return WBEM_E_FAILED;
  InitCompleteRecord r;
  StartEventRecord(&r, holder.names[0]);
  // Gives 0xFFFC, bits 2 to 15: the initiator and the 13 stages.
  r.flags |= ((1u << 16) - 1) & ~3u;
  r.initiator = static_cast<BYTE>(code);
  CopyEngineTables(engine, [&](const HealthEngineState& e) {
    // All stages are sampled under one lock hold, so the event is a single snapshot. The last
    // entry is the exception: it depends on the event's code and not on the engine's state.
    const BYTE stages[13] = {e.logValid,
                             e.thermalHeader.valid,
                             e.supplyHeader.valid,
                             e.fanHeader.valid,
                             e.powerMeterHeader.valid,
                             e.uidHeader.valid,
                             e.blade.valid,
                             e.memoryStatus[memstatus::kInitialised],
                             e.wdrHeader.valid,
                             e.identity.started,
                             e.memoryStatus[memstatus::kSpdComplete],
                             static_cast<BYTE>(EngineReady(&e)),
                             static_cast<BYTE>(code == kHealthTotalCode)};
    for (int i = 0; i < 13; ++i) r.stages[i] = stages[i];
  });
  return IndicateEvent(holder.classes[0], sink, [&](IWbemClassObject* event) {
    PropertyPutter put(event, r.flags);
    put.Common(&r);
    put.Uint8(2, WSTR("InitCompleteInitiator"), r.initiator);
    // The last stage, i = 12, lands on property 15, the highest bit flagged above.
    for (int i = 0; i < 13; ++i) put.Bool(3 + i, kInitCompleteFlags[i], r.stages[i]);
    return put.Result();
  });
}
