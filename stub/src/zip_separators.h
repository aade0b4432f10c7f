// The characters that separate the levels of a member's or a folder's path: both slashes.
#pragma once
#include <windows.h>
#include "wide_literal.h"

namespace zpkzip {

inline bool IsSeparator(WCHAR c) {
  return c == WSTR('\\') || c == WSTR('/');
}

}  // namespace zpkzip
