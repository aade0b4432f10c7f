// Server MAC family link: copper set-up by PHY kind, SerDes and SGMII set-up of the PCS, link
// checks and speed from the PCS, the dual-media PHY's choice of medium, SerDes power, and EEE
// through the MAC (G129 and later) and through the PHY (G130).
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

// Runs the link code of the server MAC family against simulated registers, PHY pages and NVM
// words. A test puts the hardware in a known state with Poke, Phy, mmd or nvm, calls a driver
// function, then checks its result, the registers, the logged accesses and the printed lines. Some
// tests go through SetUpDevice to get the function table of a device id; others fill in the hw()
// fields they need by hand. ClearAccesses comes after the preparation, so that the log holds the
// traffic of the call under test.
class ServerLink : public ServerRig {
 protected:
  void SetUp() override {
    ServerRig::SetUp();
    // Tests that skip SetUpDevice still reach code that reads NVM word 3, so the read slot is
    // filled here.
    hw()->nvm.ops.read = sorvel_read_nvm_eerd;
  }
};

TEST_F(ServerLink, CopperSetUpForcesNothingAndUsesThePhyKindsProcedure) {
  // The flag tells whether set-up clears bit 0x20 of the power management register: 0x21 becomes
  // 0x01 for two of the devices and stays 0x21 for the other two.
  for (auto [device, clears_phpm] : {std::pair{0x1521, true}, std::pair{0x1F40, false},
                                     std::pair{0x150E, true}, std::pair{0x10C9, false}}) {
    SCOPED_TRACE(device);
    ASSERT_EQ(SetUpDevice(static_cast<uint16_t>(device)), SORVEL_SUCCESS);
    hw()->mac.autoneg = true;
    hw()->phy.autoneg_advertised = 0x2F;
    // Both forcing bits (0x1800) start set, so a first CTRL write of exactly 0x0040 proves that
    // they were cleared and not merely left alone.
    Poke(reg::kCtrl, 0x1800);
    Poke(reg::kPhyPowerMgmt, 0x21);
    ClearAccesses();
    ASSERT_EQ(sorvel_setup_copper_link_g126(hw()), SORVEL_SUCCESS);
    const std::vector<uint32_t> ctrl = WritesTo(reg::kCtrl);
    ASSERT_FALSE(ctrl.empty());
    EXPECT_EQ(ctrl[0], 0x0040u) << "link up set, speed and duplex not forced";
    EXPECT_EQ(Peek(reg::kPhyPowerMgmt), clears_phpm ? 0x01u : 0x21u);
    EXPECT_TRUE(WritesTo(reg::kPcsLctl).empty()) << "no PCS on a plain copper port";
    EXPECT_FALSE(Frames().empty());
  }

  // A PHY kind the family has no procedure for.
  hw()->phy.type = sorvel_phy_p104;
  // The device was fully set up by the last loop pass, so the changed PHY type alone causes this
  // error.
  EXPECT_EQ(sorvel_setup_copper_link_g126(hw()), SORVEL_ERR_PHY);
}

TEST_F(ServerLink, SgmiiCopperPortsResetTheirPhyAfterTheCagePowersUp) {
  SetLinkMode(2);
  Poke(reg::kMdicnfg, 0x80000000 | 1u << 21);
  ASSERT_EQ(SetUpDevice(0x1521), SORVEL_SUCCESS);
  ASSERT_TRUE(hw()->dev_spec.g126.sgmii_mode);
  hw()->mac.autoneg = true;
  hw()->phy.autoneg_advertised = 0x2F;
  ClearAccesses();
  // Restarted after SetUpDevice, so that the 300 ms checked below belong to the copper set-up and
  // not to device initialisation.
  RestartClock();
  ASSERT_EQ(sorvel_setup_copper_link_g126(hw()), SORVEL_SUCCESS);
  EXPECT_GE(ElapsedUs(), 300000u);
  EXPECT_TRUE(Printed("sorvel_phy_hw_reset_sgmii_g126: Soft resetting SGMII attached PHY..."));
  ASSERT_GE(MiiWrites().size(), 2u);
  // The order matters: the register 0x1B setting is written first, and the write of register 0
  // with its reset bit (0x8000) then makes the PHY take it over.
  EXPECT_EQ(MiiWrites()[0], MiiW(0x1B, 0x8084));
  EXPECT_EQ(MiiWrites()[1].reg, 0u);
  EXPECT_NE(MiiWrites()[1].data & 0x8000, 0) << "then committed";
  EXPECT_FALSE(WritesTo(reg::kPcsLctl).empty()) << "the PCS is set up for SGMII";

  // PHY resets not allowed: none.
  hw()->phy.reset_disable = true;
  ClearAccesses();
  ASSERT_EQ(sorvel_setup_copper_link_g126(hw()), SORVEL_SUCCESS);
  EXPECT_FALSE(Printed("Soft resetting"));

  // A failed reset is reported and answered.
  hw()->phy.reset_disable = false;
  // Replacing the slot is enough to make the reset fail, because the copper set-up resets the PHY
  // through phy.ops. The lambda captures nothing, so it converts to a plain function pointer.
  hw()->phy.ops.reset = [](sorvel_hw*) { return SORVEL_ERR_PHY; };
  EXPECT_EQ(sorvel_setup_copper_link_g126(hw()), SORVEL_ERR_PHY);
  EXPECT_TRUE(Printed("sorvel_setup_copper_link_g126: Error resetting the PHY."));
}

TEST_F(ServerLink, PcsIsSetUpForTheLinkMode) {
  // One row is one link mode with the register values it must produce. The link mode can overrule
  // mac.autoneg: the SGMII row has it false and still negotiates, while the 1000BASE-KX row has it
  // true and is still forced.
  struct Case {
    const char* name;
    sorvel_mac_type type;
    uint32_t link_mode;
    bool sgmii;
    bool autoneg;
    sorvel_fc_mode fc;
    uint32_t ctrl_added;
    uint32_t pcs;    // PCS_LCTL written, from 0x40000 | 0x80 | 0x31 | 0x10000
    int anadv;       // -1: not written
    bool forced_fc;  // flow control forced in CTRL
  };
  // PCS_LCTL starts as 0x500B1. The negotiating SerDes rows end at 0x7000C: the old 0xB1 is gone,
  // 0x0C and 0x20000 are added. The forced rows end at 0x4009C: 0x10000 is gone and the low byte
  // is 0x9C. SGMII ends at 0x30000, so it also drops 0x40000. In CTRL, the G127 row has 0xC0000 on
  // top of the 0x1A41 of the other SerDes rows.
  const Case cases[] = {
      {"SGMII", sorvel_g129, 2, true, false, sorvel_fc_full, 0x40, 0x30000, 0x180, false},
      {"SerDes with autoneg", sorvel_g129, 3, false, true, sorvel_fc_tx_pause, 0x1A41, 0x7000C,
       0x100, false},
      {"SerDes rx pause", sorvel_g129, 3, false, true, sorvel_fc_rx_pause, 0x1A41, 0x7000C, 0x180,
       false},
      {"SerDes no pause", sorvel_g129, 3, false, true, sorvel_fc_none, 0x1A41, 0x7000C, 0x000,
       false},
      {"SerDes forced", sorvel_g129, 3, false, false, sorvel_fc_full, 0x1A41, 0x4009C, -1, true},
      {"1000BASE-KX", sorvel_g129, 1, false, true, sorvel_fc_full, 0x1A41, 0x4009C, -1, true},
      {"G127 SerDes", sorvel_g127, 3, false, true, sorvel_fc_full, 0xC1A41, 0x7000C, 0x180, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hw()->mac.type = c.type;
    hw()->phy.media_type = c.sgmii ? sorvel_media_type_copper : sorvel_media_type_internal_serdes;
    hw()->dev_spec.g126.sgmii_mode = c.sgmii;
    hw()->mac.autoneg = c.autoneg;
    hw()->fc.requested_mode = c.fc;
    hw()->fc.current_mode = c.fc;
    // Bit 0x80 starts set and must be missing from the first CTRL_EXT write, which leaves the link
    // mode field alone in the value.
    Poke(reg::kCtrlExt, 0x80 | c.link_mode << 22);
    // Starting from zero makes the first CTRL write equal to the bits the function adds.
    Poke(reg::kCtrl, 0x0);
    Poke(reg::kPcsLctl, 0x40000 | 0x80 | 0x31 | 0x10000);
    Poke(reg::kPcsAnadv, 0x0E0);
    // Bit 0x4000 of this word would force the link on an older type, as the G126 test below shows,
    // so it is kept clear for the table.
    nvm[3] = 0;
    ClearAccesses();
    ASSERT_EQ(sorvel_setup_serdes_link_g126(hw()), SORVEL_SUCCESS);
    EXPECT_THAT(WritesTo(reg::kSerdesCtrl), ElementsAre(0x400u));
    EXPECT_EQ(WritesTo(reg::kCtrlExt)[0], c.link_mode << 22) << "the cage is powered";
    const std::vector<uint32_t> ctrl = WritesTo(reg::kCtrl);
    ASSERT_FALSE(ctrl.empty());
    EXPECT_EQ(ctrl[0], c.ctrl_added);
    EXPECT_THAT(WritesTo(reg::kPcsLctl), ElementsAre(c.pcs));
    if (c.anadv < 0) {
      EXPECT_TRUE(WritesTo(reg::kPcsAnadv).empty());
      EXPECT_TRUE(Printed("Configuring Forced Link:PCS_LCTL=0x"));
    } else {
      // The register started as 0x0E0. The 0x060 part must survive, while the stale pause bit
      // 0x080 must go unless the mode sets it again: transmit pause gives 0x160, no pause 0x060,
      // full and receive pause 0x1E0.
      EXPECT_THAT(WritesTo(reg::kPcsAnadv), ElementsAre(0x060u | c.anadv));
      EXPECT_TRUE(Printed("Configuring Autoneg:PCS_LCTL=0x"));
    }
    // The first CTRL write is the set-up itself, so a further one shows that flow control was
    // forced.
    EXPECT_EQ(ctrl.size() > 1, c.forced_fc) << "flow control forced only for a forced SerDes";
  }
}

TEST_F(ServerLink, OlderTypesTakeAutonegFromTheNvmAndStopOnItsFailure) {
  hw()->mac.type = sorvel_g126;
  hw()->phy.media_type = sorvel_media_type_internal_serdes;
  // Autoneg is asked for here, so the forced result can come from nothing but bit 0x4000 of NVM
  // word 3.
  hw()->mac.autoneg = true;
  Poke(reg::kCtrlExt, 3u << 22);
  Poke(reg::kPcsLctl, 0);
  nvm[3] = 0x4000;
  ASSERT_EQ(sorvel_setup_serdes_link_g126(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(Peek(reg::kPcsLctl), 0x9Cu) << "forced by the NVM";

  // With two words in the NVM, word 3 is out of range and its read fails. That must happen before
  // CTRL or PCS_LCTL is written, or the port would be left half configured.
  hw()->nvm.word_size = 2;
  ClearAccesses();
  EXPECT_EQ(sorvel_setup_serdes_link_g126(hw()), SORVEL_ERR_NVM);
  EXPECT_TRUE(Printed("sorvel_setup_serdes_link_g126: NVM Read Error"));
  EXPECT_TRUE(WritesTo(reg::kCtrl).empty());
  EXPECT_TRUE(WritesTo(reg::kPcsLctl).empty());

  // A copper port outside SGMII has nothing to set up here.
  hw()->phy.media_type = sorvel_media_type_copper;
  ClearAccesses();
  EXPECT_EQ(sorvel_setup_serdes_link_g126(hw()), SORVEL_SUCCESS);
  // Neither a read nor a write may occur: the media check has to come before the first register
  // access.
  EXPECT_TRUE(Log().empty());
}

TEST_F(ServerLink, PcsReportsSpeedDuplexAndLink) {
  struct Case {
    sorvel_mac_type type;
    uint32_t pcs, status;
    uint16_t speed, duplex;
    bool link;
  };
  // In the PCS status, 0x1 is link, 0x2 is 100, 0x4 is 1000 and 0x8 is full duplex, so 0x0D gives
  // 1000 full and 0x0C, without link, gives zeros. On G130, STATUS 0x1000 raises the result to
  // 2500 full, but not with 0x2000 also set and not without link; G129 ignores it.
  const Case cases[] = {
      {sorvel_g129, 0x0D, 0, 1000, 2, true},      {sorvel_g129, 0x03, 0, 100, 1, true},
      {sorvel_g129, 0x01, 0, 10, 1, true},        {sorvel_g129, 0x0C, 0, 0, 0, false},
      {sorvel_g130, 0x03, 0x1000, 2500, 2, true}, {sorvel_g130, 0x03, 0x3000, 100, 1, true},
      {sorvel_g129, 0x03, 0x1000, 100, 1, true},  {sorvel_g130, 0x00, 0x1000, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << " " << c.pcs << " " << c.status);
    hw()->mac.type = c.type;
    Poke(reg::kPcsLstat, c.pcs);
    Poke(reg::kStatus, c.status);
    // A 2500 line printed for an earlier row would otherwise satisfy the check of a later one.
    hwqtest::ClearDebugLines();
    // Nonzero start values show that a missing link really writes 0 to both outputs.
    uint16_t speed = 1, duplex = 1;
    EXPECT_EQ(sorvel_get_pcs_speed_and_duplex_g126(hw(), &speed, &duplex), SORVEL_SUCCESS);
    EXPECT_EQ(speed, c.speed);
    EXPECT_EQ(duplex, c.duplex);
    EXPECT_EQ(hw()->mac.serdes_has_link, c.link);
    EXPECT_EQ(Printed("sorvel_get_pcs_speed_and_duplex_g126: 2500 Mbs, "), c.speed == 2500);
  }

  // The link check of a SerDes port follows the PCS.
  hw()->mac.type = sorvel_g129;
  hw()->phy.media_type = sorvel_media_type_internal_serdes;
  hw()->fc.current_mode = sorvel_fc_none;
  Poke(reg::kPcsLstat, 0x0D);
  hw()->mac.get_link_status = true;
  EXPECT_EQ(sorvel_check_for_link_g126(hw()), SORVEL_SUCCESS);
  EXPECT_FALSE(hw()->mac.get_link_status);
  uint16_t speed = 0, duplex = 0;
  ASSERT_EQ(sorvel_get_link_up_info_g126(hw(), &speed, &duplex), SORVEL_SUCCESS);
  EXPECT_EQ(speed, 1000);
  Poke(reg::kPcsLstat, 0);
  EXPECT_EQ(sorvel_check_for_link_g126(hw()), SORVEL_SUCCESS);
  // The earlier check had cleared this flag, so losing the link has to set it again for the next
  // check to look anew.
  EXPECT_TRUE(hw()->mac.get_link_status);
}

TEST_F(ServerLink, DualMediaPhyFollowsTheMediumWithLink) {
  SetPhyId(1, 0x01410C90);
  // With this field holding 2, device set-up gives the PHY the media-swap link check, which the
  // assertion below confirms.
  Phy(1, 16, 2) = 2 << 7;
  ASSERT_EQ(SetUpDevice(0x1521), SORVEL_SUCCESS);
  ASSERT_EQ(hw()->mac.ops.check_for_link, sorvel_check_for_link_media_swap);

  struct Case {
    bool copper, other;
    uint8_t port;
    bool switched;
  };
  // From no medium: copper, then the other one (which wins over copper), then back.
  for (const Case& c :
       {Case{false, false, 0, false}, Case{true, false, 1, true}, Case{true, false, 1, false},
        Case{true, true, 2, true}, Case{false, false, 2, false}, Case{true, false, 1, true}}) {
    SCOPED_TRACE(::testing::Message() << c.copper << c.other);
    // Bit 0x0004 of register 1 is the link status; page 0 shows it for copper and page 1 for the
    // other medium.
    Phy(1, 1, 0) = c.copper ? 0x0004 : 0;
    Phy(1, 1, 1) = c.other ? 0x0004 : 0;
    // Cleared by hand before each row, so that a switch seen in an earlier row is not taken for a
    // new one.
    hw()->dev_spec.g126.media_port_switched = false;
    hw()->mac.get_link_status = true;
    ClearAccesses();
    EXPECT_EQ(sorvel_check_for_link(hw()), SORVEL_SUCCESS);
    EXPECT_EQ(hw()->dev_spec.g126.active_media_port, c.port);
    EXPECT_EQ(hw()->dev_spec.g126.media_port_switched, c.switched);
    EXPECT_EQ(phy_page[1], 0) << "page 0 is selected at the end";
    ASSERT_GE(Frames().size(), 5u);
    EXPECT_THAT(FirstFrames(4), ElementsAre(MiiW(22, 0), MiiR(1), MiiW(22, 1), MiiR(1)));
    // Copper is checked on its own page; otherwise the check runs first, then page 0.
    EXPECT_EQ(Frames()[4] == MiiW(22, 0), c.port == 1);
    EXPECT_EQ(Frames().back() == MiiW(22, 0), c.port != 1);
  }

  regs().SetFault(reg::kMdic, sim::RegisterFault::kError);
  EXPECT_EQ(sorvel_check_for_link_media_swap(hw()), SORVEL_ERR_PHY);
}

TEST_F(ServerLink, SerdesPowerFollowsManageability) {
  hw()->phy.media_type = sorvel_media_type_internal_serdes;
  // These two fields prepare the pass-through case further down, where MANC and FWSM are consulted
  // before power is taken away.
  hw()->mac.asf_firmware_present = true;
  hw()->mac.has_fwsm = true;
  Poke(reg::kPcsConfig, 0x1);
  Poke(reg::kCtrlExt, 0x80);
  RestartClock();
  sorvel_power_up_serdes_link_g126(hw());
  // Power-up sets 0x8 in the PCS configuration and clears 0x80 in CTRL_EXT; shutdown reverses both
  // and leaves the other bit, 0x1, alone.
  EXPECT_EQ(Peek(reg::kPcsConfig), 0x9u);
  EXPECT_EQ(Peek(reg::kCtrlExt), 0x0u);
  EXPECT_GE(ElapsedUs(), 1000u);
  sorvel_shutdown_serdes_link_g126(hw());
  EXPECT_EQ(Peek(reg::kPcsConfig), 0x1u);
  EXPECT_EQ(Peek(reg::kCtrlExt), 0x80u);

  // Pass-through manageability keeps the link powered.
  sorvel_power_up_serdes_link_g126(hw());
  Poke(reg::kManc, 1u << 17);
  Poke(reg::kFwsm, 2u << 1);
  sorvel_shutdown_serdes_link_g126(hw());
  EXPECT_EQ(Peek(reg::kPcsConfig), 0x9u);

  // A copper port outside SGMII has no SerDes to power.
  hw()->phy.media_type = sorvel_media_type_copper;
  ClearAccesses();
  sorvel_power_up_serdes_link_g126(hw());
  sorvel_shutdown_serdes_link_g126(hw());
  EXPECT_TRUE(Log().empty());
}

// ---- EEE ---------------------------------------------------------------------------------------

TEST_F(ServerLink, EeeThroughTheMacRegisters) {
  hw()->phy.media_type = sorvel_media_type_copper;
  struct Case {
    bool off, adv1g, adv100;
    uint32_t ipcnfg, eeer;
  };
  for (const Case& c :
       {Case{false, true, true, 0xC, 0x70001}, Case{false, true, false, 0x8, 0x70001},
        Case{false, false, true, 0x4, 0x70001}, Case{true, true, true, 0x0, 0x1}}) {
    SCOPED_TRACE(::testing::Message() << c.off << c.adv1g << c.adv100);
    hw()->dev_spec.g126.eee_off = c.off;
    // The 100 Mb/s bit 0x4 starts set, so the row that advertises 1000 alone proves it is cleared
    // (0x34 becomes 0x38). The 0x30 bits must be kept.
    Poke(reg::kEeeAdvertise, 0x30 | 0x4);
    Poke(reg::kEeeEnable, 0x1 | 0x20000);
    ClearAccesses();
    ASSERT_EQ(sorvel_set_eee_g129(hw(), c.adv1g, c.adv100), SORVEL_SUCCESS);
    EXPECT_EQ(Peek(reg::kEeeAdvertise), 0x30 | c.ipcnfg);
    EXPECT_EQ(Peek(reg::kEeeEnable), c.eeer);
    const std::vector<sim::RegisterAccess> log = Log();
    ASSERT_GE(log.size(), 4u);
    // Both registers are read back after both writes, and these are the last four accesses of the
    // call.
    EXPECT_THAT(std::vector<sim::RegisterAccess>(log.end() - 4, log.end()),
                ElementsAre(sim::LoggedWrite(reg::kEeeAdvertise, 4, 0x30 | c.ipcnfg),
                            sim::LoggedWrite(reg::kEeeEnable, 4, c.eeer),
                            sim::LoggedRead(reg::kEeeAdvertise, 4, 0x30 | c.ipcnfg),
                            sim::LoggedRead(reg::kEeeEnable, 4, c.eeer)));
  }
  hw()->dev_spec.g126.eee_off = false;
  Poke(reg::kEeeSetup, 0x800000);
  // The set-up bit causes a message but no failure.
  ASSERT_EQ(sorvel_set_eee_g129(hw(), true, true), SORVEL_SUCCESS);
  EXPECT_TRUE(Printed("sorvel_set_eee_g129: LPI Clock Stop Bit should not be set!"));

  // Older MACs and other media are left alone.
  ClearAccesses();
  hw()->mac.type = sorvel_g128;
  EXPECT_EQ(sorvel_set_eee_g129(hw(), true, true), SORVEL_SUCCESS);
  hw()->mac.type = sorvel_g129;
  hw()->phy.media_type = sorvel_media_type_internal_serdes;
  EXPECT_EQ(sorvel_set_eee_g129(hw(), true, true), SORVEL_SUCCESS);
  EXPECT_TRUE(Log().empty());
}

TEST_F(ServerLink, EeeThroughThePhyOfG130) {
  ASSERT_EQ(SetUpDevice(0x1F40), SORVEL_SUCCESS);
  ASSERT_EQ(hw()->phy.id, 0x01410EA0u);
  Phy(1, 0, 18) = 0x0100;
  // Bit 0x0010 stands for unrelated content that must survive. The advertisement bits differ from
  // those of the MAC register: 1000 is 0x4 and 100 is 0x2, giving 0x14 and then 0x12.
  mmd[{7, 0x3C}] = 0x0010;
  ClearAccesses();
  ASSERT_EQ(sorvel_set_eee_g130(hw(), true, false), SORVEL_SUCCESS);
  EXPECT_EQ(Phy(1, 0, 18), 0x0101) << "EEE on in page 18";
  EXPECT_EQ((mmd[{7, 0x3C}]), 0x0014);
  EXPECT_EQ(phy_page[1], 0);
  EXPECT_THAT(FirstFrames(4), ElementsAre(MiiW(22, 18), MiiR(0), MiiW(0, 0x0101), MiiW(22, 0)));
  ASSERT_EQ(sorvel_set_eee_g130(hw(), false, true), SORVEL_SUCCESS);
  EXPECT_EQ((mmd[{7, 0x3C}]), 0x0012);

  hw()->dev_spec.g126.eee_off = true;
  ClearAccesses();
  ASSERT_EQ(sorvel_set_eee_g130(hw(), true, true), SORVEL_SUCCESS);
  EXPECT_EQ((mmd[{7, 0x3C}]), 0x0010);
  // One MMD access takes five frames, so ten leave no room for a visit to page 18.
  EXPECT_EQ(Frames().size(), 10u) << "the advertisement alone: read and write through MMD";

  // Low-power idle seen by the PCS.
  bool lpi = true;
  // Bit 0x0004 is not low-power idle, and lpi starts true, so the query has to write false. Bit
  // 0x0800 then turns it true.
  mmd[{3, 1}] = 0x0004;
  ASSERT_EQ(sorvel_get_eee_status_g130(hw(), &lpi), SORVEL_SUCCESS);
  EXPECT_FALSE(lpi);
  mmd[{3, 1}] = 0x0800;
  ASSERT_EQ(sorvel_get_eee_status_g130(hw(), &lpi), SORVEL_SUCCESS);
  EXPECT_TRUE(lpi);

  // Another PHY: nothing done, the output as it was.
  hw()->phy.id = 0x01410C00;
  // The MMD register still holds 0x0800, so a query that went through would change this to true.
  lpi = false;
  ClearAccesses();
  EXPECT_EQ(sorvel_set_eee_g130(hw(), true, true), SORVEL_SUCCESS);
  EXPECT_EQ(sorvel_get_eee_status_g130(hw(), &lpi), SORVEL_SUCCESS);
  EXPECT_FALSE(lpi);
  EXPECT_TRUE(Frames().empty());

  // A PHY failure is answered at once.
  hw()->phy.id = 0x01410EA0;
  // EEE is switched on again so that the call starts with the page 18 sequence, whose first frame
  // then fails and must be the last.
  hw()->dev_spec.g126.eee_off = false;
  regs().SetFault(reg::kMdic, sim::RegisterFault::kError);
  ClearAccesses();
  EXPECT_EQ(sorvel_set_eee_g130(hw(), true, true), SORVEL_ERR_PHY);
  EXPECT_EQ(WritesTo(reg::kMdic).size(), 1u);
}

}  // namespace

}  // namespace gbserver
