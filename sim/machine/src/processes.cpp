/*
 * Passes a program's exit code and its load notice between processes, and turns host errno values
 * into Win32 errors. Loading the library reads two environment variables and removes them, so
 * later children do not inherit them. RecordExitCode writes to the file captured then, and
 * TakeExitCode reads such a file once and deletes it.
 */
#include "sim/machine/processes.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "sim/machine/machine.h"
#include "sim/machine/programs.h"
#include "winerror.h"

namespace sim {

namespace {

// Taken from the environment when the library loads, before any thread runs.
std::string& ExitCodeFile() {
  // A function-local static is built on first use, so it is ready when the load-time initialiser
  // below assigns it.
  static std::string path;
  return path;
}

const bool g_captured = [] {
  if (const char* p = std::getenv(kExitCodeFileVariable)) {
    ExitCodeFile() = p;
    ::unsetenv(kExitCodeFileVariable);
  }
  // The program has loaded: whoever started it and waits for that learns it now.
  if (const char* p = std::getenv(kProgramLoadedVariable)) {
    // Only the agreed descriptor number is written to and closed; with another value no descriptor
    // is touched.
    if (std::atoi(p) == kProgramLoadedFd) {
      const char loaded = 1;
      while (::write(kProgramLoadedFd, &loaded, 1) < 0 && errno == EINTR) {
      }
      ::close(kProgramLoadedFd);
    }
    ::unsetenv(kProgramLoadedVariable);
  }
  return true;
}();

}  // namespace

void RecordExitCode(uint32_t code) {
  const std::string& path = ExitCodeFile();
  // Without a captured path there is nothing to record. A file that cannot be opened is passed
  // over silently.
  if (path.empty()) return;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char text[16];
  int n = std::snprintf(text, sizeof text, "%u\n", code);
  ssize_t written = ::write(fd, text, static_cast<size_t>(n));
  (void)written;
  ::close(fd);
}

// Only the name is made here, not the file. The process id separates processes and the counter
// separates calls within one.
std::string NewExitCodeFile() {
  static std::atomic<uint64_t> counter{0};
  std::string dir = Machine::Current().StatePath("processes");
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir + "/exit-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

std::optional<uint32_t> TakeExitCode(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return std::nullopt;
  unsigned long long code = 0;
  // Reading into a wider type lets 4294967296 be refused instead of wrapping to 0; 4294967295 is
  // still accepted.
  bool ok = std::fscanf(f, "%llu", &code) == 1 && code <= 0xffffffffull;
  std::fclose(f);
  // The file goes away even when its content is unusable, so a code can be taken once.
  std::remove(path.c_str());
  if (!ok) return std::nullopt;
  return static_cast<uint32_t>(code);
}

// A failed program start's Win32 error for the host's errno.
uint32_t Win32ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    case ENOMEM:
    case EAGAIN:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_GEN_FAILURE;
  }
}

}  // namespace sim
