// Registry keys the machine's description protects from deletion (aclapi.h).
#pragma once
#include <string>

namespace winplat::reg {

// True while the key at this full path ("HKLM\...") is protected and not yet granted to the
// Administrators group.
bool DeletionDenied(const std::string& path);
// Records that the key's DACL now grants the Administrators group full control.
void GrantAdministrators(const std::string& path);

}  // namespace winplat::reg
