// Conversions between the platform's UTF-16 text and UTF-8, for tools, tests and the layer itself.
#pragma once
#include <string>

#include "winnt.h"

namespace winplat {

using wstring16 = std::u16string;

std::string ToUtf8(const WCHAR* text);
std::string ToUtf8(const std::u16string& text);
std::u16string ToUtf16(const std::string& utf8);
// Case-insensitive comparison of names (ASCII and Latin-1 letters), as Windows compares
// registry, service, file and device names.
bool EqualsNoCase(const std::u16string& a, const std::u16string& b);
std::u16string ToUpper(std::u16string text);
std::string ToLowerAscii(std::string text);

}  // namespace winplat
