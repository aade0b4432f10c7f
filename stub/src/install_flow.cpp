// The install flow and the extract flow.
#include "install_flow.h"
#include "wide_literal.h"

#include <cstdarg>

#include <shellapi.h>

#include "stub_dialogs.h"
#include "stub_strings.h"
#include "support.h"

#define LOG_BOTH_LINES LOG_BOTH_TAGGED

CInstallFlow::CInstallFlow(StubContext& stub)
    : stub_(stub),
      log_(nullptr),
      log_open_(false),
      folder_created_(false),
      folder_is_own_(false),
      progress_(nullptr),
      tray_owner_(nullptr) {
  folder_[0] = WSTR('\0');
  aside_[0] = WSTR('\0');
  component_xml_[0] = WSTR('\0');
}

// The log goes last, so that anything the earlier steps log can still reach it. The flow owns log_
// and deletes it here.
CInstallFlow::~CInstallFlow() {
  PutBackUserFiles();  // nothing of the user's stays aside, whatever way the flow ended
  CloseProgress();
  RemoveTrayIcon();
  if (log_ != nullptr) {
    if (log_open_) log_->Close();
    delete log_;
  }
}

// Nothing is written unless log_ exists and is open, so callers need no check of their own. Text
// is cut at 4095 characters; _vsnwprintf leaves a full buffer unterminated, hence the explicit
// zero.
void CInstallFlow::Log(int severity, const WCHAR* format, ...) {
  if (log_ == nullptr || !log_open_) return;
  va_list arguments;
  va_start(arguments, format);
  WCHAR text[4096];
  _vsnwprintf(text, 4095, format, arguments);
  text[4095] = WSTR('\0');
  va_end(arguments);
  // The finished text goes through %s, so a percent sign in a path or system message is not read
  // as a placeholder again. __FILE__ and __LINE__ name this call, not the place that called Log.
  log_->Write(LOG_BOTH_LINES, severity, __FILE__, __LINE__, WSTR("%s"), text);
}

int CInstallFlow::Message(HWND owner, UINT text_id, UINT type) {
  return MessageBoxW(owner, StubString(text_id, 0), StubString(IDS_CAPTION, 1), type);
}

void CInstallFlow::LogLastError(const WCHAR* operation) {
  // Read before anything else, as any later call may replace the thread's error.
  DWORD error = GetLastError();
  WCHAR text[512] = WSTR("");
  // Inserts are ignored because no arguments are supplied for the placeholders some system
  // messages contain.
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                 MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, 512, nullptr);
  Log(LOG_CRITICAL, WSTR("%s FAILED with error %d: %s"), operation, static_cast<int>(error), text);
}

// Passes the result through, so a path can close the log session and return in one statement.
int CInstallFlow::End(int result) {
  if (log_ != nullptr && log_open_) log_->WriteSessionEnd(result);
  return result;
}

int CInstallFlow::ProcessPackage(HWND owner, const WCHAR* folder, bool install, bool silent) {
  return install ? Install(owner, silent) : Extract(owner, folder, silent);
}

// The null path measures the disk of the current directory, so the caller must make the target
// folder current first, as Extract does. A failed query counts as too little space, and so does an
// exact fit.
bool CInstallFlow::EnoughSpace(HWND owner, bool silent, bool log) {
  if (log)
    Log(LOG_INFORMATION,
        WSTR("Verifying required disk space for Kitpak Installation is ")
        WSTR("available...\r\n\n"));
  ULARGE_INTEGER available = {}, total = {}, free_bytes = {};
  ULONGLONG required = stub_.package.GetTotalSize();
  if (GetDiskFreeSpaceExW(nullptr, &available, &total, &free_bytes) &&
      available.QuadPart > required) {
    if (log)
      Log(LOG_INFORMATION,
          WSTR("Required Disk Space for Installation is Available...")
          WSTR("Success...\r\n\n"));
    return true;
  }
  // The counts are 64-bit: a package or a disk may pass 4 GB.
  WCHAR format[1024], text[2048];
  lstrcpynW(format, StubString(IDS_NO_SPACE), 1024);
  // %lu would read only 32 bits of the 64-bit values passed below. Each one is rewritten in place,
  // so "%lu bytes" becomes "%I64u bytes" (wsprintfW turns %% into one percent sign), and p then
  // skips the five new characters.
  for (WCHAR* p = format; (p = const_cast<WCHAR*>(wcsstr(p, WSTR("%lu")))) != nullptr;) {
    WCHAR rest[1024];
    lstrcpynW(rest, p + 3, 1024);
    wsprintfW(p, WSTR("%%I64u%s"), rest);
    p += 5;
  }
  ULONGLONG short_by = required >= available.QuadPart ? required - available.QuadPart : 0;
  _snwprintf(text, 2047, format, required, available.QuadPart, short_by);
  text[2047] = WSTR('\0');
  if (!silent) MessageBoxW(owner, text, StubString(IDS_CAPTION, 1), MB_OK | MB_ICONWARNING);
  if (log) {
    Log(LOG_ERROR, WSTR("%s"), text);
    Log(LOG_INFORMATION, WSTR("Installation Halted...ERROR CODE (0)...\r\n\n"));
  }
  return false;
}

// An existing file named in the options wins over the packaged configuration; an empty option, a
// missing path or a folder falls through to the packaged one.
bool CInstallFlow::PlaceConfigurationFile(HWND owner, bool silent, bool log) {
  const WCHAR* option = stub_.options.config_file;
  DWORD attributes = option[0] ? GetFileAttributesW(option) : INVALID_FILE_ATTRIBUTES;
  if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    if (log) {
      Log(LOG_INFORMATION, WSTR("CFG file option passed...begin process...\r\n\n"));
      Log(LOG_INFORMATION, WSTR("Copying CFG file...\r\n\n"));
    }
    // Ends just past the last separator of either kind: D:\cfg/a.ini gives a.ini, and a bare name
    // stays whole.
    const WCHAR* name = option;
    for (const WCHAR* p = option; *p; ++p)
      if (*p == WSTR('\\') || *p == WSTR('/')) name = p + 1;
    WCHAR target[MAX_PATH * 2];
    wsprintfW(target, WSTR("%s\\%s"), folder_, name);
    BOOL copied = CopyFileW(option, target, FALSE);
    if (log)
      Log(LOG_INFORMATION, WSTR("\nCopy CFG file returncode[%d] copyFileName[%s] newPath[%s]\r\n\n"),
          copied, option, target);
    return true;
  }
  if (log) Log(LOG_INFORMATION, WSTR("Extracting configuration file...\r\n\n"));
  if (WriteConfigurationFile()) {
    if (log) Log(LOG_INFORMATION, WSTR("Extracting Config File Complete...Success...\r\n\n"));
    return true;
  }
  if (!silent) Message(owner, IDS_EXTRACT_FAILED, MB_OK | MB_ICONERROR);
  if (log) {
    Log(LOG_ERROR,
        WSTR("Kvt Package Setup was unable to extract the configuration file properly.  ")
        WSTR("Installation will not continue.\r\n\n"));
    Log(LOG_INFORMATION, WSTR("Installation Halted...ERROR CODE (0)...\r\n\n"));
  }
  return false;
}

// No configuration UI, no file name or no such archive entry means there is nothing to place,
// which counts as success. The name is used as it stands, so a relative one lands in the current
// directory, which must be the extraction folder by then.
bool CInstallFlow::WriteConfigurationFile() {
  if (!stub_.package.HasConfigurationUi() || stub_.package.GetConfigurationFileName()[0] == 0 ||
      stub_.archive.FindEntry(stub_.package.GetConfigurationFileName()) == nullptr)
    return true;
  DWORD length = 0;
  const BYTE* data = stub_.package.GetConfigurationData(&length);
  if (data == nullptr) return false;
  HANDLE file = CreateFileW(stub_.package.GetConfigurationFileName(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // A short write is a failure too, even when WriteFile itself succeeds.
  BOOL ok = WriteFile(file, data, length, &written, nullptr) && written == length;
  CloseHandle(file);
  return ok != FALSE;
}

// The folder the stub made for itself goes whole. Elsewhere only what this run wrote goes: the
// files it may have written (the user's files of those names were moved aside before, so what is
// there now is the run's) and the folders it made, innermost first; then the user's files come
// back. The folder itself goes when it is left empty.
void CInstallFlow::RemoveExtraction() {
  if (folder_[0] == WSTR('\0')) return;
  if (folder_is_own_) {
    RemoveFolderTree(folder_);
    return;
  }
  for (const auto& target : targets_) {
    // DeleteFileW refuses read-only files, so the attributes are reset first.
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(target.c_str());
  }
  PutBackUserFiles();
  for (auto made = made_folders_.rbegin(); made != made_folders_.rend(); ++made)
    RemoveDirectoryW(made->c_str());
  // Emptied so that a second call cannot delete the user's files just put back under the same
  // names.
  targets_.clear();
  made_folders_.clear();
  RemoveDirectoryW(folder_);  // succeeds only when empty
}

void CInstallFlow::ShowProgress(HWND owner, bool silent) {
  if (!silent && progress_ == nullptr) progress_ = CreateProgressDialog(stub_, owner);
}

// Callback for ExtractAll, which is given the flow as `data`. A zero total is skipped because it
// is the divisor, and the product is taken in 64 bits: 50,000,000 * 100 would not fit in 32.
bool CInstallFlow::OnProgress(void* data, const zpkzip::ZipProgress* progress) {
  CInstallFlow* flow = static_cast<CInstallFlow*>(data);
  if (flow->progress_ != nullptr && progress->total != 0)
    SetProgress(flow->progress_,
                static_cast<int>(static_cast<ULONGLONG>(progress->done) * 100 / progress->total));
  return true;
}

void CInstallFlow::FinishProgress() {
  if (progress_ == nullptr) return;
  SetProgress(progress_, 100);
  Sleep(2000);
  CloseProgress();
}

// Clearing the handle makes a repeated call harmless, as in Extract, which calls this again after
// FinishProgress.
void CInstallFlow::CloseProgress() {
  if (progress_ != nullptr) DestroyWindow(progress_);
  progress_ = nullptr;
}

void CInstallFlow::CloseWindows(HWND owner) {
  CloseProgress();
  if (owner != nullptr) EndDialog(owner, COMPLETION_FAILED);
}

void CInstallFlow::AddTrayIcon(HWND owner) {
  NOTIFYICONDATAW icon = {};
  icon.cbSize = sizeof(icon);
  icon.hWnd = owner != nullptr ? owner : GetDesktopWindow();
  icon.uID = 1;
  icon.uFlags = NIF_ICON | NIF_TIP;
  icon.hIcon = stub_.small_icon;
  const WCHAR* name = stub_.package.GetName();
  lstrcpynW(icon.szTip, name != nullptr ? name : WSTR(""), 128);
  // Set only when the icon was really added. RemoveTrayIcon needs this same window together with
  // id 1 to name the icon.
  if (Shell_NotifyIconW(NIM_ADD, &icon)) tray_owner_ = icon.hWnd;
}

void CInstallFlow::RemoveTrayIcon() {
  if (tray_owner_ == nullptr) return;
  NOTIFYICONDATAW icon = {};
  icon.cbSize = sizeof(icon);
  icon.hWnd = tray_owner_;
  icon.uID = 1;
  Shell_NotifyIconW(NIM_DELETE, &icon);
  tray_owner_ = nullptr;
}

// Returns 1 only when both the archive and the configuration step succeed. The target becomes the
// current directory for the space check and the configuration file, and the previous one is
// restored on every path after that change. A silent run without a folder ends with 0, since
// nobody can be asked.
int CInstallFlow::Extract(HWND owner, const WCHAR* folder, bool silent) {
  WCHAR chosen[MAX_PATH];
  if (folder == nullptr || folder[0] == WSTR('\0')) {
    if (silent || !BrowseForExtractionFolder(stub_, owner, chosen)) return 0;
    folder = chosen;
  }
  if (lstrlenW(folder) >= MAX_PATH) return 0;  // cut, it would name another folder
  WCHAR previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  lstrcpynW(folder_, folder, MAX_PATH);
  if (!SetCurrentDirectoryW(folder_)) return 0;
  int result = 0;
  if (EnoughSpace(owner, silent, false)) {
    ShowProgress(owner, silent);
    if (stub_.archive.ExtractAll(folder_, OnProgress, this) != 0) {
      if (!silent) Message(owner, IDS_EXTRACT_FAILED, MB_OK | MB_ICONERROR);
    } else if (PlaceConfigurationFile(owner, silent, false)) {
      FinishProgress();
      result = 1;
    }
    CloseProgress();
  }
  SetCurrentDirectoryW(previous);
  return result;
}
