// Where the memory-protection module's status comes from: the system ROM's memory services or,
// on servers whose SMBIOS says so, requests on the memory-data channel.
#include <cstring>

#include "engine_calls.h"
#include "memory_protection_internal.h"

namespace {

constexpr DWORD kSignature = 0x24694352;
constexpr DWORD kRequestStatus = 1, kRequestBoard = 2, kRequestModule = 4;
constexpr DWORD kAll = 0xFFFFFFFF;
// Offsets of the header words set to all ones. In the 52-byte status request the word at 48 just
// fits, since 48 + 4 = 52.
constexpr int kAllWords[] = {48, 56, 64};
constexpr WORD kStatusRequestBytes = 52, kBoardRequestBytes = 112, kModuleRequestBytes = 124;
constexpr DWORD kStatusReplyBytes = 56, kBoardReplyBytes = 116, kModuleReplyBytes = 128;

void PutWord(BYTE* p, DWORD v) {
  memcpy(p, &v, 4);
}
DWORD Get32(const BYTE* p) {
  return ReadU32(p);
}

// The common header words; the status request (52 bytes) ends before the words at 56 and 64,
// which are left out of it rather than written past its end.
void Prepare(BYTE* request, WORD size, DWORD type) {
  PutWord(request + 8, kSignature);
  PutWord(request + 16, 1);
  PutWord(request + 24, 1);
  PutWord(request + 36, 1);
  PutWord(request + 28, type);
  for (const int at : kAllWords)
    if (at + 4 <= size) PutWord(request + at, kAll);
}

// One memory-data exchange; the reply counts only when its words at 16, 24 and 48 are set.
bool Exchange(BYTE* request, WORD requestBytes, BYTE* reply, DWORD replyBytes) {
  // Without the host's exchange callback channel mode has no source, and the caller sees a failed
  // read.
  if (!g_HealthEngineCallbacks.ExchangeMemoryData) return false;
  if (!g_HealthEngineCallbacks.ExchangeMemoryData(request, reply, requestBytes, replyBytes))
    return false;
  return Get32(reply + 16) && Get32(reply + 24) && Get32(reply + 48);
}

}  // namespace

// Common path for the ROM services. A missing callback, a failed call or a set carry flag returns
// false and leaves out untouched.
bool MemoryRomCall(BYTE subFunction, BYTE bl, BYTE bh, RomCallRegisters* out) {
  if (!g_HealthEngineCallbacks.RomCall) return false;
  RomCallRegisters r = {};
  // Function 2 goes in the second byte and the subfunction in the lowest: subfunction 22 gives
  // 0x0216. In ebx, bl 1 and bh 3 give 0x0301.
  r.eax = 0x0200u | subFunction;
  r.ebx = static_cast<DWORD>(bl | bh << 8);
  if (!g_HealthEngineCallbacks.RomCall(&r) || (r.carry & 1)) return false;
  *out = r;
  return true;
}

// Channel and ROM both deliver one status word, passed on unchanged; it is written only on
// success.
bool QuerySubsystemStatusSource(HealthEngineState* e, DWORD* status) {
  if (e->memory.channelMode) {
    BYTE request[kStatusRequestBytes] = {}, reply[kStatusReplyBytes] = {};
    Prepare(request, sizeof request, kRequestStatus);
    if (!Exchange(request, sizeof request, reply, sizeof reply)) return false;
    *status = Get32(reply + 52);
    return true;
  }
  RomCallRegisters r;
  if (!MemoryRomCall(3, 0, 0, &r)) return false;
  *status = r.eax;
  return true;
}

bool QueryBoardSource(HealthEngineState* e, BYTE board, MemoryBoardReply* out) {
  *out = {};
  if (e->memory.channelMode) {
    BYTE request[kBoardRequestBytes] = {}, reply[kBoardReplyBytes] = {};
    Prepare(request, sizeof request, kRequestBoard);
    PutWord(request + 72, kAll);
    PutWord(request + 80, board);
    if (!Exchange(request, sizeof request, reply, sizeof reply)) return false;
    const DWORD word = Get32(reply + 92);
    // Translates the channel's board word into the status codes used here: 0 and 2 stay, 3 becomes
    // 4, 4 becomes 5, and other values become 1.
    out->code = word == 0 ? 0 : word == 2 ? 2 : word == 3 ? 4 : word == 4 ? 5 : 1;
    // Code 2 counts as a fault even when the separate fault word is zero; the ROM branch below
    // applies the same rule.
    out->fault = Get32(reply + 100) != 0 || out->code == 2;
    out->removable = Get32(reply + 104) == 0 && Get32(reply + 108) == 0;
    // Only the channel names a redundancy group. On the ROM path hasGroup stays false from the
    // reset above, and group must not be used.
    out->hasGroup = true;
    out->group = Get32(reply + 112);
    return true;
  }
  RomCallRegisters r;
  if (!MemoryRomCall(4, board, 0, &r)) return false;
  const BYTE flags = static_cast<BYTE>(r.ebx);
  out->code = r.eax;
  out->fault = (flags & 0x02) || out->code == 2;
  // Removable only when neither bit 2 nor bit 3 is set, matching the channel's two words that must
  // both be zero.
  out->removable = !(flags & 0x0C);
  return true;
}

bool QueryDimmSource(HealthEngineState* e, BYTE board, BYTE module, MemoryDimmStatus* out) {
  *out = {};
  if (e->memory.channelMode) {
    BYTE request[kModuleRequestBytes] = {}, reply[kModuleReplyBytes] = {};
    Prepare(request, sizeof request, kRequestModule);
    // With processor boards the number goes in the word at 72 and the one at 80 stays zero.
    // Otherwise 72 is all ones and the board goes to 80.
    if (e->memory.processorBoards) {
      PutWord(request + 72, board);
    } else {
      PutWord(request + 72, kAll);
      PutWord(request + 80, board);
    }
    PutWord(request + 88, module);
    if (!Exchange(request, sizeof request, reply, sizeof reply)) return false;
    out->present = Get32(reply + 100);
    out->a = Get32(reply + 104);
    out->b = Get32(reply + 108);
    out->c = Get32(reply + 112);
    out->d = reply[116];
    out->e = reply[124];
    out->f = reply[120];
    return true;
  }
  RomCallRegisters r;
  if (!MemoryRomCall(22, board, module, &r)) return false;
  // The low byte packs the flags, and bit 1 wins over bit 2 for a. With 0x0B, present, a and b are
  // 1 and c is 0.
  const BYTE al = static_cast<BYTE>(r.eax);
  out->present = al & 0x01;
  out->a = (al & 0x02) ? 1 : (al & 0x04) ? 2 : 0;
  out->b = (al & 0x08) ? 1 : 0;
  out->c = (al & 0x10) ? 1 : 0;
  // ebx carries three values: 0x00051203 gives d = 3, e = 2 (only the low four bits of 0x12) and f
  // = 5.
  out->d = static_cast<BYTE>(r.ebx);
  out->e = static_cast<BYTE>((r.ebx >> 8) & 0x0F);
  out->f = static_cast<BYTE>(r.ebx >> 16);
  return true;
}
