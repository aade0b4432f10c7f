// The poll functions of the sensor kinds and their node setups: each reads its sensor and keeps
// its table record, under the engine's table lock (never held across the reading itself).
#include <cstring>

#include "controller_commands.h"
#include "engine_calls.h"
#include "health_engine.h"
#include "message_services.h"

namespace {

// Turns sensor readings into the table records of supplies, thermal sensors, fans, power meter,
// UID indicator, blade and memory sensor. A setup function stores the matching poll function in a
// node; the poll then checks its context and table index, fetches the reading and takes the table
// lock to store the outcome. All polls but the UID one go through ReadSensor, and a failed reading
// there returns before the record is touched. The flags in the poll status decide which fields
// change. Thermal, fan and blade polls also raise bits in the shared change mask when their value
// moves.
bool Usable(PollContext* c) {
  return c && c->node && c->engine && c->status;
}

// The records are packed: their words are changed by value, never through a pointer.
WORD WithBit(WORD word, WORD bit, bool on) {
  return on ? static_cast<WORD>(word | bit) : static_cast<WORD>(word & ~bit);
}

// True when at least one of the given bits is set, so a combined mask does not test for all of
// them.
bool Has(const PollStatus* s, BYTE bits) {
  return (s->flags & bits) != 0;
}

// Holds the table lock for the enclosing block, so each return path releases it. It must not be
// copied: a copy would leave the lock a second time.
struct TableScope {
  explicit TableScope(HealthEngineState* e) : engine(e) { EngineEnter(e->tableLock); }
  ~TableScope() { EngineLeave(engine->tableLock); }
  HealthEngineState* engine;
};

void PollPowerSupply(PollContext* c) {
  if (!Usable(c) || c->node->tableIndex >= kPowerSupplies) return;
  HealthEngineState* e = c->engine;
  const BYTE i = c->node->tableIndex;
  SensorElement& el = e->supplyElements[i];
  ReadSensor(c, &el.factors);
  const PollStatus* s = c->status;
  if (Has(s, kPollFailed)) return;
  TableScope lock(e);
  PowerSupplyRecord& r = e->supplies[i];
  if (Has(s, kPollDecoded)) {
    r.header.status = WithBit(r.header.status, kStatusPresent, Has(s, kPollPresent));
    r.header.status = WithBit(r.header.status, kStatusFailed, !Has(s, kPollNotFailed));
    r.present = r.header.status & kStatusPresent ? 1 : 0;
  }
  // Without a redundancy statement from the sensor the earlier bit stays, rather than being
  // cleared.
  if (Has(s, kPollRedundancyKnown))
    r.header.status = WithBit(r.header.status, kStatusRedundant, Has(s, kPollRedundant));
  // Base unit 6 is watts in the IPMI unit codes; a supply sensor in another unit, such as volts,
  // must not be stored as power.
  const bool watts = el.sdr[sdr::kBaseUnit] == 6;
  LONG64 power = 0;
  // The 64-bit product is needed because 5000 W is already 5,000,000,000 milliwatts, above the
  // 32-bit limit. If a condition fails the power is stored as 0, not left at its old value.
  if ((r.capabilities & 0x02) && Has(s, kPollNumeric) && watts) power = LONG64{s->converted} * 1000;
  // Negative or huge readings cannot be held in the record's unsigned milliwatts.
  if (power < 0) power = 0;
  if (power > 0xFFFFFFFFLL) power = 0xFFFFFFFFLL;
  r.powerMilliwatts = static_cast<DWORD>(power);
  // Runs while the lock is still held and after this record is complete, so the summary sees the
  // new values.
  SummarizePowerSupplies(e);
}

void PollThermalSensor(PollContext* c) {
  if (!Usable(c) || c->node->tableIndex >= kThermalSensors) return;
  HealthEngineState* e = c->engine;
  const BYTE i = c->node->tableIndex;
  SensorElement& el = e->thermalElements[i];
  ReadSensor(c, &el.factors);
  const PollStatus* s = c->status;
  if (Has(s, kPollFailed)) return;
  TableScope lock(e);
  ThermalSensorRecord& r = e->thermals[i];
  if (Has(s, kPollDecoded)) {
    r.header.status = WithBit(r.header.status, kStatusPresent, Has(s, kPollPresent));
    if (Has(s, kPollPresent)) r.header.control |= kControlMonitored;
    // A sensor with neither assertion nor deassertion events is marked here, and the mark
    // suppresses the threshold comparison below.
    if (ReadU16(el.sdr + sdr::kAssertionMask) == 0 && ReadU16(el.sdr + sdr::kDeassertionMask) == 0)
      r.header.status |= kStatusNoEventMasks;
  }
  if (!Has(s, kPollNumeric)) return;
  const signed char t = static_cast<signed char>(s->converted & 0xFF);
  // The old temperature must be saved before it is overwritten: the change test at the end
  // compares against it.
  el.previous = r.temperature;
  r.previousTemperature = r.temperature;
  r.previousValid = 1;
  r.temperature = static_cast<BYTE>(t);
  r.readingMark = 1;
  r.readingSeen = 1;
  // Both sides are compared as signed bytes, and the limit itself is not over: with a threshold of
  // 70, a reading of 70 gives 0 and 71 gives 1.
  r.overThreshold = !(r.header.status & kStatusNoEventMasks) && r.thresholdValid &&
                            t > static_cast<signed char>(r.threshold)
                        ? 1
                        : 0;
  if (static_cast<BYTE>(t) != el.previous) InterlockedOr(&e->changeMask, kChangeThermal);
}

void PollFan(PollContext* c) {
  if (!Usable(c) || c->node->tableIndex >= kFans) return;
  HealthEngineState* e = c->engine;
  const BYTE i = c->node->tableIndex;
  SensorElement& el = e->fanElements[i];
  ReadSensor(c, &el.factors);
  const PollStatus* s = c->status;
  if (Has(s, kPollFailed)) return;
  TableScope lock(e);
  FanRecord& r = e->fans[i];
  if (Has(s, kPollDecoded)) {
    r.header.status = WithBit(r.header.status, kStatusPresent, Has(s, kPollPresent));
    r.header.status = WithBit(r.header.status, kStatusFailed, !Has(s, kPollNotFailed));
    r.header.status = WithBit(r.header.status, kStatusDegraded, Has(s, kPollDegraded));
  }
  LONG raw = s->raw;
  // Uses the status bits just updated above, so a missing or failed fan counts as speed 0 whatever
  // its reading says.
  if (!(r.header.status & kStatusPresent) || (r.header.status & kStatusFailed)) raw = 0;
  if (Has(s, kPollNumeric)) {
    el.previous = r.percent;
    // The maximum comes from the sensor's data record. Zero means no percentage can be formed, and
    // testing it also prevents a division by zero.
    const BYTE maximum = el.sdr[sdr::kMaximumReading];
    if (maximum) {
      r.speedKnown = 1;
      r.percentValid = 1;
      // Held in a byte: a reading far above the maximum stays at 255, it does not wrap.
      const DWORD percent = static_cast<DWORD>(raw < 0 ? 0 : raw) * 100 / maximum;
      r.percent = static_cast<BYTE>(percent > 255 ? 255 : percent);
    } else {
      r.speedKnown = r.speedLevel = r.percentValid = r.percent = 0;
    }
    // Levels: 2 from 100 percent up, 1 between, 0 for a standstill. At 0 percent speedKnown is
    // withdrawn too, although percentValid keeps the value set above.
    if (r.percent >= 100) {
      r.speedLevel = 2;
    } else if (r.percent == 0) {
      r.speedLevel = 0;
      r.speedKnown = 0;
    } else {
      r.speedLevel = 1;
    }
    if (r.percent != el.previous) InterlockedOr(&e->changeMask, kChangeFan);
  }
  if (Has(s, kPollRedundancyKnown)) {
    // The comparison has to come before the bit is rewritten, or a change of redundancy would
    // never be noticed.
    if (((r.header.status & kStatusRedundant) != 0) != Has(s, kPollRedundant))
      InterlockedOr(&e->changeMask, kChangeFan);
    r.header.status = WithBit(r.header.status, kStatusRedundant, Has(s, kPollRedundant));
  }
}

void PollPowerMeter(PollContext* c) {
  if (!Usable(c) || c->node->tableIndex != 0) return;
  HealthEngineState* e = c->engine;
  SensorElement& el = e->powerMeterElement;
  ReadSensor(c, &el.factors);
  const PollStatus* s = c->status;
  if (Has(s, kPollFailed)) return;
  TableScope lock(e);
  PowerMeterRecord& r = e->powerMeter;
  if (Has(s, kPollDecoded)) {
    r.header.status = WithBit(r.header.status, kStatusPresent, Has(s, kPollPresent));
    r.header.status = WithBit(r.header.status, kStatusFailed, !Has(s, kPollNotFailed));
  }
  if (Has(s, kPollNumeric)) {
    const bool working = (r.header.status & kStatusPresent) && !(r.header.status & kStatusFailed);
    // A meter that is absent or failed stores the conversion of raw 0, which is the scaled offset
    // B and not necessarily 0.
    const LONG value = working ? s->converted : ConvertReading(0, &el.factors);
    // Shifts the history by one step, oldest first. After polls of 100, 110 and 120 the record
    // holds 120 with 100 as earlierReading, while the element keeps 110 for the next shift.
    r.earlierReading = el.previousReading;
    el.previousReading = r.reading;
    r.readingValid = 1;
    r.reading = value;
  }
}

void PollUidIndicator(PollContext* c) {
  if (!Usable(c) || c->node->tableIndex != 0) return;
  HealthEngineState* e = c->engine;
  if (!(e->uid.header.control & kControlConfigured)) return;
  {
    // The inner block drops the lock before the command goes out. Presence rests on the
    // configuration alone, so it stands even if the command then fails.
    TableScope lock(e);
    e->uid.header.status |= kStatusPresent;
  }
  const BYTE request[5] = {1, 1, 0, 0, 0};
  BYTE reply[5] = {};
  BYTE completion = 0;
  WORD length = 0;
  if (!EngineCommand(e, ipmi::kNetFnOem, ipmi::kOemUid, request, 5, reply, 5, &length,
                     &completion)) {
    c->status->flags |= kPollFailed;
    return;
  }
  TableScope lock(e);
  e->uid.state = reply[2];
}

void PollBladeSensor(PollContext* c) {
  if (!Usable(c) || c->node->tableIndex != 0) return;
  HealthEngineState* e = c->engine;
  SensorElement& el = e->bladeElement;
  ReadSensor(c, &el.factors);
  const PollStatus* s = c->status;
  if (Has(s, kPollFailed) || !Has(s, kPollDecoded)) return;
  TableScope lock(e);
  el.previous = e->blade.state;
  // Failure outranks degradation: 2 is failed, 3 degraded, 1 good. A reading that ReadSensor
  // reports as unavailable carries no not-failed bit and therefore also becomes 2.
  e->blade.state = !Has(s, kPollNotFailed) ? 2 : Has(s, kPollDegraded) ? 3 : 1;
  e->blade.stateValid = 1;
  if (e->blade.state != el.previous) InterlockedOr(&e->changeMask, kChangeBlade);
}

void PollMemorySensor(PollContext* c) {
  if (!Usable(c) || c->node->tableIndex != 0) return;
  HealthEngineState* e = c->engine;
  SensorElement& el = e->memoryElement;
  ReadSensor(c, &el.factors);
  const PollStatus* s = c->status;
  // Needs only a raw value, not decoded states: DecodeStates marks a memory-type sensor numeric
  // without setting kPollDecoded.
  if (!Has(s, kPollNumeric) || Has(s, kPollFailed)) return;
  TableScope lock(e);
  el.previous = el.current;
  el.current = static_cast<BYTE>(s->raw);
}

void SetupPowerSupplyNode(SensorNode* n) {
  n->poll = PollPowerSupply;
}
void SetupThermalNode(SensorNode* n) {
  n->poll = PollThermalSensor;
}
void SetupFanNode(SensorNode* n) {
  n->poll = PollFan;
}
void SetupPowerMeterNode(SensorNode* n) {
  n->poll = PollPowerMeter;
}
void SetupUidNode(SensorNode* n) {
  n->poll = PollUidIndicator;
}
void SetupBladeNode(SensorNode* n) {
  n->poll = PollBladeSensor;
}
void SetupMemoryNode(SensorNode* n) {
  n->poll = PollMemorySensor;
}
void SetupContainerNode(SensorNode* n) {
  // A container has no sensor of its own, so its poll pointer is null and must be tested before a
  // call.
  n->poll = nullptr;
}

}  // namespace

const SensorNodeSetup kPowerSupplySetup = {SetupPowerSupplyNode, nullptr};
// Differs from kPowerSupplySetup only in filling the second slot as well.
const SensorNodeSetup kPowerSupplySetupPolled = {SetupPowerSupplyNode, SetupPowerSupplyNode};
const SensorNodeSetup kThermalSetup = {SetupThermalNode, SetupThermalNode};
const SensorNodeSetup kFanSetup = {SetupFanNode, SetupFanNode};
const SensorNodeSetup kPowerMeterSetup = {SetupPowerMeterNode, SetupPowerMeterNode};
const SensorNodeSetup kUidSetup = {SetupUidNode, nullptr};
const SensorNodeSetup kBladeSetup = {SetupBladeNode, SetupBladeNode};
const SensorNodeSetup kMemorySetup = {SetupMemoryNode, SetupMemoryNode};
const SensorNodeSetup kContainerSetup = {SetupContainerNode, nullptr};
