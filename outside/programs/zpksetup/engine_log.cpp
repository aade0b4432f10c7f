/*
 * Keeps a setup log in two files, a shared one and a verbose one that counts only while the
 * verbose flag is set. The constructor works out both paths, Open creates the folders and opens
 * the files, and the session and Write methods format their text and hand it to AppendV, which
 * converts it to the ANSI code page and adds it at the end of a file. The methods share the two
 * records in f_ and reach them through Shared() and Verbose(), which answer null when a record is
 * not to be used. Call SetVerbose before Open, and Close before the object is deleted.
 */
#include "engine_log.h"

#include <cwchar>
#include <string>
#include <vector>

namespace {

const WCHAR kSharedFolder[] = u"%systemdrive%\\ruvizavuv\\log\\";
const WCHAR kSharedName[] = u"zpksetup.log";
const WCHAR kRule[] =
    u"===========================================================================";
// Indexed by LogSeverity, 0 to 3, so the order here and in kTagPrefixes must follow that enum.
const WCHAR* const kSeverityPrefixes[] = {u"", u"**WARNING** - ", u"**ERROR** - ",
                                          u"**CRITICAL** - "};
// Each takes the time, the source's file name and the line, as in "[14:05:09]::zpksetup.cpp[701]
// "; the argument order in Write must match.
const WCHAR* const kTagPrefixes[] = {u"[%s]::%s[%d] ", u"[%s]::%s[%d] **WARNING** - ",
                                     u"[%s]::%s[%d] **ERROR** - ", u"[%s]::%s[%d] **CRITICAL** - "};

// The count that ExpandEnvironmentStringsW returns includes the terminating zero, so 260 still
// fits and 261 does not. On failure the output is left as an empty text.
bool Expand(const WCHAR* folder, WCHAR (&out)[260]) {
  DWORD needed = ExpandEnvironmentStringsW(folder, out, 260);
  if (needed == 0 || needed > 260) {
    out[0] = 0;
    return false;
  }
  return true;
}

// Appends one formatted text, in the ANSI code page, to the end of the file.
void AppendV(HANDLE file, const WCHAR* format, va_list arguments) {
  // A closed or unopened file makes the write a silent no-op.
  if (file == nullptr || file == INVALID_HANDLE_VALUE) return;
  // Formatting uses up a va_list, and the text is formatted twice, once to measure and once to
  // write. Each pass therefore works on its own copy.
  va_list measure;
  va_copy(measure, arguments);
  int length = _vscwprintf(format, measure);
  va_end(measure);
  if (length < 0) return;
  std::vector<WCHAR> text(static_cast<size_t>(length) + 1);
  va_list copy;
  va_copy(copy, arguments);
  _vsnwprintf(text.data(), text.size(), format, copy);
  va_end(copy);
  text.back() = 0;
  // The length -1 makes the count include the terminating zero: "abc" gives 4 bytes in a
  // single-byte code page, of which 3 are written below. A count of 1 is an empty text.
  int bytes = WideCharToMultiByte(CP_ACP, 0, text.data(), -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return;
  std::vector<char> converted(static_cast<size_t>(bytes));
  if (WideCharToMultiByte(CP_ACP, 0, text.data(), -1, converted.data(), bytes, nullptr, nullptr) <=
      0)
    return;
  DWORD written = 0;
  // OPEN_ALWAYS leaves the position at the start of an existing file, and other holders may have
  // lengthened it since the last write. Without the seek, earlier entries would be overwritten.
  SetFilePointer(file, 0, nullptr, FILE_END);
  WriteFile(file, converted.data(), static_cast<DWORD>(bytes - 1), &written, nullptr);
}

void Append(HANDLE file, const WCHAR* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  AppendV(file, format, arguments);
  va_end(arguments);
}

// Creates every folder of the path, from the root down (existing ones are no failure).
void CreateFolders(const WCHAR* path) {
  // For "C:\ruvizavuv\log\" the prefix "C:" is skipped because of its colon, then "C:\ruvizavuv"
  // and "C:\ruvizavuv\log" are created. The last folder is made only because the path ends with a
  // separator. Failures are not reported here; they show when the file cannot be opened.
  std::u16string prefix;
  for (const WCHAR* p = path; *p != 0; ++p) {
    if ((*p == u'\\' || *p == u'/') && !prefix.empty() && prefix.back() != u':')
      CreateDirectoryW(prefix.c_str(), nullptr);
    prefix += *p;
  }
}

bool OpenFile(LogFileRecord* file) {
  CreateFolders(file->directory);
  std::u16string path = std::u16string(file->directory) + file->file_name;
  // OPEN_ALWAYS keeps what earlier runs wrote, and the share mode lets others read and write the
  // log while it is open here.
  file->handle =
      CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file->handle == INVALID_HANDLE_VALUE) return false;
  file->opened = 1;
  return true;
}

bool CloseFile(LogFileRecord* file) {
  // A file that was never opened, or is closed already, counts as closed, so closing twice is no
  // failure.
  if (file->handle == INVALID_HANDLE_VALUE || file->handle == nullptr) return true;
  bool closed = CloseHandle(file->handle) != 0;
  // The opened mark stays 1 after closing; it is this invalid handle that makes AppendV drop later
  // writes.
  file->handle = INVALID_HANDLE_VALUE;
  return closed;
}

// The local time, 24-hour clock without time marker.
std::u16string TimeText() {
  WCHAR time[128] = {};
  GetTimeFormatW(LOCALE_SYSTEM_DEFAULT, TIME_FORCE24HOURFORMAT | TIME_NOTIMEMARKER, nullptr,
                 nullptr, time, 128);
  return time;
}

std::u16string DateTimeText() {
  WCHAR date[128] = {};
  GetDateFormatW(LOCALE_SYSTEM_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, date, 128);
  return std::u16string(date) + u" " + TimeText();
}

std::u16string ProgramPath() {
  WCHAR path[MAX_PATH] = {};
  if (GetModuleFileNameW(nullptr, path, MAX_PATH) == 0) return u"";
  return path;
}

std::u16string FileNameOf(const std::u16string& path) {
  size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// The program's file version, "%d.%d.%d.%d", or the empty text.
std::u16string ProgramVersion() {
  std::u16string path = ProgramPath();
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  if (size == 0) return u"";
  std::vector<BYTE> block(size);
  // Points into block after the query, so its values must be read while block exists.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!GetFileVersionInfoW(path.c_str(), handle, size, block.data()) ||
      !VerQueryValueW(block.data(), u"\\", reinterpret_cast<LPVOID*>(&fixed), &length) ||
      fixed == nullptr)
    return u"";
  WCHAR text[64];
  _snwprintf(text, 64, u"%d.%d.%d.%d", HIWORD(fixed->dwFileVersionMS),
             LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
             LOWORD(fixed->dwFileVersionLS));
  text[63] = 0;
  return text;
}

}  // namespace

CCmpLog::CCmpLog(const WCHAR* verbose_name) {
  f_.records = new LogFileRecord[2];
  for (int i = 0; i < 2; ++i) {
    f_.records[i].directory[0] = 0;
    f_.records[i].file_name[0] = 0;
    f_.records[i].opened = 0;
    f_.records[i].handle = INVALID_HANDLE_VALUE;
  }
  // When a folder does not fit, record_count stays 0. Shared() and Verbose() then answer null,
  // Open returns 103 and the write methods do nothing.
  if (!Expand(kSharedFolder, f_.records[0].directory) ||
      !Expand(kSharedFolder, f_.records[1].directory)) {
    f_.error_code = 104;
    return;
  }
  wcsncpy(f_.records[0].file_name, kSharedName, 255);
  wcsncpy(f_.records[1].file_name, verbose_name, 255);
  // wcsncpy adds no terminating zero when the name has 255 characters or more; a longer name is
  // cut to 255.
  f_.records[1].file_name[255] = 0;
  f_.record_count = 2;
}

// Frees the records but closes no handle; that is left to Close.
CCmpLog::~CCmpLog() {
  delete[] f_.records;
}

// Verbose() looks at this flag on every call. Set after Open, it finds a record that is not
// opened, so nothing is written there; cleared before Close, it hides the verbose file from Close.
int CCmpLog::SetVerbose(int verbose) {
  f_.verbose = verbose;
  return f_.verbose;
}

int CCmpLog::Open() {
  if (f_.record_count < 2) return 103;
  // The verbose file comes first, and its failure returns before the shared log is tried.
  if (Verbose() != nullptr && !OpenFile(Verbose())) return 103;
  return OpenFile(Shared()) ? 0 : 103;
}

int CCmpLog::Close() {
  bool closed = true;
  // CloseFile stands on the left of && so that it runs even when an earlier close failed.
  if (Verbose() != nullptr) closed = CloseFile(Verbose()) && closed;
  if (Shared() != nullptr) closed = CloseFile(Shared()) && closed;
  return closed ? 0 : 102;
}

void CCmpLog::WriteSessionStart() {
  std::u16string source = FileNameOf(ProgramPath()), version = ProgramVersion();
  std::u16string date = DateTimeText();
  if (LogFileRecord* verbose = Verbose(); verbose != nullptr && verbose->opened)
    Append(verbose->handle,
           u"%s\r\nSource:          %s\r\nVersion:         %s\r\nStub Version:    %s\r\n"
           u"Log Date:        %s\r\n\r\nVerbose Log Session Start ...\r\n\r\n",
           kRule, source.c_str(), version.c_str(), f_.stub_version ? f_.stub_version : u"",
           date.c_str());
  if (LogFileRecord* shared = Shared(); shared != nullptr && shared->opened)
    Append(shared->handle,
           u"%s\r\nSource:          %s\r\nVersion:         %s\r\nLog Date:        %s\r\n\r\n"
           u"Log Session Start...\r\n\r\n",
           kRule, source.c_str(), version.c_str(), date.c_str());
}

void CCmpLog::Write(int destination, int severity, const char* source, int line,
                    const WCHAR* format, ...) {
  // Guards both prefix tables against an index out of range. An unknown severity is written
  // without prefix or tag.
  const bool known = severity >= zpksetup::kInformation && severity <= zpksetup::kCritical;
  const WCHAR* prefix = known ? kSeverityPrefixes[severity] : u"";
  const bool tagged =
      destination == zpksetup::kToVerboseTagged || destination == zpksetup::kToBothTagged;
  // For example, kToBothTagged with kWarning puts "**WARNING** - " before the message in the
  // shared log and the tag line form in the verbose log. A destination outside the enum writes
  // nothing.
  const bool to_shared = destination == zpksetup::kToShared ||
                         destination == zpksetup::kToBothTagged || destination == zpksetup::kToBoth;
  const bool to_verbose =
      tagged || destination == zpksetup::kToVerbose || destination == zpksetup::kToBoth;
  va_list arguments;
  va_start(arguments, format);
  if (LogFileRecord* shared = Shared(); to_shared && shared != nullptr && shared->opened) {
    if (prefix[0] != 0) Append(shared->handle, u"%s", prefix);
    // Both logs may need the same arguments, so each formats from a copy and the original stays
    // unread.
    va_list copy;
    va_copy(copy, arguments);
    AppendV(shared->handle, format, copy);
    va_end(copy);
  }
  if (LogFileRecord* verbose = Verbose(); to_verbose && verbose != nullptr && verbose->opened) {
    if (tagged && known) {
      std::string path = source != nullptr ? source : "";
      size_t slash = path.find_last_of("\\/");
      std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
      // Widens character by character, which suits plain ASCII file names.
      std::u16string wide_name(name.begin(), name.end());
      Append(verbose->handle, kTagPrefixes[severity], TimeText().c_str(), wide_name.c_str(), line);
    } else if (!tagged && prefix[0] != 0) {
      Append(verbose->handle, u"%s", prefix);
    }
    va_list copy;
    va_copy(copy, arguments);
    AppendV(verbose->handle, format, copy);
    va_end(copy);
  }
  va_end(arguments);
}

void CCmpLog::WriteSessionEnd(int return_code) {
  const WCHAR format[] = u"\r\n\r\nLog Session End. [%s]\r\nReturn Code (%d)\r\n%s\r\n\r\n";
  // Read once, so that both logs show the same end time.
  std::u16string time = TimeText();
  if (LogFileRecord* verbose = Verbose(); verbose != nullptr && verbose->opened)
    Append(verbose->handle, format, time.c_str(), return_code, kRule);
  if (LogFileRecord* shared = Shared(); shared != nullptr && shared->opened)
    Append(shared->handle, format, time.c_str(), return_code, kRule);
}
