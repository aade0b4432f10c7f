// CreateFile and the calls on open file handles.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/platform_internal.h"
#include "files/deferred_moves.h"
#include "files/io_object.h"
#include "files/paths.h"
#include "files/std_streams.h"
#include "security/file_security.h"
#include "sim/machine/clock.h"
#include "sim/machine/devices.h"
#include "text/ansi.h"

namespace winplat {

namespace {

// Lets a failing open set the last error and return in one statement.
HANDLE FailHandle(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

// Opens a device by name, passing the current account and process along with the request. The
// share mode goes to the device side; AddOpener's table is not used for devices.
HANDLE OpenDevice(const std::u16string& name, DWORD access, DWORD share, DWORD flags) {
  sim::DeviceOpenRequest request;
  request.name = name;
  request.desired_access = MapFileAccess(access);
  request.share_mode = share;
  request.flags_and_attributes = flags;
  request.account = sim::Identity::Current();
  request.process_id = static_cast<uint32_t>(::getpid());
  std::shared_ptr<sim::DeviceFile> file;
  DWORD error = sim::Devices().Open(request, &file);
  if (error != ERROR_SUCCESS) return FailHandle(error);
  SetLastError(ERROR_SUCCESS);
  // The object keeps the mapped rights, which its control code checks test. The overlapped flag
  // decides whether later requests may pend.
  auto device = std::make_shared<DeviceObject>(std::move(file), request.desired_access,
                                               (flags & FILE_FLAG_OVERLAPPED) != 0);
  device->set_name(name);
  return InsertHandle(std::move(device));
}

}  // namespace

// Opens or creates a file, directory, device or special DOS name. Device and special names are
// settled first because they do not go through path resolution. For a plain file the order is:
// access checks, host open, sharing, truncation, DACL, attributes. The handle is made last, so a
// failure at any step leaves none behind.
HANDLE CreateFileImpl(const std::u16string& name, DWORD desired_access, DWORD share,
                      DWORD disposition, DWORD flags, const SECURITY_ATTRIBUTES* security) {
  // The five dispositions are the consecutive values 1 to 5, so a range test covers them.
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING)
    return FailHandle(ERROR_INVALID_PARAMETER);
  if (sim::IsDeviceName(name)) return OpenDevice(name, desired_access, share, flags);
  // Null means the name is not special. Any other value is the answer, INVALID_HANDLE_VALUE
  // included.
  if (HANDLE special = OpenSpecialDosName(name, desired_access); special) return special;
  ResolvedPath path;
  if (DWORD error = ResolvePath(name, &path)) return FailHandle(error);
  std::optional<filesec::StoredDacl> new_dacl;  // for a file this call creates
  // Security attributes that cannot be converted fail the call even if the file exists and would
  // not use them.
  if (DWORD error = filesec::DaclOfAttributes(security, &new_dacl)) return FailHandle(error);
  DWORD access = MapFileAccess(desired_access);
  bool wants_write = (access & (FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
  struct stat st;
  bool exists = ::stat(path.host.c_str(), &st) == 0;
  if (!exists) {
    // A missing folder ends the call here. A missing last name alone does not, since the
    // disposition decides below whether that is an error.
    DWORD missing = MissingError(path.host);
    if (missing == ERROR_PATH_NOT_FOUND) return FailHandle(ERROR_PATH_NOT_FOUND);
  }
  // A trailing backslash can only name a directory: on an existing file it is an invalid name, on
  // nothing a missing path.
  if (!path.windows.empty() && path.windows.back() == u'\\' && !(exists && S_ISDIR(st.st_mode)))
    return FailHandle(exists ? ERROR_INVALID_NAME : ERROR_PATH_NOT_FOUND);

  // Directories are opened here and never created. They need FILE_FLAG_BACKUP_SEMANTICS, and only
  // OPEN_EXISTING and OPEN_ALWAYS get past the disposition tests.
  if (exists && S_ISDIR(st.st_mode)) {
    if (!(flags & FILE_FLAG_BACKUP_SEMANTICS)) return FailHandle(ERROR_ACCESS_DENIED);
    if (disposition == CREATE_NEW) return FailHandle(ERROR_FILE_EXISTS);
    if (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING)
      return FailHandle(ERROR_ACCESS_DENIED);
    ACCESS_MASK granted = 0;
    if (DWORD error = filesec::CheckAccess(path.windows, true, desired_access, &granted))
      return FailHandle(error);
    access = granted;
    // The host opens directories only for reading. What the handle may do depends on the granted
    // rights kept in the object.
    int fd = ::open(path.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return FailHandle(ErrorFromErrno(errno));
    auto object =
        std::make_shared<FileObject>(fd, path.host, path.windows, access, share, flags, true);
    // The object has to exist by now because its address identifies the opener.
    if (DWORD error = AddOpener(st.st_dev, st.st_ino, object.get(), access, share))
      return FailHandle(error);
    SetLastError(disposition == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return InsertHandle(object);
  }

  bool create = false;
  bool truncate = false;
  switch (disposition) {
    case CREATE_NEW:
      if (exists) return FailHandle(ERROR_FILE_EXISTS);
      create = true;
      break;
    case CREATE_ALWAYS:
      create = !exists;
      truncate = exists;
      break;
    case OPEN_EXISTING:
      if (!exists) return FailHandle(ERROR_FILE_NOT_FOUND);
      break;
    case OPEN_ALWAYS:
      create = !exists;
      break;
    case TRUNCATE_EXISTING:
      if (!exists) return FailHandle(ERROR_FILE_NOT_FOUND);
      // Only TRUNCATE_EXISTING demands that the caller asked for write access; CREATE_ALWAYS adds
      // the right to its access check below instead.
      if (!(access & FILE_WRITE_DATA)) return FailHandle(ERROR_INVALID_PARAMETER);
      truncate = true;
      break;
  }
  if (exists) {
    // Adds the rights that the call implies. CREATE_ALWAYS with only GENERIC_READ on an existing
    // file also needs FILE_WRITE_DATA, and delete-on-close needs DELETE.
    const ACCESS_MASK wanted = desired_access | (truncate ? FILE_WRITE_DATA : 0) |
                               ((flags & FILE_FLAG_DELETE_ON_CLOSE) ? DELETE : 0);
    ACCESS_MASK granted = 0;
    if (DWORD error = filesec::CheckAccess(path.windows, false, wanted, &granted))
      return FailHandle(error);
    // MapFileAccess turned MAXIMUM_ALLOWED into full access; the object must carry only what was
    // granted.
    if (desired_access & MAXIMUM_ALLOWED) access = granted;
  } else if (DWORD error = filesec::CheckCreate(path.windows, false)) {
    return FailHandle(error);
  }
  // A read-only file refuses writing, emptying and deletion, even where its DACL would allow them.
  if (exists && !(st.st_mode & S_IWUSR) &&
      (wants_write || truncate || (access & DELETE) || (flags & FILE_FLAG_DELETE_ON_CLOSE)))
    return FailHandle(ERROR_ACCESS_DENIED);
  // A running program's or driver's image may be read, not written.
  if (exists && (wants_write || truncate) && InUseAsImage(path.host))
    return FailHandle(ERROR_SHARING_VIOLATION);

  // O_TRUNC is not used, since it would empty the file before the sharing check.
  int open_flags = O_CLOEXEC;
  bool reads = (access & (FILE_READ_DATA | FILE_EXECUTE)) != 0;
  // Truncation needs a writable descriptor even when the caller asked only to read. The object's
  // access still keeps such a caller from writing.
  if (wants_write || truncate)
    open_flags |= reads ? O_RDWR : O_WRONLY;
  else
    open_flags |= O_RDONLY;
  // With CREATE_NEW, O_EXCL catches a file that appeared after the stat above; the open then fails
  // with EEXIST.
  if (create) open_flags |= O_CREAT | (disposition == CREATE_NEW ? O_EXCL : 0);
  // The mode applies only if the file is created. A new read-only file can still be written
  // through this descriptor, because the host checks the mode at later opens.
  mode_t mode = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644;
  int fd = ::open(path.host.c_str(), open_flags, mode);
  if (fd < 0) {
    if (errno == EEXIST) return FailHandle(ERROR_FILE_EXISTS);
    return FailHandle(ErrorFromErrno(errno));
  }
  // Examines the descriptor rather than the path, because a file just created has no earlier stat
  // result. This gives the same device and inode that the object noted for itself.
  struct stat opened;
  ::fstat(fd, &opened);
  // The object owns the descriptor from here on, so the failure returns below close it.
  auto object =
      std::make_shared<FileObject>(fd, path.host, path.windows, access, share, flags, false);
  // Sharing is checked before truncation, so a refused open changes nothing.
  if (DWORD error = AddOpener(opened.st_dev, opened.st_ino, object.get(), access, share))
    return FailHandle(error);
  if (truncate && ::ftruncate(fd, 0) != 0) return FailHandle(ErrorFromErrno(errno));
  // Only a file this call created takes the caller's DACL (an existing one keeps its own).
  if (create && new_dacl) {
    if (DWORD error = filesec::Store(path.windows, *new_dacl)) {
      // Dropping the object closes the descriptor and removes its opener before the file is
      // deleted, so a failed DACL leaves no new file.
      object.reset();
      ::unlink(path.host.c_str());
      return FailHandle(error);
    }
  }
  if (create || truncate) {
    DWORD attributes = flags & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY);
    // If none of the other attributes is asked for, nothing is stored: a file without a stored
    // value already reads as archive, and creation put read-only in the mode.
    if (attributes & ~FILE_ATTRIBUTE_READONLY)
      StoreFileAttributes(path.host, attributes | FILE_ATTRIBUTE_ARCHIVE);
  }
  // The open succeeded in either case; the last error tells the caller whether the file was there
  // before.
  SetLastError(exists && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)
                   ? ERROR_ALREADY_EXISTS
                   : ERROR_SUCCESS);
  return InsertHandle(object);
}

}  // namespace winplat

using winplat::FileObject;
using winplat::IoObject;

namespace {

// Finds any object that can do I/O, file or device. On null the last error is already set, so
// callers just return their failure value.
std::shared_ptr<IoObject> LookupIo(HANDLE handle) {
  auto object = winplat::LookupHandleAs<IoObject>(handle);
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

// Reports a finished request in the caller's count and overlapped block.
BOOL Finish(DWORD error, DWORD done, LPDWORD count, LPOVERLAPPED overlapped) {
  if (count) *count = done;
  // The result also goes into the block, so GetOverlappedResult gives the same answer for a
  // request that finished at once.
  if (overlapped) {
    overlapped->Internal = error;
    overlapped->InternalHigh = done;
  }
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

// An overlapped request's state lives in the caller's OVERLAPPED: Internal holds ERROR_IO_PENDING
// until the request ends, then its Win32 error; InternalHigh the byte count.
void EndOverlapped(LPOVERLAPPED overlapped, DWORD error, DWORD done) {
  // The event is read before the end is published. Once Internal changes, the waiting thread may
  // reuse or free the block.
  HANDLE event = overlapped->hEvent;
  {
    // Waiters test Internal under this mutex, so the change cannot fall between their test and
    // their wait.
    std::lock_guard<std::mutex> lock(sim::WaitMutex());
    // The count is written before Internal. The release store pairs with the acquire load in
    // GetOverlappedResult, so whoever sees the request ended also sees its count.
    overlapped->InternalHigh = done;
    __atomic_store_n(&overlapped->Internal, static_cast<ULONG_PTR>(error), __ATOMIC_RELEASE);
    sim::NotifyWaitersLocked(overlapped);
  }
  if (event) SetEvent(event);
}

// A request on a device opened for overlapped I/O with an OVERLAPPED: `start(device, &done,
// on_end)` either answers ERROR_IO_PENDING and ends later in the block, or answers at once.
template <class Start>
BOOL StartOverlapped(winplat::DeviceObject& device, LPDWORD count, LPOVERLAPPED overlapped, Start start) {
  // The block is set to pending before the request starts, because the callback may run before
  // start returns.
  overlapped->InternalHigh = 0;
  __atomic_store_n(&overlapped->Internal, static_cast<ULONG_PTR>(ERROR_IO_PENDING), __ATOMIC_RELEASE);
  // Clears a signal left from an earlier request, which would look like the end of this one.
  if (overlapped->hEvent) ResetEvent(overlapped->hEvent);
  DWORD done = 0;
  // The callback holds only the pointer, so the caller's block must stay valid until the request
  // ends.
  DWORD error = start(device, &done, [overlapped](uint32_t e, uint32_t n) { EndOverlapped(overlapped, e, n); });
  // A pending request may already be changing the block from another thread, so it is not touched
  // again here.
  if (error == ERROR_IO_PENDING) {
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
  }
  // A request answered at once ends the same way as one that pended: its event is set and its
  // waiters are woken.
  EndOverlapped(overlapped, error, done);
  return Finish(error, done, count, overlapped);
}

// ReadFile and WriteFile: `transfer(object, offset, &done)` moves the bytes at the overlapped
// block's offset, or at the file pointer when the offset is null; on a device opened for
// overlapped I/O, `start` issues the request that may pend.
template <class Transfer, class Start>
BOOL TransferCall(HANDLE handle, const void* buffer, DWORD size, LPDWORD count,
                  LPOVERLAPPED overlapped, Transfer transfer, Start start) {
  // Zeroed before any check, so a call that fails early reports no bytes.
  if (count) *count = 0;
  auto object = LookupIo(handle);
  if (!object) return FALSE;
  // A null buffer is accepted when the size is zero.
  if (!buffer && size) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  auto device = std::dynamic_pointer_cast<winplat::DeviceObject>(object);
  // Only a device opened for overlapped I/O and given a block takes this path. Files finish before
  // the call returns even with an OVERLAPPED, which then serves as the offset.
  if (device && device->overlapped() && overlapped) return StartOverlapped(*device, count, overlapped, start);
  // OffsetHigh 1 with Offset 0x10 gives 0x100000010. Both halves at 0xFFFFFFFF make the value that
  // FileObject::Write takes as the end of the file.
  uint64_t offset = 0;
  if (overlapped)
    offset = (static_cast<uint64_t>(overlapped->u.s.OffsetHigh) << 32) | overlapped->u.s.Offset;
  DWORD done = 0;
  DWORD error = transfer(*object, overlapped ? &offset : nullptr, &done);
  return Finish(error, done, count, overlapped);
}

}  // namespace

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE) {
  WINPLAT_FAULT_POINT("CreateFileW", INVALID_HANDLE_VALUE);
  return winplat::CreateFileImpl(winplat::WideString(lpFileName), dwDesiredAccess, dwShareMode,
                                 dwCreationDisposition, dwFlagsAndAttributes, lpSecurityAttributes);
}

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE) {
  WINPLAT_FAULT_POINT("CreateFileA", INVALID_HANDLE_VALUE);
  return winplat::CreateFileImpl(winplat::FromAnsi(lpFileName), dwDesiredAccess, dwShareMode,
                                 dwCreationDisposition, dwFlagsAndAttributes, lpSecurityAttributes);
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
  WINPLAT_FAULT_POINT("ReadFile", FALSE);
  // The lambdas may capture by reference because TransferCall runs them before it returns. A
  // request that pends keeps using the caller's buffer, which must stay valid until the end.
  return TransferCall(hFile, lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, lpOverlapped,
                      [&](IoObject& object, uint64_t* offset, DWORD* done) {
                        return object.Read(lpBuffer, nNumberOfBytesToRead, done, offset);
                      },
                      [&](winplat::DeviceObject& device, DWORD* done, sim::IoDone on_end) {
                        return device.ReadOverlapped(lpBuffer, nNumberOfBytesToRead, done, std::move(on_end));
                      });
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
  WINPLAT_FAULT_POINT("WriteFile", FALSE);
  return TransferCall(hFile, lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten, lpOverlapped,
                      [&](IoObject& object, uint64_t* offset, DWORD* done) {
                        return object.Write(lpBuffer, nNumberOfBytesToWrite, done, offset);
                      },
                      [&](winplat::DeviceObject& device, DWORD* done, sim::IoDone on_end) {
                        return device.WriteOverlapped(lpBuffer, nNumberOfBytesToWrite, done, std::move(on_end));
                      });
}

namespace {

// Accepts files only, so the pointer, size and time calls answer ERROR_INVALID_HANDLE for a
// device.
std::shared_ptr<FileObject> LookupFile(HANDLE handle) {
  auto file = winplat::LookupHandleAs<FileObject>(handle);
  if (!file) SetLastError(ERROR_INVALID_HANDLE);
  return file;
}

// The host's record of an open file; false with the last error set.
bool Stat(const FileObject& file, struct stat* st) {
  if (::fstat(file.fd(), st) == 0) return true;
  SetLastError(winplat::ErrorFromErrno(errno));
  return false;
}

// Moves the file pointer; false with the last error set.
bool Seek(const std::shared_ptr<FileObject>& file, int64_t distance, DWORD method,
          int64_t* position) {
  int whence = method == FILE_BEGIN     ? SEEK_SET
               : method == FILE_CURRENT ? SEEK_CUR
               : method == FILE_END     ? SEEK_END
                                        : -1;
  if (whence < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // The target is worked out here rather than by lseek, so that a negative one gets its own error
  // before the pointer moves.
  off_t base = 0;
  if (whence == SEEK_CUR) base = ::lseek(file->fd(), 0, SEEK_CUR);
  if (whence == SEEK_END) {
    struct stat st;
    if (!Stat(*file, &st)) return false;
    base = st.st_size;
  }
  // In a file of 100 bytes, -10 from the end gives 90 and -101 gives -1, which fails. A target
  // past the end is allowed and does not enlarge the file.
  int64_t target = static_cast<int64_t>(base) + distance;
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return false;
  }
  if (::lseek(file->fd(), static_cast<off_t>(target), SEEK_SET) < 0) {
    SetLastError(winplat::ErrorFromErrno(errno));
    return false;
  }
  *position = target;
  return true;
}

}  // namespace

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                     DWORD dwMoveMethod) {
  WINPLAT_FAULT_POINT("SetFilePointer", INVALID_SET_FILE_POINTER);
  auto file = LookupFile(hFile);
  if (!file) return INVALID_SET_FILE_POINTER;
  // With a high half, the low half is unsigned: high 0 and low -1 mean 4294967295 forward, and
  // high -1 with low -10 means 10 back. Without one, the low value is signed by itself.
  int64_t distance =
      lpDistanceToMoveHigh
          ? static_cast<int64_t>(
                (static_cast<uint64_t>(static_cast<uint32_t>(*lpDistanceToMoveHigh)) << 32) |
                static_cast<uint32_t>(lDistanceToMove))
          : static_cast<int64_t>(lDistanceToMove);
  int64_t position;
  if (!Seek(file, distance, dwMoveMethod, &position)) return INVALID_SET_FILE_POINTER;
  // Without a high half the position must fit the return value, and 0xFFFFFFFF is taken by
  // INVALID_SET_FILE_POINTER.
  if (!lpDistanceToMoveHigh && position > 0xFFFFFFFEll) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = static_cast<LONG>(position >> 32);
  // With a high half, a valid low half can equal INVALID_SET_FILE_POINTER. The cleared last error
  // tells the caller that the call succeeded.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(position);
}

BOOL SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                      DWORD dwMoveMethod) {
  WINPLAT_FAULT_POINT("SetFilePointerEx", FALSE);
  auto file = LookupFile(hFile);
  if (!file) return FALSE;
  int64_t position;
  if (!Seek(file, liDistanceToMove.QuadPart, dwMoveMethod, &position)) return FALSE;
  if (lpNewFilePointer) lpNewFilePointer->QuadPart = position;
  return TRUE;
}

DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  WINPLAT_FAULT_POINT("GetFileSize", INVALID_FILE_SIZE);
  auto file = LookupFile(hFile);
  if (!file) return INVALID_FILE_SIZE;
  struct stat st;
  if (!Stat(*file, &st)) return INVALID_FILE_SIZE;
  // A directory reports 0 rather than the size the host gives its own directory record.
  uint64_t size = file->directory() ? 0 : static_cast<uint64_t>(st.st_size);
  if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
  // Cleared because a valid low half may equal INVALID_FILE_SIZE; callers tell the two apart by
  // the last error.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size);
}

BOOL GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
  WINPLAT_FAULT_POINT("GetFileSizeEx", FALSE);
  auto file = LookupFile(hFile);
  if (!file) return FALSE;
  struct stat st;
  if (!Stat(*file, &st)) return FALSE;
  if (lpFileSize) lpFileSize->QuadPart = file->directory() ? 0 : st.st_size;
  return TRUE;
}

BOOL SetEndOfFile(HANDLE hFile) {
  WINPLAT_FAULT_POINT("SetEndOfFile", FALSE);
  auto file = LookupFile(hFile);
  if (!file) return FALSE;
  // Append access is not enough, since cutting a file destroys existing data.
  if (!(file->access() & FILE_WRITE_DATA)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // The file ends at the file pointer. With the pointer at 4096, a file of 100 bytes grows and the
  // gap reads as zeros.
  off_t position = ::lseek(file->fd(), 0, SEEK_CUR);
  if (position < 0 || ::ftruncate(file->fd(), position) != 0) {
    SetLastError(winplat::ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE hFile) {
  WINPLAT_FAULT_POINT("FlushFileBuffers", FALSE);
  auto object = LookupIo(hFile);
  if (!object) return FALSE;
  if (DWORD error = object->Flush()) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

DWORD GetFileType(HANDLE hFile) {
  auto object = LookupIo(hFile);
  if (!object) return FILE_TYPE_UNKNOWN;
  // FILE_TYPE_UNKNOWN can be a failure or an answer; the cleared last error marks it as an answer.
  SetLastError(ERROR_SUCCESS);
  return object->FileType();
}

BOOL GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                 LPFILETIME lpLastWriteTime) {
  WINPLAT_FAULT_POINT("GetFileTime", FALSE);
  auto file = LookupFile(hFile);
  if (!file) return FALSE;
  struct stat st;
  if (!Stat(*file, &st)) return FALSE;
  // The host keeps no creation time; the last change stands in for it.
  if (lpCreationTime) *lpCreationTime = winplat::ToFileTime(st.st_ctim);
  if (lpLastAccessTime) *lpLastAccessTime = winplat::ToFileTime(st.st_atim);
  if (lpLastWriteTime) *lpLastWriteTime = winplat::ToFileTime(st.st_mtim);
  return TRUE;
}

BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                     LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                     LPOVERLAPPED lpOverlapped) {
  WINPLAT_FAULT_POINT("DeviceIoControl", FALSE);
  if (lpBytesReturned) *lpBytesReturned = 0;
  auto object = LookupIo(hDevice);
  if (!object) return FALSE;
  DWORD returned = 0;
  auto device = std::dynamic_pointer_cast<winplat::DeviceObject>(object);
  // Follows the same rule as TransferCall: the request may pend only on an overlapped device with
  // a block. Otherwise it finishes here and Finish fills in both the count and the block.
  if (device && device->overlapped() && lpOverlapped)
    return StartOverlapped(*device, lpBytesReturned, lpOverlapped,
                           [&](winplat::DeviceObject& d, DWORD* done, sim::IoDone on_end) {
                             return d.IoControlOverlapped(dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer,
                                                          nOutBufferSize, done, std::move(on_end));
                           });
  DWORD error = object->IoControl(dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer,
                                  nOutBufferSize, &returned);
  return Finish(error, returned, lpBytesReturned, lpOverlapped);
}

BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped,
                         LPDWORD lpNumberOfBytesTransferred, BOOL bWait) {
  WINPLAT_FAULT_POINT("GetOverlappedResult", FALSE);
  // The handle is only checked for validity. The request's state is read from the block alone.
  if (!winplat::LookupHandle(hFile) || !lpOverlapped) {
    SetLastError(lpOverlapped ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  {
    // Held from the test of Internal to the wait, so EndOverlapped cannot slip its notice in
    // between.
    std::unique_lock<std::mutex> lock(sim::WaitMutex());
    // A wakeup does not prove that this request ended, so the state is read again each time.
    while (__atomic_load_n(&lpOverlapped->Internal, __ATOMIC_ACQUIRE) == ERROR_IO_PENDING) {
      if (!bWait) {
        SetLastError(ERROR_IO_INCOMPLETE);
        return FALSE;
      }
      sim::WaitForChange(lock, sim::kNoDeadline, lpOverlapped);
    }
  }
  // The count is delivered before the error is looked at, so a failed request still reports the
  // bytes it moved.
  if (lpNumberOfBytesTransferred)
    *lpNumberOfBytesTransferred = static_cast<DWORD>(lpOverlapped->InternalHigh);
  if (lpOverlapped->Internal != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(lpOverlapped->Internal));
    return FALSE;
  }
  return TRUE;
}

// Any valid handle succeeds. Files have nothing to cancel, because their transfers finish within
// the call that made them.
BOOL CancelIo(HANDLE hFile) {
  WINPLAT_FAULT_POINT("CancelIo", FALSE);
  if (!winplat::LookupHandle(hFile)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Requests of devices opened for overlapped I/O end with ERROR_OPERATION_ABORTED.
  if (auto device = winplat::LookupHandleAs<winplat::DeviceObject>(hFile)) device->CancelPending();
  return TRUE;
}
