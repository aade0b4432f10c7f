// MemoryBoardInfo and MemoryDIMMInfo: the memory protection module's boards (or processors) and
// modules, from its board and module queries. A query that fails leaves the class without any
// instance rather than with part of them.
#include <cstring>

#include "engine_table_copy.h"
#include "engine/memory_protection.h"
#include "health_data_classes.h"

namespace {

// What the classes need of the module's tables, copied under the table lock.
struct MemoryLayout {
  bool available = false;
  bool processors = false;
  DWORD firstBoard = 0, lastBoard = 0;
  std::vector<std::pair<BYTE, BYTE>> modules;  // (board, module) in table order
};

// Takes everything from the engine's tables in one pass, so the flags, the board range and the
// module list belong together. The board and module queries run after this has returned, on the
// live engine.
MemoryLayout CopyMemoryLayout() {
  MemoryLayout m;
  CopyUnderTableLock([&](const HealthEngineState& e) {
    m.available = e.memoryStatus[memstatus::kAvailable] != 0;
    m.processors = e.memory.processorBoards != 0;
    m.firstBoard = e.memory.firstBoard;
    m.lastBoard = e.memory.lastBoard;
    // Caps the walk at kMaxDimms entries, whatever count the engine holds.
    const DWORD count = e.memory.moduleCount < kMaxDimms ? e.memory.moduleCount : kMaxDimms;
    for (DWORD i = 0; i < count; ++i)
      m.modules.emplace_back(e.memory.dimms[i].board, e.memory.dimms[i].module);
  });
  return m;
}

// A query record with its board (and module) filled in; 0 when the query succeeded.
DWORD Query(DWORD (*query)(HealthEngineState*, BYTE*), DWORD size, DWORD board, DWORD module,
            std::vector<BYTE>* record) {
  // Refilling with zeros matters when the caller passes the same buffer again, as the module loop
  // does with its status: nothing of the previous answer is left in it.
  record->assign(size, 0);
  // The first eight bytes carry the request, so size must be at least 8. Board queries pass module
  // 0; in their answers the properties read NumModules and CartStatus from offset 4, the place the
  // module number took on the way in.
  memcpy(record->data(), &board, 4);
  memcpy(record->data() + 4, &module, 4);
  return query(&g_HealthEngine, record->data());
}

// Does no range check: offset + count must not exceed the record's size. The callers pass fixed
// offsets into records that Query has sized.
std::vector<BYTE> Slice(const std::vector<BYTE>& record, size_t offset, size_t count) {
  return std::vector<BYTE>(record.begin() + static_cast<long>(offset),
                           record.begin() + static_cast<long>(offset + count));
}

// Keeps the raw query answers; PutProperties picks the fields out of them by offset, so no further
// query is needed when an instance is written.
struct BoardRecord : HealthRecord {
  bool processors = false;
  DWORD board = 0;
  std::vector<BYTE> info, status;  // the board's QueryBoardInfo and QueryBoardStatus records
};

class CHealthData_MemoryBoardInfo final : public CHealthDataRecords<BoardRecord> {
 public:
  CHealthData_MemoryBoardInfo() : CHealthDataRecords(WSTR("MemoryBoardInfo")) {}

 protected:
  HRESULT CollectRecords(std::vector<BoardRecord>* records) override {
    records->clear();
    const MemoryLayout m = CopyMemoryLayout();
    if (!m.available) return S_OK;
    // Both ends are included: first 0 and last 3 give four boards, while a first above the last
    // gives none.
    for (DWORD board = m.firstBoard; board <= m.lastBoard; ++board) {
      BoardRecord r;
      // The status is asked for only when the board's information query has succeeded.
      if (Query(QueryBoardInfo, kBoardInfoSize, board, 0, &r.info) != 0 ||
          Query(QueryBoardStatus, kBoardStatusSize, board, 0, &r.status) != 0) {
        // Drops the boards already collected too. S_OK makes this an empty class for the caller,
        // not an error.
        records->clear();
        return S_OK;
      }
      // The key names the kind of holder: number 2 ends in "CPU 2" when the boards are processors,
      // else in "BOARD 2".
      SetRecordKey(&r,
                   m.processors ? WSTR("KvtHealthWMI:MemoryBoardInfo:CPU %d")
                                : WSTR("KvtHealthWMI:MemoryBoardInfo:BOARD %d"),
                   static_cast<int>(board));
      r.processors = m.processors;
      r.board = board;
      // Sets bits 0 to 13, one for each property number up to the 13 of CPUID. A property added in
      // PutProperties needs this count raised with it.
      r.flags = (1u << 14) - 1;
      records->push_back(std::move(r));
    }
    return S_OK;
  }

  HRESULT PutProperties(BoardRecord* r, IWbemClassObject* instance) override {
    const BYTE* info = r->info.data();
    const BYTE* status = r->status.data();
    // Read ahead of the puts because it also decides whether CartPIRN is shown.
    const DWORD removable = ReadU32(status + 8);
    PropertyPutter put(instance, r->flags);
    put.Common(r);
    // The number goes to either CartID or CPUID, and the other is 0: processor 2 gives CartID 0
    // and CPUID 2, board 2 the reverse.
    put.Uint32(2, WSTR("CartID"), r->processors ? 0 : r->board);
    put.Uint32(3, WSTR("NumModules"), ReadU32(info + 4));
    // The name fills offsets 12 to 139, so the memory sizes start at 140; partNameSize repeats the
    // fixed 128, not the length of the text.
    put.Bytes(4, WSTR("partName"), Slice(r->info, 12, 128));
    put.Uint32(5, WSTR("partNameSize"), 128);
    put.Uint32(6, WSTR("MemorySizeOS"), ReadU32(info + 140));
    put.Uint32(7, WSTR("MemorySizeResilient"), ReadU32(info + 144));
    put.Uint32(8, WSTR("MemorySizeTotal"), ReadU32(info + 148));
    put.Uint32(9, WSTR("CartStatus"), ReadU32(status + 4));
    put.Uint32(10, WSTR("Removable"), removable);
    put.Uint32(11, WSTR("CartError"), ReadU32(status + 12));
    // Taken from the status record only for a removable board; otherwise 0 is put, whatever the
    // record holds.
    put.Uint32(12, WSTR("CartPIRN"), removable != 0 ? ReadU32(status + 16) : 0);
    put.Uint32(13, WSTR("CPUID"), r->processors ? r->board : 0);
    return put.Result();
  }
};

struct DimmInfoRecord : HealthRecord {
  bool processors = false;
  DWORD board = 0, module = 0;
  std::vector<BYTE> info;  // the module's QueryDimmInfo record
};

class CHealthData_MemoryDIMMInfo final : public CHealthDataRecords<DimmInfoRecord> {
 public:
  CHealthData_MemoryDIMMInfo() : CHealthDataRecords(WSTR("MemoryDIMMInfo")) {}

 protected:
  HRESULT CollectRecords(std::vector<DimmInfoRecord>* records) override {
    records->clear();
    const MemoryLayout m = CopyMemoryLayout();
    if (!m.available) return S_OK;
    // Shared by all passes of the loop, since its contents are never read; Query sizes and clears
    // it each time.
    std::vector<BYTE> status;
    // The order of the module table is kept. The BYTE pair widens to DWORD when passed to Query.
    for (const auto& [board, module] : m.modules) {
      DimmInfoRecord r;
      // The status query adds nothing but its success.
      if (Query(QueryDimmInfo, kDimmInfoSize, board, module, &r.info) != 0 ||
          Query(QueryDimmStatus, kDimmStatusSize, board, module, &status) != 0) {
        // One module that fails either query empties the whole class, including modules already
        // read.
        records->clear();
        return S_OK;
      }
      // Board and module together make the key: module 3 on board 1 ends in "BOARD 1:DIMM 3".
      SetRecordKey(&r,
                   m.processors ? WSTR("KvtHealthWMI:MemoryDIMMInfo:CPU %d:DIMM %d")
                                : WSTR("KvtHealthWMI:MemoryDIMMInfo:BOARD %d:DIMM %d"),
                   static_cast<int>(board), static_cast<int>(module));
      r.processors = m.processors;
      r.board = board;
      r.module = module;
      // Bits 0 to 20, matching the highest property number below, 20 for CPUID.
      r.flags = (1u << 21) - 1;
      records->push_back(std::move(r));
    }
    return S_OK;
  }

  HRESULT PutProperties(DimmInfoRecord* r, IWbemClassObject* instance) override {
    const BYTE* info = r->info.data();
    PropertyPutter put(instance, r->flags);
    put.Common(r);
    put.Uint32(2, WSTR("CartID"), r->processors ? 0 : r->board);
    put.Uint32(3, WSTR("ModuleID"), r->module);
    put.Uint32(4, WSTR("NumLEDs"), ReadU32(info + 8));
    put.Uint32(5, WSTR("Present"), ReadU32(info + 12));
    // From here the offsets are no longer multiples of four (54, 58, 62 and so on), so the fields
    // cannot be read through an aligned DWORD pointer.
    put.Uint32(6, WSTR("FormFactor"), ReadU32(info + 54));
    put.Uint32(7, WSTR("MemType"), ReadU32(info + 58));
    put.Uint32(8, WSTR("Size"), ReadU32(info + 62));
    put.Uint32(9, WSTR("Speed"), ReadU32(info + 66));
    put.Uint32(10, WSTR("Technology"), ReadU32(info + 70));
    put.Uint32(11, WSTR("Banks"), ReadU32(info + 74));
    put.Uint32(12, WSTR("Width"), ReadU32(info + 78));
    put.Uint32(13, WSTR("ECC"), ReadU32(info + 82));
    put.Uint32(14, WSTR("CASLatency"), ReadU32(info + 86));
    // The 32 bytes end at 122, where ValidSPD starts; its four bytes put the SPD data at 126.
    put.Bytes(15, WSTR("partNumber"), Slice(r->info, 90, 32));
    put.Uint32(16, WSTR("partNumberSize"), 32);
    put.Uint32(17, WSTR("ValidSPD"), ReadU32(info + 122));
    put.Bytes(18, WSTR("spd"), Slice(r->info, 126, kSpdBytes));
    put.Uint32(19, WSTR("spdSize"), kSpdBytes);
    put.Uint32(20, WSTR("CPUID"), r->processors ? r->board : 0);
    return put.Result();
  }
};

}  // namespace

// The class is local to this file, so other files create it through this function, whose signature
// fits HealthDataFactory.
CHealthData* NewMemoryBoardInfo() {
  return new CHealthData_MemoryBoardInfo;
}
CHealthData* NewMemoryDimmInfo() {
  return new CHealthData_MemoryDIMMInfo;
}
