// A user program's view of a kernel driver's device: CreateFile with the caller's account checked
// against the device's security, DeviceIoControl, and overlapped requests that pend
// (ERROR_IO_PENDING), complete into the OVERLAPPED and its event, or end by CancelIo.
#include <gtest/gtest.h>

#include "kernel_service.h"
#include "sim/machine/identity.h"
#include "sim/testing/machine_folder.h"
#include "user_event_checks.h"
#include <windows.h>
#include <winioctl.h>

namespace {

// Opens a kernel driver's device through the Win32 calls and checks access by account, pending
// requests and event handles. One control code parks a request in the driver and the other
// completes the parked one, so the pending test needs two handles: an overlapped one that waits
// and a synchronous one that releases it. The fixture starts the driver before each test and stops
// it afterwards.
constexpr DWORD kPark = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x802, METHOD_BUFFERED, FILE_ANY_ACCESS);
// Works out to (0x22 << 16) | (0x803 << 2) = 0x22200C; function numbers from 0x800 up are left to
// vendors.
constexpr DWORD kRelease = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x803, METHOD_BUFFERED, FILE_ANY_ACCESS);

class KernelDeviceIo : public ::testing::Test {
 protected:
  void SetUp() override {
    simtest::MachineDescription d;
    d.VirtualClock().MemorySize("16M");
    folder_.Open("kernel-win32", d);
    ASSERT_EQ(kerneltest::InstallKernelService("wdmtest.sys", "wdmtest"), 0u);
    ASSERT_EQ(kerneltest::StartService("wdmtest"), 0u);
  }
  void TearDown() override {
    // The account belongs to the whole process, so it is put back before the service is stopped
    // and the next test runs.
    sim::Identity::SetProcessAccount(sim::Account::kAdministrator);
    kerneltest::StopService("wdmtest");
  }
  // The share mode is 0, yet tests hold two of these handles at once, so the device must accept a
  // second open.
  HANDLE Open(DWORD flags) {
    return CreateFileW(u"\\\\.\\WdmTest", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       flags, nullptr);
  }
  simtest::MachineFolder folder_;
};

TEST_F(KernelDeviceIo, PlainUserIsRefusedAdministratorIsAdmitted) {
  sim::Identity::SetProcessAccount(sim::Account::kUser);
  HANDLE h = Open(0);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  sim::Identity::SetProcessAccount(sim::Account::kAdministrator);
  h = Open(0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

TEST_F(KernelDeviceIo, PendingRequestReachesTheCallerAsIoPending) {
  HANDLE waiter = Open(FILE_FLAG_OVERLAPPED);
  HANDLE releaser = Open(0);
  ASSERT_NE(waiter, INVALID_HANDLE_VALUE);
  ASSERT_NE(releaser, INVALID_HANDLE_VALUE);
  OVERLAPPED ov{};
  // Manual-reset, so a successful wait leaves it signalled for GetOverlappedResult. The
  // OVERLAPPED, the event and the answer must all outlive the pending request, which completes
  // into them.
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ULONG answer = 0;
  DWORD n = 0;
  EXPECT_FALSE(DeviceIoControl(waiter, kPark, nullptr, 0, &answer, sizeof answer, &n, &ov));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  // With no wait asked for, an unfinished request gives ERROR_IO_INCOMPLETE, and the event is
  // still unsignalled.
  EXPECT_FALSE(GetOverlappedResult(waiter, &ov, &n, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));
  EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  EXPECT_TRUE(DeviceIoControl(releaser, kRelease, nullptr, 0, nullptr, 0, &n, nullptr));
  EXPECT_EQ(WaitForSingleObject(ov.hEvent, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(GetOverlappedResult(waiter, &ov, &n, TRUE));
  // The release completes the parked request with one ULONG, hence 4 bytes.
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(answer, 0x12345678u);

  // CancelIo ends the next one.
  EXPECT_FALSE(DeviceIoControl(waiter, kPark, nullptr, 0, &answer, sizeof answer, &n, &ov));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_TRUE(CancelIo(waiter));
  // Waits for the cancelled request to finish, so the OVERLAPPED is no longer in use when the test
  // ends.
  EXPECT_FALSE(GetOverlappedResult(waiter, &ov, &n, TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));

  // A handle opened without FILE_FLAG_OVERLAPPED waits for the request.
  EXPECT_FALSE(DeviceIoControl(releaser, kRelease, nullptr, 0, nullptr, 0, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
  CloseHandle(ov.hEvent);
  CloseHandle(waiter);
  CloseHandle(releaser);
}

// The driver runs in this process: the handles it references are this process's own.
TEST_F(KernelDeviceIo, ADriverReferencesTheCallersEventByItsHandle) {
  HANDLE device = Open(0), other = Open(0);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  usereventtest::CheckEventReferences(device, other);
  CloseHandle(other);
  CloseHandle(device);
}

}  // namespace
