// ResMemInfo: the memory subsystem as a whole, its protection modes (supported, configured,
// selected in setup), status and sizes, from the module's configuration and status queries. Its
// 53 properties need 64 set flags; the board count goes to NumberCPUs on processor boards and to
// NumberCartridges otherwise.
#include "engine_table_copy.h"
#include "engine/memory_protection.h"
#include "health_data_classes.h"

namespace {

// A boolean property and the configuration word it shows (words the query leaves 0 included:
// those properties are put as false).
struct ConfigurationFlag {
  // Bit of the record's 64-bit flags that stands for this property; the putter gets it together
  // with the name, so it must match the bit CollectRecords sets.
  int bit;
  const WCHAR* name;
  // Byte offset into the configuration copy, read as a 32-bit word. The highest one used, 172,
  // reads bytes 172 to 175, so the buffer must reach that far.
  int offset;
};

// Offsets follow the bits here: offset = 4 * bit - 8, so bit 16 reads the word at 56. The words at
// 0 and 4 are counts and are put by hand.
const ConfigurationFlag kConfigurationFlags[] = {
    {4, WSTR("SupportsHotPlug"), 8},
    {5, WSTR("SupportsRAID"), 12},
    {6, WSTR("SupportsOnlineSpare"), 16},
    {7, WSTR("SupportsSingleBoardMirrored"), 20},
    {8, WSTR("ConfiguredForRAID"), 24},
    {9, WSTR("ConfiguredForOnlineSpare"), 28},
    {10, WSTR("ConfiguredForSingleBoardMirrored"), 32},
    {11, WSTR("SupportsHotAdd"), 36},
    {12, WSTR("ConfiguredForHotAdd"), 40},
    {13, WSTR("SupportsHotRemove"), 44},
    {14, WSTR("ConfiguredForHotRemove"), 48},
    {15, WSTR("SupportsVerify"), 52},
    {16, WSTR("ConfiguredForVerify"), 56},
    {17, WSTR("SupportsDelayAdd"), 60},
    {18, WSTR("ConfiguredForDelayAdd"), 64},
    {19, WSTR("SupportsRIVRate"), 68},
    {20, WSTR("ConfiguredForRIVRate"), 72},
    {21, WSTR("SupportsAlarmQuiet"), 76},
    {22, WSTR("ConfiguredForAlarmQuiet"), 80},
    {23, WSTR("SupportsAdvancedEcc"), 84},
    {24, WSTR("ConfiguredForAdvancedEcc"), 88},
    {25, WSTR("SupportsDualBoardMirrored"), 92},
    {26, WSTR("ConfiguredForDualBoardMirrored"), 96},
    {27, WSTR("SupportsMirrored"), 100},
    {28, WSTR("ConfiguredForMirrored"), 104},
};

// A second table because bits 29 to 35 belong to the status properties and NumberCPUs. The words
// run on from 104 without a gap, so here offset = 4 * bit - 36.
const ConfigurationFlag kModeFlags[] = {
    {36, WSTR("SupportsLockstep"), 108},
    {37, WSTR("ConfiguredForLockstep"), 112},
    {38, WSTR("SupportsOnlineSpareChannel"), 116},
    {39, WSTR("ConfiguredForOnlineSpareChannel"), 120},
    {40, WSTR("SupportsOnlineSpareRank"), 124},
    {41, WSTR("ConfiguredForOnlineSpareRank"), 128},
    {42, WSTR("SupportsMirroringIntrasocket"), 132},
    {43, WSTR("ConfiguredForMirroringIntrasocket"), 136},
    {44, WSTR("SupportsMirroringIntersocket"), 140},
    {45, WSTR("ConfiguredForMirroringIntersocket"), 144},
    {46, WSTR("VemloAdvancedEcc"), 148},
    {47, WSTR("VemloOnlineSpareChannel"), 152},
    {48, WSTR("VemloOnlineSpareRank"), 156},
    {49, WSTR("VemloMirroringIntrasocket"), 160},
    {50, WSTR("VemloMirroringIntersocket"), 164},
    {51, WSTR("VemloRAID"), 168},
    {52, WSTR("VemloLockstep"), 172},
};

// A property added past bit 52 needs kLastBit raised too, or its flag stays clear.
constexpr int kNumberCartridgesBit = 3, kNumberCpusBit = 35, kLastBit = 52;

// Holds raw copies of both query answers, so that PutProperties works without touching the engine.
struct ResMemRecord : HealthRecord {
  BYTE configuration[kMemoryConfigurationSize] = {};
  BYTE status[kMemoryStatusSize] = {};
};

class CHealthData_ResMemInfo final : public CHealthDataRecords<ResMemRecord> {
 public:
  CHealthData_ResMemInfo() : CHealthDataRecords(WSTR("ResMemInfo")) {}

 protected:
  // Gives one record or none. Unavailable memory status and a failed query both end in S_OK with
  // an empty list, not in an error.
  HRESULT CollectRecords(std::vector<ResMemRecord>* records) override {
    records->clear();
    bool available = false, processors = false;
    // Only these two facts are read under the table lock; both queries run after it.
    CopyUnderTableLock([&](const HealthEngineState& e) {
      available = e.memoryStatus[memstatus::kAvailable] != 0;
      processors = e.memory.processorBoards != 0;
    });
    if (!available) return S_OK;
    ResMemRecord r;
    // Each query answers 0 for success. Either failure drops the instance, so a half-filled record
    // is never put.
    if (QueryMemoryConfiguration(&g_HealthEngine, r.configuration) != 0 ||
        QueryMemoryStatus(&g_HealthEngine, r.status) != 0)
      return S_OK;
    SetRecordKey(&r, WSTR("KvtHealthWMI:ResMemInfo:%d"), 1);
    // Sets bits 0 to 52. The 64-bit one is needed: shifting a plain int by 53 is undefined.
    r.flags = (uint64_t{1} << (kLastBit + 1)) - 1;
    // Clears one flag of the pair, leaving 52 set: with processor boards bit 3 goes and NumberCPUs
    // stays, without them bit 35 goes.
    r.flags &= ~(uint64_t{1} << (processors ? kNumberCartridgesBit : kNumberCpusBit));
    records->push_back(r);
    return S_OK;
  }

  HRESULT PutProperties(ResMemRecord* r, IWbemClassObject* instance) override {
    const BYTE* c = r->configuration;
    const BYTE* s = r->status;
    auto flag = [&](const ConfigurationFlag& f, PropertyPutter* put) {
      put->Bool(f.bit, f.name, ReadU32(c + f.offset) != 0);
    };
    PropertyPutter put(instance, r->flags);
    put.Common(r);
    put.Uint32(2, WSTR("NumberModules"), ReadU32(c + 0));
    // The same word at offset 4 is passed again as NumberCPUs below; the flags decide which of the
    // two names applies.
    put.Uint32(kNumberCartridgesBit, WSTR("NumberCartridges"), ReadU32(c + 4));
    for (const ConfigurationFlag& f : kConfigurationFlags) flag(f, &put);
    put.Uint32(29, WSTR("MemorySubsystemStatus"), ReadU32(s + 0));
    put.Uint32(30, WSTR("MemoryOperatingSpeed"), ReadU32(s + 4));
    put.Uint32(31, WSTR("MemorySizeOS"), ReadU32(s + 8));
    put.Uint32(32, WSTR("MemorySizeResilient"), ReadU32(s + 12));
    put.Uint32(33, WSTR("MemorySizeTotal"), ReadU32(s + 16));
    put.Bool(34, WSTR("AudioAlarmActive"), ReadU32(s + 20) != 0);
    put.Uint32(kNumberCpusBit, WSTR("NumberCPUs"), ReadU32(c + 4));
    for (const ConfigurationFlag& f : kModeFlags) flag(f, &put);
    return put.Result();
  }
};

}  // namespace

// The class sits in an unnamed namespace, so other files can create it only through this function.
CHealthData* NewResMemInfo() {
  return new CHealthData_ResMemInfo;
}
