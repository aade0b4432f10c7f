/*
 * Starts a program file of the machine as a host process, and copies host files into the machine.
 * StartProgram assembles environment, arguments and descriptor actions, then hands them to
 * posix_spawn; it reports failure as -1 with errno set. InstallFile maps its Windows path to a
 * host path first and reports failure by throwing.
 */
#include "sim/machine/programs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "sim/machine/command_line_args.h"
#include "sim/machine/machine.h"
#include "sim/machine/outputs.h"
#include "sim/machine/paths.h"

extern char** environ;

namespace fs = std::filesystem;

namespace sim {

std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<std::string> args;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsCommandLineBlank(line[i])) ++i;
    // Trailing blanks end here; without this check they would lead to a read past the last
    // argument.
    if (i >= line.size()) break;
    args.push_back(ReadCommandLineArgument(line, &i));
  }
  return args;
}

pid_t StartProgram(const ProgramStart& start) {
  // Later entries replace earlier ones: first the inherited variables, then the SIM_ values, then
  // start.environment, which can override both.
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    size_t eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  env["SIM_MACHINE"] = Machine::Current().Dir();
  env["SIM_IMAGE_PATH"] = start.windows_path;
  env["SIM_COMMAND_LINE"] = start.command_line;
  env["SIM_PARENT_PID"] = std::to_string(::getpid());
  // An inherited notice variable would make the child write to a descriptor nobody set up for it,
  // so it is set only when loaded_fd is given.
  env.erase(kProgramLoadedVariable);
  if (start.loaded_fd >= 0) env[kProgramLoadedVariable] = std::to_string(kProgramLoadedFd);
  for (const auto& [k, v] : start.environment) env[k] = v;

  std::vector<std::string> env_strings;
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  // The pointers refer into env_strings, so that vector must be complete before this loop and
  // unchanged until the spawn. args and argv follow the same rule.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> args = SplitCommandLine(start.command_line);
  // A blank command line still gives the program an argv[0].
  if (args.empty()) args.push_back(start.host_path);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Windows runs any program file; a program extracted or copied by a program of the machine
  // has no execute permission on the host yet.
  struct stat st;
  // Only a regular file gains the owner's execute bit. For a missing file nothing happens here and
  // posix_spawn reports the error.
  if (::access(start.host_path.c_str(), X_OK) != 0 && ::stat(start.host_path.c_str(), &st) == 0 &&
      S_ISREG(st.st_mode))
    ::chmod(start.host_path.c_str(), st.st_mode | S_IXUSR);

  // The child's debugger output comes after what this process wrote before starting it.
  FlushDebugOutput();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int error_log = -1;
  if (!start.detached_error_log.empty()) {
    // Opened here with close-on-exec; the child keeps only the copy on descriptor 2, and this
    // process closes its own after the spawn. If opening fails, the child's errors go to
    // /dev/null.
    error_log = ::open(start.detached_error_log.c_str(),
                       O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (error_log >= 0)
      posix_spawn_file_actions_adddup2(&actions, error_log, 2);
    else
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // The child changes directory before the program is executed, so a relative host_path would be
  // looked up from the new directory.
  if (!start.current_directory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, start.current_directory.c_str());
  // dup2 leaves the copy open across exec, whatever the original's close-on-exec flag.
  if (start.loaded_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, start.loaded_fd, kProgramLoadedFd);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, start.host_path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error_log >= 0) ::close(error_log);
  if (rc != 0) {
    // posix_spawn returns its error instead of setting errno, so it is copied for the caller,
    // after the cleanup calls that might change errno.
    errno = rc;
    return -1;
  }
  return pid;
}

// Creates missing parent directories, replaces an existing file and returns the host path. A path
// that does not map throws, as do the filesystem calls when they fail.
std::string InstallFile(const std::string& source_host_path, const std::string& windows_path) {
  auto target = MapWindowsPath(Machine::Current(), windows_path);
  if (!target) throw std::runtime_error("not a path of the machine: " + windows_path);
  fs::create_directories(fs::path(*target).parent_path());
  fs::copy_file(source_host_path, *target, fs::copy_options::overwrite_existing);
  return *target;
}

}  // namespace sim
