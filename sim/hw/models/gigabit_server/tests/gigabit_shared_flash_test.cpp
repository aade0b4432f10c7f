// The shared-flash controller as software sees its registers: the shadow RAM's read and write
// commands, the commit that erases bank 0 only under the part's opcodes, the flash access
// register's grant and erase, and the window that programs only while writes are enabled.
#include <gtest/gtest.h>

#include <vector>

#include "sim/hw/models/gigabit_shared_flash.h"

namespace {

// Registers and bits as the hardware documents them.
constexpr uint32_t kEecd = 0x10, kEerd = 0x14, kFla = 0x1C, kEewr = 0x102C, kFlop = 0x103C;
constexpr uint32_t kStart = 0x1, kDone = 0x2;
constexpr uint32_t kWritesEnabled = 0x20, kCommit = 1u << 19;

class GigabitSharedFlashRegisters : public ::testing::Test {
 protected:
  GigabitSharedFlashRegisters() : f_(SmallPart(), [] { return uint64_t{0}; }) {}
  static sim::GigabitSharedFlashSetup SmallPart() {
    sim::GigabitSharedFlashSetup s;
    s.flash_size = 0x2000;
    s.opcodes = 0x12060;  // chip erase 0x60, sector erase 0x20, 4 KB sectors, flag 0
    return s;
  }
  uint32_t Read(uint32_t offset) { return static_cast<uint32_t>(f_.Registers().Read(offset, 4)); }
  void Write(uint32_t offset, uint32_t value) { f_.Registers().Write(offset, 4, value); }
  // A word command: start, then reads until done (bounded).
  uint32_t Command(uint32_t offset, uint32_t value) {
    Write(offset, value | kStart);
    for (int i = 0; i < 10; ++i) {
      const uint32_t now = Read(offset);
      if (now & kDone) return now;
    }
    ADD_FAILURE() << "command at " << std::hex << offset << " never done";
    return 0;
  }
  void WriteWord(uint32_t word, uint16_t value) {
    ASSERT_NE(Read(kEewr) & kDone, 0u) << "idle: done";
    Command(kEewr, uint32_t{value} << 16 | word << 2);
  }
  void Commit(uint32_t flop) {
    Write(kFlop, flop);
    Write(kEecd, Read(kEecd) | kCommit);
  }
  uint8_t Byte(uint32_t offset) { return f_.Part().Contents().at(offset); }

  sim::GigabitSharedFlashFunction f_;
};

TEST_F(GigabitSharedFlashRegisters, ResetShowsAFlashNvmUnlockedAndNotValid) {
  const uint32_t eecd = Read(kEecd);
  EXPECT_EQ(eecd & (3u << 15), 3u << 15) << "bits 15-16: flash";
  EXPECT_NE(eecd & (1u << 25), 0u);
  EXPECT_EQ(eecd & (1u << 8), 0u);
  EXPECT_EQ((eecd >> 11) & 0xF, 6u) << "128 << 6 = 8 KB";
  Write(kEecd, 0);
  EXPECT_EQ(Read(kEecd) & (3u << 15), 3u << 15) << "read-only";
  Write(kEecd, 0x40);
  EXPECT_NE(Read(kEecd) & 0x80, 0u) << "grant follows the request";
}

TEST_F(GigabitSharedFlashRegisters, ShadowRamWordsGoInThroughEewrAndOutThroughEerd) {
  WriteWord(0x11, 0x2000);
  WriteWord(2047, 0xBEEF);
  EXPECT_EQ(f_.ShadowWord(0x11), 0x2000);
  EXPECT_EQ(Command(kEerd, 2047 << 2) >> 16, 0xBEEFu);
  EXPECT_EQ(Command(kEerd, 5 << 2) >> 16, 0xFFFFu) << "unwritten words read erased";
}

TEST_F(GigabitSharedFlashRegisters, ACommitErasesBankZeroOnlyUnderThePartsOpcodes) {
  f_.Part().Load(0x46, {0x00});
  f_.Part().Load(0x1046, {0x00});
  WriteWord(0, 0x8888);
  // Another part's opcodes: the erase is ignored and the program can only clear bits.
  for (uint32_t flop : {0x5D7C7u, 0x4DB00u, 0x12020u, 0x52060u}) {
    Commit(flop);
    EXPECT_EQ(Byte(0x46), 0x00) << std::hex << flop;
  }
  EXPECT_EQ(f_.Commits(), 4u);
  EXPECT_EQ(f_.ErasingCommits(), 0u);
  EXPECT_EQ(Read(kEecd) & kCommit, 0u) << "the commit bit clears itself";
  // The part's own opcodes (bits 17 and 19-31 not compared).
  Commit(0xFFFB2060);
  EXPECT_EQ(f_.ErasingCommits(), 1u);
  EXPECT_EQ(Byte(0x46), 0xFF);
  EXPECT_EQ(Byte(0), 0x88);
  EXPECT_EQ(Byte(0x1046), 0x00) << "bank 1 is not the commit's";
}

TEST_F(GigabitSharedFlashRegisters, TheWindowProgramsWhileEnabledAndFlaErasesTheChip) {
  f_.Window().Write(0x10, 1, 0x5A);
  EXPECT_EQ(Byte(0x10), 0xFF) << "writes not enabled";
  Write(kEecd, Read(kEecd) | kWritesEnabled);
  f_.Window().Write(0x10, 1, 0x5A);
  EXPECT_EQ(f_.Window().Read(0x10, 1), 0x5Au);
  EXPECT_EQ(Read(kFla) & 0x8, 0x8u) << "data in pulled high: no part on the lines";
  Write(kFla, 0x10);
  EXPECT_EQ(Read(kFla) & 0x20, 0x20u) << "grant";
  Write(kFla, 0x80000000);
  EXPECT_EQ(Byte(0x10), 0xFF);
  EXPECT_EQ(Read(kFla) & 0xC0000000, 0u) << "erase done at once, not busy";
}

}  // namespace
