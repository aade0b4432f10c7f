// A restart of the machine: services end, the file operations kept for the next start are carried
// out, services marked for deletion go. Also the in-use test of running services' image files.
#include "sim/machine/restart.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "services_internal.h"
#include "sim/machine/paths.h"
#include "sim/machine/services.h"

namespace fs = std::filesystem;

namespace sim {

namespace {

// Takes a machine through a restart and keeps the queue of file operations that wait for it.
// AddPendingFileOperation appends a text line per operation; RestartMachine first ends the
// services, then applies the queued lines in order, deletes the queue file and looks up the
// services once more. Service state lives in status records on disk, which EndServices rewrites as
// stopped and IsImageOfRunningService compares with a file's identity.
std::string PendingFile(Machine& machine) {
  return machine.StatePath("pending-file-renames.txt");
}

// The lock is a file of its own because the queue file is deleted while the lock is held.
std::string PendingLock(Machine& machine) {
  return machine.StatePath("pending-file-renames.lock");
}

// The service name of a status record's file name (the folded name, "%XX" for other bytes).
std::string NameOfRecordFile(const std::string& file) {
  std::string out;
  for (size_t i = 0; i < file.size(); ++i) {
    // "a%20b" becomes "a b". The length test makes sure that two characters follow the percent
    // sign; otherwise it is copied as it stands.
    if (file[i] == '%' && i + 2 < file.size()) {
      out += static_cast<char>(std::stoi(file.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += file[i];
    }
  }
  return out;
}

// Names of the services that have a run-time record.
std::vector<std::string> RecordedServices(Machine& machine) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code, a directory that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(machine.Dir() + "/state/services", ec)) {
    const std::string file = entry.path().filename().string();
    const std::string suffix = ".status";
    if (file.size() > suffix.size() && file.ends_with(suffix))
      names.push_back(NameOfRecordFile(file.substr(0, file.size() - suffix.size())));
  }
  return names;
}

bool Running(const services::Record& r) {
  if (r.status.state == kServiceStopped) return false;
  // With pid 0 there is no process to check, so the recorded state decides alone. Otherwise a
  // record left as running by a dead process does not count.
  return r.process.pid == 0 || services::ProcessAlive(r.process);
}

void EndProcess(const services::ProcessId& process) {
  // A pid of zero or below would make kill address a whole group of processes, and the service may
  // be hosted by the calling process itself, which must survive.
  if (process.pid <= 0 || process.pid == ::getpid() || !services::ProcessAlive(process)) return;
  ::kill(process.pid, SIGKILL);
  ::waitpid(process.pid, nullptr, WNOHANG);
  // Waits up to 2000 steps of at least 1 ms. waitpid collects the process if it is a child of this
  // one, since an uncollected child keeps its pid; for other processes the call just fails.
  for (int i = 0; i < 2000 && services::ProcessAlive(process); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::waitpid(process.pid, nullptr, WNOHANG);
  }
}

void EndServices(Machine& machine) {
  auto& manager = machine.Get<ServiceManager>();
  const std::string& dir = machine.Dir();
  for (const auto& name : RecordedServices(machine)) {
    services::Record r = services::ReadRecord(dir, name);
    ServiceConfig config;
    bool known = manager.GetConfig(name, &config) == 0;
    if (Running(r)) {
      // Drivers are ended through their registered stop hook, not by killing a process.
      if (known && (config.type & (kServiceKernelDriver | kServiceFileSystemDriver))) {
        std::string image = config.image_path.empty()
                                ? "System32\\drivers\\" + config.name + ".sys"
                                : ExpandEnvironment(machine, config.image_path);
        KernelDriverHooks hooks;
        if (services::FindKernelDriver(image, &hooks) && hooks.stop) hooks.stop();
      } else {
        EndProcess(r.process);
      }
    }
    // The record is read again under the lock because it may have changed since the first read,
    // not least through the stop itself.
    FileLock lock(services::LockFile(dir), true);
    r = services::ReadRecord(dir, name);
    r.status.state = kServiceStopped;
    r.status.controls_accepted = r.status.check_point = r.status.wait_hint = 0;
    r.status.process_id = 0;
    r.process = {};
    r.channel.clear();
    r.handles.clear();
    r.image_dev = r.image_ino = 0;
    services::WriteRecord(dir, name, r);
  }
}

bool Apply(Machine& machine, const PendingFileOperation& op) {
  auto from = MapWindowsPath(machine, op.from);
  if (!from) return false;
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is gone can still be moved or
  // deleted.
  if (!fs::exists(fs::symlink_status(*from, ec))) return false;
  // An empty target means delete. fs::remove is not recursive, so a directory with content fails.
  if (op.to.empty()) return fs::remove(*from, ec) && !ec;
  auto to = MapWindowsPath(machine, op.to);
  if (!to || !fs::is_directory(fs::path(*to).parent_path(), ec)) return false;
  // A target that is the same file as the source, such as another spelling of its name, is no
  // conflict; removing it first would destroy the source.
  if (fs::exists(*to, ec) && !fs::equivalent(*from, *to, ec)) {
    if (!op.replace || fs::is_directory(*to, ec)) return false;
    fs::remove(*to, ec);
    if (ec) return false;
  }
  fs::rename(*from, *to, ec);
  return !ec;
}

}  // namespace

void AddPendingFileOperation(Machine& machine, const PendingFileOperation& op) {
  FileLock lock(PendingLock(machine), true);
  // "a|b" moves, "a|!b" moves and may replace, "a|" deletes. The mark is left out for a delete,
  // where it would read back as a target.
  std::ofstream(PendingFile(machine), std::ios::app)
      << op.from << "|" << (op.replace && !op.to.empty() ? "!" : "") << op.to << "\n";
}

std::vector<PendingFileOperation> PendingFileOperations(Machine& machine) {
  FileLock lock(PendingLock(machine), false);
  std::vector<PendingFileOperation> ops;
  std::ifstream in(PendingFile(machine));
  std::string line;
  while (std::getline(in, line)) {
    size_t bar = line.find('|');
    if (bar == std::string::npos) continue;
    PendingFileOperation op;
    op.from = line.substr(0, bar);
    op.to = line.substr(bar + 1);
    if (!op.to.empty() && op.to[0] == '!') {
      op.replace = true;
      op.to.erase(0, 1);
    }
    ops.push_back(std::move(op));
  }
  return ops;
}

RestartResult RestartMachine(Machine& machine) {
  EndServices(machine);
  RestartResult result;
  {
    std::vector<PendingFileOperation> ops = PendingFileOperations(machine);
    FileLock lock(PendingLock(machine), true);
    // A failed operation is reported but not kept for another restart, as the queue file is
    // removed either way.
    for (const auto& op : ops) (Apply(machine, op) ? result.applied : result.failed).push_back(op);
    std::error_code ec;
    fs::remove(PendingFile(machine), ec);
  }
  // Finding a service removes it when it is marked for deletion and nothing holds it.
  auto& manager = machine.Get<ServiceManager>();
  for (const auto& name : manager.ServiceNames()) manager.Find(name);
  return result;
}

bool IsImageOfRunningService(Machine& machine, const std::string& host_path) {
  struct stat st;
  if (::stat(host_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const std::string& dir = machine.Dir();
  for (const auto& name : RecordedServices(machine)) {
    services::Record r = services::ReadRecord(dir, name);
    // Device and inode identify the file, so another path or hard link to the same image matches
    // too.
    if (r.image_ino == static_cast<uint64_t>(st.st_ino) &&
        r.image_dev == static_cast<uint64_t>(st.st_dev) && Running(r))
      return true;
  }
  return false;
}

}  // namespace sim
