// The setup log: its two files, opening and closing them, the session banners and the lines.
#include "cmplog.h"
#include "wide_literal.h"

#include <cwchar>
#include <new>

#include "support.h"

namespace {

// Keeps two text logs, a shared one and an optional verbose one, each described by a record of
// folder, file name and handle. The constructor only works out folders and names; Open creates the
// files, the session start, the lines and the session end follow, and Close gives up the handles.
// The number of usable records decides what Shared and Verbose return, and the verbose file takes
// part only while the verbose flag is set. Text written to either file ends in WriteToFileV, which
// formats it as wide characters, converts it to the ANSI code page and appends it.
const WCHAR kSharedDirectory[] = WSTR("%systemdrive%\\ruvizavuv\\log\\");
const WCHAR kSharedName[] = WSTR("zpksetup.log");
const WCHAR kRule[] =
    WSTR("===========================================================================");

// Indexed by severity, as is the table of tagged prefixes below, so both must keep the order of
// the severity constants.
const WCHAR* const kSeverityPrefix[] = {WSTR(""), WSTR("**WARNING** - "), WSTR("**ERROR** - "),
                                        WSTR("**CRITICAL** - ")};
const WCHAR* const kTagPrefix[] = {WSTR("[%s]::%s[%d] "), WSTR("[%s]::%s[%d] **WARNING** - "),
                                   WSTR("[%s]::%s[%d] **ERROR** - "), WSTR("[%s]::%s[%d] **CRITICAL** - ")};

// Expands the folder into the record; false when it needs more than 260 characters.
bool SetDirectory(LogFileRecord* record, const WCHAR* directory) {
  // The returned count includes the terminating zero, so 260 means 259 characters plus the zero
  // and still fits; 0 means the call failed.
  DWORD needed = ExpandEnvironmentStringsW(directory, record->directory, 260);
  if (needed == 0 || needed > 260) {
    record->directory[0] = 0;
    return false;
  }
  return true;
}

void InitRecord(LogFileRecord* record) {
  record->directory[0] = 0;
  record->file_name[0] = 0;
  record->opened = 0;
  record->handle = INVALID_HANDLE_VALUE;
}

// The shared log's folder lies at the system drive's root, where any user could otherwise plant
// or change files: it is made writable by administrators and the system only.
bool OpenRecord(LogFileRecord* record, bool protect) {
  if (protect)
    CreateProtectedDirectoryPath(record->directory);
  else
    CreateDirectoryPath(record->directory);
  WCHAR path[520];
  // Folder and name are joined without a separator, so the folder must end in a backslash. A path
  // that would be cut gives a negative result and opens nothing.
  if (_snwprintf_s(path, 520, _TRUNCATE, WSTR("%s%s"), record->directory, record->file_name) < 0)
    return false;
  // OPEN_ALWAYS keeps the content of an existing log, and the sharing flags let others read and
  // write the file while it is open here.
  record->handle =
      CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (record->handle == INVALID_HANDLE_VALUE) return false;
  record->opened = 1;
  return true;
}

bool CloseRecord(LogFileRecord* record) {
  // A record that was not opened, or is already closed, counts as closed, so a second close does
  // no harm.
  if (record->handle == INVALID_HANDLE_VALUE || record->handle == nullptr) return true;
  bool closed = CloseHandle(record->handle) != 0;
  // The opened mark stays; the handle goes, so that no later write can reach a file that
  // another open gave the same handle value.
  record->handle = INVALID_HANDLE_VALUE;
  return closed;
}

// The source path's file name and extension.
void SourceFileName(const char* source, WCHAR* out, size_t capacity) {
  out[0] = 0;
  if (source == nullptr) return;
  const char* name = source;
  // Each separator moves the name to the character after it, so "src\a/b.cpp" ends as "b.cpp" and
  // a path without separators is kept whole.
  for (const char* p = source; *p; ++p)
    if (*p == '\\' || *p == '/') name = p + 1;
  MultiByteToWideChar(CP_ACP, 0, name, -1, out, static_cast<int>(capacity));
  out[capacity - 1] = 0;
}

}  // namespace

CCmpLog::CCmpLog(const WCHAR* verbose_name, const WCHAR* verbose_directory)
    : stub_version_(WSTR("")), error_code_(0), records_(nullptr), record_count_(0), verbose_(0) {
  records_ = new (std::nothrow) LogFileRecord[2];
  if (records_ == nullptr) return;
  // Both records get an invalid handle and a clear opened mark before any early return below, so
  // later calls find them in a defined state.
  InitRecord(&records_[0]);
  InitRecord(&records_[1]);
  if (!SetDirectory(&records_[0], kSharedDirectory)) {
    error_code_ = CMPLOG_PATH_TOO_LONG;
    return;  // neither record
  }
  wcscpy_s(records_[0].file_name, kSharedName);
  record_count_ = 1;
  // A missing or empty folder puts the verbose log into the shared log's folder, which Open later
  // recognizes by comparing the two.
  bool directory_given = verbose_directory != nullptr && verbose_directory[0] != 0;
  if (!SetDirectory(&records_[1], directory_given ? verbose_directory : kSharedDirectory)) {
    error_code_ = CMPLOG_PATH_TOO_LONG;
    return;  // the shared record alone
  }
  if (verbose_name != nullptr && verbose_name[0] != 0) {
    // A name too long for the field is cut to fit instead of failing.
    wcsncpy_s(records_[1].file_name, verbose_name, _TRUNCATE);
  } else {
    MakeTempLogName(WSTR("_CP"), records_[1].file_name, 256);
  }
  // Raised only now that the second record is complete; until then Verbose returns null and the
  // name and folder getters return empty texts.
  record_count_ = 2;
}

CCmpLog::~CCmpLog() {
  delete[] records_;
}

LogFileRecord* CCmpLog::Shared() {
  return record_count_ >= 1 ? &records_[0] : nullptr;
}

LogFileRecord* CCmpLog::Verbose() {
  return record_count_ >= 2 ? &records_[1] : nullptr;
}

const WCHAR* CCmpLog::GetVerboseLogName() const {
  return record_count_ >= 2 ? records_[1].file_name : WSTR("");
}

const WCHAR* CCmpLog::GetVerboseLogDirectory() const {
  return record_count_ >= 2 ? records_[1].directory : WSTR("");
}

// Set this before Open and keep it unchanged until Close: Open creates the verbose file only while
// it is set, and Close skips that file when it is 0.
int CCmpLog::SetVerbose(int verbose) {
  verbose_ = verbose;
  return verbose_;
}

int CCmpLog::Open() {
  // The folder comparison below reads both records, so opening needs both, even when the verbose
  // log is switched off.
  if (record_count_ < 2) return CMPLOG_OPEN_FAILED;
  // The verbose log usually shares the shared log's folder, and is opened first.
  const bool shared_folder = lstrcmpiW(Verbose()->directory, Shared()->directory) == 0;
  // Whichever file is opened first creates the folder. In the shared folder the verbose log must
  // therefore ask for the protected form as well, or the folder would first be made without it.
  if (verbose_ && !OpenRecord(Verbose(), shared_folder)) return CMPLOG_OPEN_FAILED;
  if (!OpenRecord(Shared(), true)) return CMPLOG_OPEN_FAILED;
  return CMPLOG_SUCCESS;
}

int CCmpLog::Close() {
  bool closed = true;
  // CloseRecord stands before the && so that it runs whatever happened earlier; a failure on the
  // verbose file still lets the shared one be closed and is remembered in the result.
  if (verbose_ && Verbose() != nullptr) closed = CloseRecord(Verbose()) && closed;
  if (Shared() != nullptr) closed = CloseRecord(Shared()) && closed;
  return closed ? CMPLOG_SUCCESS : CMPLOG_CLOSE_FAILED;
}

void CCmpLog::WriteSessionStart() {
  WCHAR source[MAX_PATH] = {}, version[64] = {}, date[128] = {};
  GetModuleFileNameOnly(source, MAX_PATH);
  GetModuleVersionString(version, 64);
  GetDateTimeString(date, 128);
  LogFileRecord* verbose = Verbose();
  // The opened mark is tested as well because a record can exist whose file could not be opened.
  if (verbose_ && verbose != nullptr && verbose->opened) {
    WriteToFile(verbose->handle,
                WSTR("%s\r\nSource:          %s\r\nVersion:         %s\r\nStub Version:    %s\r\n")
                WSTR("Log Date:        %s\r\n\r\nVerbose Log Session Start ...\r\n\r\n"),
                kRule, source, version, stub_version_ != nullptr ? stub_version_ : WSTR(""), date);
  }
  LogFileRecord* shared = Shared();
  if (shared != nullptr && shared->opened) {
    // The shared banner is the same except that it carries no stub version.
    WriteToFile(shared->handle,
                WSTR("%s\r\nSource:          %s\r\nVersion:         %s\r\nLog Date:        %s\r\n\r\n")
                WSTR("Log Session Start...\r\n\r\n"),
                kRule, source, version, date);
  }
}

void CCmpLog::Write(int destination, int severity, const char* source, int line,
                    const WCHAR* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  WriteV(destination, severity, source, line, format, arguments);
  va_end(arguments);
}

void CCmpLog::WriteV(int destination, int severity, const char* source, int line,
                     const WCHAR* format, va_list arguments) {
  // A severity outside the range must not index the prefix tables; such a line is written without
  // a prefix, and in a tagged destination without the time and source tag too.
  const bool known = severity >= LOG_INFORMATION && severity <= LOG_CRITICAL;
  const WCHAR* severity_prefix = known ? kSeverityPrefix[severity] : WSTR("");
  LogFileRecord* shared = Shared();
  LogFileRecord* verbose = verbose_ ? Verbose() : nullptr;
  bool to_shared =
      destination == LOG_SHARED || destination == LOG_BOTH_TAGGED || destination == LOG_BOTH;
  // Tagging concerns the verbose file only: LOG_BOTH_TAGGED gives the shared file the plain
  // severity prefix and the verbose file the time, source file and line number.
  bool tagged = destination == LOG_VERBOSE_TAGGED || destination == LOG_BOTH_TAGGED;
  bool to_verbose = tagged || destination == LOG_VERBOSE || destination == LOG_BOTH;
  if (to_shared && shared != nullptr && shared->opened) {
    // Prefix and message go out as separate writes, and neither adds a line end; the caller's
    // format has to bring its own.
    if (severity_prefix[0] != 0) WriteToFile(shared->handle, WSTR("%s"), severity_prefix);
    va_list copy;
    // Formatting uses up an argument list, and the same arguments may be needed again for the
    // verbose file, so each file formats from its own copy.
    va_copy(copy, arguments);
    WriteToFileV(shared->handle, format, copy);
    va_end(copy);
  }
  if (to_verbose && verbose != nullptr && verbose->opened) {
    if (tagged && known) {
      WCHAR time[128] = {}, file[MAX_PATH];
      GetTimeString(time, 128);
      SourceFileName(source, file, MAX_PATH);
      // The tag already contains the severity text, which is why the plain prefix is written only
      // for untagged lines.
      WriteToFile(verbose->handle, kTagPrefix[severity], time, file, line);
    } else if (!tagged && severity_prefix[0] != 0) {
      WriteToFile(verbose->handle, WSTR("%s"), severity_prefix);
    }
    va_list copy;
    va_copy(copy, arguments);
    WriteToFileV(verbose->handle, format, copy);
    va_end(copy);
  }
}

void CCmpLog::WriteSessionEnd(int return_code) {
  WCHAR time[128] = {};
  GetTimeString(time, 128);
  const WCHAR* format = WSTR("\r\n\r\nLog Session End. [%s]\r\nReturn Code (%d)\r\n%s\r\n\r\n");
  LogFileRecord* verbose = Verbose();
  if (verbose_ && verbose != nullptr && verbose->opened)
    WriteToFile(verbose->handle, format, time, return_code, kRule);
  LogFileRecord* shared = Shared();
  if (shared != nullptr && shared->opened)
    WriteToFile(shared->handle, format, time, return_code, kRule);
}

void CCmpLog::WriteToFile(HANDLE file, const WCHAR* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  WriteToFileV(file, format, arguments);
  va_end(arguments);
}

void CCmpLog::WriteToFileV(HANDLE file, const WCHAR* format, va_list arguments) {
  if (format == nullptr) format = WSTR("");
  // At least 1024 characters, and room for the whole text however long it is.
  va_list measure;
  va_copy(measure, arguments);
  // Measures the formatted text without its terminating zero; a format that cannot be processed
  // gives a negative length and nothing is logged.
  int length = _vscwprintf(format, measure);
  va_end(measure);
  if (length < 0) return;
  // Grows in steps of 1024 until it exceeds the length: 1023 characters fit in 1024, while 1024
  // characters need 2048 because of the zero.
  size_t capacity = 1024;
  while (capacity <= static_cast<size_t>(length)) capacity += 1024;
  WCHAR* text = new (std::nothrow) WCHAR[capacity];
  if (text == nullptr) return;
  va_list copy;
  va_copy(copy, arguments);
  int written = _vsnwprintf(text, capacity - 1, format, copy);
  va_end(copy);
  // The formatting call adds no zero when the text fills its limit exactly, as 1023 characters do
  // in a buffer of 1024, so the zero is set here; a failed call leaves an empty text.
  text[written >= 0 ? written : 0] = 0;
  // Close leaves the opened mark set, so a line written after it still arrives here and is dropped
  // because of the invalid handle.
  if (file != nullptr && file != INVALID_HANDLE_VALUE) {
    int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    char* converted = bytes > 0 ? new (std::nothrow) char[bytes] : nullptr;
    if (converted != nullptr &&
        WideCharToMultiByte(CP_ACP, 0, text, -1, converted, bytes, nullptr, nullptr) > 0) {
      DWORD written = 0;
      // A newly opened log starts at position 0, and another writer may have made the file longer;
      // moving to the end before each write keeps existing text from being overwritten.
      SetFilePointer(file, 0, nullptr, FILE_END);
      // The converted size includes the terminating zero, which must not land in the file, hence
      // one byte less.
      WriteFile(file, converted, static_cast<DWORD>(bytes - 1), &written, nullptr);
    }
    delete[] converted;
  }
  delete[] text;
}
