// SetEntriesInAcl and SetSecurityInfo (aclapi.h).
#include <cstring>
#include <vector>

#include "aclapi.h"
#include "core/platform_internal.h"
#include "registry/registry_keys.h"
#include "registry/registry_protection.h"
#include "security/file_security.h"
#include "sim/machine/identity.h"

namespace {

// Owns its SID bytes, so it stays usable after the ACL it was read from is gone. The SID may carry
// the entry's padding at its end.
struct AclEntryCopy {
  BYTE type;
  BYTE flags;
  ACCESS_MASK mask;
  std::vector<BYTE> sid;
};

// Walks a caller's ACL leniently: it stops at the first entry that does not fit and returns those
// before it. A null ACL gives an empty list, and no error is reported.
std::vector<AclEntryCopy> EntriesOf(const ACL* acl) {
  std::vector<AclEntryCopy> entries;
  if (acl == nullptr) return entries;
  const BYTE* base = reinterpret_cast<const BYTE*>(acl);
  size_t at = sizeof(ACL);
  for (WORD i = 0; i < acl->AceCount && at + sizeof(ACCESS_ALLOWED_ACE) <= acl->AclSize; ++i) {
    ACCESS_ALLOWED_ACE ace;
    std::memcpy(&ace, base + at, sizeof(ace));
    // A size under 8 would make sid_length below wrap around to a huge value, and one past AclSize
    // would read beyond the ACL.
    if (ace.Header.AceSize < sizeof(ACCESS_ALLOWED_ACE) || at + ace.Header.AceSize > acl->AclSize)
      break;
    const BYTE* sid = base + at + offsetof(ACCESS_ALLOWED_ACE, SidStart);
    // Everything after the mask counts as SID: an entry of 24 bytes gives 24 - 8 = 16.
    size_t sid_length = ace.Header.AceSize - offsetof(ACCESS_ALLOWED_ACE, SidStart);
    entries.push_back({ace.Header.AceType, ace.Header.AceFlags, ace.Mask,
                       std::vector<BYTE>(sid, sid + sid_length)});
    at += ace.Header.AceSize;
  }
  return entries;
}

// Compares only the leading bytes, since EntriesOf may leave padding after the SID.
bool IsAdministratorsSid(const std::vector<BYTE>& sid) {
  static const BYTE kAdministrators[] = {1, 2, 0, 0, 0, 0, 0, 5, 0x20, 0, 0, 0, 0x20, 2, 0, 0};
  return sid.size() >= sizeof(kAdministrators) &&
         std::memcmp(sid.data(), kAdministrators, sizeof(kAdministrators)) == 0;
}

}  // namespace

// Builds a new ACL with the explicit entries ahead of those of OldAcl. *NewAcl is null on every
// failure past the first argument check.
DWORD SetEntriesInAclW(ULONG cCountOfExplicitEntries, PEXPLICIT_ACCESSW pListOfExplicitEntries,
                       PACL OldAcl, PACL* NewAcl) {
  if (auto injected = sim::CheckFault("SetEntriesInAclW")) return *injected;
  if (NewAcl == nullptr || (cCountOfExplicitEntries != 0 && pListOfExplicitEntries == nullptr))
    return ERROR_INVALID_PARAMETER;
  *NewAcl = nullptr;
  std::vector<AclEntryCopy> entries;
  for (ULONG i = 0; i < cCountOfExplicitEntries; ++i) {
    const EXPLICIT_ACCESSW& e = pListOfExplicitEntries[i];
    if (e.Trustee.TrusteeForm != TRUSTEE_IS_SID || !IsValidSid(e.Trustee.ptstrName))
      return ERROR_INVALID_PARAMETER;
    const BYTE* sid = reinterpret_cast<const BYTE*>(e.Trustee.ptstrName);
    std::vector<BYTE> copy(sid, sid + GetLengthSid(e.Trustee.ptstrName));
    BYTE flags = static_cast<BYTE>(e.grfInheritance & 0x1F);
    // Denials go to the very front so that they are met before the new grants. Grant A, deny B,
    // deny C ends up as C, B, A.
    if (e.grfAccessMode == DENY_ACCESS)
      entries.insert(entries.begin(),
                     {ACCESS_DENIED_ACE_TYPE, flags, e.grfAccessPermissions, copy});
    else if (e.grfAccessMode == GRANT_ACCESS || e.grfAccessMode == SET_ACCESS)
      entries.push_back({ACCESS_ALLOWED_ACE_TYPE, flags, e.grfAccessPermissions, copy});
  }
  for (AclEntryCopy& old : EntriesOf(OldAcl)) entries.push_back(std::move(old));
  size_t size = sizeof(ACL);
  // Each entry is rounded up to four bytes: a 12-byte SID gives 8 + 12 = 20, a 13-byte one 21
  // rounded to 24. The writing loop below must use the same formula or it would overrun the block.
  for (const AclEntryCopy& e : entries)
    size += (offsetof(ACCESS_ALLOWED_ACE, SidStart) + e.sid.size() + 3) & ~size_t{3};
  // AclSize is a 16-bit field, so a larger total could not be recorded.
  if (size > 0xFFFF) return ERROR_INVALID_PARAMETER;
  // Zero-filled, so padding after a SID is zero. The block passes to the caller, who releases it
  // with LocalFree.
  BYTE* block = static_cast<BYTE*>(LocalAlloc(LMEM_ZEROINIT, size));
  if (block == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  ACL header = {ACL_REVISION, 0, static_cast<WORD>(size), static_cast<WORD>(entries.size()), 0};
  std::memcpy(block, &header, sizeof(header));
  size_t at = sizeof(ACL);
  for (const AclEntryCopy& e : entries) {
    size_t ace_size = (offsetof(ACCESS_ALLOWED_ACE, SidStart) + e.sid.size() + 3) & ~size_t{3};
    ACCESS_ALLOWED_ACE ace = {{e.type, e.flags, static_cast<WORD>(ace_size)}, e.mask, 0};
    // Copies just the header and mask; the SID then starts in the place of the SidStart field.
    std::memcpy(block + at, &ace, offsetof(ACCESS_ALLOWED_ACE, SidStart));
    std::memcpy(block + at + offsetof(ACCESS_ALLOWED_ACE, SidStart), e.sid.data(), e.sid.size());
    at += ace_size;
  }
  *NewAcl = reinterpret_cast<PACL>(block);
  return ERROR_SUCCESS;
}

DWORD SetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE ObjectType, SECURITY_INFORMATION SecurityInfo,
                      PSID, PSID, PACL pDacl, PACL) {
  if (auto injected = sim::CheckFault("SetSecurityInfo")) return *injected;
  if (ObjectType == SE_FILE_OBJECT)
    return winplat::filesec::SetByHandle(handle, SecurityInfo, pDacl);
  // The comparison is exact: a request that combines the DACL with other information is refused
  // too.
  if (ObjectType != SE_REGISTRY_KEY || SecurityInfo != DACL_SECURITY_INFORMATION)
    return ERROR_NOT_SUPPORTED;
  winplat::reg::OpenedKey key;
  if (LONG rc = winplat::reg::ResolveKey(reinterpret_cast<HKEY>(handle), &key))
    return static_cast<DWORD>(rc);
  // Two conditions, both needed: the handle was opened with WRITE_DAC, and the process runs as an
  // administrator.
  if ((key.access & WRITE_DAC) == 0 || !sim::Identity::IsAdministrator())
    return ERROR_ACCESS_DENIED;
  // For registry keys the DACL itself is not stored. What counts is an allow entry giving
  // Administrators full control, which lifts the key's deletion protection; other entries, or a
  // null DACL, change nothing and still succeed. GENERIC_ALL is tested separately because masks
  // are not mapped to key rights here.
  for (const AclEntryCopy& e : EntriesOf(pDacl)) {
    if (e.type == ACCESS_ALLOWED_ACE_TYPE && IsAdministratorsSid(e.sid) &&
        ((e.mask & KEY_ALL_ACCESS) == KEY_ALL_ACCESS || (e.mask & GENERIC_ALL))) {
      winplat::reg::GrantAdministrators(key.ref.path);
    }
  }
  return ERROR_SUCCESS;
}
