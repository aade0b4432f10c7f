// Security descriptors: building the absolute form, reading either form.
#include "security/security_descriptor.h"

#include <cstring>

#include "core/platform_internal.h"
#include "security/acl_entries.h"

namespace winplat {

bool ReadDescriptor(const void* descriptor, DescriptorView* view) {
  if (descriptor == nullptr) return false;
  const BYTE* bytes = static_cast<const BYTE*>(descriptor);
  if (bytes[0] != SECURITY_DESCRIPTOR_REVISION) return false;
  SECURITY_DESCRIPTOR_CONTROL control;
  std::memcpy(&control, bytes + offsetof(SECURITY_DESCRIPTOR, Control), sizeof(control));
  view->control = control;
  view->dacl_present = (control & SE_DACL_PRESENT) != 0;
  view->dacl = nullptr;
  if (!view->dacl_present) return true;
  if (control & SE_SELF_RELATIVE) {
    DWORD offset;
    std::memcpy(&offset, bytes + offsetof(SECURITY_DESCRIPTOR_RELATIVE, Dacl), sizeof(offset));
    if (offset != 0 && offset < sizeof(SECURITY_DESCRIPTOR_RELATIVE)) return false;
    if (offset != 0) view->dacl = reinterpret_cast<const ACL*>(bytes + offset);
  } else {
    PACL dacl;
    std::memcpy(&dacl, bytes + offsetof(SECURITY_DESCRIPTOR, Dacl), sizeof(dacl));
    view->dacl = dacl;
  }
  return true;
}

}  // namespace winplat

namespace {

using winplat::FailWith;

// The absolute descriptor a setter may change; null with the last error set.
SECURITY_DESCRIPTOR* Absolute(PSECURITY_DESCRIPTOR descriptor) {
  if (descriptor == nullptr) {
    FailWith(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
  if (sd->Revision != SECURITY_DESCRIPTOR_REVISION) {
    FailWith(ERROR_UNKNOWN_REVISION);
    return nullptr;
  }
  if (sd->Control & SE_SELF_RELATIVE) {
    FailWith(ERROR_INVALID_SECURITY_DESCR);
    return nullptr;
  }
  return sd;
}

}  // namespace

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision) {
  WINPLAT_FAULT_POINT("InitializeSecurityDescriptor", FALSE);
  if (descriptor == nullptr) return FailWith(ERROR_INVALID_PARAMETER);
  if (revision != SECURITY_DESCRIPTOR_REVISION) return FailWith(ERROR_UNKNOWN_REVISION);
  SECURITY_DESCRIPTOR empty = {};
  empty.Revision = SECURITY_DESCRIPTOR_REVISION;
  std::memcpy(descriptor, &empty, sizeof(empty));
  return TRUE;
}

BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL dacl_present, PACL dacl,
                               BOOL dacl_defaulted) {
  WINPLAT_FAULT_POINT("SetSecurityDescriptorDacl", FALSE);
  SECURITY_DESCRIPTOR* sd = Absolute(descriptor);
  if (sd == nullptr) return FALSE;
  sd->Control &= static_cast<SECURITY_DESCRIPTOR_CONTROL>(~(SE_DACL_PRESENT | SE_DACL_DEFAULTED));
  sd->Dacl = nullptr;
  if (dacl_present) {
    sd->Control |= SE_DACL_PRESENT;
    if (dacl_defaulted) sd->Control |= SE_DACL_DEFAULTED;
    sd->Dacl = dacl;
  }
  return TRUE;
}

BOOL GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, LPBOOL dacl_present, PACL* dacl,
                               LPBOOL dacl_defaulted) {
  WINPLAT_FAULT_POINT("GetSecurityDescriptorDacl", FALSE);
  if (dacl_present == nullptr || dacl == nullptr || dacl_defaulted == nullptr)
    return FailWith(ERROR_INVALID_PARAMETER);
  winplat::DescriptorView view;
  if (descriptor == nullptr) return FailWith(ERROR_INVALID_PARAMETER);
  if (!winplat::ReadDescriptor(descriptor, &view)) return FailWith(ERROR_INVALID_SECURITY_DESCR);
  *dacl_present = view.dacl_present ? TRUE : FALSE;
  *dacl = view.dacl_present ? const_cast<PACL>(view.dacl) : nullptr;
  *dacl_defaulted = (view.control & SE_DACL_DEFAULTED) ? TRUE : FALSE;
  return TRUE;
}

BOOL SetSecurityDescriptorControl(PSECURITY_DESCRIPTOR descriptor,
                                  SECURITY_DESCRIPTOR_CONTROL bits_of_interest,
                                  SECURITY_DESCRIPTOR_CONTROL bits_to_set) {
  WINPLAT_FAULT_POINT("SetSecurityDescriptorControl", FALSE);
  constexpr SECURITY_DESCRIPTOR_CONTROL kChangeable =
      SE_DACL_AUTO_INHERIT_REQ | SE_SACL_AUTO_INHERIT_REQ | SE_DACL_AUTO_INHERITED |
      SE_SACL_AUTO_INHERITED | SE_DACL_PROTECTED | SE_SACL_PROTECTED;
  if ((bits_of_interest | bits_to_set) & ~kChangeable) return FailWith(ERROR_INVALID_PARAMETER);
  if (descriptor == nullptr) return FailWith(ERROR_INVALID_PARAMETER);
  auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
  if (sd->Revision != SECURITY_DESCRIPTOR_REVISION) return FailWith(ERROR_UNKNOWN_REVISION);
  sd->Control = static_cast<SECURITY_DESCRIPTOR_CONTROL>((sd->Control & ~bits_of_interest) |
                                                         (bits_to_set & bits_of_interest));
  return TRUE;
}

BOOL GetSecurityDescriptorControl(PSECURITY_DESCRIPTOR descriptor,
                                  PSECURITY_DESCRIPTOR_CONTROL control, LPDWORD revision) {
  WINPLAT_FAULT_POINT("GetSecurityDescriptorControl", FALSE);
  if (descriptor == nullptr || control == nullptr || revision == nullptr)
    return FailWith(ERROR_INVALID_PARAMETER);
  const auto* sd = static_cast<const SECURITY_DESCRIPTOR*>(descriptor);
  *revision = sd->Revision;
  if (sd->Revision != SECURITY_DESCRIPTOR_REVISION) return FailWith(ERROR_UNKNOWN_REVISION);
  *control = sd->Control;
  return TRUE;
}

BOOL IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor) {
  winplat::DescriptorView view;
  if (!winplat::ReadDescriptor(descriptor, &view)) return FailWith(ERROR_INVALID_SECURITY_DESCR);
  if (view.dacl != nullptr && !IsValidAcl(const_cast<PACL>(view.dacl)))
    return FailWith(ERROR_INVALID_SECURITY_DESCR);
  return TRUE;
}

BOOL IsValidAcl(PACL acl) {
  std::vector<winplat::AceEntry> entries;
  if (!winplat::ParseAcl(acl, &entries)) return FailWith(ERROR_INVALID_ACL);
  return TRUE;
}
