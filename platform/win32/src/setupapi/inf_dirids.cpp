// Directory ids in INF values: %10% and its kin replaced by the machine's folders.
#include "setupapi/inf_file.h"

namespace winplat {

namespace {

// When the buffer is too small the call returns the size it needs, which is MAX_PATH or more; the
// result is then empty instead of a read past the buffer.
std::u16string InfWindowsFolder() {
  WCHAR buffer[MAX_PATH];
  UINT n = GetWindowsDirectoryW(buffer, MAX_PATH);
  return std::u16string(buffer, n < MAX_PATH ? n : 0);
}

// Zero means the variable is unset or empty, and MAX_PATH or more means it did not fit. Both come
// back as empty text, which lets the caller use its fallback.
std::u16string InfEnvironmentValue(const char16_t* name) {
  WCHAR buffer[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(name, buffer, MAX_PATH);
  return n && n < MAX_PATH ? std::u16string(buffer, n) : u"";
}

// The folder of a directory id; false for an id this system does not know.
bool InfDirIdFolder(unsigned id, const std::u16string& source_root, std::u16string* folder) {
  const std::u16string windows = InfWindowsFolder();
  switch (id) {
    case 1:
      *folder = source_root;
      // Without a source root the id counts as unknown, so the text keeps its "%1%".
      return !source_root.empty();
    case 10:
      *folder = windows;
      return true;
    case 11:
      *folder = windows + u"\\System32";
      return true;
    case 12:
      *folder = windows + u"\\System32\\drivers";
      return true;
    case 17:
      *folder = windows + u"\\inf";
      return true;
    case 18:
      *folder = windows + u"\\help";
      return true;
    case 20:
      *folder = windows + u"\\fonts";
      return true;
    // Both ids give the root of the Windows drive: the first two characters of "C:\Windows" plus a
    // backslash make "C:\".
    case 24:
    case 30:
      *folder = windows.substr(0, 2) + u"\\";
      return true;
    case 50:
      *folder = windows + u"\\system";
      return true;
    case 16422: {
      std::u16string program_files = InfEnvironmentValue(u"ProgramFiles");
      *folder = program_files.empty() ? windows.substr(0, 2) + u"\\Program Files" : program_files;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

// Copies the text while replacing each known id, so "%12%\a.sys" becomes
// "C:\Windows\System32\drivers\a.sys" when Windows is in C:\Windows. Unknown ids and other names
// between percent signs stay as written.
std::u16string SubstituteDirIds(const std::u16string& text, const std::u16string& source_root) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find(u'%', i);
    if (open == std::u16string::npos) break;
    size_t close = text.find(u'%', open + 1);
    if (close == std::u16string::npos) break;
    std::u16string id = text.substr(open + 1, close - open - 1);
    // Five digits are enough for the largest known id, 16422, and keep the number at 99999 or
    // less, so it cannot overflow.
    bool digits = !id.empty() && id.size() <= 5 &&
                  id.find_first_not_of(u"0123456789") == std::u16string::npos;
    std::u16string folder;
    if (digits) {
      unsigned number = 0;
      for (char16_t c : id) number = number * 10 + static_cast<unsigned>(c - u'0');
      if (InfDirIdFolder(number, source_root, &folder)) {
        out += text.substr(i, open - i) + folder;
        i = close + 1;
        continue;
      }
    }
    out += text.substr(i, close - i);
    // The closing percent sign is not consumed, as it may open the next id. In "%a%10%" the first
    // round copies "%a", and the second starts at that sign and finds 10.
    i = close;
  }
  out += text.substr(i);
  return out;
}

}  // namespace winplat
