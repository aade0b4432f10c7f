// The memory subsystem's status, the boards' status and redundancy, the modules' conditions and
// the memory sizes.
#include "engine_calls.h"
#include "memory_protection_internal.h"

namespace {

// Refreshes the live part of e->memory. RefreshMemoryStatus translates the subsystem status, reads
// the boards, turns module faults into board redundancy states and finally recomputes the sizes.
// The order matters, because UpdateMemorySizes counts only boards whose hasMemory is set by
// ReadBoardStatus. ReadDimmStatus refreshes one module separately, and the later steps work from
// the fields it stored. Shared records are written under tableLock, while the status queries and
// ROM calls run outside it.
constexpr DWORD kStateNormal = 1, kStateDegraded = 9, kStateLockstepCorrection = 13,
                kStateRedundantAgain = 6, kStateSpareReady = 8;
// When the failing board has this group, SetBoardRedundancyState moves every other board in range
// to state 6, not just the members of one group that are in state 8.
constexpr DWORD kUngrouped = 255;

// The tests run in order of precedence: presence, statusA, statusB, then statusC. A combination
// that no test covers returns current, so the module keeps its last condition. For example, a
// present module with A 0, B 1 and C 0 gives 2, while A 1 gives 9 whatever B and C hold.
DWORD ConditionOf(const DimmRecord& d, DWORD mode, DWORD current) {
  if (!d.present) return 0;
  if (d.statusA == 1 || d.statusA == 2) return 9;
  if (d.statusA != 0) return current;
  if (d.statusB == 2) return 12;
  if (d.statusB > 1) return current;
  if (d.statusC == 0) return d.statusB == 0 ? 1 : 2;
  if (d.statusC == 1) {
    // In mode 5 the rank alone decides here: rank 1 gives 1 and any other rank gives 12, whether
    // statusB is 0 or 1.
    if (mode == 5) return d.rank == 1 ? 1 : 12;
    return d.statusB == 0 ? 1 : 2;
  }
  if (d.statusC == 2) return 12;
  return current;
}

// Sets the redundancy group of every board whose bit (board - first) is set in the mask; a bit
// beyond the mask's width is clear.
void GroupBoards(MemoryModuleState& m, DWORD mask, int width, DWORD group) {
  for (DWORD b = m.firstBoard; b <= m.lastBoard && b < kMemoryBoards; ++b) {
    const DWORD bit = b - m.firstBoard;
    // The width test must come before the shift, because shifting a 32-bit mask by 32 or more is
    // undefined. With firstBoard 1, a mask of 0x05 selects boards 1 and 3.
    if (bit < static_cast<DWORD>(width) && (mask >> bit & 1)) m.boards[b].redundancyGroup = group;
  }
}

}  // namespace

// The kMaxBoardNumber test holds even if lastBoard is larger, so an accepted number is a valid
// index into boards.
bool BoardInRange(const HealthEngineState* e, DWORD board) {
  return board >= e->memory.firstBoard && board <= e->memory.lastBoard &&
         board <= static_cast<DWORD>(kMaxBoardNumber);
}

// Returns a pointer into the engine's own table, not a copy, or null when no module matches. It
// takes no lock itself.
DimmRecord* FindDimm(HealthEngineState* e, DWORD board, DWORD module) {
  MemoryModuleState& m = e->memory;
  for (DWORD i = 0; i < m.moduleCount && i < static_cast<DWORD>(kMaxDimms); ++i)
    if (m.dimms[i].board == board && m.dimms[i].module == module) return &m.dimms[i];
  return nullptr;
}

// The raw status is translated by the current mode: 2 gives 12 in mode 1 but 8 in mode 5. A pair
// that is not listed keeps the stored status, and so does a failed query.
bool RefreshSubsystemStatus(HealthEngineState* e) {
  DWORD s = 0;
  if (!QuerySubsystemStatusSource(e, &s)) return false;
  MemoryModuleState& m = e->memory;
  const DWORD mode = m.currentMode;
  DWORD next = m.subsystemStatus;
  if (s == 0) {
    if (mode == 1) next = 11;
    if (mode == 9) next = 13;
  } else if (s == 1) {
    if (mode == 5 || mode == 8) next = 7;
    if (MirroredMode(mode)) next = 5;
  } else if (s == 2 || s == 3) {
    if (mode == 1) next = 12;
    if (mode == 5 || mode == 8) next = 8;
    if (mode == 6) next = 10;
    // The degraded flag is set by SetBoardRedundancyState, which MarkFaultyBoards reaches later in
    // the same refresh, so a fault first found there changes this choice at the next refresh.
    if (MirroredMode(mode)) next = m.degraded ? 6 : 5;
    if (mode == 9) next = 14;
  }
  EngineEnter(e->tableLock);
  m.subsystemStatus = next;
  EngineLeave(e->tableLock);
  return true;
}

bool ReadDimmStatus(HealthEngineState* e, DimmRecord* d) {
  MemoryDimmStatus s;
  // The query comes before the lock, and a failure leaves the whole record as it was.
  if (!QueryDimmSource(e, d->board, d->module, &s)) return false;
  EngineEnter(e->tableLock);
  d->present = s.present ? 1 : 0;
  d->statusA = s.a;
  d->statusB = s.b;
  d->statusC = s.c;
  d->statusD = s.d;
  d->statusE = s.e;
  d->statusF = s.f;
  // This must follow the assignments above, since ConditionOf reads the fields just stored. The
  // old condition goes in as the fallback.
  d->condition = ConditionOf(*d, e->memory.currentMode, d->condition);
  EngineLeave(e->tableLock);
  return true;
}

// Processor boards are derived from the module table, others are asked one by one. A failed query
// ends the loop, so earlier boards are already updated and later ones keep their old values.
bool ReadBoardStatus(HealthEngineState* e) {
  MemoryModuleState& m = e->memory;
  if (m.processorBoards) {
    EngineEnter(e->tableLock);
    // Every board is first reset to "no memory" and then raised by its present modules. Both loops
    // share one lock, so a reader that takes tableLock does not see the state in between.
    for (DWORD b = m.firstBoard; b <= m.lastBoard && b < kMemoryBoards; ++b) {
      m.boards[b].board = static_cast<BYTE>(b);
      m.boards[b].status = 1;
      m.boards[b].hasMemory = 0;
    }
    for (DWORD i = 0; i < m.moduleCount; ++i) {
      const DimmRecord& d = m.dimms[i];
      if (!d.present || !BoardInRange(e, d.board)) continue;
      m.boards[d.board].status = 2;
      m.boards[d.board].hasMemory = 1;
    }
    EngineLeave(e->tableLock);
    return true;
  }
  for (DWORD b = m.firstBoard; b <= m.lastBoard && b < kMemoryBoards; ++b) {
    MemoryBoardReply r;
    if (!QueryBoardSource(e, static_cast<BYTE>(b), &r)) {
      ENGINE_LOG(kLogWarning, "RMP: RMP_ABST_BoardStatus failed.");
      return false;
    }
    const bool memory = r.code == 0 || r.code == 4 || r.code == 5;
    EngineEnter(e->tableLock);
    MemoryBoardRecord& board = m.boards[b];
    board.board = static_cast<BYTE>(b);
    // Reply code 4 gives status 2 with memory, code 2 gives 0, and code 1 gives 3 without memory.
    board.status = memory ? 2 : r.code == 2 ? 0 : 3;
    board.hasMemory = memory ? 1 : 0;
    board.removable = r.removable ? 1 : 0;
    board.fault = r.fault ? 1 : 0;
    // Without a group in the reply the board keeps the one it had, for example from GroupBoards.
    if (r.hasGroup) board.redundancyGroup = r.group;
    EngineLeave(e->tableLock);
  }
  return true;
}

bool AssignRedundancyGroups(HealthEngineState* e) {
  MemoryModuleState& m = e->memory;
  if (m.channelMode || m.processorBoards || m.moduleOnBoard0) return true;
  RomCallRegisters r;
  if (m.boardCount <= 8) {
    if (!MemoryRomCall(20, 0, 0, &r)) return false;
    EngineEnter(e->tableLock);
    // EAX holds four 8-bit board masks, group 1 in the lowest byte. A value of 0x00000C03 puts the
    // boards at offsets 0 and 1 in group 1 and those at offsets 2 and 3 in group 2.
    for (DWORD g = 1; g <= 4; ++g) GroupBoards(m, r.eax >> (8 * (g - 1)) & 0xFF, 8, g);
    EngineLeave(e->tableLock);
    return true;
  }
  bool last = false;
  // 32 is only the bound until a call succeeds; each success replaces it with the second byte of
  // EBX. Failed indices are skipped, and the function returns the result of the last call made.
  DWORD count = 32;
  for (DWORD i = 1; i <= count; ++i) {
    last = MemoryRomCall(20 + 4, static_cast<BYTE>(i), 0, &r);
    if (!last) continue;
    EngineEnter(e->tableLock);
    GroupBoards(m, r.eax, 32, r.ebx & 0xFF);
    EngineLeave(e->tableLock);
    count = r.ebx >> 8 & 0xFF;
  }
  return last;
}

// The state is stored for any board in range, but only state 9 on non-processor boards goes on to
// regroup and change the other boards. The lock is dropped in between because
// AssignRedundancyGroups makes ROM calls and takes the lock itself.
void SetBoardRedundancyState(HealthEngineState* e, DWORD board, DWORD state) {
  MemoryModuleState& m = e->memory;
  if (!BoardInRange(e, board)) {
    ENGINE_LOG(kLogWarning, "RMP: Invalid board# %d in memory event.", board);
    return;
  }
  EngineEnter(e->tableLock);
  m.boards[board].redundancyState = state;
  if (!m.processorBoards && state == kStateDegraded) m.degraded = 1;
  EngineLeave(e->tableLock);
  if (m.processorBoards || state != kStateDegraded || !AssignRedundancyGroups(e)) return;
  EngineEnter(e->tableLock);
  const DWORD group = m.boards[board].redundancyGroup;
  for (DWORD b = m.firstBoard; b <= m.lastBoard && b < kMemoryBoards; ++b) {
    if (b == board) continue;
    MemoryBoardRecord& other = m.boards[b];
    if (group == kUngrouped ||
        (other.redundancyGroup == group && other.redundancyState == kStateSpareReady))
      other.redundancyState = kStateRedundantAgain;
  }
  EngineLeave(e->tableLock);
}

// The highest statusA among a board's present modules decides its state. A board without a fault
// is skipped, so an earlier redundancy state is not reset here.
void MarkFaultyBoards(HealthEngineState* e) {
  MemoryModuleState& m = e->memory;
  for (DWORD b = m.firstBoard; b <= m.lastBoard && b < kMemoryBoards; ++b) {
    DWORD largest = 0;
    for (DWORD i = 0; i < m.moduleCount; ++i)
      if (m.dimms[i].present && m.dimms[i].board == b && m.dimms[i].statusA > largest)
        largest = m.dimms[i].statusA;
    if (!largest) continue;
    const DWORD state = MirroredMode(m.currentMode) && largest == 2 ? kStateDegraded
                        : m.currentMode == 9                        ? kStateLockstepCorrection
                                                                    : kStateNormal;
    SetBoardRedundancyState(e, b, state);
  }
}

// A failed step makes the result false but does not stop the later ones, which then work from the
// values already stored.
bool RefreshMemoryStatus(HealthEngineState* e) {
  bool ok = true;
  if (!RefreshSubsystemStatus(e)) {
    ENGINE_LOG(kLogWarning, "RMP: RMP_ABST_SystemStatus failed.");
    ok = false;
  }
  if (!ReadBoardStatus(e)) {
    ENGINE_LOG(kLogWarning, "RMP: RMP_BoardCPUStatus failed.");
    ok = false;
  }
  MarkFaultyBoards(e);
  UpdateMemorySizes(e);
  return ok;
}

// All sums restart from zero under one lock, so repeated calls do not accumulate. In a mode the
// switch does not list, a module adds to totalSize only.
void UpdateMemorySizes(HealthEngineState* e) {
  MemoryModuleState& m = e->memory;
  EngineEnter(e->tableLock);
  m.totalSize = m.resilientSize = m.osSize = 0;
  for (DWORD b = 0; b < kMemoryBoards; ++b) {
    MemoryBoardRecord& board = m.boards[b];
    board.totalSize = board.resilientSize = board.osSize = 0;
    if (!board.hasMemory) continue;
    for (DWORD i = 0; i < m.moduleCount; ++i) {
      const DimmRecord& d = m.dimms[i];
      if (!d.present || d.board != b) continue;
      // One rank's share of the module; rank 0 takes the whole size and avoids a division by zero.
      // A module of 8192 MB with rank 2 has a spare of 4096, so mode 5 with statusC 1 counts 4096
      // as os and 4096 as resilient.
      const DWORD s = d.size, spare = d.rank ? s / d.rank : s;
      DWORD os = 0, resilient = 0;
      switch (m.currentMode) {
        case 1:
        case 9:
          if (d.statusB == 1) os = s;
          break;
        case 5:
          if (d.statusC == 0) {
            if (d.statusB == 1) os = s;
            if (d.statusB == 2) os = s - spare, resilient = spare;
          } else if (d.statusC == 1 || d.statusC == 2) {
            os = s - spare;
            resilient = spare;
          }
          break;
        case 7:
        case 23:
          if (d.statusB == 1 && d.statusC == 1)
            os = resilient = s / 2;
          else if (d.statusB == 1)
            os = s;
          else if (d.statusC == 1)
            resilient = s;
          break;
        // Unlike modes 7 and 23, which split a module with both statuses at 1 in half, this mode
        // counts its full size in both sums.
        case 8:
          if (d.statusB == 1) os = s;
          if (d.statusC == 1) resilient = s;
          break;
        default:
          break;
      }
      board.totalSize += s;
      board.osSize += os;
      board.resilientSize += resilient;
    }
    m.totalSize += board.totalSize;
    m.osSize += board.osSize;
    m.resilientSize += board.resilientSize;
  }
  EngineLeave(e->tableLock);
}
