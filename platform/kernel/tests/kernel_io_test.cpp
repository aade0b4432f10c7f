// Drivers loaded as kernel services of a test machine and reached through the machine's device
// namespace as user processes reach them: security on open, buffered and out-direct requests,
// requests that pend and complete or are cancelled, unload.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "kernel_service.h"
#include "ntddk.h"
#include "sim/machine/clock.h"
#include "sim/machine/devices.h"
#include "sim/machine/services.h"
#include "sim/testing/machine_folder.h"
#include "winerror.h"
#include "winplat/kernel_sim.h"

namespace {

constexpr ULONG kEcho = 0x222000;
constexpr ULONG kFill = 0x222006;
constexpr ULONG kPark = 0x222008;
constexpr ULONG kRelease = 0x22200C;
constexpr ULONG kLater = 0x222010;

// A machine with the test driver installed as the kernel service "wdmtest".
class KernelIo : public ::testing::Test {
 protected:
  void SetUp() override {
    simtest::MachineDescription d;
    d.VirtualClock().MemorySize("16M");
    folder_.Open("kernel-io", d);
    ASSERT_EQ(kerneltest::InstallKernelService("wdmtest.sys", "wdmtest"), 0u);
    ASSERT_EQ(kerneltest::StartService("wdmtest"), 0u);
  }
  void TearDown() override {
    if (winkernel::DriverLoaded("wdmtest.sys")) kerneltest::StopService("wdmtest");
  }
  sim::ServiceManager& Scm() { return sim::Machine::Current().Get<sim::ServiceManager>(); }
  uint32_t Open(sim::Account account, std::shared_ptr<sim::DeviceFile>* file) {
    sim::DeviceOpenRequest request;
    request.name = u"\\\\.\\WdmTest";
    request.account = account;
    return sim::Devices().Open(request, file);
  }
  simtest::MachineFolder folder_;
};

TEST_F(KernelIo, SecureDeviceAdmitsAdministratorsAndSystemOnly) {
  std::shared_ptr<sim::DeviceFile> file;
  EXPECT_EQ(Open(sim::Account::kUser, &file), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(Open(sim::Account::kFilteredAdministrator, &file),
            static_cast<uint32_t>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(Open(sim::Account::kAdministrator, &file), 0u);
  EXPECT_EQ(Open(sim::Account::kSystem, &file), 0u);
}

// Each entry of a device's descriptor grants its rights alone: on "D:P(A;;GA;;;SY)(A;;GR;;;BU)"
// users (administrators among them) may read but not write; the system may do anything.
TEST_F(KernelIo, DescriptorEntriesGrantTheirOwnRights) {
  constexpr uint32_t kFileGenericRead = 0x120089, kFileGenericWrite = 0x120116,
                     kFileAllAccess = 0x1F01FF, kGenericRead = 0x80000000u,
                     kGenericWrite = 0x40000000u;
  struct Case {
    sim::Account account;
    uint32_t access;
    uint32_t error;
  } cases[] = {
      {sim::Account::kUser, kFileGenericRead, 0},
      {sim::Account::kUser, kGenericRead, 0},
      {sim::Account::kUser, kFileGenericRead | kFileGenericWrite, ERROR_ACCESS_DENIED},
      {sim::Account::kUser, kGenericWrite, ERROR_ACCESS_DENIED},
      {sim::Account::kUser, 0x2 /* FILE_WRITE_DATA */, ERROR_ACCESS_DENIED},
      {sim::Account::kAdministrator, kFileGenericRead, 0},
      {sim::Account::kAdministrator, kFileGenericWrite, ERROR_ACCESS_DENIED},
      {sim::Account::kSystem, kFileAllAccess, 0},
  };
  for (const Case& c : cases) {
    sim::DeviceOpenRequest request;
    request.name = u"\\\\.\\WdmTestRead";
    request.account = c.account;
    request.desired_access = c.access;
    std::shared_ptr<sim::DeviceFile> file;
    EXPECT_EQ(sim::Devices().Open(request, &file), c.error)
        << static_cast<int>(c.account) << " " << std::hex << c.access;
  }
}

TEST_F(KernelIo, BufferedAndOutDirectRequests) {
  std::shared_ptr<sim::DeviceFile> file;
  ASSERT_EQ(Open(sim::Account::kAdministrator, &file), 0u);
  char in[5] = "ping", out[8] = {};
  uint32_t returned = 0;
  EXPECT_EQ(file->IoControl(kEcho, in, 5, out, sizeof out, &returned), 0u);
  EXPECT_EQ(returned, 5u);
  EXPECT_STREQ(out, "ping");
  // Too small an output buffer: STATUS_BUFFER_TOO_SMALL, nothing written.
  char small[2] = {'x', 'x'};
  EXPECT_EQ(file->IoControl(kEcho, in, 5, small, 2, &returned),
            static_cast<uint32_t>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(small[0], 'x');

  UCHAR start = 0x40, filled[6] = {};
  EXPECT_EQ(file->IoControl(kFill, &start, 1, filled, sizeof filled, &returned), 0u);
  EXPECT_EQ(returned, 6u);
  EXPECT_EQ(filled[0], 0x40);
  EXPECT_EQ(filled[5], 0x45);
  EXPECT_EQ(file->IoControl(0x222FFC, nullptr, 0, nullptr, 0, &returned),
            static_cast<uint32_t>(ERROR_INVALID_FUNCTION));

  // A work item queued at DISPATCH_LEVEL completes the request at PASSIVE_LEVEL.
  ULONG irql = 99;
  EXPECT_EQ(file->IoControl(kLater, nullptr, 0, &irql, sizeof irql, &returned), 0u);
  EXPECT_EQ(returned, 4u);
  EXPECT_EQ(irql, static_cast<ULONG>(PASSIVE_LEVEL));
}

TEST_F(KernelIo, ParkedRequestPendsUntilReleasedOrCancelled) {
  std::shared_ptr<sim::DeviceFile> waiter, releaser;
  ASSERT_EQ(Open(sim::Account::kAdministrator, &waiter), 0u);
  ASSERT_EQ(Open(sim::Account::kSystem, &releaser), 0u);
  struct Outcome {
    std::atomic<bool> done{false};
    std::atomic<uint32_t> error{0}, returned{0};
  } first, second;
  ULONG answer = 0;
  uint32_t returned = 0;
  EXPECT_EQ(waiter->IoControlOverlapped(kPark, nullptr, 0, &answer, sizeof answer, &returned,
                                        [&](uint32_t e, uint32_t n) {
                                          first.error = e;
                                          first.returned = n;
                                          first.done = true;
                                        }),
            static_cast<uint32_t>(ERROR_IO_PENDING));
  EXPECT_FALSE(first.done.load());
  EXPECT_EQ(releaser->IoControl(kRelease, nullptr, 0, nullptr, 0, &returned), 0u);
  ASSERT_TRUE(first.done.load());
  EXPECT_EQ(first.error.load(), 0u);
  EXPECT_EQ(first.returned.load(), 4u);
  EXPECT_EQ(answer, 0x12345678u);

  // A cancelled request leaves the driver: nothing is left to release.
  EXPECT_EQ(waiter->IoControlOverlapped(kPark, nullptr, 0, &answer, sizeof answer, &returned,
                                        [&](uint32_t e, uint32_t n) {
                                          second.error = e;
                                          second.returned = n;
                                          second.done = true;
                                        }),
            static_cast<uint32_t>(ERROR_IO_PENDING));
  waiter->CancelPending();
  ASSERT_TRUE(second.done.load());
  EXPECT_EQ(second.error.load(), 995u);  // ERROR_OPERATION_ABORTED
  EXPECT_EQ(releaser->IoControl(kRelease, nullptr, 0, nullptr, 0, &returned),
            static_cast<uint32_t>(ERROR_NOT_FOUND));
}

TEST_F(KernelIo, UnloadLeavesNoPoolAndRemovesTheNames) {
  std::string image = kerneltest::ImagePath("wdmtest.sys");
  EXPECT_EQ(winkernel::OutstandingPool(image).size(), 1u);  // the driver's own block
  EXPECT_EQ(kerneltest::StopService("wdmtest"), 0u);
  EXPECT_FALSE(winkernel::DriverLoaded("wdmtest.sys"));
  EXPECT_TRUE(winkernel::OutstandingPool(image).empty());
  std::shared_ptr<sim::DeviceFile> file;
  EXPECT_EQ(Open(sim::Account::kSystem, &file), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
}

}  // namespace

namespace {

// The kernel of one machine does not outlive it: opening the next machine unloads the drivers the
// first still had loaded (their unload routine runs, their pool goes back), so the next machine's
// kernel starts empty.
TEST_F(KernelIo, OpeningAnotherMachineUnloadsTheDriversOfTheFirst) {
  std::string image = kerneltest::ImagePath("wdmtest.sys");
  ASSERT_TRUE(winkernel::DriverLoaded("wdmtest.sys"));
  simtest::MachineFolder next;
  simtest::MachineDescription d;
  d.VirtualClock().MemorySize("16M");
  next.Open("kernel-io-next", d);
  EXPECT_FALSE(winkernel::DriverLoaded("wdmtest.sys"));
  EXPECT_TRUE(winkernel::OutstandingPool(image).empty());
  std::shared_ptr<sim::DeviceFile> file;
  EXPECT_EQ(Open(sim::Account::kSystem, &file), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
  // The new machine loads the driver afresh.
  ASSERT_EQ(kerneltest::InstallKernelService("wdmtest.sys", "wdmtest"), 0u);
  ASSERT_EQ(kerneltest::StartService("wdmtest"), 0u);
  EXPECT_EQ(Open(sim::Account::kSystem, &file), 0u);
  file.reset();
  EXPECT_EQ(kerneltest::StopService("wdmtest"), 0u);
}

// A kernel-mode read or write built for a device reaches it with its buffer, length and starting
// offset, and a read's bytes come back into the caller's buffer.
TEST_F(KernelIo, SynchronousReadsAndWritesCarryBufferLengthAndOffset) {
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, u"\\Device\\wdmtest");
  PFILE_OBJECT file = nullptr;
  PDEVICE_OBJECT device = nullptr;
  ASSERT_EQ(IoGetDeviceObjectPointer(&name, FILE_ALL_ACCESS, &file, &device), STATUS_SUCCESS);
  auto send = [&](ULONG major, void* buffer, ULONG length, LONGLONG offset, ULONG_PTR* done) {
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IO_STATUS_BLOCK iosb{};
    LARGE_INTEGER start;
    start.QuadPart = offset;
    PIRP irp = IoBuildSynchronousFsdRequest(major, device, buffer, length, &start, &event, &iosb);
    if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = IoCallDriver(device, irp);
    if (status == STATUS_PENDING) KeWaitForSingleObject(&event, Executive, KernelMode, FALSE,
                                                        nullptr);
    *done = iosb.Information;
    return iosb.Status;
  };
  ULONG_PTR n = 0;
  char first[] = "0123456789";
  ASSERT_EQ(send(IRP_MJ_WRITE, first, 10, 0, &n), STATUS_SUCCESS);
  EXPECT_EQ(n, 10u);
  char patch[] = "abc";
  ASSERT_EQ(send(IRP_MJ_WRITE, patch, 3, 4, &n), STATUS_SUCCESS);  // bytes 4 to 6
  EXPECT_EQ(n, 3u);
  struct Case {
    LONGLONG offset;
    ULONG length;
    const char* expected;
  } cases[] = {{0, 10, "0123abc789"}, {4, 3, "abc"}, {6, 2, "c7"}, {8, 8, "89"}, {10, 4, ""}};
  for (const Case& c : cases) {
    char back[16] = {};
    ASSERT_EQ(send(IRP_MJ_READ, back, c.length, c.offset, &n), STATUS_SUCCESS) << c.offset;
    EXPECT_EQ(std::string(back, n), c.expected) << c.offset;
  }
  ObDereferenceObject(file);
}

}  // namespace
