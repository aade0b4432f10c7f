// Which DACL applies to a file or folder, and what the calling process may do with it.
#include <optional>

#include "files/io_object.h"
#include "security/file_security.h"
#include "security/file_security_table.h"
#include "security/security_descriptor.h"
#include "sim/machine/identity.h"

namespace winplat::filesec {

namespace {

// The key of the folder that holds the object; nullopt for a drive's root.
std::optional<std::string> ParentKey(const std::string& key) {
  size_t slash = key.rfind('\\');
  if (slash == std::string::npos || key.size() <= 3) return std::nullopt;
  if (slash == 2) return key.substr(0, 3);  // "C:\"
  return key.substr(0, slash);
}

// The entries a child takes from its folder's applied DACL.
std::vector<AceEntry> Inherit(const std::vector<AceEntry>& folder, bool container) {
  std::vector<AceEntry> inherited;
  for (const AceEntry& e : folder) {
    AceEntry child = e;
    const bool no_propagate = (e.flags & NO_PROPAGATE_INHERIT_ACE) != 0;
    if (container && (e.flags & CONTAINER_INHERIT_ACE)) {
      child.flags = no_propagate ? 0 : e.flags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    } else if (container && (e.flags & OBJECT_INHERIT_ACE) && !no_propagate) {
      // Passed on to the files below, applying to this folder not at all.
      child.flags = OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE;
    } else if (!container && (e.flags & OBJECT_INHERIT_ACE)) {
      child.flags = 0;
    } else {
      continue;
    }
    child.flags |= INHERITED_ACE;
    inherited.push_back(std::move(child));
  }
  return inherited;
}

std::optional<AppliedDacl> Applied(const Table& table, const std::string& key, bool container) {
  auto own = table.find(key);
  if (own != table.end() && own->second.is_protected) {
    if (own->second.is_null) return std::nullopt;
    return AppliedDacl{true, own->second.entries};
  }
  std::vector<AceEntry> inherited;
  if (auto parent = ParentKey(key)) {
    if (auto above = Applied(table, *parent, true)) inherited = Inherit(above->entries, container);
  }
  if (own != table.end()) {
    if (own->second.is_null) return std::nullopt;
    AppliedDacl applied{false, own->second.entries};
    applied.entries.insert(applied.entries.end(), inherited.begin(), inherited.end());
    return applied;
  }
  // A folder that passes nothing down leaves its contents as they would be without it.
  if (inherited.empty()) return std::nullopt;
  return AppliedDacl{false, std::move(inherited)};
}

// Deny entries also match groups that the token holds for deny only.
bool MatchesForDeny(sim::Account account, const SidBytes& sid) {
  if (SidEquals(UserSid(account).data(), sid.data())) return true;
  for (const auto& group : TokenGroupsOf(account))
    if (SidEquals(group.sid.data(), sid.data())) return true;
  return false;
}

ACCESS_MASK DaclGranted(const AppliedDacl& dacl, sim::Account account) {
  ACCESS_MASK granted = 0, denied = 0;
  for (const AceEntry& e : dacl.entries) {
    if (e.flags & INHERIT_ONLY_ACE) continue;
    const ACCESS_MASK mask = MapFileAccess(e.mask & ~static_cast<ACCESS_MASK>(MAXIMUM_ALLOWED));
    if (e.type == ACCESS_ALLOWED_ACE_TYPE && AccountHasSid(account, e.sid.data()))
      granted |= mask & ~denied;
    else if (e.type == ACCESS_DENIED_ACE_TYPE && MatchesForDeny(account, e.sid))
      denied |= mask & ~granted;
  }
  // Administrators own what they create and may always read and change its DACL.
  if (account == sim::Account::kSystem || account == sim::Account::kAdministrator)
    granted |= READ_CONTROL | WRITE_DAC;
  return granted;
}

}  // namespace

std::optional<AppliedDacl> AppliedTo(const std::u16string& windows_path, bool container) {
  if (!TableExists()) return std::nullopt;
  return Applied(LoadTable(), KeyOf(windows_path), container);
}

DWORD CheckAccess(const std::u16string& windows_path, bool container, ACCESS_MASK desired,
                  ACCESS_MASK* granted_out) {
  const bool maximum = (desired & MAXIMUM_ALLOWED) != 0;
  ACCESS_MASK required = MapFileAccess(desired & ~static_cast<ACCESS_MASK>(MAXIMUM_ALLOWED));
  if (granted_out) *granted_out = MapFileAccess(desired);
  if (!TableExists()) return ERROR_SUCCESS;
  const Table table = LoadTable();
  const std::string key = KeyOf(windows_path);
  auto dacl = Applied(table, key, container);
  if (!dacl) return ERROR_SUCCESS;
  const sim::Account account = sim::Identity::Current();
  ACCESS_MASK granted = DaclGranted(*dacl, account);
  // A folder's DACL that grants deleting its children grants deleting this one; a folder without
  // a DACL (a drive's root) does not overrule the object's own.
  if ((required & DELETE) && !(granted & DELETE)) {
    auto parent = ParentKey(key);
    auto folder = parent ? Applied(table, *parent, true) : std::nullopt;
    if (folder && (DaclGranted(*folder, account) & FILE_DELETE_CHILD)) granted |= DELETE;
  }
  if ((required & ~granted) != 0) return ERROR_ACCESS_DENIED;
  if (maximum && granted == 0) return ERROR_ACCESS_DENIED;
  if (granted_out) *granted_out = maximum ? (granted | required) : required;
  return ERROR_SUCCESS;
}

DWORD CheckCreate(const std::u16string& windows_path, bool container) {
  if (!TableExists()) return ERROR_SUCCESS;
  const Table table = LoadTable();
  auto parent = ParentKey(KeyOf(windows_path));
  if (!parent) return ERROR_SUCCESS;
  auto folder = Applied(table, *parent, true);
  if (!folder) return ERROR_SUCCESS;
  const ACCESS_MASK needed = container ? FILE_ADD_SUBDIRECTORY : FILE_ADD_FILE;
  return (DaclGranted(*folder, sim::Identity::Current()) & needed) ? ERROR_SUCCESS
                                                                   : ERROR_ACCESS_DENIED;
}

DWORD DaclOfCaller(const ACL* acl, bool is_protected, StoredDacl* dacl) {
  *dacl = StoredDacl{};
  dacl->is_protected = is_protected;
  if (acl == nullptr) {
    dacl->is_null = true;
    return ERROR_SUCCESS;
  }
  std::vector<AceEntry> entries;
  if (!ParseAcl(acl, &entries)) return ERROR_INVALID_ACL;
  for (AceEntry& e : entries) {
    if (e.flags & INHERITED_ACE) {
      if (!is_protected) continue;
      e.flags &= static_cast<BYTE>(~INHERITED_ACE);
    }
    dacl->entries.push_back(std::move(e));
  }
  return ERROR_SUCCESS;
}

DWORD DaclOfAttributes(const SECURITY_ATTRIBUTES* attributes, std::optional<StoredDacl>* dacl) {
  dacl->reset();
  if (attributes == nullptr || attributes->lpSecurityDescriptor == nullptr) return ERROR_SUCCESS;
  DescriptorView view;
  if (!ReadDescriptor(attributes->lpSecurityDescriptor, &view)) return ERROR_INVALID_SECURITY_DESCR;
  if (!view.dacl_present) return ERROR_SUCCESS;
  StoredDacl stored;
  if (DWORD error = DaclOfCaller(view.dacl, (view.control & SE_DACL_PROTECTED) != 0, &stored))
    return error;
  *dacl = std::move(stored);
  return ERROR_SUCCESS;
}

}  // namespace winplat::filesec
