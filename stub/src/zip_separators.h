// The characters that separate the levels of a member's or a folder's path: both slashes.
#pragma once
#include <windows.h>

namespace zpkzip {

inline bool IsSeparator(WCHAR c) {
  return c == u'\\' || c == u'/';
}

}  // namespace zpkzip
