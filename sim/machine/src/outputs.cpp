#include "sim/machine/outputs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <sstream>

#include "sim/machine/ini.h"
#include "sim/machine/machine.h"

namespace sim {

namespace {

std::string ReadAll(const std::string& path) {
  std::string text;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

// Records are lines of tab-separated fields; tabs, line breaks and backslashes in a field are
// written as \t, \n, \r and \\.
std::string Escape(const std::string& field) {
  std::string out;
  for (char c : field) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::vector<std::string> SplitRecord(const std::string& line) {
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      char e = line[++i];
      fields.back() += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

void AppendRecord(const std::string& file, const std::vector<std::string>& fields) {
  Machine& machine = Machine::Current();
  FileLock lock(machine.StatePath(file + ".lock"), true);
  std::ofstream out(machine.StatePath(file), std::ios::app | std::ios::binary);
  for (size_t i = 0; i < fields.size(); ++i) out << (i ? "\t" : "") << Escape(fields[i]);
  out << "\n";
}

std::vector<std::vector<std::string>> ReadRecords(const std::string& file) {
  Machine& machine = Machine::Current();
  FileLock lock(machine.StatePath(file + ".lock"), false);
  std::vector<std::vector<std::string>> records;
  std::istringstream in(ReadAll(machine.StatePath(file)));
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) records.push_back(SplitRecord(line));
  return records;
}

uint32_t Number(const std::vector<std::string>& fields, size_t i) {
  return i < fields.size() ? static_cast<uint32_t>(ParseNumber(fields[i]).value_or(0)) : 0;
}

std::string Field(const std::vector<std::string>& fields, size_t i) {
  return i < fields.size() ? fields[i] : "";
}

// Programs may write the debugger output very often (a library tracing every register access
// writes a line per access), so the log stays open while the process's machine is open, and each
// text goes in with one appending write, instead of opening the file per text.
struct DebugLog {
  std::mutex mutex;
  uint64_t machine = 0;  // serial of the machine whose log is open
  int log = -1;

  bool OpenFor(Machine& m) {
    if (log >= 0 && machine == m.Serial()) return true;
    CloseLocked();
    log = ::open(m.StatePath("debug-output.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                 0644);
    if (log < 0) return false;
    machine = m.Serial();
    return true;
  }
  void CloseLocked() {
    if (log >= 0) ::close(log);
    log = -1;
    machine = 0;
  }
};

DebugLog& TheDebugLog() {
  static DebugLog* log = new DebugLog;  // outlives static destructors that may still print
  return *log;
}

// The machine's folder may go once it is closed: its files are let go with it.
const bool g_close_hook = RegisterMachineCloseHook([] {
  DebugLog& log = TheDebugLog();
  std::lock_guard<std::mutex> guard(log.mutex);
  log.CloseLocked();
});

}  // namespace

void AppendDebugOutput(const std::string& text) {
  Machine& machine = Machine::Current();
  DebugLog& log = TheDebugLog();
  std::lock_guard<std::mutex> guard(log.mutex);
  if (!log.OpenFor(machine)) {
    FileLock lock(machine.StatePath("debug-output.lock"), true);
    std::ofstream(machine.StatePath("debug-output.log"), std::ios::app | std::ios::binary) << text;
    return;
  }
  // The process's own threads are kept apart by the mutex. Other processes' texts need no lock:
  // the log is opened for appending, so the system puts each write at the end whole, after the
  // texts written before it. A library tracing every register access writes a text per access,
  // and two lock calls per text cost twice what the write does. A reader that reads while a text
  // goes in may see its first part only; clearing still waits for readers.
  for (size_t done = 0; done < text.size();) {
    ssize_t n = ::write(log.log, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

std::string ReadDebugOutput() {
  Machine& machine = Machine::Current();
  FileLock lock(machine.StatePath("debug-output.lock"), false);
  return ReadAll(machine.StatePath("debug-output.log"));
}

void ClearDebugOutput() {
  Machine& machine = Machine::Current();
  FileLock lock(machine.StatePath("debug-output.lock"), true);
  std::ofstream(machine.StatePath("debug-output.log"), std::ios::trunc);
}

void RecordShutdown(const ShutdownRequest& request) {
  AppendRecord("shutdown-requests.log",
               {request.kind, std::to_string(request.flags), std::to_string(request.reason),
                request.program, request.message, std::to_string(request.timeout)});
}

std::vector<ShutdownRequest> ReadShutdownRequests() {
  std::vector<ShutdownRequest> out;
  for (const auto& f : ReadRecords("shutdown-requests.log"))
    out.push_back(ShutdownRequest{Number(f, 1), Number(f, 2), Field(f, 3), Field(f, 0), Field(f, 4),
                                  Number(f, 5)});
  return out;
}

void RecordMessageBox(const MessageBoxRecord& record) {
  AppendRecord("message-boxes.log", {record.caption, record.text, std::to_string(record.type),
                                     std::to_string(record.answer), record.program});
}

std::vector<MessageBoxRecord> ReadMessageBoxes() {
  std::vector<MessageBoxRecord> out;
  for (const auto& f : ReadRecords("message-boxes.log"))
    out.push_back(MessageBoxRecord{Field(f, 0), Field(f, 1), Number(f, 2),
                                   static_cast<int>(Number(f, 3)), Field(f, 4)});
  return out;
}

}  // namespace sim
