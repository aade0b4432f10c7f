/*
 * Turns the names callers pass into full Windows paths and host paths, and keeps the process's
 * current directory. ResolvePath is the whole route: it rejects forbidden characters, has
 * FullPathName make the name absolute, then maps the result onto the current machine's file
 * system. FullPathName consults the current directory for names without a full root, so its result
 * depends on state shared under one mutex. That state is filled on first use and cleared when a
 * machine closes. MissingError works on the host path afterwards and picks the not-found code.
 */
#include "files/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <vector>

#include "sim/machine/machine.h"
#include "sim/machine/paths.h"
#include "winerror.h"
#include "winplat/strings.h"

namespace winplat {

namespace {

// An empty `value` means that the directory has not been worked out yet; CurrentDirectory then
// fills it.
struct CurrentDirectoryState {
  std::mutex mutex;
  std::optional<std::u16string> value;
};

// Allocated once and not freed, so it stays usable while other static objects are being destroyed
// at exit.
CurrentDirectoryState& State() {
  static CurrentDirectoryState* state = new CurrentDirectoryState;
  return *state;
}

// A machine switch starts the next machine's programs afresh.
const bool kResetOnMachineClose = sim::RegisterMachineCloseHook([] {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().value.reset();
});

std::u16string InitialDirectory() {
  char buffer[4096];
  if (::getcwd(buffer, sizeof(buffer))) {
    if (auto windows = sim::ToWindowsPath(sim::Machine::Current(), buffer)) {
      std::u16string dir = ToUtf16(*windows);
      // The length test keeps the backslash of a root: "C:\" has three characters and stays, while
      // "C:\dir\" becomes "C:\dir".
      if (dir.size() > 3 && dir.back() == u'\\') dir.pop_back();
      return dir;
    }
  }
  return u"C:\\";
}

bool IsDriveLetter(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool HasDrive(const std::u16string& s) {
  return s.size() >= 2 && IsDriveLetter(s[0]) && s[1] == u':';
}

bool StartsWith(const std::u16string& s, const std::u16string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::u16string CurrentDirectory() {
  auto& state = State();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.value) return *state.value;
  }
  // Worked out without holding the lock. The second test below keeps a value that another thread
  // stored in the meantime.
  std::u16string initial = InitialDirectory();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.value) state.value = initial;
  return *state.value;
}

// Stores the directory without checking that it exists; that is left to the caller.
void SetCurrentDirectoryValue(const std::u16string& directory) {
  std::u16string dir = directory;
  if (dir.size() > 3 && dir.back() == u'\\') dir.pop_back();
  std::lock_guard<std::mutex> lock(State().mutex);
  State().value = dir;
}

std::u16string FullPathName(const std::u16string& input) {
  std::u16string name = input;
  for (auto& c : name)
    if (c == u'/') c = u'\\';
  if (name.empty()) return name;
  if (StartsWith(name, u"\\\\?\\") || StartsWith(name, u"\\\\.\\")) {
    std::u16string rest = name.substr(4);
    if (!HasDrive(rest)) return name;  // a device name stays as it is
    name = rest;
  }
  std::u16string root;  // "C:" or "\\server\share"
  std::u16string rest;
  if (StartsWith(name, u"\\\\")) {
    size_t server_end = name.find(u'\\', 2);
    // With "\\server\share\x" the root becomes "\\server\share" and the rest "\x". With no
    // backslash after the share, or no share at all, the whole name is the root.
    size_t share_end =
        server_end == std::u16string::npos ? server_end : name.find(u'\\', server_end + 1);
    root = name.substr(0, share_end);
    rest = share_end == std::u16string::npos ? u"" : name.substr(share_end);
  } else if (HasDrive(name)) {
    root = name.substr(0, 2);
    rest = name.substr(2);
    if (rest.empty() || rest[0] != u'\\') {
      // "X:name" is relative to the current directory when that is on drive X.
      std::u16string cwd = CurrentDirectory();
      if (HasDrive(cwd) && EqualsNoCase(cwd.substr(0, 1), root.substr(0, 1)))
        rest = cwd.substr(2) + u"\\" + rest;
      else
        rest = u"\\" + rest;
    }
  } else {
    // With "C:\dir" current, "\x" gives "C:\x" and "x" gives "C:\dir\x". In a root the join yields
    // a double backslash, whose empty component is dropped below.
    std::u16string cwd = CurrentDirectory();
    root = cwd.substr(0, 2);
    rest = name[0] == u'\\' ? name : cwd.substr(2) + u"\\" + name;
  }
  bool trailing = !rest.empty() && rest.back() == u'\\' && rest.size() > 1;
  std::vector<std::u16string> parts;
  std::u16string current;
  auto flush = [&] {
    if (current.empty() || current == u".") {
    } else if (current == u"..") {
      // At the root there is nothing to remove, so "C:\..\a" gives "C:\a".
      if (!parts.empty()) parts.pop_back();
    } else {
      while (!current.empty() && (current.back() == u'.' || current.back() == u' '))
        current.pop_back();
      if (!current.empty()) parts.push_back(current);
    }
    current.clear();
  };
  for (char16_t c : rest) {
    if (c == u'\\')
      flush();
    else
      current += c;
  }
  flush();
  std::u16string out = root;
  for (const auto& p : parts) out += u"\\" + p;
  if (parts.empty() || trailing) out += u"\\";
  return out;
}

DWORD ResolvePath(const std::u16string& name, ResolvedPath* out) {
  if (name.empty()) return ERROR_PATH_NOT_FOUND;
  // The "\\?\" prefix is skipped for the check, as its question mark would be refused and the
  // drive colon would not be at index 1.
  std::u16string check = name;
  if (StartsWith(check, u"\\\\?\\")) check = check.substr(4);
  for (size_t i = 0; i < check.size(); ++i) {
    char16_t c = check[i];
    if (c < 32 || c == u'<' || c == u'>' || c == u'"' || c == u'|' || c == u'?' || c == u'*')
      return ERROR_INVALID_NAME;
    // A colon is accepted only right after a leading drive letter, so "C:\a:b" is refused.
    if (c == u':' && !(i == 1 && IsDriveLetter(check[0]))) return ERROR_INVALID_NAME;
  }
  // Written before the remaining checks, so `out` may be partly filled when an error is returned.
  out->windows = FullPathName(name);
  if (!HasDrive(out->windows)) return ERROR_PATH_NOT_FOUND;
  auto host = sim::MapWindowsPath(sim::Machine::Current(), ToUtf8(out->windows));
  if (!host) return ERROR_PATH_NOT_FOUND;
  // Trailing slashes are cut because MissingError takes the text before the last slash as the
  // parent, and RemoveDirectoryImpl compares host paths as strings.
  out->host = *host;
  while (out->host.size() > 1 && out->host.back() == '/') out->host.pop_back();
  return ERROR_SUCCESS;
}

DWORD MissingError(const std::string& host_path) {
  struct stat st;
  if (::stat(host_path.c_str(), &st) == 0) return ERROR_SUCCESS;
  size_t slash = host_path.rfind('/');
  if (slash == std::string::npos) return ERROR_PATH_NOT_FOUND;
  std::string parent = host_path.substr(0, slash);
  // A parent that exists but is a file also counts as a missing path.
  if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
  return ERROR_FILE_NOT_FOUND;
}

}  // namespace winplat
