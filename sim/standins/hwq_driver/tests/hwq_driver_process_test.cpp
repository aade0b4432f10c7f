// The driver's open count and in-use marks belong to the machine: every process that uses the
// driver sees those of the others, and those of a process that has ended no longer count.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "sim/machine/programs.h"
#include "sim/testing/hwq_driver_machine.h"

using namespace simtest::hwqdrv;

namespace {

// Every test starts with the driver running and one handle already open in the test process, so
// the open count is 1 before a client starts and 2 while it holds its handle. Two files pace the
// client: it writes the ready file once it has asked for the mark, then keeps its handle until the
// go file exists.
class DriverProcesses : public ::testing::Test {
 protected:
  DriverProcesses()
      : m_("proc" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    ready_ = m_.dir() + "/client.ready";
    go_ = m_.dir() + "/client.go";
    EXPECT_EQ(m_.StartDriver(), 0u);
    EXPECT_EQ(m_.driver().Open(), 0u);
  }
  ~DriverProcesses() override { m_.driver().Close(); }

  pid_t StartClient(const sim::PciLocation& at) {
    char address[16];
    std::snprintf(address, sizeof address, "%x",
                  HwqMakePciAddress(at.segment, at.bus, at.device, at.function));
    sim::ProgramStart start;
    start.host_path = std::string(TEST_PROGRAM_DIR) + "/hwqdrv_client";
    start.windows_path = "C:\\Tools\\hwqdrv_client.exe";
    start.command_line = "hwqdrv_client " + ready_ + " " + go_ + " " + address;
    return sim::StartProgram(start);
  }
  // What the client wrote once it holds the driver and the mark (a whole line); empty when it
  // ended first.
  std::string WaitReady(pid_t pid) {
    // Up to 30000 tries with a 1 ms sleep, so at least 30 seconds. The newline ends the client's
    // output, so text without it is still being written and is read again.
    for (int i = 0; i < 30000; ++i) {
      std::ifstream in(ready_);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!text.empty() && text.back() == '\n') return text.substr(0, text.size() - 1);
      int status = 0;
      // This also reaps the client, so a later Finish on the same pid would return -1.
      if (::waitpid(pid, &status, WNOHANG) == pid) return {};
      ::usleep(1000);
    }
    return {};
  }
  int Finish(pid_t pid) {
    // The client checks only that this file exists. The temporary stream closes before the
    // blocking wait below.
    std::ofstream(go_) << "go\n";
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  TestMachine m_;
  std::string ready_, go_;
};

TEST_F(DriverProcesses, OpenCountAndInUseMarksAreSharedBetweenProcesses) {
  sim::HwqDriver& d = m_.driver();
  EXPECT_EQ(d.OpenCount(), 1u);
  pid_t child = StartClient(kNic);
  ASSERT_GT(child, 0);
  EXPECT_EQ(WaitReady(child), "2 1") << "the client sees both handles and gets the mark";

  EXPECT_EQ(d.OpenCount(), 2u);
  EXPECT_TRUE(d.InUse(kNic));
  EXPECT_FALSE(d.InUse(kOtherNic));
  Request<HWQ_DRIVER_IN_USE_PAYLOAD> mark(IOCTL_HWQ_DRIVER_REQUEST, HWQ_DRIVER_MARK_IN_USE);
  mark.p().Location = LocationOf(kNic);
  mark.p().InUse = 1;
  EXPECT_EQ(mark.Send(d), 0u);
  EXPECT_EQ(mark.p().Answer, 0) << "the other process holds the adapter";

  // Exit code 0 also proves that the refused request above left the client's mark in place: the
  // client queries and clears it after the go file appears.
  EXPECT_EQ(Finish(child), 0);
  EXPECT_EQ(d.OpenCount(), 1u);
  EXPECT_FALSE(d.InUse(kNic));
}

TEST_F(DriverProcesses, AProcessThatEndsWithoutClosingNoLongerCounts) {
  sim::HwqDriver& d = m_.driver();
  pid_t child = StartClient(kNic);
  ASSERT_GT(child, 0);
  ASSERT_EQ(WaitReady(child), "2 1");
  ::kill(child, SIGKILL);
  int status = 0;
  // SIGKILL gives the client no chance to call CloseHandle; waiting here makes sure it is gone
  // before the count is read.
  ASSERT_EQ(::waitpid(child, &status, 0), child);

  EXPECT_EQ(d.OpenCount(), 1u);
  EXPECT_FALSE(d.InUse(kNic));
  Request<HWQ_DRIVER_IN_USE_PAYLOAD> mark(IOCTL_HWQ_DRIVER_REQUEST, HWQ_DRIVER_MARK_IN_USE);
  mark.p().Location = LocationOf(kNic);
  mark.p().InUse = 1;
  mark.Send(d);
  EXPECT_EQ(mark.p().Answer, 1);
}

TEST_F(DriverProcesses, AStoppedDriverCannotBeOpenedByAnotherProcess) {
  m_.driver().Stop();
  pid_t child = StartClient(kNic);
  ASSERT_GT(child, 0);
  int status = 0;
  // The client exits with 3 before it writes a ready file, so the test waits for the process
  // itself.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
}

}  // namespace
