// The sensor alerts' events: Kvt_FanEvent, Kvt_PowerSupplyEvent and Kvt_TempSensorFailureEvent,
// built from the alert and the record it changed.
#include <cstring>

#include "engine_table_copy.h"
#include "event_raisers.h"

namespace {

// Compared with byte 13 of the alert. It selects the event type that reports the end of a
// condition instead of its start, such as 3 instead of 2 for fan code 2.
constexpr BYTE kSeverityCleared = 6;

// Low byte first: bytes 0x05, 0x01 give 0x0105, which is 261 and so is not taken for code 5.
WORD AlertCode(const BYTE* alert) {
  return static_cast<WORD>(alert[3] | alert[4] << 8);
}

// The members start at 0 and are published as such unless SetFanValues fills them; flags decides
// whether a property is put at all.
struct FanEventRecord : HealthRecord {
  BYTE index = 0, locale = 0, present = 0, type = 0, speed = 0, redundant = 0, failed = 0;
  BYTE hotPlug = 0, blockRedundancy = 0, blockDegraded = 0, eventType = 0;
  RedundancyFields own = {}, shared = {};
};

// Fills the values of a fan record (all 0 without one) and the code's differences; false when the
// code raises no event.
bool SetFanValues(FanEventRecord* r, const FanRecord* fan, WORD code, BYTE severity) {
  // Without a record the values stay 0 but the code is still evaluated, so the event goes out all
  // the same.
  if (fan != nullptr) {
    // Bits used here: 0 present, 1 failed, 2 redundant, 5 block degraded. A status of 0x05 is a
    // fan that is present, redundant and not failed.
    const WORD status = fan->header.status;
    r->index = fan->header.index;
    // Only the low five bits are the locale, so it ranges from 0 to 31.
    r->locale = fan->header.location & 0x1F;
    r->present = status & 1;
    r->type = fan->header.kind;
    r->speed = fan->speedLevel;
    r->redundant = status >> 2 & 1;
    r->failed = status >> 1 & 1;
    r->hotPlug = fan->capabilities >> 2 & 1;
    r->own = DecodeRedundancy(fan->header.redundancy);
    r->shared = DecodeRedundancy(fan->sharedRedundancy);
    r->blockRedundancy = fan->capabilities >> 7 & 1;
    r->blockDegraded = status >> 5 & 1;
  }
  // Gives 0x3FFFFC, bits 2 to 21. Bits 0 and 1 are left to StartEventRecord, which must have run
  // before.
  r->flags |= ((1u << 22) - 1) & ~3u;
  switch (code) {
    case 2:
      r->eventType = severity == kSeverityCleared ? 3 : 2;
      return true;
    case 4:
      r->eventType = 0;
      // Replaces the level read from the table. The property is still put, as bit 7 stays set.
      r->speed = 0;
      return true;
    case 5:
      r->eventType = 1;
      // Clearing the bits leaves both properties out of the event, which differs from code 4,
      // where the speed is published as 0.
      r->flags &= ~(1u << 6 | 1u << 7);  // FanType and FanSpeed
      return true;
    case 6:
      // A restored redundancy concerns the group and not one fan, so index and hot plug are
      // cleared and the state is forced to present, redundant, capable and not failed. Locale,
      // type, speed and the group numbers stay as read.
      if (severity == kSeverityCleared) {
        r->eventType = 5;
        r->index = r->hotPlug = 0;
        r->present = r->redundant = r->own.capable = 1;
        r->failed = 0;
      } else {
        // These two describe the whole block and are the only fan values kept for lost redundancy,
        // so they are saved before the record is reset.
        const BYTE blockRedundancy = r->blockRedundancy, blockDegraded = r->blockDegraded;
        *r = FanEventRecord{};
        r->flags = ((1u << 22) - 1) & ~3u;
        r->eventType = 4;
        r->blockRedundancy = blockRedundancy;
        r->blockDegraded = blockDegraded;
      }
      return true;
    default:
      return false;
  }
}

// The record that RaisePowerSupplyEvent fills: number is one-based, while count and highestIndex
// come from the table's header and not from the supply.
struct SupplyEventRecord : HealthRecord {
  BYTE number = 0, count = 0, present = 0, redundant = 0, highestIndex = 0, hotPlug = 0;
  BYTE eventType = 0;
  RedundancyFields redundancy = {};
};

struct TempEventRecord : HealthRecord {
  BYTE number = 0, locale = 0, celsius = 0, threshold = 0, over = 0, failed = 0;
  BYTE graceful = 0, blowout = 0, powerOff = 0, eventType = 0;
};

}  // namespace

HRESULT RaiseFanEvent(const EventClassHolder& holder, HealthEngineState* engine, const BYTE* alert,
                      DWORD index, IWbemObjectSink* sink) {
  FanEventRecord r;
  if (holder.classes[0] == nullptr) return WBEM_E_FAILED;
  bool haveFan = false;
  FanRecord fan = {};
  // The whole record is copied out, so decoding and the call to the sink run without the table
  // lock. An index outside the table leaves haveFan false and the event's table values 0.
  CopyEngineTables(engine, [&](const HealthEngineState& e) {
    if (index < kFans) {
      fan = e.fans[index];
      haveFan = true;
    }
  });
  StartEventRecord(&r, holder.names[0]);
  // A code that raises no event ends in success, before any instance is spawned.
  if (!SetFanValues(&r, haveFan ? &fan : nullptr, AlertCode(alert), alert[13])) return S_OK;
  return IndicateEvent(holder.classes[0], sink, [&](IWbemClassObject* event) {
    PropertyPutter put(event, r.flags);
    put.Common(&r);
    // The chassis number is constant. Each number in this list is also the bit in flags that
    // controls the property, so renumbering one means changing SetFanValues too.
    put.Uint8(2, WSTR("FanChassis"), 0);
    put.Uint8(3, WSTR("FanIndex"), r.index);
    put.Uint8(4, WSTR("FanLocale"), r.locale);
    put.Bool(5, WSTR("FanPresent"), r.present);
    put.Uint8(6, WSTR("FanType"), r.type);
    put.Uint8(7, WSTR("FanSpeed"), r.speed);
    put.Bool(8, WSTR("FanRedundant"), r.redundant);
    put.Bool(9, WSTR("FanPhysicallyFailed"), r.failed);
    put.Bool(10, WSTR("FanHotPlug"), r.hotPlug);
    put.Bool(11, WSTR("FanRedCapable"), r.own.capable);
    put.Uint8(12, WSTR("FanRedGroupId"), r.own.group);
    put.Uint8(13, WSTR("FanMinReqForRedundancy"), r.own.minimumForRedundancy);
    put.Uint8(14, WSTR("FanMinReqToRun"), r.own.minimumToRun);
    put.Bool(15, WSTR("FanSharedGroupingCapable"), r.shared.capable);
    put.Uint8(16, WSTR("FanSharedRedGroupId"), r.shared.group);
    put.Uint8(17, WSTR("FanSharedMinReqForRedundancy"), r.shared.minimumForRedundancy);
    put.Uint8(18, WSTR("FanSharedMinReqToRun"), r.shared.minimumToRun);
    put.Uint8(19, WSTR("FanEventType"), r.eventType);
    put.Bool(20, WSTR("FanBlockRedundancy"), r.blockRedundancy);
    put.Bool(21, WSTR("FanBlockPhysicallyDegraded"), r.blockDegraded);
    return put.Result();
  });
}

HRESULT RaisePowerSupplyEvent(const EventClassHolder& holder, HealthEngineState* engine,
                              const BYTE* alert, DWORD index, IWbemObjectSink* sink) {
  if (holder.classes[0] == nullptr) return WBEM_E_FAILED;
  const WORD code = AlertCode(alert);
  const BYTE severity = alert[13];
  // Other codes are dropped before any table is read, so the code below can rely on having one of
  // these four.
  if (code != 1 && code != 4 && code != 5 && code != 6) return S_OK;
  SupplyEventRecord r;
  StartEventRecord(&r, holder.names[0]);
  // Gives 0x1FFC, bits 2 to 12, for all codes alike.
  r.flags |= ((1u << 13) - 1) & ~3u;
  // A redundancy change belongs to no single supply, so the tables are not read and everything but
  // the event type is published as 0.
  if (code == 6) {
    r.eventType = severity == kSeverityCleared ? 5 : 4;
  } else {
    PowerSupplyRecord supply = {};
    PowerSupplyTableHeader header = {};
    // Header and supply are read in one lock hold, so the count fits the supply's state. For an
    // index outside the table the header values are still real, while those of the supply stay 0.
    CopyEngineTables(engine, [&](const HealthEngineState& e) {
      header = e.supplyHeader;
      if (index < kPowerSupplies) supply = e.supplies[index];
    });
    const WORD status = supply.header.status;
    // Table positions start at 0 and published numbers at 1.
    r.number = static_cast<BYTE>(index + 1);
    r.count = header.count;
    r.present = status & 1;
    r.redundant = status >> 2 & 1;
    r.highestIndex = header.highestIndex;
    // Hot plug is bit 0 of a supply's capabilities, but bit 2 of a fan's.
    r.hotPlug = supply.capabilities & 1;
    r.redundancy = DecodeRedundancy(supply.header.redundancy);
    // The cleared severity is tested first, so a recovery is type 3 even when alertDetail is 15.
    // Otherwise detail 15 gives 6 and any other detail 2. Code 4 gives 0 and code 5 gives 1.
    if (code == 1)
      r.eventType = severity == kSeverityCleared ? 3 : supply.alertDetail == 15 ? 6 : 2;
    else
      r.eventType = code == 4 ? 0 : 1;
  }
  return IndicateEvent(holder.classes[0], sink, [&](IWbemClassObject* event) {
    PropertyPutter put(event, r.flags);
    put.Common(&r);
    put.Uint8(2, WSTR("PowerSupplyNumber"), r.number);
    put.Uint8(3, WSTR("NumPowerSuppliesSupportedByChassis"), r.count);
    put.Bool(4, WSTR("PowerSupplyPresent"), r.present);
    put.Bool(5, WSTR("PowerSupplyIsRedundant"), r.redundant);
    put.Uint8(6, WSTR("MaximumPowerSupplyID"), r.highestIndex);
    put.Bool(7, WSTR("PowerSupplyIsHotPlug"), r.hotPlug);
    put.Uint8(8, WSTR("PowerSupplyEventType"), r.eventType);
    put.Bool(9, WSTR("PowerSupplyRedCapable"), r.redundancy.capable);
    put.Uint8(10, WSTR("PowerSupplyRedGroupId"), r.redundancy.group);
    put.Uint8(11, WSTR("PowerSupplyMinReqForRedundancy"), r.redundancy.minimumForRedundancy);
    put.Uint8(12, WSTR("PowerSupplyMinReqToRun"), r.redundancy.minimumToRun);
    return put.Result();
  });
}

HRESULT RaiseTempSensorFailureEvent(const EventClassHolder& holder, HealthEngineState* engine,
                                    const BYTE* alert, DWORD index, IWbemObjectSink* sink) {
  if (holder.classes[0] == nullptr) return WBEM_E_FAILED;
  // Zeroed first, so an index outside the table still yields an event, with its number and type
  // but zero readings.
  ThermalSensorRecord sensor = {};
  CopyEngineTables(engine, [&](const HealthEngineState& e) {
    if (index < kThermalSensors) sensor = e.thermals[index];
  });
  TempEventRecord r;
  StartEventRecord(&r, holder.names[0]);
  r.flags |= ((1u << 13) - 1) & ~3u;
  r.number = static_cast<BYTE>(index + 1);
  r.locale = sensor.header.location & 0x1F;
  r.celsius = sensor.temperature;
  r.threshold = sensor.threshold;
  // Reduced to 0 or 1, because the stored value may be any nonzero number.
  r.over = sensor.overThreshold != 0;
  r.failed = sensor.header.status >> 1 & 1;
  // Three separate policy bits: 0x22 sets graceful shutdown and immediate power-off but not
  // blowout.
  r.graceful = sensor.header.policy >> 1 & 1;
  r.blowout = sensor.header.policy >> 2 & 1;
  r.powerOff = sensor.header.policy >> 5 & 1;
  // The alert's code is not looked at here, unlike in the fan and supply raisers; the severity
  // alone selects the type, 1 when cleared and 0 otherwise.
  r.eventType = alert[13] == kSeverityCleared ? 1 : 0;
  return IndicateEvent(holder.classes[0], sink, [&](IWbemClassObject* event) {
    PropertyPutter put(event, r.flags);
    put.Common(&r);
    put.Uint8(2, WSTR("TempChassis"), 0);
    put.Uint8(3, WSTR("TempNumber"), r.number);
    put.Uint8(4, WSTR("TempLocale"), r.locale);
    put.Uint8(5, WSTR("TempCelsius"), r.celsius);
    put.Uint8(6, WSTR("TempThreshold"), r.threshold);
    put.Bool(7, WSTR("TempOverThreshold"), r.over);
    put.Bool(8, WSTR("TempPhysicallyFailed"), r.failed);
    put.Bool(9, WSTR("TempShutdownGracefully"), r.graceful);
    put.Bool(10, WSTR("TempBlowout"), r.blowout);
    put.Bool(11, WSTR("TempImmediatePowerOff"), r.powerOff);
    put.Uint8(12, WSTR("TempEventType"), r.eventType);
    return put.Result();
  });
}
