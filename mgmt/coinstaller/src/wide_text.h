// Length of a zero-terminated wide text, for the co-installer's fixed buffers and key names.
#pragma once
#include <windows.h>

inline size_t WideTextLength(const WCHAR* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}
