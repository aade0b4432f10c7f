// A second process on a machine whose kernel runs in the machine host. Usage:
//   kernelhost_client release   opens \\.\WdmTest and releases the oldest parked request: 0 when
//                               one was released, 3 when none was parked, 4 on another error
//                               (1: no open)
//   kernelhost_client park      parks an overlapped request and exits with it pending (0), without
//                               closing its handle; 2 when the request did not pend
#include <windows.h>
#include <winioctl.h>

#include <cstring>

namespace {

constexpr DWORD kClientPark =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x802, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr DWORD kClientRelease =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x803, METHOD_BUFFERED, FILE_ANY_ACCESS);

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 100;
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
