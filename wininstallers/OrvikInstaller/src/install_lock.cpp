/*
 * Lets one installer process at a time go on, by means of a lock file that holds its owner's
 * process ID. Acquire creates the file exclusively and keeps the handle in file_; closing that
 * handle in Release, or in the destructor, deletes the file. A process that finds the file taken
 * checks through LockHolderGone whether the owner still runs, removes a file left behind, and
 * otherwise retries until its time is up.
 */
#include "install_lock.h"
#include "wide_literal.h"

#include <tlhelp32.h>

#include "host_paths.h"
#include "support.h"

namespace {

// Whether the process named in a lock file no longer runs. A file without a number yet is being
// written by its holder; a failed snapshot proves nothing.
bool LockHolderGone(const WCHAR* path) {
  // The holder's handle has write and delete access, so this open fails unless it shares both.
  HANDLE file =
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char text[16] = {};
  DWORD read = 0;
  BOOL ok = ReadFile(file, text, sizeof(text) - 1, &read, nullptr);
  CloseHandle(file);
  if (!ok || read == 0) return false;
  DWORD holder = 0;
  for (DWORD i = 0; i < read && text[i] >= '0' && text[i] <= '9'; ++i)
    holder = holder * 10 + static_cast<DWORD>(text[i] - '0');
  if (holder == 0) return false;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry;
  entry.dwSize = sizeof(entry);
  bool running = false;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !running;
       more = Process32NextW(snapshot, &entry))
    running = entry.th32ProcessID == holder;
  CloseHandle(snapshot);
  return !running;
}

}  // namespace

CInstallLock::CInstallLock() : file_(INVALID_HANDLE_VALUE) {}

CInstallLock::~CInstallLock() {
  Release();
}

CStr CInstallLock::Path() {
  CStr path = SystemDrive();
  path += WSTR("\\RUVIZAVUV\\nicinstall.lock");
  return path;
}

// Tries at least once, even with 0 milliseconds, and gives true at once if this object already
// holds the lock. With 1500 the attempts come at about 0, 1 and 2 seconds.
bool CInstallLock::Acquire(DWORD milliseconds, bool* waited) {
  if (waited != nullptr) *waited = false;
  if (file_ != INVALID_HANDLE_VALUE) return true;
  CStr root = SystemDrive();
  if (root.empty()) return false;
  root += WSTR("\\RUVIZAVUV\\");
  CreateProtectedDirectoryPath(root.c_str());
  const CStr path = Path();
  const ULONGLONG deadline = GetTickCount64() + milliseconds;
  for (;;) {
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      char text[16];
      int length = wsprintfA(text, "%u", static_cast<unsigned>(GetCurrentProcessId()));
      DWORD written = 0;
      WriteFile(file, text, static_cast<DWORD>(length), &written, nullptr);
      FlushFileBuffers(file);
      file_ = file;
      return true;
    }
    const DWORD error = GetLastError();
    // Access denied also occurs while a closed lock file is still being deleted, so it leads to a
    // retry.
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS &&
        error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED)
      return false;
    // The holder does not share deletion, so DeleteFileW fails while its handle is open.
    if (LockHolderGone(path.c_str()) && DeleteFileW(path.c_str())) continue;
    if (GetTickCount64() >= deadline) return false;
    if (waited != nullptr) *waited = true;
    Sleep(1000);
  }
}

void CInstallLock::Release() {
  if (file_ == INVALID_HANDLE_VALUE) return;
  CloseHandle(file_);  // deletes the file
  file_ = INVALID_HANDLE_VALUE;
}
