// A second process on a machine whose kernel runs in the machine host. Usage:
//   kernelhost_client release   opens \\.\WdmTest and releases the oldest parked request: 0 when
//                               one was released, 3 when none was parked, 4 on another error
//                               (1: no open)
//   kernelhost_client park      parks an overlapped request and exits with it pending (0), without
//                               closing its handle; 2 when the request did not pend
//   kernelhost_client chif      opens the machine and waits (up to 30 seconds of machine time) for
//                               the channel interface driver's device: 0 once it opens, 6 if never
//   kernelhost_client hold      has a thread's request block in the driver's dispatch routine and
//                               exits while it is held (0); 5 when it was not held
//   kernelhost_client foreign H has the driver reference handle value H (decimal), a handle of
//                               another process, as its event: 0 when refused as an invalid
//                               handle, 7 when it was referenced, 8 on another answer
#include <windows.h>
#include <winioctl.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr DWORD kClientPark =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x802, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr DWORD kClientRelease =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x803, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr DWORD kClientHold =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x807, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr DWORD kClientHeldCount =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x808, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr DWORD kClientReference =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x809, METHOD_BUFFERED, FILE_ANY_ACCESS);

DWORD WINAPI HoldThread(LPVOID handle) {
  DWORD n = 0;
  DeviceIoControl(static_cast<HANDLE>(handle), kClientHold, nullptr, 0, nullptr, 0, &n, nullptr);
  return 0;
}

// Blocks a request in the dispatch routine from a thread of its own, then ends the process with
// it held: only the process's end can cancel it.
int HoldAndExit() {
  HANDLE held = CreateFileW(u"\\\\.\\WdmTest", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  HANDLE probe = CreateFileW(u"\\\\.\\WdmTest", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  if (held == INVALID_HANDLE_VALUE || probe == INVALID_HANDLE_VALUE) return 1;
  CreateThread(nullptr, 0, HoldThread, held, 0, nullptr);
  for (int i = 0; i < 500; ++i) {
    ULONG count = 0;
    DWORD n = 0;
    if (DeviceIoControl(probe, kClientHeldCount, nullptr, 0, &count, sizeof count, &n, nullptr) &&
        count == 1)
      ExitProcess(0);
    Sleep(10);
  }
  return 5;
}

// Another process's handle value means nothing in this process's table.
int ReferenceForeign(const char* value) {
  HANDLE h = CreateFileW(u"\\\\.\\WdmTest", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
  struct {
    unsigned long long handle;
    DWORD access;
    DWORD type;
  } request{std::strtoull(value, nullptr, 10), 0x1F0003, 0};
  DWORD status = 0, n = 0;
  BOOL ok = DeviceIoControl(h, kClientReference, &request, sizeof request, &status, sizeof status,
                            &n, nullptr);
  CloseHandle(h);
  if (ok && status == 0xC0000008) return 0;  // STATUS_INVALID_HANDLE
  return ok && status == 0 ? 7 : 8;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  if (std::strcmp(argv[1], "hold") == 0) return HoldAndExit();
  if (std::strcmp(argv[1], "foreign") == 0 && argc > 2) return ReferenceForeign(argv[2]);
  if (std::strcmp(argv[1], "chif") == 0) {
    for (int i = 0; i < 1200; ++i) {
      HANDLE chif =
          CreateFileW(u"\\\\.\\Global\\EKONCHIF", GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
      if (chif != INVALID_HANDLE_VALUE) {
        CloseHandle(chif);
        return 0;
      }
      Sleep(25);
    }
    return 6;
  }
  const bool park = std::strcmp(argv[1], "park") == 0;
  HANDLE h = CreateFileW(u"\\\\.\\WdmTest", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         park ? FILE_FLAG_OVERLAPPED : 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
  DWORD n = 0;
  if (park) {
    static OVERLAPPED ov{};
    static ULONG answer = 0;
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (DeviceIoControl(h, kClientPark, nullptr, 0, &answer, sizeof answer, &n, &ov) ||
        GetLastError() != ERROR_IO_PENDING)
      return 2;
    ExitProcess(0);  // the handle stays open: the process's end closes it
  }
  if (!DeviceIoControl(h, kClientRelease, nullptr, 0, nullptr, 0, &n, nullptr))
    return GetLastError() == ERROR_NOT_FOUND ? 3 : 4;
  CloseHandle(h);
  return 0;
}
