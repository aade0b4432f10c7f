// The machine host: its services, how a process starts it and how it runs and ends.
#include "sim/machine/machine_host.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

extern char** environ;

namespace sim {

namespace {

struct HostServiceRegistry {
  std::mutex mutex;
  std::list<MachineHostService> services;
};

HostServiceRegistry& HostServices() {
  static HostServiceRegistry* registry = new HostServiceRegistry;
  return *registry;
}

std::vector<const MachineHostService*> WantedServices(Machine& machine) {
  HostServiceRegistry& r = HostServices();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::vector<const MachineHostService*> wanted;
  for (const MachineHostService& s : r.services)
    if (s.wanted && s.wanted(machine)) wanted.push_back(&s);
  return wanted;
}

std::atomic<bool> g_host_process{false};

std::string HostProgramPath() {
  if (const char* path = std::getenv("SIM_MACHINE_HOST_PROGRAM"); path && *path) return path;
  return std::string(SIM_BINARY_DIR) + "/sim/simhost";
}

// An exclusive lock on a state file, tried once: the descriptor holding it, or -1.
int TryExclusive(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    ::close(fd);
    return -1;
  }
  return fd;
}

// Starts the host detached from this process: no descriptor of ours (a pipe a parent reads to its
// end stays ours), no child to wait for. Between fork and exec only async-signal-safe calls.
bool SpawnHost(Machine& machine, const std::string& program) {
  const std::string dir = machine.Dir();
  const std::string log_path = machine.StatePath("machine-host.log");
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(dir.c_str()), nullptr};
  pid_t middle = ::fork();
  if (middle < 0) return false;
  if (middle == 0) {
    ::setsid();
    pid_t host = ::fork();
    if (host != 0) ::_exit(host < 0 ? 1 : 0);
    int null = ::open("/dev/null", O_RDWR);
    int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
    }
    ::dup2(log >= 0 ? log : null, 2);
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    ::execve(program.c_str(), argv, environ);
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool RegisterMachineHostService(MachineHostService service) {
  HostServiceRegistry& r = HostServices();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.services.push_back(std::move(service));
  return true;
}

bool MachineWantsHost(Machine& machine) {
  return !WantedServices(machine).empty();
}

bool IsMachineHostProcess() {
  return g_host_process.load(std::memory_order_relaxed);
}

void MarkMachineHostProcess() {
  g_host_process.store(true, std::memory_order_relaxed);
}

bool EnsureMachineHost(Machine& machine) {
  if (IsMachineHostProcess() || !MachineWantsHost(machine)) return true;
  return StartMachineHost(machine);
}

bool StartMachineHost(Machine& machine) {
  if (IsMachineHostProcess()) return true;
  // A host that has decided to stop holds the users' lock until it no longer serves, so a process
  // that holds the lock shared (it has the machine open) finds a serving host or none.
  int probe = TryExclusive(machine.StatePath("serve.lock"));
  if (probe < 0) return true;  // a host serves
  ::close(probe);
  const std::string program = HostProgramPath();
  if (::access(program.c_str(), X_OK) != 0 || !SpawnHost(machine, program)) {
    std::fprintf(stderr, "sim: the machine host %s cannot be started\n", program.c_str());
    return false;
  }
  // Until the host holds its lock (it takes it before anything else); a sanitized host on a busy
  // machine can take seconds to get there.
  for (int tries = 0; tries < 1000; ++tries) {
    int held = TryExclusive(machine.StatePath("serve.lock"));
    if (held < 0) return true;
    ::close(held);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::fprintf(stderr, "sim: the machine host %s did not start\n", program.c_str());
  return false;
}

int RunMachineHost(const std::string& dir) {
  // The serving lock first: one host serves a machine at a time, and the process that started it
  // waits for it. Then the host lock, which a host that has just stopped serving still holds
  // until its process ends: whoever removes the folder waits for its release, so nothing is
  // written into a folder being removed.
  std::error_code ignored;
  std::filesystem::create_directories(dir + "/state", ignored);
  int serve_lock = TryExclusive(dir + "/state/serve.lock");
  if (serve_lock < 0) return 0;  // another host serves the machine
  int host_lock = -1;
  for (int tries = 0; tries < 3000 && host_lock < 0; ++tries) {
    host_lock = TryExclusive(dir + "/state/host.lock");
    if (host_lock < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (host_lock < 0) {
    std::fprintf(stderr, "simhost: the previous host of %s does not end\n", dir.c_str());
    return 1;
  }
  MarkMachineHostProcess();
  Machine& machine = Machine::Open(dir);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (const MachineHostService* s : WantedServices(machine))
    threads.emplace_back([s, &machine, &stop] {
      try {
        s->run(machine, stop);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "simhost: %s: %s\n", s->name.c_str(), e.what());
      }
    });
  // Ends once no process holds the users' lock: the last one has closed the machine or exited.
  // The lock stays taken while the services stop: a process opening the machine meanwhile waits,
  // then finds no serving host and starts the next one.
  const std::string users = machine.StatePath("users.lock");
  int users_lock = -1;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int fd = ::open(users.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) break;  // the machine's folder has gone
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      users_lock = fd;
      break;
    }
    ::close(fd);
  }
  stop.store(true);
  for (auto& t : threads) t.join();
  ::close(serve_lock);
  if (users_lock >= 0) ::close(users_lock);
  // host.lock stays held until the process has ended (its descriptor closes last): whoever
  // waits for it to remove the folder finds nothing more written into it.
  return 0;
}

void StopMachineHost(const std::string& dir) {
  const std::string state = dir + "/state/";
  if (::access((state + "host.lock").c_str(), F_OK) != 0) return;
  ::unlink((state + "users.lock").c_str());  // the host ends within a tenth of a second
  int fd = ::open((state + "host.lock").c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  for (int tries = 0; tries < 100; ++tries) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::close(fd);
}

namespace {
const bool kMachineHostHookRegistered =
    RegisterMachineOpenHook(100, "machine host", [](Machine& m) { EnsureMachineHost(m); });
}  // namespace

}  // namespace sim
