/*
 * Parses section-and-key text into a list of sections in file order and answers lookups that
 * ignore letter case. Load reads a file and passes its text to Parse; the getters find the
 * section, then the key, and return the caller's fallback when either is missing. ParseNumber and
 * ParseSize turn the text values into integers.
 */
#include "sim/machine/ini.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "sim/machine/text_parts.h"

namespace sim {

bool EqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Accepts decimal or 0x-prefixed hex and skips underscores: "1_000" gives 1000 and "0x1F" gives
// 31. A sign, an inner blank or a stray letter yields nullopt.
std::optional<uint64_t> ParseNumber(const std::string& raw) {
  std::string text = TrimSpace(raw);
  if (text.empty()) return std::nullopt;
  int base = 10;
  size_t start = 0;
  // A bare "0x" is too short to count as hex, so it is read as decimal and rejected at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    start = 2;
  }
  uint64_t value = 0;
  for (size_t i = start; i < text.size(); ++i) {
    char c = text[i];
    if (c == '_') continue;
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c)))
      digit = std::tolower(c) - 'a' + 10;
    else
      return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

const std::string* IniSection::Find(const std::string& key) const {
  // The first match wins when a key is repeated in a section.
  for (const auto& [k, v] : entries)
    if (EqualsNoCase(k, key)) return &v;
  return nullptr;
}

std::string IniSection::Get(const std::string& key, const std::string& fallback) const {
  const std::string* v = Find(key);
  return v ? *v : fallback;
}

uint64_t IniSection::GetNumber(const std::string& key, uint64_t fallback) const {
  const std::string* v = Find(key);
  if (!v) return fallback;
  auto n = ParseNumber(*v);
  // A value that is present but not a number gives the fallback too, just like a missing key.
  return n ? *n : fallback;
}

Ini Ini::Load(const std::string& path, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    if (error) *error = "cannot read " + path;
    return Ini();
  }
  std::stringstream ss;
  ss << in.rdbuf();
  return Parse(ss.str(), error);
}

// One malformed line discards everything read so far and returns an empty Ini. *error is written
// only on failure, so a caller that tests it must clear it first.
Ini Ini::Parse(const std::string& text, std::string* error) {
  Ini ini;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::string t = TrimSpace(line);
    // Comments take whole lines; a # or ; after a value stays part of that value.
    if (t.empty() || t[0] == '#' || t[0] == ';') continue;
    if (t.front() == '[') {
      if (t.back() != ']') {
        if (error) *error = "line " + std::to_string(number) + ": unterminated section name";
        return Ini();
      }
      // A repeated header adds a second section of the same name; Section finds the first,
      // SectionsWithPrefix returns both.
      ini.sections_.push_back({TrimSpace(t.substr(1, t.size() - 2)), {}});
      continue;
    }
    // The first = splits the line, so "a=b=c" stores "b=c" under "a".
    size_t eq = t.find('=');
    if (eq == std::string::npos || ini.sections_.empty()) {
      if (error)
        *error = "line " + std::to_string(number) + ": expected key = value inside a section";
      return Ini();
    }
    ini.sections_.back().entries.emplace_back(TrimSpace(t.substr(0, eq)),
                                              TrimSpace(t.substr(eq + 1)));
  }
  return ini;
}

const IniSection* Ini::Section(const std::string& name) const {
  for (const auto& s : sections_)
    if (EqualsNoCase(s.name, name)) return &s;
  return nullptr;
}

// The pointers refer into sections_, so they are valid only while this Ini lives and is not
// changed.
std::vector<const IniSection*> Ini::SectionsWithPrefix(const std::string& prefix) const {
  std::vector<const IniSection*> out;
  for (const auto& s : sections_)
    if (s.name.size() >= prefix.size() && EqualsNoCase(s.name.substr(0, prefix.size()), prefix))
      out.push_back(&s);
  return out;
}

std::string Ini::Get(const std::string& section, const std::string& key,
                     const std::string& fallback) const {
  const IniSection* s = Section(section);
  return s ? s->Get(key, fallback) : fallback;
}

uint64_t Ini::GetNumber(const std::string& section, const std::string& key,
                        uint64_t fallback) const {
  const IniSection* s = Section(section);
  return s ? s->GetNumber(key, fallback) : fallback;
}

std::optional<uint64_t> ParseSize(const std::string& raw) {
  std::string text = TrimBlanks(raw);
  if (text.empty()) return std::nullopt;
  uint64_t scale = 1;
  char last = static_cast<char>(std::toupper(static_cast<unsigned char>(text.back())));
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  // Suffixes apply to decimal only: "4K" gives 4096, while "0x10K" keeps its K and fails in
  // ParseNumber.
  if (!hex && (last == 'K' || last == 'M' || last == 'G')) {
    scale = last == 'K' ? 1ull << 10 : last == 'M' ? 1ull << 20 : 1ull << 30;
    text.pop_back();
  }
  auto n = ParseNumber(text);
  // Dividing the limit first detects overflow before the multiplication: with G, the largest
  // accepted count is 17179869183.
  if (!n || (*n != 0 && *n > UINT64_MAX / scale)) return std::nullopt;
  return *n * scale;
}

}  // namespace sim
