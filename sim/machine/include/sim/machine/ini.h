// The machine description format: sections of "key = value" lines, '#' or ';' comments.
// Section names and keys keep their order; look-ups ignore letter case.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct IniSection {
  std::string name;
  std::vector<std::pair<std::string, std::string>> entries;

  const std::string* Find(const std::string& key) const;
  std::string Get(const std::string& key, const std::string& fallback = "") const;
  uint64_t GetNumber(const std::string& key, uint64_t fallback = 0) const;
  bool Has(const std::string& key) const { return Find(key) != nullptr; }
};

class Ini {
 public:
  // Returns an empty description with an error text when the file cannot be read or parsed.
  static Ini Load(const std::string& path, std::string* error = nullptr);
  static Ini Parse(const std::string& text, std::string* error = nullptr);

  const IniSection* Section(const std::string& name) const;
  // Every section whose name starts with the prefix ("pci " matches "pci 0:3:0.0"), in file order.
  std::vector<const IniSection*> SectionsWithPrefix(const std::string& prefix) const;
  std::string Get(const std::string& section, const std::string& key,
                  const std::string& fallback = "") const;
  uint64_t GetNumber(const std::string& section, const std::string& key,
                     uint64_t fallback = 0) const;
  const std::vector<IniSection>& Sections() const { return sections_; }

 private:
  std::vector<IniSection> sections_;
};

// Parses decimal or 0x-prefixed hexadecimal; nullopt when the text is not a number.
std::optional<uint64_t> ParseNumber(const std::string& text);
// "16M", "4K", "1G", "0x1000" or "4096"; nullopt when the text is none of these.
std::optional<uint64_t> ParseSize(const std::string& text);
bool EqualsNoCase(const std::string& a, const std::string& b);

}  // namespace sim
