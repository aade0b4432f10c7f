// Starting own-process services: the program runs as a process of the machine and must reach its
// dispatcher, which then starts the service's main routine.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "services_internal.h"
#include "services_manager.h"
#include "sim/machine/paths.h"
#include "sim/machine/processes.h"
#include "sim/machine/programs.h"
#include "winerror.h"

namespace fs = std::filesystem;

namespace sim {

namespace {

// A channel name unique to this start of this service on this machine.
std::string MakeChannel(const std::string& dir, const std::string& name) {
  static std::atomic<unsigned> counter{0};
  char text[96];
  auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  std::snprintf(text, sizeof(text), "simsvc-%016zx-%016zx-%d-%u-%llx",
                std::hash<std::string>{}(dir), std::hash<std::string>{}(RegFoldCase(name)),
                static_cast<int>(::getpid()), counter++, static_cast<unsigned long long>(now));
  return text;
}

// Whether the child has ended; reaps it when it has.
bool ChildEnded(pid_t pid) {
  int status = 0;
  pid_t rc = ::waitpid(pid, &status, WNOHANG);
  if (rc == pid) return true;
  if (rc < 0 && errno == ECHILD)
    return !services::ProcessAlive({pid, services::ProcessStartTime(pid)});
  return false;
}

// A host that has not loaded a program in this long will not.
constexpr int kProgramLoadLimitMs = 120000;

// Until the started program reports that it has loaded (a byte on the pipe), or its end of the
// pipe has closed (it ended, or never ran), or the host's limit has passed.
void WaitProgramLoaded(int fd) {
  const auto limit =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kProgramLoadLimitMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        limit - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd p{fd, POLLIN, 0};
    int rc = ::poll(&p, 1, static_cast<int>(left.count()));
    if (rc < 0 && errno == EINTR) continue;
    return;  // readable (a byte or the end), an error, or the limit
  }
}

}  // namespace

std::string ServiceManager::Impl::ExpandImagePath(const std::string& text) {
  return ExpandEnvironment(machine, text);
}

uint32_t ServiceManager::Impl::MapImage(const std::string& windows_path, std::string* host_path) {
  auto host = MapWindowsPath(machine, windows_path);
  if (!host) return ERROR_PATH_NOT_FOUND;
  std::error_code ec;
  if (!fs::exists(*host, ec))
    return fs::is_directory(fs::path(*host).parent_path(), ec) ? ERROR_FILE_NOT_FOUND
                                                               : ERROR_PATH_NOT_FOUND;
  if (fs::is_directory(*host, ec)) return ERROR_ACCESS_DENIED;
  *host_path = *host;
  return ERROR_SUCCESS;
}

uint32_t ServiceManager::Start(const std::string& name, const std::vector<std::string>& args) {
  auto lock = std::make_unique<FileLock>(services::LockFile(impl_->dir), true);
  ServiceConfig c;
  if (uint32_t rc = impl_->ReadConfig(name, &c)) return rc;
  if (c.delete_flag) return ERROR_SERVICE_MARKED_FOR_DELETE;
  if (c.start == 4) return ERROR_SERVICE_DISABLED;
  services::Record r = impl_->Effective(c.name);
  if (r.status.state != kServiceStopped) return ERROR_SERVICE_ALREADY_RUNNING;
  if (c.type & (kServiceKernelDriver | kServiceFileSystemDriver))
    return impl_->StartDriver(c, lock);
  if (!(c.type & (kServiceOwnProcess | kServiceShareProcess))) return ERROR_INVALID_PARAMETER;

  // The program is the quoted start of the image path, or else its shortest blank-ended prefix that
  // names a file, or its first word.
  const std::string command_line = impl_->ExpandImagePath(c.image_path);
  std::string program;
  if (!command_line.empty() && command_line[0] == '"') {
    size_t close = command_line.find('"', 1);
    program = command_line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  } else {
    for (size_t pos = command_line.find(' ');; pos = command_line.find(' ', pos + 1)) {
      std::string candidate = command_line.substr(0, pos), host;
      if (impl_->MapImage(candidate, &host) == ERROR_SUCCESS) {
        program = candidate;
        break;
      }
      if (pos == std::string::npos) break;
    }
    if (program.empty()) program = command_line.substr(0, command_line.find(' '));
  }
  std::string host_path;
  if (uint32_t rc = impl_->MapImage(program, &host_path)) return rc;

  ProgramStart start;
  start.host_path = host_path;
  start.windows_path = program;
  start.command_line = command_line;
  start.environment["SIM_SERVICE_NAME"] = c.name;
  start.environment["SIM_SERVICE_CHANNEL"] = MakeChannel(impl_->dir, c.name);
  // As on a server, a service has no console: it outlives the program that started it.
  start.detached_error_log = impl_->machine.StatePath("services.log");
  int loaded[2] = {-1, -1};
  if (::pipe2(loaded, O_CLOEXEC) == 0) start.loaded_fd = loaded[1];
  pid_t pid = StartProgram(start);
  const int start_errno = errno;
  if (loaded[1] >= 0) ::close(loaded[1]);
  if (pid < 0) {
    if (loaded[0] >= 0) ::close(loaded[0]);
    return Win32ErrorFromErrno(start_errno);
  }

  r.status =
      ServiceStatus{c.type, kServiceStartPending, 0, 0, 0, 0, 2000, static_cast<uint32_t>(pid), 0};
  r.process = {pid, services::ProcessStartTime(pid)};
  if (r.process.start_time == 0) r.process.start_time = 1;  // already gone: seen as ended below
  r.channel = start.environment["SIM_SERVICE_CHANNEL"];
  services::RememberImage(host_path, &r);
  services::WriteRecord(impl_->dir, c.name, r);
  lock.reset();  // the service reports its status under the same lock

  // The host loading the program (its libraries, the sanitizers) is no time of the machine: a
  // busy host takes seconds, which a scaled clock makes minutes. The machine's wait for the
  // dispatcher starts once the program has loaded (or has ended, or the host gave up loading it).
  if (loaded[0] >= 0) {
    WaitProgramLoaded(loaded[0]);
    ::close(loaded[0]);
  }

  // Wait for the dispatcher to take the start request.
  service_channel::Request request;
  request.kind = service_channel::Request::kStart;
  request.args = args;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(impl_->TimeoutMs());
  uint32_t rc = ERROR_SERVICE_REQUEST_TIMEOUT;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    uint32_t result = 0;
    auto outcome =
        services::SendRequest(r.channel, request, static_cast<int>(left.count()), &result);
    if (outcome == services::ChannelResult::kAnswered) {
      rc = result;
      break;
    }
    if (outcome == services::ChannelResult::kTimeout || ChildEnded(pid)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (rc == ERROR_SUCCESS) {
    // The service runs on; collect its exit status when it ends so that it leaves no zombie.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return ERROR_SUCCESS;
  }
  if (!ChildEnded(pid)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  FileLock relock(services::LockFile(impl_->dir), true);
  services::Record now = services::ReadRecord(impl_->dir, c.name);
  now.status = ServiceStatus{c.type, kServiceStopped, 0, rc, 0, 0, 0, 0, 0};
  now.process = {};
  now.channel.clear();
  services::WriteRecord(impl_->dir, c.name, now);
  impl_->TryRemove(c.name);
  return rc;
}

}  // namespace sim
