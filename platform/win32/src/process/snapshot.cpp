// Process snapshots over the host's process list: the processes of this machine.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/object.h"
#include "core/platform_internal.h"
#include "sim/machine/machine.h"
#include "winplat/strings.h"
#include <tlhelp32.h>
#include <windows.h>

namespace {

// Takes a one-time list of processes from /proc and hands it out row by row.
// CreateToolhelp32Snapshot keeps the processes that belong to the current machine, judged by their
// environment, and stores them in a SnapshotObject behind a handle. Process32FirstW and
// Process32NextW both go through NextRow, which moves a cursor kept in that object. Processes that
// start or end later do not change the rows.
struct ProcessRow {
  DWORD pid;
  DWORD parent;
  std::u16string name;
};

class SnapshotObject : public winplat::Object {
 public:
  const char* Kind() const override { return "Snapshot"; }
  std::vector<ProcessRow> rows;
  // Index of the row that the next call returns. It belongs to the snapshot, so all users of one
  // handle advance the same cursor.
  size_t next = 0;
};

// A process's file under /proc, read with plain reads: the process may end while it is read, and a
// failed read then ends the text instead of throwing.
std::string ReadAll(const std::string& path) {
  std::string text;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof(buffer))) > 0) text.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return text;
}

// Searches NUL-separated NAME=value entries. The '=' is part of the prefix, so a longer name with
// the same start does not match. For BC in "A=1\0BC=2\0", the second entry starts at 4 and ends at
// 8, giving one character at 7: "2". A missing name and an empty value both return an empty
// string.
std::string EnvironValue(const std::string& environ, const std::string& name) {
  const std::string prefix = name + "=";
  for (size_t at = 0; at < environ.size();) {
    size_t end = environ.find('\0', at);
    // The last entry may lack its NUL, for instance when a read ended early.
    if (end == std::string::npos) end = environ.size();
    if (environ.compare(at, prefix.size(), prefix) == 0)
      return environ.substr(at + prefix.size(), end - at - prefix.size());
    at = end + 1;
  }
  return std::string();
}

DWORD ParentOf(DWORD pid) {
  std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
  // The command name stands in parentheses and may itself contain spaces or ')', so parsing starts
  // after the last ')'. From "12 (a) b) S 7" it reads state S and parent 7. A process that has
  // vanished yields empty text and so parent 0.
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  unsigned long parent = 0;
  char state = 0;
  if (sscanf(stat.c_str() + close + 1, " %c %lu", &state, &parent) != 2) return 0;
  return static_cast<DWORD>(parent);
}

}  // namespace

HANDLE CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID) {
  WINPLAT_FAULT_POINT("CreateToolhelp32Snapshot", INVALID_HANDLE_VALUE);
  (void)th32ProcessID;
  if (!(dwFlags & TH32CS_SNAPPROCESS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto snapshot = std::make_shared<SnapshotObject>();
  const std::string machine = sim::Machine::Current().Dir();
  const DWORD self = static_cast<DWORD>(getpid()), parent = static_cast<DWORD>(getppid());
  DIR* proc = opendir("/proc");
  if (proc == nullptr) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    unsigned long pid = strtoul(entry->d_name, &end, 10);
    // Only names that are numbers throughout are processes; this skips entries such as "self" and
    // "meminfo".
    if (end == entry->d_name || *end != '\0') continue;
    const std::string base = "/proc/" + std::string(entry->d_name);
    std::string environ = ReadAll(base + "/environ");
    // The calling process and its parent are listed whatever their environment says; others must
    // carry this machine's directory in SIM_MACHINE.
    bool ours = pid == self || pid == parent || EnvironValue(environ, "SIM_MACHINE") == machine;
    if (!ours) continue;
    std::string image = EnvironValue(environ, "SIM_IMAGE_PATH");
    std::u16string name;
    // The image path is preferred, cut after its last slash of either kind, so "C:\bin\a.exe"
    // becomes "a.exe". The fallback, comm, ends in a newline and is shortened by Linux to 15
    // characters.
    if (!image.empty()) {
      size_t slash = image.find_last_of("\\/");
      name = winplat::ToUtf16(slash == std::string::npos ? image : image.substr(slash + 1));
    } else {
      std::string comm = ReadAll(base + "/comm");
      while (!comm.empty() && comm.back() == '\n') comm.pop_back();
      name = winplat::ToUtf16(comm);
    }
    snapshot->rows.push_back({static_cast<DWORD>(pid), ParentOf(static_cast<DWORD>(pid)), name});
  }
  closedir(proc);
  return winplat::InsertHandle(snapshot);
}

static BOOL NextRow(HANDLE hSnapshot, LPPROCESSENTRY32W lppe, bool first) {
  auto snapshot = winplat::LookupHandleAs<SnapshotObject>(hSnapshot);
  if (!snapshot) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The caller must set dwSize before each call, as with the Windows API.
  if (lppe == nullptr || lppe->dwSize != sizeof(PROCESSENTRY32W)) {
    SetLastError(ERROR_BAD_LENGTH);
    return FALSE;
  }
  if (first) snapshot->next = 0;
  if (snapshot->next >= snapshot->rows.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  const ProcessRow& row = snapshot->rows[snapshot->next++];
  // Kept aside because memset clears the whole entry, including the size that the caller needs for
  // its next call.
  DWORD size = lppe->dwSize;
  memset(lppe, 0, sizeof(*lppe));
  lppe->dwSize = size;
  lppe->th32ProcessID = row.pid;
  lppe->th32ParentProcessID = row.parent;
  lppe->cntThreads = 1;
  // At most MAX_PATH - 1 characters are copied, so the zeroed last element remains as terminator.
  size_t n = row.name.size() < MAX_PATH - 1 ? row.name.size() : MAX_PATH - 1;
  for (size_t i = 0; i < n; ++i) lppe->szExeFile[i] = row.name[i];
  return TRUE;
}

BOOL Process32FirstW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe) {
  return NextRow(hSnapshot, lppe, true);
}

// On a fresh snapshot this returns the first row, since the cursor starts at 0.
BOOL Process32NextW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe) {
  return NextRow(hSnapshot, lppe, false);
}
