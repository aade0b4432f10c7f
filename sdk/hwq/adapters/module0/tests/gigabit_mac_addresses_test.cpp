// The generic MAC's receive addresses, VLAN filter table and multicast table.
#include <array>

#include "gigabit_mac_rig.h"
#include "gigabit_rig_registers.h"

namespace gbmac {
namespace {

// The tests call the shared code on the hw() record and judge it by the rig's access log or by the
// register contents afterwards. Poke() presets a register without leaving a log entry, and Clear()
// starts a new log, so a test that loops over cases must call it before each one.
class ReceiveAddressTest : public MacRig {};

TEST_F(ReceiveAddressTest, ProgramsBothWordsWithTheValidBitAndFlushesAfterEach) {
  uint8_t address[6] = {0x00, 0x1B, 0x21, 0x3C, 0x4D, 0x5E};
  EXPECT_EQ(sorvel_rar_set_generic(hw(), address, 0), SORVEL_SUCCESS);
  // The first four address bytes go into the low word with byte 0 lowest, so 00 1B 21 3C becomes
  // 0x3C211B00. Bytes 4D 5E become 0x5E4D, and bit 31, the valid bit, makes that 0x80005E4D. The
  // STATUS read after each write is the flush.
  EXPECT_EQ(Log(), (std::vector<RegisterAccess>{
                       LoggedWrite(0x5400, 4, 0x3C211B00),
                       LoggedRead(gbreg::kStatus, 4, 0),
                       LoggedWrite(0x5404, 4, 0x80005E4D),
                       LoggedRead(gbreg::kStatus, 4, 0),
                   }));
}

TEST_F(ReceiveAddressTest, EntriesFromSixteenOnLieInTheSecondBlock) {
  uint8_t address[6] = {1, 2, 3, 4, 5, 6};
  // Entries are 8 bytes apart: entry 1 lies at 0x5400 + 8 and entry 15 at 0x5400 + 120 = 0x5478.
  // Entry 16 would follow at 0x5480 but starts the second block at 0x54E0, so one formula over the
  // index cannot serve both blocks.
  const struct {
    uint32_t index;
    uint32_t low;
  } cases[] = {{1, 0x5408}, {15, 0x5478}, {16, 0x54E0}, {17, 0x54E8}};
  for (const auto& c : cases) {
    Clear();
    sorvel_rar_set_generic(hw(), address, c.index);
    EXPECT_EQ(WrittenOffsets(), (std::vector<uint64_t>{c.low, c.low + 4})) << c.index;
  }
}

TEST_F(ReceiveAddressTest, AnAllZeroAddressClearsTheEntryAndItsValidBit) {
  // The entry starts with bit 31 set in its high word, so reading 0 back proves that the valid bit
  // went along with the address.
  Poke(0x5410, 0x12345678);
  Poke(0x5414, 0x80009ABC);
  uint8_t zero[6] = {};
  EXPECT_EQ(sorvel_rar_set_generic(hw(), zero, 2), SORVEL_SUCCESS);
  EXPECT_EQ(Peek(0x5410), 0u);
  EXPECT_EQ(Peek(0x5414), 0u);
}

TEST_F(ReceiveAddressTest, TheOldestGenerationReachesItsOwnAddressBlock) {
  hw()->mac.type = sorvel_g101;
  uint8_t address[6] = {1, 2, 3, 4, 5, 6};
  sorvel_rar_set_generic(hw(), address, 3);
  // This generation's block starts at 0x0040 with the same 8-byte spacing, which puts entry 3 at
  // 0x58 and 0x5C.
  EXPECT_EQ(WrittenOffsets(), (std::vector<uint64_t>{0x0040 + 24, 0x0040 + 28}));
}

TEST_F(ReceiveAddressTest, AMissingAddressIsRefusedWithoutAnyWrite) {
  EXPECT_EQ(sorvel_rar_set_generic(hw(), nullptr, 0), SORVEL_ERR_INVALID_ARGUMENT);
  // The argument check has to come before the first register write, or entry 0 would be left half
  // programmed.
  EXPECT_TRUE(Writes().empty());
}

TEST_F(ReceiveAddressTest, ReadsTheStationAddressFromEntryZero) {
  Poke(0x5400, 0x3C211B00);
  Poke(0x5404, 0x80005E4D);
  uint8_t address[6] = {};
  sorvel_get_mac_addr_generic(hw(), address);
  EXPECT_EQ(std::to_array(address), (std::array<uint8_t, 6>{0x00, 0x1B, 0x21, 0x3C, 0x4D, 0x5E}));
  // The comparison fixes the order of the reads too: the high word first, then the low one. The
  // valid bit in the high word must not reach the address bytes, which come from its low 16 bits
  // alone.
  EXPECT_EQ(Log(), (std::vector<RegisterAccess>{LoggedRead(0x5404, 4, 0x80005E4D),
                                                LoggedRead(0x5400, 4, 0x3C211B00)}));
}

TEST_F(ReceiveAddressTest, InitProgramsTheStationAddressAndClearsTheRest) {
  const uint8_t station[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
  std::copy(std::begin(station), std::end(station), hw()->mac.addr);
  // Offsets 0x5408 to 0x541C are entries 1 to 3, the ones a count of 4 leaves to be cleared.
  // Filling them with ones makes the zeros found later the work of the call.
  for (uint32_t offset = 0x5408; offset < 0x5420; offset += 4) Poke(offset, 0xFFFFFFFF);
  sorvel_init_rx_addrs_generic(hw(), 4);
  EXPECT_EQ(Peek(0x5400), 0xCCBBAA02u);
  EXPECT_EQ(Peek(0x5404), 0x8000EEDDu);
  for (uint32_t offset = 0x5408; offset < 0x5420; offset += 4) EXPECT_EQ(Peek(offset), 0u);
  EXPECT_TRUE(Printed("sorvel_init_rx_addrs_generic: Programming MAC Address into RAR[0]"));
  EXPECT_TRUE(Printed("sorvel_init_rx_addrs_generic: Clearing RAR[1-3]"));
}

TEST_F(ReceiveAddressTest, InitWithOneEntryProgramsAddressZeroOnly) {
  sorvel_init_rx_addrs_generic(hw(), 1);
  EXPECT_EQ(WrittenOffsets(), (std::vector<uint64_t>{0x5400, 0x5404}));
  // The message still appears with an upper bound of count - 1 = 0, although there is no entry to
  // clear and only entry 0 is written.
  EXPECT_TRUE(Printed("sorvel_init_rx_addrs_generic: Clearing RAR[1-0]"));
}

TEST_F(ReceiveAddressTest, InitGoesThroughTheTablesRarSetSlot) {
  // The lambda has to convert to a plain function pointer and so cannot capture, which is why the
  // counter is static. It is zeroed separately because a static keeps its value if the test runs
  // again in the same process.
  static int calls;
  calls = 0;
  hw()->mac.ops.rar_set = +[](sorvel_hw*, uint8_t*, uint32_t) {
    ++calls;
    return SORVEL_SUCCESS;
  };
  sorvel_init_rx_addrs_generic(hw(), 3);
  // One call is for the station address and two are for clearing entries 1 and 2. The empty write
  // log then shows that no entry is programmed past the slot, so a family that replaces rar_set
  // sees them all.
  EXPECT_EQ(calls, 3);
  EXPECT_TRUE(Writes().empty());
}

// ---- Alternate station address ---------------------------------------------------------------
class AltMacAddressTest : public MacRig {
 protected:
  // Word 0x37 holds the pointer to the alternate addresses, here 0x0100. These values are set
  // after MacRig::SetUp() so that nothing it does can undo them.
  void SetUp() override {
    MacRig::SetUp();
    hw()->mac.type = sorvel_g113;
    nvm_words_[0x03] = 0x0000;
    nvm_words_[0x37] = 0x0100;
  }
  // Each word holds two address bytes, the earlier one in its low half. The words 0x1100, 0x3322,
  // 0x5544 therefore stand for 00 11 22 33 44 55, which entry 0 shows as 0x33221100 and
  // 0x80005544.
  void StoreAddress(uint16_t pointer, uint16_t w0, uint16_t w1, uint16_t w2) {
    nvm_words_[pointer] = w0;
    nvm_words_[pointer + 1] = w1;
    nvm_words_[pointer + 2] = w2;
  }
};

TEST_F(AltMacAddressTest, ProgramsTheFunctionsAlternateAddressIntoEntryZero) {
  // Each function's address takes three words, so the pointer is 0x100 + 3 * func: function 2
  // reads from 0x106.
  const struct {
    uint16_t func;
    uint16_t pointer;
  } cases[] = {{0, 0x100}, {1, 0x103}, {2, 0x106}, {3, 0x109}};
  for (const auto& c : cases) {
    Clear();
    Poke(0x5400, 0);
    hw()->bus.func = c.func;
    // The function number is shifted by one to make the addresses differ while bit 0 of the first
    // byte stays clear. Function 1 unshifted would give 0x1101, a multicast address, which is
    // ignored.
    StoreAddress(c.pointer, 0x1100 | (c.func << 1), 0x3322, 0x5544);
    EXPECT_EQ(sorvel_check_alt_mac_addr_generic(hw()), SORVEL_SUCCESS);
    EXPECT_EQ(nvm_reads_,
              (std::vector<uint16_t>{0x03, 0x37, c.pointer, static_cast<uint16_t>(c.pointer + 1),
                                     static_cast<uint16_t>(c.pointer + 2)}));
    EXPECT_EQ(Peek(0x5400), 0x33221100u | (c.func << 1)) << c.func;
    EXPECT_EQ(Peek(0x5404), 0x80005544u);
  }
}

TEST_F(AltMacAddressTest, MacTypesWithoutAlternateAddressStopAfterTheFirstWord) {
  for (sorvel_mac_type type :
       {sorvel_g101, sorvel_g111_rev_2, sorvel_g115, sorvel_g128, sorvel_g129, sorvel_g132}) {
    Clear();
    hw()->mac.type = type;
    EXPECT_EQ(sorvel_check_alt_mac_addr_generic(hw()), SORVEL_SUCCESS);
    // Word 0x03 is read even for these types, so the type is looked at only after that read.
    // Having no alternate address counts as success, not as an error.
    EXPECT_EQ(nvm_reads_, (std::vector<uint16_t>{0x03})) << type;
    EXPECT_TRUE(Writes().empty());
  }
}

TEST_F(AltMacAddressTest, AnAbsentPointerMeansNoAlternateAddress) {
  // Both values mean that no pointer is stored. Two reads, 0x03 and 0x37, show that neither value
  // is followed as an address.
  for (uint16_t pointer : {0x0000, 0xFFFF}) {
    Clear();
    nvm_words_[0x37] = pointer;
    EXPECT_EQ(sorvel_check_alt_mac_addr_generic(hw()), SORVEL_SUCCESS);
    EXPECT_EQ(nvm_reads_.size(), 2u);
    EXPECT_TRUE(Writes().empty());
  }
}

TEST_F(AltMacAddressTest, AMulticastAddressIsIgnored) {
  // The low byte of the first word is address byte 0, so 0x0001 gives a first byte of 01, whose
  // bit 0 marks a multicast address. The call still succeeds and leaves entry 0 as it was.
  StoreAddress(0x100, 0x0001, 0x0000, 0x0000);
  EXPECT_EQ(sorvel_check_alt_mac_addr_generic(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(Writes().empty());
  EXPECT_TRUE(
      Printed("sorvel_check_alt_mac_addr_generic: Ignoring Alternate Mac Address with MC bit set"));
}

TEST_F(AltMacAddressTest, ReadFailuresReturnTheNvmResult) {
  // The compatibility word fails silently; the pointer and address words with a message.
  for (uint16_t failing : {0x03, 0x37, 0x100, 0x101, 0x102}) {
    Clear();
    StoreAddress(0x100, 0x1100, 0x3322, 0x5544);
    nvm_fail_ = {failing};
    EXPECT_EQ(sorvel_check_alt_mac_addr_generic(hw()), SORVEL_ERR_NVM) << failing;
    EXPECT_EQ(Printed("sorvel_check_alt_mac_addr_generic: NVM Read Error"), failing != 0x03);
    // Even when only the last word, 0x102, fails, nothing has been written: entry 0 is programmed
    // after all three words are in, never with part of an address.
    EXPECT_TRUE(Writes().empty());
  }
}

TEST_F(AltMacAddressTest, APointerWhoseWordsPassTheEndOfTheNvmRangeReadsNothingThere) {
  nvm_words_[0x37] = 0xFFFD;
  hw()->bus.func = 1;  // 0xFFFD + 3 would wrap round to words 0 and 1
  EXPECT_EQ(sorvel_check_alt_mac_addr_generic(hw()), SORVEL_ERR_NVM);
  // The range is checked before the first address word is fetched, so the log ends with the
  // pointer word. The caller gets the same result as for a failed read.
  EXPECT_EQ(nvm_reads_, (std::vector<uint16_t>{0x03, 0x37}));
  EXPECT_TRUE(Writes().empty());
}

// ---- VLAN filter table -----------------------------------------------------------------------
TEST_F(ReceiveAddressTest, ClearingTheVlanTableZeroesAllWordsWithAFlushEach) {
  for (uint32_t i = 0; i < 128; ++i) Poke(0x5600 + 4 * i, 0xFFFFFFFF);
  sorvel_clear_vfta_generic(hw());
  const std::vector<RegisterAccess> log = Log();
  ASSERT_EQ(log.size(), 256u);
  // The 256 entries are 128 pairs, a write at each even index and its flush at the next, with the
  // words cleared in ascending order.
  for (uint32_t i = 0; i < 128; ++i) {
    EXPECT_EQ(log[2 * i], LoggedWrite(0x5600 + 4 * i, 4, 0));
    EXPECT_EQ(log[2 * i + 1], LoggedRead(gbreg::kStatus, 4, 0));
  }
}

TEST_F(ReceiveAddressTest, WritesOneVlanWordAndFlushes) {
  // Word 5 lies at 0x5600 + 4 * 5 = 0x5614.
  sorvel_write_vfta_generic(hw(), 5, 0x00010001);
  EXPECT_EQ(Log(), (std::vector<RegisterAccess>{LoggedWrite(0x5614, 4, 0x00010001),
                                                LoggedRead(gbreg::kStatus, 4, 0)}));
}

// ---- Multicast table -------------------------------------------------------------------------
class MulticastTest : public MacRig {
 protected:
  void SetUp() override {
    MacRig::SetUp();
    // 128 words of 32 bits make 4096 filter bits, so hashes are 12 bits wide and the plain shift
    // of byte 5 is 4. Tests that need another table size change this count themselves.
    hw()->mac.mta_reg_count = 128;
  }
};

TEST_F(MulticastTest, HashTakesTheFilterTypesAddressBits) {
  uint8_t address[6] = {0x01, 0x00, 0x5E, 0x00, 0xA5, 0x3C};
  // The hash joins byte 5 shifted left with the top bits of byte 4 and keeps 12 bits. With byte 4
  // = 0xA5 and byte 5 = 0x3C, type 1 gives 0x3C << 5 = 0x780 and 0xA5 >> 3 = 0x14, together 0x794.
  const struct {
    uint32_t type;
    uint32_t hash;
  } cases[] = {
      {0, 0x3CA},  // byte 5 << 4 | byte 4 >> 4
      {1, 0x794},  // shift 5
      {2, 0xF29},  // shift 6
      {3, 0xCA5},  // shift 8: byte 4 whole, the top of byte 5 dropped
      {7, 0x3CA},  // unknown types keep the plain shift
  };
  for (const auto& c : cases) {
    hw()->mac.mc_filter_type = c.type;
    EXPECT_EQ(sorvel_hash_mc_addr_generic(hw(), address), c.hash) << c.type;
  }
  hw()->mac.mc_filter_type = 0;
  uint8_t all_hosts[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
  EXPECT_EQ(sorvel_hash_mc_addr_generic(hw(), all_hosts), 0x010u);
}

TEST_F(MulticastTest, SmallerTablesHashIntoTheirOwnRange) {
  uint8_t address[6] = {0x01, 0x00, 0x5E, 0x00, 0xA5, 0x3C};
  hw()->mac.mta_reg_count = 32;  // mask 1023, shift 2
  // 32 words hold 1024 bits, so the hash has 10 bits: 0x3C << 2 = 0xF0 and 0xA5 >> 6 = 2, together
  // 0xF2.
  EXPECT_EQ(sorvel_hash_mc_addr_generic(hw(), address), (0x3Cu << 2 | 0xA5u >> 6) & 1023);
  hw()->mac.mta_reg_count = 8;  // mask 255, shift 0: byte 5 alone
  EXPECT_EQ(sorvel_hash_mc_addr_generic(hw(), address), 0x3Cu);
}

TEST_F(MulticastTest, UpdateRebuildsTheTableFromTheTopWordDown) {
  uint8_t list[12] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01,   // hash 0x010: word 0 bit 16
                      0x01, 0x00, 0x5E, 0x00, 0xA5, 0x3C};  // hash 0x3CA: word 30 bit 10
  hw()->mac.mta_shadow[7] = 0xFFFFFFFF;                     // left from an earlier list
  sorvel_update_mc_addr_list_generic(hw(), list, 2);
  // The low five bits of a hash choose the bit and the rest choose the word: 0x3CA is 970 = 30 *
  // 32 + 10. Word 7 must end as 0 because the shadow is rebuilt from nothing, or addresses dropped
  // from the list would still be received.
  EXPECT_EQ(hw()->mac.mta_shadow[0], 1u << 16);
  EXPECT_EQ(hw()->mac.mta_shadow[30], 1u << 10);
  EXPECT_EQ(hw()->mac.mta_shadow[7], 0u);
  const std::vector<RegisterAccess> log = Log();
  // 128 writes and one flush at the end, unlike the VLAN table, which is flushed after each word.
  ASSERT_EQ(log.size(), 129u);
  for (uint32_t i = 0; i < 128; ++i) {
    const uint32_t word = 127 - i;
    EXPECT_EQ(log[i], LoggedWrite(0x5200 + 4 * word, 4, hw()->mac.mta_shadow[word]));
  }
  EXPECT_EQ(log[128], LoggedRead(gbreg::kStatus, 4, 0));
}

TEST_F(MulticastTest, AnEmptyListWritesZeroToEveryWord) {
  for (uint32_t i = 0; i < 128; ++i) Poke(0x5200 + 4 * i, 0xFFFFFFFF);
  // A null list is valid when the count is 0 and empties the whole table; with a count above 0 it
  // is refused.
  sorvel_update_mc_addr_list_generic(hw(), nullptr, 0);
  EXPECT_EQ(Writes().size(), 128u);
  for (uint32_t i = 0; i < 128; ++i) EXPECT_EQ(Peek(0x5200 + 4 * i), 0u);
}

TEST_F(MulticastTest, TablesTheHashCannotAddressAreRefusedUntouched) {
  uint8_t list[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
  // 0 gives no bits at all, 4 is smaller than the 8-word table, 100 is not a power of two and so
  // yields no usable mask, and 256 would need a 13-bit hash.
  for (uint16_t count : {0, 4, 100, 256}) {
    Clear();
    hw()->mac.mta_reg_count = count;
    hw()->mac.mta_shadow[0] = 0x5A5A5A5A;
    // The hash has no error result: it returns 0, which is also a valid bit number. The update
    // therefore has to refuse the size itself, before it touches the shadow or the registers.
    EXPECT_EQ(sorvel_hash_mc_addr_generic(hw(), list), 0u);
    sorvel_update_mc_addr_list_generic(hw(), list, 1);
    EXPECT_TRUE(Writes().empty()) << count;
    EXPECT_EQ(hw()->mac.mta_shadow[0], 0x5A5A5A5Au);
    EXPECT_TRUE(Printed("sorvel_update_mc_addr_list_generic: Unsupported multicast table size"));
  }
}

TEST_F(MulticastTest, AMissingListWithACountIsRefused) {
  hw()->mac.mta_shadow[3] = 0x11;
  sorvel_update_mc_addr_list_generic(hw(), nullptr, 2);
  EXPECT_TRUE(Writes().empty());
  // The shadow keeps its old word, so a refused call leaves it agreeing with the registers, which
  // were not written either.
  EXPECT_EQ(hw()->mac.mta_shadow[3], 0x11u);
}

}  // namespace
}  // namespace gbmac
