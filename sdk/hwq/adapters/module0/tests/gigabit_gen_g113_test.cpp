// G113-G117: a SerDes part of G113 through set-up, reset, initialisation and link, the SerDes
// link state machine's transitions, a G116 copper part with its NVM in flash, NVM writes through
// EEWR with their bounds and word fix-ups, and the flash commit with its time-out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gigabit_gen_rig.h"

namespace gbgen {
using hwqtest::Printed;
using ::testing::ElementsAre;

namespace {

// Receive configuration word bits 30, 29 and 27, combined in the state table below to simulate
// what the SerDes receiver sees.
constexpr uint32_t kSynch = 0x40000000;
constexpr uint32_t kConfig = 0x20000000;
constexpr uint32_t kInvalid = 0x08000000;

// Starts tests with a size field of 2 in EECD bits 11-14, which stands for 256 words, and a larger
// 2048-word backing store so that the flash tests can reach their last word. Tests that need flash
// overwrite EECD before set-up, since the driver takes the NVM type from it.
class GenG113 : public GenRig {
 protected:
  void SetUp() override {
    GenRig::SetUp();
    eeprom.words.assign(2048, 0);
    Poke(reg::kEecd, 0x200 | (2u << 11));  // auto-read done, 256 words
    hw()->fc.requested_mode = sorvel_fc_none;
    hw()->mac.autoneg = true;
    hw()->phy.autoneg_advertised = 0x2F;
  }
};

TEST_F(GenG113, ASerdesPartIsSetUpResetAndInitialisedWithItsLinkUp) {
  ASSERT_EQ(SetUpDevice(0x10D9), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->mac.type, 13u);
  EXPECT_EQ(hw()->phy.media_type, sorvel_media_type_internal_serdes);
  EXPECT_EQ(hw()->phy.type, sorvel_phy_none);
  EXPECT_EQ(hw()->nvm.type, sorvel_nvm_eeprom_spi);
  EXPECT_EQ(hw()->nvm.word_size, 256);
  EXPECT_EQ(hw()->mac.rar_entry_count, 15);
  EXPECT_EQ(hw()->mac.ops.check_for_link, sorvel_check_for_serdes_link_g113);
  EXPECT_EQ(Peek(reg::kSwsm2) & 0x2, 0x2u) << "the SMBI clean-up is recorded for the other port";

  // Set bit 1 of the first byte makes this a locally administered address. With 15 receive address
  // entries, the last is number 14, at 0x5400 + 8 * 14 = 0x5470. The address is stored low byte
  // first, giving 0x33221102 and then 0x5544 with the valid bit 31.
  const uint8_t station[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  memcpy(hw()->mac.addr, station, 6);
  Poke(reg::kCtrl, 0x00000000);
  Poke(reg::kEecd, Peek(reg::kEecd) | 0xC0);
  // A state other than down is planted so that the reset is seen to change it.
  hw()->mac.serdes_link_state = sorvel_serdes_link_forced_up;
  ClearAll();
  ASSERT_EQ(sorvel_reset_hw(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(mac_resets, 1);
  EXPECT_EQ(Peek(reg::kEecd) & 0xC0, 0u) << "request and grant cleared";
  EXPECT_THAT(WritesTo(0x5470), ElementsAre(0x33221102u)) << "the address kept in entry 14";
  EXPECT_THAT(WritesTo(0x5474), ElementsAre(0x80005544u));
  EXPECT_EQ(hw()->mac.serdes_link_state, sorvel_serdes_link_down);
  EXPECT_GE(ElapsedUs(), 10000u);

  Poke(reg::kStatus, 0x2);
  Poke(reg::kTctl, 0);
  ClearAll();
  ASSERT_EQ(sorvel_init_hw(hw()), SORVEL_SUCCESS);
  EXPECT_THAT(WritesTo(0x3840), ElementsAre(0x07800000u));
  EXPECT_THAT(WritesTo(0x3940), ElementsAre(0x17400000u));
  EXPECT_THAT(WritesTo(reg::kSerdesCtl), ElementsAre(0x400u));
  EXPECT_TRUE(WritesTo(0x5470).empty()) << "entry 14 stays the locally administered address";
  // Entry 13, just below the reserved one, is written, which shows that the clearing runs right up
  // to entry 14 and stops there.
  EXPECT_FALSE(WritesTo(0x5468).empty());
  ASSERT_FALSE(WritesTo(0x3928).empty());
  // This register may be written more than once during initialisation, so the last value is the
  // one that counts.
  EXPECT_EQ(WritesTo(0x3928).back(), 0x01410000u);
  EXPECT_TRUE(Printed("Valid Link Found"));
}

TEST_F(GenG113, TheSerdesStateMachineMovesByWhatTheReceiverSees) {
  ASSERT_EQ(SetUpDevice(0x10D9), SORVEL_SUCCESS);
  hw()->mac.txcw = 0x800001A0;
  // One step of the state machine: a starting state and receiver view, then the expected state,
  // link flag, trace and register writes. The link flag starts as true in each run, so the true
  // expected in the AN_PROG to DOWN row means it was left alone, not that a link exists. The
  // control marker is 0xFFFFFFFF because 0 is itself an expected value in several rows.
  struct Case {
    sorvel_serdes_link_state from;
    uint32_t rxcw;
    bool link;
    sorvel_serdes_link_state to;
    bool has_link;
    const char* trace;  // nullptr: none
    uint32_t txcw;      // 0: not written
    uint32_t ctrl;      // 0xFFFFFFFF: not written
  };
  // With synchronisation and no invalid symbol, configuration words and the link bit choose the
  // step: AN_PROG goes to AN_UP when both are present, to DOWN when there are configuration words
  // but no link, and to FORCED_UP when there are none. Lost synchronisation or invalid symbols
  // override the current state and lead to DOWN, unless configuration words still arrive, in which
  // case autonegotiation restarts.
  const Case cases[] = {
      {sorvel_serdes_link_down, kSynch, false, sorvel_serdes_link_autoneg_progress, false,
       "DOWN      -> AN_PROG", 0x800001A0, 0x00000000},
      {sorvel_serdes_link_down, kSynch | kConfig, true, sorvel_serdes_link_autoneg_progress, false,
       "DOWN      -> AN_PROG", 0x800001A0, 0x00000000},
      {sorvel_serdes_link_autoneg_progress, kSynch | kConfig, true,
       sorvel_serdes_link_autoneg_complete, true, "AN_PROG   -> AN_UP", 0, 0xFFFFFFFF},
      {sorvel_serdes_link_autoneg_progress, kSynch | kConfig, false, sorvel_serdes_link_down, true,
       "AN_PROG   -> DOWN", 0, 0xFFFFFFFF},
      {sorvel_serdes_link_autoneg_progress, kSynch, false, sorvel_serdes_link_forced_up, true,
       "AN_PROG   -> FORCED_UP", 0x000001A0, 0x00000041},
      {sorvel_serdes_link_forced_up, kSynch | kConfig, true, sorvel_serdes_link_autoneg_progress,
       false, "FORCED_UP -> AN_PROG", 0x800001A0, 0x00000000},
      {sorvel_serdes_link_forced_up, kSynch, true, sorvel_serdes_link_forced_up, true, nullptr, 0,
       0xFFFFFFFF},
      {sorvel_serdes_link_autoneg_complete, kSynch | kConfig, false,
       sorvel_serdes_link_autoneg_progress, false, "AN_UP     -> AN_PROG", 0, 0xFFFFFFFF},
      {sorvel_serdes_link_autoneg_complete, kSynch | kConfig, true,
       sorvel_serdes_link_autoneg_complete, true, nullptr, 0, 0xFFFFFFFF},
      {sorvel_serdes_link_autoneg_complete, 0, true, sorvel_serdes_link_down, false,
       "ANYSTATE  -> DOWN", 0, 0xFFFFFFFF},
      {sorvel_serdes_link_forced_up, kSynch | kInvalid, true, sorvel_serdes_link_down, false,
       "ANYSTATE  -> DOWN", 0, 0xFFFFFFFF},
      {sorvel_serdes_link_down, kSynch | kInvalid | kConfig, false,
       sorvel_serdes_link_autoneg_progress, false, "ANYSTATE  -> AN_PROG", 0x800000A0, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.trace ? c.trace : "no trace") + " from " + std::to_string(c.from) +
                 " rxcw " + std::to_string(c.rxcw));
    hw()->mac.serdes_link_state = c.from;
    hw()->mac.serdes_has_link = true;
    // Bit 6 is planted only for the forced state, so that leaving it shows the bit being cleared,
    // from 0x40 to 0.
    Poke(reg::kCtrl, 0x00000040 & (c.from == sorvel_serdes_link_forced_up ? ~0u : 0u));
    Poke(reg::kRxcw, c.rxcw);
    Poke(reg::kStatus, c.link ? 0x2 : 0x0);
    // This differs on purpose from the saved word 0x800001A0. The ANYSTATE row that restarts
    // autonegotiation expects 0x800000A0, the register's own value with bit 31 added, so the two
    // sources can be told apart.
    Poke(reg::kTxcw, 0x000000A0);
    ClearAll();
    ASSERT_EQ(sorvel_check_for_link(hw()), SORVEL_SUCCESS);
    EXPECT_EQ(hw()->mac.serdes_link_state, c.to);
    EXPECT_EQ(hw()->mac.serdes_has_link, c.has_link);
    if (c.trace != nullptr) {
      EXPECT_TRUE(Printed(std::string("sorvel_check_for_serdes_link_g113: ") + c.trace));
    } else {
      // The arrow appears in the transition traces, so its absence shows that no transition was
      // reported.
      EXPECT_FALSE(Printed("->"));
    }
    if (c.txcw != 0) {
      ASSERT_FALSE(WritesTo(reg::kTxcw).empty());
      EXPECT_EQ(WritesTo(reg::kTxcw)[0], c.txcw);
    } else {
      EXPECT_TRUE(WritesTo(reg::kTxcw).empty());
    }
    if (c.ctrl != 0xFFFFFFFF) {
      ASSERT_FALSE(WritesTo(reg::kCtrl).empty());
      EXPECT_EQ(WritesTo(reg::kCtrl)[0], c.ctrl);
    }
  }
}

TEST_F(GenG113, AG116CopperPartKeepsItsNvmInFlash) {
  // The value 3 in bits 15-16 selects flash, and bit 20 is planted to show that set-up clears it.
  // The size field is 0 here, yet 2048 words are expected, so the flash size isn't taken from that
  // field.
  Poke(reg::kEecd, 0x200 | (3u << 15) | (1u << 20));
  phy.SetId(0x01410CD0);
  ASSERT_EQ(SetUpDevice(0x10D3), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->mac.type, 16u);
  EXPECT_EQ(hw()->phy.type, sorvel_phy_p106);
  EXPECT_EQ(hw()->nvm.type, sorvel_nvm_flash_hw);
  EXPECT_EQ(hw()->nvm.word_size, 2048);
  EXPECT_EQ(Peek(reg::kEecd) & (1u << 20), 0u);
  EXPECT_EQ(Peek(reg::kExtcnf) & 0x20, 0u) << "MDIO ownership released after every access";

  phy.SetId(0x01410C20);
  EXPECT_EQ(SetUpDevice(0x10D3), SORVEL_ERR_PHY);
  EXPECT_TRUE(Printed("sorvel_init_phy_params_g113: PHY ID unknown: type = 0x01410c20"));
}

TEST_F(GenG113, EewrWritesStayInsideTheNvmAndFixTheirConfigurationWords) {
  // The fields these functions need are filled in by hand, without a device set-up, so the log
  // holds nothing but the NVM accesses.
  hw()->mac.type = sorvel_g116;
  hw()->nvm.type = sorvel_nvm_flash_hw;
  hw()->nvm.word_size = 2048;
  uint16_t words[2] = {0x1111, 0x2222};
  ClearAll();
  // The three refusals cover a block that starts inside but ends past the last word (2047 + 2 >
  // 2048), a start at the size itself, and a count of zero.
  EXPECT_EQ(sorvel_write_nvm_eewr_g113(hw(), 2047, 2, words), SORVEL_ERR_NVM);
  EXPECT_EQ(sorvel_write_nvm_eewr_g113(hw(), 2048, 1, words), SORVEL_ERR_NVM);
  EXPECT_EQ(sorvel_write_nvm_eewr_g113(hw(), 0, 0, words), SORVEL_ERR_NVM);
  EXPECT_TRUE(WritesTo(reg::kEewr).empty()) << "nothing written";
  EXPECT_TRUE(Printed("sorvel_write_nvm_eewr_g113: nvm parameter(s) out of bounds"));

  ASSERT_EQ(sorvel_write_nvm_eewr_g113(hw(), 2046, 2, words), SORVEL_SUCCESS);
  // The data sits in bits 16-31 and the address from bit 2 up, with bit 0 set to start the write:
  // 2046 << 2 is 0x1FF8, plus 1 is 0x1FF9. Words 2046 and 2047 are the last valid pair.
  EXPECT_THAT(WritesTo(reg::kEewr), ElementsAre(0x11111FF9u, 0x22221FFDu));
  EXPECT_EQ(eeprom.words[2046], 0x1111);
  EXPECT_EQ(eeprom.words[2047], 0x2222);

  // Word fix-ups: 0x19 gains bit 12; 0x1B loses bit 6 on G116, bits 6-9 elsewhere; 0x4A loses
  // bit 5 with flash.
  uint16_t block[3] = {0x0000, 0xFFFF, 0xFFFF};
  sorvel_validate_nvm_bits_g113(hw(), 0x19, 3, block);
  EXPECT_EQ(block[0], 0x1000);
  EXPECT_EQ(block[2], 0xFFBF);
  hw()->mac.type = sorvel_g113;
  // The earlier run left bit 6 cleared, so the word is refilled with ones to show which bits the
  // G113 rule removes: 0xFFFF becomes 0xFC3F.
  block[2] = 0xFFFF;
  sorvel_validate_nvm_bits_g113(hw(), 0x19, 3, block);
  EXPECT_EQ(block[2], 0xFC3F);
  hw()->mac.type = sorvel_g116;
  uint16_t w4a = 0xFFFF;
  sorvel_validate_nvm_bits_g113(hw(), 0x4A, 1, &w4a);
  EXPECT_EQ(w4a, 0xFFDF);
}

TEST_F(GenG113, TheChecksumUpdateCommitsToFlashAndGivesUpOnACommitBusyForGood) {
  Poke(reg::kEecd, 0x200 | (3u << 15));
  phy.SetId(0x01410CD0);
  ASSERT_EQ(SetUpDevice(0x10D3), SORVEL_SUCCESS);
  eeprom.words[0x10] = 0x0010;  // no checksum fix needed
  Poke(0x103C, 0xDB00);
  ClearAll();
  ASSERT_EQ(sorvel_update_nvm_checksum(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(flash_commits, 1);
  EXPECT_THAT(WritesTo(0x8F00), ElementsAre(0x40u, 0x80u));
  uint16_t sum = 0;
  for (int i = 0; i < 0x40; ++i) sum = static_cast<uint16_t>(sum + eeprom.words[i]);
  // The first 64 words, checksum word included, must add up to 0xBABA in 16 bits; the cast in the
  // loop drops the carries.
  EXPECT_EQ(sum, 0xBABA);

  // A negative count keeps the commit bit busy in the rig, so the update can end only by its
  // time-out. The bounds allow one wait of 2 seconds with 100 ms of slack, and a second wait of
  // the same length would exceed them.
  flash_commit_reads = -1;
  ClearAll();
  EXPECT_EQ(sorvel_update_nvm_checksum(hw()), SORVEL_ERR_NVM);
  EXPECT_GE(ElapsedUs(), 2000u * 1000);
  EXPECT_LE(ElapsedUs(), 2100u * 1000) << "one bounded wait";
}

TEST_F(GenG113, TheLedDefaultAndLowPowerLinkUpFollowTheType) {
  struct Case {
    sorvel_mac_type type;
    uint16_t stored;
    uint16_t expected;
  };
  // The stored word 0xFFFF is kept on G116 but replaced by 0x8911 on G113; on G114 a zero word is
  // replaced too, and G117 turns 0xF746 into 0x1811. The read operation is assigned by hand
  // because no set-up has run.
  for (const Case& c : {Case{sorvel_g116, 0xFFFF, 0xFFFF}, Case{sorvel_g113, 0xFFFF, 0x8911},
                        Case{sorvel_g117, 0xF746, 0x1811}, Case{sorvel_g114, 0x0000, 0x8911}}) {
    hw()->mac.type = c.type;
    hw()->nvm.word_size = 256;
    hw()->nvm.ops.read = sorvel_read_nvm_eerd;
    eeprom.words[0x04] = c.stored;
    uint16_t data = 0;
    ASSERT_EQ(sorvel_valid_led_default_g113(hw(), &data), SORVEL_SUCCESS);
    EXPECT_EQ(data, c.expected);
  }
  hw()->mac.type = sorvel_g116;
  Poke(0x0F10, 0x0000);
  hw()->phy.autoneg_advertised = 0x08;
  ASSERT_EQ(sorvel_set_d3_lplu_state_g116(hw(), true), SORVEL_SUCCESS);
  EXPECT_EQ(Peek(0x0F10), 0u) << "an advertisement of 0x08 leaves bit 2";
  hw()->phy.autoneg_advertised = 0x2F;
  ASSERT_EQ(sorvel_set_d3_lplu_state_g116(hw(), true), SORVEL_SUCCESS);
  EXPECT_EQ(Peek(0x0F10), 0x4u);
  ASSERT_EQ(sorvel_set_d0_lplu_state_g116(hw(), true), SORVEL_SUCCESS);
  // The D0 setting adds bit 1 and must keep the D3 bit 2 from the call before, so 0x4 becomes 0x6.
  EXPECT_EQ(Peek(0x0F10), 0x6u);
}

}  // namespace

namespace {

TEST_F(GenG113, TheDualPortPartsCleanUpSmbiOnceAndCountAStuckOne) {
  // Another port already did the clean-up: SMBI is left alone.
  Poke(reg::kSwsm2, 0x2);
  ASSERT_EQ(SetUpDevice(0x107D), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->mac.type, 14u);
  EXPECT_EQ(hw()->phy.type, sorvel_phy_p101_2);
  EXPECT_EQ(hw()->phy.id, 0x02A80380u) << "taken without asking the PHY";
  EXPECT_TRUE(WritesTo(reg::kSwsm).empty());

  Poke(reg::kSwsm2, 0x0);
  ClearAll();
  ASSERT_EQ(SetUpDevice(0x107D), SORVEL_SUCCESS);
  EXPECT_THAT(WritesTo(reg::kSwsm2), ElementsAre(0x2u));
  EXPECT_THAT(WritesTo(reg::kSwsm), ElementsAre(0x0u));

  // The firmware keeps SMBI: the semaphore counts it and goes on with its second bit.
  hw()->nvm.word_size = 64;
  regs().HoldSemaphore(reg::kSwsm, 0x1);
  for (uint32_t attempt = 1; attempt <= 4; ++attempt) {
    SCOPED_TRACE(attempt);
    ClearAll();
    ASSERT_EQ(sorvel_get_hw_semaphore_g113(hw()), SORVEL_SUCCESS);
    EXPECT_EQ(hw()->dev_spec.g113.smb_counter, attempt);
    // The call still succeeds although SMBI stays held; the counter and this message are the signs
    // of the time-out.
    EXPECT_TRUE(Printed("Driver can't access device - SMBI bit is set."));
    // Three time-outs make SMBI worth a single look.
    EXPECT_EQ(Reads(reg::kSwsm) >= 65, attempt <= 3);
    // The second bit is released after each attempt, so the next one waits on SMBI alone.
    sorvel_put_hw_semaphore_g113(hw());
  }
}

}  // namespace

namespace {

TEST_F(GenG113, AG116ResetsUnderMdioOwnershipAndKeepsTheManageabilityVlan) {
  Poke(reg::kEecd, 0x200 | (3u << 15));
  phy.SetId(0x01410CB1);
  ASSERT_EQ(SetUpDevice(0x10F6), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->mac.type, 16u);
  // Bit 29 here and bit 23 in the extended register are planted because initialisation has to
  // leave both clear, with bit 22 of the extended register set.
  Poke(reg::kCtrl, 0x20000040);
  Poke(reg::kCtrlExt, 0x00800000);
  ClearAll();
  ASSERT_EQ(sorvel_reset_hw(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(mac_resets, 1);
  const auto extcnf = WritesTo(reg::kExtcnf);
  // Exactly two writes, one setting bit 5 and one clearing it, show that ownership is taken once
  // and not left held after the reset.
  ASSERT_EQ(extcnf.size(), 2u) << "ownership taken and given back around the reset";
  EXPECT_EQ(extcnf[0] & 0x20, 0x20u);
  EXPECT_EQ(extcnf[1] & 0x20, 0u);
  EXPECT_EQ(Peek(reg::kCtrlExt) & 0x2000, 0x2000u) << "the flash NVM is reloaded";
  EXPECT_GE(ElapsedUs(), 35000u);

  // VLAN 100 lies in word 100 / 32 = 3 at bit 100 % 32 = 4, so the filter table at 0x5600 has 0x10
  // in word 3, while word 0 is written as zero.
  hw()->mng_cookie.vlan_id = 100;  // word 3, bit 4
  hw()->fc.requested_mode = sorvel_fc_default;
  Poke(reg::kStatus, 0x00000083);
  ClearAll();
  ASSERT_EQ(sorvel_init_hw(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->fc.requested_mode, sorvel_fc_full) << "no NVM default on these parts";
  EXPECT_THAT(WritesTo(0x5600 + 4 * 3), ElementsAre(0x10u));
  EXPECT_THAT(WritesTo(0x5600), ElementsAre(0u));
  EXPECT_THAT(WritesTo(0x3840), ElementsAre(0x04000000u));
  EXPECT_EQ(Peek(reg::kCtrl) & 0x20000000, 0u);
  EXPECT_EQ(Peek(reg::kCtrlExt) & 0x00C00000, 0x00400000u);
  EXPECT_EQ(Peek(0x5B00) & 0x08400000, 0x08400000u);
  EXPECT_EQ(Peek(0x5B64) & 0x1, 0x1u);
}

}  // namespace

}  // namespace gbgen
