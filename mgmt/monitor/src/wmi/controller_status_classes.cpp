// DataStoreStatus (how far the engine's and the memory module's data are ready) and
// DriverVersion (the monitor service's own version, the one legacy clients are told).
#include "engine_table_copy.h"
#include "health_data_classes.h"

namespace {

struct StoreRecord : HealthRecord {
  BYTE available = 0, initialisedNoSpd = 0, initialised = 0;
};

class CHealthData_DataStoreStatus final : public CHealthDataRecords<StoreRecord> {
 public:
  CHealthData_DataStoreStatus() : CHealthDataRecords(WSTR("DataStoreStatus")) {}

 protected:
  HRESULT CollectRecords(std::vector<StoreRecord>* records) override {
    records->clear();
    StoreRecord r;
    SetRecordKey(&r, WSTR("KvtHealthWMI:DataStoreStatus:%d"), 1);
    // One lock hold covers all three flags, so they cannot contradict each other: available is
    // never 1 in a record whose initialised is 0.
    CopyUnderTableLock([&](const HealthEngineState& e) {
      // Needs both the engine's readiness and the finished SPD data; either one alone leaves it 0.
      r.available = EngineReady(&e) && e.memory.spdComplete != 0;
      r.initialisedNoSpd = e.memory.initialised;
      r.initialised = e.memory.spdComplete;
    });
    // Bits 0 to 4, matching the property numbers put below.
    r.flags = (1u << 5) - 1;
    records->push_back(r);
    return S_OK;
  }

  HRESULT PutProperties(StoreRecord* r, IWbemClassObject* instance) override {
    PropertyPutter put(instance, r->flags);
    put.Common(r);
    put.Bool(2, WSTR("DataAvailable"), r->available);
    put.Bool(3, WSTR("RMPInitCompleteNoSPD"), r->initialisedNoSpd);
    put.Bool(4, WSTR("RMPInitComplete"), r->initialised);
    return put.Result();
  }
};

// Only the name is held here; the version numbers are literals in PutProperties.
struct VersionRecord : HealthRecord {
  WideString name;
};

class CHealthData_DriverVersion final : public CHealthDataRecords<VersionRecord> {
 public:
  CHealthData_DriverVersion() : CHealthDataRecords(WSTR("DriverVersion")) {}

 protected:
  // Reads nothing from the engine and takes no lock, so the single instance exists whether or not
  // the engine has started.
  HRESULT CollectRecords(std::vector<VersionRecord>* records) override {
    records->clear();
    VersionRecord r;
    SetRecordKey(&r, WSTR("KvtHealthWMI:DriverVersion:%d"), 1);
    r.name = WSTR("Kvt Kavrel Monitor Service");
    // Bits 0 to 6, so the four version numbers and the name are all put.
    r.flags = (1u << 7) - 1;
    records->push_back(r);
    return S_OK;
  }

  HRESULT PutProperties(VersionRecord* r, IWbemClassObject* instance) override {
    PropertyPutter put(instance, r->flags);
    put.Common(r);
    // Together these four read 3.9.0.0. They are independent of the file's version resource, so a
    // change of version has to be made here as well.
    put.Uint16(2, WSTR("DriverMajorVersion"), 3);
    put.Uint16(3, WSTR("DriverMinorVersion"), 9);
    put.Uint16(4, WSTR("DriverBuildRevision"), 0);
    put.Uint16(5, WSTR("DriverBootlegRevision"), 0);
    put.String(6, WSTR("DriverName"), &r->name);
    return put.Result();
  }
};

}  // namespace

CHealthData* NewDataStoreStatus() {
  return new CHealthData_DataStoreStatus;
}
CHealthData* NewDriverVersion() {
  return new CHealthData_DriverVersion;
}
