/*
 * Provides the standard streams, the console names and the null device as objects behind handles.
 * GetStdHandle creates its three stream handles together on first use and returns the same ones
 * afterwards, while OpenSpecialDosName makes a new handle at every match. Reads and writes go
 * straight to the host descriptor and ignore the offset.
 */
#include "files/std_streams.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "core/platform_internal.h"
#include "files/io_object.h"
#include "winplat/strings.h"

namespace winplat {

namespace {

// A host descriptor that the object does not own (the process's standard streams).
class StreamObject : public IoObject {
 public:
  explicit StreamObject(int fd) : fd_(fd) {}
  const char* Kind() const override { return "Stream"; }
  DWORD Read(void* buffer, DWORD length, DWORD* done, const uint64_t*) override {
    *done = 0;
    ssize_t n;
    // Repeats only when a signal interrupts it. A single successful read is enough, so fewer bytes
    // than asked may come back, and end of input is success with zero bytes.
    do n = ::read(fd_, buffer, length);
    while (n < 0 && errno == EINTR);
    if (n < 0) return ErrorFromErrno(errno);
    *done = static_cast<DWORD>(n);
    return ERROR_SUCCESS;
  }
  DWORD Write(const void* buffer, DWORD length, DWORD* done, const uint64_t*) override {
    const auto* p = static_cast<const char*>(buffer);
    DWORD total = 0;
    while (total < length) {
      ssize_t n = ::write(fd_, p + total, length - total);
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
  DWORD FileType() const override { return ::isatty(fd_) ? FILE_TYPE_CHAR : FILE_TYPE_PIPE; }

 private:
  int fd_;
};

// Reads report end of data at once; writes claim the full length and drop it.
class NullObject : public IoObject {
 public:
  const char* Kind() const override { return "Null"; }
  DWORD Read(void*, DWORD, DWORD* done, const uint64_t*) override {
    *done = 0;
    return ERROR_SUCCESS;
  }
  DWORD Write(const void*, DWORD length, DWORD* done, const uint64_t*) override {
    *done = length;
    return ERROR_SUCCESS;
  }
  DWORD FileType() const override { return FILE_TYPE_CHAR; }
};

// `handles` is indexed by host descriptor: 0 input, 1 output, 2 error.
struct StdHandles {
  std::once_flag once;
  HANDLE handles[3] = {};
};

StdHandles& Std() {
  static StdHandles* std_handles = new StdHandles;
  return *std_handles;
}

}  // namespace

// The whole name must match, without regard to case. Null means that it is none of these names and
// sets no error.
HANDLE OpenSpecialDosName(const std::u16string& name, DWORD access) {
  std::u16string upper = ToUpper(name);
  if (upper == u"NUL") return InsertHandle(std::make_shared<NullObject>());
  if (upper == u"CONIN$") return InsertHandle(std::make_shared<StreamObject>(0));
  if (upper == u"CONOUT$") return InsertHandle(std::make_shared<StreamObject>(1));
  // One name serves both directions, so the access decides; asking for both reading and writing
  // gives the output.
  if (upper == u"CON")
    return InsertHandle(std::make_shared<StreamObject>((access & GENERIC_WRITE) ? 1 : 0));
  return nullptr;
}

}  // namespace winplat

HANDLE GetStdHandle(DWORD nStdHandle) {
  WINPLAT_FAULT_POINT("GetStdHandle", INVALID_HANDLE_VALUE);
  auto& std_handles = winplat::Std();
  // Threads that arrive during the first call wait here until all three handles exist.
  std::call_once(std_handles.once, [&] {
    for (int fd = 0; fd < 3; ++fd)
      std_handles.handles[fd] = winplat::InsertHandle(std::make_shared<winplat::StreamObject>(fd));
  });
  switch (nStdHandle) {
    case STD_INPUT_HANDLE:
      return std_handles.handles[0];
    case STD_OUTPUT_HANDLE:
      return std_handles.handles[1];
    case STD_ERROR_HANDLE:
      return std_handles.handles[2];
    default:
      SetLastError(ERROR_INVALID_HANDLE);
      return INVALID_HANDLE_VALUE;
  }
}
