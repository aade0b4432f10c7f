// The gigabit shared code's EERD word reads (the thermal service's road), the checksum check and
// update, the NVM reload, the station address and the default NVM operations.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gigabit_nvm_rig.h"
#include "../shared/sorvel_osdep.h"

namespace gbnvm {
namespace {

using sim::LoggedRead;
using sim::LoggedWrite;
using ::testing::ElementsAre;

// Checks the shared code's NVM paths against the rig's register and EEPROM models: word reads
// through EERD, the checksum, the reload, the station address and the default operation table.
// Every test starts from a zeroed 64-word image with reads going through the EERD registers and
// writes landing straight in the image. A test prepares its words or registers, calls the shared
// code, then compares the status, the data, the debug lines, the register log or the elapsed rig
// time. The log is off after SetUp, so a test that compares accesses turns it on first.
class GigabitNvmWordsTest : public NvmTest {};

// ---- EERD --------------------------------------------------------------------------------------

TEST_F(GigabitNvmWordsTest, EerdReadsTheLastWordsOfTheNvmOneCommandEach) {
  // 0x3E and 0x3F are the last two addresses of the 64-word image, so this read ends exactly at
  // the limit and must still be accepted.
  eeprom.words[0x3E] = 0x1234;
  eeprom.words[0x3F] = 0xBEEF;
  regs().EnableLog(true);
  uint16_t words[2] = {};
  // The command is the address shifted left by two with the start bit: 0x3E gives 0xF8 | 1 = 0xF9.
  // When done, bit 1 replaces the start bit and the data fills the upper half, hence 0x1234'00FA.
  ASSERT_EQ(sorvel_read_nvm(hw(), 0x3E, 2, words), SORVEL_SUCCESS);
  EXPECT_THAT(words, ElementsAre(0x1234, 0xBEEF));
  // Each word: the command, polls until done (the second read sees it), the data read.
  EXPECT_THAT(
      regs().Log(),
      ElementsAre(LoggedWrite(gbreg::kEerd, 4, 0xF9), LoggedRead(gbreg::kEerd, 4, 0xF9),
                  LoggedRead(gbreg::kEerd, 4, 0x1234'00FA),
                  LoggedRead(gbreg::kEerd, 4, 0x1234'00FA), LoggedWrite(gbreg::kEerd, 4, 0xFD),
                  LoggedRead(gbreg::kEerd, 4, 0xFD), LoggedRead(gbreg::kEerd, 4, 0xBEEF'00FE),
                  LoggedRead(gbreg::kEerd, 4, 0xBEEF'00FE)));
}

TEST_F(GigabitNvmWordsTest, EerdCommandForWordSixteenIsAddressShiftedWithStart) {
  regs().EnableLog(true);
  uint16_t word = 0;
  ASSERT_EQ(sorvel_read_nvm_eerd(hw(), 0x10, 1, &word), SORVEL_SUCCESS);
  // 0x10 << 2 is 0x40, and the start bit makes it 0x41. Only the first access matters here, as the
  // polling is covered above.
  EXPECT_EQ(regs().Log().front(), LoggedWrite(gbreg::kEerd, 4, 0x41));
}

TEST_F(GigabitNvmWordsTest, EerdRefusesRangesOutsideTheNvmWithoutACommand) {
  struct Case {
    uint16_t offset, count;
  };
  regs().EnableLog(true);
  // With 64 words these are: a start inside that runs one word over, a start just past the end, an
  // empty read, and a count larger than the whole NVM.
  for (const Case c : {Case{0x3F, 2}, Case{0x40, 1}, Case{0, 0}, Case{0, 65}}) {
    SCOPED_TRACE(::testing::Message() << c.offset << " " << c.count);
    hwqtest::ClearDebugLines();
    // The buffer holds two words although one case asks for 65, so the bounds check has to come
    // before anything is stored.
    uint16_t words[2] = {0x5555, 0x5555};
    EXPECT_EQ(sorvel_read_nvm_eerd(hw(), c.offset, c.count, words), SORVEL_ERR_NVM);
    EXPECT_TRUE(hwqtest::Printed("sorvel_read_nvm_eerd: nvm parameter(s) out of bounds\n"));
    EXPECT_THAT(words, ElementsAre(0x5555, 0x5555));
  }
  EXPECT_TRUE(regs().Log().empty());
}

TEST_F(GigabitNvmWordsTest, EerdThatNeverFinishesKeepsTheWordsBeforeAndFailsAfterHalfASecond) {
  eeprom.words[4] = 0x4444;
  eeprom.words[5] = 0x5555;
  // Words 4 and 5 complete and the command for word 6 hangs, so the failure falls in the middle of
  // the four-word read.
  nvm_access.StickReadsFrom(6);
  uint16_t words[4] = {0, 0, 0x9999, 0x9999};
  // The expected time is 2 * 5 + 100000 * 5 = 500010 us. It has room for one timeout only, which
  // shows that word 7 is not tried after word 6 fails.
  const uint64_t start = NowUs();
  EXPECT_EQ(sorvel_read_nvm(hw(), 4, 4, words), SORVEL_ERR_NVM);
  // The two good words took one wait each before their second poll.
  EXPECT_EQ(NowUs() - start, 2u * 5 + 100000u * 5);
  EXPECT_THAT(words, ElementsAre(0x4444, 0x5555, 0x9999, 0x9999));
  EXPECT_TRUE(hwqtest::Printed("sorvel_read_nvm_eerd: NVM read error: -1\n"));
}

TEST_F(GigabitNvmWordsTest, EewrPollSeesTheDoneBitOrTimesOut) {
  // Passing true makes the poll watch EEWR instead of EERD. With the done bit already set the
  // first look succeeds, so no time may pass.
  regs().Poke(gbreg::kEewr, gbreg::kEerdDone);
  uint64_t start = NowUs();
  EXPECT_EQ(sorvel_poll_eerd_eewr_done(hw(), true), SORVEL_SUCCESS);
  EXPECT_EQ(NowUs(), start);

  regs().Poke(gbreg::kEewr, 0);
  start = NowUs();
  hwqtest::ClearDebugLines();
  EXPECT_EQ(sorvel_poll_eerd_eewr_done(hw(), true), SORVEL_ERR_NVM);
  EXPECT_EQ(NowUs() - start, 100000u * 5);
  EXPECT_FALSE(hwqtest::Printed("sorvel_poll_eerd_eewr_done: ")) << "the poll reports nothing";
}

// ---- Checksum ----------------------------------------------------------------------------------

// Words 0x00-0x3F of an image whose checksum word makes them sum to `sum`.
void FillImage(std::vector<uint16_t>& words, uint16_t sum) {
  // The sum is kept in 16 bits and wraps. Words 0x00-0x3E add up to 0xAA5A, so a target of 0xBABA
  // puts 0xBABA - 0xAA5A = 0x1060 into word 0x3F.
  uint16_t partial = 0;
  for (uint16_t i = 0; i < 0x3F; ++i) {
    words[i] = static_cast<uint16_t>(i * 0x0101 + 7);
    partial = static_cast<uint16_t>(partial + words[i]);
  }
  words[0x3F] = static_cast<uint16_t>(sum - partial);
}

TEST_F(GigabitNvmWordsTest, ChecksumValidatesOnlyTheMagicSum) {
  FillImage(eeprom.words, 0xBABA);
  EXPECT_EQ(sorvel_validate_nvm_checksum_generic(hw()), SORVEL_SUCCESS);
  // One above the magic sum: just the checksum word changes, from 0x1060 to 0x1061, and that must
  // be enough to fail.
  FillImage(eeprom.words, 0xBABB);
  EXPECT_EQ(sorvel_validate_nvm_checksum_generic(hw()), SORVEL_ERR_NVM);
  EXPECT_TRUE(hwqtest::Printed("sorvel_validate_nvm_checksum_generic: NVM Checksum Invalid\n"));
}

TEST_F(GigabitNvmWordsTest, ChecksumReadFailureIsPassedOn) {
  FillImage(eeprom.words, 0xBABA);
  // With no read operation sorvel_read_nvm answers SORVEL_ERR_CONFIG. That differs from the
  // SORVEL_ERR_NVM of a bad sum, so the test can tell a passed-on error from a failed comparison.
  hw()->nvm.ops.read = nullptr;
  EXPECT_EQ(sorvel_validate_nvm_checksum_generic(hw()), SORVEL_ERR_CONFIG);
  EXPECT_TRUE(hwqtest::Printed("sorvel_validate_nvm_checksum_generic: NVM Read Error\n"));
  hwqtest::ClearDebugLines();
  EXPECT_EQ(sorvel_update_nvm_checksum_generic(hw()), SORVEL_ERR_CONFIG);
  EXPECT_TRUE(hwqtest::Printed(
      "sorvel_update_nvm_checksum_generic: NVM Read Error while updating checksum.\n"));
}

TEST_F(GigabitNvmWordsTest, ChecksumUpdateWritesTheComplementIntoWord3F) {
  // Words 0x00-0x3E summing to 0xBABB need 0xFFFF.
  eeprom.words[0] = 0xBABB;
  // A stale checksum must not enter the new sum. The other words are zero, so the result is 0xBABA
  // - 0xBABB, which wraps to 0xFFFF.
  eeprom.words[0x3F] = 0x1234;
  ASSERT_EQ(sorvel_update_nvm_checksum_generic(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(eeprom.words[0x3F], 0xFFFF);
  EXPECT_EQ(sorvel_validate_nvm_checksum_generic(hw()), SORVEL_SUCCESS);

  // The write slot tests this budget before storing, so zero refuses the very next write, the one
  // for the checksum word.
  nvm_writes_before_failure = 0;
  EXPECT_EQ(sorvel_update_nvm_checksum_generic(hw()), SORVEL_ERR_NVM);
  EXPECT_TRUE(hwqtest::Printed(
      "sorvel_update_nvm_checksum_generic: NVM Write Error while updating checksum.\n"));
}

// ---- Reload and station address ----------------------------------------------------------------

TEST_F(GigabitNvmWordsTest, ReloadSetsTheEepromResetBitAndFlushes) {
  // The register starts with other bits set to prove a read-modify-write: 0x0001'0040 | 0x2000 is
  // 0x0001'2040. The status read after it is the flush.
  regs().Poke(gbreg::kCtrlExt, 0x0001'0040);
  regs().EnableLog(true);
  const uint64_t start = NowUs();
  sorvel_reload_nvm(hw());
  EXPECT_EQ(NowUs() - start, 10u);
  EXPECT_THAT(regs().Log(), ElementsAre(LoggedRead(gbreg::kCtrlExt, 4, 0x0001'0040),
                                        LoggedWrite(gbreg::kCtrlExt, 4, 0x0001'2040),
                                        LoggedRead(gbreg::kStatus, 4, 0)));
}

TEST_F(GigabitNvmWordsTest, StationAddressComesFromReceiveAddressZero) {
  // The address is taken low byte first, four bytes from the first register and two from the
  // second. The top bit of 0x80006655 lies outside those two bytes and must not show up in the
  // address.
  regs().Poke(0x5400, 0x44332211);
  regs().Poke(0x5404, 0x80006655);
  // The generic read stands in for an empty slot; a family's own read is called instead.
  ASSERT_EQ(sorvel_read_mac_addr(hw()), SORVEL_SUCCESS);
  EXPECT_THAT(hw()->mac.perm_addr, ElementsAre(0x11, 0x22, 0x33, 0x44, 0x55, 0x66));
  EXPECT_THAT(hw()->mac.addr, ElementsAre(0x11, 0x22, 0x33, 0x44, 0x55, 0x66));

  // Once the slot is filled its result is returned as it is, without falling back to the generic
  // read that has just succeeded.
  hw()->mac.ops.read_mac_addr = +[](sorvel_hw*) { return SORVEL_ERR_NVM; };
  EXPECT_EQ(sorvel_read_mac_addr(hw()), SORVEL_ERR_NVM);
}

TEST_F(GigabitNvmWordsTest, StationAddressOfTheOldestGenerationIsReadWhereItKeepsIt) {
  hw()->mac.type = sorvel_g101;
  // This generation keeps the address at 0x0040 and 0x0044, again low byte first: 0x0A0B0C0D
  // becomes 0D 0C 0B 0A.
  regs().Poke(0x0040, 0x0A0B0C0D);
  regs().Poke(0x0044, 0x0000'0E0F);
  ASSERT_EQ(sorvel_read_mac_addr_generic(hw()), SORVEL_SUCCESS);
  EXPECT_THAT(hw()->mac.perm_addr, ElementsAre(0x0D, 0x0C, 0x0B, 0x0A, 0x0F, 0x0E));
}

// ---- Default operations ------------------------------------------------------------------------

TEST_F(GigabitNvmWordsTest, DefaultNvmOperationsAreNullOrGeneric) {
  // A zeroed record of its own, because SetUp has already initialised and altered the rig's. Each
  // pointer found below must come from this one call.
  sorvel_hw record = {};
  auto marker = +[](sorvel_hw*, sorvel_protected_block*, uint16_t*, uint32_t, uint16_t*, uint32_t) {
    return SORVEL_SUCCESS;
  };
  // The slot gets a non-null marker beforehand, since in a zeroed record an untouched slot would
  // look the same as one set to null.
  record.nvm.ops.get_protected_blocks = marker;
  sorvel_init_nvm_ops_generic(&record);
  const sorvel_nvm_operations& ops = record.nvm.ops;
  EXPECT_EQ(ops.init_params, &sorvel_null_ops_generic);
  EXPECT_EQ(ops.acquire, &sorvel_null_ops_generic);
  EXPECT_EQ(ops.update, &sorvel_null_ops_generic);
  EXPECT_EQ(ops.validate, &sorvel_null_ops_generic);
  EXPECT_EQ(ops.read, &sorvel_null_read_nvm);
  EXPECT_EQ(ops.release, &sorvel_null_nvm_generic);
  EXPECT_EQ(ops.reload, &sorvel_reload_nvm_generic);
  EXPECT_EQ(ops.valid_led_default, &sorvel_null_led_default);
  EXPECT_EQ(ops.write, &sorvel_null_write_nvm);
  EXPECT_EQ(ops.get_protected_block_size, &sorvel_get_protected_block_size_generic);
  EXPECT_EQ(ops.read_protected_blocks, &sorvel_read_protected_blocks_generic);
  EXPECT_EQ(ops.write_protected_blocks, &sorvel_write_protected_blocks_generic);
  EXPECT_EQ(ops.get_protected_blocks, marker) << "left as it was";
  EXPECT_TRUE(hwqtest::Printed("Entering sorvel_init_nvm_ops_generic\n"));
}

}  // namespace
}  // namespace gbnvm
