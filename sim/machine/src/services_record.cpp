// Run-time records of services: text files of "key value" lines, replaced whole, and the liveness
// of the processes they name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>

#include "services_internal.h"
#include "sim/machine/ini.h"
#include "sim/machine/registry_store.h"
#include "winerror.h"

namespace fs = std::filesystem;

namespace sim::services {

namespace {

// A file name for any service name: letters and digits as they are (folded), the rest as hex.
std::string RecordFileName(const std::string& name) {
  // Folding first gives one file for all spellings of a name that differ only in case. A space
  // becomes %20 and a dot %2E; the percent sign is escaped as well, so different folded names
  // cannot meet in one file name.
  std::string folded = RegFoldCase(name), out;
  for (unsigned char c : folded) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
      out += static_cast<char>(c);
    } else {
      // Room for the percent sign, two digits and the terminating NUL.
      char hex[4];
      std::snprintf(hex, sizeof(hex), "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// Text that does not parse counts as 0, so a damaged record yields defaults instead of an error.
uint64_t RecordNumber(const std::string& text) {
  return ParseNumber(text).value_or(0);
}

}  // namespace

// Returns 0 for a process that is gone or has ended but is not yet reaped; ProcessAlive relies on
// that.
uint64_t ProcessStartTime(pid_t pid) {
  if (pid <= 0) return 0;
  // Plain reads: the process may end while its record is read, which must not throw.
  std::string text;
  int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buffer[1024];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof(buffer))) > 0) text.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  // The command name stands in parentheses and may itself contain spaces and parentheses, so the
  // fields are counted from the last one.
  size_t paren = text.rfind(')');
  if (paren == std::string::npos) return 0;
  std::istringstream fields(text.substr(paren + 1));
  std::string field;
  // Fields after the command: state is the first (field 3), start time the 20th (field 22).
  for (int i = 0; i < 20 && fields >> field; ++i) {
    if (i == 0 && (field == "Z" || field == "X")) return 0;
    // The loop starts at field 3, so index 19 is field 22.
    if (i == 19) return RecordNumber(field);
  }
  return 0;
}

// The cached value is wrong in a child after fork, which has a new pid; the comparison notices
// that and reads the child's own start time.
ProcessId SelfProcess() {
  static const ProcessId self{::getpid(), ProcessStartTime(::getpid())};
  return ::getpid() == self.pid ? self : ProcessId{::getpid(), ProcessStartTime(::getpid())};
}

// Comparing start times guards against reused pids: if the record says 5000 and the process now
// under that pid started at 9000, the recorded one has ended. The test for 0 keeps a record
// without a start time from matching a missing process.
bool ProcessAlive(const ProcessId& process) {
  if (process.pid <= 0) return false;
  uint64_t start = ProcessStartTime(process.pid);
  return start != 0 && start == process.start_time;
}

uint32_t Record::OpenHandles() const {
  uint32_t total = 0;
  for (const auto& h : handles) total += h.count;
  return total;
}

// Entries whose count fell to 0 go too. TryRemove uses the result to rewrite the record only when
// something changed.
bool Record::PruneHandles() {
  size_t before = handles.size();
  std::erase_if(handles, [](const Holder& h) { return h.count == 0 || !ProcessAlive(h.process); });
  return handles.size() != before;
}

// If the file cannot be examined, the identity already in the record stays.
void RememberImage(const std::string& host_path, Record* record) {
  struct stat st;
  if (::stat(host_path.c_str(), &st) != 0) return;
  record->image_dev = static_cast<uint64_t>(st.st_dev);
  record->image_ino = static_cast<uint64_t>(st.st_ino);
}

// Also creates the directory that holds the records, so taking the lock first guarantees that
// WriteRecord has a place to write.
std::string LockFile(const std::string& machine_dir) {
  fs::create_directories(machine_dir + "/state/services");
  return machine_dir + "/state/services/scm.lock";
}

std::string RecordFile(const std::string& machine_dir, const std::string& name) {
  return machine_dir + "/state/services/" + RecordFileName(name) + ".status";
}

// Lines may come in any order; unknown keys are ignored and missing ones keep their defaults.
// Values are split at white space, so a channel name must be a single word.
Record ReadRecord(const std::string& machine_dir, const std::string& name) {
  Record r;
  std::ifstream in(RecordFile(machine_dir, name));
  // No record yet: nothing has tried to start the service since the machine started.
  if (!in) r.status.win32_exit_code = ERROR_SERVICE_NEVER_STARTED;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key, value;
    words >> key >> value;
    ServiceStatus& s = r.status;
    if (key == "type")
      s.type = static_cast<uint32_t>(RecordNumber(value));
    else if (key == "state")
      s.state = static_cast<uint32_t>(RecordNumber(value));
    else if (key == "controls")
      s.controls_accepted = static_cast<uint32_t>(RecordNumber(value));
    else if (key == "win32_exit")
      s.win32_exit_code = static_cast<uint32_t>(RecordNumber(value));
    else if (key == "service_exit")
      s.service_exit_code = static_cast<uint32_t>(RecordNumber(value));
    else if (key == "check_point")
      s.check_point = static_cast<uint32_t>(RecordNumber(value));
    else if (key == "wait_hint")
      s.wait_hint = static_cast<uint32_t>(RecordNumber(value));
    else if (key == "flags")
      s.flags = static_cast<uint32_t>(RecordNumber(value));
    else if (key == "pid")
      r.process.pid = static_cast<pid_t>(RecordNumber(value));
    else if (key == "pid_start")
      r.process.start_time = RecordNumber(value);
    else if (key == "channel")
      r.channel = value;
    else if (key == "image") {
      // This line holds two numbers, the device and then the inode.
      std::string ino;
      words >> ino;
      r.image_dev = RecordNumber(value);
      r.image_ino = RecordNumber(ino);
    } else if (key == "handle") {
      // handle <pid> <start time> <count>
      std::string start, count;
      words >> start >> count;
      r.handles.push_back({{static_cast<pid_t>(RecordNumber(value)), RecordNumber(start)},
                           static_cast<uint32_t>(RecordNumber(count))});
    }
  }
  // A missing, zero or out-of-range state becomes stopped, so callers can rely on a known state.
  if (r.status.state < kServiceStopped || r.status.state > kServicePaused)
    r.status.state = kServiceStopped;
  // The process id is derived rather than stored in the status, so a stopped service reports 0
  // even if a pid line remains.
  r.status.process_id =
      r.status.state == kServiceStopped ? 0 : static_cast<uint32_t>(r.process.pid);
  return r;
}

// Writes a complete new file and renames it over the old one, so a reader sees either the old
// record or the new one, not a half-written mix. The caller's lock keeps one process from
// overwriting another's change between read and write.
bool WriteRecord(const std::string& machine_dir, const std::string& name, const Record& r) {
  static std::atomic<unsigned> counter{0};
  std::ostringstream out;
  const ServiceStatus& s = r.status;
  out << "type " << s.type << "\nstate " << s.state << "\ncontrols " << s.controls_accepted
      << "\nwin32_exit " << s.win32_exit_code << "\nservice_exit " << s.service_exit_code
      << "\ncheck_point " << s.check_point << "\nwait_hint " << s.wait_hint << "\nflags " << s.flags
      << "\npid " << r.process.pid << "\npid_start " << r.process.start_time << "\n";
  // Channel, image and handles are left out when empty or zero; ReadRecord then falls back to its
  // defaults.
  if (!r.channel.empty()) out << "channel " << r.channel << "\n";
  if (r.image_ino) out << "image " << r.image_dev << " " << r.image_ino << "\n";
  for (const auto& h : r.handles)
    if (h.count)
      out << "handle " << h.process.pid << " " << h.process.start_time << " " << h.count << "\n";
  std::string file = RecordFile(machine_dir, name);
  // The temporary file sits in the same directory, which the rename needs to replace the target in
  // one step. The pid separates processes and the counter separates calls within one.
  std::string tmp = file + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
  {
    std::ofstream f(tmp, std::ios::trunc);
    f << out.str();
    if (!f) return false;
  }
  std::error_code ec;
  fs::rename(tmp, file, ec);
  if (ec) fs::remove(tmp, ec);
  return !ec;
}

void RemoveRecord(const std::string& machine_dir, const std::string& name) {
  // With an error code a failed removal does not throw, and removing a record that does not exist
  // is no error.
  std::error_code ec;
  fs::remove(RecordFile(machine_dir, name), ec);
}

}  // namespace sim::services
