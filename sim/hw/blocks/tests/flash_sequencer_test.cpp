// Hardware flash sequencer: read and write commands with byte counts, sector and device erase,
// completion bits on the machine clock, rejected commands.
#include <gtest/gtest.h>

#include <memory>

#include "sim/hw/blocks/flash_sequencer.h"
#include "sim/testing/flash_machine.h"

namespace {

using simtest::flash::FlashMachine;
using Seq = sim::FlashSequencer;

// Runs the sequencer through its three registers as a driver would, with a serial flash part
// behind it. Issue sets the count and command, Wait polls the control register while moving the
// clock 1 us at a time, and data passes through one dword register. The tests then check the flash
// contents and the command counters.
constexpr uint32_t kControl = 0x12048;
constexpr uint32_t kData = 0x1204C;
constexpr uint32_t kCount = 0x12050;

class Sequencer : public ::testing::Test {
 protected:
  // Members are built in the order they are declared: the machine before the clock is used, and
  // the part before the sequencer that refers to it.
  Sequencer()
      : part_({.size = 0x20000}, FlashMachine::Clock()),
        sequencer_(part_, {}, {}, FlashMachine::Clock()),
        regs_(sequencer_.Registers()) {}

  uint32_t Control() { return static_cast<uint32_t>(regs_.Read(kControl, 4)); }
  // Polls as software does, 1 us apart; the number of polls until done.
  int Wait() {
    for (int polls = 0; polls < 10000000; ++polls) {
      uint32_t value = Control();
      // Both bits are compared at once, so done counts only when busy is clear.
      if ((value & (Seq::kDone | Seq::kBusy)) == Seq::kDone) return polls;
      FlashMachine::Advance(1);
    }
    return -1;
  }
  bool Issue(uint32_t command, uint32_t address, uint32_t count) {
    // The count goes first because the control write starts the command.
    regs_.Write(kCount, 4, count);
    regs_.Write(kControl, 4, command | address);
    return (Control() & Seq::kAccepted) != 0;
  }

  FlashMachine machine_{"sequencer"};
  sim::SerialFlashPart part_;
  sim::FlashSequencer sequencer_;
  sim::RegisterFile& regs_;
};

TEST_F(Sequencer, ReadsDwordsOfTheByteCount) {
  part_.Load(0x100, {1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(Wait(), 0) << "idle reads done";
  ASSERT_TRUE(Issue(0x0000000, 0x100, 8));
  EXPECT_EQ(Control() & Seq::kBusy, Seq::kBusy);
  EXPECT_EQ(Wait(), 1);
  // The byte at the lowest address comes out in the low byte of the dword.
  EXPECT_EQ(regs_.Read(kData, 4), 0x04030201u);
  EXPECT_EQ(Control() & Seq::kFinished, 0u) << "one dword still to come";
  Wait();
  EXPECT_EQ(regs_.Read(kData, 4), 0x08070605u);
  EXPECT_EQ(Control() & (Seq::kDone | Seq::kFinished), Seq::kDone | Seq::kFinished);
}

TEST_F(Sequencer, WritesProgramTheCountedBytesOnly) {
  // Six bytes take one full dword and half of a second one.
  ASSERT_TRUE(Issue(0x1000000, 0x200, 6));
  EXPECT_EQ(Wait(), 0) << "ready for data at once";
  regs_.Write(kData, 4, 0x44332211);
  EXPECT_EQ(Control() & Seq::kBusy, Seq::kBusy);
  regs_.Write(kData, 4, 0x88776655);  // while busy: dropped
  // The first dword keeps the part busy for 20 polls of 1 us. The dropped write does not use up
  // the count, so the same value is sent again below.
  EXPECT_EQ(Wait(), 20);
  regs_.Write(kData, 4, 0x88776655);
  Wait();
  std::vector<uint8_t> contents = part_.Contents();
  // Of 0x88776655 only 0x55 and 0x66 are programmed; the last two bytes stay erased.
  EXPECT_EQ(std::vector<uint8_t>(contents.begin() + 0x200, contents.begin() + 0x208),
            (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xFF, 0xFF}));
  EXPECT_EQ(sequencer_.RejectedCommands(), 1u);
  EXPECT_NE(Control() & Seq::kFinished, 0u);
}

TEST_F(Sequencer, SectorEraseTakesItsTimeAndCommandsWhileBusyAreRejected) {
  part_.Fill(0x00);
  // 0x1F80 lies inside a sector, and the erase covers that whole sector, 0x1000 to 0x1FFF. The
  // bytes on either side must keep their 0x00.
  ASSERT_TRUE(Issue(0x2000000, 0x1F80, 0));
  EXPECT_FALSE(Issue(0x0000000, 0, 4)) << "busy";
  // The refused read does not disturb the erase, which takes 45000 polls of 1 us, or 45 ms.
  EXPECT_EQ(Wait(), 45000);
  std::vector<uint8_t> contents = part_.Contents();
  EXPECT_EQ(contents[0xFFF], 0x00);
  EXPECT_EQ(contents[0x1000], 0xFF);
  EXPECT_EQ(contents[0x1FFF], 0xFF);
  EXPECT_EQ(contents[0x2000], 0x00);
  ASSERT_TRUE(Issue(0x3000000, 0, 0));
  Wait();
  for (uint8_t byte : part_.Contents()) ASSERT_EQ(byte, 0xFF);
  // The index is the command number from bit 24 up: 2 for sector erase, 3 for device erase.
  EXPECT_EQ(sequencer_.Commands(2), 1u);
  EXPECT_EQ(sequencer_.Commands(3), 1u);
}

TEST_F(Sequencer, UnknownCommandsAndStuckBusyAreRefused) {
  EXPECT_FALSE(Issue(0x5000000, 0, 4));
  regs_.Write(kCount, 4, 0x1FFF);
  EXPECT_EQ(regs_.Read(kCount, 4), 0xFFFu) << "a 12-bit count";
  sequencer_.SetStuckBusy(true);
  EXPECT_FALSE(Issue(0x0000000, 0, 4));
  EXPECT_EQ(Control() & (Seq::kBusy | Seq::kDone), Seq::kBusy);
  // One rejection is the unknown command, the other the read issued while stuck busy.
  EXPECT_EQ(sequencer_.RejectedCommands(), 2u);
}

}  // namespace
