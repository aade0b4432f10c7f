// Sub-codes answered from the engine's tables: headers and byte ranges of the entry a request's
// instance names, copied under the engine's table lock.
#include <cstring>

#include "data_request_internal.h"
#include "le_store.h"
#include "engine/engine_calls.h"
#include "engine/health_engine_state.h"

namespace {

using Locator = const BYTE* (*)(HealthEngineState* engine, const LegacyDataRequest& request);

// The first of `count` entries whose index byte is the instance, else instance - 1 (0 for 0).
template <typename Record>
DWORD IndexOf(const Record* records, DWORD count, BYTE instance) {
  // With duplicate index bytes the lowest position wins.
  for (DWORD i = 0; i < count; ++i)
    if (records[i].header.index == instance) return i;
  // Falls back to a position: an unmatched 3 gives 2, and both 0 and 1 give the first entry. The
  // result can lie beyond the table (200 gives 199), so it must be checked before use.
  return instance == 0 ? 0 : instance - 1u;
}

// The same rule over a table of one entry: whether the request names it.
template <typename Record>
bool NamesSingleEntry(const Record& record, BYTE instance) {
  // True for the record's own index byte and also for 0 and 1, which fall back to position 0. An
  // unmatched 2 gives 1 and is refused.
  return IndexOf(&record, 1, instance) == 0;
}

const BYTE* Bytes(const void* p) {
  return static_cast<const BYTE*>(p);
}

const BYTE* SupplyHeader(HealthEngineState* e, const LegacyDataRequest&) {
  return Bytes(&e->supplyHeader);
}
const BYTE* Supply(HealthEngineState* e, const LegacyDataRequest& r) {
  const DWORD i = FindSupplyByIndex(e, r.instance);
  // The positional fallback may point past the last supply; a null record makes the request fail.
  return i < kPowerSupplies ? Bytes(&e->supplies[i]) : nullptr;
}
// Sub-code 162 refuses an instance above 8 before the lookup.
const BYTE* SupplyUpToEight(HealthEngineState* e, const LegacyDataRequest& r) {
  return r.instance > 8 ? nullptr : Supply(e, r);
}
const BYTE* ThermalHeader(HealthEngineState* e, const LegacyDataRequest&) {
  return Bytes(&e->thermalHeader);
}
const BYTE* Thermal(HealthEngineState* e, const LegacyDataRequest& r) {
  const DWORD i = FindThermalByIndex(e, r.instance);
  // The same bound check as for the supplies, against the thermal table's size.
  return i < kThermalSensors ? Bytes(&e->thermals[i]) : nullptr;
}
const BYTE* FanHeader(HealthEngineState* e, const LegacyDataRequest&) {
  return Bytes(&e->fanHeader);
}
// Fans are found by their index alone.
const BYTE* Fan(HealthEngineState* e, const LegacyDataRequest& r) {
  // There is no positional fallback here: an instance that matches no fan's index byte fails, even
  // if it would be a valid position.
  for (const FanRecord& fan : e->fans)
    if (fan.header.index == r.instance) return Bytes(&fan);
  return nullptr;
}
const BYTE* WdrHeader(HealthEngineState* e, const LegacyDataRequest&) {
  return Bytes(&e->wdrHeader);
}
const BYTE* Wdr(HealthEngineState* e, const LegacyDataRequest& r) {
  return NamesSingleEntry(e->wdr, r.instance) ? Bytes(&e->wdr) : nullptr;
}
const BYTE* UidHeader(HealthEngineState* e, const LegacyDataRequest&) {
  return Bytes(&e->uidHeader);
}
const BYTE* Uid(HealthEngineState* e, const LegacyDataRequest& r) {
  return NamesSingleEntry(e->uid, r.instance) ? Bytes(&e->uid) : nullptr;
}
const BYTE* MemoryStatus(HealthEngineState* e, const LegacyDataRequest&) {
  return e->memoryStatus;
}
const BYTE* Identity(HealthEngineState* e, const LegacyDataRequest&) {
  return Bytes(&e->identity);
}
const BYTE* OemInfo(HealthEngineState* e, const LegacyDataRequest&) {
  return Bytes(&e->oemInfo);
}
const BYTE* PowerMeterHeader(HealthEngineState* e, const LegacyDataRequest&) {
  return Bytes(&e->powerMeterHeader);
}
const BYTE* PowerMeter(HealthEngineState* e, const LegacyDataRequest& r) {
  return NamesSingleEntry(e->powerMeter, r.instance) ? Bytes(&e->powerMeter) : nullptr;
}
// Sub-code 2002 names one of the two halves' instances, 0 or 1.
const BYTE* BladeInstance(HealthEngineState* e, const LegacyDataRequest& r) {
  // Both instances lead to the same record and so to the same bytes; the number only decides
  // whether the request is accepted.
  return r.instance <= 1 ? Bytes(&e->blade) : nullptr;
}

// Bytes [offset, offset + size) of the record the locator finds.
template <Locator Locate, int Offset, int Size>
int Slice(HealthEngineState* e, const LegacyDataRequest& r, BYTE* item) {
  // Lookup and copy happen under one lock, so the entry cannot change between them for code that
  // takes the same lock. Offset and Size are not checked at run time: each pair in the table below
  // must stay inside its record and within kLargestDataItem.
  EngineEnter(e->tableLock);
  const BYTE* record = Locate(e, r);
  if (record) memcpy(item, record + Offset, Size);
  EngineLeave(e->tableLock);
  // The pointer is only compared with null once the lock is released; the record is not read
  // again.
  return record ? Size : -1;
}

int EngineStatus(HealthEngineState* e, const LegacyDataRequest&, BYTE* item) {
  EngineEnter(e->tableLock);
  item[0] = e->engineStatus;
  item[1] = e->logValid;
  item[2] = e->startMarker;
  EngineLeave(e->tableLock);
  return 3;
}

// Packs 4 + 1 + 4 + 2 = 11 bytes at offsets 0, 4, 5 and 9 without padding, which is why the fields
// are stored one by one. The lock keeps the counter, record number and severity from the same log
// update.
int LogState(HealthEngineState* e, const LegacyDataRequest&, BYTE* item) {
  EngineEnter(e->tableLock);
  WriteU32(item, e->lastLogRecord);
  item[4] = e->lastLogSeverity;
  WriteU32(item + 5, e->logChangeCount);
  WriteU16(item + 9, e->featureFlags);
  EngineLeave(e->tableLock);
  return 11;
}

// The blade's first half always reads with its change counter at 1.
int BladeFirstHalf(HealthEngineState* e, const LegacyDataRequest&, BYTE* item) {
  EngineEnter(e->tableLock);
  // Written to the engine's own record and not just to the answer, so this request changes shared
  // state and needs the lock for more than the copy.
  e->blade.changeCounter = 1;
  memcpy(item, &e->blade, 4);
  EngineLeave(e->tableLock);
  return 4;
}

}  // namespace

// Takes no lock itself; Slice reaches it with the table lock held.
DWORD FindSupplyByIndex(const HealthEngineState* engine, BYTE instance) {
  return IndexOf(engine->supplies, kPowerSupplies, instance);
}

DWORD FindThermalByIndex(const HealthEngineState* engine, BYTE instance) {
  return IndexOf(engine->thermals, kThermalSensors, instance);
}

// Ranges of one record adjoin: a supply is split into bytes 0-28 (162), 29-35 (159) and 36-171
// (156). A change to a record's layout shifts what clients receive. FindBuilder stops at the zero
// sub-code, so that row must stay last.
const DataItemEntry kTableDataItems[] = {
    {51, EngineStatus},
    {52, LogState},
    {151, Slice<SupplyHeader, 0, 5>},
    {156, Slice<Supply, 36, 136>},
    {159, Slice<Supply, 29, 7>},
    {162, Slice<SupplyUpToEight, 0, 29>},
    {251, Slice<ThermalHeader, 0, 3>},
    {253, Slice<Thermal, 29, 4>},
    {254, Slice<Thermal, 33, 7>},
    {256, Slice<Thermal, 0, 29>},
    {351, Slice<FanHeader, 0, 4>},
    {353, Slice<Fan, 29, 11>},
    {356, Slice<Fan, 0, 29>},
    {1251, Slice<WdrHeader, 0, 3>},
    {1252, Slice<Wdr, 29, 2>},
    {1253, Slice<Wdr, 0, 29>},
    {1500, Slice<UidHeader, 0, 3>},
    {1501, Slice<Uid, 29, 5>},
    {1502, Slice<Uid, 0, 29>},
    {1711, Slice<MemoryStatus, 0, 8>},
    {2001, BladeFirstHalf},
    {2002, Slice<BladeInstance, 4, 4>},
    {5000, Slice<Identity, 0, 2>},
    {5001, Slice<Identity, 2, 1>},
    {5002, Slice<Identity, 3, 15>},
    {5003, Slice<Identity, 18, 4>},
    {5050, Slice<OemInfo, 0, 41>},
    {6000, Slice<PowerMeterHeader, 0, 3>},
    {6001, Slice<PowerMeter, 29, 9>},
    {0, nullptr},
};
