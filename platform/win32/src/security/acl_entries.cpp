// Reading and writing the binary form of ACLs.
#include "security/acl_entries.h"

#include <cstddef>
#include <cstring>

namespace winplat {

namespace {

constexpr size_t kSidOffset = offsetof(ACCESS_ALLOWED_ACE, SidStart);

// Size of the entry in an ACL, rounded up to four bytes: a 16-byte SID gives 24. BuildAcl uses it
// both to size the block and to place entries, so the two agree.
size_t AceSize(const AceEntry& entry) {
  return (kSidOffset + entry.sid.size() + 3) & ~size_t{3};
}

}  // namespace

// Strict, unlike a walk that keeps what it can: one bad entry fails the whole ACL. After false,
// *entries may still hold the entries read before the bad one.
bool ParseAcl(const ACL* acl, std::vector<AceEntry>* entries) {
  entries->clear();
  if (acl == nullptr) return false;
  if (acl->AclRevision != ACL_REVISION && acl->AclRevision != ACL_REVISION_DS) return false;
  if (acl->AclSize < sizeof(ACL)) return false;
  const BYTE* base = reinterpret_cast<const BYTE*>(acl);
  size_t at = sizeof(ACL);
  for (WORD i = 0; i < acl->AceCount; ++i) {
    // The header has to lie inside the ACL before its size can be read.
    if (at + sizeof(ACE_HEADER) > acl->AclSize) return false;
    ACE_HEADER header;
    std::memcpy(&header, base + at, sizeof(header));
    // Ensures at least eight bytes of SID are there before SidIsValid and SidLength look at them.
    if (header.AceSize < kSidOffset + 8 || at + header.AceSize > acl->AclSize) return false;
    if (header.AceType != ACCESS_ALLOWED_ACE_TYPE && header.AceType != ACCESS_DENIED_ACE_TYPE)
      return false;
    const BYTE* sid = base + at + kSidOffset;
    const size_t room = header.AceSize - kSidOffset;
    // The SID states its own length, which must fit in what the entry has left.
    if (!SidIsValid(sid) || SidLength(sid) > room) return false;
    AceEntry entry;
    entry.type = header.AceType;
    entry.flags = header.AceFlags;
    std::memcpy(&entry.mask, base + at + sizeof(ACE_HEADER), sizeof(entry.mask));
    // Takes the SID's own length, so padding or extra bytes in the entry are dropped.
    entry.sid.assign(sid, sid + SidLength(sid));
    entries->push_back(std::move(entry));
    at += header.AceSize;
  }
  return true;
}

std::vector<BYTE> BuildAcl(const std::vector<AceEntry>& entries) {
  // An ACL's size is 16 bits: entries past that (never met in practice) are left out.
  size_t size = sizeof(ACL);
  size_t count = 0;
  // 0xFFFC is the largest multiple of four that fits in 16 bits. It stops at the first entry that
  // does not fit, so the result is a prefix in the original order.
  for (; count < entries.size() && size + AceSize(entries[count]) <= 0xFFFC; ++count)
    size += AceSize(entries[count]);
  std::vector<BYTE> block(size, 0);
  // Records `count`, not entries.size(), so the header matches what is written.
  ACL header = {ACL_REVISION, 0, static_cast<WORD>(size), static_cast<WORD>(count), 0};
  std::memcpy(block.data(), &header, sizeof(header));
  size_t at = sizeof(ACL);
  for (size_t i = 0; i < count; ++i) {
    const AceEntry& e = entries[i];
    const size_t ace_size = AceSize(e);
    ACE_HEADER ace = {e.type, e.flags, static_cast<WORD>(ace_size)};
    std::memcpy(&block[at], &ace, sizeof(ace));
    std::memcpy(&block[at + sizeof(ace)], &e.mask, sizeof(e.mask));
    std::memcpy(&block[at + kSidOffset], e.sid.data(), e.sid.size());
    at += ace_size;
  }
  return block;
}

}  // namespace winplat
