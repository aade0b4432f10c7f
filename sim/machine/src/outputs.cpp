#include "sim/machine/outputs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include "sim/machine/ini.h"
#include "sim/machine/machine.h"

namespace sim {

namespace {

std::string ReadFileText(const std::string& path) {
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
std::string EscapeField(const std::string& field) {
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
  for (size_t i = 0; i < fields.size(); ++i) out << (i ? "\t" : "") << EscapeField(fields[i]);
  out << "\n";
}

std::vector<std::vector<std::string>> ReadRecords(const std::string& file) {
  Machine& machine = Machine::Current();
  FileLock lock(machine.StatePath(file + ".lock"), false);
  std::vector<std::vector<std::string>> records;
  std::istringstream in(ReadFileText(machine.StatePath(file)));
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) records.push_back(SplitRecord(line));
  return records;
}

uint32_t NumberAt(const std::vector<std::string>& fields, size_t i) {
  return i < fields.size() ? static_cast<uint32_t>(ParseNumber(fields[i]).value_or(0)) : 0;
}

std::string FieldAt(const std::vector<std::string>& fields, size_t i) {
  return i < fields.size() ? fields[i] : "";
}

// Programs may write the debugger output very often (a library tracing every register access
// writes a line per access), so the log stays open while the process's machine is open, and texts
// are gathered and go in with one appending write per batch: a write costs more than a line's
// formatting. A batch goes in once it is large, once its oldest text has waited kFlushDelay (a
// thread of the log's own sees to that when the process falls quiet), before this process reads
// or clears the log, starts a program, leaves its machine, or exits. Texts are never split, so
// the lines of several processes still interleave whole.
constexpr size_t kBatchBytes = 16 * 1024;
constexpr auto kFlushDelay = std::chrono::milliseconds(2);

struct DebugLog {
  std::mutex mutex;
  std::condition_variable arrived;  // the flusher waits for texts
  uint64_t machine = 0;             // serial of the machine whose log is open
  int log = -1;
  std::string pending;  // whole texts not written yet, in order
  std::chrono::steady_clock::time_point oldest;
  bool flusher = false;  // the flusher thread runs
  bool idle = false;     // the flusher waits for texts with no time set: a new batch wakes it
  bool direct = false;   // each text is written at once (the process is exiting, or no flusher)

  bool OpenFor(Machine& m) {
    if (log >= 0 && machine == m.Serial()) return true;
    CloseLocked();
    log = ::open(m.StatePath("debug-output.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                 0644);
    if (log < 0) return false;
    machine = m.Serial();
    return true;
  }
  void WriteLocked(const char* text, size_t length) {
    for (size_t done = 0; done < length;) {
      ssize_t n = ::write(log, text + done, length - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  void FlushLocked() {
    if (!pending.empty() && log >= 0) WriteLocked(pending.data(), pending.size());
    pending.clear();
  }
  void CloseLocked() {
    FlushLocked();
    if (log >= 0) ::close(log);
    log = -1;
    machine = 0;
  }
  // With the mutex held.
  void StartFlusherLocked();
  void FlushWhenDue();
};

DebugLog& TheDebugLog();

// Texts of a quiet process go in kFlushDelay after they came.
void DebugLog::FlushWhenDue() {
  std::unique_lock<std::mutex> guard(mutex);
  for (;;) {
    if (pending.empty()) {
      idle = true;
      arrived.wait(guard);
      idle = false;
      continue;
    }
    const auto due = oldest + kFlushDelay;
    if (std::chrono::steady_clock::now() >= due) {
      FlushLocked();
      continue;
    }
    arrived.wait_until(guard, due);
  }
}

void DebugLog::StartFlusherLocked() {
  if (flusher || direct) return;
  try {
    std::thread([this] { FlushWhenDue(); }).detach();
    flusher = true;
  } catch (const std::system_error&) {
    direct = true;  // no thread to bound the delay: nothing waits
  }
}

// What the process still holds goes in as it exits; texts written later (by static destructors)
// go in at once.
void FlushAtExit() {
  DebugLog& log = TheDebugLog();
  std::lock_guard<std::mutex> guard(log.mutex);
  log.FlushLocked();
  log.direct = true;
}

DebugLog& TheDebugLog() {
  // Outlives static destructors that may still print, and the flusher thread uses it to the end.
  static DebugLog* log = [] {
    auto* created = new DebugLog;
    std::atexit(FlushAtExit);
    return created;
  }();
  return *log;
}

// The machine's folder may go once it is closed: its files are let go with it.
const bool g_outputs_close_hook = RegisterMachineCloseHook([] {
  DebugLog& log = TheDebugLog();
  std::lock_guard<std::mutex> guard(log.mutex);
  log.CloseLocked();
});

}  // namespace

void AppendDebugOutput(const std::string& text) {
  AppendDebugOutput(text.data(), text.size());
}

void AppendDebugOutput(const char* text, size_t length) {
  Machine& machine = Machine::Current();
  DebugLog& log = TheDebugLog();
  std::lock_guard<std::mutex> guard(log.mutex);
  if (!log.OpenFor(machine)) {
    FileLock lock(machine.StatePath("debug-output.lock"), true);
    std::ofstream(machine.StatePath("debug-output.log"), std::ios::app | std::ios::binary)
        .write(text, static_cast<std::streamsize>(length));
    return;
  }
  if (length == 0) return;
  // The process's own threads are kept apart by the mutex. Other processes' texts need no lock:
  // the log is opened for appending, so the system puts each write at the end whole, after the
  // texts written before it. A reader that reads while a batch goes in may see its first part
  // only; clearing still waits for readers.
  if (log.direct || length >= kBatchBytes) {
    log.FlushLocked();
    log.WriteLocked(text, length);
    return;
  }
  const bool first = log.pending.empty();
  log.pending.append(text, length);
  if (log.pending.size() >= kBatchBytes) {
    log.FlushLocked();
    return;
  }
  if (first) {
    log.oldest = std::chrono::steady_clock::now();
    log.StartFlusherLocked();
    if (log.direct) {
      log.FlushLocked();
      return;
    }
    // A flusher that waits with a time set finds the batch when it wakes; waking it costs a
    // system call per batch.
    if (log.idle) log.arrived.notify_one();
  }
}

void FlushDebugOutput() {
  DebugLog& log = TheDebugLog();
  std::lock_guard<std::mutex> guard(log.mutex);
  log.FlushLocked();
}

std::string ReadDebugOutput() {
  Machine& machine = Machine::Current();
  {
    DebugLog& log = TheDebugLog();
    std::lock_guard<std::mutex> guard(log.mutex);
    if (log.machine == machine.Serial()) log.FlushLocked();
  }
  FileLock lock(machine.StatePath("debug-output.lock"), false);
  return ReadFileText(machine.StatePath("debug-output.log"));
}

void ClearDebugOutput() {
  Machine& machine = Machine::Current();
  {
    // What this process still holds for the log was written before the clearing.
    DebugLog& log = TheDebugLog();
    std::lock_guard<std::mutex> guard(log.mutex);
    if (log.machine == machine.Serial()) log.pending.clear();
  }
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
    out.push_back(ShutdownRequest{NumberAt(f, 1), NumberAt(f, 2), FieldAt(f, 3), FieldAt(f, 0),
                                  FieldAt(f, 4), NumberAt(f, 5)});
  return out;
}

void RecordMessageBox(const MessageBoxRecord& record) {
  AppendRecord("message-boxes.log", {record.caption, record.text, std::to_string(record.type),
                                     std::to_string(record.answer), record.program});
}

std::vector<MessageBoxRecord> ReadMessageBoxes() {
  std::vector<MessageBoxRecord> out;
  for (const auto& f : ReadRecords("message-boxes.log"))
    out.push_back(MessageBoxRecord{FieldAt(f, 0), FieldAt(f, 1), NumberAt(f, 2),
                                   static_cast<int>(NumberAt(f, 3)), FieldAt(f, 4)});
  return out;
}

}  // namespace sim
