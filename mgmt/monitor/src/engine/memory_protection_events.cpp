// Memory alerts (class 3) and SPD updates (class 36 code 9) from the alert decoder, and the SPD
// images read from the controller.
#include <cstring>

#include "alert_decoder.h"
#include "controller_commands.h"
#include "engine_calls.h"
#include "memory_protection.h"
#include "memory_protection_internal.h"

namespace {

constexpr WORD kMemoryAlertWord = 0x60;
constexpr int kSpdChunk = 8;

// The event record of a memory alert; false for a code the module does not handle.
bool BuildEventRecord(const BYTE* a, MemoryEventRecord* r) {
  memset(r, 0, sizeof *r);
  r->logRecord = ReadU32(a + alert::kLogRecord);
  r->state = a[alert::kSeverity];
  r->eventClass = 3;
  r->code = ReadU16(a + alert::kCode);
  // The code decides how many data bytes are copied; the rest of the record stays zero. The header
  // fields are filled even for an unknown code, because HandleMemoryEvent switches on record.code
  // and logs it.
  switch (r->code) {
    case 1:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 14:
    case 16:
    case 21:
    case 22:
      memcpy(r->data, a + alert::kData, 2);
      return true;
    case 3:
    case 20:
    case 23:
      memcpy(r->data, a + alert::kData, 9);
      return true;
    default:
      return false;
  }
}

// Step 4 of a memory alert: the modes, the status and every present module again.
void RefreshAfterEvent(HealthEngineState* e) {
  // A failed read ends the refresh here and leaves the module records as they were.
  if (!ReadConfiguredMode(e) || !RefreshSubsystemStatus(e) || !ReadBoardStatus(e)) return;
  MemoryModuleState& m = e->memory;
  for (DWORD i = 0; i < m.moduleCount; ++i) {
    DimmRecord& d = m.dimms[i];
    if (!d.present || !BoardInRange(e, d.board)) continue;
    if (!ReadDimmStatus(e, &d) || !d.statusA) continue;
    BYTE image[kSpdBytes];
    // The image is read into a local buffer without the table lock, since it takes many controller
    // commands. Only the finished copy is made under the lock; a failed read keeps the old bytes
    // but marks them invalid.
    const bool valid = ReadSpdImage(e, d.board, d.module, image);
    EngineEnter(e->tableLock);
    if (valid) memcpy(d.spd, image, sizeof image);
    d.spdValid = valid ? 1 : 0;
    EngineLeave(e->tableLock);
  }
  MarkFaultyBoards(e);
  UpdateMemorySizes(e);
}

}  // namespace

// Changes the board state the alert names, reports the event, then reads the status again and
// counts the alert. Codes BuildEventRecord rejects are not reported, but they are still refreshed
// and counted.
void HandleMemoryEvent(HealthEngineState* e, const BYTE* a) {
  MemoryEventRecord record;
  const bool handled = BuildEventRecord(a, &record);
  MemoryModuleState& m = e->memory;
  const BYTE* d = record.data;
  // The redundancy state set for codes 1, 10 and 20 depends on the mode: 13 in lockstep (mode code
  // 9), otherwise 1.
  const DWORD correction = m.currentMode == 9 ? 13 : 1;
  switch (record.code) {
    case 1:
    case 10:
    case 20:
      // Code 20 carries its board number in data byte 2, codes 1 and 10 in byte 0.
      SetBoardRedundancyState(e, record.code == 20 ? d[2] : d[0], correction);
      m.eventSeen = 1;
      break;
    case 3:
    case 23:
      if (MirroredMode(m.currentMode)) SetBoardRedundancyState(e, d[2], 9);
      break;
    case 8:
    case 11:
    case 21:
      // The board number comes straight from the alert and indexes the boards array, so it is
      // checked first.
      if (BoardInRange(e, d[0])) {
        EngineEnter(e->tableLock);
        m.boards[d[0]].redundancyState = 1;
        EngineLeave(e->tableLock);
      } else {
        ENGINE_LOG(kLogWarning, "RMP: Invalid board# %d in memory event.", d[0]);
      }
      break;
    case 9:
    case 12:
    case 22:
      m.degraded = 1;
      SetBoardRedundancyState(e, d[0], 9);
      break;
    // These two codes change no board state but are still reported.
    case 14:
    case 16:
      break;
    default:
      ENGINE_LOG(kLogWarning, "RMP: Unhandled event code encountered (Class=%d, Code=%d)", 3,
                 record.code);
      break;
  }
  if (handled && g_HealthEngineCallbacks.ReportMemoryEvent)
    g_HealthEngineCallbacks.ReportMemoryEvent(e, &record, &kMemoryAlertWord, 0);
  RefreshAfterEvent(e);
  EngineEnter(e->tableLock);
  BYTE* count = e->memoryStatus + memstatus::kEventCount;
  // The counter is a 32-bit value inside a byte block, so it is read and written through byte
  // copies.
  const DWORD next = ReadU32(count) + 1;
  memcpy(count, &next, 4);
  EngineLeave(e->tableLock);
}

void UpdateSpdByte(HealthEngineState* e, const BYTE* a) {
  const BYTE board = a[6], module = a[5], offset = a[8], operation = a[9];
  const BYTE operand = a[10], second = a[11];
  MemoryModuleState& m = e->memory;
  // Bounds the numbers from the alert by the board range and largest module count found at start;
  // FindDimm then decides whether such a module exists.
  if (board > m.lastBoard || module > m.largestModuleCount) {
    ENGINE_LOG(kLogError, "RMP: SPD offset not valid.");
    return;
  }
  DimmRecord* d = FindDimm(e, board, module);
  if (!d) return;
  EngineEnter(e->tableLock);
  // The operation edits one byte of the cached image in place. Addition and subtraction wrap at
  // 256.
  BYTE& b = d->spd[offset];
  switch (operation) {
    case 1:
      b = operand;
      break;
    case 2:
      b = static_cast<BYTE>(b | operand);
      break;
    case 3:
      b = static_cast<BYTE>(b & operand);
      break;
    case 4:
      b = static_cast<BYTE>(b + operand);
      break;
    case 5:
      b = static_cast<BYTE>(b - operand);
      break;
    case 6:
      // Operand is the mask of bits to keep, second the bits to put in: 0xA5 with 0xF0 and 0x03
      // becomes 0xA3.
      b = static_cast<BYTE>((b & operand) | second);
      break;
    default:
      break;
  }
  EngineLeave(e->tableLock);
}

bool ReadSpdImage(HealthEngineState* e, BYTE board, BYTE module, BYTE* image) {
  if (!image) return false;
  for (int offset = 0; offset < kSpdBytes; offset += kSpdChunk) {
    // Checked before each chunk, so a stop request waits for one command at most.
    if (e->memoryDataStop) return false;
    const BYTE request[13] = {1, board, module, static_cast<BYTE>(offset), kSpdChunk};
    BYTE reply[1 + kSpdChunk] = {}, completion = 0;
    WORD length = 0;
    if (!EngineCommand(e, ipmi::kNetFnOem, ipmi::kOemSpdRead, request, sizeof request, reply,
                       sizeof reply, &length, &completion) ||
        completion != 0 || length < sizeof reply)
      return false;
    memcpy(image + offset, reply + 1, kSpdChunk);
  }
  return true;
}

void MarkSpdComplete(HealthEngineState* e) {
  EngineEnter(e->tableLock);
  e->memory.spdComplete = 1;
  e->memoryStatus[memstatus::kSpdComplete] = 1;
  EngineLeave(e->tableLock);
}
