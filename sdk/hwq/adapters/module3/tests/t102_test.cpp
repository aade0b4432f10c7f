// The T102 generation: its installer and PHY installer, media types, the MAC reset with its saved
// link settings, module set-up from the EEPROM, analog registers, the shared I2C bus, the EEPROM
// read path, start, receive DMA, physical layers and the directly called checks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../shared/tarvo_common.h"
#include "../shared/tarvo_eeprom.h"
#include "../shared/tarvo_filters.h"
#include "../shared/tarvo_link.h"
#include "../shared/tarvo_phy.h"
#include "../shared/tarvo_t102.h"
#include "tenge_rig.h"

namespace tenge {
namespace {

using ::testing::ElementsAre;

// Each test starts on device 0x10FB at revision 1, with the T102 installer already run by
// tarvo_init_shared_code. Tests for another device or revision call Init again. Registers, the
// EEPROM image and the PHY model are then set by hand, the driver is called, and the ordered
// writes or the record are compared.
class T102Test : public TengeRig {
 protected:
  void SetUp() override {
    TengeRig::SetUp();
    Init(0x10FB);
  }
  // Runs the installer on a new record, so changes made to hw() before it do not carry over. Slots
  // and fields that a test overrides have to be set after this call.
  void Init(uint16_t device, uint8_t revision = 1) {
    NewRecord(device, revision);
    ASSERT_EQ(tarvo_init_shared_code(hw()), TARVO_SUCCESS);
    hw()->eeprom.semaphore_delay_ms = 0;
    ClearAccesses();
  }
  // A link-control write slot that records its calls (the T102 one is not built here).
  void RecordAutocWrites() {
    // The recorder is a plain function pointer and cannot capture, so its state is static and
    // outlives a test. The calls are cleared here but autoc_write_status_ is not: a test that
    // makes the write fail must set it back to TARVO_SUCCESS.
    autoc_writes_.clear();
    // Must come after Init, since the installer fills this slot with the T102 function. The
    // recorder does not touch the register, so kAutoc keeps the value the test poked.
    hw()->mac.ops.prot_autoc_write = [](tarvo_hw*, uint32_t autoc, bool locked) {
      autoc_writes_.push_back({autoc, locked});
      return autoc_write_status_;
    };
  }
  static inline std::vector<std::pair<uint32_t, bool>> autoc_writes_;
  static inline int32_t autoc_write_status_ = TARVO_SUCCESS;
};

TEST_F(T102Test, InstallerReplacesItsSlotsAndSetsItsLimits) {
  // The word is poked before Init because the installer runs there. 0x13 is 19, and the vector
  // limit expected below is one more, 20.
  hwqtest::PokeConfig(hwqtest::kTestAddress, 0x72, 2, 0x0013);
  Poke(reg::kFwsm, 0x2);
  Init(0x10FB);
  // Refers to the slots of the current record; after the later Init calls the test goes through
  // hw() again.
  const tarvo_mac_operations& mac = hw()->mac.ops;
  EXPECT_EQ(mac.reset_hw, tarvo_reset_hw_t102);
  EXPECT_EQ(mac.start_hw, tarvo_start_hw_t102);
  EXPECT_EQ(mac.get_media_type, tarvo_get_media_type_t102);
  EXPECT_EQ(mac.get_supported_physical_layer, tarvo_get_supported_physical_layer_t102);
  EXPECT_EQ(mac.enable_rx_dma, tarvo_enable_rx_dma_t102);
  EXPECT_EQ(mac.read_analog_reg8, tarvo_read_analog_reg8_t102);
  EXPECT_EQ(mac.setup_sfp, tarvo_setup_sfp_modules_t102);
  EXPECT_EQ(mac.disable_sec_rx_path, tarvo_disable_sec_rx_path_generic);
  EXPECT_EQ(mac.get_wwn_prefix, tarvo_get_wwn_prefix_generic);
  EXPECT_EQ(mac.set_fw_drv_ver, tarvo_set_fw_drv_ver_generic);
  EXPECT_EQ(mac.acquire_swfw_sync, tarvo_acquire_swfw_sync);
  EXPECT_EQ(hw()->phy.ops.identify, tarvo_identify_phy_t102);
  EXPECT_EQ(hw()->phy.ops.init, tarvo_init_phy_ops_t102);
  EXPECT_EQ(hw()->eeprom.ops.read, tarvo_read_eeprom_t102);
  EXPECT_EQ(hw()->eeprom.ops.read_buffer, tarvo_read_eeprom_buffer_t102);
  EXPECT_EQ(hw()->eeprom.ops.get_protected_blocks, tarvo_get_protected_blocks_t102);
  // Only the reading side of the EEPROM is replaced; writing stays with the generic function.
  EXPECT_EQ(hw()->eeprom.ops.write, tarvo_write_eeprom_generic);
  EXPECT_EQ(hw()->mac.rx_pb_size_kb, 512u);
  EXPECT_EQ(hw()->mac.num_rar, 128u);
  EXPECT_EQ(hw()->mac.max_rx_queues, 128u);
  EXPECT_EQ(hw()->mac.max_msix_vectors, 20);
  EXPECT_EQ(hw()->mac.rar_highwater, 1u);
  EXPECT_TRUE(hw()->mac.manageability_fw);
  EXPECT_FALSE(hw()->mac.reduced_device);
  EXPECT_EQ(mac.check_link, tarvo_check_mac_link_generic);
  EXPECT_EQ(mac.get_link_capabilities, tarvo_get_link_capabilities_t102);
  EXPECT_EQ(mac.prot_autoc_read, tarvo_prot_autoc_read_t102);
  EXPECT_EQ(mac.prot_autoc_write, tarvo_prot_autoc_write_t102);
  EXPECT_EQ(mac.enable_relaxed_ordering, tarvo_enable_relaxed_ordering_gen2);
  EXPECT_EQ(mac.get_rtrup2tc, tarvo_get_rtrup2tc_generic);
  EXPECT_EQ(mac.get_thermal_sensor_data, tarvo_get_thermal_sensor_data_generic);
  EXPECT_EQ(mac.bypass_rw, tarvo_bypass_rw_generic);
  EXPECT_EQ(mac.insert_mac_addr, tarvo_insert_mac_addr_generic);
  EXPECT_EQ(mac.setup_rxpba, tarvo_set_rxpba_generic);
  EXPECT_EQ(mac.fc_enable, tarvo_fc_enable_generic);
  // No sensor block in the EEPROM: the thermal read answers "not supported".
  EXPECT_EQ(tarvo_get_thermal_sensor_data(hw()), TARVO_NOT_IMPLEMENTED);

  Init(0xF0C4);
  // The reduced flag depends on the device id: 0x10FB above leaves it false.
  EXPECT_TRUE(hw()->mac.reduced_device);
  Init(0x10FB, 0);
  // Revision 0 gets its own start function, while the other slots are not looked at again here.
  EXPECT_EQ(hw()->mac.ops.start_hw, tarvo_start_hw_rev_0_t102);
}

// Only the MAC type is set for each id, not the whole installer, so the answer rests on the device
// id. Of the ids listed, 0x155D alone ends with the multispeed flag set.
TEST_F(T102Test, MediaTypeByDeviceId) {
  struct Case {
    uint16_t device;
    uint32_t media;
  } cases[] = {{0x10D8, 6}, {0x10F7, 6}, {0x10F8, 6}, {0x10FC, 6}, {0x1514, 6},
               {0x1517, 6}, {0x152A, 6}, {0x10F9, 7}, {0x10FA, 5}, {0x151C, 5},
               {0x10FB, 1}, {0x1507, 1}, {0x1529, 1}, {0x154A, 1}, {0x154D, 1},
               {0x1557, 1}, {0xF0C4, 1}, {0x154F, 4}, {0x1558, 3}, {0x155D, 2}};
  for (const Case& c : cases) {
    NewRecord(c.device);
    ASSERT_EQ(tarvo_set_mac_type(hw()), TARVO_SUCCESS);
    EXPECT_EQ(tarvo_get_media_type_t102(hw()), c.media) << std::hex << c.device;
    EXPECT_EQ(hw()->phy.multispeed_fiber, c.device == 0x155D);
  }
  hw()->device_id = 0x1234;
  // An unknown id gives 0, no error.
  EXPECT_EQ(tarvo_get_media_type_t102(hw()), 0u);
  // A copper PHY makes any port copper.
  for (uint32_t type : {2u, 3u, 7u}) {
    hw()->phy.type = static_cast<tarvo_phy_type>(type);
    // The record still holds the unknown id 0x1234, so the copper answer comes from the PHY type
    // alone and that check has to precede the one of the id.
    EXPECT_EQ(tarvo_get_media_type_t102(hw()), 5u);
  }
}

TEST_F(T102Test, PhyInstallerForACopperPortWithATnPhy) {
  Init(0x10FA);
  // The model must carry this identifier before the installer slot is called, since identification
  // picks the Tn functions.
  phy.SetIdentifier(0xA19410);
  EXPECT_EQ(hw()->phy.ops.init(hw()), TARVO_SUCCESS);
  EXPECT_EQ(hw()->phy.type, tarvo_phy_tn);
  EXPECT_EQ(hw()->phy.ops.setup_link, tarvo_setup_phy_link_tnx);
  EXPECT_EQ(hw()->phy.ops.check_link, tarvo_check_phy_link_tnx);
  EXPECT_EQ(hw()->phy.ops.get_firmware_version, tarvo_get_phy_firmware_version_tnx);
  EXPECT_EQ(hw()->mac.ops.get_link_capabilities, tarvo_get_copper_link_capabilities_generic);
  // Finding a copper PHY changes MAC slots as well as PHY slots: the link set-up and the
  // capabilities now go through the PHY.
  EXPECT_EQ(hw()->mac.ops.setup_link, tarvo_setup_copper_link_t102);
  EXPECT_NE(hw()->phy.ops.reset, nullptr);
}

TEST_F(T102Test, PhyInstallerOfTheSharedBusDevice) {
  Init(0x1558);
  // The start value is 0x00430201. The installer clears 0x00030201, sets 0x100 and leaves the
  // unrelated 0x00400000, which gives 0x00400100.
  Poke(reg::kEsdp, 0x00030201 | 0x00400000);
  phy.SetPresent(false);
  EXPECT_EQ(tarvo_init_phy_ops_t102(hw()), TARVO_SUCCESS);
  EXPECT_TRUE(hw()->phy.shared_i2c_bus);
  EXPECT_EQ(Peek(reg::kEsdp), 0x00400100u);
  EXPECT_EQ(hw()->phy.ops.read_i2c_byte, tarvo_read_i2c_byte_t102);
  EXPECT_EQ(hw()->phy.ops.write_i2c_byte, tarvo_write_i2c_byte_t102);
  EXPECT_EQ(hw()->phy.type, tarvo_phy_none) << "no PHY and no module: none";
  // A known module type drops the PHY reset.
  hw()->phy.sfp_type = 5;
  EXPECT_EQ(tarvo_init_phy_ops_t102(hw()), TARVO_SUCCESS);
  // With a known module there is no PHY to reset, so the slot is emptied and callers have to
  // expect null.
  EXPECT_EQ(hw()->phy.ops.reset, nullptr);
}

TEST_F(T102Test, IdentificationWithoutAPhy) {
  phy.SetPresent(false);
  EXPECT_EQ(tarvo_identify_phy_t102(hw()), TARVO_SUCCESS);  // fiber: no PHY is normal
  EXPECT_EQ(hw()->phy.type, tarvo_phy_none);
  Init(0x10FA);
  phy.SetPresent(false);
  EXPECT_EQ(tarvo_identify_phy_t102(hw()), TARVO_ERR_PHY_ADDR_INVALID);  // copper needs one
  // The PHY is still absent, yet the refused module decides the error: the code changes from the
  // missing address to the unsupported module.
  hw()->phy.type = tarvo_phy_sfp_unsupported;
  EXPECT_EQ(tarvo_identify_phy_t102(hw()), TARVO_ERR_SFP_NOT_SUPPORTED);
}

// The first reset finds no stored link settings, so it saves the ones in the registers for later
// resets to restore. It also installs the PHY functions and resets the PHY.
TEST_F(T102Test, ResetSequenceOfAFirstReset) {
  Poke(reg::kAutoc, 0x0000C0A0);
  Poke(reg::kAutoc2, 0x70020004);
  Poke(reg::kRal0, 0x33221100);
  Poke(reg::kRah0, 0x5544);
  EXPECT_EQ(tarvo_reset_hw(hw()), TARVO_SUCCESS);
  // Bit 0x4 is written alone first, and the reset bit 0x8 follows in a second write that keeps
  // 0x4.
  EXPECT_THAT(WritesTo(reg::kCtrl), ElementsAre(0x4u, 0x4u | 0x8u));
  // The bits in 0x70000000 are cleared before the value is saved, so the stored copy does not
  // bring them back later.
  EXPECT_THAT(WritesTo(reg::kAutoc2), ElementsAre(0x00020004u));
  EXPECT_TRUE(hw()->mac.link_settings_stored);
  EXPECT_EQ(hw()->mac.stored_autoc, 0x0000C0A0u);
  EXPECT_EQ(hw()->mac.stored_autoc2, 0x00020004u);
  // The low register gives the first four bytes from its lowest byte up, 0x33221100 becoming 00 11
  // 22 33, and the high register adds 44 55.
  EXPECT_THAT(hw()->mac.permanent_addr, ElementsAre(0x00, 0x11, 0x22, 0x33, 0x44, 0x55));
  EXPECT_EQ(hw()->mac.num_rar, 128u);
  EXPECT_EQ(hw()->phy.type, tarvo_phy_copper) << "the PHY installer ran";
  EXPECT_THAT(phy.Writes(), ElementsAre(sim::Clause45Write{4u << 16, 0x8000}))
      << "and the PHY reset";
  EXPECT_THAT(MillisecondDelays(), ::testing::Contains(50));
}

TEST_F(T102Test, LaterResetsRestoreTheSavedLinkSettings) {
  RecordAutocWrites();
  Poke(reg::kAutoc, 0x0000C0A0);
  Poke(reg::kAutoc2, 0x00020004);
  ASSERT_EQ(tarvo_reset_hw(hw()), TARVO_SUCCESS);
  // The first reset only saves; there is nothing to restore yet.
  EXPECT_TRUE(autoc_writes_.empty());
  // Something changed both registers since.
  Poke(reg::kAutoc, 0x000060A0);
  Poke(reg::kAutoc2, 0x00010009);
  ClearAccesses();
  ASSERT_EQ(tarvo_reset_hw(hw()), TARVO_SUCCESS);
  // The stored value goes through the protected write slot and not straight to the register, with
  // the lock argument false.
  EXPECT_THAT(autoc_writes_, ElementsAre(std::pair<uint32_t, bool>{0x0000C0A0, false}));
  // Only the upper half is restored: 0x0002 from the stored 0x00020004 joined with the current
  // lower half 0x0009 gives 0x00020009.
  EXPECT_THAT(WritesTo(reg::kAutoc2), ElementsAre(0x00020009u));
  // A failing link-control write ends the reset with its code.
  autoc_write_status_ = TARVO_ERR_SWFW_SYNC;
  EXPECT_EQ(tarvo_reset_hw(hw()), TARVO_ERR_SWFW_SYNC);
  autoc_write_status_ = TARVO_SUCCESS;
  // Without that operation the reset answers "not supported".
  hw()->mac.ops.prot_autoc_write = nullptr;
  EXPECT_EQ(tarvo_reset_hw(hw()), TARVO_NOT_IMPLEMENTED);
}

// Firmware may be using the link, so the reset takes over the link mode in force instead of
// restoring the saved one.
TEST_F(T102Test, AMultispeedPortUnderManageabilityKeepsItsLinkMode) {
  Init(0x155D);
  RecordAutocWrites();
  hw()->phy.multispeed_fiber = true;
  Poke(reg::kAutoc, 0x0000C0A0);
  ASSERT_EQ(tarvo_reset_hw(hw()), TARVO_SUCCESS);
  // Together with the poke of 0x5820 this makes tarvo_mng_enabled true; either one alone is not
  // enough.
  Poke(reg::kFwsm, 0x4);
  Poke(0x5820, 0x00020000);
  Poke(reg::kAutoc, 0x000060A0);  // mode 0x6000 before this reset
  ASSERT_EQ(tarvo_reset_hw(hw()), TARVO_SUCCESS);
  // The mode bits 0xC000 of the saved 0xC0A0 give way to the current 0x6000. The stored value then
  // equals the register, so no link-control write follows.
  EXPECT_EQ(hw()->mac.stored_autoc, 0x000060A0u);
  EXPECT_TRUE(autoc_writes_.empty());
}

TEST_F(T102Test, TheResetFieldChoosesBetweenLinkAndDeviceReset) {
  hw()->link_reset_only = false;
  // The link has to be reported as up for this comparison; the stub does so without any register.
  hw()->mac.ops.check_link = [](tarvo_hw*, uint32_t* speed, bool* up, bool) {
    *speed = 0x80;
    *up = true;
    return TARVO_SUCCESS;
  };
  EXPECT_EQ(tarvo_reset_hw(hw()), TARVO_SUCCESS);
  // The mask picks out the two reset bits, so exactly one of them must be in the last write:
  // 0x04000000 here, 0x8 once link_reset_only is true.
  EXPECT_EQ(WritesTo(reg::kCtrl).back() & 0x04000008, 0x04000000u);
  hw()->link_reset_only = true;
  ClearAccesses();
  EXPECT_EQ(tarvo_reset_hw(hw()), TARVO_SUCCESS);
  EXPECT_EQ(WritesTo(reg::kCtrl).back() & 0x04000008, 0x8u);
}

TEST_F(T102Test, AStuckResetAndADoubleReset) {
  // The reset bit never clears, so the polling runs out. The reset reports the failure but still
  // saves the link settings.
  regs().SetFault(reg::kCtrl, sim::RegisterFault::kStuckBusy);
  EXPECT_EQ(tarvo_reset_hw(hw()), TARVO_ERR_RESET_FAILED);
  EXPECT_TRUE(hwqtest::Printed("tarvo_reset_hw_t102: Reset polling failed to complete.\n"));
  // The message ends in a single newline, unlike the semaphore texts, which end in two.
  EXPECT_FALSE(hwqtest::Printed("complete.\n\n"));
  EXPECT_TRUE(hw()->mac.link_settings_stored) << "the reset goes on";
  regs().ClearFaults();
  // The bit left by the stuck reset has to go as well, or the next reset would start from it.
  Poke(reg::kCtrl, 0);
  // Asks for a second reset pulse: three control writes instead of the usual two. The flag is used
  // up by the reset, so the one after it is single again.
  hw()->mac.reset_flags = 1;
  ClearAccesses();
  EXPECT_EQ(tarvo_reset_hw(hw()), TARVO_SUCCESS);
  EXPECT_EQ(WritesTo(reg::kCtrl).size(), 3u);
  EXPECT_EQ(hw()->mac.reset_flags, 0);
  EXPECT_THAT(WritesTo(0x4240), ElementsAre(0x8000u, 0x0u)) << "the transmit clean-up ran";
}

// A pending module makes the reset run the set-up sequence from the EEPROM and clear the flag. The
// PHY reset is switched off separately by reset_disable.
TEST_F(T102Test, AResetWithAModulePendingRunsTheModuleSetUp) {
  RecordAutocWrites();
  hw()->phy.sfp_type = 5;
  hw()->phy.sfp_setup_needed = true;
  hw()->phy.reset_disable = true;
  image[0x2B] = 0x0060;
  // Word 0x2B points to this list at 0x60. After a first word come pairs of module class and
  // sequence address, closed by 0xFFFF: class 5 leads to 0x80.
  const uint16_t list[] = {0, 5, 0x0080, 0xFFFF};
  for (unsigned i = 0; i < std::size(list); ++i) image[0x60 + i] = list[i];
  // The sequence data start one word after the address in the list, and 0xFFFF ends them, so
  // 0x0102 is the single word written.
  image[0x81] = 0x0102;
  image[0x82] = 0xFFFF;
  hw()->mac.stored_autoc = 0x00A0;
  EXPECT_EQ(tarvo_reset_hw(hw()), TARVO_SUCCESS);
  EXPECT_FALSE(hw()->phy.sfp_setup_needed);
  EXPECT_THAT(WritesTo(reg::kCoreCtl), ElementsAre(0x0102u));
  EXPECT_TRUE(phy.Writes().empty()) << "the PHY reset is left out";
}

// Provides a class 5 module and an EEPROM list that leads to the sequence at 0x80. Each test fills
// the words from 0x81 on, and must end them with 0xFFFF unless it wants the read to run off the
// EEPROM.
class T102SfpTest : public T102Test {
 protected:
  void SetUp() override {
    T102Test::SetUp();
    // Follows T102Test::SetUp, whose Init would otherwise put the T102 function back into the
    // slot.
    RecordAutocWrites();
    hw()->phy.sfp_type = 5;
    hw()->mac.stored_autoc = 0x000000A0;
    image[0x2B] = 0x0060;
    const uint16_t list[] = {0, 5, 0x0080, 0xFFFF};
    for (unsigned i = 0; i < std::size(list); ++i) image[0x60 + i] = list[i];
    image[0x80] = 0x1111;  // the word before the sequence is not written
  }
};

TEST_F(T102SfpTest, TheSequenceGoesIntoTheAnalogControlUnderBit8) {
  image[0x81] = 0x0A0B;
  image[0x82] = 0x0C0D;
  image[0x83] = 0xFFFF;
  EXPECT_EQ(tarvo_setup_sfp_modules_t102(hw()), TARVO_SUCCESS);
  EXPECT_THAT(WritesTo(reg::kCoreCtl), ElementsAre(0x0A0Bu, 0x0C0Du));
  // The resource bit is taken once for the whole sequence and given back before the link mode is
  // written.
  EXPECT_THAT(WritesTo(reg::kSwFwSync), ElementsAre(0x8u, 0x0u));
  // The new mode 0x6000 joins the stored value 0xA0, giving 0x60A0.
  EXPECT_THAT(autoc_writes_, ElementsAre(std::pair<uint32_t, bool>{0x000060A0, false}));
  EXPECT_EQ(hw()->phy.ops.reset, nullptr);
}

TEST_F(T102SfpTest, AnEmptySequenceStillSetsTheLinkMode) {
  image[0x81] = 0xFFFF;
  EXPECT_EQ(tarvo_setup_sfp_modules_t102(hw()), TARVO_SUCCESS);
  EXPECT_TRUE(WritesTo(reg::kCoreCtl).empty());
  // The link mode does not depend on there being any sequence words.
  EXPECT_EQ(autoc_writes_.size(), 1u);
}

TEST_F(T102SfpTest, FailuresAndTheCasesWithNothingToDo) {
  // Unknown module: nothing.
  hw()->phy.sfp_type = 0xFFFF;
  EXPECT_EQ(tarvo_setup_sfp_modules_t102(hw()), TARVO_SUCCESS);
  // An empty log shows that no register was touched, not even for the resource bit.
  EXPECT_TRUE(Log().empty());
  // No sequence list in the EEPROM: nothing to do.
  hw()->phy.sfp_type = 5;
  image[0x2B] = 0;
  EXPECT_EQ(tarvo_setup_sfp_modules_t102(hw()), TARVO_SUCCESS);
  EXPECT_TRUE(autoc_writes_.empty());
  // No entry for the module: its error.
  image[0x2B] = 0x0060;
  hw()->phy.sfp_type = 6;
  // The list holds only class 5, so the search for 6 reaches the end mark.
  EXPECT_EQ(tarvo_setup_sfp_modules_t102(hw()), TARVO_ERR_SFP_NOT_SUPPORTED);
  // A sequence running past the EEPROM: -3, bit 8 given back.
  hw()->phy.sfp_type = 5;
  // Without an end mark the reading goes on until offset 256, the first word beyond the image.
  for (unsigned i = 0x81; i < kImageWords; ++i) image[i] = 0x0001;
  ClearAccesses();
  EXPECT_EQ(tarvo_setup_sfp_modules_t102(hw()), TARVO_ERR_PHY);
  EXPECT_TRUE(hwqtest::Printed("tarvo_setup_sfp_modules_t102: eeprom read at offset 256 failed\n"));
  // The error path has to give the bit back as well, or later users of the resource would wait for
  // it in vain.
  EXPECT_THAT(WritesTo(reg::kSwFwSync), ElementsAre(0x8u, 0x0u));
  EXPECT_TRUE(autoc_writes_.empty());
  // The final link-mode write failing: -30.
  image[0x81] = 0xFFFF;
  autoc_write_status_ = TARVO_ERR_SWFW_SYNC;
  EXPECT_EQ(tarvo_setup_sfp_modules_t102(hw()), TARVO_ERR_SFP_SETUP_NOT_COMPLETE);
  EXPECT_TRUE(hwqtest::Printed("tarvo_setup_sfp_modules_t102: sfp module setup not complete\n"));
  // Static state: left failing, it would reach the tests that follow.
  autoc_write_status_ = TARVO_SUCCESS;
  // Bit 8 held by the firmware: -16.
  FirmwareSets(0x8 << 5);
  // 0x8 << 5 is 0x100, the firmware's copy of the bit, so the acquire fails before any sequence
  // word is written.
  EXPECT_EQ(tarvo_setup_sfp_modules_t102(hw()), TARVO_ERR_SWFW_SYNC);
}

TEST_F(T102Test, AnalogRegistersThroughTheCoreControlWindow) {
  Poke(reg::kCoreCtl, 0x5A);
  uint8_t value = 0;
  EXPECT_EQ(tarvo_read_analog_reg8(hw(), 0x24, &value), TARVO_SUCCESS);
  // The read request is 0x10000 plus the register number in bits 8 to 15: 0x24 << 8 is 0x2400,
  // together 0x12400.
  EXPECT_THAT(WritesTo(reg::kCoreCtl), ElementsAre(0x12400u));
  EXPECT_EQ(value, 0x00);  // the register now holds what was written; its low byte
  Poke(reg::kCoreCtl, 0x1245A);
  EXPECT_EQ(tarvo_read_analog_reg8(hw(), 0x24, &value), TARVO_SUCCESS);
  // The request overwrites the poked 0x5A before the value is read back, so the model returns the
  // low byte of 0x12400, which is 0.
  EXPECT_EQ(value, 0x00);
  ClearAccesses();
  EXPECT_EQ(tarvo_write_analog_reg8(hw(), 0x24, 0x7E), TARVO_SUCCESS);
  // A write carries the register and the value, 0x2400 | 0x7E, without the 0x10000 of a read.
  EXPECT_THAT(WritesTo(reg::kCoreCtl), ElementsAre(0x247Eu));
  EXPECT_THAT(hwqtest::Driver().DelaysUs(), ElementsAre(10));
}

TEST_F(T102Test, TheSharedI2cBusIsRequestedAroundEachTransfer) {
  Init(0x1558);
  // Needed first, since this step puts the T102 byte functions, which ask for the bus, into the
  // slots.
  ASSERT_EQ(tarvo_init_phy_ops_t102(hw()), TARVO_SUCCESS);
  ClearAccesses();
  uint8_t value = 0;
  module.SetPlugged(true);
  module.SetByte(0, 0x0D);
  EXPECT_EQ(tarvo_read_i2c_byte(hw(), 0, 0xA0, &value), TARVO_SUCCESS);
  EXPECT_EQ(value, 0x0D);
  std::vector<uint32_t> request;
  // Only bit 0, the request, is compared. It must be raised once before the transfer and dropped
  // once after it.
  for (uint32_t value : WritesTo(reg::kEsdp)) request.push_back(value & 0x1);
  EXPECT_THAT(request, ElementsAre(1u, 0u));
  i2c_grant_withheld = true;
  ClearAccesses();
  const uint64_t start = NowUs();
  EXPECT_EQ(tarvo_write_i2c_byte(hw(), 0, 0xA0, 1), TARVO_ERR_I2C);
  // 200 polls have 199 waits between them, 995,000 us in all; there is no wait after the last
  // poll.
  EXPECT_EQ(NowUs() - start, 199u * 5000);
  // One read to raise the request, 200 polls for the grant and one read to withdraw it.
  EXPECT_EQ(Reads(reg::kEsdp), 1 + 200 + 1);
  EXPECT_TRUE(
      hwqtest::Printed("tarvo_write_i2c_byte_t102: Driver can't access resource, "
                       "acquiring I2C bus timeout.\n"));
  EXPECT_EQ(Peek(reg::kEsdp) & 0x1, 0u) << "the request is withdrawn";
}

TEST_F(T102Test, EepromReadsChooseTheReadRegisterOrTheSpiLines) {
  image[5] = 0x0505;
  uint16_t word = 0;
  // First use: parameters detected (SPI EEPROM), then the read register.
  EXPECT_EQ(tarvo_read_eeprom(hw(), 5, &word), TARVO_SUCCESS);
  EXPECT_EQ(word, 0x0505);
  // The word address goes in from bit 2 up and bit 0 starts the read: 5 << 2 | 1 is 0x15.
  EXPECT_THAT(WritesTo(reg::kEerd), ElementsAre(5u << 2 | 1));
  uint16_t words[2] = {};
  EXPECT_EQ(tarvo_read_eeprom_buffer(hw(), 4, 2, words), TARVO_SUCCESS);
  // The buffer starts at word 4, so its second entry is word 5.
  EXPECT_EQ(words[1], 0x0505);
  // Not an SPI EEPROM: the lines.
  hw()->eeprom.type = tarvo_eeprom_flash;
  ClearAccesses();
  EXPECT_EQ(tarvo_read_eeprom(hw(), 5, &word), TARVO_SUCCESS);
  EXPECT_EQ(word, 0x0505);
  // The earlier detection is not repeated, so the type forced above stays and the read goes over
  // the serial lines.
  EXPECT_TRUE(WritesTo(reg::kEerd).empty());
  EXPECT_FALSE(spi.Commands().empty());
  EXPECT_EQ(tarvo_read_eeprom_buffer(hw(), 4, 2, words), TARVO_SUCCESS);
  // A count of zero is refused on the serial path too.
  EXPECT_EQ(tarvo_read_eeprom_buffer(hw(), 4, 0, words), TARVO_ERR_INVALID_ARGUMENT);
}

TEST_F(T102Test, StartSetsTheLaserFlap) {
  EXPECT_EQ(tarvo_start_hw(hw()), TARVO_SUCCESS);
  // Later link code has to see this flag; the revision 0 start leaves it false.
  EXPECT_TRUE(hw()->mac.laser_flap_pending);
  EXPECT_FALSE(hw()->adapter_stopped);
  EXPECT_EQ(hw()->phy.media_type, 1u);
}

TEST_F(T102Test, StartOfRevisionZero) {
  Init(0x10FB, 0);
  // Two transmit queues keep the loop short: 0x4904 takes the queue numbers 0 and 1 in turn, and
  // 0x4984 takes a zero for each of them.
  hw()->mac.max_tx_queues = 2;
  Poke(0x2F08, 0x1234);
  EXPECT_EQ(tarvo_start_hw(hw()), TARVO_SUCCESS);
  EXPECT_FALSE(hw()->adapter_stopped);
  EXPECT_EQ(Peek(0x2F08), 0u);
  EXPECT_THAT(WritesTo(0x4904), ElementsAre(0u, 1u));
  EXPECT_THAT(WritesTo(0x4984), ElementsAre(0u, 0u));
  EXPECT_EQ(Peek(reg::kCtrlExt) & 0x10000, 0x10000u);
  // (The configuration word 0xC8 it also sets is not writable on the test machine's function.)
  EXPECT_FALSE(hw()->mac.laser_flap_pending);
  EXPECT_FALSE(hwqtest::Printed("Entering tarvo_start_hw_rev_0_t102"));
}

// The receive switch may change only while the security path is off. The filter below keeps just
// the two registers concerned and shows the order: path off, receive control, path on.
TEST_F(T102Test, ReceiveDmaIsSwitchedWithTheSecurityPathOff) {
  Poke(0x8D04, 1);
  Poke(reg::kRxctrl, 0);
  EXPECT_EQ(tarvo_enable_rx_dma(hw(), 1), TARVO_SUCCESS);
  EXPECT_EQ(Peek(reg::kRxctrl), 1u);
  std::vector<uint32_t> order;
  for (const sim::RegisterAccess& access : Writes())
    if (access.offset == 0x8D00 || access.offset == reg::kRxctrl)
      order.push_back(uint32_t(access.offset));
  EXPECT_THAT(order, ElementsAre(0x8D00u, reg::kRxctrl, 0x8D00u));
  EXPECT_EQ(Peek(0x8D00), 0u);
  EXPECT_EQ(tarvo_enable_rx_dma(hw(), 0), TARVO_SUCCESS);
  // The same call with 0 clears the enable bit.
  EXPECT_EQ(Peek(reg::kRxctrl), 0u);
}

TEST_F(T102Test, SupportedPhysicalLayerByLinkMode) {
  // With no copper PHY found, the answer has to come from the link registers.
  phy.SetPresent(false);
  // The mode in 0xE000 of autoc decides which other bits count. In mode 0x2000, 0x100 and 0x80
  // each give a layer but both together give 0, and in mode 0x6000 the autoc2 value 0x20000 turns
  // 0x800 into 0. Mode 0x8000 adds up its ability bits, so three of them give 0xA80.
  struct Case {
    uint32_t autoc;
    uint32_t autoc2;
    uint32_t layer;
  } cases[] = {
      {0x0000 | 0x200, 0, 0x600},
      {0x4000 | 0x200, 0, 0x600},
      {0x0000, 0, 0},
      {0x2000 | 0x100, 0, 0x100},
      {0x2000 | 0x080, 0, 0x80},
      {0x2000, 0, 0x1000},
      {0x2000 | 0x180, 0, 0},
      {0x6000, 0, 0x800},
      {0x6000, 0x20000, 0},
      {0x8000 | 0x40000000 | 0x80000000 | 0x10000, 0, 0xA80},
      {0xC000 | 0x10000, 0, 0x800},
      {0xA000 | 0xC0000000, 0, 0},
      {0xE000, 0, 0},
  };
  for (const Case& c : cases) {
    Poke(reg::kAutoc, c.autoc);
    Poke(reg::kAutoc2, c.autoc2);
    EXPECT_EQ(tarvo_get_supported_physical_layer(hw()), c.layer) << std::hex << c.autoc;
  }
  // A copper PHY answers from its abilities.
  Init(0x10FA);
  phy.SetPresent(true);
  phy.Poke(1, 0x0B, 0x0024);
  // Two ability bits, 0x20 and 0x04, give two layer bits; the link registers no longer matter.
  EXPECT_EQ(tarvo_get_supported_physical_layer(hw()), 0x3u);
}

TEST_F(T102Test, FirmwareVersionCheckOfFiberPorts) {
  hw()->phy.media_type = tarvo_media_backplane;
  // Ports other than fiber pass without a version being read.
  EXPECT_EQ(tarvo_verify_fw_version_t102(hw()), TARVO_SUCCESS);
  hw()->phy.media_type = tarvo_media_fiber;
  // The version is found through two pointers: word 0x0F gives 0x40, word 0x40 + 4 gives 0x50, and
  // word 0x50 + 7 is the version. It must be above 5.
  image[0x0F] = 0x0040;
  image[0x44] = 0x0050;
  image[0x57] = 6;
  EXPECT_EQ(tarvo_verify_fw_version_t102(hw()), TARVO_SUCCESS);
  image[0x57] = 5;
  EXPECT_EQ(tarvo_verify_fw_version_t102(hw()), TARVO_ERR_EEPROM_VERSION);
  image[0x44] = 0xFFFF;
  // 0xFFFF counts as no pointer and gives the same error as a version that is too old.
  EXPECT_EQ(tarvo_verify_fw_version_t102(hw()), TARVO_ERR_EEPROM_VERSION);
  image[0x44] = 0x00FA;  // the version word lies beyond the EEPROM
  // 0xFA + 7 is 257, past the last word, and a failed read ends in the version error as well.
  EXPECT_EQ(tarvo_verify_fw_version_t102(hw()), TARVO_ERR_EEPROM_VERSION);
  EXPECT_TRUE(hwqtest::Printed("tarvo_verify_fw_version_t102: eeprom read at offset 257 failed\n"));
}

TEST_F(T102Test, LinkPowerDownForD3AndTheManageabilityTests) {
  image[1] = 0x0002;
  Poke(reg::kAutoc2, 0x00020000);
  tarvo_stop_mac_link_on_d3_t102(hw());
  // The power-down bits 0x50000000 are added and the other bits of the register stay.
  EXPECT_EQ(Peek(reg::kAutoc2), 0x50020000u);
  // Not while manageability firmware runs, nor with wake-on-LAN, nor without the word's bit.
  Poke(reg::kAutoc2, 0);
  Poke(reg::kFwsm, 0x4);
  tarvo_stop_mac_link_on_d3_t102(hw());
  EXPECT_EQ(Peek(reg::kAutoc2), 0u);
  EXPECT_TRUE(tarvo_mng_present(hw()));
  EXPECT_FALSE(tarvo_mng_enabled(hw())) << "receive TCO not enabled";
  Poke(0x5820, 0x00020000);
  EXPECT_TRUE(tarvo_mng_enabled(hw()));
  Poke(reg::kLanSelect, 0x20000000);
  // This bit in kLanSelect takes the enabled state away again, although presence and the receive
  // setting are unchanged.
  EXPECT_FALSE(tarvo_mng_enabled(hw()));
  hw()->mac.type = tarvo_mac_t104_vf;
  // The bit in kLanSelect is still set, but it does not count for this MAC type.
  EXPECT_TRUE(tarvo_mng_enabled(hw()));
  hw()->mac.type = tarvo_mac_t101;
  // A T101 has no manageability here, whatever the firmware register holds.
  EXPECT_FALSE(tarvo_mng_present(hw()));
  Poke(reg::kFwsm, 0x6);
  EXPECT_FALSE(tarvo_mng_enabled(hw()));

  // Back to T102 with no firmware, while word 1 still has its bit, so wake-on-LAN alone holds back
  // the power-down.
  hw()->mac.type = tarvo_mac_t102;
  Poke(reg::kFwsm, 0);
  hw()->wol_enabled = true;
  tarvo_stop_mac_link_on_d3_t102(hw());
  EXPECT_EQ(Peek(reg::kAutoc2), 0u);
  hw()->wol_enabled = false;
  // Now the missing EEPROM bit is the only reason left to keep the link powered.
  image[1] = 0;
  tarvo_stop_mac_link_on_d3_t102(hw());
  EXPECT_EQ(Peek(reg::kAutoc2), 0u);
}

}  // namespace
}  // namespace tenge
