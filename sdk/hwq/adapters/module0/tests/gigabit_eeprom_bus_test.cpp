// The gigabit shared code's bit-banged EEPROM access: the request/grant handshake, SPI and
// Microwire reads and writes against serial EEPROM models on the EECD lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gigabit_nvm_rig.h"

namespace gbnvm {
namespace {

using ::testing::ElementsAre;

// Adds nothing to the shared fixture but a suite name. UseSpi takes the size in words, the address
// bits and optionally the write page in bytes; UseMicrowire takes the size in words and the
// address bits.
class GigabitEepromBusTest : public NvmTest {};

// ---- Request/grant -----------------------------------------------------------------------------

TEST_F(GigabitEepromBusTest, GrantArrivingWithinTheThousandthWaitIsTakenAndReleasedAgain) {
  // The grant shows on the 1000th read: 999 waits of 5 us.
  nvm_access.DelayGrant(999);
  // The first read comes before any wait, so a grant on read 1000 costs 999 waits, 4995 us. The
  // exact comparison also means that nothing else in the acquire may take time.
  const uint64_t start = NowUs();
  ASSERT_EQ(sorvel_acquire_nvm_generic(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(NowUs() - start, 999u * 5);
  EXPECT_NE(Eecd() & gbreg::kEecdReq, 0u);
  sorvel_release_nvm_generic(hw());
  EXPECT_EQ(Eecd() & gbreg::kEecdReq, 0u);
}

TEST_F(GigabitEepromBusTest, GrantSeenOnlyAfterTheThousandthWaitIsTooLate) {
  nvm_access.DelayGrant(1000);
  const uint64_t start = NowUs();
  EXPECT_EQ(sorvel_acquire_nvm_generic(hw()), SORVEL_ERR_NVM);
  // One more wait than in the test above: the last of the 1000 unsuccessful reads is also followed
  // by its 5 us.
  EXPECT_EQ(NowUs() - start, 1000u * 5);
  EXPECT_EQ(Eecd() & gbreg::kEecdReq, 0u) << "the request must be withdrawn";
  EXPECT_TRUE(hwqtest::Printed("sorvel_acquire_nvm_generic: Could not acquire NVM grant\n"));
}

TEST_F(GigabitEepromBusTest, InterfaceHeldByFirmwareFailsReadsWithoutTouchingTheBus) {
  UseSpi(128, 16);
  nvm_access.SetFirmwareHoldsInterface(true);
  // The marker value shows that a failed read leaves the caller's buffer as it was.
  uint16_t word = 0x1111;
  EXPECT_EQ(sorvel_read_nvm(hw(), 0, 1, &word), SORVEL_ERR_NVM);
  EXPECT_EQ(word, 0x1111);
  EXPECT_TRUE(eeprom.Commands().empty());
  EXPECT_EQ(Eecd() & gbreg::kEecdReq, 0u);
}

// ---- SPI ---------------------------------------------------------------------------------------

TEST_F(GigabitEepromBusTest, SpiReadReturnsTheWordsAsStoredAndReleasesTheBus) {
  UseSpi(256, 16);
  // Stepping by 3 gives each word its own value, so an address that is off by one shows in the
  // result.
  for (uint16_t i = 0; i < 256; ++i) eeprom.words[i] = static_cast<uint16_t>(0xA500 + i * 3);
  uint16_t words[4] = {};
  ASSERT_EQ(sorvel_read_nvm(hw(), 100, 4, words), SORVEL_SUCCESS);
  EXPECT_THAT(words, ElementsAre(0xA500 + 300, 0xA500 + 303, 0xA500 + 306, 0xA500 + 309));
  // A status read, then one read command at byte address 200.
  const std::vector<sim::SerialEepromCommand> commands = eeprom.Commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].opcode, gbreg::kSpiReadStatus);
  EXPECT_EQ(commands[1].opcode, gbreg::kSpiRead);
  EXPECT_EQ(commands[1].address, 200u);
  EXPECT_EQ(commands[1].data_bytes, 8u);
  // The request is gone but chip select stays high, which deselects an SPI part because its select
  // is active low. The Microwire read test expects both bits clear, as that select is active high.
  EXPECT_EQ(Eecd() & (gbreg::kEecdReq | gbreg::kEecdCs), gbreg::kEecdCs);
}

TEST_F(GigabitEepromBusTest, SpiPartsWithEightAddressBitsCarryTheNinthInTheOpcode) {
  // Word 130 is byte 260, or 0x104, which needs a ninth bit: opcode 0x03 becomes 0x0B. Word 10 is
  // byte 20 and keeps 0x03. If the bit were lost, the read would land on byte 4, word 2.
  UseSpi(256, 8);
  eeprom.words[10] = 0x1234;
  eeprom.words[130] = 0xBEEF;
  uint16_t word = 0;
  ASSERT_EQ(sorvel_read_nvm(hw(), 130, 1, &word), SORVEL_SUCCESS);
  EXPECT_EQ(word, 0xBEEF);
  ASSERT_EQ(sorvel_read_nvm(hw(), 10, 1, &word), SORVEL_SUCCESS);
  EXPECT_EQ(word, 0x1234);
  EXPECT_THAT(eeprom.Opcodes(), ElementsAre(0x05, 0x0B, 0x05, 0x03));

  uint16_t value = 0x5AA5;
  eeprom.ClearCommands();
  // Word 200 is byte 400, or 0x190, so the write opcode 0x02 turns into 0x0A in the same way.
  ASSERT_EQ(sorvel_write_nvm(hw(), 200, 1, &value), SORVEL_SUCCESS);
  EXPECT_THAT(eeprom.Opcodes(), ElementsAre(0x05, 0x06, 0x0A));
  EXPECT_EQ(eeprom.words[200], 0x5AA5);
}

// A serial EEPROM wraps around inside its page when a write runs past the end, so a crossing write
// must be cut in two. Each piece needs its own ready check (0x05), write enable (0x06) and write
// (0x02).
TEST_F(GigabitEepromBusTest, SpiWriteSplitsAtPageBoundaries) {
  struct Case {
    uint16_t first;
    std::vector<unsigned> opcodes;
    size_t delays;
  };
  const Case cases[] = {
      // Words 7-9 are bytes 14-19 of the first 32-byte page: one page command.
      {7, {0x05, 0x06, 0x02}, 1},
      // Word 15 ends its page; words 16-17 follow after a new acquire and write enable.
      {15, {0x05, 0x06, 0x02, 0x05, 0x06, 0x02}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    UseSpi(128, 16, 32);
    hwqtest::Driver().ClearRequests();
    uint16_t data[3] = {0x1111, 0x2222, 0x3333};
    ASSERT_EQ(sorvel_write_nvm(hw(), c.first, 3, data), SORVEL_SUCCESS);
    EXPECT_EQ(eeprom.Opcodes(), c.opcodes);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(eeprom.words[c.first + i], data[i]);
    // The words on either side of the three must stay zero, so neither a shifted nor an overlong
    // write passes.
    EXPECT_EQ(eeprom.words[c.first + 3], 0);
    EXPECT_EQ(eeprom.words[c.first - 1], 0);
    size_t ten_ms = 0;
    for (uint32_t ms : hwqtest::DelaysMs()) ten_ms += ms == 10 ? 1 : 0;
    EXPECT_EQ(ten_ms, c.delays) << "each page waits the write delay";
    EXPECT_EQ(Eecd() & gbreg::kEecdReq, 0u);
    eeprom.ClearCommands();
  }
}

TEST_F(GigabitEepromBusTest, SpiWriteWithoutPageSizeWritesEveryWordOnItsOwn) {
  // A page size of 0 gives no boundary to work with, so words 3 and 4 go out as two full sequences
  // although they are neighbours.
  UseSpi(64, 16, 0);
  uint16_t data[2] = {0xCAFE, 0xF00D};
  ASSERT_EQ(sorvel_write_nvm(hw(), 3, 2, data), SORVEL_SUCCESS);
  EXPECT_THAT(eeprom.Opcodes(), ElementsAre(0x05, 0x06, 0x02, 0x05, 0x06, 0x02));
  EXPECT_EQ(eeprom.words[3], 0xCAFE);
  EXPECT_EQ(eeprom.words[4], 0xF00D);
}

TEST_F(GigabitEepromBusTest, SpiPartBusyForAWhileIsWaitedFor) {
  UseSpi(64, 16);
  uint16_t first = 0x0102;
  // The busy count takes effect with the write cycle, and the write returns without waiting for it
  // to run out. The following read therefore pays: three busy status reads, a fourth that shows
  // ready, then the read command.
  eeprom.SetBusyReads(3);
  ASSERT_EQ(sorvel_write_nvm(hw(), 1, 1, &first), SORVEL_SUCCESS);
  eeprom.ClearCommands();
  uint16_t word = 0;
  ASSERT_EQ(sorvel_read_nvm(hw(), 1, 1, &word), SORVEL_SUCCESS);
  EXPECT_EQ(word, 0x0102);
  EXPECT_THAT(eeprom.Opcodes(), ElementsAre(0x05, 0x05, 0x05, 0x05, 0x03));
}

TEST_F(GigabitEepromBusTest, SpiPartBusyBeyondTheLimitFailsAndReleasesTheBus) {
  // Eight-byte pages hold four words, so six words need two pages. The 6000 busy reads exceed the
  // limit of 5000, and words 4 and 5 must remain zero.
  UseSpi(64, 16, 8);
  eeprom.SetBusyReads(6000);
  // The first page goes out; the part then stays busy through the second page's 5000 reads.
  uint16_t data[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(sorvel_write_nvm(hw(), 0, 6, data), SORVEL_ERR_NVM);
  EXPECT_THAT(std::vector<uint16_t>(eeprom.words.begin(), eeprom.words.begin() + 6),
              ElementsAre(1, 2, 3, 4, 0, 0));
  EXPECT_EQ(hwqtest::TimesPrinted("sorvel_ready_nvm_eeprom: SPI NVM Status error"), 1);
  EXPECT_EQ(Eecd() & gbreg::kEecdReq, 0u);
  size_t status_reads = 0;
  for (unsigned op : eeprom.Opcodes()) status_reads += op == 0x05 ? 1 : 0;
  // One status read finds the part ready before the first page; the other 5000 are the whole
  // allowance of the second.
  EXPECT_EQ(status_reads, 1u + 5000u);
}

// ---- Microwire ---------------------------------------------------------------------------------

TEST_F(GigabitEepromBusTest, MicrowireReadTakesOneCommandPerWord) {
  // Six address bits reach exactly 64 words, and reading 3 from 61 ends on the last one, so the
  // upper bound itself must be accepted.
  UseMicrowire(64, 6);
  for (uint16_t i = 0; i < 64; ++i) eeprom.words[i] = static_cast<uint16_t>(0x8001 + i * 0x111);
  uint16_t words[3] = {};
  ASSERT_EQ(sorvel_read_nvm(hw(), 61, 3, words), SORVEL_SUCCESS);
  EXPECT_THAT(words, ElementsAre(eeprom.words[61], eeprom.words[62], eeprom.words[63]));
  const std::vector<sim::SerialEepromCommand> commands = eeprom.Commands();
  ASSERT_EQ(commands.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(commands[i].opcode, gbreg::kMicrowireRead);
    EXPECT_EQ(commands[i].address, 61u + i);
  }
  EXPECT_EQ(Eecd() & (gbreg::kEecdReq | gbreg::kEecdCs), 0u);
}

TEST_F(GigabitEepromBusTest, MicrowireWriteIsFramedByEraseWriteEnableAndDisable) {
  UseMicrowire(64, 6);
  eeprom.SetBusyReads(3);
  uint16_t data[2] = {0x1357, 0x2468};
  const uint64_t start = NowUs();
  ASSERT_EQ(sorvel_write_nvm(hw(), 20, 2, data), SORVEL_SUCCESS);
  EXPECT_EQ(eeprom.words[20], 0x1357);
  EXPECT_EQ(eeprom.words[21], 0x2468);
  // Opcodes belong to the bus in use: 0x05 is a Microwire write here but a status read in the SPI
  // tests. The enable (0x13) and disable (0x10) appear once around both words, not once per word.
  EXPECT_THAT(eeprom.Opcodes(), ElementsAre(0x13, 0x05, 0x05, 0x10));
  const std::vector<sim::SerialEepromCommand> commands = eeprom.Commands();
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_EQ(commands[1].address, 20u);
  EXPECT_EQ(commands[2].address, 21u);
  EXPECT_GE(NowUs() - start, 2u * 3 * 50) << "three busy polls of 50 us per word";
  // A write after the disable is ignored by the part.
  EXPECT_EQ(Eecd() & gbreg::kEecdReq, 0u);
}

TEST_F(GigabitEepromBusTest, MicrowireWriteDoneOnTheTwoHundredthPollIsTakenAndOneLaterIsNot) {
  struct Case {
    unsigned busy_reads;  // EECD reads that still show the write cycle running
    int32_t result;
  };
  // The part is polled 200 times, 50 us apart: done on the 200th read is in time.
  const Case cases[] = {{199, SORVEL_SUCCESS}, {200, SORVEL_ERR_NVM}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.busy_reads);
    UseMicrowire(64, 6);
    eeprom.SetBusyReads(c.busy_reads);
    // Debug lines from the previous case are dropped, so the message check below concerns this
    // write alone.
    hwqtest::ClearDebugLines();
    uint16_t word = 0x4321;
    EXPECT_EQ(sorvel_write_nvm(hw(), 9, 1, &word), c.result);
    EXPECT_EQ(eeprom.words[9], 0x4321);  // the word reached the part either way
    EXPECT_EQ(hwqtest::Printed("sorvel_write_nvm_microwire: NVM Write did not complete\n"),
              c.result != SORVEL_SUCCESS);
    // A write done in time is closed by the disable; a time-out leaves it out.
    const std::vector<unsigned> opcodes = eeprom.Opcodes();
    EXPECT_EQ(
        opcodes,
        c.result == SORVEL_SUCCESS
            ? (std::vector<unsigned>{gbreg::kMicrowireEraseWriteEnable, gbreg::kMicrowireWrite,
                                     gbreg::kMicrowireEraseWriteDisable})
            : (std::vector<unsigned>{gbreg::kMicrowireEraseWriteEnable, gbreg::kMicrowireWrite}));
    EXPECT_EQ(Eecd() & gbreg::kEecdReq, 0u);
  }
}

TEST_F(GigabitEepromBusTest, MicrowireWriteThatNeverCompletesFailsAfterTwoHundredPolls) {
  UseMicrowire(64, 6);
  // The largest unsigned count outlasts any polling, so only the limit of 200 polls can end the
  // wait. At 50 us each that is at least 10,000 us, and the second word must not be sent.
  eeprom.SetBusyReads(~0u);  // the write cycle never ends
  uint16_t data[2] = {0xAAAA, 0xBBBB};
  const uint64_t start = NowUs();
  EXPECT_EQ(sorvel_write_nvm(hw(), 5, 2, data), SORVEL_ERR_NVM);
  EXPECT_TRUE(hwqtest::Printed("sorvel_write_nvm_microwire: NVM Write did not complete\n"));
  // One word was sent, and no disable followed; the bus is released.
  EXPECT_THAT(eeprom.Opcodes(), ElementsAre(0x13, 0x05));
  EXPECT_GE(NowUs() - start, 200u * 50);
  EXPECT_EQ(eeprom.words[6], 0);
  EXPECT_EQ(Eecd() & gbreg::kEecdReq, 0u);
}

// ---- Bounds ------------------------------------------------------------------------------------

TEST_F(GigabitEepromBusTest, RequestsOutsideTheNvmAreRefusedBeforeTheBusIsTaken) {
  struct Case {
    uint16_t offset, count;
  };
  // For 64 words: 63 + 2 runs one past the end, 64 starts past it, and a count of 0 is refused
  // too. 0xFFFF + 1 wraps to 0 in 16 bits, so a check on a 16-bit sum would let it through.
  const Case cases[] = {{63, 2}, {64, 1}, {0, 0}, {0xFFFF, 1}};
  for (bool spi : {true, false}) {
    if (spi) {
      UseSpi(64, 16);
    } else {
      UseMicrowire(64, 6);
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << spi << " " << c.offset << " " << c.count);
      hwqtest::ClearDebugLines();
      uint16_t words[2] = {0x7777, 0x7777};
      EXPECT_EQ(sorvel_read_nvm(hw(), c.offset, c.count, words), SORVEL_ERR_NVM);
      EXPECT_EQ(sorvel_write_nvm(hw(), c.offset, c.count, words), SORVEL_ERR_NVM);
      EXPECT_EQ(words[0], 0x7777);
      // One message from the read and one from the write; clearing the lines for each case keeps
      // the count at two.
      EXPECT_EQ(hwqtest::TimesPrinted("nvm parameter(s) out of bounds"), 2);
      EXPECT_EQ(Eecd() & gbreg::kEecdReq, 0u);
    }
    // Checked after all four cases, so none of the eight calls on this bus may have sent a
    // command.
    EXPECT_TRUE(eeprom.Commands().empty());
  }
}

}  // namespace
}  // namespace gbnvm
