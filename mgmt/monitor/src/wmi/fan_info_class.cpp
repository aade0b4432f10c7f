// FanInfo: one instance per fan of the engine's fan table, keyed by the fan's own index; an
// index without a fan (indexes may have gaps) has no instance.
#include <cstring>

#include "engine_table_copy.h"
#include "health_data_classes.h"

namespace {

// Holds a full copy of the fan's table entry, so PutProperties can run after the table lock is
// released.
struct FanInfoRecord : HealthRecord {
  FanRecord fan = {};
};

class CHealthData_FanInfo final : public CHealthDataRecords<FanInfoRecord> {
 public:
  CHealthData_FanInfo() : CHealthDataRecords(WSTR("FanInfo")) {}

 protected:
  // Copies the header and the whole table in one locked step, so both belong to the same moment;
  // keys and records are built from the copy. A table not marked valid gives no records and S_OK,
  // so an enumeration is empty and a lookup answers not found.
  HRESULT CollectRecords(std::vector<FanInfoRecord>* records) override {
    records->clear();
    FanTableHeader header;
    FanRecord fans[kFans];
    CopyUnderTableLock([&](const HealthEngineState& e) {
      header = e.fanHeader;
      memcpy(fans, e.fans, sizeof fans);
    });
    if (header.valid == 0) return S_OK;
    // Walking the indexes instead of the table slots puts the instances in index order. The break
    // after the first match keeps one record per index, so no two share a key.
    for (int n = 1; n <= header.highestIndex; ++n) {
      for (const FanRecord& fan : fans) {
        if (fan.header.index != n) continue;
        FanInfoRecord r;
        SetRecordKey(&r, WSTR("KvtHealthWMI:FanInfo:%d"), n);
        r.fan = fan;
        // Sets bits 0 to 20 (0x1FFFFF), one for each property put below. A property added at bit
        // 21 needs the shift raised to 22, or it is silently skipped.
        r.flags = (1u << 21) - 1;
        records->push_back(r);
        break;
      }
    }
    return S_OK;
  }

  HRESULT PutProperties(FanInfoRecord* r, IWbemClassObject* instance) override {
    const FanRecord& fan = r->fan;
    const WORD status = fan.header.status;
    const RedundancyFields own = DecodeRedundancy(fan.header.redundancy);
    const RedundancyFields shared = DecodeRedundancy(fan.sharedRedundancy);
    PropertyPutter put(instance, r->flags);
    put.Common(r);
    put.Uint8(2, WSTR("FanChassis"), 0);
    put.Uint8(3, WSTR("FanIndex"), fan.header.index);
    // Only the low five bits of the location byte go out: 0xE3 gives 3.
    put.Uint8(4, WSTR("FanLocale"), fan.header.location & 0x1F);
    put.Bool(5, WSTR("FanPresent"), status & 1);
    put.Uint8(6, WSTR("FanType"), fan.header.kind);
    put.Uint8(7, WSTR("FanSpeed"), fan.speedLevel);
    // The shift binds tighter than the mask, so this reads bit 2. A status of 0x25 has bits 0, 2
    // and 5 set: present, redundant and degraded, but not failed.
    put.Bool(8, WSTR("FanRedundant"), status >> 2 & 1);
    put.Bool(9, WSTR("FanPhysicallyFailed"), status >> 1 & 1);
    put.Bool(10, WSTR("FanHotPlug"), fan.capabilities >> 2 & 1);
    put.Bool(11, WSTR("FanRedCapable"), own.capable);
    put.Uint8(12, WSTR("FanRedGroupId"), own.group);
    put.Uint8(13, WSTR("FanMinReqForRedundancy"), own.minimumForRedundancy);
    put.Uint8(14, WSTR("FanMinReqToRun"), own.minimumToRun);
    put.Bool(15, WSTR("FanSharedGroupingCapable"), shared.capable);
    put.Uint8(16, WSTR("FanSharedRedGroupId"), shared.group);
    put.Uint8(17, WSTR("FanSharedMinReqForRedundancy"), shared.minimumForRedundancy);
    put.Uint8(18, WSTR("FanSharedMinReqToRun"), shared.minimumToRun);
    put.Bool(19, WSTR("FanBlockRedundancy"), fan.capabilities >> 7 & 1);
    put.Bool(20, WSTR("FanBlockPhysicallyDegraded"), status >> 5 & 1);
    return put.Result();
  }
};

}  // namespace

CHealthData* NewFanInfo() {
  return new CHealthData_FanInfo;
}
