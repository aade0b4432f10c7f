// The C runtime's file, environment and process calls on the machine.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "core/platform_internal.h"
#include "crt/streams.h"
#include "files/io_object.h"
#include "files/paths.h"
#include "modules/module_names.h"
#include "security/file_security.h"
#include "sim/machine/machine.h"
#include "sim/machine/paths.h"
#include "sim/machine/programs.h"
#include "text/ansi.h"
#include "text/command_line.h"
#include "text/environment.h"
#include "winplat/strings.h"

namespace winplat {

namespace {

// Carries out the C runtime's file, environment and program calls on the simulated machine and
// reports failures as errno values. Paths go from Windows names to host files through ResolvePath
// or through the Win32 functions, whose last error ErrnoFromError translates. The narrow functions
// convert their text from ANSI and share the helpers of the wide ones. OpenStream records each
// stream's encoding in a table that WriteWide and fgetws consult, because a host FILE has no place
// for it.
struct StreamTable {
  std::mutex mutex;
  std::map<FILE*, StreamEncoding> encodings;
};

StreamTable& Streams() {
  // Allocated once and never destroyed, so streams can still be used while static objects are
  // being torn down at exit.
  static StreamTable* table = new StreamTable;
  return *table;
}

}  // namespace

void SetStreamEncoding(FILE* stream, StreamEncoding encoding) {
  std::lock_guard<std::mutex> lock(Streams().mutex);
  // Replaces an earlier entry, which matters because the host may reuse the address of a closed
  // FILE.
  Streams().encodings[stream] = encoding;
}

void ForgetStream(FILE* stream) {
  std::lock_guard<std::mutex> lock(Streams().mutex);
  Streams().encodings.erase(stream);
}

StreamEncoding EncodingOf(FILE* stream) {
  std::lock_guard<std::mutex> lock(Streams().mutex);
  auto it = Streams().encodings.find(stream);
  // Streams that were never registered count as UTF-8.
  return it == Streams().encodings.end() ? StreamEncoding::Utf8 : it->second;
}

// Returns 0 or an errno value and leaves setting errno to the caller.
int WriteWide(FILE* stream, const std::u16string& text) {
  if (!stream) return EINVAL;
  std::string bytes;
  if (EncodingOf(stream) == StreamEncoding::Utf16) {
    for (char16_t c : text) {
      // Low byte first, independent of the host's byte order: 'A' becomes 41 00.
      bytes += static_cast<char>(c & 0xFF);
      bytes += static_cast<char>(c >> 8);
    }
  } else {
    bytes = ToHostText(text);
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size())
    return errno ? errno : EIO;
  return 0;
}

}  // namespace winplat

namespace {

int ErrnoFromError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_NOT_ENOUGH_MEMORY:
      return ENOMEM;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_DISK_FULL:
      return ENOSPC;
    // Errors without a counterpart become EINVAL, so errno gets a nonzero value in every case.
    default:
      return EINVAL;
  }
}

// Fault points of the C runtime calls fail with errno, as the runtime reports.
#define CRT_FAULT_POINT(api, failure_value)        \
  do {                                             \
    if (auto injected_ = ::sim::CheckFault(api)) { \
      errno = ErrnoFromError(*injected_);          \
      return failure_value;                        \
    }                                              \
  } while (0)

// Resolves a name for a C runtime call; false with errno set.
bool ResolveForCrt(const std::u16string& name, winplat::ResolvedPath* path) {
  if (DWORD error = winplat::ResolvePath(name, path)) {
    errno = ErrnoFromError(error);
    return false;
  }
  return true;
}

// The outcome of ParseMode. `host` can be partly filled even when `valid` is false, so `valid`
// must be tested first.
struct Mode {
  std::string host;  // the mode for the host's fopen
  winplat::StreamEncoding encoding = winplat::StreamEncoding::Utf8;
  bool unicode = false;
  bool valid = true;
};

// "r", "w", "a" with '+', 'b', 't' and Windows' flags, and ", ccs=UTF-16LE|UNICODE|UTF-8".
Mode ParseMode(const std::u16string& mode) {
  Mode m;
  std::u16string flags = mode;
  size_t comma = mode.find(u',');
  if (comma != std::u16string::npos) {
    // Everything before the comma is flags, and the rest must be a known ccs clause. "rt,
    // ccs=UTF-16LE" splits into "rt" and, after upper-casing and dropping blanks, "CCS=UTF-16LE";
    // the host mode ends up as "rbe".
    flags = mode.substr(0, comma);
    std::u16string rest = winplat::ToUpper(mode.substr(comma + 1));
    std::u16string compact;
    for (char16_t c : rest)
      if (c != u' ') compact += c;
    if (compact == u"CCS=UTF-16LE" || compact == u"CCS=UNICODE") {
      m.encoding = winplat::StreamEncoding::Utf16;
      m.unicode = true;
    } else if (compact == u"CCS=UTF-8") {
      m.unicode = true;
    } else {
      m.valid = false;
    }
  }
  if (flags.empty() || (flags[0] != u'r' && flags[0] != u'w' && flags[0] != u'a')) m.valid = false;
  for (char16_t c : flags) {
    if (c == u'r' || c == u'w' || c == u'a' || c == u'+' || c == u'b' || c == u'x')
      m.host += static_cast<char>(c);
    else if (c == u't' || c == u'c' || c == u'n' || c == u'N' || c == u'S' || c == u'R' ||
             c == u'T' || c == u'D')
      continue;
    else
      m.valid = false;
  }
  if (m.unicode) m.host += 'b';  // the layer does the encoding itself
  // The host's C library takes 'e' as close-on-exec, so programs started from here do not inherit
  // the file.
  m.host += 'e';
  return m;
}

FILE* OpenStream(const std::u16string& path, const std::u16string& mode_text) {
  Mode mode = ParseMode(mode_text);
  if (!mode.valid || path.empty()) {
    errno = EINVAL;
    return nullptr;
  }
  winplat::ResolvedPath resolved;
  if (!ResolveForCrt(path, &resolved)) return nullptr;
  struct stat st;
  bool exists = ::stat(resolved.host.c_str(), &st) == 0;
  // Refused here because the host would let a folder be opened for reading.
  if (exists && S_ISDIR(st.st_mode)) {
    errno = EACCES;
    return nullptr;
  }
  // "r+" counts as writing too, hence the search for '+' along with 'w' and 'a'.
  bool writes = mode.host.find_first_of("wa+") != std::string::npos;
  if (exists && writes &&
      !(st.st_mode & S_IWUSR)) {  // read-only files stay so for administrators too
    errno = EACCES;
    return nullptr;
  }
  DWORD access = (mode.host[0] == 'r' ? FILE_READ_DATA : FILE_WRITE_DATA) |
                 (mode.host.find('+') != std::string::npos ? FILE_READ_DATA | FILE_WRITE_DATA : 0);
  // Asks as an opener that shares reading and writing; a conflict with how the file is already
  // open shows as EACCES.
  if (winplat::CheckSharing(resolved.host, access, FILE_SHARE_READ | FILE_SHARE_WRITE) != 0) {
    errno = EACCES;
    return nullptr;
  }
  // An existing file is checked for the access wanted, a missing one for the right to create it.
  // Reading a missing file passes, so that fopen reports ENOENT and not a denial.
  DWORD denied = exists   ? winplat::filesec::CheckAccess(resolved.windows, false, access)
                 : writes ? winplat::filesec::CheckCreate(resolved.windows, false)
                          : ERROR_SUCCESS;
  if (denied != ERROR_SUCCESS) {
    errno = EACCES;
    return nullptr;
  }
  FILE* f = std::fopen(resolved.host.c_str(), mode.host.c_str());
  if (!f) return nullptr;
  winplat::SetStreamEncoding(f, mode.encoding);  // also forgets a closed stream's at this address
  if (mode.unicode) {
    // A new or emptied UTF-16 file starts with its byte order mark; reading skips one.
    if (mode.encoding == winplat::StreamEncoding::Utf16) {
      // 'w' always starts with an empty file. Appending writes the mark only to a missing or empty
      // file, or it would land in the middle of the text; `st` is looked at only if the file
      // exists.
      if (mode.host[0] == 'w' || (mode.host[0] == 'a' && (!exists || st.st_size == 0))) {
        std::fwrite("\xFF\xFE", 1, 2, f);
      } else if (mode.host[0] == 'r') {
        unsigned char bom[2];
        // Without a mark the two bytes are text, so reading goes back to the start.
        if (std::fread(bom, 1, 2, f) != 2 || bom[0] != 0xFF || bom[1] != 0xFE)
          std::fseek(f, 0, SEEK_SET);
      }
    }
  }
  return f;
}

int StatPath(const std::u16string& path, struct stat* buffer) {
  winplat::ResolvedPath resolved;
  if (!buffer) {
    errno = EINVAL;
    return -1;
  }
  if (!ResolveForCrt(path, &resolved)) return -1;
  if (::stat(resolved.host.c_str(), buffer) != 0) return -1;
  // Windows' permission bits: read always, write unless read-only, execute for folders and
  // programs.
  mode_t type = S_ISDIR(buffer->st_mode) ? _S_IFDIR : _S_IFREG;
  mode_t bits = _S_IREAD | ((buffer->st_mode & S_IWUSR) ? _S_IWRITE : 0);
  if (S_ISDIR(buffer->st_mode)) bits |= _S_IEXEC;
  mode_t user = bits;
  // Repeats the owner's bits for group and others, so a writable file shows 0666, a read-only one
  // 0444 and a writable folder 0777.
  buffer->st_mode = type | user | (user >> 3) | (user >> 6);
  buffer->st_uid = 0;
  buffer->st_gid = 0;
  return 0;
}

int RemovePath(const std::u16string& path) {
  // Every removal function comes through here, so they share one fault point name.
  CRT_FAULT_POINT("_wremove", -1);
  if (DeleteFileW(path.c_str())) return 0;
  errno = ErrnoFromError(GetLastError());
  return -1;
}

int RenamePath(const std::u16string& from, const std::u16string& to) {
  // The runtime's rename never replaces an existing file.
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_COPY_ALLOWED)) return 0;
  // An existing target arrives as a Windows error and becomes EEXIST.
  errno = ErrnoFromError(GetLastError());
  return -1;
}

int AccessPath(const std::u16string& path, int mode) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  // Every failure to get the attributes is reported as ENOENT, whatever its cause.
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    errno = ENOENT;
    return -1;
  }
  // Bit 2 asks for writing. Modes 0 and 4 need no more than an existing path.
  if ((mode & 2) && (attributes & FILE_ATTRIBUTE_READONLY)) {
    errno = EACCES;
    return -1;
  }
  return 0;
}

// Storage for the pointers getenv hands out: one text per name, kept until the value changes.
template <class Ch>
struct EnvCache {
  std::mutex mutex;
  // Adding names does not move the existing nodes, so pointers to other values stay good.
  std::map<std::u16string, std::basic_string<Ch>> values;  // by upper-case name; node-based storage
};

template <class Ch>
EnvCache<Ch>& EnvCacheOf() {
  // One cache for each character type, never destroyed, so pointers handed out stay readable until
  // the process ends.
  static EnvCache<Ch>* cache = new EnvCache<Ch>;
  return *cache;
}

int PutEnv(const std::u16string& assignment) {
  size_t eq = assignment.find(u'=');
  // A name is required, so "=x" is refused. Only the first '=' divides: "A=b=c" sets A to "b=c".
  if (eq == std::u16string::npos || eq == 0) {
    errno = EINVAL;
    return -1;
  }
  std::u16string value = assignment.substr(eq + 1);
  // "NAME=" passes no value at all instead of an empty text.
  winplat::SetEnvironmentValue(assignment.substr(0, eq),
                               value.empty() ? std::nullopt : std::optional(value));
  return 0;
}

// The host file of a program of the machine named by a command's first word.
std::optional<std::string> FindCommandProgram(const std::u16string& word) {
  std::vector<std::u16string> candidates;
  std::u16string name = word;
  // The search for a dot starts at the last separator, so the one in "my.dir\tool" does not pass
  // for an extension.
  bool has_extension = name.find(u'.', name.find_last_of(u"\\/") == std::u16string::npos
                                           ? 0
                                           : name.find_last_of(u"\\/")) != std::u16string::npos;
  std::vector<std::u16string> names = {name};
  // The name with ".exe" goes first: "tool" tries "tool.exe" in all folders before plain "tool" in
  // any.
  if (!has_extension) names.insert(names.begin(), name + u".exe");
  for (const auto& n : names) {
    // A name with a folder or drive is tried as it stands; the system and Windows folders serve
    // bare names only.
    if (n.find_first_of(u"\\/:") != std::u16string::npos) {
      candidates.push_back(n);
    } else {
      candidates.push_back(n);  // the current folder
      candidates.push_back(winplat::ToUtf16(sim::SystemDirectory(sim::Machine::Current())) + u"\\" +
                           n);
      candidates.push_back(winplat::ToUtf16(sim::WindowsDirectory(sim::Machine::Current())) +
                           u"\\" + n);
    }
  }
  for (const auto& c : candidates) {
    winplat::ResolvedPath path;
    struct stat st;
    // The first candidate that is a regular file wins, so a folder of the same name is passed
    // over.
    if (winplat::ResolvePath(c, &path) == 0 && ::stat(path.host.c_str(), &st) == 0 &&
        S_ISREG(st.st_mode))
      return path.host;
  }
  return std::nullopt;
}

int RunCommand(const std::u16string& command) {
  std::vector<std::u16string> args = winplat::SplitCommandLine(command);
  if (args.empty() || args[0].empty()) {
    errno = ENOENT;
    return -1;
  }
  auto host = FindCommandProgram(args[0]);
  if (!host) {
    errno = ENOENT;
    return -1;
  }
  sim::ProgramStart start;
  start.host_path = *host;
  start.windows_path = winplat::ToUtf8(winplat::FullPathName(args[0]));
  // Prefers the path of the file actually found, which includes an added ".exe" and the folder it
  // was found in. The full path of the first word remains when the host file has no Windows name.
  if (auto windows = sim::ToWindowsPath(sim::Machine::Current(), *host))
    start.windows_path = *windows;
  // The program gets the command as written, with its quotes; the split words served only to find
  // it.
  start.command_line = winplat::ToUtf8(command);
  winplat::ResolvedPath cwd;
  if (winplat::ResolvePath(winplat::CurrentDirectory(), &cwd) == 0)
    start.current_directory = cwd.host;
  // Writes out buffered text first, so that output printed before the command also appears before
  // the program's own.
  std::fflush(nullptr);
  pid_t pid = sim::StartProgram(start);
  if (pid < 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // A signal can interrupt the wait while the program still runs, so only other errors end the
    // loop.
    if (errno != EINTR) return -1;
  }
  // A program ended by a signal has no exit code and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Copies the current folder into the caller's buffer, or into one allocated for it (at least
// `size` characters) when the buffer is null.
template <class Ch>
Ch* GetCwd(const std::basic_string<Ch>& cwd, Ch* buffer, int size) {
  // For a folder of 7 characters a size of 0 allocates 8 and a size of 260 allocates 260. The
  // caller owns the memory and releases it with free.
  if (!buffer) {
    size_t n =
        cwd.size() + 1 > static_cast<size_t>(size) ? cwd.size() + 1 : static_cast<size_t>(size);
    buffer = static_cast<Ch*>(std::malloc(n * sizeof(Ch)));
    if (!buffer) {
      errno = ENOMEM;
      return nullptr;
    }
    // Records the real capacity, or the check below would refuse a small requested size although
    // the allocation is large enough.
    size = static_cast<int>(n);
  }
  if (size <= 0 || cwd.size() + 1 > static_cast<size_t>(size)) {
    errno = ERANGE;
    return nullptr;
  }
  cwd.copy(buffer, cwd.size());
  buffer[cwd.size()] = 0;
  return buffer;
}

}  // namespace

FILE* _wfopen(const WCHAR* path, const WCHAR* mode) {
  CRT_FAULT_POINT("_wfopen", nullptr);
  return OpenStream(winplat::WideString(path), winplat::WideString(mode));
}

errno_t _wfopen_s(FILE** stream, const WCHAR* path, const WCHAR* mode) {
  if (!stream) return EINVAL;
  *stream = nullptr;
  // The macro sets errno before it evaluates the failure value, so the injected error is what gets
  // returned. *stream is already null at this point.
  CRT_FAULT_POINT("_wfopen_s", errno);
  *stream = OpenStream(winplat::WideString(path), winplat::WideString(mode));
  // Relies on errno being set on each failing path of OpenStream, by its own checks or by the
  // host's fopen.
  return *stream ? 0 : errno;
}

FILE* _wfsopen(const WCHAR* path, const WCHAR* mode, int) {
  CRT_FAULT_POINT("_wfsopen", nullptr);
  return OpenStream(winplat::WideString(path), winplat::WideString(mode));
}

FILE* winplat_fopen(const char* path, const char* mode) {
  CRT_FAULT_POINT("fopen", nullptr);
  return OpenStream(winplat::FromAnsi(path), winplat::FromAnsi(mode));
}

errno_t fopen_s(FILE** stream, const char* path, const char* mode) {
  if (!stream) return EINVAL;
  *stream = nullptr;
  CRT_FAULT_POINT("fopen_s", errno);
  *stream = OpenStream(winplat::FromAnsi(path), winplat::FromAnsi(mode));
  return *stream ? 0 : errno;
}

int _wremove(const WCHAR* path) {
  return RemovePath(winplat::WideString(path));
}
int winplat_remove(const char* path) {
  return RemovePath(winplat::FromAnsi(path));
}
int _wunlink(const WCHAR* path) {
  return RemovePath(winplat::WideString(path));
}
int _unlink(const char* path) {
  return RemovePath(winplat::FromAnsi(path));
}

int _wrename(const WCHAR* from, const WCHAR* to) {
  CRT_FAULT_POINT("_wrename", -1);
  return RenamePath(winplat::WideString(from), winplat::WideString(to));
}

int winplat_rename(const char* from, const char* to) {
  CRT_FAULT_POINT("rename", -1);
  return RenamePath(winplat::FromAnsi(from), winplat::FromAnsi(to));
}

int _waccess(const WCHAR* path, int mode) {
  return AccessPath(winplat::WideString(path), mode);
}
int _access(const char* path, int mode) {
  return AccessPath(winplat::FromAnsi(path), mode);
}

int _wmkdir(const WCHAR* path) {
  CRT_FAULT_POINT("_wmkdir", -1);
  if (CreateDirectoryW(path, nullptr)) return 0;
  errno = ErrnoFromError(GetLastError());
  return -1;
}

int _mkdir(const char* path) {
  // Goes through the wide function and so shares its fault point and its errors; _rmdir and _chdir
  // follow the same pattern.
  return _wmkdir(winplat::FromAnsi(path).c_str());
}

int _wrmdir(const WCHAR* path) {
  CRT_FAULT_POINT("_wrmdir", -1);
  if (RemoveDirectoryW(path)) return 0;
  errno = ErrnoFromError(GetLastError());
  return -1;
}

int _rmdir(const char* path) {
  return _wrmdir(winplat::FromAnsi(path).c_str());
}

int _wchdir(const WCHAR* path) {
  if (SetCurrentDirectoryW(path)) return 0;
  errno = ErrnoFromError(GetLastError());
  return -1;
}

int _chdir(const char* path) {
  return _wchdir(winplat::FromAnsi(path).c_str());
}

WCHAR* _wgetcwd(WCHAR* buffer, int size) {
  return GetCwd(winplat::CurrentDirectory(), buffer, size);
}

char* _getcwd(char* buffer, int size) {
  // The size is compared with the ANSI text, which can be longer in bytes than the wide path is in
  // characters.
  return GetCwd(winplat::ToAnsi(winplat::CurrentDirectory()), buffer, size);
}

int _wstat(const WCHAR* path, struct _stat* buffer) {
  CRT_FAULT_POINT("_wstat", -1);
  return StatPath(winplat::WideString(path), buffer);
}

int _stat(const char* path, struct _stat* buffer) {
  CRT_FAULT_POINT("_stat", -1);
  return StatPath(winplat::FromAnsi(path), buffer);
}

int _wstat64(const WCHAR* path, struct _stat64* buffer) {
  CRT_FAULT_POINT("_wstat64", -1);
  return StatPath(winplat::WideString(path), buffer);
}

int _stat64(const char* path, struct _stat64* buffer) {
  CRT_FAULT_POINT("_stat64", -1);
  return StatPath(winplat::FromAnsi(path), buffer);
}

int _wstati64(const WCHAR* path, struct _stati64* buffer) {
  CRT_FAULT_POINT("_wstati64", -1);
  return StatPath(winplat::WideString(path), buffer);
}

char* winplat_getenv(const char* name) {
  if (!name) return nullptr;
  std::u16string wide = winplat::FromAnsi(name);
  auto value = winplat::GetEnvironmentValue(wide);
  auto& cache = EnvCacheOf<char>();
  std::lock_guard<std::mutex> lock(cache.mutex);
  std::u16string key = winplat::ToUpper(wide);
  // The cached text of a variable that has since been removed is left alone, so pointers handed
  // out earlier can still be read.
  if (!value) return nullptr;
  std::string narrow = winplat::ToAnsi(*value);
  auto& slot = cache.values[key];
  // Assigning may move the characters, so it happens only on a real change. A change is noticed at
  // the next call for that name, which then replaces the old text.
  if (slot != narrow) slot = narrow;  // the old pointer stays valid while the value is unchanged
  return slot.data();
}

WCHAR* _wgetenv(const WCHAR* name) {
  if (!name) return nullptr;
  auto value = winplat::GetEnvironmentValue(name);
  if (!value) return nullptr;
  auto& cache = EnvCacheOf<char16_t>();
  std::lock_guard<std::mutex> lock(cache.mutex);
  // The upper-case key makes "Path" and "PATH" share one text.
  auto& slot = cache.values[winplat::ToUpper(name)];
  if (slot != *value) slot = *value;
  return slot.data();
}

errno_t _wdupenv_s(WCHAR** value, size_t* count, const WCHAR* name) {
  if (!value || !name) return EINVAL;
  *value = nullptr;
  if (count) *count = 0;
  auto found = winplat::GetEnvironmentValue(name);
  // A missing variable is no error: the result is 0, with a null value and a count of 0.
  if (!found) return 0;
  *value = static_cast<WCHAR*>(std::malloc((found->size() + 1) * sizeof(WCHAR)));
  if (!*value) return ENOMEM;
  found->copy(*value, found->size());
  (*value)[found->size()] = 0;
  // Includes the zero, so "abc" gives 4. The caller frees the copy, which later changes of the
  // variable do not affect.
  if (count) *count = found->size() + 1;
  return 0;
}

errno_t _dupenv_s(char** value, size_t* count, const char* name) {
  if (!value || !name) return EINVAL;
  *value = nullptr;
  if (count) *count = 0;
  auto found = winplat::GetEnvironmentValue(winplat::FromAnsi(name));
  if (!found) return 0;
  std::string narrow = winplat::ToAnsi(*found);
  *value = static_cast<char*>(std::malloc(narrow.size() + 1));
  if (!*value) return ENOMEM;
  std::memcpy(*value, narrow.c_str(), narrow.size() + 1);
  if (count) *count = narrow.size() + 1;
  return 0;
}

errno_t getenv_s(size_t* required, char* buffer, size_t size, const char* name) {
  // A null buffer is allowed only with a size of 0, which is the way to ask for the required size.
  if (!required || !name || (!buffer && size)) return EINVAL;
  auto found = winplat::GetEnvironmentValue(winplat::FromAnsi(name));
  if (!found) {
    *required = 0;
    if (buffer && size) buffer[0] = 0;
    return 0;
  }
  std::string narrow = winplat::ToAnsi(*found);
  *required = narrow.size() + 1;
  if (!buffer) return 0;
  // `required` is already set, so the caller can retry with enough room: "abc" needs 4, and a size
  // of 3 gives an empty buffer and ERANGE.
  if (size < narrow.size() + 1) {
    if (size) buffer[0] = 0;
    return ERANGE;
  }
  std::memcpy(buffer, narrow.c_str(), narrow.size() + 1);
  return 0;
}

int _putenv(const char* assignment) {
  if (!assignment) {
    errno = EINVAL;
    return -1;
  }
  return PutEnv(winplat::FromAnsi(assignment));
}

int _wputenv(const WCHAR* assignment) {
  if (!assignment) {
    errno = EINVAL;
    return -1;
  }
  return PutEnv(assignment);
}

int winplat_system(const char* command) {
  // By the C standard a null command asks whether commands can be run, and a nonzero result says
  // yes.
  if (!command) return 1;
  CRT_FAULT_POINT("system", -1);
  return RunCommand(winplat::FromAnsi(command));
}

int _wsystem(const WCHAR* command) {
  if (!command) return 1;
  CRT_FAULT_POINT("_wsystem", -1);
  return RunCommand(command);
}

int fputws(const WCHAR* text, FILE* stream) {
  if (!text || !stream) {
    errno = EINVAL;
    return -1;
  }
  int error = winplat::WriteWide(stream, text);
  if (error) {
    // WriteWide only returns its error, so errno is set here.
    errno = error;
    return -1;
  }
  return 0;
}

int _putws(const WCHAR* text) {
  if (fputws(text, stdout) != 0) return -1;
  // The line end is a second write, so another thread's output can come between the text and its
  // newline.
  return winplat::WriteWide(stdout, u"\n") == 0 ? 0 : -1;
}

WCHAR* fgetws(WCHAR* buffer, int count, FILE* stream) {
  if (!buffer || count <= 0 || !stream) {
    errno = EINVAL;
    return nullptr;
  }
  int n = 0;
  bool utf16 = winplat::EncodingOf(stream) == winplat::StreamEncoding::Utf16;
  // One place stays reserved for the terminating zero.
  while (n < count - 1) {
    char16_t c;
    if (utf16) {
      int lo = std::fgetc(stream);
      if (lo == EOF) break;
      int hi = std::fgetc(stream);
      if (hi == EOF) break;
      c = static_cast<char16_t>(lo | (hi << 8));
    } else {
      int b = std::fgetc(stream);
      if (b == EOF) break;
      char32_t cp = static_cast<unsigned char>(b);
      // The lead byte tells how many bytes follow. E2 82 AC has two: the mask keeps 2 of the lead
      // byte, and adding six bits each time gives 0x82 and then 0x20AC.
      int extra = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
      if (extra) {
        cp &= 0x3F >> extra;
        for (int k = 0; k < extra; ++k) {
          int next = std::fgetc(stream);
          if (next == EOF || (next & 0xC0) != 0x80) {
            // The byte that breaks the sequence may start the next character, so it goes back. The
            // broken sequence itself is read as U+FFFD.
            if (next != EOF) std::ungetc(next, stream);
            cp = 0xFFFD;
            break;
          }
          cp = (cp << 6) | (next & 0x3F);
        }
      }
      // A surrogate pair takes two places besides the zero. U+1F600 leaves 0xF600 after the
      // subtraction and is stored as D83D DE00. With a single place left, one U+FFFD stands for
      // the character.
      if (cp >= 0x10000 && n < count - 2) {
        cp -= 0x10000;
        buffer[n++] = static_cast<char16_t>(0xD800 + (cp >> 10));
        c = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
      } else {
        c = cp >= 0x10000 ? u'\uFFFD' : static_cast<char16_t>(cp);
      }
    }
    // Text mode reads a "\r\n" line end as "\n".
    if (c == u'\r') {
      if (utf16) {
        int lo = std::fgetc(stream);
        int hi = lo == EOF ? EOF : std::fgetc(stream);
        if (lo == '\n' && hi == 0) {
          c = u'\n';
        } else {
          // Goes back by seeking, since ungetc promises room for one byte only and up to two were
          // read.
          if (hi != EOF)
            std::fseek(stream, -2, SEEK_CUR);
          else if (lo != EOF)
            std::fseek(stream, -1, SEEK_CUR);
        }
      } else {
        int next = std::fgetc(stream);
        if (next == '\n')
          c = u'\n';
        else if (next != EOF)
          std::ungetc(next, stream);
      }
    }
    buffer[n++] = c;
    // The newline is kept in the buffer. A last line without one is still returned, and null comes
    // back when nothing was read.
    if (c == u'\n') break;
  }
  if (n == 0) return nullptr;
  buffer[n] = 0;
  return buffer;
}

#undef CRT_FAULT_POINT
