// PowerSupplyInfo: one instance per supply counted by the supply table. Instance n is the supply
// whose index is n, else the one at position n - 1. The supply's error and warning registers
// exist only for a metered supply with an I2C link; otherwise they stay NULL.
#include <cstring>

#include "engine_table_copy.h"
#include "health_data_classes.h"
#include "legacy_data_request.h"

namespace {

struct SupplyInfoRecord : HealthRecord {
  PowerSupplyRecord supply = {};
  // number is the supply's place in the table plus one, which can differ from the n in its key;
  // count and highestIndex are the table's and repeat in each record.
  BYTE number = 0, count = 0, highestIndex = 0;
};

class CHealthData_PowerSupplyInfo final : public CHealthDataRecords<SupplyInfoRecord> {
 public:
  CHealthData_PowerSupplyInfo() : CHealthDataRecords(WSTR("PowerSupplyInfo")) {}

 protected:
  HRESULT CollectRecords(std::vector<SupplyInfoRecord>* records) override {
    records->clear();
    PowerSupplyTableHeader header;
    std::vector<PowerSupplyRecord> supplies(kPowerSupplies);
    BYTE links[kPowerSupplies];
    // Indexed by n itself, so entry 0 stays unused and 256 entries cover each n that fits the BYTE
    // passed to the lookup.
    DWORD positions[256] = {};
    // Header, supplies, links and positions are taken in one pass, so a position found here still
    // points at the right entry in the copies. The lookup has to run inside because it searches
    // the engine's own table.
    CopyUnderTableLock([&](const HealthEngineState& e) {
      header = e.supplyHeader;
      memcpy(supplies.data(), e.supplies, sizeof e.supplies);
      for (int i = 0; i < kPowerSupplies; ++i) links[i] = e.supplyElements[i].i2cLink;
      for (int n = 1; n <= header.count; ++n)
        positions[n] = FindSupplyByIndex(&e, static_cast<BYTE>(n));
    });
    if (header.valid == 0) return S_OK;
    for (int n = 1; n <= header.count; ++n) {
      const DWORD position = positions[n];
      // A position outside the table ends the walk instead of skipping one number; the instances
      // before it are kept.
      if (position >= kPowerSupplies) break;
      SupplyInfoRecord r;
      SetRecordKey(&r, WSTR("KvtHealthWMI:PowerSupplyInfo:%d"), n);
      r.supply = supplies[position];
      // If the supply with index 3 sits at position 0, its key ends in 3 while its
      // PowerSupplyNumber is 1.
      r.number = static_cast<BYTE>(position + 1);
      r.count = header.count;
      r.highestIndex = header.highestIndex;
      r.flags = (1u << 19) - 1;
      // Clears bits 15 to 17, the two register properties and the flag announcing them, turning
      // 0x7FFFF into 0x47FFF. Bit 18, the failure reason, stays set.
      if ((r.supply.capabilities & 0x02) == 0 || links[position] == 0)
        r.flags &= ~(7u << 15);  // no registers to show
      records->push_back(r);
    }
    return S_OK;
  }

  HRESULT PutProperties(SupplyInfoRecord* r, IWbemClassObject* instance) override {
    const PowerSupplyRecord& s = r->supply;
    const WORD status = s.header.status;
    // One packed header field yields the four redundancy properties, numbers 10 to 13.
    const RedundancyFields redundancy = DecodeRedundancy(s.header.redundancy);
    PropertyPutter put(instance, r->flags);
    put.Common(r);
    put.Uint8(2, WSTR("PowerSupplyNumber"), r->number);
    put.Uint8(3, WSTR("NumPowerSuppliesSupportedByChassis"), r->count);
    put.Bool(4, WSTR("PowerSupplyPresent"), status & 1);
    // The shift binds tighter than the &, so this tests bit 2. A status of 5 reads as present and
    // redundant, with bit 1, failed, clear.
    put.Bool(5, WSTR("PowerSupplyIsRedundant"), status >> 2 & 1);
    put.Uint8(6, WSTR("MaximumPowerSupplyID"), r->highestIndex);
    put.Bool(7, WSTR("PowerSupplyIsHotPlug"), s.capabilities & 1);
    put.Bool(8, WSTR("PowerSupplyIsPowerMetered"), s.capabilities >> 1 & 1);
    put.Bool(9, WSTR("PowerSupplyFailed"), status >> 1 & 1);
    put.Bool(10, WSTR("PowerSupplyRedCapable"), redundancy.capable);
    put.Uint8(11, WSTR("PowerSupplyRedGroupId"), redundancy.group);
    put.Uint8(12, WSTR("PowerSupplyMinReqForRedundancy"), redundancy.minimumForRedundancy);
    put.Uint8(13, WSTR("PowerSupplyMinReqToRun"), redundancy.minimumToRun);
    put.Uint32(14, WSTR("PowerSupplyMilliPower"), s.powerMilliwatts);
    // The constant is enough because CollectRecords has cleared bit 15 for a supply without
    // registers, which therefore shows NULL here, not false.
    put.Bool(15, WSTR("PowerSupplyHasErrorWarningRegisters"), 1);
    put.Uint16(16, WSTR("PowerSupplyShutdownRegisterContents"), s.registerA);
    put.Uint16(17, WSTR("PowerSupplyWarningRegisterContents"), s.registerB);
    put.Uint8(18, WSTR("PowerSupplyFailureReason"), s.alertDetail);
    return put.Result();
  }
};

}  // namespace

CHealthData* NewPowerSupplyInfo() {
  return new CHealthData_PowerSupplyInfo;
}
