/*
 * Claims the machine for one process by holding open a file that CREATE_NEW lets only one of them
 * create. Acquire keeps the handle in file_ until Release closes it. If the file already exists,
 * the process number in it is looked up among the running processes, and only when that process is
 * gone is the file deleted and creation tried once more.
 */
#include "instance_lock.h"
#include "wide_literal.h"

#include <tlhelp32.h>

namespace nictherm {

namespace {

// "<Windows folder>\Temp\nictherm.lock", the folder made when missing.
bool InstanceLockPath(WCHAR* path, UINT capacity) {
  UINT n = GetWindowsDirectoryW(path, capacity);
  const WCHAR kTail[] = WSTR("\\Temp\\nictherm.lock");
  const UINT tail = static_cast<UINT>(sizeof(kTail) / sizeof(kTail[0]));
  // The tail count includes the closing zero. GetWindowsDirectoryW returns the size it needs when
  // the buffer is too small, so this test covers that case too.
  if (n == 0 || n + tail > capacity) return false;
  lstrcpynW(path + n, WSTR("\\Temp"), 6);
  CreateDirectoryW(path, nullptr);
  lstrcpynW(path + n, kTail, static_cast<int>(tail));
  return true;
}

// Whether the process named in the lock file runs no more. A file without a number yet is being
// written by its holder; a failed snapshot proves nothing.
bool InstanceHolderGone(const WCHAR* path) {
  // The holder has the file open for writing and deletion, so this open must share both or it
  // would fail.
  HANDLE file =
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char text[16] = {};
  DWORD read = 0;
  const BOOL ok = ReadFile(file, text, sizeof(text) - 1, &read, nullptr);
  CloseHandle(file);
  DWORD holder = 0;
  for (DWORD i = 0; ok && i < read && text[i] >= '0' && text[i] <= '9'; ++i)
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

bool InstanceLock::Acquire() {
  if (file_ != INVALID_HANDLE_VALUE) return true;
  WCHAR path[MAX_PATH];
  if (!InstanceLockPath(path, MAX_PATH)) return false;
  for (int attempt = 0; attempt < 2; ++attempt) {
    HANDLE file =
        CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      char text[16];
      const int length = wsprintfA(text, "%u", static_cast<unsigned>(GetCurrentProcessId()));
      DWORD written = 0;
      WriteFile(file, text, static_cast<DWORD>(length), &written, nullptr);
      FlushFileBuffers(file);
      file_ = file;
      return true;
    }
    // The holder shares its file for reading only, so DeleteFileW fails while its handle is open,
    // whatever the process lookup said.
    if (!InstanceHolderGone(path) || !DeleteFileW(path)) return false;
  }
  return false;
}

void InstanceLock::Release() {
  if (file_ == INVALID_HANDLE_VALUE) return;
  CloseHandle(file_);  // deletes the file
  file_ = INVALID_HANDLE_VALUE;
}

}  // namespace nictherm
