// The walk over the controller's sensor data repository: which records the engine keeps, their
// table records, elements and nodes, the containers and their members.
#include <cstring>

#include "controller_commands.h"
#include "engine_calls.h"
#include "health_engine.h"

namespace {

// Reads the sensor data repository and builds the engine's sensor tables from it.
// ParseSdrRepository follows the chain of record ids, and HandleSdrRecord sends each record to
// InsertSensor, InsertContainer, ApplyEntityAssociation or FillOemInfo. An association reaches
// only nodes already registered, so it has to follow its container and members in the repository.
// New entries go into the slot at the current count, which rises only after registration succeeds,
// so the next record reuses a failed slot. A result of 1 also covers records that are passed over;
// 0 marks a rejected one.
constexpr BYTE kRecordFull = 0x01, kRecordAssociation = 0x08, kRecordOem = 0xC0;
constexpr WORD kLastRecord = 0xFFFF;
constexpr int kExtensionSize = 64;
// Extension bytes.
constexpr int kExtBus = 15, kExtAddress = 16, kExtRedundantPolicy = 20, kExtPolicy = 22,
              kExtRedundancy = 24, kExtClass = 41, kExtCapabilities = 42, kExtRegisterA = 43,
              kExtRegisterB = 44, kExtLink = 45, kExtIndex = 47;

// Groups the record's entity ids into the engine's location codes; an unlisted id gives 0. Id 7
// depends on the name as well: only an id string that starts with "Virtual" gives 15.
BYTE LocationCode(const BYTE* s) {
  switch (s[sdr::kEntityId]) {
    case 17:
    case 34:
    case 36:
    case 54:
      return 1;
    case 11:
    case 16:
    case 44:
      return 2;
    case 3:
    case 9:
    case 18:
    case 41:
    case 43:
    case 45:
    case 52:
    case 65:
      return 3;
    case 8:
    case 32:
      return 4;
    case 15:
      return 5;
    case 10:
      return 7;
    case 39:
    case 55:
    case 64:
      return 8;
    case 12:
    case 13:
    case 22:
    case 24:
    case 25:
    case 31:
      return 9;
    case 33:
      return 15;
    case 7:
      return memcmp(s + sdr::kIdString, "Virtual", 7) == 0 ? 15 : 0;
    default:
      return 0;
  }
}

// Bit 7 marks a container record, so it is masked off to leave the instance number, 0 to 127.
BYTE Instance(const BYTE* s) {
  return s[sdr::kEntityInstance] & 0x7F;
}

// The header fields, conversion factors and policy words from a record and its extension.
void FillSensorRecordHeader(const BYTE* s, SensorRecordHeader* h, const BYTE* ext,
                            SensorElement* el) {
  // The extension byte packs two values, the index in bits 2-7 and a location flag in bit 0: 0x0D
  // gives index 3 and flag 1.
  h->index = ext[kExtIndex] >> 2;
  // The code sits in the low bits, five bits of the OEM byte in bits 5-9 and the flag in bit 10.
  // Code 3, OEM byte 2 and flag 1 give 3 + 64 + 1024 = 1091.
  h->location = static_cast<WORD>(LocationCode(s) | (s[sdr::kOemByte] & 0x1F) << 5 |
                                  (ext[kExtIndex] & 1) << 10);
  h->redundancy = ReadU16(ext + kExtRedundancy);
  h->policy = ReadU16(ext + kExtPolicy);
  el->policy = h->policy;
  el->redundantPolicy = ReadU16(ext + kExtRedundantPolicy);
  el->factors = DecodeConversionFactors(s);
}

// The values index kRules and the kSetups table in InsertSensor, so all three must keep the same
// order.
enum Kind { kThermal, kSupply, kFan, kMeter, kUid, kBlade, kMemory };

// A null instanceMessage also switches the duplicate check off for that kind.
struct KindRule {
  BYTE neededClass;  // 0: any class but 16
  const char* fullMessage;
  const char* instanceMessage;
  const char* indexMessage;
};

constexpr KindRule kRules[] = {
    {0, "Maximum thermal sensor count (%d) exceeded", "Duplicate thermal sensor instances: %d",
     "Duplicate thermal sensor indices: %d"},
    {0, "Maximum supply count (%d) exceeded", "Duplicate supply instances: %d",
     "Duplicate supply indices: %d"},
    {0, "Maximum fan count (%d) exceeded", "Duplicate fan instances: %d",
     "Duplicate fan indices: %d"},
    {10, "Maximum PwrMeter count (%d) exceeded", nullptr, nullptr},
    {5, "Maximum indicator count (%d) exceeded", nullptr, nullptr},
    {8, "Maximum enclosure count (%d) exceeded", nullptr, nullptr},
    {15, "Maximum memory sensor count (%d) exceeded", nullptr, nullptr},
};

// Where a kind keeps its entries.
struct KindTable {
  // A copy taken when TableOf ran. InsertSensor raises the engine's own counter, not this one.
  BYTE count;
  BYTE capacity;
  SensorElement* elements;  // indexed by table index
  // Null for the blade and memory kinds, which have no header record; InsertSensor fills a scratch
  // header for them instead.
  SensorRecordHeader* (*header)(HealthEngineState* e, BYTE i);
};

SensorRecordHeader* ThermalHeader(HealthEngineState* e, BYTE i) {
  return &e->thermals[i].header;
}
SensorRecordHeader* SupplyHeader(HealthEngineState* e, BYTE i) {
  return &e->supplies[i].header;
}
SensorRecordHeader* FanHeader(HealthEngineState* e, BYTE i) {
  return &e->fans[i].header;
}
SensorRecordHeader* MeterHeader(HealthEngineState* e, BYTE) {
  return &e->powerMeter.header;
}
SensorRecordHeader* UidHeader(HealthEngineState* e, BYTE) {
  return &e->uid.header;
}

// A single-entry kind returns the address of its one element with capacity 1, so InsertSensor can
// treat it as an array in which only index 0 is reached.
KindTable TableOf(HealthEngineState* e, Kind kind) {
  switch (kind) {
    case kThermal:
      return {e->thermalHeader.count, kThermalSensors, e->thermalElements, ThermalHeader};
    case kSupply:
      return {e->supplyHeader.count, kPowerSupplies, e->supplyElements, SupplyHeader};
    case kFan:
      return {e->fanHeader.count, kFans, e->fanElements, FanHeader};
    case kMeter:
      return {e->powerMeterHeader.count, 1, &e->powerMeterElement, MeterHeader};
    case kUid:
      return {e->uidHeader.count, 1, &e->uidElement, UidHeader};
    case kBlade:
      return {e->blade.count, 1, &e->bladeElement, nullptr};
    case kMemory:
    default:
      return {e->memorySensorCount, 1, &e->memoryElement, nullptr};
  }
}

// Duplicate entity instance or index: every match is logged, any rejects.
bool Duplicate(HealthEngineState* e, Kind kind, const BYTE* s, BYTE index) {
  const KindRule& rule = kRules[kind];
  if (!rule.instanceMessage) return false;
  const KindTable t = TableOf(e, kind);
  bool found = false;
  for (BYTE i = 0; i < t.count; ++i) {
    const BYTE* other = t.elements[i].sdr;
    if (other[sdr::kEntityId] == s[sdr::kEntityId] && Instance(other) == Instance(s)) {
      ENGINE_LOG(kLogWarning, rule.instanceMessage, Instance(s));
      found = true;
    }
    // The header function needs no null test here, because the kinds without one also have no
    // instanceMessage and returned above.
    if (t.header(e, i)->index == index) {
      ENGINE_LOG(kLogWarning, rule.indexMessage, index);
      found = true;
    }
  }
  return found;
}

void UpdateHighest(BYTE* highest, BYTE index) {
  if (*highest < index) *highest = index;
}

// A missing extension, an unwanted class or a full table passes the record over with 1. An
// unexpected reading type, a duplicate or a failed registration returns 0. The slot is filled
// under the lock, registered without it, and counted under the lock again.
BYTE InsertSensor(HealthEngineState* e, Kind kind, const BYTE* s, WORD recordId) {
  BYTE ext[kExtensionSize] = {};
  if (!GetSdrExtension(e, recordId, ext)) return 1;
  const KindRule& rule = kRules[kind];
  const BYTE sensorClass = ext[kExtClass];
  // Thermal, supply and fan records accept any class except 16; the other kinds need exactly the
  // class in their rule.
  if (rule.neededClass ? sensorClass != rule.neededClass : sensorClass == 16) return 1;
  KindTable t = TableOf(e, kind);
  if (t.count >= t.capacity) {
    ENGINE_LOG(kLogWarning, rule.fullMessage, t.capacity);
    return 1;
  }
  const BYTE index = ext[kExtIndex] >> 2;
  // This runs before the type checks so that duplicates are logged even when the record is then
  // refused for its reading type.
  const bool duplicate = Duplicate(e, kind, s, index);
  // In IPMI, reading type 1 is a threshold sensor. The supply check below wants 0x6F, the
  // sensor-specific type.
  if (kind == kThermal && s[sdr::kReadingType] != 1) {
    ENGINE_LOG(kLogWarning, "Unknown type, thermal sensor %d", index);
    return 0;
  }
  if (kind == kSupply && s[sdr::kReadingType] != 0x6F) {
    ENGINE_LOG(kLogWarning, "Unknown type, supply %d", index);
    return 0;
  }
  if (duplicate) return 0;

  const BYTE i = t.count;
  SensorElement& el = t.elements[i];
  // The slot may still hold data from a record whose registration failed.
  memset(&el, 0, sizeof el);
  SensorRecordHeader scratch = {};
  SensorRecordHeader* h = t.header ? t.header(e, i) : &scratch;
  EngineEnter(e->tableLock);
  const WORD capabilities = ext[kExtCapabilities];
  switch (kind) {
    case kThermal:
      e->thermals[i].capabilities = capabilities;
      break;
    case kSupply:
      e->supplies[i].capabilities = capabilities;
      break;
    case kFan:
      e->fans[i].capabilities = capabilities;
      break;
    case kUid:
      e->uid.capabilities = capabilities;
      break;
    default:
      break;
  }
  h->kind = kind == kUid ? 2 : 1;
  if (kind == kSupply) {
    el.i2cLink = ext[kExtLink] & 0x1F;
    // The bus, address and registers are taken only with capability bit 1 and a nonzero link;
    // otherwise they stay zero from the clear above.
    if ((capabilities & 0x02) && el.i2cLink) {
      el.i2cBus = ext[kExtBus] >> 6;
      el.i2cAddress = ext[kExtAddress];
      el.registerA = ext[kExtRegisterA];
      el.registerB = ext[kExtRegisterB];
    }
  }
  FillSensorRecordHeader(s, h, ext, &el);
  if (kind == kThermal) {
    e->thermals[i].threshold = s[sdr::kUpperCritical];
    // An upper critical value of 0 counts as having no threshold.
    e->thermals[i].thresholdValid = s[sdr::kUpperCritical] ? 1 : 0;
  }
  // Registration below is given this stored copy, which outlives the record buffer of
  // HandleSdrRecord.
  memcpy(el.sdr, s, kSdrSize);
  if (kind == kThermal) memcpy(h->idString, s + sdr::kIdString, sizeof h->idString);
  EngineLeave(e->tableLock);

  static const SensorNodeSetup* const kSetups[] = {
      &kThermalSetup, &kPowerSupplySetup, &kFanSetup,   &kPowerMeterSetup,
      &kUidSetup,     &kBladeSetup,       &kMemorySetup};
  const SensorNodeSetup* setup = kSetups[kind];
  if (kind == kSupply && (capabilities & 0x02)) setup = &kPowerSupplySetupPolled;
  SensorNode node = {};
  // Until this succeeds the table's count leaves the slot out, so a loop that goes by the count
  // does not reach a half-made entry.
  if (!RegisterSensorNode(e, el.sdr, i, &node, *setup)) return 0;

  EngineEnter(e->tableLock);
  h->control |= kControlConfigured;
  h->present = 1;
  switch (kind) {
    case kThermal: {
      ThermalSensorRecord& r = e->thermals[i];
      r.created = 1;
      r.readingMark = 1;
      r.readingSeen = 0;
      r.temperature = 255;
      e->thermalHeader.count++;
      UpdateHighest(&e->thermalHeader.highestIndex, h->index);
      break;
    }
    case kSupply: {
      PowerSupplyRecord& r = e->supplies[i];
      r.created = 1;
      r.created54 = 1;
      r.index = h->index;
      e->supplyHeader.count++;
      UpdateHighest(&e->supplyHeader.highestIndex, h->index);
      break;
    }
    case kFan: {
      FanRecord& r = e->fans[i];
      r.created = 1;
      r.created32 = 1;
      r.created33 = 2;
      r.speedKnown = 1;
      r.speedLevel = 1;
      e->fanHeader.count++;
      UpdateHighest(&e->fanHeader.highestIndex, h->index);
      break;
    }
    case kMeter:
      e->powerMeterHeader.count++;
      UpdateHighest(&e->powerMeterHeader.highestIndex, h->index);
      break;
    case kUid:
      e->uid.created = 1;
      e->uidHeader.count++;
      UpdateHighest(&e->uidHeader.highestIndex, h->index);
      break;
    case kBlade:
      e->blade.count++;
      e->blade.changeCounter++;
      break;
    case kMemory:
      e->memorySensorCount++;
      e->memorySensorRegistrations++;
      e->memorySensorPresent = 1;
      break;
  }
  EngineLeave(e->tableLock);
  return 1;
}

// Containers need no extension and have no header. Their node is registered under the record's
// sensor number, whereas a sensor's node uses its table index.
BYTE InsertContainer(HealthEngineState* e, const BYTE* s) {
  const BYTE number = s[sdr::kNumber];
  if (s[sdr::kReadingType] != 11) {
    ENGINE_LOG(kLogWarning, "Invalid ERTC for container %d", number);
    return 0;
  }
  if (e->containerCount >= kContainers) {
    ENGINE_LOG(kLogWarning, "Maximum container count (%d) exceeded", kContainers);
    return 1;
  }
  for (BYTE i = 0; i < e->containerCount; ++i) {
    const BYTE* other = e->containers[i];
    if (other[sdr::kEntityId] == s[sdr::kEntityId] && Instance(other) == Instance(s)) {
      ENGINE_LOG(kLogWarning, "Duplicate container instances: %d", Instance(s));
      ENGINE_LOG(kLogWarning, "Insert logical container %d failed", e->containerCount);
      return 0;
    }
  }
  BYTE* slot = e->containers[e->containerCount];
  memcpy(slot, s, kSdrSize);
  SensorNode node = {};
  if (!RegisterSensorNode(e, slot, number, &node, kContainerSetup)) {
    ENGINE_LOG(kLogWarning, "Insert logical container %d failed", e->containerCount);
    return 0;
  }
  e->containerCount++;
  return 1;
}

bool InRange(BYTE value, BYTE low, BYTE high) {
  return value >= low && value <= high;
}

// Bytes 5 and 6 name the container by entity id and instance. Its bucket number is then written
// into every matching node that the second loop visits. An association without a usable container
// changes nothing and still returns 1.
BYTE ApplyEntityAssociation(HealthEngineState* e, const BYTE* r) {
  int container = -1;
  for (int n = 0; n < kSensorBuckets && container < 0; ++n) {
    const SensorNode* first = e->buckets[n];
    if (first && (first->sdr[sdr::kEntityInstance] & 0x80) && first->sdr[sdr::kEntityId] == r[5] &&
        Instance(first->sdr) == r[6])
      container = n;
  }
  // Bucket 0 is passed over in the same way as "not found", which is -1.
  if (container <= 0) return 1;
  // Bit 7 of byte 7 selects the form of the member list: two ranges in bytes 8-11 and 12-15, or
  // four pairs of id and instance from byte 8 on. As a range, bytes 8-11 of 4, 1, 4, 3 cover
  // entity 4, instances 1 to 3.
  const bool ranges = r[7] & 0x80;
  for (SensorNode* node : e->buckets) {
    if (!node) continue;
    const BYTE id = node->sdr[sdr::kEntityId], instance = node->sdr[sdr::kEntityInstance];
    bool member;
    if (ranges) {
      member = (InRange(id, r[8], r[10]) && InRange(instance, r[9], r[11])) ||
               (InRange(id, r[12], r[14]) && InRange(instance, r[13], r[15]));
    } else {
      member = false;
      for (int k = 8; k <= 14; k += 2)
        if (id == r[k] && instance == r[k + 1]) member = true;
    }
    if (member) node->container = static_cast<BYTE>(container);
  }
  return 1;
}

// The info is cleared first, so a later OEM record replaces an earlier one completely.
// HandleSdrRecord has already made sure of 16 bytes, which covers both 4-byte copies.
void FillOemInfo(HealthEngineState* e, const BYTE* r, WORD length) {
  EngineEnter(e->tableLock);
  OemRecordInfo& o = e->oemInfo;
  memset(&o, 0, sizeof o);
  o.valid = 1;
  memcpy(o.bytes8to11, r + 8, 4);
  memcpy(o.bytes12to15, r + 12, 4);
  // The text (record bytes 18-48) is taken only from a record that holds it whole.
  if (r[sdr::kLength] == 59 && length >= 49) memcpy(o.text, r + 18, sizeof o.text);
  EngineLeave(e->tableLock);
}

}  // namespace

// The id goes out low byte first, so 0x0123 is sent as 0x23, 0x01. The buffer must hold
// kExtensionSize bytes, and InsertSensor clears it beforehand so that bytes the reply does not
// fill read as zero.
BYTE GetSdrExtension(HealthEngineState* e, WORD recordId, BYTE* extension) {
  const BYTE request[3] = {2, static_cast<BYTE>(recordId), static_cast<BYTE>(recordId >> 8)};
  BYTE completion = 0;
  WORD length = 0;
  if (!EngineCommand(e, ipmi::kNetFnOem, ipmi::kOemSdrExtension, request, 3, extension,
                     kExtensionSize, &length, &completion))
    return 0;
  if (completion != 0) {
    ENGINE_LOG(kLogWarning, "Get SDR Extension failed: 0x%X", completion);
    return 0;
  }
  return 1;
}

// One record as the walk handles it; `length` is how many of its bytes arrived (up to 64).
BYTE HandleSdrRecord(HealthEngineState* e, const BYTE* received, WORD length, WORD recordId) {
  // Fields past what arrived read as zero.
  BYTE r[kSdrSize] = {};
  memcpy(r, received, length < kSdrSize ? length : kSdrSize);
  // An SDR header is 5 bytes (id, version, type and length), so a shorter reply has no usable type
  // or length.
  if (length < 5) return 0;
  switch (r[sdr::kType]) {
    case kRecordFull:
      // The length byte does not count the 5-byte header, so these bounds mean whole records of 53
      // to 69 bytes.
      if (r[sdr::kLength] < 48 || r[sdr::kLength] > 64) return 0;
      // Tested before the sensor type, so a container is never stored as a sensor, whatever its
      // type says.
      if (r[sdr::kEntityInstance] & 0x80) return InsertContainer(e, r);
      switch (r[sdr::kSensorType]) {
        case 1:
          return InsertSensor(e, kThermal, r, recordId);
        case 3:
          return InsertSensor(e, kMeter, r, recordId);
        case 4:
          return InsertSensor(e, kFan, r, recordId);
        case 8:
          return InsertSensor(e, kSupply, r, recordId);
        case 12:
          return InsertSensor(e, kMemory, r, recordId);
        case 40:
          return InsertSensor(e, kBlade, r, recordId);
        case 192:
          return InsertSensor(e, kUid, r, recordId);
        default:
          return 1;
      }
    case kRecordAssociation:
      // A header of 5 plus a body of 11 makes 16 bytes, and ApplyEntityAssociation reads up to
      // byte 15.
      if (r[sdr::kLength] != 11 || length < 16) return 0;
      return ApplyEntityAssociation(e, r);
    case kRecordOem:
      if (length < 16) return 0;
      FillOemInfo(e, r, length);
      return 1;
    default:
      return 1;
  }
}

// Bytes 1-2 of info hold the record count, which bounds the number of requests, so the walk ends
// even if the id chain loops. An empty repository returns 1. Each step overwrites outcome, so the
// result is that of the last one.
BYTE ParseSdrRepository(HealthEngineState* e, const BYTE* info) {
  WORD remaining = ReadU16(info + 1);
  if (remaining == 0) return 1;
  WORD recordId = 0;
  BYTE outcome = 1;
  for (; remaining > 0; --remaining) {
    // The fields are a reservation id of 0, the record id with its low byte first, offset 0 and a
    // count of 0xFF, which in IPMI asks for the whole record.
    const BYTE request[6] = {0, 0,   static_cast<BYTE>(recordId), static_cast<BYTE>(recordId >> 8),
                             0, 0xFF};
    BYTE reply[2 + kSdrSize] = {};
    BYTE completion = 0;
    WORD length = 0;
    if (!EngineCommand(e, ipmi::kNetFnStorage, ipmi::kGetSdr, request, 6, reply, sizeof reply,
                       &length, &completion)) {
      outcome = 0;
      // The record id has not moved, so the next pass asks for the same record again. Each retry
      // uses up one of the remaining passes, as does a lost reservation below.
      continue;
    }
    if (completion != 0) {
      outcome = 0;
      if (completion == ipmi::kCompletionReservationLost) continue;
      break;
    }
    // The reply starts with the 2-byte id of the next record; without it the chain cannot be
    // followed, and length - 2 would wrap.
    if (length < 2) {
      outcome = 0;
      break;
    }
    const WORD next = ReadU16(reply);
    // The extension is asked for by the record's own id (the walk starts from id 0).
    outcome = HandleSdrRecord(e, reply + 2, static_cast<WORD>(length - 2), ReadU16(reply + 2));
    // Tested after the record is handled, because the last record arrives together with this end
    // mark.
    if (next == kLastRecord) break;
    recordId = next;
  }
  return outcome;
}
