// The flash controller's waits at their limits: a command polled up to 10,000,000 times for its
// busy bit, a write's status read up to 10,000,000 times for its end, and preparation for
// programming in up to 8 attempts of 10,000,000 polls for the controller's FIFO, each poll a
// microsecond's delay apart. The model finishes the wait on the last poll the limit allows, or
// one poll later. The cases run without the register log, the probe on the driver and the trace
// lines of each register access and request, which would hold tens of millions of entries; each
// is a suite of its own, so that they run side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hwq_services.h"
#include "qpair_card_rig.h"

namespace {

using namespace qpcard;

constexpr uint32_t kPolls = 10000000;
constexpr HWQ_STATUS kTimeout = 0xC86A0004;
constexpr HWQ_STATUS kFifoNotEmpty = 0xFFFFFFE7;  // -25

class QpFlashLimit : public QpCardTest {
 protected:
  // The card with one of its operations taking `complete_after` (or none), opened with its flash
  // described.
  HWQ_ADAPTER_HANDLE Open(const std::string& complete_after) {
    CardOptions options;
    options.complete_after = complete_after;
    UseCard(options);
    HWQ_ADAPTER_HANDLE handle = OpenOk(kFlash);
    for (unsigned f = 0; f < 2; ++f) Function(f).Registers().EnableLog(false);
    hwqtest::KernelDriver().SetObserver(nullptr);
    HwqSetDebugMask(HWQ_KROSK_TRACE_ERROR);  // the fatal errors' lines alone
    HwqSetDriverDebug(0);                     // nor a line of the driver's for each request
    Card().ClearFlashCommands();
    hwqtest::ClearDebugLines();
    return handle;
  }
  // The commands written from the first one with `opcode` on, each with the driver's delays since
  // the command before it; and the delays after the last.
  struct Step {
    uint32_t command;
    uint64_t delays_before;
  };
  std::vector<Step> StepsFrom(uint8_t opcode, uint64_t* delays_after) {
    const std::vector<uint32_t> commands = Card().FlashCommands();
    const std::vector<uint64_t> at = Card().FlashCommandDelays();
    std::vector<Step> steps;
    for (size_t i = 0; i < commands.size(); ++i) {
      if (steps.empty() && commands[i] >> 24 != opcode) continue;
      steps.push_back({commands[i], i == 0 ? at[i] : at[i] - at[i - 1]});
    }
    *delays_after = at.empty() ? 0 : Card().DriverDelays() - at.back();
    return steps;
  }
  // The steps after an image write's erase: after its sector erase and the status reads that wait
  // for it.
  std::vector<Step> StepsAfterErase(uint64_t* delays_after) {
    std::vector<Step> steps = StepsFrom(0xD8, delays_after);
    EXPECT_FALSE(steps.empty()) << "no sector erase";
    size_t first = steps.empty() ? 0 : 1;
    while (first < steps.size() && steps[first].command == 0x05000000) ++first;
    EXPECT_GT(first, 1u) << "no status read after the erase";
    return {steps.begin() + static_cast<long>(first), steps.end()};
  }
};

// A read command whose busy bit clears on poll 10,000,000 is read; one that clears a poll later
// times out with the fatal controller error, after 10,000,000 polls.
class QpFlashCommandLimit : public QpFlashLimit {};

TEST_F(QpFlashCommandLimit, ReadsOnTheLastPollAndTimesOutOnePollLater) {
  for (uint32_t polls : {kPolls, kPolls + 1}) {
    SCOPED_TRACE(polls);
    // The open reads the flash: the setting takes effect after it.
    HWQ_ADAPTER_HANDLE handle = Open("");
    Card().SetCompleteAfter(sim::CompleteAfter{"flash", polls});
    Card().Flash().Load(0x40, {0x11, 0x22, 0x33, 0x44});
    uint32_t value = 0;
    const HWQ_STATUS status = HwqReadFlash32(handle, 0x40, &value);
    uint64_t after = 0;
    const std::vector<Step> steps = StepsFrom(0x0B, &after);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].command, 0x0B000040u);
    const int timeouts = hwqtest::TimesPrinted(
        "Flash command register busy timeout. Fatal flash controller error\n");
    if (polls == kPolls) {
      EXPECT_EQ(status, HWQ_SUCCESS);
      EXPECT_EQ(value, 0x44332211u);
      EXPECT_EQ(after, kPolls - 1) << "a delay after each busy poll";
      EXPECT_EQ(timeouts, 0);
    } else {
      EXPECT_EQ(status, kTimeout);
      EXPECT_EQ(after, kPolls);
      EXPECT_EQ(timeouts, 1);
    }
  }
}

// A bulk erase whose write-in-progress bit clears at the 10,000,000th status read is done; one
// that clears a read later times out with the fatal controller error, after 10,000,000 reads.
class QpFlashStatusLimit : public QpFlashLimit {};

TEST_F(QpFlashStatusLimit, ErasesOnTheLastStatusReadAndTimesOutOneReadLater) {
  for (uint32_t polls : {kPolls, kPolls + 1}) {
    SCOPED_TRACE(polls);
    HWQ_ADAPTER_HANDLE handle = Open("");
    Card().SetCompleteAfter(sim::CompleteAfter{"status", polls});
    const HWQ_STATUS status = HwqEraseFlashImage(handle);
    uint64_t after = 0;
    const std::vector<Step> steps = StepsFrom(0xC7, &after);
    ASSERT_FALSE(steps.empty());
    const auto reads = std::count_if(steps.begin(), steps.end(), [](const Step& step) {
      return step.command == 0x05000000;
    });
    EXPECT_EQ(reads + 1, static_cast<long>(steps.size())) << "status reads alone after the erase";
    const int timeouts =
        hwqtest::TimesPrinted("Flash command is in progress. Fatal flash controller error\n");
    if (polls == kPolls) {
      EXPECT_EQ(status, HWQ_SUCCESS);
      EXPECT_EQ(reads, static_cast<long>(kPolls));
      EXPECT_EQ(after, 0u) << "a delay after each read that found the write in progress";
      EXPECT_EQ(timeouts, 0);
    } else {
      EXPECT_EQ(status, kTimeout);
      EXPECT_EQ(reads, static_cast<long>(kPolls));
      EXPECT_EQ(after, 1u);
      EXPECT_EQ(timeouts, 1);
    }
    uint64_t delays = 0;
    for (size_t i = 1; i < steps.size(); ++i) delays += steps[i].delays_before;
    EXPECT_EQ(delays + after, uint64_t{kPolls} - (polls == kPolls ? 1 : 0));
  }
}

// The controller's FIFO ready on the last of the first attempt's 10,000,000 polls: programming
// goes on without unprotecting the flash.
class QpFlashFifoLimit : public QpFlashLimit {};

TEST_F(QpFlashFifoLimit, ReadyOnTheFirstAttemptsLastPoll) {
  HWQ_ADAPTER_HANDLE handle = Open("fifo " + std::to_string(kPolls));
  std::vector<uint8_t> image = {0xA1, 0xB2, 0xC3, 0xD4};
  ASSERT_EQ(HwqWriteFlashImage(handle, image.data(), 4, nullptr), HWQ_SUCCESS);
  uint64_t after = 0;
  const std::vector<Step> steps = StepsAfterErase(&after);
  // The dword's write enable, program and status read, the first after the FIFO's polls.
  std::vector<uint32_t> commands;
  for (const Step& step : steps) commands.push_back(step.command);
  EXPECT_EQ(commands, (std::vector<uint32_t>{0x06000000, 0x02000000, 0x05000000}));
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps[0].delays_before, kPolls - 1) << "the FIFO's polls, a delay after each";
  EXPECT_EQ(hwqtest::TimesPrinted("Fatal flash controller error"), 0);
  const std::vector<uint8_t> flash = Card().Flash().Contents();
  EXPECT_EQ(std::vector<uint8_t>(flash.begin(), flash.begin() + 4), image);
}

// A FIFO that is ready only a poll after each attempt's limit: eight attempts of 10,000,000 polls,
// each followed by write enable and write status, then "Flash FIFO is not empty" and -25; nothing
// is programmed.
class QpFlashPrepareAttempts : public QpFlashLimit {};

TEST_F(QpFlashPrepareAttempts, EightAttemptsThenTheFifoError) {
  HWQ_ADAPTER_HANDLE handle = Open("fifo " + std::to_string(kPolls + 1));
  std::vector<uint8_t> image = {0xA1, 0xB2, 0xC3, 0xD4};
  EXPECT_EQ(HwqWriteFlashImage(handle, image.data(), 4, nullptr), kFifoNotEmpty);
  uint64_t after = 0;
  const std::vector<Step> steps = StepsAfterErase(&after);
  std::vector<uint32_t> commands, expected;
  for (const Step& step : steps) commands.push_back(step.command);
  for (int attempt = 0; attempt < 8; ++attempt) {
    expected.push_back(0x06000000);
    expected.push_back(0x01000000);
  }
  EXPECT_EQ(commands, expected);
  for (size_t i = 0; i < steps.size(); ++i)
    EXPECT_EQ(steps[i].delays_before, i % 2 == 0 ? kPolls : 0u) << "command " << i;
  EXPECT_EQ(after, 0u);
  EXPECT_EQ(hwqtest::TimesPrinted("Flash FIFO is not empty. Fatal flash controller error\n"), 1);
  const std::vector<uint8_t> flash = Card().Flash().Contents();
  EXPECT_EQ(std::vector<uint8_t>(flash.begin(), flash.begin() + 4),
            (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
}

}  // namespace
