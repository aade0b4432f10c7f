// Strict reading of the firmware's part of the machine description.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include "firmware_internal.h"

namespace sim {

// Turns the text of a description section into checked numbers, flags, choices and PCI locations,
// and supplies the byte helpers that the table builders share. Each getter looks its key up anew
// and returns the fallback if the key or the whole section is missing; a value that cannot be
// read, or breaks a limit, ends in one exception that carries the section, key and text. The
// helpers at the end pad text, align addresses and compute checksums.
void DescriptionError(const std::string& what) {
  throw std::runtime_error("firmware description: " + what);
}

DescriptionSection::DescriptionSection(const Ini& ini, const std::string& name)
    : section_(ini.Section(name)), name_(name) {}

// Only the pointer is kept, so the description must outlive this reader. A null section is allowed
// and acts as one without keys.
DescriptionSection::DescriptionSection(const IniSection* section, std::string name)
    : section_(section), name_(std::move(name)) {}

uint64_t DescriptionSection::Number(const std::string& key, uint64_t fallback) const {
  return Number(key, fallback, UINT64_MAX);
}

uint64_t DescriptionSection::Number(const std::string& key, uint64_t fallback, uint64_t max) const {
  const std::string* v = section_ ? section_->Find(key) : nullptr;
  if (!v) return fallback;
  std::string lower = *v;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  // Tested before parsing, so that an address can be switched off with a word; callers see 0.
  if (lower == "none" || lower == "no") return 0;
  auto n = ParseSize(*v);
  if (!n) DescriptionError("[" + name_ + "] " + key + " = \"" + *v + "\" is not a number");
  if (*n > max)
    DescriptionError("[" + name_ + "] " + key + " = " + *v + " is above the largest value " +
                     std::to_string(max));
  return *n;
}

bool DescriptionSection::Flag(const std::string& key, bool fallback) const {
  const std::string* v = section_ ? section_->Find(key) : nullptr;
  if (!v) return fallback;
  for (const char* yes : {"yes", "true", "on", "1"})
    if (EqualsNoCase(*v, yes)) return true;
  for (const char* no : {"no", "false", "off", "0"})
    if (EqualsNoCase(*v, no)) return false;
  DescriptionError("[" + name_ + "] " + key + " = \"" + *v + "\" is not yes or no");
}

std::string DescriptionSection::Text(const std::string& key, const std::string& fallback) const {
  const std::string* v = section_ ? section_->Find(key) : nullptr;
  return v ? *v : fallback;
}

std::string DescriptionSection::Choice(const std::string& key, const std::string& fallback,
                                       std::initializer_list<const char*> allowed) const {
  std::string v = Text(key, fallback);
  std::string list;
  for (const char* a : allowed) {
    // Returns the spelling from the allowed list, not the one in the description, so callers can
    // compare with ==: "TPM2.0" comes back as "tpm2.0".
    if (EqualsNoCase(v, a)) return a;
    list += std::string(list.empty() ? "" : ", ") + a;
  }
  DescriptionError("[" + name_ + "] " + key + " = \"" + v + "\" is not one of " + list);
}

bool DescriptionSection::Location(const std::string& key, uint8_t* bus, uint8_t* device,
                                  uint8_t* function) const {
  std::string v = Text(key, "none");
  // The outputs are left alone here, so a caller can preset them as defaults, as BuildPir does for
  // its router.
  if (EqualsNoCase(v, "none") || v.empty()) return false;
  // bus:device[.function]
  size_t colon = v.find(':');
  size_t dot = colon == std::string::npos ? std::string::npos : v.find('.', colon);
  // Bus and device start just out of range, so a missing colon fails the same test as a bad
  // number. "3:0.1" gives 3, 0, 1; "3:0" keeps function 0; "3" leaves bus 256 and is refused.
  uint64_t b = 256, d = 32, f = 0;
  if (colon != std::string::npos) {
    b = ParseNumber(v.substr(0, colon)).value_or(256);
    d = ParseNumber(
            v.substr(colon + 1, dot == std::string::npos ? std::string::npos : dot - colon - 1))
            .value_or(32);
    if (dot != std::string::npos) f = ParseNumber(v.substr(dot + 1)).value_or(8);
  }
  if (b > 255 || d > 31 || f > 7)
    DescriptionError("[" + name_ + "] " + key + " = \"" + v + "\" is not bus:device.function");
  *bus = static_cast<uint8_t>(b);
  *device = static_cast<uint8_t>(d);
  *function = static_cast<uint8_t>(f);
  return true;
}

void FirmwareImage::Add(uint64_t address, std::vector<uint8_t> bytes, std::string what) {
  blobs_.push_back({address, std::move(bytes), std::move(what)});
}

void CopyText(char* field, size_t size, const std::string& text, char pad) {
  std::memset(field, pad, size);
  // Longer text is cut to the field and no terminating NUL is added.
  std::memcpy(field, text.data(), std::min(size, text.size()));
}

uint64_t AlignUp(uint64_t value, uint64_t alignment) {
  // Division works for any alignment except 0, not just powers of two: 0x6C aligned to 16 gives
  // 0x70.
  return (value + alignment - 1) / alignment * alignment;
}

// The checksum field inside the range must be zero when this runs. A sum of 0x134 wraps to 0x34
// and gives 0xCC; a sum of 0 gives 0x100, which the cast turns into 0.
uint8_t ChecksumByte(const uint8_t* bytes, size_t length) {
  uint8_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  return static_cast<uint8_t>(0x100 - sum);
}

bool ChecksumValid(const uint8_t* bytes, size_t length) {
  uint8_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  return sum == 0;
}

}  // namespace sim
