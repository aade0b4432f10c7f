// EEPROM words over the SPI lines of the EEPROM control register: request and grant, the
// commands and byte addresses sent, page writes, page-size detection, and the semaphores around
// every transaction.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../shared/tarvo_common.h"
#include "../shared/tarvo_eeprom.h"
#include "tenge_rig.h"

namespace tenge {
namespace {

using ::testing::ElementsAre;

// Runs word reads and writes over simulated SPI lines and checks both sides: the commands the
// simulated EEPROM received and the register writes around them. A transaction takes the
// synchronisation bit, raises the request, waits for the grant, selects the part and polls its
// status before it sends the read or write commands. The request and the synchronisation bit are
// given back at the end, also when the grant or the ready status never comes. Tests that change
// the EEPROM size must set the type back to 0 and run the parameter setup again, because
// parameters already set are kept.
constexpr unsigned kReadStatus = 0x05;
constexpr unsigned kWriteEnable = 0x06;
constexpr unsigned kRead = 0x03;
constexpr unsigned kWrite = 0x02;
// Combined with the opcode: a read becomes 0x0B and a write 0x0A.
constexpr unsigned kNinthBit = 0x08;

class EepromSpiTest : public TengeRig {
 protected:
  void SetUp() override {
    TengeRig::SetUp();
    ASSERT_EQ(tarvo_set_mac_type(hw()), TARVO_SUCCESS);
    // No EEPROM-present bit when the tables are installed: the reads use the SPI lines.
    SetEepromFields(false, 2, false);
    // The read slot is chosen here from the present bit, so the bit must be clear now and may be
    // set only afterwards, when the parameters need a real size.
    ASSERT_EQ(tarvo_init_ops_generic(hw()), TARVO_SUCCESS);
    ASSERT_EQ(hw()->eeprom.ops.read, tarvo_read_eeprom_bit_bang_generic);
    SetEepromFields(true, 2, false);  // 256 words, 8 address bits
    ASSERT_EQ(tarvo_init_eeprom_params(hw()), TARVO_SUCCESS);
    // The parameter setup stores 10 ms here. Zero keeps that delay out of the exact times and
    // delay lists checked below, so it has to be cleared again after each new setup.
    hw()->eeprom.semaphore_delay_ms = 0;
    for (unsigned i = 0; i < kImageWords; ++i) image[i] = static_cast<uint16_t>(0x5A00 + i);
    spi.SetPageWords(16);
    // This empties the list of SPI commands as well as the register log, so the indexes used in
    // the tests start at the first command of the call under test.
    ClearAccesses();
  }

  std::vector<unsigned> Opcodes() {
    std::vector<unsigned> opcodes;
    for (const sim::SerialEepromCommand& c : spi.Commands()) opcodes.push_back(c.opcode);
    return opcodes;
  }
};

// The part is addressed in bytes, so word 0x12 goes out as 0x24. The status read in front of it is
// the check that the part is ready.
TEST_F(EepromSpiTest, ReadsUseTheSpiLinesEvenWhenThePresentBitAppearsLater) {
  uint16_t word = 0;
  EXPECT_EQ(tarvo_read_eeprom(hw(), 0x12, &word), TARVO_SUCCESS);
  EXPECT_EQ(word, 0x5A12);
  EXPECT_EQ(Reads(reg::kEerd), 0);
  ASSERT_EQ(spi.Commands().size(), 2u);
  EXPECT_EQ(spi.Commands()[0].opcode, kReadStatus);
  EXPECT_EQ(spi.Commands()[1].opcode, kRead);
  EXPECT_EQ(spi.Commands()[1].address, 0x24u);  // byte address
}

TEST_F(EepromSpiTest, TheNinthAddressBitIsSentFromWord128On) {
  uint16_t words[2] = {};
  EXPECT_EQ(tarvo_read_eeprom_buffer(hw(), 127, 2, words), TARVO_SUCCESS);
  EXPECT_THAT(words, ElementsAre(0x5A7F, 0x5A80));
  // Word 127 is byte 0xFE and fits 8 address bits; word 128 is byte 0x100 and does not, so it
  // needs a command of its own with the extra bit in the opcode.
  EXPECT_THAT(Opcodes(), ElementsAre(kReadStatus, kRead, kRead | kNinthBit));
  EXPECT_EQ(spi.Commands()[1].address, 0xFEu);
  EXPECT_EQ(spi.Commands()[2].address, 0x100u);

  // With 16 address bits the byte address carries it.
  SetEepromFields(true, 2, true);
  // Type 0 marks the parameters as not set; otherwise the setup would return without reading the
  // new address width.
  hw()->eeprom.type = 0;
  ASSERT_EQ(tarvo_init_eeprom_params(hw()), TARVO_SUCCESS);
  hw()->eeprom.semaphore_delay_ms = 0;
  ClearAccesses();
  EXPECT_EQ(tarvo_read_eeprom(hw(), 200, words), TARVO_SUCCESS);
  EXPECT_EQ(words[0], 0x5AC8);
  EXPECT_THAT(Opcodes(), ElementsAre(kReadStatus, kRead));
  EXPECT_EQ(spi.Commands()[1].address, 400u);
}

TEST_F(EepromSpiTest, EachTransactionHoldsTheEepromBitAndTheGrant) {
  uint16_t word = 0;
  EXPECT_EQ(tarvo_read_eeprom(hw(), 1, &word), TARVO_SUCCESS);
  // Synchronisation bit 0x1 taken first and given back last.
  EXPECT_THAT(WritesTo(reg::kSwFwSync), ElementsAre(0x1u, 0x0u));
  const std::vector<uint32_t> control = WritesTo(reg::kEec);
  ASSERT_GE(control.size(), 4u);
  // The select line is active low: the request is raised with the part deselected, and the last
  // write drops the request with the part deselected again.
  EXPECT_EQ(control.front() & (eec::kRequest | eec::kSelectN), eec::kRequest | eec::kSelectN);
  EXPECT_EQ(control[1] & (eec::kSelectN | eec::kClock), 0u) << "selected, clock low";
  EXPECT_EQ(control.back() & (eec::kRequest | eec::kSelectN), eec::kSelectN);
  EXPECT_EQ(regs().SoftwareOwned(reg::kSwsm), 0u) << "no semaphore left held";
}

// The 300 words from 100 split into 256 and 44. Each transaction polls the status once here and
// takes and returns the synchronisation bit, so both counts show two transactions.
TEST_F(EepromSpiTest, ReadsOfMoreThan256WordsTakeSeveralTransactions) {
  image.assign(512, 0);
  for (unsigned i = 0; i < 512; ++i) image[i] = static_cast<uint16_t>(i * 3);
  SetEepromFields(true, 3, true);  // 512 words
  hw()->eeprom.type = 0;
  ASSERT_EQ(tarvo_init_eeprom_params(hw()), TARVO_SUCCESS);
  hw()->eeprom.semaphore_delay_ms = 0;
  std::vector<uint16_t> words(300);
  EXPECT_EQ(tarvo_read_eeprom_buffer(hw(), 100, 300, words.data()), TARVO_SUCCESS);
  EXPECT_EQ(words[0], 300);
  EXPECT_EQ(words[299], 399 * 3);
  int status_reads = 0;
  for (unsigned opcode : Opcodes()) status_reads += opcode == kReadStatus;
  EXPECT_EQ(status_reads, 2);
  EXPECT_THAT(WritesTo(reg::kSwFwSync), ElementsAre(0x1u, 0x0u, 0x1u, 0x0u));
}

TEST_F(EepromSpiTest, RangesOutsideTheEepromAreRefusedBeforeTheBus) {
  uint16_t words[4] = {0x7777, 0x7777, 0x7777, 0x7777};
  EXPECT_EQ(tarvo_read_eeprom(hw(), 256, words), TARVO_ERR_EEPROM);
  EXPECT_EQ(tarvo_read_eeprom_buffer(hw(), 254, 4, words), TARVO_ERR_EEPROM);
  EXPECT_EQ(tarvo_read_eeprom_buffer(hw(), 0, 0, words), TARVO_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(tarvo_write_eeprom(hw(), 256, 1), TARVO_ERR_EEPROM);
  // 250 + 7 = 257, one word more than the EEPROM holds.
  EXPECT_EQ(tarvo_write_eeprom_buffer(hw(), 250, 7, words), TARVO_ERR_EEPROM);
  EXPECT_EQ(tarvo_write_eeprom_buffer(hw(), 0, 0, words), TARVO_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(tarvo_read_eeprom_buffer(hw(), 0, 1, nullptr), TARVO_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(spi.Commands().empty());
  EXPECT_TRUE(WritesTo(reg::kSwFwSync).empty());
  EXPECT_THAT(words, ElementsAre(0x7777, 0x7777, 0x7777, 0x7777));
}

TEST_F(EepromSpiTest, PageWritesStopAtPageEnds) {
  // A page size set by hand spares the write its detection, so just the data commands appear.
  hw()->eeprom.word_page_size = 16;
  std::vector<uint16_t> data(20);
  for (unsigned i = 0; i < 20; ++i) data[i] = static_cast<uint16_t>(0xC000 + i);
  const uint64_t start = NowUs();
  EXPECT_EQ(tarvo_write_eeprom_buffer(hw(), 8, 20, data.data()), TARVO_SUCCESS);
  // Words 8-15, then 16-27: each transaction a write enable and one write, 10 ms after each.
  EXPECT_THAT(Opcodes(), ElementsAre(kReadStatus, kWriteEnable, kWrite, kWriteEnable, kWrite));
  // Word 8 is byte 16, and the 8 words up to the page end are 16 bytes. The other 12 words start
  // at word 16, byte 32, and take 24 bytes. The part drops its write enable after a write, so each
  // page needs a new one.
  EXPECT_EQ(spi.Commands()[2].address, 16u);
  EXPECT_EQ(spi.Commands()[2].data_bytes, 16u);
  EXPECT_EQ(spi.Commands()[4].address, 32u);
  EXPECT_EQ(spi.Commands()[4].data_bytes, 24u);
  for (unsigned i = 0; i < 20; ++i) EXPECT_EQ(image[8 + i], 0xC000 + i);
  EXPECT_EQ(image[7], 0x5A07);
  EXPECT_EQ(image[28], 0x5A1C);
  EXPECT_THAT(MillisecondDelays(), ElementsAre(10, 10));
  EXPECT_GE(NowUs() - start, 20000u);

  // Without a page size every word is its own transaction.
  hw()->eeprom.word_page_size = 0;
  ClearAccesses();
  EXPECT_EQ(tarvo_write_eeprom_buffer(hw(), 40, 3, data.data()), TARVO_SUCCESS);
  EXPECT_THAT(Opcodes(), ElementsAre(kReadStatus, kWriteEnable, kWrite, kWriteEnable, kWrite,
                                     kWriteEnable, kWrite));
}

// Word 130 is byte 260, or 0x104, which is past 8 bits.
TEST_F(EepromSpiTest, AWriteAboveWord127SetsTheNinthBitInItsCommand) {
  EXPECT_EQ(tarvo_write_eeprom(hw(), 130, 0x1357), TARVO_SUCCESS);
  EXPECT_THAT(Opcodes(), ElementsAre(kReadStatus, kWriteEnable, kWrite | kNinthBit));
  EXPECT_EQ(image[130], 0x1357);
}

TEST_F(EepromSpiTest, ALargeWriteDetectsThePageSizeFirst) {
  image.assign(1024, 0xFFFF);
  SetEepromFields(true, 4, true);  // 1024 words
  hw()->eeprom.type = 0;
  ASSERT_EQ(tarvo_init_eeprom_params(hw()), TARVO_SUCCESS);
  hw()->eeprom.semaphore_delay_ms = 0;
  spi.SetPageWords(32);
  std::vector<uint16_t> data(200);
  for (unsigned i = 0; i < 200; ++i) data[i] = static_cast<uint16_t>(0x8000 + i);
  EXPECT_EQ(tarvo_write_eeprom_buffer(hw(), 64, 200, data.data()), TARVO_SUCCESS);
  // A write that runs past a page end wraps to the start of the same page. With 32-word pages the
  // values 0-127 go round four times, word 64 is left holding 96, and 128 - 96 = 32.
  EXPECT_EQ(hw()->eeprom.word_page_size, 32);
  EXPECT_TRUE(
      hwqtest::Printed("tarvo_detect_eeprom_page_size_generic: Detected EEPROM page size = 32"));
  // The detection wrote 0-127 at the offset first, 128 words in one transaction, although the
  // offset is not a multiple of 128.
  ASSERT_GE(spi.Commands().size(), 3u);
  EXPECT_EQ(spi.Commands()[2].opcode, kWrite);
  EXPECT_EQ(spi.Commands()[2].data_bytes, 256u);
  for (unsigned i = 0; i < 200; ++i) ASSERT_EQ(image[64 + i], 0x8000 + i) << i;
  // Word 264 is the first after the data, so neither the pattern nor the pages spilled over.
  EXPECT_EQ(image[264], 0xFFFF);
}

TEST_F(EepromSpiTest, NoGrantReleasesWhatWasTakenAndFails) {
  grant_withheld = true;
  uint16_t word = 0x4444;
  EXPECT_EQ(tarvo_read_eeprom(hw(), 3, &word), TARVO_ERR_EEPROM);
  EXPECT_EQ(word, 0x4444);
  EXPECT_TRUE(spi.Commands().empty());
  EXPECT_EQ(Peek(reg::kEec) & eec::kRequest, 0u);
  EXPECT_THAT(WritesTo(reg::kSwFwSync), ElementsAre(0x1u, 0x0u));
  EXPECT_EQ(Reads(reg::kEec), 1 + 1000) << "the request, then 1000 grant polls";
  EXPECT_TRUE(hwqtest::Printed("tarvo_acquire_eeprom: Could not acquire EEPROM grant\n"));

  // A grant that comes late is waited for.
  grant_withheld = false;
  // 40 reads stay well under the 1000 polls after which the wait gives up.
  grant_after_reads = 40;
  EXPECT_EQ(tarvo_read_eeprom(hw(), 3, &word), TARVO_SUCCESS);
  EXPECT_EQ(word, 0x5A03);
}

TEST_F(EepromSpiTest, AnEepromThatStaysBusyIsReleasedWithAStatusError) {
  // The part turns busy after a write, so this must be set first. 5000 busy answers outlast the
  // 1000 status polls a transaction allows.
  spi.SetBusyStatusReads(5000);
  EXPECT_EQ(tarvo_write_eeprom(hw(), 3, 0x0101), TARVO_SUCCESS);  // leaves the part busy
  ClearAccesses();
  uint16_t word = 0;
  EXPECT_EQ(tarvo_read_eeprom(hw(), 3, &word), TARVO_ERR_EEPROM);
  EXPECT_EQ(Opcodes().size(), 1000u);
  EXPECT_TRUE(hwqtest::Printed("tarvo_ready_eeprom: SPI EEPROM Status error\n"));
  EXPECT_EQ(Peek(reg::kEec) & eec::kRequest, 0u);
  EXPECT_THAT(WritesTo(reg::kSwFwSync), ElementsAre(0x1u, 0x0u));
}

TEST_F(EepromSpiTest, AFirmwareThatHoldsTheEepromBitStopsTheTransactionUntouched) {
  // Bit 5 is the firmware's counterpart of software bit 0x1, hence the mask 0x21 below, which
  // checks that both are free.
  FirmwareSets(0x1 << 5);
  uint16_t word = 0x4444;
  const uint64_t start = NowUs();
  EXPECT_EQ(tarvo_read_eeprom(hw(), 3, &word), TARVO_ERR_SWFW_SYNC);
  EXPECT_EQ(word, 0x4444);
  EXPECT_TRUE(WritesTo(reg::kEec).empty());
  // 200 tries 5 ms apart, then the stale firmware bit is freed and 5 ms more.
  EXPECT_EQ(NowUs() - start, 201u * 5000);
  EXPECT_EQ(Peek(reg::kSwFwSync) & 0x21, 0u);
  // The next transaction gets it.
  EXPECT_EQ(tarvo_read_eeprom(hw(), 3, &word), TARVO_SUCCESS);
}

TEST_F(EepromSpiTest, DetectionThatReadsBackNoPatternLeavesThePageSizeUnknown) {
  // A read slot that sees no pattern value at the offset (the writes never arrived).
  hw()->eeprom.ops.read = [](tarvo_hw*, uint16_t, uint16_t* data) {
    *data = 0xFFFF;
    // Reporting success makes the detection fail on the value alone: 0xFFFF is not one of the
    // pattern values 0-127.
    return TARVO_SUCCESS;
  };
  EXPECT_EQ(tarvo_detect_eeprom_page_size_generic(hw(), 0), TARVO_ERR_EEPROM);
  EXPECT_EQ(hw()->eeprom.word_page_size, 0);
  EXPECT_FALSE(hwqtest::Printed("Detected EEPROM page size"));
}

}  // namespace
}  // namespace tenge
