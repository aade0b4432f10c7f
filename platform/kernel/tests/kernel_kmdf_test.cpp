// The driver framework through a small framework driver started as a kernel service: queues
// (parallel, sequential, manual), forwarding, find and retrieve by id, cancellation, minimum
// buffer sizes, a periodic timer with a work item on virtual time, D0 exit and entry, a static
// stop, and unload without pool left.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "drivers/kmdftest/kmdftest_requests.h"
#include "kernel_service.h"
#include "ntddk.h"
#include "sim/machine/clock.h"
#include "sim/machine/devices.h"
#include "sim/machine/faults.h"
#include "sim/testing/machine_folder.h"
#include "winerror.h"
#include "winplat/kernel_sim.h"

namespace {

// Runs one small framework driver on a simulated machine with a virtual clock and judges it from
// outside. SetUp installs and starts the service and opens its device; the tests then send control
// codes, reads and writes through file_, and cross-check the answers with the driver's own
// counters and the pool still charged to its image. Overlapped requests report through callbacks
// that write into locals of the test, so each such request has to end before its test returns.
// TearDown closes the file and stops whatever is still loaded.
class KmdfDriver : public ::testing::Test {
 protected:
  // The order is fixed: the machine has to be open before a service can be installed, and the
  // device name exists only once the driver has started. A failed ASSERT ends SetUp early with
  // file_ still null, and TearDown has to cope with that.
  void SetUp() override {
    simtest::MachineDescription d;
    d.VirtualClock().MemorySize("16M");
    folder_.Open("kernel-kmdf", d);
    ASSERT_EQ(kerneltest::InstallKernelService("kmdftest.sys", "kmdftest"), 0u);
    ASSERT_EQ(kerneltest::StartService("kmdftest"), 0u);
    sim::DeviceOpenRequest request;
    request.name = u"\\\\.\\KmdfTest";
    request.account = sim::Account::kAdministrator;
    ASSERT_EQ(sim::Devices().Open(request, &file_), 0u);
  }
  // The file goes first, so that the usual stop happens with no file open. The check for a loaded
  // driver covers tests that stopped the service themselves and a SetUp that failed before the
  // start.
  void TearDown() override {
    file_.reset();
    if (winkernel::DriverLoaded("kmdftest.sys")) kerneltest::StopService("kmdftest");
  }
  // Sends a control code and waits for its answer; the result is a Win32 error, 0 for success. The
  // byte count always lands in a local first, so callers that don't need it can leave out the last
  // argument.
  uint32_t Control(uint32_t code, const void* in, uint32_t in_length, void* out,
                   uint32_t out_length, uint32_t* returned = nullptr) {
    uint32_t n = 0;
    uint32_t error = file_->IoControl(code, const_cast<void*>(in), in_length, out, out_length, &n);
    if (returned) *returned = n;
    return error;
  }
  // The counters come from the driver through an ordinary request, so call this only while the
  // device is in D0: in D3 the same request stays pending, as D0ExitAndEntryRepeat shows.
  kmdftest::Stats Stats() {
    kmdftest::Stats s{};
    EXPECT_EQ(Control(kmdftest::kStats, nullptr, 0, &s, sizeof s), 0u);
    return s;
  }
  // The count starts at 99, a value no test expects, so a driver that reports success without
  // writing the count cannot pass as an empty queue.
  uint32_t Parked() {
    uint32_t n = 99;
    EXPECT_EQ(Control(kmdftest::kCountParked, nullptr, 0, &n, 4), 0u);
    return n;
  }
  // Declared before file_ and therefore destroyed after it: a file still held when the fixture
  // ends is released while the machine folder exists.
  simtest::MachineFolder folder_;
  std::shared_ptr<sim::DeviceFile> file_;
};

TEST_F(KmdfDriver, BufferedOutDirectAndMinimumSizes) {
  char in[6] = "hello", out[16] = {};
  uint32_t n = 0;
  EXPECT_EQ(Control(kmdftest::kEcho, in, 6, out, sizeof out, &n), 0u);
  // Five letters and the terminator: the count is what the driver wrote, not the 16 bytes offered.
  EXPECT_EQ(n, 6u);
  EXPECT_STREQ(out, "hello");
  unsigned char b = 7, filled[5] = {};
  EXPECT_EQ(Control(kmdftest::kFill, &b, 1, filled, sizeof filled, &n), 0u);
  EXPECT_EQ(n, 5u);
  // The fill counts up from the input byte: 7 at index 0 gives 7 + 4 = 11 at index 4.
  EXPECT_EQ(filled[4], 11);
  // A buffer below the retrieved minimum: STATUS_BUFFER_TOO_SMALL, nothing written.
  unsigned char small[15];
  // The pattern makes a stray write visible in the loop below. At 15 bytes the buffer is one short
  // of the 16 that succeed afterwards.
  std::memset(small, 0x11, sizeof small);
  EXPECT_EQ(Control(kmdftest::kMinimum, nullptr, 0, small, sizeof small, &n),
            static_cast<uint32_t>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(n, 0u);
  for (unsigned char c : small) EXPECT_EQ(c, 0x11);
  unsigned char enough[16] = {};
  EXPECT_EQ(Control(kmdftest::kMinimum, nullptr, 0, enough, sizeof enough, &n), 0u);
  EXPECT_EQ(enough[15], 0xA5);
  // ERROR_INVALID_FUNCTION is the Win32 form of STATUS_INVALID_DEVICE_REQUEST, the usual answer to
  // a control code that is not supported.
  EXPECT_EQ(Control(0x222FFC, nullptr, 0, nullptr, 0),
            static_cast<uint32_t>(ERROR_INVALID_FUNCTION));
}

TEST_F(KmdfDriver, ParkedRequestIsFoundByIdAndCompleted) {
  struct Pending {
    // The callback stores error and returned before done, so whoever sees done set also sees the
    // other two. The pending request keeps a pointer to answer, so the struct must outlive it.
    std::atomic<bool> done{false};
    std::atomic<uint32_t> error{0}, returned{0};
    uint32_t answer = 0;
  } first, second;
  // Shared by both parked requests and never checked: the real count arrives in the callback.
  uint32_t n;
  auto park = [&](Pending* p) {
    return file_->IoControlOverlapped(kmdftest::kPark, nullptr, 0, &p->answer, 4, &n,
                                      [p](uint32_t e, uint32_t r) {
                                        p->error = e;
                                        p->returned = r;
                                        p->done = true;
                                      });
  };
  EXPECT_EQ(park(&first), static_cast<uint32_t>(ERROR_IO_PENDING));
  EXPECT_EQ(park(&second), static_cast<uint32_t>(ERROR_IO_PENDING));
  EXPECT_EQ(Parked(), 2u);
  // Ids count from 1 in order of arrival. Completing the second one first shows that the driver
  // searches the queue instead of taking its head.
  uint32_t id = 2;  // the second one
  EXPECT_EQ(Control(kmdftest::kCompleteParked, &id, 4, nullptr, 0), 0u);
  EXPECT_TRUE(second.done.load());
  EXPECT_FALSE(first.done.load());
  EXPECT_EQ(second.answer, 2u);
  EXPECT_EQ(second.returned.load(), 4u);
  EXPECT_EQ(Parked(), 1u);
  // The same id again: that request has left the queue, so the search ends without a match and the
  // driver refuses the parameter.
  EXPECT_EQ(Control(kmdftest::kCompleteParked, &id, 4, nullptr, 0),
            static_cast<uint32_t>(ERROR_INVALID_PARAMETER));

  // A cancelled request leaves its queue.
  file_->CancelPending();
  EXPECT_TRUE(first.done.load());
  // ERROR_OPERATION_ABORTED is the Win32 form of STATUS_CANCELLED.
  EXPECT_EQ(first.error.load(), static_cast<uint32_t>(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(Parked(), 0u);
}

TEST_F(KmdfDriver, FindingAnInjectedNotFoundRestartsTheScan) {
  uint32_t n, answer = 0;
  std::atomic<bool> done{false};
  EXPECT_EQ(file_->IoControlOverlapped(kmdftest::kPark, nullptr, 0, &answer, 4, &n,
                                       [&](uint32_t, uint32_t) { done = true; }),
            static_cast<uint32_t>(ERROR_IO_PENDING));
  // Stands for a request that disappears between being found and being retrieved, as a
  // cancellation can cause. The driver has to search again rather than report the failure, so the
  // control call below still succeeds.
  sim::FailCall("WdfIoQueueRetrieveFoundRequest", static_cast<uint32_t>(STATUS_NOT_FOUND), 1);
  uint32_t id = 1;
  EXPECT_EQ(Control(kmdftest::kCompleteParked, &id, 4, nullptr, 0), 0u);
  // Cleared before the test ends, so that the stop in TearDown runs without injected failures.
  sim::ClearFaults();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(answer, 1u);
}

TEST_F(KmdfDriver, SequentialQueueServesOneAtATime) {
  std::vector<std::thread> callers;
  std::atomic<int> ok{0};
  for (int i = 0; i < 3; ++i)
    callers.emplace_back([&] {
      sim::Clock::ThreadScope scope;
      uint32_t n;
      if (file_->IoControl(kmdftest::kSlow, nullptr, 0, nullptr, 0, &n) == 0) ok++;
    });
  {
    // join() is a plain wait that does not go through the simulated clock, so the scope surrounds
    // it while the callers, each in a ThreadScope, are being served.
    sim::Clock::BlockedScope blocked;
    for (auto& t : callers) t.join();
  }
  EXPECT_EQ(ok.load(), 3);
  kmdftest::Stats s = Stats();
  EXPECT_EQ(s.slow_served, 3u);
  // Three calls were sent from three threads, yet the driver never saw two of them in its handler
  // together.
  EXPECT_EQ(s.slow_max_concurrent, 1u);
}

TEST_F(KmdfDriver, TenSecondTimerRunsTenVirtualMinutes) {
  LARGE_INTEGER ten_minutes;
  // A negative value is a relative time in units of 100 ns: 600,500 ms times 10,000. The extra
  // half second puts the tick due at 600 s inside the wait and leaves the one at 610 s outside.
  ten_minutes.QuadPart = -(600LL * 1000 + 500) * 10000;
  KeDelayExecutionThread(KernelMode, FALSE, &ten_minutes);
  kmdftest::Stats s = Stats();
  EXPECT_EQ(s.timer_ticks, 60u);
  // One work item per tick: none was lost or queued twice.
  EXPECT_EQ(s.work_items, 60u);
}

TEST_F(KmdfDriver, D0ExitAndEntryRepeat) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(winkernel::SetDevicePower("kmdftest", PowerDeviceD3), STATUS_SUCCESS);
    EXPECT_EQ(winkernel::SetDevicePower("kmdftest", PowerDeviceD0), STATUS_SUCCESS);
  }
  kmdftest::Stats s = Stats();
  // The start itself enters D0 once, so three rounds make 1 + 3 = 4 entries but only 3 exits.
  // Preparation stays at 1, since a power change does not repeat it.
  EXPECT_EQ(s.d0_entries, 4u);
  EXPECT_EQ(s.d0_exits, 3u);
  EXPECT_EQ(s.prepared, 1u);
  // A request sent while the device is out of D0 waits in its power-managed queue.
  EXPECT_EQ(winkernel::SetDevicePower("kmdftest", PowerDeviceD3), STATUS_SUCCESS);
  std::atomic<bool> done{false};
  kmdftest::Stats later{};
  uint32_t n;
  EXPECT_EQ(file_->IoControlOverlapped(kmdftest::kStats, nullptr, 0, &later, sizeof later, &n,
                                       [&](uint32_t, uint32_t) { done = true; }),
            static_cast<uint32_t>(ERROR_IO_PENDING));
  EXPECT_FALSE(done.load());
  EXPECT_EQ(winkernel::SetDevicePower("kmdftest", PowerDeviceD0), STATUS_SUCCESS);
  EXPECT_TRUE(done.load());
  // The fifth entry is already counted, so the answer was made after the return to D0 and not when
  // the request was sent.
  EXPECT_EQ(later.d0_entries, 5u);
}

TEST_F(KmdfDriver, QueryStopIsRefusedUnderAStaticStop) {
  uint32_t not_stoppable = 1, stoppable = 0;
  // A value of 1 makes the device not stoppable and 0 lifts that again. Both the stop query and
  // the remove query have to respect it.
  EXPECT_EQ(Control(kmdftest::kStaticStop, &not_stoppable, 4, nullptr, 0), 0u);
  EXPECT_EQ(winkernel::QueryStopDevice("kmdftest"), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(winkernel::QueryRemoveDevice("kmdftest", true), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(Control(kmdftest::kStaticStop, &stoppable, 4, nullptr, 0), 0u);
  EXPECT_EQ(winkernel::QueryStopDevice("kmdftest"), STATUS_SUCCESS);
}

TEST_F(KmdfDriver, UnloadLeavesNoPool) {
  std::string image = kerneltest::ImagePath("kmdftest.sys");
  EXPECT_EQ(winkernel::OutstandingPool(image).size(), 1u);  // held while in D0
  file_.reset();
  EXPECT_EQ(kerneltest::StopService("kmdftest"), 0u);
  EXPECT_TRUE(winkernel::OutstandingPool(image).empty());
  std::shared_ptr<sim::DeviceFile> again;
  sim::DeviceOpenRequest request;
  request.name = u"\\\\.\\KmdfTest";
  // The device name went away with the driver, so opening it finds nothing.
  EXPECT_EQ(sim::Devices().Open(request, &again), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
}

// A stop while a file is open and requests wait in a manual queue: the removal purges them
// through the queue's EvtIoCanceledOnQueue (which frees each one's pool), and the open file is
// stale: its requests fail without reaching the driver, and the service starts again.
TEST_F(KmdfDriver, StopWithAnOpenFileAndParkedRequests) {
  std::string image = kerneltest::ImagePath("kmdftest.sys");
  struct Pending {
    std::atomic<bool> done{false};
    std::atomic<uint32_t> error{0};
    uint32_t answer = 0;
  } control, read;
  uint32_t n;
  // Builds a completion callback that holds only a copy of the pointer, so it stays valid after
  // this lambda returns; the Pending object itself must live until the callback has run.
  auto finish = [](Pending* p) {
    return [p](uint32_t e, uint32_t) {
      p->error = e;
      p->done = true;
    };
  };
  ASSERT_EQ(file_->IoControlOverlapped(kmdftest::kPark, nullptr, 0, &control.answer, 4, &n,
                                       finish(&control)),
            static_cast<uint32_t>(ERROR_IO_PENDING));
  // A read is parked in the same queue as the control request, so the purge has to deal with both
  // kinds.
  ASSERT_EQ(file_->ReadOverlapped(&read.answer, 4, &n, finish(&read)),
            static_cast<uint32_t>(ERROR_IO_PENDING));
  EXPECT_EQ(Parked(), 2u);
  EXPECT_EQ(winkernel::OutstandingPool(image).size(), 3u);  // the D0 block and one per request

  EXPECT_EQ(kerneltest::StopService("kmdftest"), 0u);
  EXPECT_TRUE(control.done.load());
  EXPECT_TRUE(read.done.load());
  EXPECT_EQ(control.error.load(), static_cast<uint32_t>(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(read.error.load(), static_cast<uint32_t>(ERROR_OPERATION_ABORTED));
  EXPECT_TRUE(winkernel::OutstandingPool(image).empty());

  // STATUS_DELETE_PENDING: ERROR_ACCESS_DENIED.
  char buffer[8] = "stale";
  // The same echo succeeds on a fresh handle further down, so the refusal comes from the stale
  // file and not from the request.
  EXPECT_EQ(Control(kmdftest::kEcho, buffer, 6, buffer, sizeof buffer),
            static_cast<uint32_t>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(file_->Read(buffer, sizeof buffer, &n), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(file_->Write(buffer, 4, &n), static_cast<uint32_t>(ERROR_ACCESS_DENIED));

  // The service starts again while file_ still refers to the stopped instance; a leftover handle
  // must not block it.
  ASSERT_EQ(kerneltest::StartService("kmdftest"), 0u);
  std::shared_ptr<sim::DeviceFile> again;
  sim::DeviceOpenRequest request;
  request.name = u"\\\\.\\KmdfTest";
  request.account = sim::Account::kAdministrator;
  ASSERT_EQ(sim::Devices().Open(request, &again), 0u);
  char out[8] = {};
  EXPECT_EQ(again->IoControl(kmdftest::kEcho, buffer, 6, out, sizeof out, &n), 0u);
  EXPECT_STREQ(out, "stale");
  EXPECT_EQ(Control(kmdftest::kEcho, buffer, 6, out, sizeof out),
            static_cast<uint32_t>(ERROR_ACCESS_DENIED));  // the old file stays stale
  file_.reset();  // the old image's last reference
  // Dropping the stale file must leave the new instance and its open handle working.
  EXPECT_EQ(again->Write(buffer, 4, &n), 0u);
  EXPECT_EQ(n, 4u);
}

// Each framework driver reaches its own driver object, whichever was created last.
TEST_F(KmdfDriver, WdfGetDriverAnswersEachDriverItsOwn) {
  ASSERT_EQ(kerneltest::InstallKernelService("kmdfpeer.sys", "kmdfpeer"), 0u);
  ASSERT_EQ(kerneltest::StartService("kmdfpeer"), 0u);  // checks its own in DriverEntry
  // Starts at 0, so only a 1 written by the driver passes. The peer was created last, which would
  // expose a lookup that returns the newest driver.
  uint32_t own = 0;
  EXPECT_EQ(Control(kmdftest::kOwnDriver, nullptr, 0, &own, 4), 0u);
  EXPECT_EQ(own, 1u);
  // TearDown stops only kmdftest, so the peer has to be stopped here.
  EXPECT_EQ(kerneltest::StopService("kmdfpeer"), 0u);
}

// CancelIo ends only the requests that the calling thread made.
TEST_F(KmdfDriver, CancelEndsOnlyTheCallingThreadsRequests) {
  std::atomic<bool> mine{false}, theirs{false};
  uint32_t n, a = 0, b = 0;
  // This thread parks its request and is joined before the main thread parks one, which fixes the
  // ids: 1 for this thread, 2 for the main one. The request stays pending after its thread has
  // ended.
  std::thread other([&] {
    sim::Clock::ThreadScope scope;
    uint32_t m;
    EXPECT_EQ(file_->IoControlOverlapped(kmdftest::kPark, nullptr, 0, &b, 4, &m,
                                         [&](uint32_t, uint32_t) { theirs = true; }),
              static_cast<uint32_t>(ERROR_IO_PENDING));
  });
  {
    sim::Clock::BlockedScope blocked;
    other.join();
  }
  EXPECT_EQ(file_->IoControlOverlapped(kmdftest::kPark, nullptr, 0, &a, 4, &n,
                                       [&](uint32_t, uint32_t) { mine = true; }),
            static_cast<uint32_t>(ERROR_IO_PENDING));
  file_->CancelPending();
  EXPECT_TRUE(mine.load());
  EXPECT_FALSE(theirs.load());
  EXPECT_EQ(Parked(), 1u);
  uint32_t id = 1;  // the other thread's
  // Completes the remaining request while b and theirs still exist, since its callback and output
  // buffer refer to them.
  EXPECT_EQ(Control(kmdftest::kCompleteParked, &id, 4, nullptr, 0), 0u);
  EXPECT_TRUE(theirs.load());
}

}  // namespace
