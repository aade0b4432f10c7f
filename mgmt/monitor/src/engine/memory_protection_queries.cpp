// The six memory queries behind the legacy answers and the memory instance classes: each fills
// a zeroed record of fixed layout while memory data is available.
#include <cstring>

#include "engine_calls.h"
#include "memory_protection.h"
#include "memory_protection_internal.h"

namespace {

constexpr DWORD kFailed = 1;

void Put(BYTE* r, int offset, DWORD v) {
  memcpy(r + offset, &v, 4);
}

// Fails until InitMemoryModule has finished, and again while it runs anew, because the flag is
// cleared at its start.
bool Available(const HealthEngineState* e, const BYTE* record) {
  return e && record && e->memoryStatus[memstatus::kAvailable] == 1;
}

// The table lock around one record's copy.
class TableCopy {
 public:
  // The destructor gives the lock back on each way out, including the early kFailed returns for an
  // unknown board or module.
  explicit TableCopy(HealthEngineState* e) : lock_(e->tableLock) { EngineEnter(lock_); }
  ~TableCopy() { EngineLeave(lock_); }
  TableCopy(const TableCopy&) = delete;
  TableCopy& operator=(const TableCopy&) = delete;

 private:
  void* lock_;
};

// Banks, ECC and CAS latency of a module from its SPD image, by memory type.
void SpdFigures(const DimmRecord& d, DWORD* banks, DWORD* ecc, DWORD* cas) {
  *banks = *ecc = *cas = 0;
  // Without a valid image the three figures stay 0 rather than being taken from stale bytes.
  if (!d.spdValid) return;
  const BYTE* s = d.spd;
  // The SPD layout depends on the memory type: the bank count is byte 17, the low two bits of byte
  // 4, or a fixed 8. Other types report zeros.
  switch (d.memoryType) {
    case 0x12:
    case 0x13:
      *ecc = s[14] & 0x7F, *banks = s[17], *cas = s[18];
      break;
    case 0x14:
      *ecc = s[7] & 7, *banks = s[4] & 3, *cas = s[13];
      break;
    case 0x18:
      *ecc = 8, *banks = 8, *cas = s[16];
      break;
    default:
      break;
  }
}

// The board a board query names: none above the last board.
const MemoryBoardRecord* BoardOf(const HealthEngineState* e, const BYTE* record) {
  // The first word of the record is input: the board number the caller asks for. It is checked
  // against both the boards found and the array size.
  const DWORD board = ReadU32(record);
  if (board > e->memory.lastBoard || board >= static_cast<DWORD>(kMemoryBoards)) return nullptr;
  return &e->memory.boards[board];
}

const DimmRecord* DimmOf(HealthEngineState* e, const BYTE* record) {
  // Board number at 0 and module number at 4 are the caller's input fields.
  return FindDimm(e, ReadU32(record), ReadU32(record + 4));
}

}  // namespace

DWORD QueryMemoryConfiguration(HealthEngineState* e, BYTE* r) {
  if (!Available(e, r)) return kFailed;
  TableCopy copy(e);
  const MemoryModuleState& m = e->memory;
  const BYTE* s = m.supported.mode;
  const BYTE* c = m.configured.mode;
  Put(r, 0, m.largestModuleCount);
  Put(r, 4, m.boardCount);
  Put(r, 12, s[kModeRaid]);
  Put(r, 16, s[kModeOnlineSpare]);
  Put(r, 24, c[kModeRaid]);
  // Each mode here takes two neighbouring words, supported first and configured four bytes later:
  // lockstep is at 108 and 112.
  const struct {
    int offset;
    MemoryModeSlot slot;
  } pairs[] = {{84, kModeAdvancedEcc},      {108, kModeLockstep},    {116, kModeOnlineSpareChannel},
               {124, kModeOnlineSpareRank}, {132, kModeIntrasocket}, {140, kModeIntersocket}};
  for (const auto& p : pairs) {
    Put(r, p.offset, s[p.slot]);
    Put(r, p.offset + 4, c[p.slot]);
  }
  // Setup flags follow in this order from offset 148; the seventh word, lockstep, is at 172 and
  // ends the 176-byte record.
  const MemoryModeSlot setup[] = {kModeAdvancedEcc, kModeOnlineSpareChannel, kModeOnlineSpareRank,
                                  kModeIntrasocket, kModeIntersocket,        kModeRaid,
                                  kModeLockstep};
  for (int i = 0; i < 7; ++i) Put(r, 148 + 4 * i, m.setup.mode[setup[i]]);
  return 0;
}

DWORD QueryMemoryStatus(HealthEngineState* e, BYTE* r) {
  if (!Available(e, r)) return kFailed;
  TableCopy copy(e);
  const MemoryModuleState& m = e->memory;
  // Filled under one lock, so status, speed and sizes are not mixed with an update made under the
  // same lock.
  Put(r, 0, m.subsystemStatus);
  Put(r, 4, m.speed);
  Put(r, 8, m.osSize);
  Put(r, 12, m.resilientSize);
  Put(r, 16, m.totalSize);
  return 0;
}

DWORD QueryBoardInfo(HealthEngineState* e, BYTE* r) {
  if (!Available(e, r)) return kFailed;
  TableCopy copy(e);
  const MemoryBoardRecord* board = BoardOf(e, r);
  if (!board) return kFailed;
  const MemoryBoardRecord& b = *board;
  // Only these words are written; the rest keep the zeros the caller supplied.
  Put(r, 4, b.moduleCount);
  Put(r, 140, b.osSize);
  Put(r, 144, b.resilientSize);
  Put(r, 148, b.totalSize);
  return 0;
}

DWORD QueryBoardStatus(HealthEngineState* e, BYTE* r) {
  if (!Available(e, r)) return kFailed;
  TableCopy copy(e);
  const MemoryBoardRecord* board = BoardOf(e, r);
  if (!board) return kFailed;
  const MemoryBoardRecord& b = *board;
  Put(r, 4, b.status);
  Put(r, 8, b.removable);
  Put(r, 12, b.redundancyState);
  Put(r, 16, b.fault);
  // Sets the record's last word to 0xFFFFFFFF, whatever the board's state.
  memset(r + 56, 0xFF, 4);
  return 0;
}

DWORD QueryDimmInfo(HealthEngineState* e, BYTE* r) {
  if (!Available(e, r)) return kFailed;
  TableCopy copy(e);
  const DimmRecord* d = DimmOf(e, r);
  if (!d) return kFailed;
  DWORD banks, ecc, cas;
  SpdFigures(*d, &banks, &ecc, &cas);
  Put(r, 12, d->present);
  // The offsets from 54 on are not multiples of four, which is why Put copies bytes instead of
  // storing through a DWORD pointer.
  Put(r, 54, d->formFactor);
  Put(r, 58, d->memoryType);
  Put(r, 62, d->size);
  Put(r, 66, d->speed);
  Put(r, 74, banks);
  Put(r, 78, d->dataWidth);
  Put(r, 82, ecc);
  Put(r, 86, cas);
  Put(r, 122, d->spdValid);
  // The image fills the record from 126 to its end at 382. When it is not valid these bytes stay
  // zero, and the flag at 122 tells the two cases apart.
  if (d->spdValid) memcpy(r + 126, d->spd, kSpdBytes);
  return 0;
}

DWORD QueryDimmStatus(HealthEngineState* e, BYTE* r) {
  if (!Available(e, r)) return kFailed;
  TableCopy copy(e);
  const DimmRecord* d = DimmOf(e, r);
  if (!d) return kFailed;
  // Both values come from the cached module record; the query itself asks neither the ROM nor the
  // channel.
  Put(r, 8, d->deviceSet);
  Put(r, 12, d->condition);
  return 0;
}
