// Parallel flash: JEDEC autoselect, byte and page programming with the toggle bit, chip erase,
// and the command-verify command set.
#include <gtest/gtest.h>

#include "sim/hw/blocks/parallel_flash.h"
#include "sim/testing/flash_machine.h"

namespace {

using simtest::flash::FlashMachine;

// Drives the flash model through command writes and checks its answers on the machine clock.
// Unlock sends the two JEDEC unlock writes and then a command; PollsUntilDone watches the toggle
// bit and advances time between polls. Each test builds its own part, while the fixture's machine
// supplies the clock they share.
void Unlock(sim::ParallelFlashPart& part, uint8_t command) {
  part.Write8(0x5555, 0xAA);
  part.Write8(0x2AAA, 0x55);
  part.Write8(0x5555, command);
}

// Reads byte 0 twice until bit 6 stops toggling, as software polls.
int PollsUntilDone(sim::ParallelFlashPart& part, uint64_t step_us) {
  for (int polls = 0; polls < 100000; ++polls) {
    uint8_t a = part.Read8(0);
    uint8_t b = part.Read8(0);
    // No time passes between the two reads, so a difference in bit 6 comes from toggling. The
    // result is the number of time steps taken, or -1 when the limit of 100000 polls is reached.
    if (((a ^ b) & 0x40) == 0) return polls;
    FlashMachine::Advance(step_us);
  }
  return -1;
}

class ParallelFlash : public ::testing::Test {
 protected:
  FlashMachine machine_{"parallel"};
};

TEST_F(ParallelFlash, AutoselectAnswersTheIdAndResetReturnsToTheArray) {
  sim::ParallelFlashPart part({.size = 0x40000, .manufacturer = 0xBF, .device = 0xD6},
                              FlashMachine::Clock());
  part.Load(0, {0x12, 0x34});
  Unlock(part, 0x90);
  EXPECT_EQ(part.Read8(0), 0xBF);
  EXPECT_EQ(part.Read8(1), 0xD6);
  Unlock(part, 0xF0);
  EXPECT_EQ(part.Read8(0), 0x12);
  EXPECT_EQ(part.Read8(1), 0x34);
  // A broken sequence is no command.
  part.Write8(0x5555, 0xAA);
  // The second unlock write goes to the wrong address, so the 0x90 that follows must not enter the
  // id mode.
  part.Write8(0x1234, 0x55);
  part.Write8(0x5555, 0x90);
  EXPECT_EQ(part.Read8(0), 0x12);
}

TEST_F(ParallelFlash, ByteProgramTogglesWhileBusyAndOnlyClearsBits) {
  sim::ParallelFlashPart part({.family = sim::ParallelFlashFamily::kJedecByte},
                              FlashMachine::Clock());
  Unlock(part, 0xA0);
  part.Write8(0x100, 0xF0);
  EXPECT_TRUE(part.Busy());
  uint8_t a = part.Read8(0x100);
  uint8_t b = part.Read8(0x100);
  EXPECT_EQ((a ^ b) & 0x40, 0x40) << "toggle bit";
  part.Write8(0x101, 0x00);  // ignored while busy
  // The part still toggles at 0 and 10 us and is steady at 20 us, which gives 2.
  EXPECT_EQ(PollsUntilDone(part, 10), 2);
  EXPECT_EQ(part.Read8(0x100), 0xF0);
  EXPECT_EQ(part.Read8(0x101), 0xFF);
  Unlock(part, 0xA0);
  part.Write8(0x100, 0x0F);
  EXPECT_GE(PollsUntilDone(part, 10), 0);
  // Programming can clear bits but not set them: 0xF0 & 0x0F is 0x00.
  EXPECT_EQ(part.Read8(0x100), 0x00);
  // The write ignored while busy is not counted as a command.
  EXPECT_EQ(part.Stats().program_commands, 2u);
}

TEST_F(ParallelFlash, ChipEraseNeedsBothUnlockSequences) {
  sim::ParallelFlashPart part({.size = 0x8000}, FlashMachine::Clock());
  part.Load(0, std::vector<uint8_t>(0x8000, 0x00));
  // 0x80 arms the erase and 0x10 starts it, each after its own unlock writes.
  Unlock(part, 0x80);
  Unlock(part, 0x10);
  EXPECT_EQ(part.Stats().chip_erases, 1u);
  // At 1000 us a step, 90 polls mean the erase lasts at least about 90 ms.
  EXPECT_GE(PollsUntilDone(part, 1000), 90);
  for (uint8_t byte : part.Contents()) ASSERT_EQ(byte, 0xFF);
  // 0x10 without the erase set-up does nothing.
  part.Load(0, {0x00});
  Unlock(part, 0x10);
  EXPECT_EQ(part.Read8(0), 0x00);
}

TEST_F(ParallelFlash, PageProgramLoadsOnePageAndProgramsAtTheFirstRead) {
  sim::ParallelFlashPart part({.family = sim::ParallelFlashFamily::kJedecPage, .page_size = 64},
                              FlashMachine::Clock());
  // The page starts as zeros, so reading back nonzero values proves that this family replaces
  // bytes instead of only clearing bits.
  part.Load(0x40, std::vector<uint8_t>(64, 0x00));
  Unlock(part, 0xA0);
  for (uint32_t i = 0; i < 64; ++i) part.Write8(0x40 + i, static_cast<uint8_t>(i));
  EXPECT_FALSE(part.Busy()) << "still loading";
  // The first read inside PollsUntilDone ends the loading and starts the programming, so at least
  // one poll finds the part busy.
  EXPECT_GT(PollsUntilDone(part, 100), 0);
  for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(part.Read8(0x40 + i), i) << "bytes are replaced";
  EXPECT_EQ(part.Stats().program_commands, 1u);
  EXPECT_EQ(part.Stats().bytes_programmed, 64u);
}

TEST_F(ParallelFlash, CommandVerifySetProgramsVerifiesAndErases) {
  sim::ParallelFlashPart part(
      {.family = sim::ParallelFlashFamily::kCommandVerify, .manufacturer = 0x89, .device = 0xB4},
      FlashMachine::Clock());
  // The JEDEC identification sequence reaches the id mode through command 0x90.
  Unlock(part, 0x90);
  EXPECT_EQ(part.Read8(0), 0x89);
  EXPECT_EQ(part.Read8(1), 0xB4);
  Unlock(part, 0xF0);
  // 0x40 sets up programming and the next write carries the address and data. After the wait, 0xC0
  // switches to verify, where a read returns the programmed byte.
  part.Write8(0, 0x40);
  part.Write8(0x20, 0x5A);
  FlashMachine::Advance(20);
  part.Write8(0, 0xC0);
  EXPECT_EQ(part.Read8(0x20), 0x5A);
  // Erase takes 0x20 twice, the second write confirming the first. The later 0xA0 goes to the
  // address to be verified.
  part.Write8(0, 0x20);
  part.Write8(0, 0x20);
  EXPECT_TRUE(part.Busy());
  FlashMachine::Advance(10000);
  part.Write8(0x20, 0xA0);
  EXPECT_EQ(part.Read8(0x20), 0xFF);

  // With erase_works off, the same sequence and wait leave the old 0x00 in place, as software that
  // verifies an erase would see it.
  sim::ParallelFlashPart stubborn(
      {.family = sim::ParallelFlashFamily::kCommandVerify, .erase_works = false},
      FlashMachine::Clock());
  stubborn.Load(0, {0x00});
  stubborn.Write8(0, 0x20);
  stubborn.Write8(0, 0x20);
  FlashMachine::Advance(10000);
  EXPECT_EQ(stubborn.Read8(0), 0x00);
}

TEST_F(ParallelFlash, StuckBusyTogglesForever) {
  sim::ParallelFlashPart part({}, FlashMachine::Clock());
  part.SetStuckBusy(true);
  // The poll limit ends the loop even though the clock moves on by 100 ms a step.
  EXPECT_EQ(PollsUntilDone(part, 100000), -1);
}

TEST_F(ParallelFlash, WindowAccessesReachTheByteLanes) {
  sim::ParallelFlashPart part({}, FlashMachine::Clock());
  part.Load(0x10, {0x01, 0x02, 0x03, 0x04});
  sim::MmioHandler& window = part;
  // The lowest address supplies the lowest byte, so 01 02 03 04 reads as 0x04030201.
  EXPECT_EQ(window.Read(0x10, 4), 0x04030201u);
}

}  // namespace
