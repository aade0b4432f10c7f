/*
 * Gives Windows file semantics to host files and devices: access masks, sharing modes, attributes,
 * error codes, and reads and writes on open objects. Sharing is kept in one table for the process,
 * keyed by device and inode, so different paths to one file meet in the same entry. An opener is
 * added under its object's address after the object is built, and FileObject::Close takes it out
 * again. Attributes that the host cannot express go into an extended attribute, while read-only is
 * the file's write permission. Device objects check the access that control codes ask for and pass
 * requests on to their device file.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "files/io_object.h"
#include "security/file_security.h"
#include "winioctl.h"

namespace winplat {

namespace {

constexpr const char* kAttributeName = "user.winplat.attributes";
// The bits kept in the extended attribute. Directory and read-only are left out because
// HostFileAttributes derives them from the file's mode.
constexpr DWORD kStoredAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY |
                                    FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
// Executing counts as reading for the sharing test, so an opener with FILE_EXECUTE needs the
// others to share reading.
constexpr DWORD kReadRights = FILE_READ_DATA | FILE_EXECUTE;
constexpr DWORD kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA;

// One open of a file. The owner is an identity to compare in RemoveOpener and is not dereferenced.
struct Opener {
  const void* owner;
  DWORD access;
  DWORD share;
};

// The mutex guards the whole map. A file has an entry only while it has openers.
struct SharingTable {
  std::mutex mutex;
  std::map<std::pair<dev_t, ino_t>, std::vector<Opener>> files;
};

// The table is allocated once and not freed, so objects closed during program exit can still reach
// it.
SharingTable& Sharing() {
  static SharingTable* table = new SharingTable;
  return *table;
}

// Sharing must hold both ways: the new access against what the existing opener shares, and the
// existing access against what the new one shares. If the first reads and shares only reading, a
// second that wants to write fails even if it shares everything. Access outside the read, write
// and delete rights conflicts with nothing.
bool Conflicts(const Opener& existing, DWORD access, DWORD share) {
  auto clash = [](DWORD a, DWORD s) {
    if ((a & kReadRights) && !(s & FILE_SHARE_READ)) return true;
    if ((a & kWriteRights) && !(s & FILE_SHARE_WRITE)) return true;
    if ((a & DELETE) && !(s & FILE_SHARE_DELETE)) return true;
    return false;
  };
  return clash(access, existing.share) || clash(existing.access, share);
}

}  // namespace

// Replaces the generic bits with the file rights they stand for. MAXIMUM_ALLOWED widens to full
// access here; for an existing file CreateFileImpl then replaces that with the rights granted.
DWORD MapFileAccess(DWORD desired) {
  DWORD access = desired & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
  if (desired & GENERIC_READ) access |= FILE_GENERIC_READ;
  if (desired & GENERIC_WRITE) access |= FILE_GENERIC_WRITE;
  if (desired & GENERIC_EXECUTE) access |= FILE_GENERIC_EXECUTE;
  if (desired & GENERIC_ALL) access |= FILE_ALL_ACCESS;
  if (desired & MAXIMUM_ALLOWED) access |= FILE_ALL_ACCESS;
  return access;
}

// Tests and records under one lock, so two conflicting opens cannot both pass. On a violation
// nothing is recorded.
DWORD AddOpener(dev_t dev, ino_t ino, const void* owner, DWORD access, DWORD share) {
  auto& table = Sharing();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto& openers = table.files[{dev, ino}];
  for (const auto& o : openers)
    if (Conflicts(o, access, share)) return ERROR_SHARING_VIOLATION;
  openers.push_back({owner, access, share});
  return ERROR_SUCCESS;
}

// An unknown file or owner is ignored. That is needed because an object refused by AddOpener still
// comes through here when it is destroyed.
void RemoveOpener(dev_t dev, ino_t ino, const void* owner) {
  auto& table = Sharing();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.files.find({dev, ino});
  if (it == table.files.end()) return;
  auto& openers = it->second;
  for (auto o = openers.begin(); o != openers.end(); ++o) {
    if (o->owner == owner) {
      openers.erase(o);
      break;
    }
  }
  // Dropping the empty entry keeps the map from growing with each file ever opened.
  if (openers.empty()) table.files.erase(it);
}

// Tests an access against the current openers without recording one, so the answer holds only for
// the moment of the call. A path that cannot be examined reports no conflict.
DWORD CheckSharing(const std::string& host_path, DWORD access, DWORD share) {
  struct stat st;
  if (::stat(host_path.c_str(), &st) != 0) return ERROR_SUCCESS;
  auto& table = Sharing();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.files.find({st.st_dev, st.st_ino});
  if (it == table.files.end()) return ERROR_SUCCESS;
  for (const auto& o : it->second)
    if (Conflicts(o, access, share)) return ERROR_SHARING_VIOLATION;
  return ERROR_SUCCESS;
}

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EBUSY:
      return ERROR_BUSY;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EPIPE:
      return ERROR_BROKEN_PIPE;
    default:
      return ERROR_GEN_FAILURE;
  }
}

// One second and 500 nanoseconds after 1970 gives 116444736010000005: 10000000 ticks, 5 more, and
// the offset. Times before 1970 wrap in the unsigned product and come out right after the offset
// is added.
FILETIME ToFileTime(const struct timespec& time) {
  // 100-nanosecond intervals since 1601-01-01.
  uint64_t value = static_cast<uint64_t>(time.tv_sec) * 10000000ull +
                   static_cast<uint64_t>(time.tv_nsec) / 100 + 116444736000000000ull;
  return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

DWORD HostFileAttributes(const std::string& host_path) {
  struct stat st;
  if (::stat(host_path.c_str(), &st) != 0) return INVALID_FILE_ATTRIBUTES;
  DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  // getxattr adds no terminator; the zeroed array and the length one short of its size provide it
  // for strtoul.
  char value[32] = {};
  ssize_t n = ::getxattr(host_path.c_str(), kAttributeName, value, sizeof(value) - 1);
  // A stored value replaces the default archive bit. A writable file with a stored 0 therefore
  // ends up as FILE_ATTRIBUTE_NORMAL.
  if (n > 0) {
    attributes &= ~FILE_ATTRIBUTE_ARCHIVE;
    attributes |= static_cast<DWORD>(std::strtoul(value, nullptr, 10)) & kStoredAttributes;
  }
  if (!S_ISDIR(st.st_mode) && !(st.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// Splits the attributes between the mode and the extended attribute; a missing path is ignored.
// Read-only clears all the write bits but removing it restores only the owner's, so 0666 becomes
// 0444 and then 0644. A directory's mode is left alone.
void StoreFileAttributes(const std::string& host_path, DWORD attributes) {
  struct stat st;
  if (::stat(host_path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    mode_t mode = st.st_mode & 07777;
    mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~0222) : (mode | S_IWUSR);
    ::chmod(host_path.c_str(), mode);
  }
  // Stored as decimal text, the form HostFileAttributes parses: hidden (2) with system (4) is "6".
  std::string value = std::to_string(attributes & kStoredAttributes);
  // Host file systems without user attributes keep only the read-only bit.
  ::setxattr(host_path.c_str(), kAttributeName, value.data(), value.size(), 0);
}

// Takes over the descriptor. Device and inode are noted now, so Close can find the sharing entry
// even if the path has since changed. Recording the opener is left to the caller.
FileObject::FileObject(int fd, std::string host_path, std::u16string windows_path, DWORD access,
                       DWORD share, DWORD flags, bool directory)
    : fd_(fd),
      host_path_(std::move(host_path)),
      windows_path_(std::move(windows_path)),
      access_(access),
      share_(share),
      flags_(flags),
      directory_(directory) {
  struct stat st;
  if (::fstat(fd_, &st) == 0) {
    dev_ = st.st_dev;
    ino_ = st.st_ino;
  }
}

FileObject::~FileObject() {
  Close();
}

// Runs both when the last handle goes and from the destructor; the descriptor set to -1 makes the
// second run do nothing.
void FileObject::Close() {
  if (fd_ < 0) return;
  RemoveOpener(dev_, ino_, this);
  ::close(fd_);
  fd_ = -1;
  // Deletion comes after the descriptor is closed and the opener removed. The stored security is
  // forgotten only if the host really deleted the file.
  if (flags_ & FILE_FLAG_DELETE_ON_CLOSE) {
    if ((directory_ ? ::rmdir(host_path_.c_str()) : ::unlink(host_path_.c_str())) == 0)
      filesec::Forget(windows_path_);
  }
}

void FileObject::OnLastHandleClosed() {
  Close();
}

// Repeats short host reads until the length is reached or the file ends. With an offset it uses
// pread, which leaves the file pointer where it was. An error after some bytes still reports those
// bytes in the count.
DWORD FileObject::Read(void* buffer, DWORD length, DWORD* done, const uint64_t* offset) {
  *done = 0;
  if (directory_) return ERROR_INVALID_FUNCTION;
  if (!(access_ & FILE_READ_DATA)) return ERROR_ACCESS_DENIED;
  auto* p = static_cast<char*>(buffer);
  DWORD total = 0;
  while (total < length) {
    ssize_t n = offset
                    ? ::pread(fd_, p + total, length - total, static_cast<off_t>(*offset + total))
                    : ::read(fd_, p + total, length - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      *done = total;
      return ErrorFromErrno(errno);
    }
    if (n == 0) break;
    total += static_cast<DWORD>(n);
  }
  *done = total;
  // A read at or past the end through an OVERLAPPED reports the end of the file.
  if (offset && total == 0 && length > 0) return ERROR_HANDLE_EOF;
  return ERROR_SUCCESS;
}

DWORD FileObject::Write(const void* buffer, DWORD length, DWORD* done, const uint64_t* offset) {
  *done = 0;
  if (directory_) return ERROR_INVALID_FUNCTION;
  if (!(access_ & kWriteRights)) return ERROR_ACCESS_DENIED;
  // A handle with append but not write access puts its data at the end, whatever offset or file
  // pointer it has.
  bool append_only = !(access_ & FILE_WRITE_DATA);
  uint64_t at = 0;
  bool positioned = offset != nullptr;
  if (positioned) {
    at = *offset;
    if (at == 0xFFFFFFFFFFFFFFFFull || append_only) {  // "write at the end"
      struct stat st;
      if (::fstat(fd_, &st) != 0) return ErrorFromErrno(errno);
      at = static_cast<uint64_t>(st.st_size);
    }
  } else if (append_only) {
    ::lseek(fd_, 0, SEEK_END);
  }
  const auto* p = static_cast<const char*>(buffer);
  DWORD total = 0;
  while (total < length) {
    ssize_t n = positioned
                    ? ::pwrite(fd_, p + total, length - total, static_cast<off_t>(at + total))
                    : ::write(fd_, p + total, length - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      *done = total;
      return ErrorFromErrno(errno);
    }
    total += static_cast<DWORD>(n);
  }
  *done = total;
  return ERROR_SUCCESS;
}

// Flushing needs write or append access, so a handle opened only for reading is refused.
DWORD FileObject::Flush() {
  if (!(access_ & kWriteRights)) return ERROR_ACCESS_DENIED;
  return ::fdatasync(fd_) == 0 ? ERROR_SUCCESS : ErrorFromErrno(errno);
}

DWORD DeviceObject::Read(void* buffer, DWORD length, DWORD* done, const uint64_t*) {
  uint32_t n = 0;
  DWORD error = file_->Read(buffer, length, &n);
  *done = n;
  return error;
}

DWORD DeviceObject::Write(const void* buffer, DWORD length, DWORD* done, const uint64_t*) {
  uint32_t n = 0;
  DWORD error = file_->Write(buffer, length, &n);
  *done = n;
  return error;
}

DWORD DeviceObject::IoControl(DWORD code, void* in, DWORD in_length, void* out, DWORD out_length,
                              DWORD* returned) {
  // The I/O manager's check of the access that the control code asks for.
  DWORD required = (code >> 14) & 3;
  // Bits 14 and 15 of the control code name the required access: 0 asks for none, 1 for read, 2
  // for write and 3 for both. A code with 0x8000 set gives 2 and fails without FILE_WRITE_DATA.
  if (((required & FILE_READ_ACCESS) && !(access_ & FILE_READ_DATA)) ||
      ((required & FILE_WRITE_ACCESS) && !(access_ & FILE_WRITE_DATA))) {
    *returned = 0;
    return ERROR_ACCESS_DENIED;
  }
  uint32_t n = 0;
  DWORD error = file_->IoControl(code, in, in_length, out, out_length, &n);
  *returned = n;
  return error;
}

// Makes the same access check as IoControl. A refusal is returned at once and the completion
// callback is not called.
DWORD DeviceObject::IoControlOverlapped(DWORD code, void* in, DWORD in_length, void* out,
                                        DWORD out_length, DWORD* returned, sim::IoDone done) {
  DWORD required = (code >> 14) & 3;
  if (((required & FILE_READ_ACCESS) && !(access_ & FILE_READ_DATA)) ||
      ((required & FILE_WRITE_ACCESS) && !(access_ & FILE_WRITE_DATA))) {
    *returned = 0;
    return ERROR_ACCESS_DENIED;
  }
  uint32_t n = 0;
  DWORD error = file_->IoControlOverlapped(code, in, in_length, out, out_length, &n, std::move(done));
  *returned = n;
  return error;
}

// The count copied here serves a request that is answered at once; one that pends reports its
// count through the callback.
DWORD DeviceObject::ReadOverlapped(void* buffer, DWORD length, DWORD* done, sim::IoDone on_end) {
  uint32_t n = 0;
  DWORD error = file_->ReadOverlapped(buffer, length, &n, std::move(on_end));
  *done = n;
  return error;
}

DWORD DeviceObject::WriteOverlapped(const void* buffer, DWORD length, DWORD* done, sim::IoDone on_end) {
  uint32_t n = 0;
  DWORD error = file_->WriteOverlapped(buffer, length, &n, std::move(on_end));
  *done = n;
  return error;
}

void DeviceObject::OnLastHandleClosed() {
  if (file_) file_->Close();
}

}  // namespace winplat
