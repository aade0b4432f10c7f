// Small text helpers of the machine's readers (descriptions, seeds, paths).
#pragma once
#include <string>
#include <vector>

namespace sim {

// The text without the given characters at either end.
inline std::string TrimOf(const std::string& text, const char* characters) {
  size_t begin = text.find_first_not_of(characters);
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(characters) - begin + 1);
}
// Without white space (as isspace knows it) at either end.
inline std::string TrimSpace(const std::string& text) {
  return TrimOf(text, " \t\n\v\f\r");
}
// Without spaces and tabs at either end.
inline std::string TrimBlanks(const std::string& text) {
  return TrimOf(text, " \t");
}

// The non-empty parts of a path between any of the separators.
inline std::vector<std::string> SplitPath(const std::string& path, const char* separators) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : path) {
    if (std::char_traits<char>::find(separators, std::char_traits<char>::length(separators), c)) {
      if (!current.empty()) parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

}  // namespace sim
