// Reading a caller's security descriptor in either form.
#pragma once
#include "windows.h"

namespace winplat {

struct DescriptorView {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  bool dacl_present = false;
  const ACL* dacl = nullptr;  // null with dacl_present: the null DACL
};

// False when the revision is not SECURITY_DESCRIPTOR_REVISION or a self-relative offset points
// into the descriptor's own header.
bool ReadDescriptor(const void* descriptor, DescriptorView* view);

}  // namespace winplat
