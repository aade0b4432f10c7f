// Small helpers that the setup API's files share: trimming and comparing UTF-8 text, the calls'
// failure and success answers, and text in the caller's character type.
#pragma once
#include <string>

#include "windows.h"
#include "winplat/strings.h"

namespace winplat::setupapi {

// The text without the spaces and tabs at both ends.
inline std::string TrimSpaces(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Equal but for the letter case of ASCII letters, as ids, keys and section names compare.
inline bool EqualsNoCaseAscii(const std::string& a, const std::string& b) {
  return a.size() == b.size() && ToLowerAscii(a) == ToLowerAscii(b);
}

// Sets the last error and answers FALSE.
BOOL Fail(DWORD error);
// Sets ERROR_SUCCESS and answers TRUE.
BOOL Succeed();

// Text the layer keeps in UTF-8 as a W call hands it out (UTF-16) and as an A call does (as it is).
inline std::u16string TextForWideCall(const std::string& utf8) {
  return ToUtf16(utf8);
}
inline std::string TextForAnsiCall(const std::string& utf8) {
  return utf8;
}

}  // namespace winplat::setupapi
