// The engine's setup log: the shared log "zpksetup.log" under "%systemdrive%\ruvizavuv\log\",
// which every installer of a run appends to, and the engine's verbose log, written only while the
// log is verbose.
//
// The engine hands this object to the component plug-in, which calls its seven virtual operations
// in the slot order below and reads (and, moving the verbose log, rewrites) its fields: the class
// name, the field order and widths and the slot order are the plug-in interface's (the plug-in
// declares the same class), fixed by the static_asserts.
#pragma once
#include <windows.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace zpksetup {

// Where Write puts a line: shared log / verbose log.
enum LogDestination {
  kToShared = 0,         // severity prefix and message / nothing
  kToVerboseTagged = 1,  // nothing / tag line prefix and message
  kToVerbose = 2,        // nothing / severity prefix and message
  kToBothTagged = 3,     // severity prefix and message / tag line prefix and message
  kToBoth = 4,           // severity prefix and message / severity prefix and message
};

enum LogSeverity { kInformation = 0, kWarning = 1, kError = 2, kCritical = 3 };

}  // namespace zpksetup

// One file of the log.
struct LogFileRecord {
  WCHAR directory[260];  // with a trailing backslash, environment variables expanded
  WCHAR file_name[256];
  int32_t opened;  // 1 once opened
  HANDLE handle;
};
static_assert(offsetof(LogFileRecord, file_name) == 520);
static_assert(offsetof(LogFileRecord, opened) == 1032);
static_assert(offsetof(LogFileRecord, handle) == 1040);
static_assert(sizeof(LogFileRecord) == 1048);

class CCmpLog {
 public:
  // The verbose log is `verbose_name` in the shared log's folder.
  explicit CCmpLog(const WCHAR* verbose_name);
  virtual ~CCmpLog();
  CCmpLog(const CCmpLog&) = delete;
  CCmpLog& operator=(const CCmpLog&) = delete;

  // 0, or 103 when a file cannot be opened or created.
  virtual int Open();
  // 0, or 102 when a file cannot be closed.
  virtual int Close();
  virtual void WriteSessionStart();
  virtual void Write(int destination, int severity, const char* source, int line,
                     const WCHAR* format, ...);
  virtual void WriteSessionEnd(int return_code);
  virtual int SetVerbose(int verbose);

 private:
  LogFileRecord* Shared() { return f_.record_count >= 1 ? &f_.records[0] : nullptr; }
  LogFileRecord* Verbose() { return f_.verbose && f_.record_count >= 2 ? &f_.records[1] : nullptr; }

  // What the plug-in reads and rewrites, right after the table of virtual operations.
  struct Fields {
    const WCHAR* stub_version;  // the engine sets none
    int32_t error_code;         // 104 when a folder's expansion is too long
    LogFileRecord* records;     // record 0 shared, record 1 verbose
    int32_t record_count;
    int32_t verbose;
  };
  static_assert(offsetof(Fields, error_code) == 8);
  static_assert(offsetof(Fields, records) == 16);
  static_assert(offsetof(Fields, record_count) == 24);
  static_assert(offsetof(Fields, verbose) == 28);
  static_assert(sizeof(Fields) == 32);

  Fields f_ = {u"", 0, nullptr, 0, 0};
};
static_assert(sizeof(CCmpLog) == 8 + 32);
