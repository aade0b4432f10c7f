// Reading profile files (INF files among them) as GetPrivateProfileStringW does.
#include <vector>

#include "core/platform_internal.h"
#include "files/paths.h"
#include "setupapi/inf_file.h"
#include "text/ansi.h"
#include "winplat/strings.h"

namespace winplat {

namespace {

// Answers profile queries by reading and parsing the whole file again on each call; nothing is
// cached. ReadProfile turns the text into sections of key and value pairs, and
// GetPrivateProfileStringW then returns section names, key names or one value, depending on which
// names are null. CopyList and CopyValue cut results to the caller's buffer and flag that through
// the last error.
struct ProfileSection {
  std::u16string name;
  std::vector<std::pair<std::u16string, std::u16string>> entries;
};

std::u16string ProfilePath(LPCWSTR file) {
  std::u16string name = WideString(file);
  if (name.find_first_of(u"\\/:") == std::u16string::npos) {
    WCHAR windows[MAX_PATH];
    // A result of MAX_PATH or more is a needed size, not a length, so the buffer is not used then.
    UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
    name = std::u16string(windows, n < MAX_PATH ? n : 0) + u"\\" + name;
  }
  return FullPathName(name);
}

// Sections of the file in order; sections of one name joined. False with the last error set.
bool ReadProfile(LPCWSTR file, std::vector<ProfileSection>* sections) {
  if (!file || !*file) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  std::u16string text;
  if (DWORD error = ReadMachineTextFile(ProfilePath(file), &text)) {
    SetLastError(error);
    return false;
  }
  ProfileSection* current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    // Each CR or LF ends a line, so a CR LF pair yields an extra empty line, which is skipped
    // below.
    size_t end = text.find_first_of(u"\r\n", pos);
    if (end == std::u16string::npos) end = text.size();
    std::u16string line = TrimBlanks(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == u';') continue;
    if (line[0] == u'[') {
      // Without a closing bracket the rest of the line is the name.
      size_t close = line.find(u']');
      std::u16string name = TrimBlanks(
          line.substr(1, close == std::u16string::npos ? std::u16string::npos : close - 1));
      current = nullptr;
      for (auto& s : *sections)
        if (EqualsNoCase(s.name, name)) current = &s;
      if (!current) {
        sections->push_back(ProfileSection{name, {}});
        // push_back may move the sections, so the pointer is taken afresh from the vector.
        current = &sections->back();
      }
      continue;
    }
    // Lines before the first section header are ignored.
    if (!current) continue;
    // Without '=' the whole line becomes a key with an empty value.
    size_t equals = line.find(u'=');
    std::u16string key = TrimBlanks(line.substr(0, equals));
    std::u16string value =
        equals == std::u16string::npos ? u"" : TrimBlanks(line.substr(equals + 1));
    // One matching pair of quotes is removed; the size test keeps a lone quote character as it is.
    if (value.size() >= 2 && value.front() == value.back() &&
        (value.front() == u'"' || value.front() == u'\''))
      value = value.substr(1, value.size() - 2);
    // Duplicate keys are all kept; a lookup takes the first.
    current->entries.emplace_back(key, value);
  }
  return true;
}

// Copies a list of texts, each zero-terminated, with a final zero; cut to fit.
DWORD CopyList(const std::vector<std::u16string>& items, LPWSTR buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  if (size == 1) {
    buffer[0] = 0;
    return 0;
  }
  std::u16string all;
  for (const auto& item : items) {
    all += item;
    all += u'\0';
  }
  // The items "ab" and "c" make five characters with their zeros, so they need a size of 6 and
  // return 5.
  if (all.size() + 1 <= size) {
    std::copy(all.begin(), all.end(), buffer);
    buffer[all.size()] = 0;
    return static_cast<DWORD>(all.size());
  }
  // Cut lists still end in two zeros. With a size of 5, "ab" and "c" leave "ab" and its zero, then
  // two more zeros, and 3 is returned.
  std::copy(all.begin(), all.begin() + (size - 2), buffer);
  buffer[size - 2] = 0;
  buffer[size - 1] = 0;
  SetLastError(ERROR_MORE_DATA);
  return size - 2;
}

// Cuts the value to size - 1 characters: "hello" with a size of 4 stores "hel", returns 3 and sets
// ERROR_MORE_DATA.
DWORD CopyValue(const std::u16string& value, LPWSTR buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  size_t n = value.size() < size - 1 ? value.size() : size - 1;
  std::copy(value.begin(), value.begin() + n, buffer);
  buffer[n] = 0;
  if (n < value.size()) SetLastError(ERROR_MORE_DATA);
  return static_cast<DWORD>(n);
}

}  // namespace

}  // namespace winplat

DWORD GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                               LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName) {
  WINPLAT_FAULT_POINT("GetPrivateProfileStringW", 0);
  std::vector<winplat::ProfileSection> sections;
  // A failed read does not end the call: the sections stay empty, so the default is still
  // delivered, and the last error keeps the reason.
  bool read = winplat::ReadProfile(lpFileName, &sections);
  if (read) SetLastError(ERROR_SUCCESS);
  if (!lpAppName) {
    std::vector<std::u16string> names;
    for (const auto& s : sections) names.push_back(s.name);
    return winplat::CopyList(names, lpReturnedString, nSize);
  }
  const winplat::ProfileSection* section = nullptr;
  for (const auto& s : sections)
    if (winplat::EqualsNoCase(s.name, lpAppName)) section = &s;
  if (!lpKeyName) {
    std::vector<std::u16string> keys;
    if (section)
      for (const auto& [key, value] : section->entries) keys.push_back(key);
    // An unknown section gives an empty list.
    return winplat::CopyList(keys, lpReturnedString, nSize);
  }
  if (section) {
    for (const auto& [key, value] : section->entries)
      if (winplat::EqualsNoCase(key, lpKeyName))
        return winplat::CopyValue(value, lpReturnedString, nSize);
  }
  std::u16string fallback = winplat::WideString(lpDefault);
  while (!fallback.empty() && fallback.back() == u' ') fallback.pop_back();
  // Set before CopyValue, which may replace it with ERROR_MORE_DATA.
  if (read) SetLastError(ERROR_FILE_NOT_FOUND);
  return winplat::CopyValue(fallback, lpReturnedString, nSize);
}

DWORD GetPrivateProfileSectionNamesW(LPWSTR lpszReturnBuffer, DWORD nSize, LPCWSTR lpFileName) {
  return GetPrivateProfileStringW(nullptr, nullptr, nullptr, lpszReturnBuffer, nSize, lpFileName);
}
