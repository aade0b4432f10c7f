// Wide texts the tests compare and print, as UTF-8.
#pragma once
#include <windows.h>

#include <string>

#include "winplat/strings.h"

// "(null)" stands for a missing text.
inline std::string Utf8(const WCHAR* text) {
  return text != nullptr ? winplat::ToUtf8(text) : std::string("(null)");
}
