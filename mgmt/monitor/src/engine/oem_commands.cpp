// The controller's OEM commands: the identification light, named ROM variables and the
// management log.
#include <cstring>

#include "controller_commands.h"
#include "engine_calls.h"
#include "message_services.h"

namespace {

// Builds byte requests for the controller, sends them and unpacks the replies. The light functions
// go through UidCommand; the variable and log functions go through RomVariableCommand, where
// request byte 0 selects the operation and bytes 1-2 hold a length. Reply byte 1 carries the
// controller's status in both families. Functions that change the log also raise logChangeCount
// under tableLock. Buffers made by AllocateCleared are freed with the size they were allocated
// with.
constexpr WORD kLogReadReply = 264;
constexpr WORD kLogEntryMax = 256;  // a read entry fits the reply after its 8-byte head

// Callers depend on the zero fill: it supplies the terminator after a variable's name. The result
// is null when the allocation fails.
BYTE* AllocateCleared(DWORD size) {
  auto* p = static_cast<BYTE*>(EngineAllocate(size));
  if (p) memset(p, 0, size);
  return p;
}

}  // namespace

// Request and reply are 5 bytes each. True means only that the completion code was 0, so callers
// must test reply[1] too. The reason is written only when there is one to report, so the caller
// should preset it.
bool UidCommand(HealthEngineState* engine, const BYTE* request, BYTE* reply, BYTE* reason) {
  BYTE completion = 0;
  WORD length = 0;
  if (!EngineCommand(engine, ipmi::kNetFnOem, ipmi::kOemUid, request, 5, reply, 5, &length,
                     &completion))
    return false;
  BYTE why = 0;
  bool ok = false;
  if (completion == 0) {
    ok = true;
    if (reply[1] != 0) why = 3;
  } else if (completion == 0xC1) {
    // IPMI code 0xC1 means an invalid command, so a controller that lacks the command is told
    // apart from one that rejects the request's data.
    why = 1;
  } else if (completion >= 0xCB && completion <= 0xCD) {
    why = 2;
  } else {
    why = 3;
  }
  if (why && reason) *reason = why;
  return ok;
}

// Both outputs are optional and stay unwritten on failure.
bool GetUidState(BYTE* state, BYTE* secondValue, BYTE* reason) {
  const BYTE request[5] = {1, 1, 0, 0, 0};
  BYTE reply[5] = {};
  if (!UidCommand(&g_HealthEngine, request, reply, reason) || reply[1] != 0) return false;
  if (state) *state = reply[2];
  if (secondValue) *secondValue = reply[4];
  return true;
}

bool SetUidState(BYTE newState, BYTE* state, BYTE* secondValue, BYTE* reason) {
  // The last byte is 3 only for state 3: newState 3 sends 1, 2, 3, 0, 3 and newState 1 sends 1, 2,
  // 1, 0, 0.
  const BYTE request[5] = {1, 2, newState, 0, static_cast<BYTE>(newState == 3 ? 3 : 0)};
  BYTE reply[5] = {};
  if (!UidCommand(&g_HealthEngine, request, reply, reason) || reply[1] != 0) return false;
  if (state) *state = reply[2];
  if (secondValue) *secondValue = reply[4];
  return true;
}

// False covers both a failed transfer and a nonzero completion code. The status in reply[1] is
// left to the callers.
bool RomVariableCommand(HealthEngineState* engine, const BYTE* request, WORD requestLength,
                        BYTE* reply, WORD replySize) {
  BYTE completion = 0;
  WORD length = 0;
  return EngineCommand(engine, ipmi::kNetFnOem, ipmi::kOemRom, request, requestLength, reply,
                       replySize, &length, &completion) &&
         completion == 0;
}

// True means that the command completed, not that data was copied. The caller must check status,
// and length stays 0 when the value did not fit the destination.
bool ReadRomVariable(HealthEngineState* engine, const char* name, BYTE* destination, WORD size,
                     BYTE* status, DWORD* length) {
  *status = kRomStatusFailed;
  *length = 0;
  const DWORD nameLength = g_HealthEngineCallbacks.TextLength(name);
  // These limits keep the two 16-bit sizes computed below from wrapping.
  if (nameLength > 0xFFFF - 4u || size > 0xFFFF - 5u) return false;
  // Three head bytes, the name and its zero byte: a name of 4 characters makes a request of 8
  // bytes.
  const WORD requestLength = static_cast<WORD>(3 + nameLength + 1);
  const WORD replySize = static_cast<WORD>(size + 5);
  BYTE* request = AllocateCleared(requestLength);
  BYTE* reply = AllocateCleared(replySize);
  bool ok = false;
  if (request && reply) {
    request[0] = 4;
    WriteU16(request + 1, size);
    memcpy(request + 3, name, nameLength);
    ok = RomVariableCommand(engine, request, requestLength, reply, replySize);
    if (ok) {
      *status = reply[1];
      const WORD dataLength = ReadU16(reply + 2);
      if (*status == 0 && dataLength <= size) {
        // The data follows the status in byte 1 and the length in bytes 2-3.
        memcpy(destination, reply + 4, dataLength);
        *length = dataLength;
      } else if (*status == 0) {
        ENGINE_LOG(kLogWarning, "%s %d bytes, buffer is %d bytes\n", name, dataLength, size);
      }
    }
  }
  EngineFree(request, requestLength);
  EngineFree(reply, replySize);
  return ok;
}

// The data follows the name's zero byte, so a 4-character name with 2 data bytes makes a request
// of 3 + 4 + 1 + 2 = 10 bytes.
bool WriteRomVariable(HealthEngineState* engine, const char* name, const BYTE* data,
                      WORD dataLength, BYTE* status, DWORD* value) {
  *status = kRomStatusFailed;
  *value = 0;
  const DWORD nameLength = g_HealthEngineCallbacks.TextLength(name);
  if (nameLength + dataLength + 4u > 0xFFFF || dataLength > 0xFFFF - 5u) return false;
  const WORD requestLength = static_cast<WORD>(nameLength + dataLength + 4);
  const WORD replySize = static_cast<WORD>(dataLength + 5);
  BYTE* request = AllocateCleared(requestLength);
  BYTE* reply = AllocateCleared(replySize);
  bool ok = false;
  if (request && reply) {
    request[0] = 5;
    WriteU16(request + 1, dataLength);
    memcpy(request + 3, name, nameLength);
    if (dataLength) memcpy(request + 3 + nameLength + 1, data, dataLength);
    ok = RomVariableCommand(engine, request, requestLength, reply, replySize);
    if (ok) {
      *status = reply[1];
      // The word at offset 4 needs a reply of at least 6 bytes. With no data the reply buffer is 5
      // bytes and value stays 0.
      if (*status == 0 && replySize >= 6) *value = ReadU16(reply + 4);
    }
  }
  EngineFree(request, requestLength);
  EngineFree(reply, replySize);
  return ok;
}

// Takes ownership of request and frees it on every path, so it must come from the engine's
// allocator with exactly requestSize bytes, and the caller must not touch it afterwards.
bool AddLogEntry(const BYTE* entry, BYTE* status, DWORD* flag, DWORD* newRecord, BYTE* request,
                 WORD requestSize) {
  HealthEngineState* e = &g_HealthEngine;
  BYTE* reply = AllocateCleared(8);
  bool ok = false;
  // The entry's first word is its whole length including that word, since the copy below starts at
  // the word itself.
  const WORD entryLength = entry ? ReadU16(entry) : 0;
  // The entry must fit after the 5-byte head: a requestSize of 37 takes entries of up to 32 bytes.
  if (reply && request && entry && requestSize >= 5 && entryLength <= requestSize - 5) {
    memset(request, 0, requestSize);
    request[0] = 7;
    WriteU16(request + 1, entryLength);
    WriteU16(request + 3, 0);
    memcpy(request + 5, entry, entryLength);
    if (RomVariableCommand(e, request, static_cast<WORD>(5 + entryLength), reply, 8)) {
      *status = reply[1] == 1 ? 0 : reply[1];
      *flag = reply[1] == 1 ? 1 : 0;
      // Reply status 1 also counts as success and is reported as status 0 with flag 1. The reply
      // must carry exactly the 4 bytes of the new record's number.
      if (reply[1] != kRomStatusFailed && ReadU16(reply + 2) == 4) {
        *newRecord = ReadU32(reply + 4);
        ok = true;
        EngineEnter(e->tableLock);
        e->logChangeCount++;
        e->lastLogRecord = *newRecord;
        EngineLeave(e->tableLock);
      }
    }
  }
  EngineFree(reply, 8);
  EngineFree(request, requestSize);
  return ok;
}

// Unlike AddLogEntry, this leaves request with the caller. It needs 11 bytes there and room for
// kLogEntryMax bytes at destination.
bool ReadLogEntry(DWORD record, BYTE* destination, BYTE* status, DWORD* length, DWORD* value,
                  BYTE* request) {
  BYTE* reply = AllocateCleared(kLogReadReply);
  if (!reply) return false;
  memset(request, 0, 11);
  request[0] = 8;
  WriteU16(request + 1, 3);
  WriteU16(request + 3, 0);
  WriteU16(request + 5, 256);
  memcpy(request + 7, &record, 4);
  bool ok = false;
  *length = 0;
  if (RomVariableCommand(&g_HealthEngine, request, 11, reply, kLogReadReply)) {
    *status = reply[1];
    // This length covers the record number and the entry: a field of 36 means an entry of 32
    // bytes.
    const WORD field = ReadU16(reply + 2);
    // The entry must follow its 4-byte record number and fit the reply.
    if (*status == 0 && field >= 4 && field - 4 <= kLogEntryMax) {
      *length = field - 4u;
      memcpy(destination, reply + 8, *length);
      *value = ReadU32(reply + 4);
      ok = true;
    }
  }
  EngineFree(reply, kLogReadReply);
  return ok;
}

// The record starts with its own length word. The result is true only when the controller's status
// is 0 as well.
bool RepairLogEntry(HealthEngineState* engine, const BYTE* record, BYTE* status) {
  const WORD recordLength = ReadU16(record);
  if (recordLength > 0xFFFF - 4) return false;
  const WORD requestLength = static_cast<WORD>(recordLength + 4);
  BYTE* request = AllocateCleared(requestLength);
  BYTE reply[4] = {};
  bool ok = false;
  if (request) {
    request[0] = 9;
    WriteU16(request + 1, recordLength);
    memcpy(request + 3, record, recordLength);
    // The status is assigned only after the command completed, so on an earlier failure it keeps
    // the caller's value.
    ok = RomVariableCommand(engine, request, requestLength, reply, 4) && (*status = reply[1]) == 0;
    if (ok) {
      EngineEnter(engine->tableLock);
      engine->logChangeCount++;
      EngineLeave(engine->tableLock);
    }
  }
  EngineFree(request, requestLength);
  return ok;
}

// The caller supplies and keeps a request buffer of at least 4 bytes.
bool ClearLog(BYTE* status, BYTE* request) {
  HealthEngineState* e = &g_HealthEngine;
  memset(request, 0, 4);
  request[0] = 10;
  WriteU16(request + 1, 1);
  request[3] = 1;
  BYTE reply[5] = {};
  if (!RomVariableCommand(e, request, 4, reply, 5)) return false;
  *status = reply[1];
  if (*status != 0) return false;
  EngineEnter(e->tableLock);
  // The count goes up on a clear as well, so code that compares counts sees the change.
  e->logChangeCount++;
  e->lastLogRecord = 0;
  EngineLeave(e->tableLock);
  return true;
}

// The full length is stored even when fewer bytes are copied, which lets the reader notice a cut.
// With length 100, a limit of 40 in the request and a destinationSize of 32, the word says 100 and
// 30 bytes follow.
void StoreCountedReply(const BYTE* request, BYTE* destination, DWORD destinationSize, WORD length,
                       const BYTE* source) {
  // A smaller destination could not hold the length word, and the unsigned subtraction below would
  // wrap.
  if (destinationSize < 2) return;
  WriteU16(destination, length);
  DWORD copied = length;
  const WORD limit = ReadU16(request + 2);
  if (copied > limit) copied = limit;
  if (copied > destinationSize - 2) copied = destinationSize - 2;
  memcpy(destination + 2, source, copied);
}
