// Server MAC family reset and initialisation: the MAC reset of G126 with its script and the
// completion time-out, the MAC or device reset of G128 and later, the MDI configuration from the
// NVM, initialisation of filters, tables and counters, and the small operations offered to
// callers (receive FIFO flush, control bits, size codes, EMI registers).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "../shared/sorvel_api.h"
#include "../shared/sorvel_nvm.h"
#include "../shared/sorvel_server.h"
#include "gigabit_server_rig.h"

namespace gbserver {
using hwqtest::Printed;
using sim::LoggedRead;
using sim::LoggedWrite;
using ::testing::ElementsAre;

namespace {

// Drives the reset, initialisation and small control functions of the server MACs on a simulated
// register file and checks the values they write, the order of their accesses and, in places, the
// time they take. A typical test puts registers and NVM words into a known state, clears the log,
// makes a call and compares what was logged. Several tests set NVM word 0x37 to 0xFFFF, because
// the reset and address functions check that pointer for an alternate address. The hardware
// structure is shared within a test, so a changed type, NVM size or function number stays in force
// for the steps after it.
constexpr uint32_t kMacReset = 0x04000000;
// Expected in place of kMacReset, not along with it: a reset write carries one of the two bits.
constexpr uint32_t kDeviceReset = 0x20000000;

class ServerReset : public ServerRig {
 protected:
  void SetUp() override {
    ServerRig::SetUp();
    hw()->nvm.ops.read = sorvel_read_nvm_eerd;
    // The reset of the later types takes a token through these slots, and its test checks the
    // resulting writes to kSwFwSync.
    hw()->mac.ops.acquire_swfw_sync = sorvel_acquire_swfw_sync_g126;
    hw()->mac.ops.release_swfw_sync = sorvel_release_swfw_sync_g126;
    hw()->bus.type = sorvel_bus_type_pci_express;
  }
  // The accesses to a set of registers, in order.
  std::vector<sim::RegisterAccess> AccessesTo(const std::set<uint64_t>& offsets, bool writes_only) {
    std::vector<sim::RegisterAccess> picked;
    // Accesses to other registers are dropped, so a test fixes the order among the chosen
    // registers and leaves the rest open.
    for (const sim::RegisterAccess& a : Log())
      if (offsets.count(a.offset) && (a.write || !writes_only)) picked.push_back(a);
    return picked;
  }
};

TEST_F(ServerReset, G126ResetStopsTheMacResetsItAndRunsItsScriptWithoutEeprom) {
  hw()->mac.type = sorvel_g126;
  // The 8-bit control registers report ready at once.
  for (uint32_t offset : {0x00024u, 0x05B44u, 0x05B48u, 0x05B4Cu}) {
    sim::RegisterDef def = Register("CONTROL8", offset);
    // Bit 31 appears together with the write, so the poll that follows ends at its first read:
    // 0x000C written reads back as 0x8000000C. The offset is captured by value because the handler
    // is used after this pass of the loop has ended.
    def.on_write = [offset](sim::RegisterFile& file, uint64_t, uint64_t) {
      file.SetBits(offset, 0x80000000);
    };
    Declare({def});
  }
  Poke(reg::kCtrl, 0x00100240);
  Poke(reg::kGcr, 0x00010000);
  // With bit 8 of EECD clear the reset finds no EEPROM and runs the script itself.
  Poke(reg::kEecd, Peek(reg::kEecd) & ~0x100u);
  // An erased pointer means there is no alternate address, so the check at the end of the reset
  // succeeds.
  nvm[0x37] = 0xFFFF;
  ClearAccesses();

  ASSERT_EQ(sorvel_reset_hw_g126(hw()), SORVEL_SUCCESS);
  const std::set<uint64_t> registers = {reg::kCtrl, reg::kGcr, reg::kImc, reg::kRctl, reg::kTctl,
                                        0x00024,    0x05B44,   0x05B48,   0x05B4C,    reg::kIcr};
  // The order is the point here: bus master requests stop first, then interrupts are masked and
  // receive and transmit are turned off, and only then is the MAC reset. CTRL is read again before
  // the reset write, so that write still carries bit 2: 0x00100244 | 0x04000000 = 0x04100244. The
  // script follows the reset, and the interrupts are masked a second time before the pending
  // causes are read.
  EXPECT_THAT(
      AccessesTo(registers, false),
      ElementsAre(LoggedRead(reg::kCtrl, 4, 0x00100240),
                  LoggedWrite(reg::kCtrl, 4, 0x00100244),  // master requests off
                  LoggedRead(reg::kGcr, 4, 0x00010000), LoggedWrite(reg::kGcr, 4, 0x00001000),
                  LoggedWrite(reg::kImc, 4, 0xFFFFFFFF), LoggedWrite(reg::kRctl, 4, 0),
                  LoggedWrite(reg::kTctl, 4, 0x8), LoggedRead(reg::kCtrl, 4, 0x00100244),
                  LoggedWrite(reg::kCtrl, 4, 0x00100244 | kMacReset),
                  LoggedWrite(0x00024, 4, 0x000C), LoggedRead(0x00024, 4, 0x8000000C),
                  LoggedWrite(0x00024, 4, 0x0178), LoggedRead(0x00024, 4, 0x80000178),
                  LoggedWrite(0x00024, 4, 0x1B23), LoggedRead(0x00024, 4, 0x80001B23),
                  LoggedWrite(0x00024, 4, 0x2315), LoggedRead(0x00024, 4, 0x80002315),
                  LoggedWrite(0x05B48, 4, 0x1400), LoggedRead(0x05B48, 4, 0x80001400),
                  LoggedWrite(0x05B48, 4, 0x1000), LoggedRead(0x05B48, 4, 0x80001000),
                  LoggedWrite(0x05B44, 4, 0x00EC), LoggedRead(0x05B44, 4, 0x800000EC),
                  LoggedWrite(0x05B44, 4, 0x61DF), LoggedRead(0x05B44, 4, 0x800061DF),
                  LoggedWrite(0x05B44, 4, 0x3405), LoggedRead(0x05B44, 4, 0x80003405),
                  LoggedWrite(0x05B44, 4, 0x2F81), LoggedRead(0x05B44, 4, 0x80002F81),
                  LoggedWrite(0x05B4C, 4, 0x0247), LoggedRead(0x05B4C, 4, 0x80000247),
                  LoggedWrite(0x05B4C, 4, 0x1400), LoggedRead(0x05B4C, 4, 0x80001400),
                  LoggedWrite(0x05B4C, 4, 0x1000), LoggedRead(0x05B4C, 4, 0x80001000),
                  LoggedWrite(reg::kImc, 4, 0xFFFFFFFF), LoggedRead(reg::kIcr, 4, 0)));
  EXPECT_TRUE(Printed("sorvel_reset_hw_g126: Masking off all interrupts"));
  EXPECT_TRUE(Printed("sorvel_reset_hw_g126: Issuing a global reset to MAC"));
  EXPECT_TRUE(Printed("sorvel_reset_init_script_g126: Running reset init script for G126"));

  // With an EEPROM, or on G127, no script. Failures of the master disable and of the auto-read
  // are only reported; the result is the alternate-address check's.
  Poke(reg::kEecd, (Peek(reg::kEecd) | 0x100u) & ~0x200u);
  Poke(reg::kStatus, 1u << 19);
  ClearAccesses();
  EXPECT_EQ(sorvel_reset_hw_g126(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(WritesTo(0x05B44).empty());
  EXPECT_TRUE(Printed("sorvel_reset_hw_g126: PCI-E Master disable polling has failed."));
  EXPECT_TRUE(Printed("sorvel_reset_hw_g126: Auto Read Done did not complete"));
  hw()->mac.type = sorvel_g127;
  EXPECT_EQ(sorvel_reset_init_script_g126(hw()), SORVEL_SUCCESS);
  hw()->nvm.word_size = 3;  // the alternate address pointer cannot be read
  EXPECT_EQ(sorvel_reset_hw_g126(hw()), SORVEL_ERR_NVM);
}

TEST_F(ServerReset, CompletionTimeoutIsSetOnlyWhenNoneIsAndTheRegisterHasNoSecondVersion) {
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0x00000000, 0x00001000}, {0x00010000, 0x00001000}, {0x00040000, 0x00040000},
      {0x00050000, 0x00040000}, {0x0001A000, 0x0000A000}, {0x0004F0FF, 0x0004F0FF},
  };
  // The time-out field is bits 12 to 15 and bit 18 marks the second version. Zero becomes 0x1000
  // because neither is set; 0x00040000 stays because of bit 18; 0x0001A000 keeps its 0xA000. Bit
  // 16 is cleared in each case that has it, and the register is written even when its value does
  // not change.
  for (const auto& [before, after] : cases) {
    SCOPED_TRACE(before);
    Poke(reg::kGcr, before);
    ClearAccesses();
    EXPECT_EQ(sorvel_pcie_completion_timeout_g126(hw()), SORVEL_SUCCESS);
    EXPECT_THAT(WritesTo(reg::kGcr), ElementsAre(after));
  }
}

TEST_F(ServerReset, LaterTypesResetTheDeviceOnlyWhenAskedAndAllowed) {
  nvm[0x37] = 0xFFFF;
  struct Case {
    const char* name;
    sorvel_mac_type type;
    uint16_t device;
    bool requested;
    // Bit 20 set, as in 0x100000, says that a device reset has been done already, and the function
    // then falls back to a MAC reset.
    uint32_t status;
    // The starting value of kSwFwSync. Firmware's claim, 0x01000000, is the software bit 0x100
    // moved up by 16.
    uint32_t firmware_holds;
    uint32_t reset_bit;
    // Whether software takes the token. It does so even when the device turns out to be reset
    // already, but not when firmware holds it.
    bool token;
  };
  const Case cases[] = {
      {"G128 never resets the device", sorvel_g128, 0x150E, true, 0, 0, kMacReset, false},
      {"G129 asked", sorvel_g129, 0x1521, true, 0, 0, kDeviceReset, true},
      {"G129 not asked", sorvel_g129, 0x1521, false, 0, 0, kMacReset, false},
      {"G129 already done", sorvel_g129, 0x1521, true, 0x100000, 0, kMacReset, true},
      {"G130 token held by firmware", sorvel_g130, 0x1F40, true, 0, 0x01000000, kMacReset, false},
      {"G131 asked", sorvel_g131, 0x1533, true, 0, 0, kDeviceReset, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hw()->mac.type = c.type;
    hw()->device_id = c.device;
    hw()->dev_spec.g126.full_device_reset = c.requested;
    Poke(reg::kCtrl, 0x00000240);
    Poke(reg::kStatus, c.status);
    Poke(reg::kSwFwSync, c.firmware_holds);
    ClearAccesses();
    // A device reset that is refused is no error: the call does a MAC reset and still succeeds.
    EXPECT_EQ(sorvel_reset_hw_g128(hw()), SORVEL_SUCCESS);
    EXPECT_FALSE(hw()->dev_spec.g126.full_device_reset) << "cleared by every reset";
    const std::vector<uint32_t> ctrl = WritesTo(reg::kCtrl);
    ASSERT_FALSE(ctrl.empty());
    // Unlike the G126 reset, this one does not carry over the bit that stopped the bus master: the
    // write is 0x240 plus the reset bit.
    EXPECT_EQ(ctrl.back(), 0x00000240 | c.reset_bit) << "the value read before the stop";
    const std::vector<uint32_t> token = {0x100u, 0u};
    // A token that was taken shows as two writes, 0x100 to claim it and 0 to give it back;
    // otherwise the register is not written at all.
    EXPECT_EQ(WritesTo(reg::kSwFwSync), c.token ? token : std::vector<uint32_t>());
    EXPECT_EQ(Peek(reg::kSwFwSync), c.firmware_holds);
    // Bit 20 is written in each case, whether the status register had it set or not.
    EXPECT_THAT(WritesTo(reg::kStatus), ElementsAre(0x100000u));
    // Once before the reset and once after it.
    EXPECT_THAT(WritesTo(reg::kImc), ElementsAre(0xFFFFFFFFu, 0xFFFFFFFFu));
    EXPECT_EQ(WritesTo(reg::kTctl), std::vector<uint32_t>{0x8});
  }
}

TEST_F(ServerReset, TheResetWriteIsFlushedExceptOnDevice0438) {
  nvm[0x37] = 0xFFFF;
  hw()->mac.type = sorvel_g128;
  for (uint16_t device : {0x150E, 0x0438}) {
    SCOPED_TRACE(device);
    hw()->device_id = device;
    ClearAccesses();
    RestartClock();
    ASSERT_EQ(sorvel_reset_hw_g128(hw()), SORVEL_SUCCESS);
    const std::vector<sim::RegisterAccess> log = Log();
    size_t reset = 0;
    // Finds the write that carries the reset bit; the earlier CTRL writes that stop the device do
    // not have it.
    while (reset < log.size() &&
           !(log[reset].write && log[reset].offset == reg::kCtrl && (log[reset].value & kMacReset)))
      ++reset;
    // Covers a reset write that was not found as well as one with nothing after it, so the index
    // below stays in range.
    ASSERT_LT(reset + 1, log.size());
    // The flush is a status read directly after the reset write. The check works both ways: it
    // must be there for 0x150E and must be absent for 0x0438.
    EXPECT_EQ(log[reset + 1] == LoggedRead(reg::kStatus, 4, 0), device != 0x0438);
    EXPECT_GE(ElapsedUs(), 15000u) << "10 ms stopped, 5 ms after the reset";
  }
}

TEST_F(ServerReset, MdiConfigurationComesFromTheLanBlockOfTheFunction) {
  hw()->mac.type = sorvel_g128;
  hw()->dev_spec.g126.sgmii_mode = true;
  // Bit 2 of the word becomes bit 31 of MDICNFG and bit 3 becomes bit 30, so 0x0004 adds
  // 0x80000000 and 0x000C adds 0xC0000000. Bit 8, set beforehand, is kept.
  nvm[0x24] = 0x0004;
  nvm[0xE4] = 0x000C;
  Poke(reg::kMdicnfg, 0x00000100);
  ASSERT_EQ(sorvel_reset_mdicnfg_g128(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(Peek(reg::kMdicnfg), 0x80000100u);
  // Function 2 has its block at 0xC0, so its word is 0xC0 + 0x24 = 0xE4.
  hw()->bus.func = 2;
  ASSERT_EQ(sorvel_reset_mdicnfg_g128(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(Peek(reg::kMdicnfg), 0xC0000100u);
  nvm[0xE4] = 0;
  ASSERT_EQ(sorvel_reset_mdicnfg_g128(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(Peek(reg::kMdicnfg), 0xC0000100u) << "bits are only added";

  // Other types and media leave it alone.
  ClearAccesses();
  hw()->dev_spec.g126.sgmii_mode = false;
  EXPECT_EQ(sorvel_reset_mdicnfg_g128(hw()), SORVEL_SUCCESS);
  hw()->dev_spec.g126.sgmii_mode = true;
  hw()->mac.type = sorvel_g129;
  EXPECT_EQ(sorvel_reset_mdicnfg_g128(hw()), SORVEL_SUCCESS);
  // Not even the NVM is read: SGMII mode and the type are both checked first.
  EXPECT_TRUE(Log().empty());

  // An unreadable word: reported, and the reset says so and goes on.
  hw()->mac.type = sorvel_g128;
  // Word 0xE4 of function 2 now lies beyond the end.
  hw()->nvm.word_size = 0x80;
  EXPECT_EQ(sorvel_reset_mdicnfg_g128(hw()), SORVEL_ERR_NVM);
  EXPECT_TRUE(Printed("sorvel_reset_mdicnfg_g128: NVM Read Error"));
  hw()->nvm.word_size = 0x200;
  nvm[0x37] = 0xFFFF;
  // With 0x40 words the pointer at 0x37 can still be read, while function 3's word, 0x100 + 0x24 =
  // 0x124, cannot. Only the MDI step fails, so the reset as a whole succeeds.
  hw()->nvm.word_size = 0x40;
  hw()->bus.func = 3;
  EXPECT_EQ(sorvel_reset_hw_g128(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(Printed("sorvel_reset_hw_g128: Could not reset MDICNFG based on EEPROM"));
}

TEST_F(ServerReset, InitialisationClearsFiltersAndTablesSetsTheLinkAndThenTheCounters) {
  ASSERT_EQ(SetUpDevice(0x1521), SORVEL_SUCCESS);
  hw()->mac.autoneg = true;
  hw()->phy.autoneg_advertised = 0x2F;
  ClearAccesses();
  const int32_t result = sorvel_init_hw(hw());
  EXPECT_EQ(result, SORVEL_SUCCESS);
  EXPECT_EQ(hw()->dev_spec.g126.mtu_bytes, 1500u);
  EXPECT_TRUE(Printed("sorvel_init_hw_g126: Initializing the IEEE VLAN"));
  EXPECT_TRUE(Printed("sorvel_init_hw_g126: Zeroing the MTA"));
  EXPECT_TRUE(Printed("sorvel_init_hw_g126: Zeroing the UTA"));
  // G129 writes each VLAN filter word ten times; 128 multicast and 128 unicast words.
  EXPECT_EQ(WritesTo(reg::kVfta).size(), 10u);
  EXPECT_EQ(WritesTo(reg::kVfta + 4 * 127).size(), 10u);
  EXPECT_EQ(WritesTo(0x05200 + 4 * 127), std::vector<uint32_t>{0});
  EXPECT_EQ(WritesTo(0x0A000 + 4 * 127), std::vector<uint32_t>{0});
  // The word just past the table: 128 words of four bytes end at 0xA200.
  EXPECT_EQ(WritesTo(0x0A000 + 4 * 128).size(), 0u);
  // The counters are cleared after the link set-up: the last accesses are the family's reads.
  const std::vector<sim::RegisterAccess> log = Log();
  // The end of the counter list for copper; on other media the PCS counter would come after it.
  const uint32_t tail[] = {0x4124, 0x4128, 0x412C, 0x4130, 0x4134, 0x4138};
  ASSERT_GE(log.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(log[log.size() - 6 + i].offset, tail[i]);
    EXPECT_FALSE(log[log.size() - 6 + i].write);
  }

  // G126 has no unicast table.
  ASSERT_EQ(SetUpDevice(0x10A7), SORVEL_SUCCESS);
  ClearAccesses();
  (void)sorvel_init_hw(hw());
  // The range is the 0x200 bytes the unicast table takes up on the later type.
  for (const sim::RegisterAccess& a : Log()) EXPECT_FALSE(a.offset >= 0xA000 && a.offset < 0xA200);
  // Writing each VLAN word ten times is left to G129; here once is enough.
  EXPECT_EQ(WritesTo(reg::kVfta).size(), 1u);
}

TEST_F(ServerReset, CounterClearReadsTheFamilyRegistersAndThePcsCounterOnlyOffCopper) {
  // Order and repeats both count. Nine registers, 0x403C and 0x4104 among them, are listed twice
  // and must be read twice, so the list cannot be reduced to distinct offsets.
  const std::vector<uint32_t> family = {
      0x405C, 0x4060, 0x4064, 0x4068, 0x406C, 0x4070, 0x40D8, 0x40DC, 0x40E0,
      0x40E4, 0x40E8, 0x40EC, 0x4004, 0x400C, 0x4034, 0x403C, 0x40F8, 0x40FC,
      0x40B4, 0x40B8, 0x40BC, 0x4100, 0x4124, 0x4104, 0x4108, 0x410C, 0x4110,
      0x4118, 0x411C, 0x4120, 0x402C, 0x403C, 0x40FC, 0x4104, 0x4108, 0x410C,
      0x4110, 0x411C, 0x4118, 0x4124, 0x4128, 0x412C, 0x4130, 0x4134, 0x4138};
  struct Case {
    sorvel_media_type media;
    bool sgmii;
    // True for SGMII as well, even though the medium is then still given as copper.
    bool pcs;
  };
  for (const Case& c :
       {Case{sorvel_media_type_copper, false, false}, Case{sorvel_media_type_copper, true, true},
        Case{sorvel_media_type_internal_serdes, false, true}}) {
    SCOPED_TRACE(::testing::Message() << c.media << c.sgmii);
    hw()->phy.media_type = c.media;
    hw()->dev_spec.g126.sgmii_mode = c.sgmii;
    ClearAccesses();
    sorvel_clear_hw_cntrs_g126(hw());
    std::vector<uint32_t> reads;
    for (const sim::RegisterAccess& a : Log()) reads.push_back(static_cast<uint32_t>(a.offset));
    std::vector<uint32_t> expected = family;
    if (c.pcs) expected.push_back(0x4228);
    ASSERT_GE(reads.size(), expected.size());
    // Only the end of the log is compared, because other counters may be read before these. Writes
    // are in the list too, so a write among the reads would break the match.
    EXPECT_EQ(std::vector<uint32_t>(reads.end() - expected.size(), reads.end()), expected);
  }
}

TEST_F(ServerReset, VlanFilterWritesAreRepeatedTenTimes) {
  sorvel_write_vfta_g129(hw(), 5, 0xABCD0123);
  EXPECT_EQ(WritesTo(reg::kVfta + 4 * 5), std::vector<uint32_t>(10, 0xABCD0123));
  EXPECT_EQ(Log().back(), LoggedRead(reg::kStatus, 4, 0)) << "flushed once";
  ClearAccesses();
  sorvel_clear_vfta_g129(hw());
  // 128 words times ten writes. The 128 status reads show one flush per word, not one per write.
  EXPECT_EQ(Writes().size(), 1280u);
  EXPECT_EQ(Reads(reg::kStatus), 128);
}

TEST_F(ServerReset, CollisionDistanceAndStationAddress) {
  for (const auto& [before, after] :
       {std::pair{0xFFFFFFFFu, 0xFFF0FFFFu}, std::pair{0u, 0xFC00u}}) {
    Poke(reg::kTxCtrlExtended, before);
    sorvel_config_collision_dist_g126(hw());
    // Bits 10 to 15 are set, bits 16 to 19 are cleared and the others are kept, which puts 63 in
    // the field that starts at bit 10: 63 << 10 = 0xFC00.
    EXPECT_EQ(Peek(reg::kTxCtrlExtended), after);
  }

  nvm[0x37] = 0xFFFF;
  // The address is stored lowest byte first, so 0x11 comes out as its first byte. The high
  // register gives only its low 16 bits, 0x55 and then 0x66; its bit 31 is not part of the
  // address.
  Poke(0x05400, 0x44332211);
  Poke(0x05404, 0x80006655);
  ASSERT_EQ(sorvel_read_mac_addr_g126(hw()), SORVEL_SUCCESS);
  EXPECT_THAT(hw()->mac.perm_addr, ElementsAre(0x11, 0x22, 0x33, 0x44, 0x55, 0x66));
  // A failed alternate-address check ends it before the address registers are read.
  hw()->nvm.word_size = 2;
  ClearAccesses();
  EXPECT_EQ(sorvel_read_mac_addr_g126(hw()), SORVEL_ERR_NVM);
  EXPECT_EQ(Reads(0x05400), 0);
}

TEST_F(ServerReset, ReceiveFifoFlushOfG126) {
  hw()->mac.type = sorvel_g126;
  // The bit that enables the flush; without it G126 stops after its first write, as the last part
  // of this test shows.
  Poke(reg::kManc, 0x20000);
  Poke(0x05008, 0x00040100);
  Poke(0x05004, 0x2600);
  Poke(reg::kRctl, 0x0000800E);
  for (uint32_t q = 0; q < 4; ++q) Poke(0x2828 + 0x100 * q, 0x02000000 | q);
  ClearAccesses();
  sorvel_rx_fifo_flush_g126(hw());
  // Bit 16 is added for good. Bit 18 is taken out for the flush and put back afterwards: 0x50100,
  // 0x10100, 0x50100.
  EXPECT_THAT(WritesTo(0x05008), ElementsAre(0x50100u, 0x10100u, 0x50100u));
  EXPECT_THAT(WritesTo(0x05004), ElementsAre(0u, 0x2600u));
  // From 0x800E, bits 1 and 2 are cleared and bit 5 is set, giving 0x8028; bit 1 then turns the
  // receiver on for the flush, 0x802A, and the last write restores the old value.
  EXPECT_THAT(WritesTo(reg::kRctl), ElementsAre(0x8028u, 0x802Au, 0x800Eu));
  for (uint32_t q = 0; q < 4; ++q) {
    // Bit 25 enables a queue. The low bits, different for each queue here, show that the rest of
    // the register survives both writes.
    EXPECT_THAT(WritesTo(0x2828 + 0x100 * q), ElementsAre(q, 0x02000000 | q));
  }
  const std::vector<sim::RegisterAccess> log = Log();
  EXPECT_THAT(
      std::vector<sim::RegisterAccess>(log.end() - 3, log.end()),
      ElementsAre(LoggedRead(0x40AC, 4, 0), LoggedRead(0x40A0, 4, 0), LoggedRead(0x4010, 4, 0)));
  EXPECT_FALSE(Printed("Queue disable timed out"));

  // A queue that does not stop: 10 ms, then the flush goes on.
  sim::RegisterDef stuck = Register("RXDCTL1", 0x2928);
  stuck.reset = 0x02000000;
  // Bit 25 ignores writes, so queue 1 goes on reading as enabled.
  stuck.write_mask = ~0x02000000ull;
  Declare({stuck});
  ClearAccesses();
  RestartClock();
  sorvel_rx_fifo_flush_g126(hw());
  EXPECT_TRUE(Printed("sorvel_rx_fifo_flush_g126: Queue disable timed out after 10ms"));
  // The 10 ms spent polling the queue and at least 2 ms in the rest of the flush.
  EXPECT_GE(ElapsedUs(), 12000u);

  // Other types, or G126 without the enabling bit: the first write only.
  for (auto [type, manc] : {std::pair{sorvel_g127, 0x20000u}, std::pair{sorvel_g126, 0u}}) {
    hw()->mac.type = type;
    Poke(reg::kManc, manc);
    Poke(0x05008, 0x100);
    ClearAccesses();
    sorvel_rx_fifo_flush_g126(hw());
    EXPECT_EQ(Writes().size(), 1u);
    EXPECT_EQ(Peek(0x05008), 0x10100u);
  }
}

TEST_F(ServerReset, ControlBitsAndSizeCodes) {
  struct Case {
    sorvel_mac_type type;
    uint32_t reg;
  };
  for (const Case& c :
       {Case{sorvel_g127, 0x3500}, Case{sorvel_g129, 0x5ACC}, Case{sorvel_g130, 0x5ACC}}) {
    SCOPED_TRACE(c.type);
    hw()->mac.type = c.type;
    Poke(c.reg, 0x00050000);
    sorvel_set_ctl_mask_g127(hw(), true, 3);
    // Enabling sets the low 16 bits and then toggles bit n and bit n + 7. For 3 that is 0xFFFF ^
    // 0x0408 = 0xFBF7; the upper half is untouched.
    EXPECT_EQ(Peek(c.reg), 0x0005FBF7u) << "bits 3 and 10 toggled";
    sorvel_set_ctl_mask_g127(hw(), true, 30);  // bit 37 does not exist
    // Bits 3 and 10 are back, since the low half is set afresh by each call, and bit 30 is toggled
    // on.
    EXPECT_EQ(Peek(c.reg), 0x4005FFFFu);
    sorvel_set_ctl_mask_g127(hw(), false, 3);
    // Disabling clears the low half and ignores the index, so bit 30 stays on.
    EXPECT_EQ(Peek(c.reg), 0x40050000u);
    sorvel_set_ctl_bit31_g127(hw(), true);
    EXPECT_EQ(Peek(c.reg), 0xC0050000u);
    sorvel_set_ctl_bit31_g127(hw(), false);
    EXPECT_EQ(Peek(c.reg), 0x40050000u);
  }
  for (sorvel_mac_type type : {sorvel_g126, sorvel_g128, sorvel_g131}) {
    hw()->mac.type = type;
    ClearAccesses();
    sorvel_set_ctl_mask_g127(hw(), true, 1);
    sorvel_set_ctl_bit31_g127(hw(), true);
    // The other types return without touching a register.
    EXPECT_TRUE(Log().empty());
  }
  // The type is still G131 from the loop, and unlike the two functions above this one does act on
  // it.
  Poke(0x581C, 0x1);
  sorvel_set_ctl_bit30_g127(hw(), true);
  EXPECT_EQ(Peek(0x581C), 0x40000001u);
  sorvel_set_ctl_bit30_g127(hw(), false);
  EXPECT_EQ(Peek(0x581C), 0x1u);

  const uint16_t codes[] = {36, 72, 144, 1, 2, 4, 8, 16, 35, 70, 140};
  for (uint32_t code = 0; code < 11; ++code)
    EXPECT_EQ(sorvel_lookup_size_code_g128(code), codes[code]);
  EXPECT_EQ(sorvel_lookup_size_code_g128(11), 0);
  // The largest index shows that the bound holds for the whole unsigned range, not just for the
  // first value past the table.
  EXPECT_EQ(sorvel_lookup_size_code_g128(0xFFFFFFFF), 0);
}

TEST_F(ServerReset, EmiRegistersThroughAddressAndData) {
  hw()->phy.ops.read_reg = sorvel_read_phy_reg_g128;
  hw()->phy.ops.write_reg = sorvel_write_phy_reg_g128;
  // The lock slots do nothing here, which leaves the bus frames as the only traffic to compare.
  hw()->phy.ops.acquire = sorvel_null_ops_generic;
  hw()->phy.ops.release = sorvel_null_phy_generic;
  hw()->phy.addr = 1;
  Phy(1, 0x11) = 0x7788;
  uint16_t value = 0;
  ASSERT_EQ(sorvel_read_emi_reg(hw(), 0x0234, &value), SORVEL_SUCCESS);
  EXPECT_EQ(value, 0x7788);
  // The address goes to register 0x10 before the data is read from 0x11; in the other order the
  // data would belong to an earlier address.
  EXPECT_THAT(Frames(), ElementsAre(MiiW(0x10, 0x0234), MiiR(0x11)));
  regs().SetFault(reg::kMdic, sim::RegisterFault::kError);
  ClearAccesses();
  EXPECT_EQ(sorvel_read_emi_reg(hw(), 0x0234, &value), SORVEL_ERR_PHY);
  // The address frame fails, so the data frame is not sent: one command instead of two.
  EXPECT_EQ(WritesTo(reg::kMdic).size(), 1u);
}

}  // namespace

}  // namespace gbserver
