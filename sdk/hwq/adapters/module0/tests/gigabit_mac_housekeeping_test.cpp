// The generic MAC's housekeeping: the default MAC table, bus information and LAN function,
// PCI-X and PCIe fixes, the software semaphore, the NVM auto-read wait, adaptive IFS, the base
// statistics, the adapter stop, the 8-bit indirect control registers, the collision distance and
// the MDI setting check.
#include "gigabit_mac_rig.h"
#include "gigabit_rig_registers.h"

namespace gbmac {
namespace {

// Most tests preset registers or fields of the hw() record, make one call, then compare the logged
// accesses, the recorded delays or the debug lines. The delays matter as much as the results,
// since they pin how often a wait polls and how long it lasts before giving up.
class HousekeepingTest : public MacRig {};

TEST_F(HousekeepingTest, TheDefaultTableHoldsTheGenericOperations) {
  // A zeroed record of its own, not hw(), so that whatever the table holds was put there by this
  // one call.
  sorvel_hw record = {};
  sorvel_init_mac_ops_generic(&record);
  const sorvel_mac_operations& ops = record.mac.ops;
  EXPECT_EQ(ops.set_lan_id, &sorvel_set_lan_id_multi_port_pcie);
  EXPECT_EQ(ops.config_collision_dist, &sorvel_config_collision_dist_generic);
  EXPECT_EQ(ops.get_mac_addr, &sorvel_get_mac_addr_generic);
  EXPECT_EQ(ops.rar_set, &sorvel_rar_set_generic);
  EXPECT_EQ(ops.validate_mdi_setting, &sorvel_validate_mdi_setting_generic);
  // A no-op in the slot lets callers use it without a null check. id_led_init stays null, so it
  // must be filled in or checked before it is called.
  EXPECT_EQ(ops.setup_led, &sorvel_null_ops_generic);
  EXPECT_EQ(ops.id_led_init, nullptr);  // a family's alone
}

TEST_F(HousekeepingTest, TheApiForwardsReachTheGenericOperations) {
  hw()->fc.current_mode = sorvel_fc_full;
  EXPECT_EQ(sorvel_force_mac_fc(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(Peek(gbreg::kCtrl), gbreg::kCtrlRxPause | gbreg::kCtrlTxPause);

  hw()->mac.adaptive_ifs = true;
  // The reset has to come before the update because it sets the limits the update steps between.
  // With 1000 collisions, times the ratio 4, against 2000 packets, the first step then writes the
  // minimum, 40.
  sorvel_reset_adaptive(hw());
  hw()->mac.collision_delta = 1000;
  hw()->mac.tx_packet_delta = 2000;
  sorvel_update_adaptive(hw());
  EXPECT_EQ(Peek(gbreg::kAit), 40u);

  EXPECT_EQ(sorvel_disable_pcie_master(hw()), SORVEL_SUCCESS);  // not PCI Express
  hw()->mac.mta_reg_count = 128;
  uint8_t address[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
  EXPECT_EQ(sorvel_hash_mc_addr(hw(), address), 0x010u);
  EXPECT_EQ(sorvel_write_8bit_ctrl_reg(hw(), kCtrl8Bit, 0x02, 0x03), SORVEL_SUCCESS);
  // The register number goes into bits 8 and up and the data into the low byte, so 0x02 and 0x03
  // become 0x0203.
  EXPECT_EQ(Writes().back(), LoggedWrite(kCtrl8Bit, 4, 0x0203));
}

// ---- Bus information -------------------------------------------------------------------------
TEST_F(HousekeepingTest, PciBusInformationComesFromTheDeviceStatus) {
  // In the status word 0x2000 means PCI-X and 0x1000 a 64-bit bus. On plain PCI 0x0800 means 66
  // MHz; on PCI-X bits 14-15 give the speed. 0xB000 is 0x8000 + 0x2000 + 0x1000: PCI-X at 133 MHz,
  // 64 bits wide.
  const struct {
    uint32_t status;
    sorvel_bus_type type;
    sorvel_bus_speed speed;
    sorvel_bus_width width;
  } cases[] = {
      {0x0000, sorvel_bus_type_pci, sorvel_bus_speed_33, sorvel_bus_width_32},
      {0x1800, sorvel_bus_type_pci, sorvel_bus_speed_66, sorvel_bus_width_64},
      {0x2000, sorvel_bus_type_pcix, sorvel_bus_speed_66, sorvel_bus_width_32},
      {0x6000, sorvel_bus_type_pcix, sorvel_bus_speed_100, sorvel_bus_width_32},
      {0xB000, sorvel_bus_type_pcix, sorvel_bus_speed_133, sorvel_bus_width_64},
      {0xE000, sorvel_bus_type_pcix, sorvel_bus_speed_reserved, sorvel_bus_width_32},
  };
  for (const auto& c : cases) {
    Poke(gbreg::kStatus, c.status | 0x8);  // function 2
    // Cleared for each case, so that a 2 left by the case before cannot pass for a fresh result.
    hw()->bus.func = 0;
    EXPECT_EQ(sorvel_get_bus_info_pci_generic(hw()), SORVEL_SUCCESS);
    EXPECT_EQ(hw()->bus.type, c.type) << std::hex << c.status;
    EXPECT_EQ(hw()->bus.speed, c.speed) << std::hex << c.status;
    EXPECT_EQ(hw()->bus.width, c.width) << std::hex << c.status;
    EXPECT_EQ(hw()->bus.func, 2u);  // the table's set_lan_id ran
  }
}

TEST_F(HousekeepingTest, PcieBusInformationIsUndeterminedWithoutTheCapabilityReader) {
  // Speed and width start with plausible values, so the test shows that the call overwrites them
  // with unknown instead of leaving old ones in place. The type and the function, 0xC >> 2 = 3,
  // are still filled in and the call succeeds.
  hw()->bus.speed = sorvel_bus_speed_2500;
  hw()->bus.width = static_cast<sorvel_bus_width>(4);
  Poke(gbreg::kStatus, 0xC);
  EXPECT_EQ(sorvel_get_bus_info_pcie_generic(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->bus.type, sorvel_bus_type_pci_express);
  EXPECT_EQ(hw()->bus.speed, sorvel_bus_speed_unknown);
  EXPECT_EQ(hw()->bus.width, sorvel_bus_width_unknown);
  EXPECT_EQ(hw()->bus.func, 3u);
}

TEST_F(HousekeepingTest, LanFunctionByPortKind) {
  Poke(gbreg::kStatus, 0x4);  // function 1
  sorvel_set_lan_id_multi_port_pcie(hw());
  EXPECT_EQ(hw()->bus.func, 1u);

  // STATUS still says function 1 here; a single-port part ignores it and is function 0.
  sorvel_set_lan_id_single_port(hw());
  EXPECT_EQ(hw()->bus.func, 0u);

  // PCI parts: the status counts only on a multi-function device (header type bit 7).
  hwqtest::PokeConfig(hwqtest::kTestAddress, 0x0E, 1, 0x00);
  // A stale 3 shows that the call stores 0 itself when the header type has bit 7 clear, although
  // STATUS still says function 1.
  hw()->bus.func = 3;
  sorvel_set_lan_id_multi_port_pci(hw());
  EXPECT_EQ(hw()->bus.func, 0u);
  hwqtest::PokeConfig(hwqtest::kTestAddress, 0x0E, 1, 0x80);
  sorvel_set_lan_id_multi_port_pci(hw());
  EXPECT_EQ(hw()->bus.func, 1u);
}

// The simulated function has no PCI-X capability: the test puts the command and status words
// into its configuration space (both read as the case's word), and reads what was written back
// from the driver's log of port writes, since the function keeps no write there.
TEST_F(HousekeepingTest, PcixReadByteCountIsCutToTheDesignedMaximum) {
  hw()->bus.type = sorvel_bus_type_pcix;
  // In 0x002C bits 2-3 are 3 and bits 5-6 are 1, so the request is cut to 1 and 0x0024 is written.
  // A designed maximum of 3 counts as 2, which is why 0x006C is cut although both its fields hold
  // 3. When the request already fits, there must be no write.
  const struct {
    uint16_t word;    // requested maximum in bits 2-3, designed maximum in bits 5-6
    int32_t written;  // word 0xE6 written back, or -1 for none
  } cases[] = {
      {0x002C, 0x0024},  // requested 3, designed 1
      {0x0068, -1},      // requested 2, designed 3 (counts as 2): nothing to cut
      {0x006C, 0x0068},  // requested 3, designed 3 -> 2
      {0x0044, -1},      // requested 1, designed 2
      {0xFF8C, 0xFF80},  // requested 3, designed 0; the other bits stay
  };
  // This is the value written to port 0xCF8 to select a configuration doubleword: the enable bit,
  // then bus, function and offset, in all 0x800302E4. Word 0xE6 is the upper half of doubleword
  // 0xE4, so its data goes through port 0xCFE rather than 0xCFC.
  const uint32_t address = 0x80000000u | 3u << 16 | 2u << 8 | 0xE4;  // bus 3, device 0, fn 2
  for (const auto& c : cases) {
    // The shift by 16 puts the case's word into the upper half of each doubleword, that is at 0xE6
    // and 0xEA.
    hwqtest::PokeConfig(hwqtest::kTestAddress, 0xE4, 4, uint32_t{c.word} << 16);
    hwqtest::PokeConfig(hwqtest::kTestAddress, 0xE8, 4, uint32_t{c.word} << 16);
    hwqtest::Driver().ClearRequests();
    sorvel_pcix_mmrbc_workaround_generic(hw());
    int32_t written = -1;
    uint32_t selected = 0;
    // A data write means nothing without the address selected before it, so the loop remembers the
    // latest 0xCF8 value and checks it at each write to 0xCFE.
    for (const hwqtest::PortWrite& write : hwqtest::Driver().PortWrites()) {
      if (write.port == 0xCF8) selected = write.value;
      if (write.port != 0xCFE) continue;
      written = static_cast<int32_t>(write.value);
      EXPECT_EQ(selected, address) << std::hex << c.word;
    }
    EXPECT_EQ(written, c.written) << std::hex << c.word;
  }
  // Not on PCI-X: nothing is read or written.
  hw()->bus.type = sorvel_bus_type_pci;
  hwqtest::Driver().ClearRequests();
  sorvel_pcix_mmrbc_workaround_generic(hw());
  EXPECT_TRUE(hwqtest::Driver().Requests().empty());
}

TEST_F(HousekeepingTest, NoSnoopBitsOnlyOnPciExpressAndOnlyWhenGiven) {
  Poke(gbreg::kGcr, 0xFFFF0015);
  hw()->bus.type = sorvel_bus_type_pci;
  sorvel_set_pcie_no_snoop_generic(hw(), 0x2A);
  hw()->bus.type = sorvel_bus_type_pci_express;
  sorvel_set_pcie_no_snoop_generic(hw(), 0);
  // One check covers both calls above: a bus that is not PCI Express, and PCI Express with no bits
  // given.
  EXPECT_TRUE(Writes().empty());
  sorvel_set_pcie_no_snoop_generic(hw(), 0x2A);
  // The old no-snoop bits are replaced, not added to: 0x15 is cleared before 0x2A goes in, where a
  // plain OR would leave 0x3F. The upper bits stay.
  EXPECT_EQ(Writes(), (std::vector<RegisterAccess>{LoggedWrite(gbreg::kGcr, 4, 0xFFFF002A)}));
}

TEST_F(HousekeepingTest, MasterDisableWaitsForPendingRequests) {
  hw()->bus.type = sorvel_bus_type_pci_express;
  int status_reads = 0;
  // The requests drain after the third status read.
  sim::RegisterDef status = Register("STATUS", gbreg::kStatus);
  // The hook answers in place of the stored value: bit 19, requests pending, reads as set twice
  // and as clear from the third read on. It captures a local by reference and so must not be used
  // after this test's body ends.
  status.on_read = [&](sim::RegisterFile&, uint64_t stored) {
    return ++status_reads >= 3 ? stored & ~(1ull << 19) : stored;
  };
  ASSERT_TRUE(regs().Declare(status));
  regs().Poke(gbreg::kStatus, 1u << 19);
  EXPECT_EQ(sorvel_disable_pcie_master_generic(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(Peek(gbreg::kCtrl) & gbreg::kCtrlMasterDisable, gbreg::kCtrlMasterDisable);
  // Only a read that finds the bit still set is followed by a delay: two misses give two delays,
  // and the third read ends the wait.
  EXPECT_EQ(DelaysUs(), (std::vector<uint32_t>{100, 100}));

  EXPECT_EQ(sorvel_enable_pcie_master_generic(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(Peek(gbreg::kCtrl) & gbreg::kCtrlMasterDisable, 0u);
}

TEST_F(HousekeepingTest, MasterDisableTimesOutAfterEightyMilliseconds) {
  hw()->bus.type = sorvel_bus_type_pci_express;
  Poke(gbreg::kStatus, 1u << 19);
  EXPECT_EQ(sorvel_disable_pcie_master_generic(hw()), SORVEL_ERR_MASTER_REQUESTS_PENDING);
  // 800 polls 100 us apart make the 80 ms, with a delay after the last miss as well.
  EXPECT_EQ(DelaysUs(), std::vector<uint32_t>(800, 100));
  EXPECT_EQ(Reads(gbreg::kStatus), 800);
  EXPECT_TRUE(Printed("sorvel_disable_pcie_master_generic: Master requests are pending."));
  EXPECT_NE(Peek(gbreg::kCtrl) & gbreg::kCtrlMasterDisable, 0u);  // stays disabled
}

TEST_F(HousekeepingTest, MasterDisableAndEnableDoNothingOffPciExpress) {
  hw()->bus.type = sorvel_bus_type_pcix;
  Poke(gbreg::kStatus, 1u << 19);
  EXPECT_EQ(sorvel_disable_pcie_master_generic(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(sorvel_enable_pcie_master_generic(hw()), SORVEL_SUCCESS);
  // Not even STATUS is read, so the pending bit set above cannot turn this into a timeout.
  EXPECT_TRUE(Log().empty());
}

// ---- Software semaphore and auto-read ----------------------------------------------------------
TEST_F(HousekeepingTest, SemaphoreFreeAtOnceTakesOneReadThenReadWriteReadBack) {
  hw()->nvm.word_size = 64;
  EXPECT_EQ(sorvel_get_hw_semaphore_generic(hw()), SORVEL_SUCCESS);
  // Reading the register is what takes SMBI: the first read returns 0, meaning it was free, and
  // the next already shows 1. Bit 1 is then written on top, and reading 0x3 back confirms that it
  // stuck. An extra read of this register is therefore not harmless, since it can take the
  // semaphore.
  EXPECT_EQ(Log(), (std::vector<RegisterAccess>{
                       LoggedRead(gbreg::kSwsm, 4, 0x0),
                       LoggedRead(gbreg::kSwsm, 4, 0x1),
                       LoggedWrite(gbreg::kSwsm, 4, 0x3),
                       LoggedRead(gbreg::kSwsm, 4, 0x3),
                   }));
  EXPECT_TRUE(DelaysUs().empty());
  EXPECT_EQ(regs().SoftwareOwned(gbreg::kSwsm), 0x3u);

  Clear();
  sorvel_put_hw_semaphore_generic(hw());
  EXPECT_EQ(regs().SoftwareOwned(gbreg::kSwsm), 0u);
  // A single write gives back both bits.
  EXPECT_EQ(Writes(), (std::vector<RegisterAccess>{LoggedWrite(gbreg::kSwsm, 4, 0x0)}));
}

TEST_F(HousekeepingTest, SemaphoreHeldByAnotherDriverIsRefusedAfterWordSizePlusOnePolls) {
  hw()->nvm.word_size = 64;
  regs().HoldSemaphore(gbreg::kSwsm, gbreg::kSmbi);
  EXPECT_EQ(sorvel_get_hw_semaphore_generic(hw()), SORVEL_ERR_NVM);
  // The number of polls follows the NVM size, 64 + 1 here, with 50 us after each, so the longest
  // wait is 3250 us.
  EXPECT_EQ(Reads(gbreg::kSwsm), 65);
  EXPECT_EQ(DelaysUs(), std::vector<uint32_t>(65, 50));
  EXPECT_TRUE(
      Printed("sorvel_get_hw_semaphore_generic: Driver can't access device - SMBI bit is set."));
  EXPECT_TRUE(Writes().empty());  // nothing was taken, nothing is released
}

TEST_F(HousekeepingTest, SemaphoreThatNeverSticksIsReleasedAndRefused) {
  hw()->nvm.word_size = 3;
  // Only the second bit is withheld. The first read still wins SMBI, so giving up here must hand
  // it back; when another driver holds SMBI, nothing may be written at all.
  regs().HoldSemaphore(gbreg::kSwsm, gbreg::kSwesmbi);
  EXPECT_EQ(sorvel_get_hw_semaphore_generic(hw()), SORVEL_ERR_NVM);
  EXPECT_TRUE(Printed("sorvel_get_hw_semaphore_generic: Driver can't access the NVM"));
  // Four attempts (word_size + 1), each a read, a write and a read back, then the release.
  const std::vector<RegisterAccess> writes = Writes();
  ASSERT_EQ(writes.size(), 5u);
  EXPECT_EQ(writes.back(), LoggedWrite(gbreg::kSwsm, 4, 0x0));
  EXPECT_EQ(DelaysUs(), std::vector<uint32_t>(4, 50));
  EXPECT_EQ(regs().SoftwareOwned(gbreg::kSwsm), 0u);  // SMBI given back too
}

TEST_F(HousekeepingTest, AutoReadDoneOrNineAfterTenMilliseconds) {
  Poke(gbreg::kEecd, gbreg::kEecdAutoRead);
  EXPECT_EQ(sorvel_get_auto_rd_done_generic(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(DelaysUs().empty());

  Poke(gbreg::kEecd, 0);
  Clear();
  EXPECT_EQ(sorvel_get_auto_rd_done_generic(hw()), SORVEL_ERR_RESET);
  // Ten reads, each a miss followed by 1000 us, and only then the error.
  EXPECT_EQ(DelaysUs(), std::vector<uint32_t>(10, 1000));
  EXPECT_EQ(Reads(gbreg::kEecd), 10);
  EXPECT_TRUE(
      Printed("sorvel_get_auto_rd_done_generic: Auto read by HW from NVM has not completed."));
}

// ---- Adaptive IFS ----------------------------------------------------------------------------
TEST_F(HousekeepingTest, AdaptiveIfsOffOnlyReports) {
  hw()->mac.adaptive_ifs = false;
  hw()->mac.current_ifs_val = 30;
  sorvel_reset_adaptive_generic(hw());
  sorvel_update_adaptive_generic(hw());
  // With the mode off, neither call may change the stored value or touch a register; each prints
  // its line, hence two.
  EXPECT_EQ(hw()->mac.current_ifs_val, 30u);
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(TimesPrinted("Not in Adaptive IFS mode!"), 2);
}

TEST_F(HousekeepingTest, AdaptiveIfsRisesStepByStepAndFallsBack) {
  sorvel_mac_info& mac = hw()->mac;
  mac.adaptive_ifs = true;
  mac.in_ifs_mode = true;
  sorvel_reset_adaptive_generic(hw());
  EXPECT_EQ(mac.ifs_min_val, 40u);
  EXPECT_EQ(mac.ifs_max_val, 80u);
  EXPECT_EQ(mac.ifs_step_size, 10u);
  EXPECT_EQ(mac.ifs_ratio, 4u);
  EXPECT_FALSE(mac.in_ifs_mode);
  EXPECT_EQ(Writes(), (std::vector<RegisterAccess>{LoggedWrite(gbreg::kAit, 4, 0)}));

  // Quiet link: nothing is written.
  Clear();
  // With no collisions there is nothing to raise, and as the mode is not active there is nothing
  // to fall back from either.
  sorvel_update_adaptive_generic(hw());
  EXPECT_TRUE(Writes().empty());

  // Many collisions under load: 40, 50, 60, 70, 80, then it stays.
  mac.collision_delta = 600;
  mac.tx_packet_delta = 2000;
  Clear();
  // The spacing rises when collisions times the ratio exceed the packets sent, here 600 * 4 = 2400
  // against 2000. The first call enters the mode at 40 and the next four add 10 each; the sixth
  // finds the maximum, 80, and writes nothing.
  for (int i = 0; i < 6; ++i) sorvel_update_adaptive_generic(hw());
  EXPECT_TRUE(mac.in_ifs_mode);
  EXPECT_EQ(mac.current_ifs_val, 80u);
  EXPECT_EQ(Writes(), (std::vector<RegisterAccess>{
                          LoggedWrite(gbreg::kAit, 4, 40), LoggedWrite(gbreg::kAit, 4, 50),
                          LoggedWrite(gbreg::kAit, 4, 60), LoggedWrite(gbreg::kAit, 4, 70),
                          LoggedWrite(gbreg::kAit, 4, 80)}));

  // Collisions but a light load: no change.
  mac.tx_packet_delta = 1000;
  mac.collision_delta = 1000;
  Clear();
  sorvel_update_adaptive_generic(hw());
  EXPECT_TRUE(Writes().empty());
  EXPECT_EQ(mac.current_ifs_val, 80u);

  // Few collisions and a light load: back to 0.
  mac.collision_delta = 10;
  // Now 10 * 4 = 40 is below 1000 packets and the load is still light, so the mode ends and 0 is
  // written at once, without stepping down.
  sorvel_update_adaptive_generic(hw());
  EXPECT_FALSE(mac.in_ifs_mode);
  EXPECT_EQ(mac.current_ifs_val, 0u);
  EXPECT_EQ(Writes(), (std::vector<RegisterAccess>{LoggedWrite(gbreg::kAit, 4, 0)}));
}

TEST_F(HousekeepingTest, AdaptiveIfsSeesAHugeCollisionCountAsMany) {
  sorvel_mac_info& mac = hw()->mac;
  mac.adaptive_ifs = true;
  sorvel_reset_adaptive_generic(hw());
  // 0x40000000 x 4 wraps to 0 in 32 bits, which would read as "no collisions".
  mac.collision_delta = 0x40000000;
  // Without wrapping the product is 0x100000000, far above 5000, so the mode starts at its
  // minimum.
  mac.tx_packet_delta = 5000;
  sorvel_update_adaptive_generic(hw());
  EXPECT_TRUE(mac.in_ifs_mode);
  EXPECT_EQ(mac.current_ifs_val, 40u);
}

// ---- Statistics, stop, control registers -------------------------------------------------------
TEST_F(HousekeepingTest, ClearsTheThirtySevenBaseStatisticsByReading) {
  sorvel_clear_hw_cntrs_base_generic(hw());
  const std::vector<RegisterAccess> log = Log();
  ASSERT_EQ(log.size(), 37u);
  EXPECT_EQ(log.front().offset, 0x4000u);
  // The registers are not contiguous: sixteen words after 0x4000 would be 0x4040. Checking an
  // entry in the middle catches a register missing or added before it, which the two ends and the
  // count alone could miss.
  EXPECT_EQ(log[16].offset, 0x4074u);
  EXPECT_EQ(log.back().offset, 0x40F4u);
  for (const RegisterAccess& access : log) EXPECT_FALSE(access.write);
}

TEST_F(HousekeepingTest, StopMasksInterruptsAndResetsOnce) {
  static int resets;
  resets = 0;
  // Replacing the reset keeps its own register accesses out of the log, so the interrupt mask is
  // the only write left to see.
  hw()->mac.ops.reset_hw = +[](sorvel_hw*) {
    ++resets;
    return SORVEL_SUCCESS;
  };
  bool stopped = false;
  sorvel_stop_adapter(hw(), &stopped);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(Writes(), (std::vector<RegisterAccess>{LoggedWrite(gbreg::kImc, 4, 0xFFFFFFFF)}));
  EXPECT_TRUE(Printed("sorvel_stop_adapter: Masking off all interrupts"));

  Clear();
  // The flag belongs to the caller and is what makes the stop happen once: set by the first call,
  // it ends this one before the mask write and the reset.
  sorvel_stop_adapter(hw(), &stopped);
  EXPECT_EQ(resets, 1);
  EXPECT_TRUE(Writes().empty());
  EXPECT_TRUE(Printed("sorvel_stop_adapter: Exiting because the adapter is already stopped!!!"));
}

TEST_F(HousekeepingTest, EightBitControlWriteWaitsForReady) {
  EXPECT_EQ(sorvel_write_8bit_ctrl_reg_generic(hw(), kCtrl8Bit, 0x1F, 0xA5), SORVEL_SUCCESS);
  EXPECT_EQ(Writes(), (std::vector<RegisterAccess>{LoggedWrite(kCtrl8Bit, 4, 0x1FA5)}));
  // Three delays of 5 us pass before the simulated register is seen as ready.
  EXPECT_EQ(DelaysUs(), (std::vector<uint32_t>{5, 5, 5}));
}

TEST_F(HousekeepingTest, EightBitControlWriteGivesUpAfter640Polls) {
  regs().SetFault(kCtrl8Bit, sim::RegisterFault::kNeverDone);
  EXPECT_EQ(sorvel_write_8bit_ctrl_reg_generic(hw(), kCtrl8Bit, 0x01, 0x02), SORVEL_ERR_PHY);
  // 640 polls of 5 us bound the wait at 3200 us.
  EXPECT_EQ(DelaysUs(), std::vector<uint32_t>(640, 5));
  EXPECT_EQ(Reads(kCtrl8Bit), 640);
  EXPECT_TRUE(Printed("sorvel_write_8bit_ctrl_reg_generic: Reg 00000024 did not indicate ready"));
}

TEST_F(HousekeepingTest, CollisionDistanceIsSixtyThree) {
  // The distance field covers bits 12-21 and 63 << 12 is 0x3F000. Starting from all ones shows
  // that the field is cleared first, giving 0xFFC3FFFF; starting from 0x0A shows that the bits
  // outside it are kept.
  Poke(gbreg::kTctl, 0xFFFFFFFF);
  sorvel_config_collision_dist_generic(hw());
  EXPECT_EQ(Peek(gbreg::kTctl), 0xFFC3FFFFu);
  Poke(gbreg::kTctl, 0x0000000A);
  sorvel_config_collision_dist_generic(hw());
  EXPECT_EQ(Peek(gbreg::kTctl), 0x0003F00Au);
  EXPECT_EQ(Log().back(), LoggedRead(gbreg::kStatus, 4, 0));  // flushed
}

TEST_F(HousekeepingTest, MdiSettingOfAForcedLinkMustNotBeAutomatic) {
  // Without autonegotiation 0 and 3 are refused, and the setting is also changed to 1, so a caller
  // that ignores the error still finds a fixed setting. With autonegotiation the values are
  // accepted and kept.
  const struct {
    bool autoneg;
    uint8_t mdix;
    int32_t result;
    uint8_t after;
  } cases[] = {
      {false, 0, SORVEL_ERR_CONFIG, 1}, {false, 3, SORVEL_ERR_CONFIG, 1},
      {false, 1, SORVEL_SUCCESS, 1},    {false, 2, SORVEL_SUCCESS, 2},
      {true, 0, SORVEL_SUCCESS, 0},     {true, 3, SORVEL_SUCCESS, 3},
  };
  for (const auto& c : cases) {
    hw()->mac.autoneg = c.autoneg;
    hw()->phy.mdix = c.mdix;
    EXPECT_EQ(sorvel_validate_mdi_setting_generic(hw()), c.result) << int(c.mdix);
    EXPECT_EQ(hw()->phy.mdix, c.after);
    // The first check may have replaced the value with 1, so the case's own value is put back;
    // otherwise the crossover variant would never see 0 or 3 on a forced link.
    hw()->phy.mdix = c.mdix;
    EXPECT_EQ(sorvel_validate_mdi_setting_crossover_generic(hw()), SORVEL_SUCCESS);
  }
  EXPECT_EQ(TimesPrinted("sorvel_validate_mdi_setting_generic: Invalid MDI setting detected"), 2);
}

}  // namespace
}  // namespace gbmac
