// SIDs: allocation, comparison and copying.
#include <cstdlib>
#include <cstring>

#include "core/platform_internal.h"
#include "security/security_internal.h"

namespace winplat {

// Lays out the binary SID: revision, count, a six-byte authority stored high byte first, then
// 4-byte sub-authorities. A one-byte authority therefore lands in byte 7, the last of the six.
SidBytes MakeSid(uint8_t authority, std::initializer_list<DWORD> sub_authorities) {
  SidBytes bytes(8 + 4 * sub_authorities.size());
  bytes[0] = SID_REVISION;
  bytes[1] = static_cast<uint8_t>(sub_authorities.size());
  bytes[7] = authority;
  size_t offset = 8;
  for (DWORD sub : sub_authorities) {
    std::memcpy(&bytes[offset], &sub, 4);
    offset += 4;
  }
  return bytes;
}

// Reads just the two header bytes, so the caller must still pass memory as long as the count in
// byte 1 implies.
bool SidIsValid(const void* sid) {
  if (!sid) return false;
  auto* bytes = static_cast<const uint8_t*>(sid);
  return bytes[0] == SID_REVISION && bytes[1] <= SID_MAX_SUB_AUTHORITIES;
}

// Five sub-authorities give 8 + 4 * 5 = 28 bytes. The count is read unchecked, so test SidIsValid
// first.
DWORD SidLength(const void* sid) {
  return 8 + 4 * static_cast<const uint8_t*>(sid)[1];
}

bool SidEquals(const void* a, const void* b) {
  return SidIsValid(a) && SidIsValid(b) && SidLength(a) == SidLength(b) &&
         std::memcmp(a, b, SidLength(a)) == 0;
}

}  // namespace winplat

using namespace winplat;

// Builds the SID in a calloc block that the caller owns and gives back through FreeSid.
// Sub-authorities past the count are ignored.
BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE sub_authority_count,
                              DWORD sub_authority0, DWORD sub_authority1, DWORD sub_authority2,
                              DWORD sub_authority3, DWORD sub_authority4, DWORD sub_authority5,
                              DWORD sub_authority6, DWORD sub_authority7, PSID* sid) {
  WINPLAT_FAULT_POINT("AllocateAndInitializeSid", FALSE);
  if (!authority || !sid || sub_authority_count > 8) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD subs[8] = {sub_authority0, sub_authority1, sub_authority2, sub_authority3,
                         sub_authority4, sub_authority5, sub_authority6, sub_authority7};
  auto* bytes = static_cast<uint8_t*>(std::calloc(1, 8 + 4 * sub_authority_count));
  if (!bytes) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  bytes[0] = SID_REVISION;
  bytes[1] = sub_authority_count;
  std::memcpy(bytes + 2, authority->Value, 6);
  std::memcpy(bytes + 8, subs, 4 * sub_authority_count);
  *sid = bytes;
  return TRUE;
}

PVOID FreeSid(PSID sid) {
  std::free(sid);
  return nullptr;
}

BOOL EqualSid(PSID sid1, PSID sid2) {
  WINPLAT_FAULT_POINT("EqualSid", FALSE);
  if (!SidIsValid(sid1) || !SidIsValid(sid2)) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  // Cleared so that a FALSE for two different valid SIDs can be told from the ERROR_INVALID_SID
  // failure.
  SetLastError(ERROR_SUCCESS);
  return SidEquals(sid1, sid2) ? TRUE : FALSE;
}

BOOL IsValidSid(PSID sid) {
  return SidIsValid(sid) ? TRUE : FALSE;
}

// Gives 0 for a null or malformed SID and leaves the last error alone.
DWORD GetLengthSid(PSID sid) {
  return SidIsValid(sid) ? SidLength(sid) : 0;
}

BOOL CopySid(DWORD destination_length, PSID destination, PSID source) {
  WINPLAT_FAULT_POINT("CopySid", FALSE);
  if (!SidIsValid(source)) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  DWORD length = SidLength(source);
  if (!destination || destination_length < length) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // The ranges may overlap, which memcpy would not allow.
  std::memmove(destination, source, length);
  return TRUE;
}
