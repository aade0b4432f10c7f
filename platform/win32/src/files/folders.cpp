// Folders of the machine and of the process: system and Windows folders, temporary files, full
// path names, drives.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "core/platform_internal.h"
#include "files/drives.h"
#include "files/io_object.h"
#include "files/paths.h"
#include "sim/machine/machine.h"
#include "sim/machine/paths.h"
#include "text/ansi.h"
#include "text/environment.h"
#include "winplat/strings.h"

namespace {

// Every machine has its Windows folders from the start.
const bool kFoldersRegistered =
    sim::RegisterMachineInitializer(5, "windows folders", [](sim::Machine& machine) {
      // The paths are in Windows form and are mapped to host folders below; one that has no
      // mapping is skipped. create_directories also makes missing parents and accepts folders that
      // already exist.
      std::string windows = sim::WindowsDirectory(machine);
      for (const std::string& folder :
           {windows, sim::SystemDirectory(machine), sim::SystemDirectory(machine) + "\\drivers",
            windows + "\\Temp"}) {
        if (auto host = sim::MapWindowsPath(machine, folder))
          std::filesystem::create_directories(*host);
      }
    });

std::u16string SystemFolder() {
  return winplat::ToUtf16(sim::SystemDirectory(sim::Machine::Current()));
}
std::u16string WindowsFolder() {
  return winplat::ToUtf16(sim::WindowsDirectory(sim::Machine::Current()));
}

// The first of the three variables that is set and not empty wins, and the Windows folder is the
// last resort. The result ends in a backslash, and nothing here checks that the folder exists.
std::u16string TempFolder() {
  for (const char16_t* name : {u"TMP", u"TEMP", u"USERPROFILE"}) {
    if (auto value = winplat::GetEnvironmentValue(name); value && !value->empty()) {
      std::u16string full = winplat::FullPathName(*value);
      // A root such as "C:\" already has its backslash and must not get a second one.
      if (full.back() != u'\\') full += u'\\';
      return full;
    }
  }
  return WindowsFolder() + u"\\";
}

// Builds folder, prefix, hexadecimal number and ".TMP". With a number from the caller it only
// forms the name; with zero it searches for a free number and creates the file. A return of 0
// means failure.
UINT TempFileName(const std::u16string& folder, const std::u16string& prefix, UINT unique,
                  std::u16string* name) {
  winplat::ResolvedPath dir;
  struct stat st;
  // The folder must exist in both cases, even when no file will be created.
  if (winplat::ResolvePath(folder, &dir) != 0 || ::stat(dir.host.c_str(), &st) != 0 ||
      !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return 0;
  }
  std::u16string base = winplat::FullPathName(folder);
  if (base.back() != u'\\') base += u'\\';
  // At most three characters of the prefix are used: "BACKUP" gives "BAC".
  base += prefix.substr(0, 3);
  auto make = [&](UINT n) {
    char hex[8];
    // Only the low 16 bits count, so there are at most four digits: 0x12345 gives "2345".
    std::snprintf(hex, sizeof(hex), "%X", n & 0xFFFF);
    return base + winplat::ToUtf16(hex) + u".TMP";
  };
  // The caller's number is taken as it is: no file is created, and one of that name may already
  // exist.
  if (unique != 0) {
    *name = make(unique);
    return unique & 0xFFFF;
  }
  // A fresh number each time, starting from the process and a counter, and a file created for it.
  static std::atomic<unsigned> counter{0};
  // The atomic counter gives threads of one process different starting points. With process id 100
  // and counter 0 the start is 3100, which is C1C in the name.
  unsigned start = (static_cast<unsigned>(::getpid()) * 31 + counter.fetch_add(1)) & 0xFFFF;
  // Visits each 16-bit value once, wrapping from FFFF to 0.
  for (unsigned i = 0; i < 0x10000; ++i) {
    UINT n = (start + i) & 0xFFFF;
    // Zero is the failure result, so it can't be handed out as a number.
    if (n == 0) continue;
    std::u16string candidate = make(n);
    // CREATE_NEW checks and creates in one step, so two callers can't both obtain the same name.
    HANDLE h = CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      // Only the handle goes away; the empty file stays and keeps the name taken.
      CloseHandle(h);
      *name = candidate;
      return n;
    }
    // Only a name that is taken leads to another try. Other errors end the search, with the last
    // error left as CreateFileW set it.
    if (GetLastError() != ERROR_FILE_EXISTS) return 0;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

// The A and W forms differ in the caller's characters only.
std::u16string CallerText(const char* text) {
  // The overloads of CallerText and CopyToCaller are chosen by character type, which lets the
  // templates below serve both the A and W forms.
  return winplat::FromAnsi(text);
}
std::u16string CallerText(const WCHAR* text) {
  return winplat::WideString(text);
}
DWORD CopyToCaller(const std::u16string& text, char* buffer, DWORD size) {
  return winplat::CopyOutAnsi(text, buffer, size);
}
DWORD CopyToCaller(const std::u16string& text, WCHAR* buffer, DWORD size) {
  return winplat::CopyOut(text, buffer, size);
}

// The caller passes no buffer size; the buffer is taken to hold MAX_PATH characters.
template <class Char>
UINT TempFileNameCall(const Char* folder, const Char* prefix, UINT unique, Char* buffer) {
  if (!folder || !buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string name;
  UINT n = TempFileName(CallerText(folder), CallerText(prefix), unique, &name);
  if (n == 0) return 0;
  // A result of MAX_PATH or more means that the name did not fit.
  if (CopyToCaller(name, buffer, MAX_PATH) >= MAX_PATH) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  return n;
}

template <class Char>
DWORD FullPath(const Char* file_name, Char* buffer, DWORD size, Char** file_part) {
  std::u16string name = CallerText(file_name);
  if (name.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  std::u16string full = winplat::FullPathName(name);
  DWORD result = CopyToCaller(full, buffer, size);
  if (file_part) {
    *file_part = nullptr;
    // Only when the result is below the size does the buffer hold the path. A path that ends in a
    // backslash has no file part, so the pointer stays null.
    if (result < size && full.back() != u'\\')
      *file_part = buffer + std::basic_string_view<Char>(buffer, result).rfind(Char('\\')) + 1;
  }
  return result;
}

// An empty root means the drive of the current directory. Text without a colon in second place has
// no drive letter and gives DRIVE_NO_ROOT_DIR.
UINT DriveType(const std::u16string& root) {
  std::u16string r = root.empty() ? winplat::CurrentDirectory() : root;
  if (r.size() < 2 || r[1] != u':') return DRIVE_NO_ROOT_DIR;
  // A drive type described for the machine comes before what the host's folders show.
  if (auto described = winplat::DescribedDriveType(r[0])) return *described;
  struct stat st;
  // A drive is a host folder named by its upper-case letter, so "c:\" looks for "C" under the
  // machine's root.
  std::string host = sim::Machine::Current().FsRoot() + "/" +
                     static_cast<char>(winplat::ToUpper(r.substr(0, 1))[0]);
  return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? DRIVE_FIXED : DRIVE_NO_ROOT_DIR;
}

}  // namespace

UINT GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize) {
  WINPLAT_FAULT_POINT("GetSystemDirectoryW", 0);
  return winplat::CopyOut(SystemFolder(), lpBuffer, uSize);
}

UINT GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize) {
  WINPLAT_FAULT_POINT("GetSystemDirectoryA", 0);
  return winplat::CopyOutAnsi(SystemFolder(), lpBuffer, uSize);
}

UINT GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize) {
  WINPLAT_FAULT_POINT("GetWindowsDirectoryW", 0);
  return winplat::CopyOut(WindowsFolder(), lpBuffer, uSize);
}

UINT GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) {
  WINPLAT_FAULT_POINT("GetWindowsDirectoryA", 0);
  return winplat::CopyOutAnsi(WindowsFolder(), lpBuffer, uSize);
}

UINT GetSystemWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize) {
  WINPLAT_FAULT_POINT("GetSystemWindowsDirectoryW", 0);
  return winplat::CopyOut(WindowsFolder(), lpBuffer, uSize);
}

DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) {
  WINPLAT_FAULT_POINT("GetTempPathW", 0);
  // This call takes the size first and CopyOut takes it last, so the two arguments change places.
  return winplat::CopyOut(TempFolder(), lpBuffer, nBufferLength);
}

DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
  WINPLAT_FAULT_POINT("GetTempPathA", 0);
  return winplat::CopyOutAnsi(TempFolder(), lpBuffer, nBufferLength);
}

UINT GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique,
                      LPWSTR lpTempFileName) {
  WINPLAT_FAULT_POINT("GetTempFileNameW", 0);
  return TempFileNameCall(lpPathName, lpPrefixString, uUnique, lpTempFileName);
}

UINT GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique,
                      LPSTR lpTempFileName) {
  WINPLAT_FAULT_POINT("GetTempFileNameA", 0);
  return TempFileNameCall(lpPathName, lpPrefixString, uUnique, lpTempFileName);
}

DWORD GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer,
                       LPWSTR* lpFilePart) {
  WINPLAT_FAULT_POINT("GetFullPathNameW", 0);
  return FullPath(lpFileName, lpBuffer, nBufferLength, lpFilePart);
}

DWORD GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer, LPSTR* lpFilePart) {
  WINPLAT_FAULT_POINT("GetFullPathNameA", 0);
  return FullPath(lpFileName, lpBuffer, nBufferLength, lpFilePart);
}

DWORD GetLongPathNameW(LPCWSTR lpszShortPath, LPWSTR lpszLongPath, DWORD cchBuffer) {
  WINPLAT_FAULT_POINT("GetLongPathNameW", 0);
  // Names here have no short forms: an existing path is its own long name.
  if (GetFileAttributesW(lpszShortPath) == INVALID_FILE_ATTRIBUTES) return 0;
  // The caller's text is copied as written: a relative path stays relative and its case is kept.
  return winplat::CopyOut(lpszShortPath, lpszLongPath, cchBuffer);
}

DWORD GetShortPathNameW(LPCWSTR lpszLongPath, LPWSTR lpszShortPath, DWORD cchBuffer) {
  WINPLAT_FAULT_POINT("GetShortPathNameW", 0);
  // As with the long form, the path must exist; the last error is whatever GetFileAttributesW
  // left.
  if (GetFileAttributesW(lpszLongPath) == INVALID_FILE_ATTRIBUTES) return 0;
  return winplat::CopyOut(lpszLongPath, lpszShortPath, cchBuffer);
}

UINT GetDriveTypeW(LPCWSTR lpRootPathName) {
  return DriveType(winplat::WideString(lpRootPathName));
}

BOOL GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                         PULARGE_INTEGER lpTotalNumberOfBytes,
                         PULARGE_INTEGER lpTotalNumberOfFreeBytes) {
  WINPLAT_FAULT_POINT("GetDiskFreeSpaceExW", FALSE);
  winplat::ResolvedPath path;
  std::u16string name =
      lpDirectoryName ? winplat::WideString(lpDirectoryName) : winplat::CurrentDirectory();
  struct statvfs vfs;
  // The path must resolve and exist on the host even if the drive's free space is described, since
  // the total still comes from statvfs.
  if (winplat::ResolvePath(name, &path) != 0 || ::statvfs(path.host.c_str(), &vfs) != 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  // statvfs counts blocks in units of f_frsize; f_bsize serves when that is zero.
  uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  // f_bavail leaves out blocks reserved for privileged users, while f_bfree includes them. With a
  // unit of 4096, 1000 available blocks give 4096000 bytes.
  uint64_t available = unit * vfs.f_bavail, free = unit * vfs.f_bfree;
  // Only the drive letter is needed from here on; a name without one belongs to the current
  // directory's drive.
  std::u16string full = name.size() >= 2 && name[1] == u':' ? name : winplat::CurrentDirectory();
  // A described figure replaces both free counts, but not the total.
  if (auto described = winplat::DescribedFreeSpace(full.empty() ? u'C' : full[0]))
    available = free = *described;
  // Each output is optional, and a null pointer skips it.
  if (lpFreeBytesAvailableToCaller) lpFreeBytesAvailableToCaller->QuadPart = available;
  if (lpTotalNumberOfBytes) lpTotalNumberOfBytes->QuadPart = unit * vfs.f_blocks;
  if (lpTotalNumberOfFreeBytes) lpTotalNumberOfFreeBytes->QuadPart = free;
  return TRUE;
}
