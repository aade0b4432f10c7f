// The alert decoder: each controller alert changes the record of the sensor it names, counts the
// log change, is reported onward through ReportAlert and signalled as changed data; shutdown
// orders reach the shutdown service through the callback table.
#include "alert_decoder.h"

#include "engine_calls.h"
#include "health_engine.h"
#include "memory_protection.h"

namespace {

// Sorts each raw alert by its class word and applies it to the engine's tables: 2 for temperatures
// and fans, 3 for memory, 11 for power supplies, 36 for controller commands. The sensor handlers
// find the node, change its record under tableLock, and leave the lock before they report, signal
// or exchange data with the controller. Finish then notes the alert's class and code, which
// ShutdownCause reads when a shutdown order follows, so alerts have to be decoded in the order
// they arrive.
constexpr BYTE kSeverityCleared = 6, kFanFailing = 9, kFanFailed = 15;
constexpr WORD kCapabilityRedundancyBlocked = 0x80;
constexpr DWORD kChangedUid = 1, kChangedTemperature = 2, kChangedLog = 4, kChangedFans = 8,
                kChangedSupplies = 16, kChangedMemory = 32, kChangedReset = 64;
constexpr WORD kFlagGo = 0x02, kFlagReset = 0x04, kFlagCancel = 0x08;

enum class AlertSensorKind { kThermal, kFan, kSupply, kContainer, kUid, kBlade };

// The node of a sensor number when it is of the expected kind and its index lies inside that
// kind's table; a node of another kind would index past the table it is taken for.
bool NodeOfKind(const HealthEngineState* e, const SensorNode* n, AlertSensorKind kind) {
  const BYTE i = n->tableIndex;
  switch (kind) {
    case AlertSensorKind::kThermal:
      return i < kThermalSensors && n->sdr == e->thermalElements[i].sdr;
    case AlertSensorKind::kFan:
      return i < kFans && n->sdr == e->fanElements[i].sdr;
    case AlertSensorKind::kSupply:
      return i < kPowerSupplies && n->sdr == e->supplyElements[i].sdr;
    case AlertSensorKind::kUid:
      return n->sdr == e->uidElement.sdr;
    case AlertSensorKind::kBlade:
      return n->sdr == e->bladeElement.sdr;
    // Containers have no element table to index, so the node's sdr is searched for among those
    // known, within both the count and the array's size.
    case AlertSensorKind::kContainer:
      for (int k = 0; k < e->containerCount && k < kContainers; ++k)
        if (n->sdr == e->containers[k]) return true;
      return false;
  }
  return false;
}

// Sensor numbers index the buckets directly, so a number past the end counts as unknown. The
// caller's message is logged with the number, and null tells the caller to leave the sensor's
// record alone.
SensorNode* FindSensor(HealthEngineState* e, WORD number, AlertSensorKind kind,
                       const char* message) {
  SensorNode* n = number < kSensorBuckets ? e->buckets[number] : nullptr;
  if (!n || !NodeOfKind(e, n, kind)) {
    ENGINE_LOG(kLogWarning, message, number);
    return nullptr;
  }
  return n;
}

// The caller holds tableLock, so the count and the record it belongs to change together.
void CountLogChange(HealthEngineState* e, const BYTE* a) {
  ++e->logChangeCount;
  e->lastLogRecord = ReadU32(a + alert::kLogRecord);
  e->lastLogSeverity = a[alert::kSeverity];
}

void Report(HealthEngineState* e, const BYTE* a, BYTE index) {
  if (g_HealthEngineCallbacks.ReportAlert) g_HealthEngineCallbacks.ReportAlert(e, a, index);
}

// Called with tableLock left and the records already changed, so that whoever reacts to the report
// or signal finds the new state.
void Finish(HealthEngineState* e, const BYTE* a, BYTE index, DWORD changed, WORD cls, WORD code) {
  Report(e, a, index);
  EngineSignalDataChanged(changed);
  e->lastAlertCode = code;
  e->lastAlertClass = cls;
}

const char kInvalidEvl[] = "Invalid sensor %d in EVL message";

void Temperature(HealthEngineState* e, const BYTE* a) {
  const WORD code = ReadU16(a + alert::kCode);
  const BYTE severity = a[alert::kSeverity];
  // Codes 2, 4 and 5 concern fans. An unknown code also lands on kFan, but the next check returns
  // before the kind is used.
  const AlertSensorKind kind = code == 1   ? AlertSensorKind::kThermal
                               : code == 6 ? AlertSensorKind::kContainer
                                           : AlertSensorKind::kFan;
  if (code != 1 && code != 2 && code != 4 && code != 5 && code != 6) return;
  SensorNode* n = FindSensor(e, ReadU16(a + alert::kSensor), kind, kInvalidEvl);
  if (!n) return;
  const BYTE i = n->tableIndex;
  bool countOnly = false;
  EngineEnter(e->tableLock);
  if (code == 1) {
    ThermalSensorRecord& t = e->thermals[i];
    // The old reading has to move to previousTemperature before the new one overwrites it.
    t.previousValid = 1;
    t.previousTemperature = t.temperature;
    t.temperature = a[alert::kTemperature];
    t.overThreshold = severity == kSeverityCleared ? 0 : 1;
    // A cleared alert counts as a log change but does not replace the last log record and
    // severity.
    countOnly = severity == kSeverityCleared;
  } else if (code == 2) {
    FanRecord& f = e->fans[i];
    WORD s = f.header.status;  // the records are packed: no reference into them
    const bool blocked = f.capabilities & kCapabilityRedundancyBlocked;
    if (severity == kSeverityCleared) {
      // With the capability bit set, a failed fan recovers in two steps: the first cleared alert
      // turns failed into degraded, the next removes degraded. Without the bit, the first one
      // clears failed and leaves degraded as it was.
      if (blocked) {
        if (s & kStatusDegraded)
          s &= static_cast<WORD>(~kStatusDegraded);
        else if (s & kStatusFailed)
          s |= kStatusDegraded;
      }
      s = static_cast<WORD>((s & ~kStatusFailed) | kStatusPresent);
      countOnly = true;
    } else if (severity == kFanFailing) {
      // With the capability bit set, a failing fan counts only as degraded; without it, as failed.
      s |= static_cast<WORD>((blocked ? kStatusDegraded : kStatusFailed) | kStatusPresent);
    } else if (severity == kFanFailed) {
      s = static_cast<WORD>((s & ~kStatusDegraded) | kStatusPresent | kStatusFailed);
    } else {
      // Another severity changes neither the status nor the log count, but the alert is still
      // reported and signalled.
      EngineLeave(e->tableLock);
      Finish(e, a, i, kChangedFans, 2, code);
      return;
    }
    f.header.status = s;
  } else if (code == 4) {
    // Code 4 makes the fan absent and failed. Code 5 below only sets present, so failed stays
    // until a cleared alert of code 2.
    const WORD s = e->fans[i].header.status;
    e->fans[i].header.status = static_cast<WORD>((s & ~kStatusPresent) | kStatusFailed);
  } else if (code == 5) {
    e->fans[i].header.status |= kStatusPresent;
  }
  if (countOnly)
    ++e->logChangeCount;
  else
    CountLogChange(e, a);
  EngineLeave(e->tableLock);
  // Called with the lock left, as in Supply.
  if (code == 6) EvaluateContainer(e, n);
  Finish(e, a, i, code == 1 ? kChangedTemperature : kChangedFans, 2, code);
}

// Applies codes 1, 4 and 5 to a supply's record; the caller holds tableLock.
void SupplyCondition(HealthEngineState* e, const BYTE* a, BYTE i, WORD code) {
  PowerSupplyRecord& p = e->supplies[i];
  WORD s = p.header.status;
  const BYTE severity = a[alert::kSeverity];
  if (code == 1 && severity == kSeverityCleared) {
    s = static_cast<WORD>((s & ~kStatusFailed) | kStatusPresent);
    ++e->logChangeCount;
  } else {
    // Code 1 means present but failed, code 4 absent and failed. Code 5 sets only present, so an
    // earlier failed bit stays.
    if (code == 1) s |= kStatusPresent | kStatusFailed;
    if (code == 4) s = static_cast<WORD>((s & ~kStatusPresent) | kStatusFailed);
    if (code == 5) s |= kStatusPresent;
    // A supply that failed or went away delivers nothing, so the old power reading must not stand.
    if (code != 5) p.powerMilliwatts = 0;
    CountLogChange(e, a);
  }
  p.header.status = s;
  // Derived from the final status, so that the flag and the status bit agree.
  p.present = s & kStatusPresent ? 1 : 0;
  p.alertWord = ReadU32(a + alert::kLogRecord);
  p.alertSeverity = severity;
  if (code == 1) p.alertDetail = a[alert::kSupplyDetail];
}

void Supply(HealthEngineState* e, const BYTE* a) {
  const WORD code = ReadU16(a + alert::kCode);
  if (code == 1 || code == 4 || code == 5 || code == 6) {
    SensorNode* n =
        FindSensor(e, ReadU16(a + alert::kSensor),
                   code == 6 ? AlertSensorKind::kContainer : AlertSensorKind::kSupply, kInvalidEvl);
    if (n) {
      const BYTE i = n->tableIndex;
      if (code == 6) {
        // A container alert changes no single supply: it counts the log change and has the
        // container evaluated anew.
        EngineEnter(e->tableLock);
        CountLogChange(e, a);
        EngineLeave(e->tableLock);
        EvaluateContainer(e, n);
      } else {
        EngineEnter(e->tableLock);
        SupplyCondition(e, a, i, code);
        EngineLeave(e->tableLock);
        if (code == 1) {
          // Read outside the lock: the registers come over an exchange with the controller.
          const SensorElement& el = e->supplyElements[i];
          BYTE regA[2] = {}, regB[2] = {};
          const WORD oldA = e->supplies[i].registerA, oldB = e->supplies[i].registerB;
          // The buffers start with the old values, so a read that leaves its buffer untouched puts
          // the old value back.
          WriteU16(regA, oldA);
          WriteU16(regB, oldB);
          ReadSupplyRegister(e, i, el.registerA, regA);
          ReadSupplyRegister(e, i, el.registerB, regB);
          EngineEnter(e->tableLock);
          e->supplies[i].registerA = ReadU16(regA);
          e->supplies[i].registerB = ReadU16(regB);
          EngineLeave(e->tableLock);
        }
      }
      Finish(e, a, i, kChangedSupplies, 11, code);
    }
  }
  // Done for every alert of this class, even one with another code or an unknown sensor.
  EngineEnter(e->tableLock);
  SummarizePowerSupplies(e);
  EngineLeave(e->tableLock);
}

// The sensor alert that explains a shutdown order: its reason and alert code, or false.
bool ShutdownCause(const HealthEngineState* e, DWORD* reason, DWORD* code) {
  // Only the latest alert that reached Finish counts. A shutdown order does not clear it, so a
  // second order finds the same cause. Class 2 with code 4, for example, gives reason 1 and alert
  // code 0x82.
  const WORD c = e->lastAlertCode;
  if (e->lastAlertClass == 2 && c == 1) {
    *reason = 2;
    *code = 0x83;
  } else if (e->lastAlertClass == 2 && (c == 2 || c == 4 || c == 5 || c == 6)) {
    *reason = 1;
    *code = 0x82;
  } else if (e->lastAlertClass == 11 && (c == 1 || c == 4 || c == 5 || c == 6)) {
    *reason = 4;
    *code = 0x88;
  } else {
    return false;
  }
  return true;
}

void ShutdownOrder(HealthEngineState* e, const BYTE* a) {
  const WORD flags = ReadU16(a + alert::kWord7);
  // The request lives in the engine state, so a later cancel hands over the same structure that
  // the order filled.
  ShutdownRequest& r = e->shutdownRequest;
  DWORD reason = 0, code = 0;
  bool report = true;
  // An order without a known cause starts and cancels nothing, but is still reported and
  // signalled.
  if (ShutdownCause(e, &reason, &code)) {
    // The flags are tested in this order, so go wins over reset and cancel: 0x0A requests a
    // shutdown.
    if (flags & kFlagGo) {
      r.reason = reason;
      r.alertCode = code;
      r.abortable = 1;
      r.timeoutSeconds = 60;
      r.reboot = 1;
      ++e->logChangeCount;
      if (g_HealthEngineCallbacks.RequestShutdown) g_HealthEngineCallbacks.RequestShutdown(&r);
    } else if (flags & kFlagReset) {
      report = false;  // this host has no reset hook; the order goes no further
    } else if (flags & kFlagCancel) {
      ++e->logChangeCount;
      if (g_HealthEngineCallbacks.CancelShutdown) g_HealthEngineCallbacks.CancelShutdown(&r);
    }
  }
  if (report) Report(e, a, 0);
  EngineSignalDataChanged(kChangedLog);
}

void BladeState(HealthEngineState* e, const BYTE* a) {
  if (!FindSensor(e, ReadU16(a + alert::kBladeSensor), AlertSensorKind::kBlade,
                  "Invalid sensor %d in General alert message"))
    return;
  const WORD bits = ReadU16(a + alert::kWord7);
  EngineEnter(e->tableLock);
  // Saved before the new state overwrites it.
  e->bladeElement.previous = e->blade.state;
  // Bits 0x01 and 0x04 win over 0x02: 0x06 gives state 2, 0x02 alone gives 3, and neither gives 1.
  e->blade.state = (bits & 0x05) ? 2 : (bits & 0x02) ? 3 : 1;
  e->blade.stateValid = 1;
  EngineLeave(e->tableLock);
  Report(e, a, 0);
  EngineSignalDataChanged(kChangedLog);
}

void ControllerCommand(HealthEngineState* e, const BYTE* a) {
  const WORD code = ReadU16(a + alert::kCode);
  switch (code) {
    case 1:
      ShutdownOrder(e, a);
      break;
    case 2:
      EngineEnter(e->tableLock);
      e->identity.status = 3;
      EngineLeave(e->tableLock);
      EngineSignalDataChanged(kChangedReset);
      break;
    // Accepted without action, so that it does not reach the warning for unknown codes.
    case 3:
      break;
    case 4: {
      // This command carries the sensor number in kWord7; the field where sensor alerts keep their
      // number holds the new state.
      SensorNode* n = FindSensor(e, ReadU16(a + alert::kWord7), AlertSensorKind::kUid,
                                 "Invalid sensor %d in UID message");
      if (!n) break;
      EngineEnter(e->tableLock);
      e->uid.state = a[alert::kSensor];
      EngineLeave(e->tableLock);
      Report(e, a, n->tableIndex);
      EngineSignalDataChanged(kChangedUid);
      break;
    }
    case 5:
    case 6:
    case 7:
      EngineEnter(e->tableLock);
      // Code 5 counts as two changes and resets the last record to 0; codes 6 and 7 count as one
      // and take the record from kWord7.
      e->logChangeCount += code == 5 ? 2 : 1;
      e->lastLogRecord = code == 5 ? 0 : ReadU32(a + alert::kWord7);
      e->lastLogSeverity = 0;
      EngineLeave(e->tableLock);
      Report(e, a, 0);
      EngineSignalDataChanged(kChangedLog);
      break;
    case 8:
      BladeState(e, a);
      break;
    case 9:
      UpdateSpdByte(e, a);
      break;
    default:
      ENGINE_LOG(kLogWarning, "Invalid alert code: 0x%x", code);
      break;
  }
}

}  // namespace

void DecodeAlert(HealthEngineState* e, const BYTE* a) {
  if (!e || !a) return;
  // Alerts that arrive during a reset are dropped whole, so the records and counts keep their last
  // state.
  if (e->resetting) {
    ENGINE_LOG(kLogWarning, "Management processor is in reset.");
    return;
  }
  switch (ReadU16(a + alert::kClass)) {
    case 2:
      Temperature(e, a);
      break;
    case 11:
      Supply(e, a);
      break;
    case 3:
      // The lock covers only the count; HandleMemoryEvent is called without it.
      EngineEnter(e->tableLock);
      CountLogChange(e, a);
      EngineLeave(e->tableLock);
      HandleMemoryEvent(e, a);
      EngineSignalDataChanged(kChangedMemory);
      break;
    case 36:
      ControllerCommand(e, a);
      break;
    // Other classes are ignored without a log entry, unlike unknown controller codes.
    default:
      break;
  }
}
