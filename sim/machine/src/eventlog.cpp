/*
 * Stores event logs as one binary file per log in the machine's eventlog folder. Append picks the
 * log from the source's registry key, numbers and stamps the record, and writes it after the
 * existing ones; Read checks the file's header and parses record after record until the end or the
 * first damaged one. The header holds the next record number, so numbering goes on across
 * processes, with a lock file per log keeping writers apart. The Put and Get helpers must agree on
 * the little-endian layout described below.
 */
#include "sim/machine/eventlog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "sim/machine/registry_store.h"
#include "winerror.h"

namespace fs = std::filesystem;

namespace sim {

namespace {

// File: "SIMEVT01", u32 next record number, u32 0, then records:
//   u32 length of the whole record, u32 magic, u32 number, u32 time generated, u32 time written,
//   u32 event id, u16 type, u16 category, u16 string count, u16 0, u32 data length,
//   source, computer and each string as u32 length + UTF-8 bytes, then the data.
constexpr char kEventLogMagic[8] = {'S', 'I', 'M', 'E', 'V', 'T', '0', '1'};
constexpr uint32_t kRecordMagic = 0x4C665265;  // "eRfL", as the Windows log marks its records
// Eight bytes of magic, the next record number at offset 8 and a zero word; the first record
// starts at 16.
constexpr size_t kHeaderSize = 16;

// Lowest byte first, whatever the processor's own order, so the files can be read anywhere.
void Put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void PutEvent16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void PutEventText(std::string& out, const std::string& text) {
  Put32(out, static_cast<uint32_t>(text.size()));
  out += text;
}

uint32_t Get32(const std::string& in, size_t at) {
  uint32_t v = 0;
  // The inner cast to uint8_t matters: a char of 0x80 or more could otherwise be sign-extended and
  // set all the higher bits.
  for (int i = 0; i < 4; ++i)
    v |= static_cast<uint32_t>(static_cast<uint8_t>(in[at + i])) << (8 * i);
  return v;
}
uint16_t Get16(const std::string& in, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(in[at]) |
                               (static_cast<uint8_t>(in[at + 1]) << 8));
}

bool ReadToEnd(int fd, std::string* out) {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof(buffer));
    // A signal may interrupt the call before any byte is read; that is no error and the read is
    // repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out->append(buffer, static_cast<size_t>(n));
  }
}

// pwrite may take only part of the bytes, so it is repeated from where it stopped. A result of
// zero counts as failure, since repeating it might never end.
bool WriteAll(int fd, const std::string& bytes, off_t at) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n =
        ::pwrite(fd, bytes.data() + done, bytes.size() - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Parses one record at `at`; false when it is malformed.
bool ParseRecord(const std::string& in, size_t at, EventRecord* r, size_t* length) {
  // The fields before the texts take 36 bytes, and the first text needs 4 more for its length. The
  // caller must pass an at no greater than the size, or the subtraction wraps.
  if (in.size() - at < 40) return false;
  uint32_t len = Get32(in, at);
  // With len at least 40 and no more than what is left, p below starts before end and every later
  // read stays within the record.
  if (len < 40 || len > in.size() - at || Get32(in, at + 4) != kRecordMagic) return false;
  r->record_number = Get32(in, at + 8);
  r->time_generated = Get32(in, at + 12);
  r->time_written = Get32(in, at + 16);
  r->event_id = Get32(in, at + 20);
  r->type = Get16(in, at + 24);
  r->category = Get16(in, at + 26);
  uint16_t count = Get16(in, at + 28);
  uint32_t data_length = Get32(in, at + 32);
  size_t p = at + 36, end = at + len;
  auto text = [&](std::string* out) {
    if (end - p < 4) return false;
    uint32_t n = Get32(in, p);
    p += 4;
    // Compared with the bytes left rather than by adding n to p, so a huge length cannot overflow.
    if (n > end - p) return false;
    out->assign(in, p, n);
    p += n;
    return true;
  };
  if (!text(&r->source) || !text(&r->computer)) return false;
  r->strings.assign(count, std::string());
  for (auto& s : r->strings)
    if (!text(&s)) return false;
  // The data must fill the record exactly. A source of 3 bytes, a computer of 2, no strings and 2
  // bytes of data give 36 + 7 + 6 + 2 = 51; the texts end at 49, and 51 - 49 matches the data
  // length.
  if (data_length != end - p) return false;
  r->data.assign(in.begin() + static_cast<long>(p), in.begin() + static_cast<long>(end));
  *length = len;
  return true;
}

}  // namespace

// The value is compared as a whole, not bit by bit: 3 is Unknown, not Error and Warning.
const char* EventTypeName(uint16_t type) {
  switch (type) {
    case 0:
      return "Success";
    case 1:
      return "Error";
    case 2:
      return "Warning";
    case 4:
      return "Information";
    case 8:
      return "Audit Success";
    case 16:
      return "Audit Failure";
    default:
      return "Unknown";
  }
}

EventLog::EventLog(Machine& machine) : machine_(machine), dir_(machine.StatePath("eventlog")) {
  // Append's lock files and the listing in Logs both need the folder to exist.
  fs::create_directories(dir_);
}

std::string EventLog::LogFile(const std::string& log) const {
  return dir_ + "/" + log + ".evt";
}

// A source belongs to the first log whose registry key has a subkey of its name; an unregistered
// source goes to Application.
std::string EventLog::LogForSource(const std::string& source) {
  const std::string root = "HKLM\\System\\CurrentControlSet\\Services\\EventLog";
  RegistryStore& reg = machine_.Get<RegistryStore>();
  for (const auto& log : reg.SubkeyNames(root))
    if (reg.KeyExists(root + "\\" + log + "\\" + source)) return log;
  return "Application";
}

// Returns a Windows error code and fills in the caller's record: its number and both times are set
// here, replacing what they held.
uint32_t EventLog::Append(EventRecord& r) {
  const std::string log = LogForSource(r.source);
  // The log's name becomes part of a file name, so an empty one, one with a separator or one
  // starting with a dot is refused before any file is opened.
  if (log.find_first_of("/\\") != std::string::npos || log.empty() || log[0] == '.')
    return ERROR_INVALID_NAME;
  try {
    // Held from reading the next number until the header is written; otherwise two writers could
    // take the same number and the same place in the file.
    FileLock lock(dir_ + "/" + log + ".lock", true);
    int fd = ::open(LogFile(log).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return ERROR_CANTOPEN;
    struct stat st;
    ::fstat(fd, &st);
    uint32_t next = 1;
    if (st.st_size >= static_cast<off_t>(kHeaderSize)) {
      std::string header(kHeaderSize, '\0');
      if (::pread(fd, header.data(), kHeaderSize, 0) != static_cast<ssize_t>(kHeaderSize) ||
          std::memcmp(header.data(), kEventLogMagic, sizeof(kEventLogMagic)) != 0) {
        ::close(fd);
        // A file that is not a log is reported and left as it is, not overwritten.
        return ERROR_EVENTLOG_FILE_CORRUPT;
      }
      next = Get32(header, 8);
    } else if (st.st_size != 0) {
      ::close(fd);
      return ERROR_EVENTLOG_FILE_CORRUPT;
    }
    r.record_number = next;
    r.time_generated = r.time_written = static_cast<uint32_t>(std::time(nullptr));
    std::string body;
    Put32(body, r.record_number);
    Put32(body, r.time_generated);
    Put32(body, r.time_written);
    Put32(body, r.event_id);
    PutEvent16(body, r.type);
    PutEvent16(body, r.category);
    PutEvent16(body, static_cast<uint16_t>(r.strings.size()));
    PutEvent16(body, 0);
    Put32(body, static_cast<uint32_t>(r.data.size()));
    PutEventText(body, r.source);
    PutEventText(body, r.computer);
    for (const auto& s : r.strings) PutEventText(body, s);
    body.append(r.data.begin(), r.data.end());
    std::string record;
    // The length counts itself and the magic, 8 bytes that are not in body: a body of 43 makes a
    // record of 51.
    Put32(record, static_cast<uint32_t>(body.size() + 8));
    Put32(record, kRecordMagic);
    record += body;
    std::string header(kEventLogMagic, sizeof(kEventLogMagic));
    Put32(header, next + 1);
    Put32(header, 0);
    // In a new file the record goes to offset 16, leaving room for the header.
    off_t end = std::max<off_t>(st.st_size, static_cast<off_t>(kHeaderSize));
    // The header comes last and only after the whole record was written, so a failed record does
    // not use up its number.
    bool ok = WriteAll(fd, record, end) && WriteAll(fd, header, 0);
    ::close(fd);
    return ok ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
  } catch (const std::exception&) {
    return ERROR_CANTOPEN;
  }
}

// A missing or empty file is an empty log and no error. error may be null.
std::vector<EventRecord> EventLog::Read(const std::string& log, std::string* error) {
  std::vector<EventRecord> out;
  if (error) error->clear();
  int fd = ::open(LogFile(log).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  std::string bytes;
  bool read_ok = ReadToEnd(fd, &bytes);
  ::close(fd);
  if (!read_ok) {
    if (error) *error = "cannot read " + LogFile(log);
    return out;
  }
  if (bytes.empty()) return out;
  if (bytes.size() < kHeaderSize ||
      std::memcmp(bytes.data(), kEventLogMagic, sizeof(kEventLogMagic)) != 0) {
    if (error) *error = LogFile(log) + " is not an event log";
    return out;
  }
  size_t at = kHeaderSize;
  while (at < bytes.size()) {
    EventRecord r;
    size_t length = 0;
    if (!ParseRecord(bytes, at, &r, &length)) {
      // The damaged record's length cannot be relied on to find the next one, so reading ends here
      // and the records before it are still returned.
      if (error) *error = LogFile(log) + ": damaged record at offset " + std::to_string(at);
      break;
    }
    out.push_back(std::move(r));
    at += length;
  }
  return out;
}

std::vector<std::string> EventLog::Logs() {
  std::vector<std::string> logs;
  // The folder also holds the lock files, which the extension check leaves out.
  for (const auto& e : fs::directory_iterator(dir_))
    if (e.path().extension() == ".evt") logs.push_back(e.path().stem().string());
  std::sort(logs.begin(), logs.end());
  return logs;
}

// Removes the log but not its lock file; the next Append creates the log again and numbers from 1.
void EventLog::Clear(const std::string& log) {
  FileLock lock(dir_ + "/" + log + ".lock", true);
  std::error_code ec;
  fs::remove(LogFile(log), ec);
}

}  // namespace sim
