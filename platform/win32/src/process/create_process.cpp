// CreateProcessW/A: finds the program file on the machine's file system the way Windows does and
// starts it with sim::StartProgram.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/platform_internal.h"
#include "process/process_object.h"
#include "sim/machine/identity.h"
#include "sim/machine/machine.h"
#include "sim/machine/paths.h"
#include "sim/machine/processes.h"
#include "sim/machine/programs.h"
#include "threads/thread_object.h"
#include "winplat/strings.h"

namespace winplat {

namespace {

// Turns a CreateProcess call into a started host program. Both entry points convert their
// arguments to optional strings and a map of environment entries, then share one routine. That
// routine finds the program file, checks its format and the working directory, and only then
// starts it, so a refused call leaves no child behind. Each program is tracked under two paths:
// the Windows one that the child is told and the host one that is opened and run. A started child
// is represented by a shared process object, to which both returned handles lead.
struct ProgramFile {
  std::string windows_path;
  std::string host_path;
};

bool IsRegularFile(const std::string& host_path) {
  struct stat st {};
  return ::stat(host_path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& host_path) {
  struct stat st {};
  return ::stat(host_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A drive letter or a leading slash is enough to bypass the folder search; "C:tool.exe" counts
// too.
bool IsAbsoluteWindowsPath(const std::string& path) {
  return (path.size() >= 2 && path[1] == ':') ||
         (!path.empty() && (path[0] == '\\' || path[0] == '/'));
}

std::string DirectoryOf(const std::string& windows_path) {
  size_t slash = windows_path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : windows_path.substr(0, slash);
}

// The dot must come after the last slash: "C:\a.b\tool" has its dot at 4 and its last slash at 6,
// so it has no extension.
bool PathHasExtension(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  size_t dot = path.find_last_of('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

// The folders Windows searches for a program named without a path: the calling program's own
// folder, then the system folder and the Windows folder.
std::vector<std::string> SearchFolders(sim::Machine& machine) {
  std::vector<std::string> folders;
  // The caller's own folder comes from this variable; when it is unset, empty or holds no folder,
  // the search begins with the system folder.
  if (const char* image = std::getenv("SIM_IMAGE_PATH"); image && *image) {
    std::string dir = DirectoryOf(image);
    if (!dir.empty()) folders.push_back(dir);
  }
  folders.push_back(sim::SystemDirectory(machine));
  folders.push_back(sim::WindowsDirectory(machine));
  return folders;
}

std::optional<ProgramFile> FindProgramFile(sim::Machine& machine, std::string name,
                                           bool default_extension) {
  if (name.empty()) return std::nullopt;
  if (default_extension && !PathHasExtension(name)) name += ".exe";
  std::vector<std::string> candidates;
  if (IsAbsoluteWindowsPath(name)) {
    candidates.push_back(name);
  } else {
    // A relative name with folders in it, such as "bin\x.exe", is also joined to each search
    // folder; the current directory is not consulted.
    for (const auto& folder : SearchFolders(machine)) candidates.push_back(folder + "\\" + name);
  }
  for (const auto& candidate : candidates) {
    auto host = sim::MapWindowsPath(machine, candidate);
    if (host && IsRegularFile(*host)) {
      // The path is mapped back from the host file, so the child gets the machine's own form of
      // it; the candidate serves when no such mapping exists.
      auto canonical = sim::ToWindowsPath(machine, *host);
      return ProgramFile{canonical ? *canonical : candidate, *host};
    }
  }
  return std::nullopt;
}

// The program a command line names: a quoted first token, or the shortest run of words up to a
// blank that names an existing file (so "C:\Program Files\x.exe -a" finds the program).
std::optional<ProgramFile> FindProgramInCommandLine(sim::Machine& machine,
                                                    const std::string& command_line) {
  size_t start = command_line.find_first_not_of(" \t");
  if (start == std::string::npos) return std::nullopt;
  if (command_line[start] == '"') {
    size_t end = command_line.find('"', start + 1);
    // Without a closing quote the name runs to the end of the line.
    std::string name = command_line.substr(
        start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    return FindProgramFile(machine, name, true);
  }
  // For "C:\Program Files\x.exe -a" the first try is "C:\Program", looked up as "C:\Program.exe";
  // if that is no file, the second is "C:\Program Files\x.exe". An existing "C:\Program.exe" would
  // therefore win.
  size_t pos = start;
  for (;;) {
    size_t blank = command_line.find_first_of(" \t", pos);
    std::string name =
        command_line.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
    if (auto program = FindProgramFile(machine, name, true)) return program;
    if (blank == std::string::npos) return std::nullopt;
    // Only the search position skips the run of blanks. The name is still cut from the start of
    // the line, so blanks inside a path are kept as written. With nothing but blanks left, each
    // possible name has been tried.
    pos = command_line.find_first_not_of(" \t", blank);
    if (pos == std::string::npos) return std::nullopt;
  }
}

// Executables of the machine are host programs (ELF) or scripts.
bool IsExecutableImage(const std::string& host_path) {
  std::ifstream in(host_path, std::ios::binary);
  char magic[4] = {};
  in.read(magic, sizeof magic);
  // The count of bytes read guards both tests, so a file that is too short or cannot be opened is
  // not taken for an executable.
  if (in.gcount() >= 4 && std::memcmp(magic,
                                      "\x7f"
                                      "ELF",
                                      4) == 0)
    return true;
  return in.gcount() >= 2 && magic[0] == '#' && magic[1] == '!';
}

template <class Char>
std::map<std::string, std::string> ParseEnvironmentBlock(const Char* block) {
  std::map<std::string, std::string> entries;
  // The block is a row of terminated strings closed by an empty one; each step moves past one
  // string and its terminator.
  while (*block) {
    std::basic_string<Char> entry(block);
    block += entry.size() + 1;
    std::string text;
    if constexpr (sizeof(Char) == 1) {
      text = entry;
    } else {
      text = ToUtf8(entry);
    }
    // Searching from index 1 finds the second '=' of "=C:=C:\", and the check of the first
    // character then drops the entry. Entries without '=' are dropped as well, and a repeated name
    // keeps its last value.
    size_t eq = text.find('=', 1);  // entries such as "=C:=C:\" start with '='
    if (eq == std::string::npos || text[0] == '=') continue;
    entries[text.substr(0, eq)] = text.substr(eq + 1);
  }
  return entries;
}

BOOL CreateProcessUtf8(const std::optional<std::string>& application_name,
                       const std::optional<std::string>& command_line,
                       std::map<std::string, std::string> environment,
                       const std::optional<std::string>& current_directory,
                       LPPROCESS_INFORMATION process_information) {
  if (!process_information || (!application_name && !command_line)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  sim::Machine& machine = sim::Machine::Current();
  // An application name takes precedence and must be complete, since no ".exe" is added to it; the
  // command line is then only passed on. Without one, the program is found from the command line,
  // where the extension may be left out.
  std::optional<ProgramFile> program = application_name
                                           ? FindProgramFile(machine, *application_name, false)
                                           : FindProgramInCommandLine(machine, *command_line);
  if (!program) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  if (!IsExecutableImage(program->host_path)) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return FALSE;
  }

  sim::ProgramStart start;
  start.host_path = program->host_path;
  start.windows_path = program->windows_path;
  if (command_line) {
    start.command_line = *command_line;
  } else {
    // A name with blanks is quoted so that it remains one argument: C:\My Tools\x.exe becomes
    // "C:\My Tools\x.exe", quotes included.
    start.command_line = application_name->find_first_of(" \t") == std::string::npos
                             ? *application_name
                             : "\"" + *application_name + "\"";
  }
  // The child is given the host form of the directory. One that cannot be mapped or is no
  // directory fails the call before anything starts.
  if (current_directory) {
    auto host = sim::MapWindowsPath(machine, *current_directory);
    if (!host || !IsDirectory(*host)) {
      SetLastError(ERROR_DIRECTORY);
      return FALSE;
    }
    start.current_directory = *host;
  }

  auto process = std::make_shared<ProcessObject>();
  process->account = sim::Identity::Current();
  // The child runs under the caller's account unless the passed block names another that parses.
  // With no block the map is empty here, so the caller's account stays.
  if (auto it = environment.find("SIM_ACCOUNT"); it != environment.end()) {
    if (auto account = sim::Identity::Parse(it->second)) process->account = *account;
  }
  process->exit_code_file = sim::NewExitCodeFile();
  // Set after the caller's entries are read, so it replaces a value copied from the parent and
  // each child reports to its own file. The map must be complete before it is moved into the start
  // data below.
  environment[sim::kExitCodeFileVariable] = process->exit_code_file;
  start.environment = std::move(environment);

  pid_t pid = sim::StartProgram(start);
  if (pid < 0) {
    // errno must be read before another call can change it.
    SetLastError(sim::Win32ErrorFromErrno(errno));
    return FALSE;
  }
  // The pid is stored before the reaper is given the object.
  process->pid = pid;
  StartReaper(process);

  process_information->hProcess = InsertHandle(process);
  // The thread object is built on the same process object, and the thread id below is simply the
  // pid again.
  process_information->hThread = InsertHandle(std::make_shared<ChildMainThread>(process));
  process_information->dwProcessId = static_cast<DWORD>(pid);
  process_information->dwThreadId = static_cast<DWORD>(pid);
  return TRUE;
}

// The entries of the caller's environment block, wide or ANSI as the creation flags say; none
// when the child inherits the caller's environment.
std::map<std::string, std::string> EnvironmentEntries(LPVOID environment, DWORD creation_flags) {
  // An empty map stands for a null block, so the shared routine does not see the difference
  // between a null block and one without entries.
  if (!environment) return {};
  return (creation_flags & CREATE_UNICODE_ENVIRONMENT)
             ? ParseEnvironmentBlock(static_cast<const WCHAR*>(environment))
             : ParseEnvironmentBlock(static_cast<const char*>(environment));
}

}  // namespace

}  // namespace winplat

using namespace winplat;

BOOL CreateProcessW(LPCWSTR application_name, LPWSTR command_line,
                    LPSECURITY_ATTRIBUTES process_attributes,
                    LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles,
                    DWORD creation_flags, LPVOID environment, LPCWSTR current_directory,
                    LPSTARTUPINFOW startup_info, LPPROCESS_INFORMATION process_information) {
  WINPLAT_FAULT_POINT("CreateProcessW", FALSE);
  (void)process_attributes;
  (void)thread_attributes;
  (void)inherit_handles;
  (void)startup_info;
  // Null and empty stay distinct: a null application name means the command line names the
  // program, while an empty one fails with ERROR_FILE_NOT_FOUND.
  auto text = [](const WCHAR* s) {
    return s ? std::optional<std::string>(ToUtf8(s)) : std::nullopt;
  };
  return CreateProcessUtf8(text(application_name), text(command_line),
                           EnvironmentEntries(environment, creation_flags), text(current_directory),
                           process_information);
}

BOOL CreateProcessA(LPCSTR application_name, LPSTR command_line,
                    LPSECURITY_ATTRIBUTES process_attributes,
                    LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles,
                    DWORD creation_flags, LPVOID environment, LPCSTR current_directory,
                    LPSTARTUPINFOA startup_info, LPPROCESS_INFORMATION process_information) {
  WINPLAT_FAULT_POINT("CreateProcessA", FALSE);
  (void)process_attributes;
  (void)thread_attributes;
  (void)inherit_handles;
  (void)startup_info;
  auto text = [](const char* s) { return s ? std::optional<std::string>(s) : std::nullopt; };
  // The environment's character width follows the creation flags, not the entry point, so a wide
  // block may be passed here too.
  return CreateProcessUtf8(text(application_name), text(command_line),
                           EnvironmentEntries(environment, creation_flags), text(current_directory),
                           process_information);
}
