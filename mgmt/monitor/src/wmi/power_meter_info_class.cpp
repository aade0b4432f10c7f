// PowerMeterInfo: the engine's one power meter, walked like the other sensor tables: instance n
// is the meter when its index is n, else the entry at position n - 1, which exists only for 1.
#include "engine_table_copy.h"
#include "health_data_classes.h"

namespace {

struct MeterInfoRecord : HealthRecord {
  LONG reading = 0;
};

class CHealthData_PowerMeterInfo final : public CHealthDataRecords<MeterInfoRecord> {
 public:
  CHealthData_PowerMeterInfo() : CHealthDataRecords(WSTR("PowerMeterInfo")) {}

 protected:
  HRESULT CollectRecords(std::vector<MeterInfoRecord>* records) override {
    records->clear();
    TableHeader3 header;
    PowerMeterRecord meter;
    CopyUnderTableLock([&](const HealthEngineState& e) {
      header = e.powerMeterHeader;
      meter = e.powerMeter;
    });
    if (header.valid == 0) return S_OK;
    for (int n = 1; n <= header.count; ++n) {
      const int position = meter.header.index == n ? 0 : n - 1;
      if (position >= 1) break;
      MeterInfoRecord r;
      SetRecordKey(&r, WSTR("KvtHealthWMI:PowerMeterInfo:%d"), n);
      r.reading = meter.reading;
      r.flags = (1u << 3) - 1;
      records->push_back(r);
    }
    return S_OK;
  }

  HRESULT PutProperties(MeterInfoRecord* r, IWbemClassObject* instance) override {
    PropertyPutter put(instance, r->flags);
    put.Common(r);
    put.Uint32(2, WSTR("PowerMeterReading"), static_cast<uint32_t>(r->reading));
    return put.Result();
  }
};

}  // namespace

CHealthData* NewPowerMeterInfo() {
  return new CHealthData_PowerMeterInfo;
}
