// Calls on file and folder names: delete, create and remove folders, attributes, copy, move.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "core/platform_internal.h"
#include "files/io_object.h"
#include "files/deferred_moves.h"
#include "files/paths.h"
#include "security/file_security.h"
#include "sim/machine/machine.h"
#include "text/ansi.h"
#include "winplat/strings.h"

namespace {

using winplat::FailWith;
using winplat::ResolvedPath;
namespace filesec = winplat::filesec;

// Resolves a name; false with the last error set.
bool ResolveName(LPCWSTR name, ResolvedPath* path) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (DWORD error = winplat::ResolvePath(name, path)) {
    SetLastError(error);
    return false;
  }
  return true;
}

// Any stat failure counts as missing, not just an absent file. Callers then ask MissingError which
// error code fits. On success `st` holds the type, permissions and identity that the callers'
// later checks use, so it must not be read after a false result.
bool Exists(const std::string& host, struct stat* st) {
  return ::stat(host.c_str(), st) == 0;
}

// The checks run before anything changes: existence, type and write permission, DELETE access, use
// as a running image, then sharing with open handles. The first that fails decides the error the
// caller sees, so reordering them changes visible behaviour.
BOOL DeleteFileImpl(LPCWSTR name) {
  ResolvedPath path;
  if (!ResolveName(name, &path)) return FALSE;
  struct stat st;
  if (!Exists(path.host, &st)) return FailWith(winplat::MissingError(path.host));
  // unlink depends on the permissions of the containing folder, not on those of the file, so a
  // file without owner write permission has to be refused here.
  if (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR)) return FailWith(ERROR_ACCESS_DENIED);
  if (DWORD error = filesec::CheckAccess(path.windows, false, DELETE)) return FailWith(error);
  // The image of a running program or driver cannot be deleted.
  if (winplat::InUseAsImage(path.host)) return FailWith(ERROR_ACCESS_DENIED);
  // Asking for DELETE while sharing everything means that a conflict can come only from an
  // existing opener that does not share deletion.
  if (DWORD error = winplat::CheckSharing(path.host, DELETE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE))
    return FailWith(error);
  if (::unlink(path.host.c_str()) != 0) return FailWith(winplat::ErrorFromErrno(errno));
  // Reached only once the file is gone, so a failed unlink leaves what the security layer holds
  // for this path alone.
  filesec::Forget(path.windows);
  return TRUE;
}

// EEXIST is translated here because another process can create the name between the caller's
// existence check and mkdir. The caller then gets the same ERROR_ALREADY_EXISTS as from its own
// check.
DWORD MakeDirectory(const std::string& host) {
  if (::mkdir(host.c_str(), 0755) == 0) return ERROR_SUCCESS;
  return errno == EEXIST ? ERROR_ALREADY_EXISTS : winplat::ErrorFromErrno(errno);
}

// Creates one level only: the parent must already exist. The DACL is taken from the attributes
// before the disk is touched, so unusable attributes fail without leaving a folder behind.
BOOL CreateDirectoryImpl(LPCWSTR name, const SECURITY_ATTRIBUTES* security) {
  ResolvedPath path;
  if (!ResolveName(name, &path)) return FALSE;
  std::optional<filesec::StoredDacl> dacl;
  if (DWORD error = filesec::DaclOfAttributes(security, &dacl)) return FailWith(error);
  struct stat st;
  if (Exists(path.host, &st)) return FailWith(ERROR_ALREADY_EXISTS);
  // The name is known to be free at this point, so ERROR_FILE_NOT_FOUND would be the normal
  // answer: the parent is there and the last component is not. ERROR_PATH_NOT_FOUND means that the
  // parent is missing or is no folder.
  if (winplat::MissingError(path.host) == ERROR_PATH_NOT_FOUND)
    return FailWith(ERROR_PATH_NOT_FOUND);
  if (DWORD error = filesec::CheckCreate(path.windows, true)) return FailWith(error);
  // A folder made with a DACL has it before any other process can see the folder.
  DWORD error =
      dacl ? filesec::CreateWithDacl(path.windows, *dacl, [&] { return MakeDirectory(path.host); })
           : MakeDirectory(path.host);
  return error == ERROR_SUCCESS ? TRUE : FailWith(error);
}

// Removes an empty folder. Whether it is empty is left to rmdir, which tests and removes in one
// step, so no entry can slip in between.
BOOL RemoveDirectoryImpl(LPCWSTR name) {
  ResolvedPath path;
  if (!ResolveName(name, &path)) return FALSE;
  struct stat st;
  if (!Exists(path.host, &st)) return FailWith(winplat::MissingError(path.host));
  if (!S_ISDIR(st.st_mode)) return FailWith(ERROR_DIRECTORY);
  if (DWORD error = filesec::CheckAccess(path.windows, true, DELETE)) return FailWith(error);
  // Host paths are compared rather than Windows spellings, because two spellings that differ in
  // letter case map to the same host folder. Only the current folder itself is caught here: with
  // "C:\a\b" current, removing "C:\a\b" is a sharing violation, while removing "C:\a" fails in
  // rmdir as not empty.
  ResolvedPath current;
  // The process's current folder is in use, as its open handle keeps it on Windows.
  if (winplat::ResolvePath(winplat::CurrentDirectory(), &current) == 0 && current.host == path.host)
    return FailWith(ERROR_SHARING_VIOLATION);
  // POSIX lets rmdir report a folder with entries as either ENOTEMPTY or EEXIST, so both give
  // ERROR_DIR_NOT_EMPTY.
  if (::rmdir(path.host.c_str()) != 0)
    return FailWith(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY
                                                          : winplat::ErrorFromErrno(errno));
  filesec::Forget(path.windows);
  return TRUE;
}

// Failure is INVALID_FILE_ATTRIBUTES with the last error set. Zero would not do as a failure
// value, since it reads as a set of attributes with no bit on.
DWORD GetFileAttributesImpl(LPCWSTR name) {
  ResolvedPath path;
  if (!ResolveName(name, &path)) return INVALID_FILE_ATTRIBUTES;
  struct stat st;
  if (!Exists(path.host, &st)) {
    SetLastError(winplat::MissingError(path.host));
    return INVALID_FILE_ATTRIBUTES;
  }
  return winplat::HostFileAttributes(path.host);
}

BOOL SetFileAttributesImpl(LPCWSTR name, DWORD attributes) {
  ResolvedPath path;
  if (!ResolveName(name, &path)) return FALSE;
  struct stat st;
  if (!Exists(path.host, &st)) return FailWith(winplat::MissingError(path.host));
  if (DWORD error = filesec::CheckAccess(path.windows, S_ISDIR(st.st_mode), FILE_WRITE_ATTRIBUTES))
    return FailWith(error);
  // NORMAL stands for "no other attribute", so it is not stored as a bit of its own. For example,
  // 0x81 (NORMAL with READONLY) is stored as 0x01, and 0x80 alone as 0.
  if (attributes & FILE_ATTRIBUTE_NORMAL) attributes &= ~FILE_ATTRIBUTE_NORMAL;
  winplat::StoreFileAttributes(path.host, attributes);
  return TRUE;
}

// Copies the bytes and the access and write times, but no attributes or DACL; those are up to the
// caller. It makes no access or sharing checks either, so callers must finish theirs first.
// `error` is written only on failure.
bool CopyContent(const std::string& from, const std::string& to, DWORD* error) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    *error = winplat::ErrorFromErrno(errno);
    return false;
  }
  // O_TRUNC empties an existing target at once. The two names must therefore not lead to the same
  // file, or the source would be lost before the first read.
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    *error = winplat::ErrorFromErrno(errno);
    ::close(in);
    return false;
  }
  char buffer[65536];
  bool ok = true;
  while (true) {
    ssize_t n = ::read(in, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the source and a success; a negative count is a read error.
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    // write may take fewer bytes than asked, so the rest is offered again. If 65536 bytes were
    // read and the first write takes 40000, the next one starts at offset 40000 with 25536 bytes.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  // errno is translated before the descriptors are closed, as close may overwrite it.
  if (!ok) *error = winplat::ErrorFromErrno(errno);
  struct stat st;
  // The times are set after the last write, because writing would move the modification time
  // forward again.
  if (ok && ::fstat(in, &st) == 0) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};  // a copy keeps the last write time
    ::futimens(out, times);
  }
  ::close(in);
  ::close(out);
  return ok;
}

// Checks the source, then the target, then the source's sharing, and only then opens anything,
// since CopyContent truncates the target as it opens it. An existing target needs the right to
// write its data; a new one needs the right to create a file at that path.
BOOL CopyFileImpl(LPCWSTR existing, LPCWSTR target, BOOL fail_if_exists) {
  ResolvedPath from, to;
  if (!ResolveName(existing, &from) || !ResolveName(target, &to)) return FALSE;
  struct stat src, dst;
  if (!Exists(from.host, &src)) return FailWith(winplat::MissingError(from.host));
  if (S_ISDIR(src.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
  if (DWORD error = filesec::CheckAccess(from.windows, false, FILE_READ_DATA))
    return FailWith(error);
  bool target_exists = Exists(to.host, &dst);
  if (target_exists) {
    if (fail_if_exists) return FailWith(ERROR_FILE_EXISTS);
    if (S_ISDIR(dst.st_mode) || !(dst.st_mode & S_IWUSR)) return FailWith(ERROR_ACCESS_DENIED);
    if (DWORD error = filesec::CheckAccess(to.windows, false, FILE_WRITE_DATA))
      return FailWith(error);
    // Device and inode identify the file whatever name led to it, so another letter case or a hard
    // link is caught too. Truncating such a target would empty the source.
    if (src.st_dev == dst.st_dev && src.st_ino == dst.st_ino)
      return FailWith(ERROR_SHARING_VIOLATION);
    if (winplat::InUseAsImage(to.host)) return FailWith(ERROR_SHARING_VIOLATION);
    if (DWORD error =
            winplat::CheckSharing(to.host, FILE_WRITE_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE))
      return FailWith(error);
  } else if (winplat::MissingError(to.host) == ERROR_PATH_NOT_FOUND) {
    return FailWith(ERROR_PATH_NOT_FOUND);
  } else if (DWORD error = filesec::CheckCreate(to.windows, false)) {
    return FailWith(error);
  }
  // The source is opened for reading and shares reading only, so a handle that has it open for
  // writing blocks the copy.
  if (DWORD error = winplat::CheckSharing(from.host, FILE_READ_DATA, FILE_SHARE_READ))
    return FailWith(error);
  DWORD error = ERROR_SUCCESS;
  if (!CopyContent(from.host, to.host, &error)) return FailWith(error);
  // Comes after the content, so a failed copy returns before any attributes are applied to the
  // target.
  winplat::StoreFileAttributes(to.host, winplat::HostFileAttributes(from.host));
  return TRUE;
}

// Moves by host rename, with copy and unlink as the fallback between file systems. A target that
// is the source itself under another spelling is allowed without MOVEFILE_REPLACE_EXISTING; a
// different existing target needs that flag and passes extra checks.
BOOL MoveFileImpl(LPCWSTR existing, LPCWSTR target, DWORD flags) {
  if (!existing) return FailWith(ERROR_INVALID_PARAMETER);
  // Both names go on unresolved, and the target may be null here. An immediate move rejects a null
  // target in ResolveName.
  if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
    return winplat::DeferMoveToRestart(existing, target, flags);
  }
  ResolvedPath from, to;
  if (!ResolveName(existing, &from) || !ResolveName(target, &to)) return FALSE;
  struct stat src, dst;
  if (!Exists(from.host, &src)) return FailWith(winplat::MissingError(from.host));
  // A move takes the old name away, so it needs the same DELETE right and the same sharing as a
  // deletion.
  if (DWORD error = filesec::CheckAccess(from.windows, S_ISDIR(src.st_mode), DELETE))
    return FailWith(error);
  if (DWORD error = winplat::CheckSharing(from.host, DELETE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE))
    return FailWith(error);
  // Differs from `to.host` only when the target turns out to be the source itself.
  std::string host_target = to.host;
  if (Exists(to.host, &dst)) {
    bool same = src.st_dev == dst.st_dev && src.st_ino == dst.st_ino;
    if (same) {
      // A change of letter case only: the target keeps the new spelling.
      size_t slash = to.host.rfind('/');
      // ResolvePath matches existing components without case, so `to.host` still carries the old
      // spelling and renaming to it would change nothing. The folder comes from the host path and
      // the last name from the Windows path: "/d/readme.txt" and "C:\d\README.TXT" give
      // "/d/README.TXT".
      size_t name_at = to.windows.rfind(u'\\');
      host_target = to.host.substr(0, slash + 1) + winplat::ToUtf8(to.windows.substr(name_at + 1));
    } else {
      if (!(flags & MOVEFILE_REPLACE_EXISTING)) return FailWith(ERROR_ALREADY_EXISTS);
      // A folder is not replaced even with MOVEFILE_REPLACE_EXISTING, nor is a file without owner
      // write permission.
      if (S_ISDIR(dst.st_mode) || !(dst.st_mode & S_IWUSR)) return FailWith(ERROR_ACCESS_DENIED);
      // Replacing counts as deleting the old target and creating a new object in its place, so
      // both rights are checked.
      if (DWORD error = filesec::CheckAccess(to.windows, false, DELETE)) return FailWith(error);
      if (DWORD error = filesec::CheckCreate(to.windows, S_ISDIR(src.st_mode)))
        return FailWith(error);
      if (winplat::InUseAsImage(to.host)) return FailWith(ERROR_ACCESS_DENIED);
      if (DWORD error = winplat::CheckSharing(
              to.host, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE))
        return FailWith(error);
    }
  } else if (winplat::MissingError(to.host) == ERROR_PATH_NOT_FOUND) {
    return FailWith(ERROR_PATH_NOT_FOUND);
  } else if (DWORD error = filesec::CheckCreate(to.windows, S_ISDIR(src.st_mode))) {
    return FailWith(error);
  }
  // A moved object keeps its DACL.
  if (::rename(from.host.c_str(), host_target.c_str()) == 0) {
    // The security layer keys its data by Windows path, so it is told of the new name, and only
    // after the rename has succeeded.
    filesec::Rename(from.windows, to.windows);
    return TRUE;
  }
  // rename cannot cross file systems and reports EXDEV. Copying instead needs the caller's consent
  // through the flag and works for files only; a folder falls through to the error below. No call
  // may be put between rename and this test, since errno must still be the one from rename.
  if (errno == EXDEV && (flags & MOVEFILE_COPY_ALLOWED) && !S_ISDIR(src.st_mode)) {
    DWORD error = ERROR_SUCCESS;
    // On failure this returns before the unlink, so the source stays in place.
    if (!CopyContent(from.host, host_target, &error)) return FailWith(error);
    ::unlink(from.host.c_str());
    filesec::Rename(from.windows, to.windows);
    return TRUE;
  }
  return FailWith(winplat::ErrorFromErrno(errno));
}

}  // namespace

BOOL DeleteFileW(LPCWSTR lpFileName) {
  WINPLAT_FAULT_POINT("DeleteFileW", FALSE);
  return DeleteFileImpl(lpFileName);
}

BOOL DeleteFileA(LPCSTR lpFileName) {
  WINPLAT_FAULT_POINT("DeleteFileA", FALSE);
  // The converted string is a temporary that lives until the end of the full expression, so its
  // c_str() stays valid during the call. Null is passed on as null and ends as
  // ERROR_INVALID_PARAMETER in ResolveName. The other one-name ANSI calls work the same way.
  return DeleteFileImpl(lpFileName ? winplat::FromAnsi(lpFileName).c_str() : nullptr);
}

BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
  WINPLAT_FAULT_POINT("CreateDirectoryW", FALSE);
  return CreateDirectoryImpl(lpPathName, lpSecurityAttributes);
}

BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
  WINPLAT_FAULT_POINT("CreateDirectoryA", FALSE);
  return CreateDirectoryImpl(lpPathName ? winplat::FromAnsi(lpPathName).c_str() : nullptr,
                             lpSecurityAttributes);
}

BOOL RemoveDirectoryW(LPCWSTR lpPathName) {
  WINPLAT_FAULT_POINT("RemoveDirectoryW", FALSE);
  return RemoveDirectoryImpl(lpPathName);
}

BOOL RemoveDirectoryA(LPCSTR lpPathName) {
  WINPLAT_FAULT_POINT("RemoveDirectoryA", FALSE);
  return RemoveDirectoryImpl(lpPathName ? winplat::FromAnsi(lpPathName).c_str() : nullptr);
}

DWORD GetFileAttributesW(LPCWSTR lpFileName) {
  WINPLAT_FAULT_POINT("GetFileAttributesW", INVALID_FILE_ATTRIBUTES);
  return GetFileAttributesImpl(lpFileName);
}

DWORD GetFileAttributesA(LPCSTR lpFileName) {
  WINPLAT_FAULT_POINT("GetFileAttributesA", INVALID_FILE_ATTRIBUTES);
  return GetFileAttributesImpl(lpFileName ? winplat::FromAnsi(lpFileName).c_str() : nullptr);
}

BOOL GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId,
                          LPVOID lpFileInformation) {
  WINPLAT_FAULT_POINT("GetFileAttributesExW", FALSE);
  // Checked before the name is resolved, and the caller's structure is filled only after every
  // check has passed.
  if (fInfoLevelId != GetFileExInfoStandard || !lpFileInformation)
    return FailWith(ERROR_INVALID_PARAMETER);
  ResolvedPath path;
  if (!ResolveName(lpFileName, &path)) return FALSE;
  struct stat st;
  if (!Exists(path.host, &st)) return FailWith(winplat::MissingError(path.host));
  auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(lpFileInformation);
  data->dwFileAttributes = winplat::HostFileAttributes(path.host);
  data->ftCreationTime = winplat::ToFileTime(st.st_ctim);
  data->ftLastAccessTime = winplat::ToFileTime(st.st_atim);
  data->ftLastWriteTime = winplat::ToFileTime(st.st_mtim);
  uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  // The 64-bit size is split into two halves. A file of 5368709120 bytes (5 GiB) gives high 1 and
  // low 1073741824.
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size);
  return TRUE;
}

BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes) {
  WINPLAT_FAULT_POINT("SetFileAttributesW", FALSE);
  return SetFileAttributesImpl(lpFileName, dwFileAttributes);
}

BOOL SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes) {
  WINPLAT_FAULT_POINT("SetFileAttributesA", FALSE);
  return SetFileAttributesImpl(lpFileName ? winplat::FromAnsi(lpFileName).c_str() : nullptr,
                               dwFileAttributes);
}

BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
  WINPLAT_FAULT_POINT("CopyFileW", FALSE);
  return CopyFileImpl(lpExistingFileName, lpNewFileName, bFailIfExists);
}

BOOL CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists) {
  WINPLAT_FAULT_POINT("CopyFileA", FALSE);
  // Both names are tested first, so neither conversion below sees a null pointer.
  if (!lpExistingFileName || !lpNewFileName) return FailWith(ERROR_INVALID_PARAMETER);
  return CopyFileImpl(winplat::FromAnsi(lpExistingFileName).c_str(),
                      winplat::FromAnsi(lpNewFileName).c_str(), bFailIfExists);
}

BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
  WINPLAT_FAULT_POINT("MoveFileExW", FALSE);
  return MoveFileImpl(lpExistingFileName, lpNewFileName, dwFlags);
}

BOOL MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags) {
  WINPLAT_FAULT_POINT("MoveFileExA", FALSE);
  std::u16string from = winplat::FromAnsi(lpExistingFileName),
                 to = winplat::FromAnsi(lpNewFileName);
  // A null name stays null instead of becoming an empty string, because a delayed move accepts a
  // null target.
  return MoveFileImpl(lpExistingFileName ? from.c_str() : nullptr,
                      lpNewFileName ? to.c_str() : nullptr, dwFlags);
}

BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName) {
  WINPLAT_FAULT_POINT("MoveFileW", FALSE);
  // Allows the copy fallback but not replacement, so a different file already at the target gives
  // ERROR_ALREADY_EXISTS.
  return MoveFileImpl(lpExistingFileName, lpNewFileName, MOVEFILE_COPY_ALLOWED);
}

BOOL MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName) {
  WINPLAT_FAULT_POINT("MoveFileA", FALSE);
  std::u16string from = winplat::FromAnsi(lpExistingFileName),
                 to = winplat::FromAnsi(lpNewFileName);
  return MoveFileImpl(lpExistingFileName ? from.c_str() : nullptr,
                      lpNewFileName ? to.c_str() : nullptr, MOVEFILE_COPY_ALLOWED);
}
