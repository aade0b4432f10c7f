// The setup log: one shared log file that every installer of a setup run appends to
// ("zpksetup.log" under "%systemdrive%\ruvizavuv\log\") and one verbose log file per component,
// written only while the log is verbose.
//
// The outside setup engine has a log object of this class too and hands it to the installer
// plug-in, which calls it: the field order and widths and the order of the seven virtual
// operations are binding between them.
#pragma once
#include <windows.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Where CCmpLog::Write puts a line (shared log / verbose log).
enum LogDestination {
  LOG_SHARED = 0,          // severity prefix and message / nothing
  LOG_VERBOSE_TAGGED = 1,  // nothing / tag line prefix and message
  LOG_VERBOSE = 2,         // nothing / severity prefix and message
  LOG_BOTH_TAGGED = 3,     // severity prefix and message / tag line prefix and message
  LOG_BOTH = 4,            // severity prefix and message / severity prefix and message
};

enum CmpLogSeverity {
  LOG_INFORMATION = 0,
  LOG_WARNING = 1,
  LOG_ERROR = 2,
  LOG_CRITICAL = 3,
};

// Results.
#define CMPLOG_SUCCESS 0
#define CMPLOG_CLOSE_FAILED 102
#define CMPLOG_OPEN_FAILED 103
#define CMPLOG_PATH_TOO_LONG 104

// One of the two files of a log.
struct LogFileRecord {
  WCHAR directory[260];  // with a trailing backslash, environment variables expanded
  WCHAR file_name[256];
  int32_t opened;  // 1 after a successful CCmpLog::Open of this file
  HANDLE handle;   // read and write access, others may read and write
};
static_assert(offsetof(LogFileRecord, file_name) == 520);
static_assert(offsetof(LogFileRecord, opened) == 1032);
static_assert(offsetof(LogFileRecord, handle) == 1040);
static_assert(sizeof(LogFileRecord) == 1048);

class CCmpLog {
 public:
  // Record 0 is the shared log; record 1 the verbose log named `verbose_name` (a new temporary
  // name "_CP....TMP" when null or empty) in `verbose_directory` (the shared log's folder when
  // null or empty). Nothing is opened.
  CCmpLog(const WCHAR* verbose_name, const WCHAR* verbose_directory);
  // Frees the records; closes nothing (callers close first).
  virtual ~CCmpLog();

  CCmpLog(const CCmpLog&) = delete;
  CCmpLog& operator=(const CCmpLog&) = delete;

  // Opens (or creates) the verbose file when verbose, then the shared file, keeping their
  // contents; CMPLOG_OPEN_FAILED at the first that fails.
  virtual int Open();
  // CMPLOG_SUCCESS, or CMPLOG_CLOSE_FAILED when a file could not be closed.
  virtual int Close();
  virtual void WriteSessionStart();
  // Formats the message and writes it, with its prefixes, where `destination` says. `source` is
  // the caller's source path (only its file name is written) and may be null.
  virtual void Write(int destination, int severity, const char* source, int line,
                     const WCHAR* format, ...);
  virtual void WriteSessionEnd(int return_code);
  virtual int SetVerbose(int verbose);

  int IsVerbose() const { return verbose_; }
  int GetErrorCode() const { return error_code_; }
  const WCHAR* GetVerboseLogName() const;
  const WCHAR* GetVerboseLogDirectory() const;
  // The version text that the session banner of the verbose log shows (not owned).
  void SetStubVersion(const WCHAR* version) { stub_version_ = version; }

  // Formats one text and appends it to one file.
  static void WriteToFile(HANDLE file, const WCHAR* format, ...);
  static void WriteToFileV(HANDLE file, const WCHAR* format, va_list arguments);

#ifndef ZPK_STUB_BUILD
  // Moves the verbose log to a new name and folder, or appends it to the file already there.
  void MoveVerboseLog(const WCHAR* new_name, const WCHAR* new_directory);
#endif

 private:
  LogFileRecord* Shared();
  LogFileRecord* Verbose();
  void WriteV(int destination, int severity, const char* source, int line, const WCHAR* format,
              va_list arguments);

  const WCHAR* stub_version_;
  int32_t error_code_;
  LogFileRecord* records_;  // record 0 shared, record 1 verbose
  int32_t record_count_;
  int32_t verbose_;
};
