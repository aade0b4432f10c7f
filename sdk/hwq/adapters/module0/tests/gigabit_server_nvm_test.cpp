// Server MAC family NVM: the per-LAN checksums of G128 to G130 and the protected-block tables of
// G127 and G128 to G130.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../shared/sorvel_api.h"
#include "../shared/sorvel_nvm.h"
#include "../shared/sorvel_server.h"
#include "gigabit_server_rig.h"

namespace gbserver {
using hwqtest::Printed;
using ::testing::ElementsAre;

namespace {

// Checks the NVM checksum and protected-block functions of the server MACs on a simulated device,
// by return code, by printed message and by the words read and written. The fixture fills the NVM
// with a known pattern and sends its accesses through register commands; the tests recover the
// word offsets from the logged commands, so the log is cleared before a call whose accesses are to
// be counted alone. The checksum tests share four block bases, each starting 0x40 words that must
// add up to 0xBABA. The table tests ask for a row count first and then for the rows.
constexpr uint16_t kLanBlocks[] = {0x000, 0x080, 0x0C0, 0x100};

class ServerNvm : public ServerRig {
 protected:
  void SetUp() override {
    ServerRig::SetUp();
    // Words read through EERD and written through the shadow-RAM write register.
    sorvel_init_nvm_ops_generic(hw());
    // Both slots are filled after the generic initialisation, so nothing it installs there can
    // replace them.
    hw()->nvm.ops.read = sorvel_read_nvm_eerd;
    hw()->nvm.ops.write = sorvel_write_nvm_srwr;
    // Word i holds 7i + 1, so a stray write shows up. None of the four blocks adds up to 0xBABA
    // before it is sealed: the first gives 0x3760.
    for (size_t i = 0; i < nvm.size(); ++i) nvm[i] = static_cast<uint16_t>(i * 7 + 1);
  }
  // The words the EERD commands asked for, in order.
  std::vector<uint32_t> WordsRead() {
    std::vector<uint32_t> words;
    // The word offset starts at bit 2 of the command; the shift drops the control bits below it.
    for (uint32_t command : WritesTo(reg::kEerd)) words.push_back(command >> 2);
    return words;
  }
  std::vector<uint32_t> WordsWritten() {
    std::vector<uint32_t> words;
    // The mask keeps the 14 offset bits, as a write command carries other fields above them.
    for (uint32_t command : WritesTo(reg::kShadowWrite)) words.push_back((command >> 2) & 0x3FFF);
    return words;
  }
  void SealAll() {
    for (uint16_t block : kLanBlocks) SealBlock(block);
  }
};

TEST_F(ServerNvm, G129ValidatesEachLanBlockAndStopsAtTheFirstBadOne) {
  SealAll();
  ASSERT_EQ(sorvel_validate_nvm_checksum_g129(hw()), SORVEL_SUCCESS);
  std::vector<uint32_t> expected;
  for (uint16_t block : kLanBlocks)
    for (uint32_t i = 0; i < 0x40; ++i) expected.push_back(block + i);
  EXPECT_EQ(WordsRead(), expected);

  // One flipped bit moves the third block's sum off 0xBABA by one. A block is read whole before it
  // is judged, which gives 3 * 0x40 = 192 reads ending at 0xC0 + 0x3F = 0xFF.
  nvm[0xC0 + 5] ^= 1;
  ClearAccesses();
  EXPECT_EQ(sorvel_validate_nvm_checksum_g129(hw()), SORVEL_ERR_NVM);
  EXPECT_TRUE(Printed("sorvel_validate_nvm_checksum_with_offset: NVM Checksum Invalid"));
  EXPECT_EQ(WordsRead().size(), 3u * 0x40) << "the fourth block is not read";
  EXPECT_EQ(WordsRead().back(), 0xFFu);
}

TEST_F(ServerNvm, G129UpdateSealsEveryLanBlock) {
  ASSERT_EQ(sorvel_update_nvm_checksum_g129(hw()), SORVEL_SUCCESS);
  // Only the last word of a block changes. In the first block the other 63 words add up to 0x35A6,
  // so word 0x3F must become 0xBABA - 0x35A6 = 0x8514.
  EXPECT_THAT(WordsWritten(), ElementsAre(0x03F, 0x0BF, 0x0FF, 0x13F));
  for (uint16_t block : kLanBlocks) EXPECT_EQ(BlockSum(block), 0xBABA) << block;
  EXPECT_EQ(nvm[0x40], 0x40 * 7 + 1) << "words between the blocks are untouched";
  EXPECT_EQ(sorvel_validate_nvm_checksum_g129(hw()), SORVEL_SUCCESS);
}

TEST_F(ServerNvm, G128UsesFourBlocksOnlyWhenWordThreeSaysSo) {
  hw()->mac.type = sorvel_g128;
  nvm[3] = 0x0003;  // bit 15 clear: the first block alone
  SealAll();
  // The second block is spoilt, yet validation passes: it reads word 3 and the 0x40 words of the
  // first block and never gets that far.
  nvm[0x80 + 9] ^= 0x100;
  EXPECT_EQ(sorvel_validate_nvm_checksum_g128(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(WordsRead().size(), 1u + 0x40);

  // The update marks four blocks and seals them all; word 3 counts in the first block's sum.
  ClearAccesses();
  ASSERT_EQ(sorvel_update_nvm_checksum_g128(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(nvm[3], 0x8003);
  // Word 3 has to go out first. Setting bit 15 after the first block was sealed would move that
  // block's sum by 0x8000.
  EXPECT_THAT(WordsWritten(), ElementsAre(0x003, 0x03F, 0x0BF, 0x0FF, 0x13F));
  for (uint16_t block : kLanBlocks) EXPECT_EQ(BlockSum(block), 0xBABA) << block;

  // The bad word is in the last block, so all four are read before the error: 1 + 256 words.
  nvm[0x100 + 1] ^= 1;
  ClearAccesses();
  EXPECT_EQ(sorvel_validate_nvm_checksum_g128(hw()), SORVEL_ERR_NVM);
  EXPECT_EQ(WordsRead().size(), 1u + 4 * 0x40);

  // Marked already: word 3 is not written again.
  SealAll();
  ClearAccesses();
  ASSERT_EQ(sorvel_update_nvm_checksum_g128(hw()), SORVEL_SUCCESS);
  EXPECT_THAT(WordsWritten(), ElementsAre(0x03F, 0x0BF, 0x0FF, 0x13F));
}

TEST_F(ServerNvm, ChecksumReadAndWriteFailuresAreReportedAndStop) {
  hw()->mac.type = sorvel_g128;
  // A block beyond the NVM cannot be read.
  hw()->nvm.word_size = 0x100;
  EXPECT_EQ(sorvel_validate_nvm_checksum_with_offset(hw(), 0x100), SORVEL_ERR_NVM);
  EXPECT_TRUE(Printed("sorvel_validate_nvm_checksum_with_offset: NVM Read Error"));
  EXPECT_EQ(sorvel_update_nvm_checksum_with_offset(hw(), 0x100), SORVEL_ERR_NVM);
  EXPECT_TRUE(
      Printed("sorvel_update_nvm_checksum_with_offset: NVM Read Error while updating checksum."));
  // A sum that could not be completed must not reach the NVM as a checksum.
  EXPECT_TRUE(WritesTo(reg::kShadowWrite).empty());
  hw()->nvm.word_size = 0x200;

  // Shadow-RAM writes that never complete.
  regs().SetFault(reg::kShadowWrite, sim::RegisterFault::kNeverDone);
  // With bit 15 clear the update has to write word 3, and that write is the one that meets the
  // fault.
  nvm[3] = 0;
  EXPECT_EQ(sorvel_update_nvm_checksum_g128(hw()), SORVEL_ERR_NVM);
  EXPECT_TRUE(
      Printed("sorvel_update_nvm_checksum_g128: NVM Write Error while updating checksum "
              "compatibility bit."));
  regs().ClearFaults();
  // A write slot that fails (without another long poll) stops the update at the first block.
  static int write_calls;
  // The counter is static because a lambda stored in a function-pointer slot cannot capture; it
  // therefore keeps its value between repeated runs and is set to zero here.
  write_calls = 0;
  hw()->nvm.ops.write = [](sorvel_hw*, uint16_t, uint16_t, uint16_t*) {
    ++write_calls;
    return SORVEL_ERR_NVM;
  };
  // With bit 15 set already, the first write attempted is the first block's checksum. Before it
  // come word 3 and 63 data words; the old checksum word is not read.
  nvm[3] = 0x8000;
  ClearAccesses();
  EXPECT_EQ(sorvel_update_nvm_checksum_g128(hw()), SORVEL_ERR_NVM);
  EXPECT_TRUE(
      Printed("sorvel_update_nvm_checksum_with_offset: NVM Write Error while updating checksum."));
  EXPECT_EQ(write_calls, 1);
  EXPECT_EQ(WordsRead().size(), 1u + 0x3F);
  hw()->nvm.ops.write = sorvel_write_nvm_srwr;

  // Word 3 unreadable.
  hw()->nvm.word_size = 3;
  ClearAccesses();
  EXPECT_EQ(sorvel_update_nvm_checksum_g128(hw()), SORVEL_ERR_NVM);
  EXPECT_TRUE(
      Printed("sorvel_update_nvm_checksum_g128: NVM Read Error while updating checksum "
              "compatibility bit."));
  EXPECT_EQ(sorvel_validate_nvm_checksum_g128(hw()), SORVEL_ERR_NVM);
  EXPECT_TRUE(Printed("sorvel_validate_nvm_checksum_g128: NVM Read Error"));
}

// ---- Protected blocks --------------------------------------------------------------------------

struct Row {
  // In a pointer row this is the word that holds the pointer, not the target: 0x037, not 0x0180.
  uint32_t offset;
  bool pointer;
  uint32_t length;
  uint16_t bits;
  bool operator==(const Row&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Row& row) {
  // The hex setting stays on for the whole row, so a length of 12 is printed as c.
  return out << std::hex << row.offset << (row.pointer ? "*" : "") << " " << row.length << " "
             << row.bits;
}

TEST_F(ServerNvm, ProtectedBlockTablesListTheRowsOfTheAskedClasses) {
  nvm[0x37] = 0x0180;
  // The word after the pointer's target gives the size in bytes: 0x1A0 + 1 holds 10, which makes
  // the 5 words expected in row 0x03D.
  nvm[0x3D] = 0x01A0;
  nvm[0x1A1] = 10;  // the option-ROM block is 10 bytes long
  struct Case {
    sorvel_mac_type type;
    // A mask, so one call can ask for several classes: 0x00A is 0x002 and 0x008 together. A word
    // can be listed under different classes with different bits, as 0x014 is for G127.
    uint32_t classes;
    std::vector<Row> rows;
  };
  const Case cases[] = {
      {sorvel_g127,
       0x100,
       {{0x014, false, 1, 0x2000}, {0x024, false, 1, 0x2000}, {0x00F, false, 1, 0x0700}}},
      {sorvel_g127,
       0x00A,
       {{0x014, false, 1, 0x0480}, {0x024, false, 1, 0x0480}, {0x037, true, 3, 0xFFFF}}},
      {sorvel_g127,
       0x0C0,
       {{0x030, false, 7, 0xFFFF}, {0x038, false, 4, 0xFFFF}, {0x03D, true, 5, 0xFFFF}}},
      {sorvel_g128,
       0x001,
       {{0x000, false, 3, 0xFFFF},
        {0x080, false, 3, 0xFFFF},
        {0x0C0, false, 3, 0xFFFF},
        {0x100, false, 3, 0xFFFF}}},
      {sorvel_g128,
       0x10A,
       {{0x024, false, 1, 0x0480},
        {0x0A4, false, 1, 0x0480},
        {0x0E4, false, 1, 0x0480},
        {0x124, false, 1, 0x0480},
        {0x037, true, 12, 0xFFFF},
        {0x00F, false, 1, 0x0720}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << " " << std::hex << c.classes);
    hw()->mac.type = c.type;
    const auto get =
        c.type == sorvel_g127 ? sorvel_get_protected_blocks_g127 : sorvel_get_protected_blocks_g128;
    uint16_t count = 0;
    // Without a buffer the call only reports how many rows match, and the buffer is sized from
    // that.
    ASSERT_EQ(get(hw(), nullptr, &count, c.classes, nullptr, 0), SORVEL_SUCCESS);
    EXPECT_EQ(count, c.rows.size());
    std::vector<sorvel_protected_block> blocks(count);
    ASSERT_EQ(get(hw(), blocks.data(), &count, c.classes, nullptr, 0), SORVEL_SUCCESS);
    std::vector<Row> rows;
    for (const sorvel_protected_block& b : blocks)
      rows.push_back({b.word_offset, b.is_pointer, b.length, b.protected_bits});
    EXPECT_EQ(rows, c.rows);

    // One row short.
    uint16_t fewer = static_cast<uint16_t>(count - 1);
    // With a buffer, the count passed in is its capacity, and a table that does not fit is an
    // error rather than a shortened list.
    EXPECT_EQ(get(hw(), blocks.data(), &fewer, c.classes, nullptr, 0), SORVEL_ERR_NO_SPACE);
    EXPECT_EQ(get(hw(), blocks.data(), nullptr, c.classes, nullptr, 0),
              SORVEL_ERR_INVALID_ARGUMENT);
  }

  // A pointer row whose pointer is erased is left out.
  nvm[0x37] = 0xFFFF;
  uint16_t count = 0;
  ASSERT_EQ(sorvel_get_protected_blocks_g128(hw(), nullptr, &count, 0x002, nullptr, 0),
            SORVEL_SUCCESS);
  // The pointer row was the only one of this class, and an empty result still counts as success.
  EXPECT_EQ(count, 0);
}

TEST_F(ServerNvm, SetUpInstallsTheProtectedBlocksOfTheType) {
  ASSERT_EQ(SetUpDevice(0x10C9), SORVEL_SUCCESS);
  uint16_t count = 0;
  ASSERT_EQ(sorvel_get_protected_blocks(hw(), nullptr, &count, 0xFFFF, nullptr, 0), SORVEL_SUCCESS);
  EXPECT_EQ(count, 10);
  ASSERT_EQ(SetUpDevice(0x1F41), SORVEL_SUCCESS);
  // The count still holds 10 from the first device; a query without a buffer overwrites it and
  // does not take it as a limit.
  ASSERT_EQ(sorvel_get_protected_blocks(hw(), nullptr, &count, 0xFFFF, nullptr, 0), SORVEL_SUCCESS);
  EXPECT_EQ(count, 13);
}

}  // namespace

}  // namespace gbserver
