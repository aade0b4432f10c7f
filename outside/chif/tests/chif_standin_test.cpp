// The channel interface driver runs in the machine's kernel host: a process opens
// "\\.\Global\EKONCHIF", writes one IPMI request packet and reads the controller's reply packet.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "chif_channel.h"
#include "sim/machine/identity.h"
#include "sim/machine/ini.h"
#include "sim/machine/kernel_controls.h"
#include "sim/machine/machine.h"
#include "sim/machine/programs.h"
#include "sim/machine/services.h"
#include "chif/testing/chif_legacy_client.h"
#include "sim/testing/machine_folder.h"
#include "sim/testing/mgmt_server_fixture.h"
#include "sim/testing/pci_machine.h"
#include <windows.h>

namespace {

using ChifBytes = std::vector<uint8_t>;

class ChifStandin : public ::testing::Test {
 protected:
  void SetUp() override {
    simtest::MachineDescription d;  // scaled time: the kernel host is another process
    d.MemorySize("16M");
    simtest::pci::HostBridge(d);
    simtest::ServerController(d.Pci("00:0b.0").Vendor(0x1234).Device(0x5678).Class(0x0C0700));
    folder_.Open("chif-standin", d);
    namespace fs = std::filesystem;
    fs::path target = fs::path(sim::Machine::Current().FsRoot()) / "C" / "Windows" / "System32" /
                      "drivers" / "chif_standin.sys";
    fs::create_directories(target.parent_path());
    fs::copy_file(CHIF_STANDIN_IMAGE, target, fs::copy_options::overwrite_existing);
    sim::ServiceConfig config;
    config.name = "chifstandin";
    config.type = sim::kServiceKernelDriver;
    config.image_path = "System32\\drivers\\chif_standin.sys";
    ASSERT_EQ(Scm().Create(config), 0u);
    ASSERT_EQ(Scm().Start("chifstandin"), 0u);
  }
  void TearDown() override {
    sim::ServiceStatus status;
    Scm().Control("chifstandin", sim::kControlStop, 0, &status, true);
  }
  static sim::ServiceManager& Scm() { return sim::Machine::Current().Get<sim::ServiceManager>(); }
  static HANDLE Open() {
    return CreateFileW(chif::kDevicePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED, nullptr);
  }
  // Synchronous I/O on an overlapped handle: waits for the request's end.
  static bool Io(HANDLE h, bool write, void* buffer, DWORD size, DWORD* bytes) {
    OVERLAPPED o{};
    o.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    BOOL ok = write ? WriteFile(h, buffer, size, bytes, &o) : ReadFile(h, buffer, size, bytes, &o);
    if (!ok && GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(h, &o, bytes, TRUE);
    DWORD error = GetLastError();
    CloseHandle(o.hEvent);
    SetLastError(error);
    return ok;
  }
  static bool Control(HANDLE h, DWORD code, const void* in, DWORD size) {
    OVERLAPPED o{};
    o.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD n = 0;
    BOOL ok = DeviceIoControl(h, code, const_cast<void*>(in), size, nullptr, 0, &n, &o);
    if (!ok && GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(h, &o, &n, TRUE);
    DWORD error = GetLastError();
    CloseHandle(o.hEvent);
    SetLastError(error);
    return ok;
  }
  static ChifBytes Request(uint16_t sequence, uint8_t netfn, uint8_t command,
                           const ChifBytes& data) {
    ChifBytes p = {static_cast<uint8_t>(10 + data.size()),
                   static_cast<uint8_t>((10 + data.size()) >> 8),
                   static_cast<uint8_t>(sequence),
                   0,
                   0,
                   0,
                   1,
                   0,
                   static_cast<uint8_t>(netfn << 2),
                   command};
    p.insert(p.end(), data.begin(), data.end());
    return p;
  }
  simtest::MachineFolder folder_;
};

TEST_F(ChifStandin, GetDeviceIdTravelsAsOnePacketEachWay) {
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  uint32_t option = 0;
  DWORD n = 0;
  EXPECT_TRUE(Control(h, 0x223208, &option, sizeof option)) << GetLastError();
  uint32_t queues[4] = {1, 4096, 1, 4096};
  EXPECT_TRUE(Control(h, 0x22320C, queues, sizeof queues)) << GetLastError();
  EXPECT_TRUE(Control(h, 0x223210, nullptr, 0)) << GetLastError();

  ChifBytes request = Request(7, 0x06, 0x01, {});
  ASSERT_TRUE(Io(h, true, request.data(), static_cast<DWORD>(request.size()), &n))
      << GetLastError();
  EXPECT_EQ(n, request.size());
  ChifBytes reply(4096);
  ASSERT_TRUE(Io(h, false, reply.data(), static_cast<DWORD>(reply.size()), &n)) << GetLastError();
  ASSERT_EQ(n, 11u + 15u);  // Get Device ID answers 15 bytes after the completion code
  EXPECT_EQ(reply[0] | reply[1] << 8, 26);
  EXPECT_EQ(reply[2] | reply[3] << 8, 7);
  EXPECT_EQ(reply[8], 0x07 << 2);  // the response NetFn
  EXPECT_EQ(reply[9], 0x01);
  EXPECT_EQ(reply[10], 0x00);
  CloseHandle(h);
}

// A reply longer than the read (a 1,039-byte reply, 512-byte reads as the monitor makes them):
// the read brings the reply's first bytes and takes it, so the reader sees a length field beyond
// its buffer and the next exchange goes through; an 8-byte read discards a reply whole; a reset
// drops the replies nobody read.
TEST_F(ChifStandin, ALongReplyIsCutToTheReadAndNeverJamsTheChannel) {
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD n = 0;
  ChifBytes reply(512);
  auto exchange = [&](const ChifBytes& request, DWORD read_size) {
    EXPECT_TRUE(
        Io(h, true, const_cast<uint8_t*>(request.data()), static_cast<DWORD>(request.size()), &n))
        << GetLastError();
    n = 0;
    const bool ok = Io(h, false, reply.data(), read_size, &n);
    EXPECT_TRUE(ok) << "read of " << read_size << ": " << GetLastError();
    return ok ? n : 0;
  };
  // A 1024-byte ROM variable (OEM command 2, sub-operation 5), then read whole (sub-operation 4
  // with capacity 1024): 11 + 4 + 1024 bytes.
  ChifBytes write = {5, 0x00, 0x04, 'Z', 'K', 'H', 'B', 'I', 'G', 0};
  write.resize(write.size() + 1024, 0x5A);
  ASSERT_EQ(exchange(Request(1, 0x36, 0x02, write), 512), 17u);
  ASSERT_EQ(reply[10], 0x00);
  const ChifBytes read = {4, 0x00, 0x04, 'Z', 'K', 'H', 'B', 'I', 'G', 0};
  ASSERT_EQ(exchange(Request(2, 0x36, 0x02, read), 512), 512u);
  EXPECT_EQ(reply[0] | reply[1] << 8, 1039) << "the length field beyond the reader's buffer";
  EXPECT_EQ(reply[2], 2);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(exchange(Request(static_cast<uint16_t>(3 + i), 0x06, 0x01, {}), 512), 26u);
    EXPECT_EQ(reply[2], 3 + i);
  }
  // Discards of 8 bytes: each takes one reply.
  EXPECT_EQ(exchange(Request(6, 0x36, 0x02, read), 8), 8u);
  EXPECT_EQ(exchange(Request(7, 0x06, 0x01, {}), 8), 8u);
  EXPECT_EQ(reply[2], 7);
  // Two replies left unread, then a reset: the next read brings the next request's reply.
  ChifBytes a = Request(8, 0x06, 0x01, {}), b = Request(9, 0x36, 0x02, read);
  ASSERT_TRUE(Io(h, true, a.data(), static_cast<DWORD>(a.size()), &n));
  ASSERT_TRUE(Io(h, true, b.data(), static_cast<DWORD>(b.size()), &n));
  EXPECT_TRUE(Control(h, 0x223214, nullptr, 0)) << GetLastError();
  EXPECT_EQ(exchange(Request(10, 0x06, 0x01, {}), 512), 26u);
  EXPECT_EQ(reply[2], 10);
  CloseHandle(h);
}

// A read with no reply waiting pends in the kernel: the reply to a later request completes it,
// and CancelIo or closing the handle ends it aborted.
TEST_F(ChifStandin, AReadPendsUntilAReplyOrItsCancellation) {
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  ChifBytes reply(256);
  OVERLAPPED read{};
  read.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD n = 0;
  ASSERT_FALSE(ReadFile(h, reply.data(), static_cast<DWORD>(reply.size()), &n, &read));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_FALSE(GetOverlappedResult(h, &read, &n, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));

  ChifBytes request = Request(5, 0x06, 0x01, {});
  ASSERT_TRUE(Io(h, true, request.data(), static_cast<DWORD>(request.size()), &n))
      << GetLastError();
  ASSERT_TRUE(GetOverlappedResult(h, &read, &n, TRUE)) << GetLastError();
  EXPECT_EQ(n, 26u);
  EXPECT_EQ(reply[2], 5);
  EXPECT_EQ(WaitForSingleObject(read.hEvent, 0), static_cast<DWORD>(WAIT_OBJECT_0));

  // Cancelled.
  ASSERT_FALSE(ReadFile(h, reply.data(), static_cast<DWORD>(reply.size()), &n, &read));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  ASSERT_TRUE(CancelIo(h));
  EXPECT_FALSE(GetOverlappedResult(h, &read, &n, TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));

  // Ended by the handle's close.
  ASSERT_FALSE(ReadFile(h, reply.data(), static_cast<DWORD>(reply.size()), &n, &read));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  CloseHandle(h);
  EXPECT_EQ(WaitForSingleObject(read.hEvent, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(read.Internal, static_cast<ULONG_PTR>(ERROR_OPERATION_ABORTED));
  CloseHandle(read.hEvent);
}

TEST_F(ChifStandin, BadPacketsAndControlsGetTheDriversErrors) {
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD n = 0;
  struct Case {
    const char* what;
    ChifBytes packet;
  };
  ChifBytes longer_than_sent = Request(1, 0x06, 0x01, {});
  longer_than_sent[0] = 12;
  ChifBytes below_header = Request(1, 0x06, 0x01, {});
  below_header[0] = 9;
  const Case cases[] = {
      {"shorter than a header", {10, 0, 1, 0, 0}},
      {"length field beyond the bytes written", longer_than_sent},
      {"length field below a header", below_header},
  };
  for (const Case& c : cases) {
    ChifBytes p = c.packet;
    EXPECT_FALSE(Io(h, true, p.data(), static_cast<DWORD>(p.size()), &n)) << c.what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << c.what;
  }
  // A packet longer than the configured send buffer.
  uint32_t queues[4] = {1, 16, 1, 64};
  EXPECT_TRUE(Control(h, 0x22320C, queues, sizeof queues)) << GetLastError();
  ChifBytes big = Request(1, 0x06, 0x01, ChifBytes(7, 0));
  EXPECT_FALSE(Io(h, true, big.data(), static_cast<DWORD>(big.size()), &n));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Wrong sizes and unknown codes.
  EXPECT_FALSE(Control(h, 0x22320C, queues, 8));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(Control(h, 0x223218, nullptr, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  CloseHandle(h);
}

// A second process of the machine, running tests/programs/chif_reader in the given mode.
class ChifReaderProcess {
 public:
  ChifReaderProcess(const std::string& folder, const std::string& mode)
      : ready_(folder + "/chif-reader.ready"), go_(folder + "/chif-reader.go") {
    sim::ProgramStart start;
    start.host_path = std::string(TEST_PROGRAM_DIR) + "/chif_reader";
    start.windows_path = "C:\\Tools\\chif_reader.exe";
    start.command_line = "chif_reader " + ready_ + " " + go_ + " " + mode;
    pid_ = sim::StartProgram(start);
  }
  ~ChifReaderProcess() {
    if (pid_ > 0) Finish();
  }
  // The line the process wrote once it got where it was going; empty when it ended first.
  std::string WaitReady() {
    for (int i = 0; i < 30000; ++i) {
      std::ifstream in(ready_);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!text.empty() && text.back() == '\n') return text.substr(0, text.size() - 1);
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return {};
      }
      ::usleep(1000);
    }
    return {};
  }
  // Lets it end; its exit code, -1 when it did not end by itself.
  int Finish() {
    std::ofstream(go_) << "go\n";
    int status = 0;
    const pid_t pid = pid_;
    pid_ = -1;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
  pid_t Pid() const { return pid_; }

 private:
  std::string ready_, go_;
  pid_t pid_ = -1;
};

// Waits until the kernel host holds no allocation with this pool tag: the count left.
int64_t PoolLeftAfterAWhile(sim::Machine& machine, uint32_t tag) {
  int64_t left = -1;
  for (int i = 0; i < 2000 && left != 0; ++i) {
    left = sim::kernel_control::PoolCountForTag(machine, tag, "");
    if (left != 0) ::usleep(5000);
  }
  return left;
}

// A process that ends with a read pending: the kernel host cancels the read and closes its
// channel (the channel's "chif" record goes back to the pool).
TEST_F(ChifStandin, AProcessExitEndsItsPendingRead) {
  sim::Machine& machine = sim::Machine::Current();
  const uint32_t chif_tag = 'c' | 'h' << 8 | 'i' << 16 | 'f' << 24;
  ASSERT_EQ(sim::kernel_control::PoolCountForTag(machine, chif_tag, ""), 0);
  ChifReaderProcess reader(machine.Dir(), "read");
  ASSERT_GT(reader.Pid(), 0);
  ASSERT_EQ(reader.WaitReady(), "pending");
  EXPECT_EQ(sim::kernel_control::PoolCountForTag(machine, chif_tag, ""), 1)
      << "its channel, with the read parked";
  EXPECT_EQ(reader.Finish(), 0);
  EXPECT_EQ(PoolLeftAfterAWhile(machine, chif_tag), 0)
      << "the read ended and the channel closed with the process";
  // The driver goes on serving others.
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ChifBytes request = Request(3, 0x06, 0x01, {}), reply(64);
  DWORD n = 0;
  ASSERT_TRUE(Io(h, true, request.data(), static_cast<DWORD>(request.size()), &n));
  ASSERT_TRUE(Io(h, false, reply.data(), static_cast<DWORD>(reply.size()), &n));
  EXPECT_EQ(n, 26u);
  CloseHandle(h);
}

constexpr uint32_t kMdlTag = 'M' | 'd' << 8 | 'l' << 16 | ' ' << 24;

// The legacy rings of a caller in another process than the driver's: the driver maps them into
// the caller's process, the caller exchanges through them, and closing the channel unmaps and
// frees them.
TEST_F(ChifStandin, ALegacyChannelServesACallerInAnotherProcess) {
  sim::Machine& machine = sim::Machine::Current();
  constexpr int kExchanges = 20000;  // the hundred thousand run in-process (chif_legacy_test)
  ChifReaderProcess reader(machine.Dir(), "legacy " + std::to_string(kExchanges));
  ASSERT_GT(reader.Pid(), 0);
  const std::string line = reader.WaitReady();
  unsigned result = 99, good = 0, doorbells = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "%u %u %u", &result, &good, &doorbells), 3) << line;
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(good, static_cast<unsigned>(kExchanges))
      << "every exchange answered with its own sequence";
  EXPECT_EQ(sim::kernel_control::PoolCountForTag(machine, kMdlTag, ""), 1)
      << "one region for both rings";
  EXPECT_EQ(reader.Finish(), 0) << "nothing left over";
  EXPECT_EQ(PoolLeftAfterAWhile(machine, kMdlTag), 0);
}

// A caller that ends with its rings mapped: the host closes its channel, unmaps and frees the
// pages, and the driver serves the next caller (this process, also not the driver's).
TEST_F(ChifStandin, ACallerThatEndsWithItsRingsMappedLeavesNothing) {
  sim::Machine& machine = sim::Machine::Current();
  {
    ChifReaderProcess reader(machine.Dir(), "legacy-exit");
    ASSERT_GT(reader.Pid(), 0);
    ASSERT_EQ(reader.WaitReady(), "mapped");
    EXPECT_EQ(sim::kernel_control::PoolCountForTag(machine, kMdlTag, ""), 1);
    EXPECT_EQ(reader.Finish(), 0);
  }
  EXPECT_EQ(PoolLeftAfterAWhile(machine, kMdlTag), 0);

  simtest::ChifLegacyClient client;
  ASSERT_EQ(client.Open(), 0u);
  char event_name[64];
  std::snprintf(event_name, sizeof event_name, "Global\\ZpkCiReceive%u",
                client.Block().receive_event);
  HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, event_name);
  EXPECT_NE(event, nullptr) << "the driver's receive event, from another process";
  if (event) CloseHandle(event);
  for (uint16_t sequence = 1; sequence <= 3; ++sequence) {
    ASSERT_EQ(client.Send(Request(sequence, 0x06, 0x01, {})), 0u);
    ChifBytes reply;
    ASSERT_EQ(client.Receive(&reply, 1024, 10000), 0u) << sequence;
    ASSERT_GE(reply.size(), 26u);
    EXPECT_EQ(reply[2], sequence);
    EXPECT_EQ(reply[10], 0x00);
  }
  client.Close();
  EXPECT_EQ(PoolLeftAfterAWhile(machine, kMdlTag), 0);
}

// A "Global\" event is the machine's: set in this process, it wakes a waiter in another, and an
// auto-reset event releases that one waiter only.
TEST_F(ChifStandin, AGlobalEventWakesAWaiterInAnotherProcess) {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, "Global\\ChifStandinWake");
  ASSERT_NE(event, nullptr);
  ChifReaderProcess waiter(sim::Machine::Current().Dir(), "wait Global\\ChifStandinWake");
  ASSERT_GT(waiter.Pid(), 0);
  ASSERT_EQ(waiter.WaitReady(), "waiting");
  ::usleep(100000);
  int status = 0;
  EXPECT_EQ(::waitpid(waiter.Pid(), &status, WNOHANG), 0)
      << "still waiting before the event is set";
  ASSERT_TRUE(SetEvent(event));
  EXPECT_EQ(waiter.Finish(), 0) << "woken by the event";
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the waiter took the signal";
  CloseHandle(event);
}

}  // namespace

namespace {

// The channel's device once the machine's kernel host has loaded the described driver (waiting up
// to ten seconds), or INVALID_HANDLE_VALUE.
HANDLE OpenOnceLoaded() {
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int i = 0; i < 200 && h == INVALID_HANDLE_VALUE; ++i) {
    h = CreateFileW(chif::kDevicePath, GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) usleep(50000);
  }
  return h;
}

// A machine that describes the driver ([channel interface], as the default server does) has it
// installed as the kernel service "wnxekon3chif" and loaded by its kernel at the machine's start.
TEST(ChifInstalled, TheMachinesKernelLoadsTheDescribedDriver) {
  simtest::MachineDescription d;
  d.MemorySize("16M");
  simtest::pci::HostBridge(d);
  simtest::ServerController(d.Pci("00:0b.0").Vendor(0x1234).Device(0x5678).Class(0x0C0700));
  d.Set({{"channel interface", "service", "running"}});
  simtest::MachineFolder folder;
  folder.Open("chif-installed", d);
  sim::ServiceManager& scm = sim::Machine::Current().Get<sim::ServiceManager>();
  sim::ServiceConfig config;
  ASSERT_EQ(scm.GetConfig("wnxekon3chif", &config), 0u);
  EXPECT_EQ(config.type, sim::kServiceKernelDriver);
  EXPECT_EQ(config.start, 1u);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(sim::Machine::Current().FsRoot()) /
                                      "C" / "Windows" / "System32" / "drivers" /
                                      "wnxekon3chif.sys"));
  // The host loads it shortly after the machine opens.
  HANDLE h = OpenOnceLoaded();
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  std::vector<uint8_t> request = {10, 0, 1, 0, 0, 0, 1, 0, 0x06 << 2, 0x01}, reply(64);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, request.data(), static_cast<DWORD>(request.size()), &n, nullptr))
      << GetLastError();
  ASSERT_TRUE(ReadFile(h, reply.data(), static_cast<DWORD>(reply.size()), &n, nullptr))
      << GetLastError();
  EXPECT_EQ(n, 26u);
  CloseHandle(h);
  // The device answers as soon as the driver has created it, which may be before the service
  // manager has recorded the start as complete.
  sim::ServiceStatus status;
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(scm.QueryStatus("wnxekon3chif", &status), 0u);
    if (status.state == sim::kServiceRunning) break;
    usleep(50000);
  }
  EXPECT_EQ(status.state, sim::kServiceRunning);
}

// The description's log_read_length reaches the controller behind the kernel host's channel: a
// management-log read (OEM NetFn 0x36, command 2, sub-operation 8, the 11-byte form) answers the
// entry's length plus 4 at reply data bytes 2-3 by default, the entry's length alone with "entry".
TEST(ChifInstalled, TheDescribedLogReadLengthReachesTheControllerInTheHost) {
  const std::vector<uint8_t> entry = {10, 0, 0, 0, 0, 0, 0xA1, 0xA2, 0xA3, 0xA4};
  for (bool entry_alone : {false, true}) {
    SCOPED_TRACE(entry_alone ? "entry" : "default");
    simtest::MachineDescription d;
    d.MemorySize("16M");
    simtest::pci::HostBridge(d);
    simtest::PciFunction& mc =
        simtest::ServerController(d.Pci("00:0b.0").Vendor(0x1234).Device(0x5678).Class(0x0C0700));
    mc.ControllerLog({entry});
    if (entry_alone) mc.ControllerLogReadLengthIsEntry();
    d.Set({{"channel interface", "service", "running"}});
    simtest::MachineFolder folder;
    folder.Open(entry_alone ? "chif-log-entry" : "chif-log-default", d);
    HANDLE h = OpenOnceLoaded();
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    // {8, u16 3, u16 0, u16 256, u32 record 0}: the oldest entry.
    std::vector<uint8_t> request = {21, 0, 1, 0, 0, 0, 1, 0, 0x36 << 2, 0x02};
    request.insert(request.end(), {8, 3, 0, 0, 0, 0, 1, 0, 0, 0, 0});
    std::vector<uint8_t> reply(512);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, request.data(), static_cast<DWORD>(request.size()), &n, nullptr))
        << GetLastError();
    ASSERT_TRUE(ReadFile(h, reply.data(), static_cast<DWORD>(reply.size()), &n, nullptr))
        << GetLastError();
    CloseHandle(h);
    ASSERT_GE(n, 11u + 36u);
    EXPECT_EQ(reply[10], 0x00);  // completion code
    EXPECT_EQ(reply[11], 8);     // the sub-operation echoed
    EXPECT_EQ(reply[12], 0);     // status
    EXPECT_EQ(reply[13] | reply[14] << 8, entry_alone ? 10 : 14);
    EXPECT_EQ(reply[15] | reply[16] << 8, 1);  // the controller numbered the entry 1
    EXPECT_EQ(std::vector<uint8_t>(reply.begin() + 25, reply.begin() + 29),
              (std::vector<uint8_t>{0xA1, 0xA2, 0xA3, 0xA4}));
  }
}

// The default server describes it.
TEST(ChifInstalled, TheDefaultServerHasTheDriver) {
  sim::Ini ini = sim::Ini::Load(sim::Machine::DefaultTemplateDir() + "/machine.ini");
  EXPECT_EQ(ini.Get("channel interface", "service", ""), "running");
}

}  // namespace
