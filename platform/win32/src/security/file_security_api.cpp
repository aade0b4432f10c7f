// SetNamedSecurityInfo, GetNamedSecurityInfo and SetSecurityInfo on files and folders.
#include <sys/stat.h>

#include <cstring>

#include "aclapi.h"
#include "core/platform_internal.h"
#include "files/io_object.h"
#include "files/paths.h"
#include "security/file_security.h"
#include "security/file_security_table.h"

namespace winplat::filesec {

namespace {

constexpr SECURITY_INFORMATION kDaclRequests = DACL_SECURITY_INFORMATION |
                                               PROTECTED_DACL_SECURITY_INFORMATION |
                                               UNPROTECTED_DACL_SECURITY_INFORMATION;

// The object a name gives: its full Windows path and whether it is a folder.
DWORD Locate(const WCHAR* name, std::u16string* windows_path, bool* container) {
  if (name == nullptr || *name == 0) return ERROR_INVALID_PARAMETER;
  ResolvedPath path;
  if (DWORD error = ResolvePath(name, &path)) return error;
  struct stat st;
  if (::stat(path.host.c_str(), &st) != 0) return MissingError(path.host);
  *windows_path = path.windows;
  *container = S_ISDIR(st.st_mode);
  return ERROR_SUCCESS;
}

DWORD CheckSetRequest(SECURITY_INFORMATION info) {
  if (!(info & DACL_SECURITY_INFORMATION) || (info & ~kDaclRequests)) return ERROR_NOT_SUPPORTED;
  if ((info & PROTECTED_DACL_SECURITY_INFORMATION) &&
      (info & UNPROTECTED_DACL_SECURITY_INFORMATION))
    return ERROR_INVALID_PARAMETER;
  return ERROR_SUCCESS;
}

// Stores the caller's DACL; without either protection flag the object keeps its protection.
DWORD SetDacl(const std::u16string& windows_path, SECURITY_INFORMATION info, const ACL* acl) {
  bool is_protected = false;
  if (info & PROTECTED_DACL_SECURITY_INFORMATION) {
    is_protected = true;
  } else if (!(info & UNPROTECTED_DACL_SECURITY_INFORMATION) && TableExists()) {
    const Table table = LoadTable();
    auto own = table.find(KeyOf(windows_path));
    is_protected = own != table.end() && own->second.is_protected;
  }
  StoredDacl dacl;
  if (DWORD error = DaclOfCaller(acl, is_protected, &dacl)) return error;
  return Store(windows_path, dacl);
}

}  // namespace

DWORD SetByHandle(HANDLE handle, SECURITY_INFORMATION info, const ACL* dacl) {
  auto file = LookupHandleAs<FileObject>(handle);
  if (!file) return ERROR_INVALID_HANDLE;
  if (DWORD error = CheckSetRequest(info)) return error;
  if (!(file->access() & WRITE_DAC)) return ERROR_ACCESS_DENIED;
  return SetDacl(file->windows_path(), info, dacl);
}

}  // namespace winplat::filesec

using namespace winplat::filesec;

DWORD SetNamedSecurityInfoW(LPWSTR pObjectName, SE_OBJECT_TYPE ObjectType,
                            SECURITY_INFORMATION SecurityInfo, PSID, PSID, PACL pDacl, PACL) {
  if (auto injected = sim::CheckFault("SetNamedSecurityInfoW")) return *injected;
  if (pObjectName == nullptr) return ERROR_INVALID_PARAMETER;
  if (ObjectType != SE_FILE_OBJECT) return ERROR_NOT_SUPPORTED;
  if (DWORD error = CheckSetRequest(SecurityInfo)) return error;
  std::u16string windows_path;
  bool container = false;
  if (DWORD error = Locate(pObjectName, &windows_path, &container)) return error;
  if (DWORD error = CheckAccess(windows_path, container, WRITE_DAC)) return error;
  return SetDacl(windows_path, SecurityInfo, pDacl);
}

DWORD GetNamedSecurityInfoW(LPCWSTR pObjectName, SE_OBJECT_TYPE ObjectType,
                            SECURITY_INFORMATION SecurityInfo, PSID* ppsidOwner, PSID* ppsidGroup,
                            PACL* ppDacl, PACL* ppSacl,
                            PSECURITY_DESCRIPTOR* ppSecurityDescriptor) {
  if (auto injected = sim::CheckFault("GetNamedSecurityInfoW")) return *injected;
  for (PSID* sid : {ppsidOwner, ppsidGroup})
    if (sid) *sid = nullptr;
  if (ppDacl) *ppDacl = nullptr;
  if (ppSacl) *ppSacl = nullptr;
  if (ppSecurityDescriptor) *ppSecurityDescriptor = nullptr;
  if (pObjectName == nullptr || ppSecurityDescriptor == nullptr) return ERROR_INVALID_PARAMETER;
  if (ObjectType != SE_FILE_OBJECT) return ERROR_NOT_SUPPORTED;
  if (SecurityInfo & ~static_cast<SECURITY_INFORMATION>(DACL_SECURITY_INFORMATION))
    return ERROR_NOT_SUPPORTED;
  std::u16string windows_path;
  bool container = false;
  if (DWORD error = Locate(pObjectName, &windows_path, &container)) return error;
  if (DWORD error = CheckAccess(windows_path, container, READ_CONTROL)) return error;

  SECURITY_DESCRIPTOR_RELATIVE header = {
      SECURITY_DESCRIPTOR_REVISION, 0, SE_SELF_RELATIVE, 0, 0, 0, 0};
  std::vector<BYTE> acl;
  if (SecurityInfo & DACL_SECURITY_INFORMATION) {
    header.Control |= SE_DACL_PRESENT;
    if (auto applied = AppliedTo(windows_path, container)) {
      if (applied->is_protected) header.Control |= SE_DACL_PROTECTED;
      for (const auto& e : applied->entries)
        if (e.flags & INHERITED_ACE) header.Control |= SE_DACL_AUTO_INHERITED;
      acl = winplat::BuildAcl(applied->entries);
      header.Dacl = sizeof(header);
    }
  }
  BYTE* block = static_cast<BYTE*>(LocalAlloc(LMEM_ZEROINIT, sizeof(header) + acl.size()));
  if (block == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  std::memcpy(block, &header, sizeof(header));
  if (!acl.empty()) std::memcpy(block + sizeof(header), acl.data(), acl.size());
  *ppSecurityDescriptor = block;
  if (ppDacl && header.Dacl != 0) *ppDacl = reinterpret_cast<PACL>(block + header.Dacl);
  return ERROR_SUCCESS;
}
