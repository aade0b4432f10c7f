/*
 * Asks Windows for a path's DACL and copies its entries into vectors of their own, so that the
 * result outlives the security descriptor.
 */
#include "winplat/testing/file_dacl.h"

#include <aclapi.h>

#include <cstring>

namespace simtest {

std::vector<DaclEntry> DaclEntries(const ACL* acl) {
  std::vector<DaclEntry> entries;
  const BYTE* base = reinterpret_cast<const BYTE*>(acl);
  size_t at = 8;
  for (WORD i = 0; i < acl->AceCount; ++i) {
    WORD size;
    std::memcpy(&size, base + at + 2, 2);
    DaclEntry e;
    e.type = base[at];
    e.flags = base[at + 1];
    std::memcpy(&e.mask, base + at + 4, 4);
    // The SID's length follows from its sub-authority count: two give 8 + 4 * 2 = 16 bytes, from
    // at + 8 up to at + 24.
    e.sid.assign(base + at + 8, base + at + 8 + 8 + 4 * base[at + 9]);
    entries.push_back(e);
    at += size;
  }
  return entries;
}

FileDacl ReadFileDacl(const WCHAR* path) {
  FileDacl d;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  d.error = GetNamedSecurityInfoW(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  &dacl, nullptr, &sd);
  if (d.error != ERROR_SUCCESS) return d;
  DWORD revision = 0;
  GetSecurityDescriptorControl(sd, &d.control, &revision);
  d.null_dacl = dacl == nullptr;
  if (dacl != nullptr) d.entries = DaclEntries(dacl);
  // The ACL lies inside this descriptor, so it may be freed only after the entries are copied.
  LocalFree(sd);
  return d;
}

}  // namespace simtest
