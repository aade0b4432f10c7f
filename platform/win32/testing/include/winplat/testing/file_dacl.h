// Reads back the DACL that applies to a file or folder of the simulated machine, entry by entry as
// it lies in the ACL, so that tests compare what a program set with the figures they expect.
#pragma once
#include <windows.h>

#include <vector>

namespace simtest {

// One access control entry: header type and flags, access mask and the SID's bytes.
struct DaclEntry {
  BYTE type = 0;
  BYTE flags = 0;
  DWORD mask = 0;
  std::vector<BYTE> sid;
  bool operator==(const DaclEntry&) const = default;
};

struct FileDacl {
  DWORD error = 0;  // of GetNamedSecurityInfoW
  WORD control = 0;
  bool null_dacl = false;
  std::vector<DaclEntry> entries;

  bool Protected() const { return (control & 0x1000) != 0; }  // SE_DACL_PROTECTED
  // The entries that apply; -1 where no DACL applies or it could not be read.
  int EntryCount() const { return error != 0 || null_dacl ? -1 : static_cast<int>(entries.size()); }
};

// The entries of an ACL, walked by their own sizes (8-byte ACL header; each entry: type, flags,
// size, mask, then the SID: revision, count, 6-byte authority, 4 bytes a sub-authority).
std::vector<DaclEntry> DaclEntries(const ACL* acl);

FileDacl ReadFileDacl(const WCHAR* path);

}  // namespace simtest
