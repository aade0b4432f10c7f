// Feature initialisation after the walk: every sensor read once, every container's redundancy
// applied to its members, the monitored bits set.
#include "engine_calls.h"
#include "health_engine.h"

namespace {

// Walks the sensor nodes in the buckets and brings their records up to date. InitFeatures polls
// ordinary sensors and passes nodes with bit 7 of the entity instance set to EvaluateContainer,
// which reads the container and writes its redundancy into the members that carry its number.
// EnableFeatures walks again to set the control bits. Both writers find a record through
// ResolveMemberFields and change it under tableLock.
bool Logical(const SensorNode* n) {
  return (n->sdr[sdr::kEntityInstance] & 0x80) != 0;
}

}  // namespace

// The fields are cleared first, so a refused node leaves a null header. Callers must test the
// header as well as the result, because one type succeeds without a record.
BYTE ResolveMemberFields(HealthEngineState* e, SensorNode* node, MemberFields* f) {
  *f = {};
  if (!node || Logical(node)) return 0;
  const BYTE i = node->tableIndex;
  SensorRecordHeader* h = nullptr;
  SensorElement* el = nullptr;
  switch (node->sdr[sdr::kSensorType]) {
    case 1:
      if (i >= kThermalSensors) return 0;
      h = &e->thermals[i].header;
      el = &e->thermalElements[i];
      break;
    case 4:
      if (i >= kFans) return 0;
      h = &e->fans[i].header;
      el = &e->fanElements[i];
      break;
    case 8:
      if (i >= kPowerSupplies) return 0;
      h = &e->supplies[i].header;
      el = &e->supplyElements[i];
      break;
    // One record only, so tableIndex is not used and hasPolicy stays false.
    case 3:
      f->header = &e->powerMeter.header;
      f->element = &e->powerMeterElement;
      return 1;
    case 192:
      f->header = &e->uid.header;
      f->element = &e->uidElement;
      return 1;
    // Succeeds with a null header: EnableFeatures counts it as resolved, while EvaluateContainer
    // stops on it.
    case 12:
      return 1;
    default:
      return 0;
  }
  f->header = h;
  f->element = el;
  f->hasPolicy = true;
  return 1;
}

BYTE EvaluateContainer(HealthEngineState* e, SensorNode* container) {
  PollStatus status = {};
  PollContext context = {container, e, &status};
  ReadSensor(&context, nullptr);
  if (status.flags & kPollFailed) return 0;
  const BYTE number = container->sdr[sdr::kNumber];
  // Without this flag the redundant bit says nothing, so no member is changed.
  if (!(status.flags & kPollRedundancyKnown)) {
    ENGINE_LOG(kLogWarning, "Redundancy: Container %d missing information", number);
    return 0;
  }
  const bool redundant = status.flags & kPollRedundant;
  for (SensorNode* head : e->buckets) {
    for (SensorNode* n = head; n; n = n->next) {
      if (Logical(n) || n->container != number) continue;
      MemberFields f;
      ResolveMemberFields(e, n, &f);
      if (!f.header) {
        ENGINE_LOG(kLogWarning, "Redundancy: SDR %d invalid type 0x%X", n->sdr[sdr::kNumber],
                   n->sdr[sdr::kSensorType]);
        return 0;
      }
      // Held for one member at a time, so a reader copying under the lock sees control and policy
      // change together.
      EngineEnter(e->tableLock);
      SensorRecordHeader& h = *f.header;
      if (redundant)
        h.control |= kControlQualified;
      else
        h.control &= static_cast<WORD>(~kControlQualified);
      if (f.hasPolicy) h.policy = redundant ? f.element->redundantPolicy : f.element->policy;
      EngineLeave(e->tableLock);
    }
  }
  return 1;
}

BYTE InitFeatures(HealthEngineState* e) {
  BYTE outcome = 1;
  bool visited = false;
  for (int b = 0; b < kSensorBuckets && outcome && !e->resetting; ++b) {
    for (SensorNode* n = e->buckets[b]; n && outcome && !e->resetting; n = n->next) {
      visited = true;
      outcome = Logical(n) ? EvaluateContainer(e, n) : PollSensorNode(e, n);
    }
  }
  // Runs even when the walk ended early through a failure or a reset.
  EngineEnter(e->tableLock);
  SummarizePowerSupplies(e);
  EngineLeave(e->tableLock);
  if (visited && !outcome) ENGINE_LOG(kLogWarning, "Error during feature init");
  return outcome;
}

BYTE EnableFeatures(HealthEngineState* e) {
  bool any = false, resolved = false;
  for (SensorNode* head : e->buckets) {
    for (SensorNode* n = head; n && !e->resetting; n = n->next) {
      if (Logical(n)) continue;
      any = true;
      MemberFields f;
      if (!ResolveMemberFields(e, n, &f)) continue;
      resolved = true;
      if (!f.header) continue;
      EngineEnter(e->tableLock);
      const WORD bits = kControlMonitored | kControlQualified;
      SensorRecordHeader& h = *f.header;
      // A thermal sensor that is not present loses both bits; other types get them whatever their
      // status.
      if (n->sdr[sdr::kSensorType] == 1 && !(h.status & kStatusPresent))
        h.control &= static_cast<WORD>(~bits);
      else
        h.control |= bits;
      EngineLeave(e->tableLock);
    }
  }
  // One resolved sensor is enough: 1 of 3 gives 1, 0 of 3 gives 0, and no ordinary sensors at all
  // gives 1.
  return !any || resolved ? 1 : 0;
}
