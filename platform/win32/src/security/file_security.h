// Security of the machine's files and folders.
//
// A file or folder carries a DACL only when one was given to it (CreateFile, CreateDirectory,
// SetSecurityInfo, SetNamedSecurityInfo). Those DACLs live in a table in the machine's state
// (state/files/security.txt: one line per object, its full Windows path folded to upper case,
// its flags and its ACL in hexadecimal), so that every process of the machine sees them; the
// file operations of the layer keep the table in step when they delete or rename an object.
// What applies to an object is worked out when it is used: its own entries and, unless they are
// protected, the inheritable entries of the folders above it. An object to which no DACL applies
// may be used by everyone, as on a file system without security.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "aclapi.h"
#include "security/acl_entries.h"

namespace winplat::filesec {

// The DACL an object carries itself.
struct StoredDacl {
  bool is_protected = false;  // the folders' inheritable entries do not apply
  bool is_null = false;       // everyone may do everything
  std::vector<AceEntry> entries;
};

// The DACL that applies: the object's explicit entries, then the inherited ones (INHERITED_ACE).
struct AppliedDacl {
  bool is_protected = false;
  std::vector<AceEntry> entries;
};

// Keys of the table: the full Windows path, folded, without a trailing backslash (a drive's root
// keeps its own).
std::string KeyOf(const std::u16string& windows_path);

// What applies to an object; nullopt when no DACL does.
std::optional<AppliedDacl> AppliedTo(const std::u16string& windows_path, bool container);

// Access checks for the calling process: ERROR_SUCCESS or ERROR_ACCESS_DENIED.
// DELETE is also granted by FILE_DELETE_CHILD on the object's folder. With MAXIMUM_ALLOWED,
// *granted (when given) receives what the caller may do.
DWORD CheckAccess(const std::u16string& windows_path, bool container, ACCESS_MASK desired,
                  ACCESS_MASK* granted = nullptr);
// Creating a file (FILE_ADD_FILE) or a folder (FILE_ADD_SUBDIRECTORY) in the object's folder.
DWORD CheckCreate(const std::u16string& windows_path, bool container);

// The DACL that a caller's SECURITY_ATTRIBUTES give a new object: nullopt when they give none.
// ERROR_INVALID_SECURITY_DESCR or ERROR_INVALID_ACL for a descriptor that does not hold together.
DWORD DaclOfAttributes(const SECURITY_ATTRIBUTES* attributes, std::optional<StoredDacl>* dacl);
// The DACL that a caller gives SetSecurityInfo: entries marked inherited are dropped unless the
// DACL is protected, when they become explicit. ERROR_INVALID_ACL for a bad ACL.
DWORD DaclOfCaller(const ACL* acl, bool is_protected, StoredDacl* dacl);

// Records the object's DACL (replacing what it had).
DWORD Store(const std::u16string& windows_path, const StoredDacl& dacl);
// Records the DACL, then runs `create` under the table's lock, so that no other process sees the
// new object without its DACL; the record is taken back when `create` fails (its Win32 error).
DWORD CreateWithDacl(const std::u16string& windows_path, const StoredDacl& dacl,
                     const std::function<DWORD()>& create);
// The object was deleted: its record, and those of what a folder held, go.
void Forget(const std::u16string& windows_path);
// The object was renamed: its record, and those of what a folder holds, follow it.
void Rename(const std::u16string& from, const std::u16string& to);

}  // namespace winplat::filesec

namespace winplat::filesec {

// SetSecurityInfo on a file handle: the handle must have been opened with WRITE_DAC.
DWORD SetByHandle(HANDLE handle, SECURITY_INFORMATION info, const ACL* dacl);

}  // namespace winplat::filesec
