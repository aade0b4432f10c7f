// The machine's debugger output: texts written in batches arrive whole, in order, and in time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/machine/machine.h"
#include "sim/machine/outputs.h"
#include "sim/testing/machine_folder.h"

namespace {

// The log file as it is on disk, without asking this process to write what it holds.
std::string LogFile(const simtest::MachineFolder& folder) {
  std::ifstream in(folder.dir() + "/state/debug-output.log", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class DebugOutput : public ::testing::Test {
 protected:
  // Each test gets an opened machine folder and starts from cleared output, so the exact
  // comparisons below see only the test's own texts.
  void SetUp() override {
    folder_.Open("debug-output", simtest::MachineDescription());
    sim::ClearDebugOutput();
  }
  simtest::MachineFolder folder_;
};

TEST_F(DebugOutput, AQuietProcessesTextReachesTheFileOnItsOwn) {
  sim::AppendDebugOutput("quiet line\n");
  // Nothing else is written, read or flushed: the text must still arrive within moments.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  std::string on_disk = LogFile(folder_);
  // Polls the file itself, because asking for the output through the API could be what writes it.
  // The loop ends at the first content seen, or after three seconds with an empty text that fails
  // the comparison.
  while (on_disk.empty() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    on_disk = LogFile(folder_);
  }
  EXPECT_EQ(on_disk, "quiet line\n");
}

TEST_F(DebugOutput, ManyTextsAndOneLargerThanABatchArriveWholeInOrder) {
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    std::string line = "line " + std::to_string(i) + " of the trace\n";
    // Placed in the middle, so that lines come both before and after it: a large text that
    // overtook smaller ones still held would break the order.
    if (i == 1500) line = std::string(40000, 'x') + "\n";  // larger than any batch
    sim::AppendDebugOutput(line);
    expected += line;
  }
  // The read comes first: the file is then expected to hold all the text as well, with no waiting.
  EXPECT_EQ(sim::ReadDebugOutput(), expected);
  EXPECT_EQ(LogFile(folder_), expected);
}

TEST_F(DebugOutput, ThreadsWritingAtOnceKeepEachTextWhole) {
  constexpr int kThreads = 4;
  constexpr int kLines = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i)
        sim::AppendDebugOutput("thread " + std::to_string(t) + " line " + std::to_string(i) + "\n");
    });
  for (auto& thread : threads) thread.join();
  std::istringstream in(sim::ReadDebugOutput());
  // next[t] is the line number expected next from thread t. Lines of different threads may mix
  // freely, but each thread's own must count 0, 1, 2 and so on.
  std::vector<int> next(kThreads, 0);
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    int t = -1, i = -1;
    // A text torn apart by another thread's would not yield both numbers. The range check after it
    // also guards the index into `next`.
    ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &t, &i), 2) << line;
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    EXPECT_EQ(i, next[t]++) << "a thread's lines out of order";
    ++lines;
  }
  // 4 threads with 500 lines each make 2000; a lost line shows here even if the order held.
  EXPECT_EQ(lines, kThreads * kLines);
}

// The first text may not have reached the file when the clearing comes, so dropping the file's
// content alone would let it reappear later.
TEST_F(DebugOutput, ClearingDropsWhatTheProcessStillHeld) {
  sim::AppendDebugOutput("before the clearing\n");
  sim::ClearDebugOutput();
  sim::AppendDebugOutput("after\n");
  EXPECT_EQ(sim::ReadDebugOutput(), "after\n");
}

TEST_F(DebugOutput, TextsStayWithTheMachineTheyWereWrittenOn) {
  sim::AppendDebugOutput("for the first machine\n");
  simtest::MachineFolder second("debug-output-second", simtest::MachineDescription());
  sim::AppendDebugOutput("for the second machine\n");
  // The current machine is now the second, so the read returns its text alone. The first machine's
  // text is looked up in its own folder, where it must have arrived although nothing here asked
  // for it after the switch.
  EXPECT_EQ(sim::ReadDebugOutput(), "for the second machine\n");
  EXPECT_EQ(LogFile(folder_), "for the first machine\n");
}

}  // namespace
