// WDRInfo: the automatic recovery timer the host presets before every engine start (its time-out
// from the ROM's configuration, its enabled bit from the ROM's state), one instance per timer.
#include "engine_table_copy.h"
#include "health_data_classes.h"

namespace {

struct WdrInfoRecord : HealthRecord {
  BYTE timeoutMinutes = 0;
  BYTE enabled = 0;
};

class CHealthData_WDRInfo final : public CHealthDataRecords<WdrInfoRecord> {
 public:
  CHealthData_WDRInfo() : CHealthDataRecords(WSTR("WDRInfo")) {}

 protected:
  HRESULT CollectRecords(std::vector<WdrInfoRecord>* records) override {
    records->clear();
    TableHeader3 header;
    WdrRecord wdr;
    CopyUnderTableLock([&](const HealthEngineState& e) {
      header = e.wdrHeader;
      wdr = e.wdr;
    });
    if (header.valid == 0) return S_OK;
    // The timer whose index is n, else the one at position n - 1: the table holds one.
    for (int n = 1; n <= header.count; ++n) {
      if (wdr.header.index != n && n - 1 >= 1) break;
      WdrInfoRecord r;
      SetRecordKey(&r, WSTR("KvtHealthWMI:WDRInfo:%d"), n);
      r.timeoutMinutes = wdr.timeoutMinutes;
      r.enabled = (wdr.header.control & kControlQualified) != 0;
      r.flags = (1u << 4) - 1;
      records->push_back(r);
    }
    return S_OK;
  }

  HRESULT PutProperties(WdrInfoRecord* r, IWbemClassObject* instance) override {
    PropertyPutter put(instance, r->flags);
    put.Common(r);
    put.Uint8(2, WSTR("WDRTimeOut"), r->timeoutMinutes);
    put.Bool(3, WSTR("WDRIsEnabled"), r->enabled);
    return put.Result();
  }
};

}  // namespace

CHealthData* NewWdrInfo() {
  return new CHealthData_WDRInfo;
}
