// Windows command lines: splitting (shell and C runtime rules) and joining with quotes.
#pragma once
#include <string>
#include <vector>

namespace winplat {

std::vector<std::u16string> SplitCommandLine(const std::u16string& line);
// Quotes what needs quoting so that SplitCommandLine gives the arguments back.
std::u16string JoinCommandLine(const std::vector<std::u16string>& args);

}  // namespace winplat
