// The table of file and folder DACLs in the machine's state.
//
// Readers take no lock: writers replace the whole file by a rename, so a reader sees one version
// or the other. Writers hold the table's lock across reading, changing and replacing it.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "security/file_security.h"
#include "security/file_security_table.h"
#include "sim/machine/machine.h"
#include "winplat/strings.h"

namespace winplat::filesec {

namespace {

std::string TablePath() {
  return sim::Machine::Current().StatePath("files/security.txt");
}

std::string Hex(const std::vector<BYTE>& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (BYTE b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

bool FromHex(const std::string& text, std::vector<BYTE>* bytes) {
  if (text.size() % 2) return false;
  bytes->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    int value = 0;
    for (char c : {text[i], text[i + 1]}) {
      int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (digit < 0) return false;
      value = value * 16 + digit;
    }
    bytes->push_back(static_cast<BYTE>(value));
  }
  return true;
}

// One line: key, flags ("P" protected, "N" null DACL, "-" neither), ACL in hexadecimal.
bool ParseTableLine(const std::string& line, std::string* key, StoredDacl* dacl) {
  size_t tab1 = line.find('\t');
  size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
  if (tab2 == std::string::npos) return false;
  *key = line.substr(0, tab1);
  const std::string flags = line.substr(tab1 + 1, tab2 - tab1 - 1);
  dacl->is_protected = flags.find('P') != std::string::npos;
  dacl->is_null = flags.find('N') != std::string::npos;
  std::vector<BYTE> acl;
  if (!FromHex(line.substr(tab2 + 1), &acl) || acl.size() < sizeof(ACL)) return false;
  return ParseAcl(reinterpret_cast<const ACL*>(acl.data()), &dacl->entries);
}

}  // namespace

std::string KeyOf(const std::u16string& windows_path) {
  std::u16string key = ToUpper(windows_path);
  while (key.size() > 3 && key.back() == u'\\') key.pop_back();
  return ToUtf8(key);
}

bool TableExists() {
  return ::access(TablePath().c_str(), F_OK) == 0;
}

Table LoadTable() {
  Table table;
  std::ifstream in(TablePath());
  // A line that does not read back (a damaged state file) is left out rather than guessed at.
  for (std::string line; std::getline(in, line);) {
    std::string key;
    StoredDacl dacl;
    if (ParseTableLine(line, &key, &dacl)) table[key] = std::move(dacl);
  }
  return table;
}

DWORD SaveTable(const Table& table) {
  const std::string path = TablePath();
  const std::string temporary = path + ".new." + std::to_string(::getpid());
  {
    std::ofstream out(temporary, std::ios::trunc);
    for (const auto& [key, dacl] : table) {
      std::string flags = dacl.is_protected ? "P" : "";
      if (dacl.is_null) flags += "N";
      if (flags.empty()) flags = "-";
      out << key << '\t' << flags << '\t' << Hex(BuildAcl(dacl.entries)) << '\n';
    }
    if (!out.flush()) {
      std::remove(temporary.c_str());
      return ERROR_WRITE_FAULT;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return ERROR_WRITE_FAULT;
  }
  return ERROR_SUCCESS;
}

DWORD WithTableLocked(const std::function<DWORD(Table&)>& change) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(TablePath()).parent_path(), ec);
  std::unique_ptr<sim::FileLock> lock;
  try {
    lock = std::make_unique<sim::FileLock>(sim::Machine::Current().StatePath("files/security.lock"),
                                           true);
  } catch (const std::exception&) {
    return ERROR_WRITE_FAULT;
  }
  Table table = LoadTable();
  return change(table);
}

DWORD Store(const std::u16string& windows_path, const StoredDacl& dacl) {
  return WithTableLocked([&](Table& table) {
    table[KeyOf(windows_path)] = dacl;
    return SaveTable(table);
  });
}

DWORD CreateWithDacl(const std::u16string& windows_path, const StoredDacl& dacl,
                     const std::function<DWORD()>& create) {
  return WithTableLocked([&](Table& table) {
    const std::string key = KeyOf(windows_path);
    std::optional<StoredDacl> before;
    if (auto it = table.find(key); it != table.end()) before = it->second;
    table[key] = dacl;
    if (DWORD error = SaveTable(table)) return error;
    DWORD error = create();
    if (error != ERROR_SUCCESS) {
      if (before)
        table[key] = *before;
      else
        table.erase(key);
      SaveTable(table);
    }
    return error;
  });
}

namespace {

// Whether `key` is `base` or lies below it.
bool IsAtOrBelow(const std::string& key, const std::string& base) {
  if (key.compare(0, base.size(), base) != 0) return false;
  if (key.size() == base.size()) return true;
  return base.back() == '\\' || key[base.size()] == '\\';
}

}  // namespace

void Forget(const std::u16string& windows_path) {
  if (!TableExists()) return;
  const std::string base = KeyOf(windows_path);
  WithTableLocked([&](Table& table) {
    bool changed = false;
    for (auto it = table.begin(); it != table.end();) {
      if (IsAtOrBelow(it->first, base)) {
        it = table.erase(it);
        changed = true;
      } else {
        ++it;
      }
    }
    return changed ? SaveTable(table) : ERROR_SUCCESS;
  });
}

void Rename(const std::u16string& from, const std::u16string& to) {
  if (!TableExists()) return;
  const std::string old_base = KeyOf(from);
  const std::string new_base = KeyOf(to);
  if (old_base == new_base) return;
  WithTableLocked([&](Table& table) {
    Table moved;
    bool changed = false;
    for (auto it = table.begin(); it != table.end();) {
      if (IsAtOrBelow(it->first, new_base)) {  // what the replaced target carried
        it = table.erase(it);
        changed = true;
      } else if (IsAtOrBelow(it->first, old_base)) {
        moved[new_base + it->first.substr(old_base.size())] = std::move(it->second);
        it = table.erase(it);
        changed = true;
      } else {
        ++it;
      }
    }
    for (auto& [key, dacl] : moved) table[key] = std::move(dacl);
    return changed ? SaveTable(table) : ERROR_SUCCESS;
  });
}

}  // namespace winplat::filesec
