// Value data encoders, path parsing and batches of the registry store.
#include <cstring>

#include "sim/machine/ini.h"
#include "sim/machine/registry_store.h"
#include "sim/machine/text_parts.h"
#include "winplat/strings.h"

namespace sim {

namespace {

// Converts between C++ values and the little-endian bytes that registry values hold, turns key
// path text into a hive and its components, and queues edits in a batch. The typed setters encode
// their argument and pass through SetValue, which appends one operation, so operations stay in
// call order. Nothing here reaches a store: a queued edit waits until the batch is applied. The
// string decoders stop at the zero unit that the string encoders append.
void AppendUtf16(std::vector<uint8_t>& out, const std::string& utf8) {
  for (char16_t c : winplat::ToUtf16(utf8)) {
    out.push_back(static_cast<uint8_t>(c & 0xFF));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  out.push_back(0);
  out.push_back(0);
}

}  // namespace

std::vector<uint8_t> RegStringData(const std::string& utf8) {
  std::vector<uint8_t> out;
  AppendUtf16(out, utf8);
  return out;
}

// Each string brings its own terminator and one more zero unit closes the list, so {"a"} becomes
// 61 00 00 00 00 00. An empty list is just the two closing bytes.
std::vector<uint8_t> RegMultiStringData(const std::vector<std::string>& utf8_strings) {
  std::vector<uint8_t> out;
  for (const auto& s : utf8_strings) AppendUtf16(out, s);
  out.push_back(0);
  out.push_back(0);
  return out;
}

std::vector<uint8_t> RegDwordData(uint32_t value) {
  std::vector<uint8_t> out(4);
  // Lowest byte first: 0x12345678 is stored as 78 56 34 12.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
  return out;
}

std::vector<uint8_t> RegQwordData(uint64_t value) {
  std::vector<uint8_t> out(8);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
  return out;
}

std::string RegDataToString(const std::vector<uint8_t>& data) {
  std::u16string text;
  // Testing i + 1 keeps the pair in range: an odd last byte is ignored, and empty data gives an
  // empty string.
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c == 0) break;
    text += c;
  }
  return winplat::ToUtf8(text);
}

std::vector<std::string> RegDataToMultiString(const std::vector<uint8_t>& data) {
  std::vector<std::string> out;
  std::u16string current;
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c != 0) {
      current += c;
      continue;
    }
    // A zero unit with nothing collected is the one that closes the list; whatever follows it is
    // ignored.
    if (current.empty()) break;
    out.push_back(winplat::ToUtf8(current));
    current.clear();
  }
  // Data that lacks its last terminator still gives up its last string.
  if (!current.empty()) out.push_back(winplat::ToUtf8(current));
  return out;
}

// Hive nodes index their subkeys by this result, so insertion and lookup must both go through it.
// A single non-ASCII byte sends the whole string through the UTF-16 conversion.
std::string RegFoldCase(const std::string& utf8) {
  bool ascii = true;
  for (char c : utf8)
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  if (ascii) {
    std::string out = utf8;
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
  }
  return winplat::ToUtf8(winplat::ToUpper(winplat::ToUtf16(utf8)));
}

std::string RegPath::Join() const {
  std::string out = hive;
  for (const auto& c : components) out += "\\" + c;
  return out;
}

std::optional<RegPath> ParseRegPath(const std::string& path) {
  std::vector<std::string> parts = SplitPath(path, "\\");
  if (parts.empty()) return std::nullopt;
  RegPath out;
  size_t used = 1;
  const std::string root = RegFoldCase(parts[0]);
  // The kernel form spends two parts on the hive, hence used = 2. "REGISTRY" alone matches no
  // later branch either and ends in nullopt.
  if (root == "REGISTRY" && parts.size() >= 2) {
    const std::string second = RegFoldCase(parts[1]);
    if (second == "MACHINE")
      out.hive = "HKLM";
    else if (second == "USER")
      out.hive = "HKU";
    else
      return std::nullopt;
    used = 2;
  } else if (root == "HKLM" || root == "HKEY_LOCAL_MACHINE") {
    out.hive = "HKLM";
  } else if (root == "HKU" || root == "HKEY_USERS") {
    out.hive = "HKU";
  } else if (root == "HKCU" || root == "HKEY_CURRENT_USER") {
    out.hive = "HKU";
    // An alias becomes a prefix of the components: HKCU\Software parses to hive HKU with .DEFAULT
    // and Software, which Join writes as HKU\.DEFAULT\Software.
    out.components = {".DEFAULT"};
  } else if (root == "HKCR" || root == "HKEY_CLASSES_ROOT") {
    out.hive = "HKLM";
    out.components = {"Software", "Classes"};
  } else if (root == "HKCC" || root == "HKEY_CURRENT_CONFIG") {
    out.hive = "HKLM";
    out.components = {"System", "CurrentControlSet", "Hardware Profiles", "Current"};
  } else {
    return std::nullopt;
  }
  // Only the root was folded for comparison; the remaining parts keep the caller's spelling.
  out.components.insert(out.components.end(), parts.begin() + static_cast<long>(used), parts.end());
  return out;
}

// The path is stored as text and not parsed, so a malformed one goes unnoticed at this point.
void RegistryBatch::CreateKey(const std::string& path) {
  ops_.push_back({Op::kCreate, path, {}});
}

void RegistryBatch::SetValue(const std::string& key_path, const std::string& name, uint32_t type,
                             std::vector<uint8_t> data) {
  ops_.push_back({Op::kSet, key_path, RegValue{name, type, std::move(data)}});
}

void RegistryBatch::SetString(const std::string& key_path, const std::string& name,
                              const std::string& utf8, uint32_t type) {
  SetValue(key_path, name, type, RegStringData(utf8));
}

void RegistryBatch::SetDword(const std::string& key_path, const std::string& name, uint32_t value) {
  SetValue(key_path, name, kRegDword, RegDwordData(value));
}

void RegistryBatch::SetQword(const std::string& key_path, const std::string& name, uint64_t value) {
  SetValue(key_path, name, kRegQword, RegQwordData(value));
}

void RegistryBatch::SetMultiString(const std::string& key_path, const std::string& name,
                                   const std::vector<std::string>& strings) {
  SetValue(key_path, name, kRegMultiSz, RegMultiStringData(strings));
}

void RegistryBatch::SetBinary(const std::string& key_path, const std::string& name,
                              const void* data, size_t size) {
  // The bytes are copied into the operation, so the caller's buffer may go away after the call.
  const auto* bytes = static_cast<const uint8_t*>(data);
  SetValue(key_path, name, kRegBinary, std::vector<uint8_t>(bytes, bytes + size));
}

void RegistryBatch::DeleteTree(const std::string& path) {
  ops_.push_back({Op::kDeleteTree, path, {}});
}

}  // namespace sim
