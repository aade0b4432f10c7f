// Moving the verbose log when the installer plug-in adopts the setup engine's log.
#include <cstdio>
#include <new>
#include "wide_literal.h"

#include "cmplog.h"

#ifndef ZPK_STUB_BUILD
namespace {

HANDLE OpenShared(const WCHAR* path) {
  return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool ToMultibyte(const WCHAR* path, char* out, int capacity) {
  return WideCharToMultiByte(CP_ACP, 0, path, -1, out, capacity, nullptr, nullptr) > 0;
}

// Reads the whole file from its start; false when a read fails.
bool ReadWhole(HANDLE file, char** bytes, DWORD* length) {
  *bytes = nullptr;
  *length = 0;
  DWORD size = GetFileSize(file, nullptr);
  if (size == INVALID_FILE_SIZE || SetFilePointer(file, 0, nullptr, FILE_BEGIN) != 0) return false;
  char* buffer = new (std::nothrow) char[size + 1];
  if (buffer == nullptr) return false;
  DWORD total = 0;
  while (total < size) {
    DWORD read = 0;
    if (!ReadFile(file, buffer + total, size - total, &read, nullptr)) {
      delete[] buffer;
      return false;
    }
    if (read == 0) break;
    total += read;
  }
  *bytes = buffer;
  *length = total;
  return true;
}

}  // namespace

void CCmpLog::MoveVerboseLog(const WCHAR* new_name, const WCHAR* new_directory) {
  LogFileRecord* record = Verbose();
  if (record == nullptr || new_name == nullptr || new_name[0] == 0) return;
  if (new_directory == nullptr) new_directory = WSTR("");
  if (wcscmp(new_name, record->file_name) == 0 && wcscmp(new_directory, record->directory) == 0)
    return;
  WCHAR new_path[520], old_path[520];
  if (_snwprintf_s(new_path, 520, _TRUNCATE, WSTR("%s%s"), new_directory, new_name) < 0 ||
      _snwprintf_s(old_path, 520, _TRUNCATE, WSTR("%s%s"), record->directory, record->file_name) < 0)
    return;

  if (GetFileAttributesW(new_path) == INVALID_FILE_ATTRIBUTES) {
    if (record->handle != INVALID_HANDLE_VALUE && record->handle != nullptr)
      CloseHandle(record->handle);
    record->handle = INVALID_HANDLE_VALUE;
    char from[1040], to[1040];
    if (ToMultibyte(old_path, from, sizeof(from)) && ToMultibyte(new_path, to, sizeof(to)))
      rename(from, to);
    // The record names the file it now holds open, whether the rename worked or not.
    wcsncpy_s(record->file_name, new_name, _TRUNCATE);
    wcsncpy_s(record->directory, new_directory, _TRUNCATE);
    record->handle = OpenShared(new_path);
    return;
  }
  if (!record->opened) return;
  HANDLE target = OpenShared(new_path);
  if (target == INVALID_HANDLE_VALUE) return;
  char* bytes = nullptr;
  DWORD length = 0;
  if (!ReadWhole(record->handle, &bytes, &length)) {
    CloseHandle(target);
    return;
  }
  // An empty old log is moved as well: nothing to append, but the old file goes.
  if (length > 0) {
    DWORD written = 0;
    SetFilePointer(target, 0, nullptr, FILE_END);
    WriteFile(target, bytes, length, &written, nullptr);
  }
  delete[] bytes;
  CloseHandle(record->handle);
  DeleteFileW(old_path);
  record->handle = target;
}
#endif
