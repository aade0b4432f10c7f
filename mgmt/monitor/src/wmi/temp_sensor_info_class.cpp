// TempSensorInfo: one instance per temperature sensor counted by the thermal table. Instance n
// is the sensor whose index is n, else the one at position n - 1; TempNumber is the position.
#include <cstring>

#include "engine_table_copy.h"
#include "health_data_classes.h"
#include "legacy_data_request.h"

namespace {

struct TempInfoRecord : HealthRecord {
  ThermalSensorRecord sensor = {};
  // Position in the thermal table counted from 1, which can differ from the number in the instance
  // key.
  BYTE number = 0;
};

class CHealthData_TempSensorInfo final : public CHealthDataRecords<TempInfoRecord> {
 public:
  CHealthData_TempSensorInfo() : CHealthDataRecords(WSTR("TempSensorInfo")) {}

 protected:
  HRESULT CollectRecords(std::vector<TempInfoRecord>* records) override {
    records->clear();
    TableHeader3 header;
    // Sized before the lock is taken, because the memcpy below fills it with the whole thermal
    // array.
    std::vector<ThermalSensorRecord> sensors(kThermalSensors);
    // Slot n belongs to instance n. Slot 0 stays unused, and 256 slots cover every number a BYTE
    // can hold.
    DWORD positions[256] = {};
    // Header, rows and positions are taken under one lock, so the positions fit the copied rows.
    CopyUnderTableLock([&](const HealthEngineState& e) {
      header = e.thermalHeader;
      memcpy(sensors.data(), e.thermals, sizeof e.thermals);
      for (int n = 1; n <= header.count; ++n)
        positions[n] = FindThermalByIndex(&e, static_cast<BYTE>(n));
    });
    if (header.valid == 0) return S_OK;
    for (int n = 1; n <= header.count; ++n) {
      // The first number without a position inside the table ends the list; later numbers get no
      // instance.
      if (positions[n] >= kThermalSensors) break;
      TempInfoRecord r;
      SetRecordKey(&r, WSTR("KvtHealthWMI:TempSensorInfo:%d"), n);
      // If the sensor with index 3 sits first in the table, instance 3 shows row 0 and TempNumber
      // 1.
      r.sensor = sensors[positions[n]];
      r.number = static_cast<BYTE>(positions[n] + 1);
      // Bits 0 to 12, the last being TempImmediatePowerOff.
      r.flags = (1u << 13) - 1;
      records->push_back(r);
    }
    return S_OK;
  }

  HRESULT PutProperties(TempInfoRecord* r, IWbemClassObject* instance) override {
    const ThermalSensorRecord& s = r->sensor;
    PropertyPutter put(instance, r->flags);
    put.Common(r);
    put.Uint8(2, WSTR("TempChassis"), 0);
    put.Uint8(3, WSTR("TempNumber"), r->number);
    put.Bool(4, WSTR("TempPresent"), s.header.status & 1);
    put.Uint8(5, WSTR("TempLocale"), s.header.location & 0x1F);
    put.Uint8(6, WSTR("TempCelsius"), s.temperature);
    put.Uint8(7, WSTR("TempThreshold"), s.threshold);
    put.Bool(8, WSTR("TempOverThreshold"), s.overThreshold != 0);
    // The shift binds before the &, so this is bit 1 of the status: 0x0003 reads as present and
    // failed.
    put.Bool(9, WSTR("TempPhysicallyFailed"), s.header.status >> 1 & 1);
    // A policy of 0x22 has bits 1 and 5 set: graceful shutdown and immediate power-off are true,
    // blowout is false.
    put.Bool(10, WSTR("TempShutdownGracefully"), s.header.policy >> 1 & 1);
    put.Bool(11, WSTR("TempBlowout"), s.header.policy >> 2 & 1);
    put.Bool(12, WSTR("TempImmediatePowerOff"), s.header.policy >> 5 & 1);
    return put.Result();
  }
};

}  // namespace

CHealthData* NewTempSensorInfo() {
  return new CHealthData_TempSensorInfo;
}
