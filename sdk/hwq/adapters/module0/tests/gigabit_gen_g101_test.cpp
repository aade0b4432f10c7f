// The oldest fibre MAC (G101, device 0x1000) and the copper and fibre parts of G104-G107: set-up
// with their Microwire EEPROMs, the global reset (on the old register map, through the I/O-port
// window, or through register 0x0004), hardware initialisation and link.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gigabit_gen_rig.h"

namespace gbgen {
using hwqtest::Printed;
using ::testing::ElementsAre;
using ::testing::Pair;

namespace {

// Runs set-up, reset, initialisation, link and LED code for the early MACs on a rig that models
// registers, I/O ports, a Microwire EEPROM and a PHY. SetUpDevice() picks the part by device
// number and fills hw(), so EEPROM contents, PHY identifier and size override must be in place
// before it. Most tests then poke registers, call ClearAll() to drop the traffic of the set-up,
// run one driver function and check what it wrote. Calling SetUpDevice() again within a test
// switches to another part.
class GenG101 : public GenRig {};

TEST_F(GenG101, SetUpReadsTheStationAddressFromAMicrowireEepromWithoutAGrant) {
  UseMicrowire(64);
  // Each word holds two address bytes, the low byte first: 0x1100 gives 00 11, and the three words
  // give 00 11 22 33 44 55.
  eeprom.words[0] = 0x1100;
  eeprom.words[1] = 0x3322;
  eeprom.words[2] = 0x5544;
  ASSERT_EQ(SetUpDevice(0x1000), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->mac.type, 1u);
  EXPECT_EQ(hw()->phy.type, sorvel_phy_none);
  EXPECT_EQ(hw()->phy.media_type, sorvel_media_type_fiber);
  EXPECT_EQ(hw()->nvm.type, sorvel_nvm_eeprom_microwire);
  EXPECT_EQ(hw()->nvm.word_size, 64);
  // Six address bits reach 2^6 = 64 words, the size given to the rig.
  EXPECT_EQ(hw()->nvm.address_bits, 6);
  EXPECT_EQ(hw()->nvm.opcode_bits, 3);
  EXPECT_EQ(hw()->nvm.delay_usec, 50);
  EXPECT_EQ(hw()->mac.mta_reg_count, 128);
  EXPECT_EQ(hw()->mac.rar_entry_count, 15);

  ClearAll();
  ASSERT_EQ(sorvel_read_mac_addr(hw()), SORVEL_SUCCESS);
  const uint8_t expected[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  EXPECT_EQ(0, memcmp(hw()->mac.perm_addr, expected, 6));
  EXPECT_EQ(0, memcmp(hw()->mac.addr, expected, 6));
  // No request/grant handshake on this interface: the request bit is never raised.
  for (uint32_t value : WritesTo(reg::kEecd)) EXPECT_EQ(value & 0x40, 0u);
  EXPECT_EQ(eeprom.Commands().size(), 3u) << "one Microwire read per word";
}

TEST_F(GenG101, ResetMasksInterruptsStopsTheQueuesAndResetsTheMac) {
  UseMicrowire(64);
  ASSERT_EQ(SetUpDevice(0x1000), SORVEL_SUCCESS);
  Poke(reg::kCtrl, 0x00080040);
  ClearAll();

  ASSERT_EQ(sorvel_reset_hw(hw()), SORVEL_SUCCESS);
  // The writes to these four registers are compared in one sequence: interrupts are masked and
  // both queues stopped before the reset goes out, and interrupts are masked again after it. The
  // reset adds 0x04000000 to the control value read, 0x00080040.
  EXPECT_THAT(WritesAmong({reg::kCtrl, reg::kImc, reg::kRctl, reg::kTctl}),
              ElementsAre(Pair(reg::kImc, 0xFFFFFFFFu), Pair(reg::kRctl, 0u), Pair(reg::kTctl, 8u),
                          Pair(reg::kCtrl, 0x04080040u), Pair(reg::kImc, 0xFFFFFFFFu)));
  EXPECT_EQ(mac_resets, 1);
  EXPECT_EQ(Reads(reg::kIcr), 1) << "the interrupt cause is read to clear it";
  EXPECT_TRUE(PortWrites().empty()) << "G101 resets through the memory window";
  // A lower bound on simulated time, so longer waits pass and shorter ones fail.
  EXPECT_GE(ElapsedUs(), 12000u);
  EXPECT_TRUE(Printed("sorvel_reset_hw_g101: Issuing a global reset to G101/G102 MAC"));
}

TEST_F(GenG101, InitialisationUsesTheOldRegisterMapAndSetsUpTheFibreLink) {
  UseMicrowire(64);
  eeprom.words[0x0F] = 0x3000;  // both pause bits: full flow control
  ASSERT_EQ(SetUpDevice(0x1000), SORVEL_SUCCESS);
  // On this MAC the set bit means a signal is present, the reverse of the G102. With the link bit
  // below it lets the link set-up find a link.
  Poke(reg::kCtrl, 0x00080000);  // signal on the fibre
  Poke(reg::kStatus, 0x2);       // link up
  hw()->fc.requested_mode = sorvel_fc_default;
  hw()->fc.pause_time = 0x0680;
  const uint8_t station[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
  memcpy(hw()->mac.addr, station, 6);
  ClearAll();

  ASSERT_EQ(sorvel_init_hw(hw()), SORVEL_SUCCESS);
  // Receive address 0 at the old map's 0x0040, the multicast table at 0x0200.
  EXPECT_THAT(WritesTo(0x0040), ElementsAre(0x00000002u));
  // The high half holds the last two bytes, 00 01, as 0x0100, plus the valid bit 0x80000000. The
  // low half is 02 00 00 00, lowest byte first.
  EXPECT_THAT(WritesTo(0x0044), ElementsAre(0x80000100u));
  EXPECT_THAT(WritesTo(0x0050), ElementsAre(0u)) << "entry 2 cleared at 0x0040 + 16";
  EXPECT_THAT(WritesTo(0x0054), ElementsAre(0u)) << "a zero address is not marked valid";
  EXPECT_TRUE(WritesTo(0x5400).empty());
  int mta = 0;
  // The table runs from 0x0200 to 0x03FC, and the writes are added up over all its registers.
  for (uint32_t i = 0; i < 128; ++i) mta += static_cast<int>(WritesTo(0x0200 + 4 * i).size());
  EXPECT_EQ(mta, 128);
  EXPECT_THAT(WritesTo(reg::kVet), ElementsAre(0u));
  // Full flow control loses transmit pause on this MAC.
  EXPECT_EQ(hw()->fc.requested_mode, sorvel_fc_rx_pause);
  EXPECT_EQ(hw()->fc.current_mode, sorvel_fc_rx_pause);
  EXPECT_TRUE(Printed("sorvel_setup_link_g101: After fix-ups FlowControl is now = 1"));
  // Flow control address, type and timer also lie at the old map's offsets. The timer receives the
  // pause_time set above.
  EXPECT_THAT(WritesTo(0x0028), ElementsAre(0x00C28001u));
  EXPECT_THAT(WritesTo(0x002C), ElementsAre(0x0100u));
  EXPECT_THAT(WritesTo(0x0030), ElementsAre(0x8808u));
  EXPECT_THAT(WritesTo(0x0170), ElementsAre(0x0680u));
  // Receive pause is advertised as symmetric or receive: autonegotiation, full duplex, both bits.
  EXPECT_THAT(WritesTo(reg::kTxcw), ElementsAre(0x800001A0u));
  EXPECT_TRUE(Printed("Valid Link Found"));

  // With early transmit reporting no pause is taken at all.
  hw()->mac.report_tx_early = true;
  // Requested again because initialisation reduced the stored request to receive pause. Full is 3;
  // dropping transmit pause leaves 1, and early transmit reporting removes that too, leaving 0.
  hw()->fc.requested_mode = sorvel_fc_full;
  eeprom.words[0x0F] = 0x3000;
  ASSERT_EQ(sorvel_setup_link(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->fc.current_mode, sorvel_fc_none);
}

TEST_F(GenG101, LedsDriveSoftwarePinZero) {
  UseMicrowire(64);
  ASSERT_EQ(SetUpDevice(0x1000), SORVEL_SUCCESS);
  Poke(reg::kCtrl, 0x00000001);
  ClearAll();
  ASSERT_EQ(sorvel_led_on(hw()), SORVEL_SUCCESS);
  ASSERT_EQ(sorvel_led_off(hw()), SORVEL_SUCCESS);
  // Switching on adds 0x00440000 to the control register; switching off drops only 0x00040000 of
  // it. Bit 0, poked above, survives both.
  EXPECT_THAT(WritesTo(reg::kCtrl), ElementsAre(0x00440001u, 0x00400001u));
}

// ---- G104-G107 --------------------------------------------------------------------------------

class GenG104 : public GenRig {
 protected:
  void SetUp() override {
    GenRig::SetUp();
    UseMicrowire(64);
    // Set-up checks this identifier, so it has to be there before any SetUpDevice() call. A
    // request of none keeps link set-up from looking up the default mode in the EEPROM.
    phy.SetId(0x01410C20);
    hw()->mac.autoneg = true;
    hw()->phy.autoneg_advertised = 0x2F;
    hw()->fc.requested_mode = sorvel_fc_none;
  }
};

TEST_F(GenG104, SetUpFindsTheM88PhyAndSizesTheEepromFromItsControlBit) {
  ASSERT_EQ(SetUpDevice(0x100E), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->mac.type, 4u);
  EXPECT_EQ(hw()->phy.media_type, sorvel_media_type_copper);
  EXPECT_EQ(hw()->phy.type, sorvel_phy_m88);
  EXPECT_EQ(hw()->phy.id, 0x01410C20u);
  EXPECT_EQ(hw()->phy.addr, 1u);
  EXPECT_EQ(hw()->nvm.word_size, 64);
  EXPECT_EQ(hw()->nvm.address_bits, 6);

  struct Case {
    uint16_t device;
    uint32_t eecd;
    sorvel_nvm_override override;
    uint16_t words;
    sorvel_media_type media;
  };
  // Control bit 0x200 selects 256 words with 8 address bits, otherwise 64 words with 6. The
  // override wins over the bit: 0x1028 has the bit clear and gets 256, 0x107B has it set and gets
  // 64.
  for (const Case& c :
       {Case{0x1011, 0x200, sorvel_nvm_override_none, 256, sorvel_media_type_fiber},
        Case{0x1028, 0x000, sorvel_nvm_override_microwire_large, 256,
             sorvel_media_type_internal_serdes},
        Case{0x107B, 0x200, sorvel_nvm_override_microwire_small, 64,
             sorvel_media_type_internal_serdes},
        Case{0x1079, 0x000, sorvel_nvm_override_none, 64, sorvel_media_type_copper}}) {
    SCOPED_TRACE(c.device);
    // Both the bit and the override are read during set-up, so they must be in place before the
    // call below.
    Poke(reg::kEecd, c.eecd);
    hw()->nvm.override = c.override;
    ASSERT_EQ(SetUpDevice(c.device), SORVEL_SUCCESS);
    EXPECT_EQ(hw()->nvm.word_size, c.words);
    EXPECT_EQ(hw()->nvm.address_bits, c.words == 256 ? 8 : 6);
    EXPECT_EQ(hw()->phy.media_type, c.media);
  }
}

TEST_F(GenG104, AWrongPhyIdentifierFailsTheSetUp) {
  // Close to the identifier these parts accept, 0x01410C20, but not equal to it.
  phy.SetId(0x01410C50);
  EXPECT_EQ(SetUpDevice(0x100E), SORVEL_ERR_PHY);
  EXPECT_TRUE(Printed("sorvel_init_phy_params: PHY Initialization Error"));
}

TEST_F(GenG104, TheResetGoesThroughTheIoWindowExceptOnRevisionThreeParts) {
  ASSERT_EQ(SetUpDevice(0x100E), SORVEL_SUCCESS);
  Poke(reg::kCtrl, 0x00000241);
  Poke(reg::kManc, 0x00002001);
  ClearAll();
  ASSERT_EQ(sorvel_reset_hw(hw()), SORVEL_SUCCESS);
  // The I/O window takes two writes: the register offset at the base port, then the value four
  // ports higher. The control register's offset is 0, hence the first value.
  auto ports = PortWrites();
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[0].port, kIoBase);
  EXPECT_EQ(ports[0].value, 0x0000u) << "the register offset first";
  EXPECT_EQ(ports[1].port, kIoBase + 4);
  EXPECT_EQ(ports[1].value, 0x04000241u);
  EXPECT_TRUE(WritesTo(reg::kCtrl).empty()) << "no reset through the memory window";
  // The reset also clears 0x2000 in this register and leaves bit 0 as it was.
  EXPECT_THAT(WritesTo(reg::kManc), ElementsAre(0x00000001u));
  EXPECT_THAT(WritesAmong({reg::kImc, reg::kRctl, reg::kTctl}),
              ElementsAre(Pair(reg::kImc, 0xFFFFFFFFu), Pair(reg::kRctl, 0u), Pair(reg::kTctl, 8u),
                          Pair(reg::kImc, 0xFFFFFFFFu)));

  // G105 revision 3 (type 6) takes the reset at register 0x0004.
  ASSERT_EQ(SetUpDevice(0x1026), SORVEL_SUCCESS);
  ClearAll();
  ASSERT_EQ(sorvel_reset_hw(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(PortWrites().empty());
  // The value is the same as through the I/O window, 0x241 with the reset bit added; only the
  // route differs.
  EXPECT_THAT(WritesTo(0x0004), ElementsAre(0x04000241u));
}

TEST_F(GenG104, InitialisationBringsTheCopperLinkUpAndTunesTheTransmitQueue) {
  ASSERT_EQ(SetUpDevice(0x1099), SORVEL_SUCCESS);
  Poke(reg::kCtrl, 0x00001800);
  Poke(reg::kTxdctl, 0x003F0000);
  Poke(reg::kStatus, 0x00000083);  // link, full duplex, 1000 Mb/s
  ClearAll();
  ASSERT_EQ(sorvel_init_hw(hw()), SORVEL_SUCCESS);
  // Link up set, forced speed and duplex cleared before the PHY is set up.
  const auto ctrl = WritesTo(reg::kCtrl);
  ASSERT_FALSE(ctrl.empty());
  // 0x00001800 held the two forcing bits, which are gone in the first write, and 0x40 is the
  // link-up bit.
  EXPECT_EQ(ctrl[0], 0x00000040u);
  // The field 0x003F0000 is replaced by 0x00010000 rather than merged with it, and 0x01000000 is
  // added.
  EXPECT_THAT(WritesTo(reg::kTxdctl), ElementsAre(0x01010000u));
  ASSERT_FALSE(WritesTo(reg::kCtrlExt).empty());
  EXPECT_EQ(WritesTo(reg::kCtrlExt).back(), 0x00020000u) << "device 0x1099's extra bit";
  EXPECT_TRUE(WritesTo(reg::kVet).empty()) << "only types below 6 clear the VLAN ether type";
  // Type 8 sets bit 3 of PHY register 16 before the copper set-up.
  bool bit3 = false;
  for (const PhyAccess& a : phy.Writes())
    if (a.reg == 16 && (a.value & 0x8)) bit3 = true;
  EXPECT_TRUE(bit3);
  // The PHY was told to autonegotiate and restarted.
  bool restarted = false;
  // In PHY register 0, 0x1000 enables autonegotiation and 0x0200 restarts it; both must be in the
  // same write.
  for (const PhyAccess& a : phy.Writes())
    if (a.reg == 0 && (a.value & 0x1200) == 0x1200) restarted = true;
  EXPECT_TRUE(restarted);
}

TEST_F(GenG104, RevisionThreeSerdesAdjustsAmplitudeThenVcoFromTheEeprom) {
  // The amplitude step writes 0x0007 to register 26, so the 0xA0 part of the word is dropped.
  eeprom.words[0x06] = 0x00A7;
  phy.regs[29] = 0x0003;
  // The VCO step selects 5 in register 29 and clears 0x0100 in register 30, then selects 4 and
  // sets 0x0800. Last it puts the old 0x0003 back into register 29.
  phy.regs[30] = 0x0100;
  ASSERT_EQ(SetUpDevice(0x107B), SORVEL_SUCCESS);  // type 8, internal SerDes
  Poke(reg::kStatus, 0x2);
  ClearAll();
  ASSERT_EQ(sorvel_setup_fiber_serdes_link_g104(hw()), SORVEL_SUCCESS);
  EXPECT_THAT(phy.Writes(), ElementsAre(W(26, 0x0007), W(29, 0x0005), W(30, 0x0000), W(29, 0x0004),
                                        W(30, 0x0800), W(29, 0x0003)));

  // Fibre media: only the VCO step; an erased amplitude word writes nothing.
  eeprom.words[0x06] = 0xFFFF;
  ASSERT_EQ(sorvel_adjust_serdes_amplitude_g104(hw()), SORVEL_SUCCESS);
  ClearAll();
  ASSERT_EQ(SetUpDevice(0x107A), SORVEL_SUCCESS);  // type 8, fibre
  ClearAll();
  ASSERT_EQ(sorvel_setup_fiber_serdes_link_g104(hw()), SORVEL_SUCCESS);
  ASSERT_FALSE(phy.Writes().empty());
  // The VCO step's first write leads the list, so no amplitude write came before it.
  EXPECT_EQ(phy.Writes()[0], W(29, 0x0005));

  // Type 5 runs neither.
  ASSERT_EQ(SetUpDevice(0x1011), SORVEL_SUCCESS);
  ClearAll();
  ASSERT_EQ(sorvel_setup_fiber_serdes_link_g104(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(phy.Writes().empty());
}

TEST_F(GenG104, TheSecondPortInvertsTheLowestAddressBitAndAManagedPhyStaysPowered) {
  eeprom.words[0] = 0x1100;
  eeprom.words[1] = 0x3322;
  // The high byte of this word is the last address byte. It is 0x00, and function 1 flips its
  // lowest bit to give 0x01.
  eeprom.words[2] = 0x0044;
  ASSERT_EQ(SetUpDevice(0x1010), SORVEL_SUCCESS);
  hw()->bus.func = 1;
  ASSERT_EQ(sorvel_read_mac_addr(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->mac.perm_addr[5], 0x01);
  EXPECT_EQ(hw()->mac.addr[5], 0x01);

  // Bit 0 of this register marks the PHY as in use by management, so power-down must leave it
  // alone. With the bit clear the same call does write to the PHY.
  Poke(reg::kManc, 0x1);
  ClearAll();
  sorvel_power_down_phy(hw());
  EXPECT_TRUE(phy.Writes().empty());
  Poke(reg::kManc, 0x0);
  sorvel_power_down_phy(hw());
  EXPECT_FALSE(phy.Writes().empty());
}

}  // namespace

}  // namespace gbgen
