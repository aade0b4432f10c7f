// The entries of access-control lists as the layer keeps them, and their binary form.
#pragma once
#include <vector>

#include "security/security_internal.h"

namespace winplat {

struct AceEntry {
  BYTE type = ACCESS_ALLOWED_ACE_TYPE;
  BYTE flags = 0;
  ACCESS_MASK mask = 0;
  SidBytes sid;
};

// The allowed and denied entries of a caller's ACL; false when its revision, size, an entry's
// size or type, or an entry's SID does not hold together.
bool ParseAcl(const ACL* acl, std::vector<AceEntry>* entries);
// The ACL of these entries (revision ACL_REVISION), each entry padded to four bytes.
std::vector<BYTE> BuildAcl(const std::vector<AceEntry>& entries);

}  // namespace winplat
