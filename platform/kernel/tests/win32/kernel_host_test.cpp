// One kernel per machine: a kernel service started by the service manager loads into the machine
// host, and every process of the machine reaches its device there, with its own account and its
// requests pending across processes. A process that ends has its pending requests cancelled; the
// service's stop unloads the driver from the host.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kernel_service.h"
#include "sim/machine/identity.h"
#include "sim/machine/kernel_host.h"
#include "sim/machine/machine.h"
#include "sim/machine/services.h"
#include "sim/machine/machine_host.h"
#include "sim/testing/machine_folder.h"
#include "user_event_checks.h"
#include "sim/testing/programs.h"
#include <windows.h>
#include <winioctl.h>
#include <setupapi.h>

namespace winkernel {
bool DriverLoaded(const std::string& image_file_name);  // winplat/kernel_sim.h (kernel headers)
}  // namespace winkernel

namespace {

constexpr DWORD kHostEcho = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr DWORD kHostFill =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x801, METHOD_OUT_DIRECT, FILE_ANY_ACCESS);
constexpr DWORD kHostPark = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x802, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr DWORD kHostRelease =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x803, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr DWORD kHostParkedCount =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x805, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr DWORD kHostIncrementInPlace =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x806, METHOD_NEITHER, FILE_ANY_ACCESS);

class KernelHost : public ::testing::Test {
 protected:
  void SetUp() override {
    simtest::MachineDescription d;  // scaled time: the host is another process
    d.MemorySize("16M");
    folder_.Open("kernel-host", d);
    ASSERT_EQ(kerneltest::InstallHostKernelService("wdmtest.sys", "wdmtest"), 0u);
    ASSERT_EQ(kerneltest::StartService("wdmtest"), 0u);
  }
  void TearDown() override {
    sim::Identity::SetProcessAccount(sim::Account::kAdministrator);
    kerneltest::StopService("wdmtest");
  }
  HANDLE Open(DWORD flags) {
    return CreateFileW(u"\\\\.\\WdmTest", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       flags, nullptr);
  }
  int RunClient(const std::string& verb) {
    return simtest::RunProgram(std::string(TEST_PROGRAM_DIR) + "/kernelhost_client",
                               "C:\\kernelhost_client.exe", "kernelhost_client.exe " + verb);
  }
  // Parks a request on an overlapped handle: whether it pends.
  bool Park(HANDLE h, OVERLAPPED* ov, ULONG* answer) {
    *ov = {};
    ov->hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD n = 0;
    return !DeviceIoControl(h, kHostPark, nullptr, 0, answer, sizeof *answer, &n, ov) &&
           GetLastError() == ERROR_IO_PENDING;
  }
  ULONG ParkedCount(HANDLE h) {
    ULONG count = 0xFFFFFFFF;
    DWORD n = 0;
    EXPECT_TRUE(
        DeviceIoControl(h, kHostParkedCount, nullptr, 0, &count, sizeof count, &n, nullptr));
    return count;
  }
  std::string HostLog() {
    std::ifstream in(folder_.path() / "state" / "machine-host.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  simtest::MachineFolder folder_;
};

TEST_F(KernelHost, DriverRunsInTheHostAndServesThisProcess) {
  EXPECT_FALSE(winkernel::DriverLoaded("wdmtest.sys"));  // not in this process's kernel
  sim::ServiceStatus status;
  ASSERT_EQ(sim::Machine::Current().Get<sim::ServiceManager>().QueryStatus("wdmtest", &status), 0u);
  EXPECT_EQ(status.state, sim::kServiceRunning);

  // The device's descriptor admits administrators and the system: the host checks the caller.
  sim::Identity::SetProcessAccount(sim::Account::kUser);
  EXPECT_EQ(Open(0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  sim::Identity::SetProcessAccount(sim::Account::kSystem);
  HANDLE h = Open(0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);

  char in[5] = "ping", out[8] = {};
  DWORD n = 0;
  EXPECT_TRUE(DeviceIoControl(h, kHostEcho, in, 4, out, sizeof out, &n, nullptr));
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(std::string(out, n), "ping");
  EXPECT_FALSE(DeviceIoControl(h, kHostEcho, in, 4, out, 2, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  UCHAR first = 0x40, filled[6] = {};
  EXPECT_TRUE(DeviceIoControl(h, kHostFill, &first, 1, filled, sizeof filled, &n, nullptr));
  EXPECT_EQ(n, 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(filled[i], 0x40 + i) << i;
  EXPECT_FALSE(
      DeviceIoControl(h, CTL_CODE(FILE_DEVICE_UNKNOWN, 0x8FF, METHOD_BUFFERED, FILE_ANY_ACCESS),
                      nullptr, 0, nullptr, 0, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  CloseHandle(h);

  sim::Identity::SetProcessAccount(sim::Account::kAdministrator);
  EXPECT_EQ(CreateFileW(u"\\\\.\\NoSuchKernelDevice", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                        nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Writes and reads carry their bytes both ways; a neither-method request answers in the caller's
// own input record, which comes back from the host.
TEST_F(KernelHost, ReadsWritesAndInPlaceAnswersCrossToTheHost) {
  HANDLE h = Open(0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  const char data[] = "kernel-host";
  EXPECT_TRUE(WriteFile(h, data, 11, &n, nullptr));
  EXPECT_EQ(n, 11u);
  char back[32] = {};
  EXPECT_TRUE(ReadFile(h, back, sizeof back, &n, nullptr));
  EXPECT_EQ(n, 11u);
  EXPECT_EQ(std::string(back, n), "kernel-host");
  EXPECT_TRUE(ReadFile(h, back, 4, &n, nullptr));  // a shorter read gets the first bytes
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(std::string(back, n), "kern");

  ULONG value = 41;
  EXPECT_TRUE(
      DeviceIoControl(h, kHostIncrementInPlace, &value, sizeof value, nullptr, 0, &n, nullptr));
  EXPECT_EQ(value, 42u);
  EXPECT_FALSE(DeviceIoControl(h, kHostIncrementInPlace, &value, 2, nullptr, 0, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(value, 42u);
  CloseHandle(h);
}

// A Plug and Play driver with no PCI function of its own gets a root device, which SetupAPI lists
// as present from any process.
TEST_F(KernelHost, APnpDriversRootDeviceIsPresentForSetupApi) {
  ASSERT_EQ(kerneltest::InstallHostKernelService("kmdftest.sys", "kmdftest"), 0u);
  ASSERT_EQ(kerneltest::StartService("kmdftest"), 0u);
  HDEVINFO set = SetupDiGetClassDevsA(nullptr, "ROOT", nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
  ASSERT_NE(set, INVALID_HANDLE_VALUE) << GetLastError();
  std::vector<std::string> ids;
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof data;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i) {
    char id[200] = {};
    if (SetupDiGetDeviceInstanceIdA(set, &data, id, sizeof id, nullptr)) ids.push_back(id);
  }
  SetupDiDestroyDeviceInfoList(set);
  EXPECT_NE(std::find(ids.begin(), ids.end(), "ROOT\\KMDFTEST\\0000"), ids.end());
  EXPECT_EQ(kerneltest::StopService("kmdftest"), 0u);
}

TEST_F(KernelHost, RequestPendsWhileASecondProcessIsServed) {
  HANDLE h = Open(FILE_FLAG_OVERLAPPED);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  OVERLAPPED ov;
  ULONG answer = 0;
  DWORD n = 0;
  ASSERT_TRUE(Park(h, &ov, &answer));
  EXPECT_FALSE(GetOverlappedResult(h, &ov, &n, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));

  // Another process releases it: the completion comes back into this process's OVERLAPPED.
  EXPECT_EQ(RunClient("release"), 0);
  EXPECT_EQ(WaitForSingleObject(ov.hEvent, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(GetOverlappedResult(h, &ov, &n, TRUE));
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(answer, 0x12345678u);
  // Nothing is left for the next one.
  EXPECT_EQ(RunClient("release"), 3);  // none parked
  CloseHandle(ov.hEvent);
  CloseHandle(h);
}

// On the wire: a request whose caller waits for its answer gets that answer alone, one message and
// one wake-up of the caller; an overlapped caller (kNotePending) hears first that its request
// pends. Both requests are parked in the driver, then released by another process.
TEST_F(KernelHost, OnlyAnOverlappedCallerHearsThatItsRequestPends) {
  namespace wire = sim::kernel_wire;
  const int fd = sim::ConnectKernelHost(sim::Machine::Current());
  ASSERT_GE(fd, 0);
  const std::u16string name = u"\\\\.\\WdmTest";
  const uint32_t thread = 77;
  wire::Message open{wire::kMagic,
                     wire::kOpen,
                     0,
                     3,
                     static_cast<uint32_t>(sim::Account::kAdministrator),
                     static_cast<uint32_t>(::getpid()),
                     static_cast<uint32_t>(name.size() * sizeof(char16_t)),
                     thread};
  wire::Message m{};
  std::string payload;
  ASSERT_TRUE(wire::SendMessage(fd, open, name.data()));
  ASSERT_TRUE(wire::ReceiveMessage(fd, &m, &payload));
  ASSERT_EQ(m.kind, wire::kAnswer);
  ASSERT_EQ(m.code, 0u);
  for (uint32_t id : {1u, 2u}) {
    const uint32_t note = id == 2 ? wire::kNotePending : 0;
    wire::Message park{wire::kMagic, wire::kIoControl, id, kHostPark, 4, note, 0, thread};
    ASSERT_TRUE(wire::SendMessage(fd, park, nullptr));
  }
  ASSERT_TRUE(wire::ReceiveMessage(fd, &m, &payload));
  EXPECT_EQ(m.kind, wire::kPending);
  EXPECT_EQ(m.id, 2u) << "the overlapped caller's note comes first, the waiting caller's never";
  EXPECT_EQ(RunClient("release"), 0);
  EXPECT_EQ(RunClient("release"), 0);
  std::vector<uint32_t> answered;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(wire::ReceiveMessage(fd, &m, &payload));
    EXPECT_EQ(m.kind, wire::kAnswer);
    EXPECT_EQ(m.code, 0u);
    answered.push_back(m.id);
  }
  std::sort(answered.begin(), answered.end());
  EXPECT_EQ(answered, (std::vector<uint32_t>{1, 2}));
  ::close(fd);
}

TEST_F(KernelHost, ProcessExitCancelsItsPendingRequests) {
  HANDLE h = Open(0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_EQ(RunClient("park"), 0);
  // The host sees the connection close and cancels the request (the driver's cancel routine).
  ULONG count = ParkedCount(h);
  for (int i = 0; i < 500 && count != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    count = ParkedCount(h);
  }
  EXPECT_EQ(count, 0u);
  DWORD n = 0;
  EXPECT_FALSE(DeviceIoControl(h, kHostRelease, nullptr, 0, nullptr, 0, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
  CloseHandle(h);
}

// A request that blocks its dispatch routine holds the thread serving its file: the process's end
// still reaches it (its cancel routine wakes it).
TEST_F(KernelHost, ProcessExitReachesARequestBlockedInItsDispatchRoutine) {
  HANDLE h = Open(0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_EQ(RunClient("hold"), 0);
  constexpr DWORD kHeldCount =
      CTL_CODE(FILE_DEVICE_UNKNOWN, 0x808, METHOD_BUFFERED, FILE_ANY_ACCESS);
  ULONG count = 1;
  DWORD n = 0;
  for (int i = 0; i < 500 && count != 0; ++i) {
    EXPECT_TRUE(DeviceIoControl(h, kHeldCount, nullptr, 0, &count, sizeof count, &n, nullptr));
    if (count != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(count, 0u);
  CloseHandle(h);
}

// CancelIo ends the requests of the calling thread alone.
TEST_F(KernelHost, CancelIoEndsOnlyTheCallingThreadsRequests) {
  HANDLE h = Open(FILE_FLAG_OVERLAPPED);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  OVERLAPPED mine, theirs;
  ULONG a = 0, b = 0;
  std::thread other([&] { EXPECT_TRUE(Park(h, &theirs, &b)); });
  other.join();
  ASSERT_TRUE(Park(h, &mine, &a));
  EXPECT_TRUE(CancelIo(h));
  DWORD n = 0;
  EXPECT_FALSE(GetOverlappedResult(h, &mine, &n, TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(WaitForSingleObject(theirs.hEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  HANDLE check = Open(0);
  ASSERT_NE(check, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ParkedCount(check), 1u);
  CloseHandle(check);
  CloseHandle(h);  // the last close ends the other thread's request
  EXPECT_EQ(WaitForSingleObject(theirs.hEvent, INFINITE), WAIT_OBJECT_0);
  CloseHandle(mine.hEvent);
  CloseHandle(theirs.hEvent);
}

TEST_F(KernelHost, CancelIoAndTheLastCloseEndPendingRequests) {
  HANDLE h = Open(FILE_FLAG_OVERLAPPED);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  OVERLAPPED ov;
  ULONG answer = 0;
  DWORD n = 0;
  ASSERT_TRUE(Park(h, &ov, &answer));
  EXPECT_TRUE(CancelIo(h));
  EXPECT_FALSE(GetOverlappedResult(h, &ov, &n, TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));

  OVERLAPPED second;
  ASSERT_TRUE(Park(h, &second, &answer));
  CloseHandle(h);
  EXPECT_EQ(WaitForSingleObject(second.hEvent, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(second.Internal, static_cast<ULONG_PTR>(ERROR_OPERATION_ABORTED));
  HANDLE check = Open(0);
  ASSERT_NE(check, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ParkedCount(check), 0u);
  CloseHandle(check);
  CloseHandle(ov.hEvent);
  CloseHandle(second.hEvent);
}

TEST_F(KernelHost, StopUnloadsTheDriverFromTheHostAndStartLoadsItAgain) {
  ASSERT_EQ(kerneltest::StopService("wdmtest"), 0u);
  EXPECT_EQ(Open(0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(HostLog().find("left"), std::string::npos)
      << HostLog();  // its pool went back at unload

  ASSERT_EQ(kerneltest::StartService("wdmtest"), 0u);
  HANDLE h = Open(0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ParkedCount(h), 0u);
  CloseHandle(h);
}

// A framework driver stopped while two processes' handles are open on it and a read pends: the
// read ends aborted, the stale handles' requests fail, the host lives on, and the driver starts
// again. Its dispatch runs for the requesting process and thread.
TEST_F(KernelHost, StaleHandlesAfterAStopFailAndTheHostLivesOn) {
  ASSERT_EQ(kerneltest::InstallHostKernelService("kmdftest.sys", "kmdftest"), 0u);
  ASSERT_EQ(kerneltest::StartService("kmdftest"), 0u);
  auto open = [](DWORD flags) {
    return CreateFileW(u"\\\\.\\KmdfTest", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       flags, nullptr);
  };
  HANDLE first = open(FILE_FLAG_OVERLAPPED), second = open(0);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  ASSERT_NE(second, INVALID_HANDLE_VALUE);
  constexpr DWORD kIds = 0x222028, kEcho = 0x222000;
  ULONG ids[3] = {};
  DWORD n = 0;
  ASSERT_TRUE(DeviceIoControl(second, kIds, nullptr, 0, ids, sizeof ids, &n, nullptr));
  EXPECT_EQ(ids[0], GetCurrentProcessId());
  EXPECT_EQ(ids[1], GetCurrentThreadId());
  EXPECT_EQ(ids[2], GetCurrentProcessId());
  // So does a callback that a forward from the dispatch reaches (delivered by a worker).
  constexpr DWORD kForwardIds = 0x22203C;
  ULONG forwarded[3] = {};
  ASSERT_TRUE(
      DeviceIoControl(second, kForwardIds, nullptr, 0, forwarded, sizeof forwarded, &n, nullptr));
  EXPECT_EQ(forwarded[0], GetCurrentProcessId());
  EXPECT_EQ(forwarded[1], GetCurrentThreadId());
  EXPECT_EQ(forwarded[2], GetCurrentProcessId());

  OVERLAPPED ov{};
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  char data[8] = {};
  ASSERT_FALSE(ReadFile(first, data, sizeof data, &n, &ov));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  ASSERT_EQ(kerneltest::StopService("kmdftest"), 0u);
  EXPECT_FALSE(GetOverlappedResult(first, &ov, &n, TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));

  for (HANDLE h : {first, second}) {  // STATUS_DELETE_PENDING: ERROR_ACCESS_DENIED
    OVERLAPPED o{};
    o.hEvent = ov.hEvent;
    OVERLAPPED* overlapped = h == first ? &o : nullptr;
    char buffer[8] = "stale";
    BOOL ok = ReadFile(h, buffer, sizeof buffer, &n, overlapped);
    if (!ok && overlapped && GetLastError() == ERROR_IO_PENDING)
      ok = GetOverlappedResult(h, overlapped, &n, TRUE);
    EXPECT_FALSE(ok);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ok = WriteFile(h, buffer, 4, &n, overlapped);
    EXPECT_FALSE(ok);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ok = DeviceIoControl(h, kEcho, buffer, 6, buffer, sizeof buffer, &n, overlapped);
    EXPECT_FALSE(ok);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }

  ASSERT_EQ(kerneltest::StartService("kmdftest"), 0u);
  HANDLE again = open(0);
  ASSERT_NE(again, INVALID_HANDLE_VALUE);
  char in[6] = "again", out[8] = {};
  EXPECT_TRUE(DeviceIoControl(again, kEcho, in, 6, out, sizeof out, &n, nullptr));
  EXPECT_STREQ(out, "again");
  CloseHandle(first);
  CloseHandle(second);
  CloseHandle(again);
  EXPECT_EQ(kerneltest::StopService("kmdftest"), 0u);
  EXPECT_EQ(HostLog().find("left"), std::string::npos) << HostLog();
  CloseHandle(ov.hEvent);
}

// Processes that open a machine one right after another, each the only one: whichever host
// serves when a process opens the machine, or the next one it starts, gives it the machine's
// kernel with the driver that loads at the machine's start.
TEST(KernelHostHandover, EachOfTwoHundredProcessesInTurnFindsTheMachinesKernel) {
  simtest::MachineFolder folder;
  // Not opened here: the children are its only users.
  folder.Create("host-handover", kerneltest::HostChannelInterfaceServer().Text());
  const std::string program = std::string(TEST_PROGRAM_DIR) + "/kernelhost_client";
  const std::string machine = "SIM_MACHINE=" + folder.dir();
  std::vector<char*> environment;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "SIM_MACHINE=", 12) != 0) environment.push_back(*e);
  environment.push_back(const_cast<char*>(machine.c_str()));
  environment.push_back(nullptr);
  int failures = 0;
  for (int run = 0; run < 200 && failures == 0; ++run) {
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("chif"), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environment.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ADD_FAILURE() << "run " << run << " ended with status " << status;
      ++failures;
    }
  }
  sim::StopMachineHost(folder.dir());
}

// The driver runs in the host: the handles it references are the requesting process's, reached
// over the connection of the file the request came on, and set from another file's request.
TEST_F(KernelHost, ADriverReferencesTheCallersEventByItsHandle) {
  HANDLE device = Open(0), other = Open(0);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  usereventtest::CheckEventReferences(device, other);
  // A handle of this process means nothing in another one: its value, sent by that process, is
  // refused there (the events made first keep the value above whatever that process holds).
  std::vector<HANDLE> events;
  for (int i = 0; i < 64; ++i) events.push_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  EXPECT_EQ(usereventtest::Reference(device, usereventtest::Value(events.back()), 0x1F0003), 0u);
  EXPECT_EQ(RunClient("foreign " + std::to_string(usereventtest::Value(events.back()))), 0);
  EXPECT_TRUE(usereventtest::Send(device, usereventtest::kDrop));
  for (HANDLE e : events) CloseHandle(e);
  CloseHandle(other);
  CloseHandle(device);
}

}  // namespace
