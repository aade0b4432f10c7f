// EEPROM parameters and word access through the EEPROM read and write registers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../shared/tarvo_eeprom.h"
#include "tenge_rig.h"

namespace tenge {
namespace {

using sim::LoggedRead;
using sim::LoggedWrite;
using ::testing::ElementsAre;

// Checks the parameter setup and the word transfers made through the EEPROM read and write
// registers against a simulated image. The fixture sets the MAC type and installs the parameter
// slot, so reads and writes find the EEPROM size without a test setting it first. Each image word
// starts as 0xA000 plus its own index, so a word taken from the wrong place shows in its value.
// The tests compare the results with the image, the log of register accesses and the simulated
// clock, which pins the order and number of polls as well as the data.
class EepromRegistersTest : public TengeRig {
 protected:
  void SetUp() override {
    TengeRig::SetUp();
    ASSERT_EQ(tarvo_set_mac_type(hw()), TARVO_SUCCESS);  // 0x10FB, a T102
    hw()->eeprom.ops.init_params = tarvo_init_eeprom_params_generic;
    for (unsigned i = 0; i < kImageWords; ++i) image[i] = static_cast<uint16_t>(0xA000 + i);
  }
};

// The word count is 64 shifted left by the size field, so 2 gives 256 and 4 gives 1024. Without an
// EEPROM the count is 0 whatever the field holds, while the address width still follows its own
// bit.
TEST_F(EepromRegistersTest, ParametersComeFromTheControlRegisterOnce) {
  struct Case {
    bool present;
    unsigned size;
    bool address16;
    uint32_t type;
    uint16_t words;
    uint16_t address_bits;
  } cases[] = {
      {true, 2, false, 1, 256, 8},
      {true, 4, true, 1, 1024, 16},
      {false, 2, true, 3, 0, 16},
  };
  for (const Case& c : cases) {
    // Parameters that are already set are kept, so without a fresh record the second case would
    // still see the 256 words of the first.
    NewRecord(0x10FB);
    ASSERT_EQ(tarvo_set_mac_type(hw()), TARVO_SUCCESS);
    SetEepromFields(c.present, c.size, c.address16);
    EXPECT_EQ(tarvo_init_eeprom_params_generic(hw()), TARVO_SUCCESS);
    EXPECT_EQ(hw()->eeprom.type, c.type);
    EXPECT_EQ(hw()->eeprom.word_size, c.words);
    EXPECT_EQ(hw()->eeprom.address_bits, c.address_bits);
    EXPECT_EQ(hw()->eeprom.semaphore_delay_ms, 10u);
  }
  // The lines of all three cases are still held here, so this finds the one printed by the first
  // case.
  EXPECT_TRUE(hwqtest::Printed(
      "tarvo_init_eeprom_params_generic: Eeprom params: type = 1, size = 256, address bits: 8\n"));
  // Already set: nothing is read again.
  ClearAccesses();
  EXPECT_EQ(tarvo_init_eeprom_params_generic(hw()), TARVO_SUCCESS);
  EXPECT_TRUE(Log().empty());
}

// An absent EEPROM counts 0 words, so even offset 0 is out of range and the read is refused before
// the register is started.
TEST_F(EepromRegistersTest, WithoutAnEepromEveryReadFails) {
  SetEepromFields(false, 2, false);
  uint16_t word = 0x1111;
  EXPECT_EQ(tarvo_read_eerd_generic(hw(), 0, &word), TARVO_ERR_EEPROM);
  EXPECT_EQ(word, 0x1111);
  EXPECT_EQ(Reads(reg::kEerd), 0);
}

TEST_F(EepromRegistersTest, ReadStartsEachWordAndTakesBits16To31) {
  uint16_t words[3] = {};
  EXPECT_EQ(tarvo_read_eerd_buffer_generic(hw(), 0x10, 3, words), TARVO_SUCCESS);
  EXPECT_THAT(words, ElementsAre(0xA010, 0xA011, 0xA012));
  // A start value is the word address shifted left by 2 with bit 0 set, so 0x10 gives 0x41. When
  // bit 1 appears the word is ready, and one more read fetches it: 0xA0100042 carries 0xA010.
  EXPECT_THAT(WritesTo(reg::kEerd), ElementsAre(0x10 << 2 | 1, 0x11 << 2 | 1, 0x12 << 2 | 1));
  // The register finishes on its second poll; the first poll is followed by one 5 us wait.
  EXPECT_EQ(LogPart(1, 4),
            (std::vector<sim::RegisterAccess>{
                LoggedWrite(reg::kEerd, 4, 0x41), LoggedRead(reg::kEerd, 4, 0x41),
                LoggedRead(reg::kEerd, 4, 0xA0100042), LoggedRead(reg::kEerd, 4, 0xA0100042)}));
  EXPECT_THAT(hwqtest::Driver().DelaysUs(), ElementsAre(5, 5, 5));
}

// The end of the range counts, not just its start: 254 + 4 = 258 is refused, while 254 + 2 = 256
// ends exactly at the size and is accepted.
TEST_F(EepromRegistersTest, BadRangesAndArgumentsTouchNoRegister) {
  uint16_t words[4] = {0x1111, 0x1111, 0x1111, 0x1111};
  struct Case {
    uint16_t offset;
    uint16_t count;
    uint16_t* buffer;
    int32_t status;
  } cases[] = {
      {0, 0, words, -32},                           // zero count
      {0, 1, nullptr, -32},                         // no buffer
      {256, 1, words, -1},                          // offset equal to the size
      {0xFFFF, 1, words, -1}, {254, 4, words, -1},  // runs past the last word
  };
  for (const Case& c : cases) {
    ClearAccesses();
    EXPECT_EQ(tarvo_read_eerd_buffer_generic(hw(), c.offset, c.count, c.buffer), c.status)
        << c.offset << " " << c.count;
    EXPECT_EQ(tarvo_write_eewr_buffer_generic(hw(), c.offset, c.count, c.buffer), c.status);
    EXPECT_TRUE(WritesTo(reg::kEerd).empty());
    EXPECT_TRUE(WritesTo(reg::kEewr).empty());
  }
  EXPECT_THAT(words, ElementsAre(0x1111, 0x1111, 0x1111, 0x1111));
  EXPECT_EQ(image[0], 0xA000);
  EXPECT_TRUE(hwqtest::Printed("tarvo_read_eerd_buffer_generic: Invalid EEPROM offset\n"));
  EXPECT_TRUE(hwqtest::Printed("tarvo_write_eewr_buffer_generic: Invalid EEPROM offset\n"));
  hwqtest::ClearDebugLines();
  EXPECT_EQ(tarvo_read_eerd_buffer_generic(hw(), 0, 0, words), -32);
  EXPECT_TRUE(hwqtest::Printed("tarvo_read_eerd_buffer_generic: Invalid EEPROM words\n"));
  // The last two words are still reachable.
  EXPECT_EQ(tarvo_read_eerd_buffer_generic(hw(), 254, 2, words), TARVO_SUCCESS);
  EXPECT_EQ(words[1], 0xA0FF);
}

TEST_F(EepromRegistersTest, AReadThatNeverFinishesFailsAfterHalfASecond) {
  eerd_stuck_from = 0x11;
  uint16_t words[3] = {0, 0x9999, 0x9999};
  const uint64_t start = NowUs();
  EXPECT_EQ(tarvo_read_eerd_buffer_generic(hw(), 0x10, 3, words), TARVO_ERR_EEPROM);
  EXPECT_THAT(words, ElementsAre(0xA010, 0x9999, 0x9999));
  // 100000 polls, 5 us between them; the good word took one wait.
  EXPECT_EQ(NowUs() - start, 5u + 99999u * 5);
  // Word 0x10 costs two polls and one data read; word 0x11 uses up all 100000 polls, and word 0x12
  // is never started.
  EXPECT_EQ(Reads(reg::kEerd), 2 + 1 + 100000);
  EXPECT_TRUE(
      hwqtest::Printed("tarvo_poll_eerd_eewr_done: EEPROM read/write done polling timed out\n"));
  EXPECT_TRUE(hwqtest::Printed("tarvo_read_eerd_buffer_generic: Eeprom read timed out\n"));
}

TEST_F(EepromRegistersTest, WriteWaitsForTheRegisterBeforeAndAfter) {
  uint16_t words[2] = {0x1234, 0xBEEF};
  EXPECT_EQ(tarvo_write_eewr_buffer_generic(hw(), 0x20, 2, words), TARVO_SUCCESS);
  EXPECT_EQ(image[0x20], 0x1234);
  EXPECT_EQ(image[0x21], 0xBEEF);
  // The data sits in the upper half, above the shifted address and the start bit: 0x1234 for word
  // 0x20 gives 0x12340081.
  EXPECT_THAT(WritesTo(reg::kEewr),
              ElementsAre(0x1234u << 16 | 0x20 << 2 | 1, 0xBEEFu << 16 | 0x21 << 2 | 1));
  // Idle (done) before each write, then polled until done again.
  EXPECT_EQ(LogPart(1, 4),
            (std::vector<sim::RegisterAccess>{
                LoggedRead(reg::kEewr, 4, 0x2), LoggedWrite(reg::kEewr, 4, 0x12340081),
                LoggedRead(reg::kEewr, 4, 0x12340081), LoggedRead(reg::kEewr, 4, 0x12340082)}));

  EXPECT_EQ(tarvo_write_eewr_generic(hw(), 0x22, 0x5555), TARVO_SUCCESS);
  EXPECT_EQ(image[0x22], 0x5555);
}

TEST_F(EepromRegistersTest, AWriteRegisterThatStaysBusyFailsBeforeWriting) {
  regs().SetFault(reg::kEewr, sim::RegisterFault::kStuckBusy);
  // Clearing the done bit makes the wait before the write time out, so the data never reaches the
  // register.
  Poke(reg::kEewr, 0);
  EXPECT_EQ(tarvo_write_eewr_generic(hw(), 0x20, 0x1234), TARVO_ERR_EEPROM);
  EXPECT_TRUE(WritesTo(reg::kEewr).empty());
  EXPECT_EQ(image[0x20], 0xA020);
  EXPECT_TRUE(hwqtest::Printed("tarvo_write_eewr_buffer_generic: Eeprom write EEWR timed out\n"));
}

}  // namespace
}  // namespace tenge
