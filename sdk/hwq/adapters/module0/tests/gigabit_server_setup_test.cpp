// Server MAC family set-up: the MAC parameters and operations by type, the NVM geometry, the PHY
// kind by identifier, media detection with SFP modules, PHY discovery over MDIO and I2C, the
// configuration-done wait, the LED default, low-power link-up and PHY power-down.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../shared/sorvel_mac_generic.h"
#include "../shared/sorvel_mbx.h"
#include "../shared/sorvel_nvm.h"
#include "../shared/sorvel_phy_link.h"
#include "../shared/sorvel_server.h"
#include "gigabit_server_rig.h"

namespace gbserver {
using hwqtest::Printed;
using hwqtest::TimesPrinted;
using ::testing::ElementsAre;

namespace {

using ServerSetup = ServerRig;

// Each row runs the full set-up for one PCI device id on a cleared hardware structure, then checks
// what was installed for the MAC type that id maps to. The comparisons with <= and >= rely on the
// type enumerators being declared in ascending order from sorvel_g126 to sorvel_g132.
TEST_F(ServerSetup, MacParametersAndOperationsFollowTheType) {
  struct Case {
    uint16_t device;
    sorvel_mac_type type;
    uint16_t receive_addresses;
    uint16_t unicast_entries;
  };
  const Case cases[] = {
      {0x10A7, sorvel_g126, 16, 0},   {0x10C9, sorvel_g127, 24, 128},
      {0x150E, sorvel_g128, 24, 128}, {0x1521, sorvel_g129, 32, 128},
      {0x1F40, sorvel_g130, 32, 128}, {0x1533, sorvel_g131, 16, 128},
      {0x1532, sorvel_g132, 16, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    *hw() = sorvel_hw{};
    // Clearing the structure also drops the adapter and the register base, so both are put back
    // before the set-up runs. Without the clearing, a pointer left by the previous row could
    // satisfy a check that this row's set-up never earned.
    hw()->adapter = adapter_;
    hw()->hw_addr = regs_.get();
    // The value 0x4 puts a 2 into firmware semaphore bits 1 to 3. Only the G129 row gets it, so
    // arc_subsystem_valid has to be true there and false in the other rows.
    Poke(reg::kFwsm, c.type == sorvel_g129 ? 0x4 : 0x0);
    // Function 1 is poked into the device status as 1 << 2, which is where the bus.func check
    // below gets its 1.
    ASSERT_EQ(SetUpDevice(c.device, 1), SORVEL_SUCCESS);
    const sorvel_mac_info& mac = hw()->mac;
    EXPECT_EQ(mac.type, c.type);
    EXPECT_EQ(mac.mta_reg_count, 128);
    EXPECT_EQ(mac.uta_reg_count, c.unicast_entries);
    EXPECT_EQ(mac.rar_entry_count, c.receive_addresses);
    EXPECT_TRUE(mac.asf_firmware_present);
    EXPECT_TRUE(mac.has_fwsm);
    EXPECT_EQ(mac.arc_subsystem_valid, c.type == sorvel_g129) << "firmware semaphore bits 1-3";
    EXPECT_EQ(hw()->bus.func, 1) << "the LAN function from the device status";
    EXPECT_EQ(hw()->mbx.ops.init_params, sorvel_init_mbx_params_pf);

    const bool g131 = c.type >= sorvel_g131;
    EXPECT_EQ(mac.ops.init_params, sorvel_init_mac_params_g126);
    EXPECT_EQ(hw()->nvm.ops.init_params,
              g131 ? sorvel_init_nvm_params_g131 : sorvel_init_nvm_params_g126);
    EXPECT_EQ(mac.ops.reset_hw,
              c.type <= sorvel_g127 ? sorvel_reset_hw_g126 : sorvel_reset_hw_g128);
    EXPECT_EQ(mac.ops.init_hw, g131 ? sorvel_init_hw_g131 : sorvel_init_hw_g126);
    EXPECT_EQ(mac.ops.acquire_swfw_sync,
              g131 ? sorvel_acquire_swfw_sync_g131 : sorvel_acquire_swfw_sync_g126);
    EXPECT_EQ(mac.ops.release_swfw_sync,
              g131 ? sorvel_release_swfw_sync_g131 : sorvel_release_swfw_sync_g126);
    // Only G129 and G130 have their own VFTA routines; the types on both sides of them use the
    // generic ones, so this is not a simple "from type X on" rule.
    const bool filter_repeats = c.type == sorvel_g129 || c.type == sorvel_g130;
    EXPECT_EQ(mac.ops.clear_vfta,
              filter_repeats ? sorvel_clear_vfta_g129 : sorvel_clear_vfta_generic);
    EXPECT_EQ(mac.ops.write_vfta,
              filter_repeats ? sorvel_write_vfta_g129 : sorvel_write_vfta_generic);
    EXPECT_EQ(mac.ops.validate_mdi_setting, c.type >= sorvel_g128
                                                ? sorvel_validate_mdi_setting_crossover_generic
                                                : sorvel_validate_mdi_setting_generic);
    EXPECT_EQ(mac.ops.check_for_link, sorvel_check_for_link_g126);
    EXPECT_EQ(mac.ops.setup_physical_interface, sorvel_setup_copper_link_g126);
    EXPECT_EQ(mac.ops.get_thermal_sensor_data, sorvel_get_thermal_sensor_data_generic);
    EXPECT_EQ(mac.ops.blink_led, sorvel_blink_led_generic);
    EXPECT_EQ(mac.ops.get_bus_info, sorvel_get_bus_info_pcie_generic);
    EXPECT_EQ(hw()->dev_spec.g126.smbi_clear_once, g131);

    // The NVM of 26-30 is an SPI EEPROM of 512 words read through EERD; 31 and 32 (no flash
    // here) read the iNVM.
    EXPECT_EQ(hw()->nvm.word_size, 512);
    EXPECT_EQ(hw()->nvm.ops.read, g131 ? sorvel_read_invm_g131 : sorvel_read_nvm_eerd);
    EXPECT_EQ(hw()->nvm.type, g131 ? sorvel_nvm_invm : sorvel_nvm_eeprom_spi);
    // The nested choice gives G127 its own routine, G128 to G130 the G128 one, and leaves the
    // pointer null for G126, G131 and G132. Code that calls this operation has to allow for the
    // null.
    EXPECT_EQ(hw()->nvm.ops.get_protected_blocks,
              c.type == sorvel_g127            ? sorvel_get_protected_blocks_g127
              : c.type >= sorvel_g128 && !g131 ? sorvel_get_protected_blocks_g128
                                               : nullptr);

    // The internal PHY at address 1, taken under the PHY resource of function 1.
    EXPECT_EQ(hw()->phy.addr, 1u);
    EXPECT_EQ(hw()->phy.id, 0x01410EA0u);
    EXPECT_EQ(hw()->phy.type, sorvel_phy_m88);
    EXPECT_EQ(hw()->phy.ops.read_reg, c.type <= sorvel_g127   ? sorvel_read_phy_reg_p101
                                      : c.type <= sorvel_g130 ? sorvel_read_phy_reg_g128
                                                              : sorvel_read_phy_reg_p108);
    // The set-up reads the PHY identifier under SW_FW_SYNC. A bit left here would show a path that
    // took a resource without releasing it.
    EXPECT_EQ(Peek(reg::kSwFwSync), 0u) << "every resource given back";
  }
}

TEST_F(ServerSetup, EeeIsOnFromTypeG129AndAlternateBoardsAreMarked) {
  // The flag starts as true so that both outcomes can be told apart: G128 must leave it alone, and
  // the G129 set-up that follows on the same structure must actively clear it.
  hw()->dev_spec.g126.eee_off = true;
  ASSERT_EQ(SetUpDevice(0x150E), SORVEL_SUCCESS);
  EXPECT_TRUE(hw()->dev_spec.g126.eee_off) << "G128 leaves it";
  ASSERT_EQ(SetUpDevice(0x1521), SORVEL_SUCCESS);
  EXPECT_FALSE(hw()->dev_spec.g126.eee_off);
  EXPECT_FALSE(hw()->mac.alt_phy_board);

  // A prototype board: no PHY semaphore, and the PHY is found by scanning addresses.
  Phy(1, 2) = 0;
  // With the identifier's high word at address 1 zeroed, the PHY placed at address 4 is the one to
  // be found. Ending at address 4 shows that the scan moves on past an address without a known
  // PHY.
  SetPhyId(4, 0x01410EA0);
  ASSERT_EQ(SetUpDevice(0xF0F8), SORVEL_SUCCESS);
  EXPECT_TRUE(hw()->mac.alt_phy_board);
  EXPECT_EQ(hw()->phy.ops.acquire, sorvel_null_ops_generic);
  EXPECT_EQ(hw()->phy.ops.release, sorvel_null_phy_generic);
  EXPECT_EQ(hw()->phy.addr, 4u);

  *hw() = sorvel_hw{};
  // This time the structure is cleared, because alt_phy_board and the null semaphore operations of
  // the prototype board would otherwise still be in it. The PHY at address 1 gets its identifier
  // back for the same reason.
  hw()->adapter = adapter_;
  hw()->hw_addr = regs_.get();
  SetPhyId(1, 0x01410EA0);
  ASSERT_EQ(SetUpDevice(0xF0F1), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->mac.type, sorvel_g132);
  EXPECT_FALSE(hw()->mac.alt_phy_board) << "0xF0F1 is no prototype board";
}

// The word count is 64 shifted left by the size field and capped at 32768: field 3 gives 64 << 3 =
// 512, field 9 gives 32768, and field 10 would give 65536 but stays at 32768. The address bit
// selects 32-word pages with 16 address bits over 8 and 8, unless an override decides instead. At
// 32768 words the page is 128 whatever the address bit says, and reads go over SPI instead of
// EERD.
TEST_F(ServerSetup, NvmGeometryComesFromEepromControl) {
  struct Case {
    uint32_t size_field;
    bool address_bit;
    sorvel_nvm_override override;
    uint16_t words, page, address_bits;
  };
  const Case cases[] = {
      {0, false, sorvel_nvm_override_none, 64, 8, 8},
      {3, true, sorvel_nvm_override_none, 512, 32, 16},
      {3, true, sorvel_nvm_override_spi_small, 512, 8, 8},
      {3, false, sorvel_nvm_override_spi_large, 512, 32, 16},
      {9, false, sorvel_nvm_override_none, 32768, 128, 8},
      {10, true, sorvel_nvm_override_none, 32768, 128, 16},
      {15, false, sorvel_nvm_override_none, 32768, 128, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size_field);
    hw()->nvm = {};
    // The override is an input to the parameter set-up, so it has to be stored after the structure
    // is cleared and before the call.
    hw()->nvm.override = c.override;
    // The poke replaces the whole register. For field 3 with the address bit it is 3 << 11 | 0x400
    // = 0x1C00.
    Poke(reg::kEecd, (c.size_field << 11) | (c.address_bit ? 0x400 : 0));
    ASSERT_EQ(sorvel_init_nvm_params_g126(hw()), SORVEL_SUCCESS);
    EXPECT_EQ(hw()->nvm.word_size, c.words);
    EXPECT_EQ(hw()->nvm.page_size, c.page);
    EXPECT_EQ(hw()->nvm.address_bits, c.address_bits);
    EXPECT_EQ(hw()->nvm.opcode_bits, 8);
    EXPECT_EQ(hw()->nvm.delay_usec, 1);
    EXPECT_EQ(hw()->nvm.type, sorvel_nvm_eeprom_spi);
    EXPECT_EQ(hw()->nvm.ops.read, c.words == 32768 ? sorvel_read_nvm_spi : sorvel_read_nvm_eerd);
    EXPECT_EQ(hw()->nvm.ops.write, sorvel_write_nvm_spi);
    EXPECT_EQ(hw()->nvm.ops.acquire, sorvel_acquire_nvm_g126);
    // The rig starts every test as a G129 and this test never changes the type, which is why the
    // G129 checksum routine is expected from the G126 parameter function.
    EXPECT_EQ(hw()->nvm.ops.validate, sorvel_validate_nvm_checksum_g129);
  }
}

// Every row uses the same device id, so any difference in the installed operations comes from the
// PHY identifier alone.
TEST_F(ServerSetup, PhyKindFollowsTheIdentifier) {
  struct Case {
    uint32_t id;
    sorvel_phy_type type;
    // The decltype of the structure's member yields the exact function pointer type without
    // needing an object, so the table follows if an operation's signature changes.
    decltype(sorvel_phy_operations::check_polarity) polarity;
    decltype(sorvel_phy_operations::get_cable_length) cable;
    decltype(sorvel_phy_operations::set_d0_lplu_state) d0;
  };
  const Case cases[] = {
      {0x01410C90, sorvel_phy_m88, sorvel_check_polarity_m88, sorvel_get_cable_length_m88_gen2,
       sorvel_null_lplu_state},
      {0x01410CC0, sorvel_phy_m88, sorvel_check_polarity_m88, sorvel_get_cable_length_m88,
       sorvel_null_lplu_state},
      {0x01410CD0, sorvel_phy_m88, sorvel_check_polarity_m88, sorvel_get_cable_length_m88,
       sorvel_null_lplu_state},
      {0x01410DF0, sorvel_phy_m88, sorvel_check_polarity_m88, sorvel_get_cable_length_m88_gen2,
       sorvel_null_lplu_state},
      {0x02A80390, sorvel_phy_p103, sorvel_check_polarity_p101, sorvel_get_cable_length_p101_2,
       sorvel_set_d0_lplu_state_g126},
      {0x015403A0, sorvel_phy_g128, sorvel_check_polarity_p107, sorvel_get_cable_length_p107,
       sorvel_set_d0_lplu_state_g128},
      {0x015403B0, sorvel_phy_g128, sorvel_check_polarity_p107, sorvel_get_cable_length_p107,
       sorvel_set_d0_lplu_state_g128},
      {0x01410C00, sorvel_phy_g131, sorvel_check_polarity_m88, sorvel_get_cable_length_m88_gen2,
       sorvel_set_d0_lplu_state_g128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.id);
    phy_page.clear();  // the dual-media PHY's set-up leaves page 2 selected
    *hw() = sorvel_hw{};
    // The PHY models are built once per test and keep their registers and selected page from row
    // to row, while the hardware structure is new each time. That is why the page is reset
    // separately above.
    hw()->adapter = adapter_;
    hw()->hw_addr = regs_.get();
    SetPhyId(1, c.id);
    ASSERT_EQ(SetUpDevice(0x1521), SORVEL_SUCCESS);
    EXPECT_EQ(hw()->phy.type, c.type);
    EXPECT_EQ(hw()->phy.ops.check_polarity, c.polarity);
    EXPECT_EQ(hw()->phy.ops.get_cable_length, c.cable);
    EXPECT_EQ(hw()->phy.ops.set_d0_lplu_state, c.d0);
    EXPECT_EQ(hw()->phy.ops.reset, sorvel_phy_hw_reset_generic);
    EXPECT_EQ(hw()->phy.ops.get_cfg_done, sorvel_get_cfg_done_g126);
    EXPECT_EQ(hw()->phy.autoneg_mask, 0x2F);
    EXPECT_EQ(hw()->phy.reset_delay_us, 100u);
  }

  // An identifier the family does not know.
  SetPhyId(1, 0x01410CB0);
  // The structure still carries the operations of the last good row, so the error must come from
  // the new identifier. The check on SW_FW_SYNC afterwards shows that the failing path gives its
  // resource back too.
  ClearAccesses();
  EXPECT_EQ(SetUpDevice(0x1521), SORVEL_ERR_PHY);
  EXPECT_TRUE(Printed("sorvel_init_phy_params: PHY Initialization Error"));
  EXPECT_EQ(Peek(reg::kSwFwSync), 0u);
}

// The mode sits in bits 7 to 9 of register 16 on page 2. Mode 3 is stored as 3 << 7 | 0x0040 =
// 0x01C0, and the extra bit just below the field must not disturb the decoding.
TEST_F(ServerSetup, DualMediaPhyChecksBothMediaOnlyInItsSwappingModes) {
  SetPhyId(1, 0x01410C90);
  for (uint16_t mode : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(mode);
    phy_page.clear();  // its set-up leaves page 2 selected
    Phy(1, 16, 2) = static_cast<uint16_t>(mode << 7 | 0x0040);
    ASSERT_EQ(SetUpDevice(0x1521), SORVEL_SUCCESS);
    // The structure is not cleared between modes. Mode 4 follows mode 3, so it passes only if the
    // set-up reinstalls the ordinary link check over the media-swapping one.
    EXPECT_EQ(hw()->mac.ops.check_for_link, mode == 2 || mode == 3
                                                ? sorvel_check_for_link_media_swap
                                                : sorvel_check_for_link_g126);
  }
  // A failed PHY access ends the set-up with its result.
  regs().SetFault(reg::kMdic, sim::RegisterFault::kError);
  EXPECT_EQ(SetUpDevice(0x1521), SORVEL_ERR_PHY);
}

// Register 22 selects the page, so the order of the writes matters. On page 0xFF each of four data
// words goes to register 17 before the matching word goes to register 16. Single writes on pages
// 0xFB and 0x12 follow, then page 0 is selected again so that the last write, 0x8000, reaches the
// standard control register and resets the PHY. The exact match also proves that the set-up makes
// no other MDIO write for this PHY.
TEST_F(ServerSetup, Phy0DD0GetsItsSetUpScript) {
  SetPhyId(1, 0x01410DD0);
  RestartClock();
  ASSERT_EQ(SetUpDevice(0x1521), SORVEL_SUCCESS);
  EXPECT_THAT(MiiWrites(),
              ElementsAre(MiiW(22, 0x00FF), MiiW(17, 0x214B), MiiW(16, 0x2144), MiiW(17, 0x0C28),
                          MiiW(16, 0x2146), MiiW(17, 0xB233), MiiW(16, 0x214D), MiiW(17, 0xCC0C),
                          MiiW(16, 0x2159), MiiW(22, 0x00FB), MiiW(7, 0x000D), MiiW(22, 0x0012),
                          MiiW(20, 0x8001), MiiW(22, 0x0000), MiiW(0, 0x8000)));
  EXPECT_GE(ElapsedUs(), 1000000u) << "the PHY settles for a second";

  // A failing write stops the script and is the set-up's result.
  regs().SetFault(reg::kMdic, sim::RegisterFault::kError);
  // The script can be called directly here because the set-up above left the matching identifier
  // and working PHY operations in the structure.
  EXPECT_EQ(sorvel_initialize_M88E1512_phy(hw()), SORVEL_ERR_PHY);
  regs().ClearFaults();
  // Only the identifier stored in the structure changes, not the one in the PHY model. That no
  // frame at all is seen, not even a read, shows that the script decides from the stored value.
  hw()->phy.id = 0x01410EA0;
  ClearAccesses();
  EXPECT_EQ(sorvel_initialize_M88E1512_phy(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(Frames().empty()) << "other PHYs are left alone";
}

// ---- Media detection -------------------------------------------------------------------------

TEST_F(ServerSetup, MediaFollowTheLinkModeAndThePluggedModule) {
  // Inputs come first: the link mode at the start, whether MDICNFG points to MDIO, and the
  // module's identifier and compliance bytes. The rest is expected. A failed probe still has a
  // defined media type and SGMII flag, taken from the link mode, next to its error result.
  struct Case {
    const char* name;
    uint32_t link_mode;
    bool mdio;       // the SGMII PHY sits on MDIO
    int identifier;  // -1: no module answers
    uint8_t compliance;
    sorvel_media_type media;
    bool sgmii;
    bool plugged;
    uint32_t final_link_mode;
    int32_t result;
  };
  // A recognized module can override the port's link mode: an LX module moves mode 2 to 3 and a
  // BASE-T module moves 3 to 2. The 100BASE-FX and unrecognized modules leave the mode as it was.
  // With identifier 1 the compliance byte 0x08 is not acted on, and the module does not count as
  // plugged.
  const Case cases[] = {
      {"internal copper", 0, false, -1, 0, sorvel_media_type_copper, false, false, 0, 0},
      {"1000BASE-KX", 1, false, -1, 0, sorvel_media_type_internal_serdes, false, false, 1, 0},
      {"SGMII on MDIO", 2, true, -1, 0, sorvel_media_type_copper, true, false, 2, 0},
      {"SX module in a SerDes port", 3, false, 3, 0x01, sorvel_media_type_internal_serdes, false,
       true, 3, 0},
      {"LX SFF module in an SGMII port", 2, false, 2, 0x02, sorvel_media_type_internal_serdes,
       false, true, 3, 0},
      {"BASE-T module in a SerDes port", 3, false, 3, 0x08, sorvel_media_type_copper, true, true, 2,
       0},
      {"100BASE-FX module", 3, false, 3, 0x20, sorvel_media_type_internal_serdes, true, true, 3, 0},
      {"100BASE-FX module in an SGMII port", 2, false, 3, 0x20, sorvel_media_type_internal_serdes,
       true, true, 2, 0},
      {"unknown module class", 3, false, 3, 0x40, sorvel_media_type_internal_serdes, false, true, 3,
       0},
      {"unknown identifier, SGMII port", 2, false, 1, 0x08, sorvel_media_type_copper, true, false,
       2, 0},
      {"no module, SerDes port", 3, false, -1, 0, sorvel_media_type_internal_serdes, false, false,
       3, SORVEL_ERR_PHY},
      {"no module, SGMII port", 2, false, -1, 0, sorvel_media_type_copper, true, false, 2,
       SORVEL_ERR_PHY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hw()->mac.type = sorvel_g129;
    // The flags and media type left by the previous row are wiped, so that each expected value has
    // to be written by this row's detection.
    hw()->dev_spec.g126 = {};
    hw()->phy.media_type = sorvel_media_type_unknown;
    Poke(reg::kCtrlExt, 0x80 | 0x1000);  // cage off, another bit to keep
    // This has to come after the poke of the whole register, which would otherwise erase the mode
    // field again.
    SetLinkMode(c.link_mode);
    Poke(reg::kMdicnfg, c.mdio ? 0x80000000 : 0);
    sfp_module.SetPlugged(c.identifier >= 0);
    sfp[0] = static_cast<uint8_t>(c.identifier);
    sfp[6] = c.compliance;
    // The module counts its reads over its whole life and ClearAccesses does not reset that count,
    // so the row compares against this starting value.
    const int reads = sfp_module.Reads();
    ClearAccesses();
    RestartClock();

    EXPECT_EQ(sorvel_detect_media_type_g126(hw()), c.result);
    EXPECT_EQ(hw()->phy.media_type, c.media);
    EXPECT_EQ(hw()->dev_spec.g126.sgmii_mode, c.sgmii);
    EXPECT_EQ(hw()->dev_spec.g126.sfp_plugged, c.plugged);
    const uint32_t ctrl_ext = Peek(reg::kCtrlExt);
    EXPECT_EQ((ctrl_ext >> 22) & 3, c.final_link_mode);
    EXPECT_EQ(ctrl_ext & 0x02000000, 0u) << "the module bus is closed again";
    EXPECT_NE(ctrl_ext & 0x1000, 0u);
    // A module is looked for in SerDes mode, and in SGMII mode only when the PHY is not on MDIO.
    // In the remaining rows detection must leave both the control register and the module
    // untouched.
    const bool probed = c.link_mode == 3 || (c.link_mode == 2 && !c.mdio);
    if (probed) {
      // Cage powered and the bus opened for the probe, then written back without the bus.
      const std::vector<uint32_t> writes = WritesTo(reg::kCtrlExt);
      // There may be more than two writes, since a module that changes the link mode causes a
      // later one. For mode 3 the first is 0x02C01000, with the bus bit set and the cage-off bit
      // 0x80 gone, and the second is 0x00C01000.
      ASSERT_GE(writes.size(), 2u);
      EXPECT_EQ(writes[0], (0x1000 | c.link_mode << 22 | 0x02000000));
      EXPECT_EQ(writes[1], (0x1000 | c.link_mode << 22));
    } else {
      EXPECT_TRUE(WritesTo(reg::kCtrlExt).empty());
      EXPECT_EQ(sfp_module.Reads() - reads, 0);
    }
    EXPECT_EQ(Printed("sorvel_set_sfp_media_type_g126: PHY module has not been recognized"),
              c.compliance == 0x40);
    if (c.identifier < 0 && probed) {
      EXPECT_EQ(sfp_module.Reads() - reads, 3) << "the identifier is tried three times";
      EXPECT_GE(ElapsedUs(), 300000u);
    }
  }
}

TEST_F(ServerSetup, ModulePortsSetUpTheirPhyOverI2c) {
  // A BASE-T module whose PHY answers at I2C address 3.
  SetLinkMode(3);
  sfp[0] = 3;
  sfp[6] = 0x08;
  // The first use of address 3 creates the PHY and attaches it to the I2C command bus. The low
  // four bits of the second identifier word are the revision, so 0x0CC1 is expected back as
  // identifier 0x01410CC0 with revision 1.
  sgmii_phy[{3, 2}] = 0x0141;
  sgmii_phy[{3, 3}] = 0x0CC1;
  // The cage starts switched off, so the PHY scan can only follow a power-up done by the set-up
  // itself.
  Poke(reg::kCtrlExt, Peek(reg::kCtrlExt) | 0x80);
  RestartClock();
  ASSERT_EQ(SetUpDevice(0x1521), SORVEL_SUCCESS);
  EXPECT_TRUE(hw()->dev_spec.g126.sgmii_mode);
  EXPECT_EQ(hw()->phy.media_type, sorvel_media_type_copper);
  EXPECT_EQ(hw()->phy.addr, 3u);
  EXPECT_EQ(hw()->phy.id, 0x01410CC0u);
  EXPECT_EQ(hw()->phy.revision, 1u);
  EXPECT_EQ(hw()->phy.ops.read_reg, sorvel_read_phy_reg_sgmii_g126);
  EXPECT_EQ(hw()->phy.ops.reset, sorvel_phy_hw_reset_sgmii_g126);
  EXPECT_TRUE(Printed("sorvel_get_phy_id_g126: PHY address 1 was unreadable"));
  EXPECT_TRUE(Printed("sorvel_get_phy_id_g126: PHY address 2 was unreadable"));
  EXPECT_TRUE(Printed("sorvel_get_phy_id_g126: Vendor ID 0x00000141 read at address 3"));
  // The scan goes upwards from address 1 and stops at the first PHY with the right vendor word.
  EXPECT_FALSE(Printed("address 4"));
  EXPECT_GE(ElapsedUs(), 300000u) << "the cage powers up before the scan";
  // Unlike media detection, which closes the bus when it is done, a successful set-up leaves it
  // open because later PHY register accesses go through it.
  EXPECT_NE(Peek(reg::kCtrlExt) & 0x02000000, 0u) << "the PHY's I2C bus stays open";
  EXPECT_TRUE(Frames().empty()) << "nothing on MDIO";

  // Nobody answers the vendor word: address 0, -2, and the control register as it was.
  sgmii_phy[{3, 2}] = 0x0022;
  // The successful set-up left the cage powered. Setting the cage-off bit again makes the scan's
  // power-up and its restoring write two different values, so the restore on failure can be seen.
  const uint32_t before = Peek(reg::kCtrlExt) | 0x80;
  Poke(reg::kCtrlExt, before);
  hw()->dev_spec.g126.sgmii_mode = true;
  ClearAccesses();
  EXPECT_EQ(sorvel_get_phy_id_g126(hw()), SORVEL_ERR_PHY);
  EXPECT_EQ(hw()->phy.addr, 0u);
  EXPECT_EQ(Peek(reg::kCtrlExt), before);
  EXPECT_THAT(WritesTo(reg::kCtrlExt), ElementsAre(before & ~0x80u, before));
  // Seven addresses are tried, but the PHY at address 3 does answer, only with the wrong vendor
  // word. That leaves addresses 1, 2 and 4 to 7 as unreadable, six messages in all.
  EXPECT_EQ(TimesPrinted("was unreadable"), 6);

  // A register beyond the I2C register space is refused before any access.
  uint16_t value = 0;
  ClearAccesses();
  // The number the message calls a PHY address is the register offset passed in, not the address
  // of the PHY.
  EXPECT_EQ(sorvel_read_phy_reg_sgmii_g126(hw(), 256, &value), SORVEL_ERR_PARAM);
  EXPECT_EQ(sorvel_write_phy_reg_sgmii_g126(hw(), 300, 1), SORVEL_ERR_PARAM);
  EXPECT_TRUE(Printed("sorvel_read_phy_reg_sgmii_g126: PHY Address 256 is out of range"));
  EXPECT_TRUE(Printed("sorvel_write_phy_reg_sgmii_g126: PHY Address 300 is out of range"));
  EXPECT_TRUE(WritesTo(reg::kI2ccmd).empty());
}

TEST_F(ServerSetup, SgmiiPhyOnMdioIsFoundAtTheConfiguredAddress) {
  SetLinkMode(2);
  // Bit 31 places the SGMII PHY on MDIO and the address starts at bit 21, so 5u << 21 stands for
  // address 5. The PHY at address 1 still has a valid identifier, so finding 5 shows that the
  // configured address is used rather than the default one.
  Poke(reg::kMdicnfg, 0x80000000 | 5u << 21);
  SetPhyId(5, 0x01410DF0);
  ASSERT_EQ(SetUpDevice(0x1521), SORVEL_SUCCESS);
  EXPECT_TRUE(hw()->dev_spec.g126.sgmii_mode);
  EXPECT_EQ(hw()->phy.addr, 5u);
  EXPECT_EQ(hw()->phy.id, 0x01410DF0u);
  EXPECT_EQ(hw()->phy.ops.read_reg, sorvel_read_phy_reg_g128);

  // G126 keeps the address in MDI control.
  *hw() = sorvel_hw{};
  hw()->adapter = adapter_;
  hw()->hw_addr = regs_.get();
  // The PHY identification is called on its own here, without the set-up, so the type, the SGMII
  // flag and the register read operation it depends on are filled in by hand.
  hw()->mac.type = sorvel_g126;
  hw()->dev_spec.g126.sgmii_mode = true;
  hw()->phy.ops.read_reg = sorvel_read_phy_reg_mdic;
  // MDICNFG is emptied so that address 5 can only have come from the MDIC register.
  Poke(reg::kMdicnfg, 0);
  Poke(reg::kMdic, 0x80000000 | 5u << 21);
  ASSERT_EQ(sorvel_get_phy_id_g126(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->phy.addr, 5u);
}

TEST_F(ServerSetup, SerdesPortsHaveNoPhyAndTheirOwnLinkSetUp) {
  SetLinkMode(1);
  ASSERT_EQ(SetUpDevice(0x1521), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->phy.media_type, sorvel_media_type_internal_serdes);
  EXPECT_EQ(hw()->phy.type, sorvel_phy_none);
  EXPECT_EQ(hw()->mac.ops.setup_physical_interface, sorvel_setup_serdes_link_g126);
  EXPECT_EQ(hw()->phy.ops.read_i2c_byte, sorvel_read_i2c_byte_generic);
  EXPECT_EQ(hw()->phy.ops.read_reg, sorvel_null_read_reg);
  EXPECT_TRUE(Frames().empty());
}

// ---- PHY operations ----------------------------------------------------------------------------

TEST_F(ServerSetup, ConfigurationDoneIsAwaitedPerFunction) {
  hw()->phy.type = sorvel_phy_m88;
  // The done bit is 0x40000 shifted left by the function number, so function 3 waits for 0x200000.
  const uint32_t done_bits[] = {0x40000, 0x80000, 0x100000, 0x200000};
  for (uint16_t func = 0; func < 4; ++func) {
    SCOPED_TRACE(func);
    hw()->bus.func = func;
    Poke(reg::kEepromMngCtrl, done_bits[func]);
    ClearAccesses();
    RestartClock();
    EXPECT_EQ(sorvel_get_cfg_done_g126(hw()), SORVEL_SUCCESS);
    // A bit that is already set must be noticed on the first look, before any delay.
    EXPECT_EQ(ElapsedUs(), 0u);
  }
  // Another function's bit does not count; the wait ends after 100 ms with a message only.
  Poke(reg::kEepromMngCtrl, 0x40000);
  hw()->bus.func = 2;
  ClearAccesses();
  RestartClock();
  EXPECT_EQ(sorvel_get_cfg_done_g126(hw()), SORVEL_SUCCESS);
  // One read per millisecond gives 100 reads in the 100 ms. The timeout still answers success, so
  // a caller cannot tell from the result that the configuration never finished.
  EXPECT_EQ(Reads(reg::kEepromMngCtrl), 100);
  EXPECT_GE(ElapsedUs(), 100000u);
  EXPECT_TRUE(Printed("sorvel_get_cfg_done_g126: MNG configuration cycle has not completed."));

  // Without an EEPROM a P103 PHY gets its script.
  hw()->phy.type = sorvel_phy_p103;
  // The script writes through the PHY operations. As no set-up has run in this test, the semaphore
  // operations are replaced by ones that do nothing and the P101 write routine is installed
  // directly.
  hw()->phy.ops.acquire = sorvel_null_ops_generic;
  hw()->phy.ops.release = sorvel_null_phy_generic;
  hw()->phy.ops.write_reg = sorvel_write_phy_reg_p101;
  hw()->phy.addr = 1;
  // Function 0 matches the 0x40000 still in the register, so these calls do not go through the
  // timeout again.
  hw()->bus.func = 0;
  ClearAccesses();
  EXPECT_EQ(sorvel_get_cfg_done_g126(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(Frames().empty()) << "an EEPROM is present";
  Poke(reg::kEecd, Peek(reg::kEecd) & ~0x100u);
  EXPECT_EQ(sorvel_get_cfg_done_g126(hw()), SORVEL_SUCCESS);
  // 32 script writes, 30 of them to paged registers.
  ASSERT_EQ(MiiWrites().size(), 62u);
  // A paged register takes two frames: its full number goes to the page select register 0x1F, then
  // the data goes to the number's low five bits. For 0x2F5B those are 0x1B, as the next line
  // expects. Thirty such writes and two plain ones make the 62 frames.
  EXPECT_EQ(MiiWrites()[0], MiiW(0x1F, 0x2F5B));
  EXPECT_EQ(MiiWrites()[1], MiiW(0x1B, 0x9018));
}

// Both 0x0000 and 0xFFFF count as an empty LED word and are replaced by a default that depends on
// the media type. Any other word is passed through unchanged, as 0x1234 shows.
TEST_F(ServerSetup, LedDefaultReplacesAnEmptyWord) {
  hw()->nvm.ops.read = sorvel_read_nvm_eerd;
  struct Case {
    uint16_t word;
    sorvel_media_type media;
    uint16_t led;
  };
  for (const Case& c : {Case{0x0000, sorvel_media_type_copper, 0x8911},
                        Case{0xFFFF, sorvel_media_type_copper, 0x8911},
                        Case{0xFFFF, sorvel_media_type_internal_serdes, 0x1118},
                        Case{0x0000, sorvel_media_type_internal_serdes, 0x1118},
                        Case{0x1234, sorvel_media_type_internal_serdes, 0x1234}}) {
    SCOPED_TRACE(c.word);
    nvm[4] = c.word;
    hw()->phy.media_type = c.media;
    uint16_t led = 0;
    EXPECT_EQ(sorvel_valid_led_default_g126(hw(), &led), SORVEL_SUCCESS);
    EXPECT_EQ(led, c.led);
  }
  // A failed read gives the default and its failure.
  hw()->nvm.word_size = 4;
  // The word size was cut to 4, so the last valid word is 3 and the LED word at offset 4 lies just
  // outside. The read therefore fails without a register fault being set.
  hw()->phy.media_type = sorvel_media_type_copper;
  // The preset value is neither default, so 0x8911 afterwards proves that the result was written
  // even though the read failed.
  uint16_t led = 0x1234;
  EXPECT_EQ(sorvel_valid_led_default_g126(hw(), &led), SORVEL_ERR_NVM);
  EXPECT_EQ(led, 0x8911);
}

TEST_F(ServerSetup, LowPowerLinkUpThroughTheMacRegister) {
  struct Case {
    bool d3;
    bool active;
    sorvel_smart_speed smart;
    uint16_t advertised;
    uint32_t before, after;
  };
  // Bit 0x01 is smart speed, 0x02 is low-power link-up in D0 and 0x04 the same in D3. Activating
  // sets the state's bit and clears smart speed, so 0x01 becomes 0x04 in D3. Deactivating clears
  // the state's bit and then sets, clears or keeps smart speed as configured: with the default
  // setting 0x03 becomes 0x01. Other bits survive, as 0x11 to 0x14 shows.
  const Case cases[] = {
      {false, true, sorvel_smart_speed_default, 0x2F, 0x01, 0x02},
      {false, false, sorvel_smart_speed_on, 0x2F, 0x02, 0x01},
      {false, false, sorvel_smart_speed_off, 0x2F, 0x03, 0x00},
      {false, false, sorvel_smart_speed_default, 0x2F, 0x03, 0x01},
      {true, true, sorvel_smart_speed_default, 0x2F, 0x01, 0x04},
      {true, true, sorvel_smart_speed_default, 0x0F, 0x01, 0x04},
      {true, true, sorvel_smart_speed_default, 0x03, 0x11, 0x14},
      {true, true, sorvel_smart_speed_default, 0x20, 0x01, 0x01},  // nothing to fall back to
      {true, false, sorvel_smart_speed_on, 0x2F, 0x04, 0x01},
      {true, false, sorvel_smart_speed_off, 0x2F, 0x05, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.d3 << c.active << c.smart << c.advertised);
    hw()->phy.smart_speed = c.smart;
    hw()->phy.autoneg_advertised = c.advertised;
    Poke(reg::kPhyPowerMgmt, c.before);
    ClearAccesses();
    const auto set = c.d3 ? sorvel_set_d3_lplu_state_g128 : sorvel_set_d0_lplu_state_g128;
    EXPECT_EQ(set(hw(), c.active), SORVEL_SUCCESS);
    EXPECT_THAT(WritesTo(reg::kPhyPowerMgmt), ElementsAre(c.after))
        << "written even when unchanged";
  }
}

TEST_F(ServerSetup, P103LowPowerLinkUpThroughThePhy) {
  // The plain MDIC routines are installed by hand so that each PHY access is exactly one frame,
  // with no semaphore or paging around it.
  hw()->phy.ops.read_reg = sorvel_read_phy_reg_mdic;
  hw()->phy.ops.write_reg = sorvel_write_phy_reg_mdic;
  hw()->phy.addr = 1;
  Phy(1, 0x19) = 0x0100;
  Phy(1, 0x10) = 0x0081;
  // Low-power link-up is bit 0x0002 of register 0x19 and smart speed is bit 0x0080 of register
  // 0x10. The first is set before the second is cleared, and the other bits of both registers are
  // kept.
  ASSERT_EQ(sorvel_set_d0_lplu_state_g126(hw(), true), SORVEL_SUCCESS);
  EXPECT_THAT(Frames(),
              ElementsAre(MiiR(0x19), MiiW(0x19, 0x0102), MiiR(0x10), MiiW(0x10, 0x0001)));

  hw()->phy.smart_speed = sorvel_smart_speed_on;
  ClearAccesses();
  ASSERT_EQ(sorvel_set_d0_lplu_state_g126(hw(), false), SORVEL_SUCCESS);
  EXPECT_THAT(Frames(),
              ElementsAre(MiiR(0x19), MiiW(0x19, 0x0100), MiiR(0x10), MiiW(0x10, 0x0081)));

  // With the default setting, smart speed is left as it is, so register 0x10 is neither read nor
  // written.
  hw()->phy.smart_speed = sorvel_smart_speed_default;
  ClearAccesses();
  ASSERT_EQ(sorvel_set_d0_lplu_state_g126(hw(), false), SORVEL_SUCCESS);
  EXPECT_THAT(Frames(), ElementsAre(MiiR(0x19), MiiW(0x19, 0x0100)));

  // A failed first read stops it.
  regs().SetFault(reg::kMdic, sim::RegisterFault::kError);
  ClearAccesses();
  EXPECT_EQ(sorvel_set_d0_lplu_state_g126(hw(), true), SORVEL_ERR_PHY);
  // Each MDIO transaction starts with one write to MDIC, so a single write means that only the
  // failing read was started and nothing was written to the PHY.
  EXPECT_EQ(WritesTo(reg::kMdic).size(), 1u);
}

TEST_F(ServerSetup, PhyPowersDownOnlyWithoutManageabilityAndResetBlock) {
  ASSERT_EQ(SetUpDevice(0x1521), SORVEL_SUCCESS);
  Phy(1, 0) = 0x1140;
  ClearAccesses();
  sorvel_power_down_phy(hw());
  // Powering down adds bit 0x0800 to the control register: 0x1140 becomes 0x1940. The register is
  // set back to 0x1140 before the next case so that a skipped power-down can be recognized.
  EXPECT_EQ(Phy(1, 0), 0x1940);

  // Pass-through manageability (filter on, firmware mode 2) keeps the PHY up.
  Phy(1, 0) = 0x1140;
  Poke(reg::kManc, 1u << 17);
  Poke(reg::kFwsm, 2u << 1);
  sorvel_power_down_phy(hw());
  EXPECT_EQ(Phy(1, 0), 0x1140);
  // So does a blocked PHY reset.
  Poke(reg::kFwsm, 0);
  // This replaces the whole register, which also drops the filter bit from the case before. Bit
  // 18, the reset block, is then the only thing keeping the PHY up.
  Poke(reg::kManc, 1u << 18);
  sorvel_power_down_phy(hw());
  EXPECT_EQ(Phy(1, 0), 0x1140);
}

}  // namespace

}  // namespace gbserver
