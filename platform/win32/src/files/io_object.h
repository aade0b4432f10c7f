// Objects behind handles that ReadFile, WriteFile and DeviceIoControl accept: files, devices and
// the standard streams. Other parts of the layer (pipes, for instance) derive from IoObject to
// take part in ReadFile and WriteFile.
#pragma once
#include <sys/types.h>
#include <time.h>

#include <memory>
#include <string>

#include "core/object.h"
#include "sim/machine/devices.h"
#include "windows.h"

namespace winplat {

class IoObject : public Object {
 public:
  // Win32 error codes; `offset` null: at (and advancing) the current position.
  virtual DWORD Read(void* buffer, DWORD length, DWORD* done, const uint64_t* offset) = 0;
  virtual DWORD Write(const void* buffer, DWORD length, DWORD* done, const uint64_t* offset) = 0;
  virtual DWORD IoControl(DWORD code, void* in, DWORD in_length, void* out, DWORD out_length,
                          DWORD* returned) {
    (void)code;
    (void)in;
    (void)in_length;
    (void)out;
    (void)out_length;
    *returned = 0;
    return ERROR_INVALID_FUNCTION;
  }
  virtual DWORD FileType() const { return FILE_TYPE_UNKNOWN; }
  virtual DWORD Flush() { return ERROR_SUCCESS; }
};

// A file or directory of the machine's file system.
class FileObject : public IoObject {
 public:
  FileObject(int fd, std::string host_path, std::u16string windows_path, DWORD access, DWORD share,
             DWORD flags, bool directory);
  ~FileObject() override;
  const char* Kind() const override { return "File"; }
  DWORD Read(void* buffer, DWORD length, DWORD* done, const uint64_t* offset) override;
  DWORD Write(const void* buffer, DWORD length, DWORD* done, const uint64_t* offset) override;
  DWORD FileType() const override { return FILE_TYPE_DISK; }
  DWORD Flush() override;
  void OnLastHandleClosed() override;

  int fd() const { return fd_; }
  DWORD access() const { return access_; }
  bool directory() const { return directory_; }
  const std::string& host_path() const { return host_path_; }
  const std::u16string& windows_path() const { return windows_path_; }

 private:
  void Close();
  int fd_;
  std::string host_path_;
  std::u16string windows_path_;
  DWORD access_;
  DWORD share_;
  DWORD flags_;
  bool directory_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

// An open instance of a device of the machine's namespace.
class DeviceObject : public IoObject {
 public:
  DeviceObject(std::shared_ptr<sim::DeviceFile> file, DWORD access, bool overlapped = false)
      : file_(std::move(file)), access_(access), overlapped_(overlapped) {}
  const char* Kind() const override { return "Device"; }
  DWORD Read(void* buffer, DWORD length, DWORD* done, const uint64_t* offset) override;
  DWORD Write(const void* buffer, DWORD length, DWORD* done, const uint64_t* offset) override;
  DWORD IoControl(DWORD code, void* in, DWORD in_length, void* out, DWORD out_length,
                  DWORD* returned) override;
  DWORD FileType() const override { return FILE_TYPE_UNKNOWN; }
  void OnLastHandleClosed() override;
  DWORD access() const { return access_; }
  // Opened with FILE_FLAG_OVERLAPPED: a request may pend (ERROR_IO_PENDING) and end later in the
  // caller's OVERLAPPED, whose event is then set.
  bool overlapped() const { return overlapped_; }
  DWORD IoControlOverlapped(DWORD code, void* in, DWORD in_length, void* out, DWORD out_length,
                            DWORD* returned, sim::IoDone done);
  DWORD ReadOverlapped(void* buffer, DWORD length, DWORD* done, sim::IoDone on_end);
  DWORD WriteOverlapped(const void* buffer, DWORD length, DWORD* done, sim::IoDone on_end);
  void CancelPending() { file_->CancelPending(); }
  // The name the device was opened by (device notifications on its handle match it).
  const std::u16string& name() const { return name_; }
  void set_name(std::u16string name) { name_ = std::move(name); }

 private:
  std::shared_ptr<sim::DeviceFile> file_;
  std::u16string name_;
  DWORD access_;
  bool overlapped_ = false;
};

// Data access rights a desired access asks for, generic rights mapped as for files.
DWORD MapFileAccess(DWORD desired);

// Sharing of open files within the process (other processes' openers are not seen): a new
// opener whose access or sharing conflicts with an existing one gets ERROR_SHARING_VIOLATION.
// AddOpener checks and records in one step.
DWORD AddOpener(dev_t dev, ino_t ino, const void* owner, DWORD access, DWORD share);
void RemoveOpener(dev_t dev, ino_t ino, const void* owner);
// Whether the file at a host path could be opened with this access and sharing now (deleting
// and renaming ask for DELETE with full sharing).
DWORD CheckSharing(const std::string& host_path, DWORD access, DWORD share);

// Win32 error of a failed host call's errno.
DWORD ErrorFromErrno(int error);

// FILETIME of a host time.
FILETIME ToFileTime(const struct timespec& time);

// The attributes of a host file (read-only from its permissions, the others from the extended
// attribute that SetFileAttributes keeps).
DWORD HostFileAttributes(const std::string& host_path);
void StoreFileAttributes(const std::string& host_path, DWORD attributes);

}  // namespace winplat
