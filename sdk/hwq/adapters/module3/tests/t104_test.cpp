// The T104 generation: its installer, EEPROM access and checksum with the flash commit, the
// software/firmware synchronisation with its register semaphore, the MAC reset and start, link
// hooks and LED blinking.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../shared/tarvo_common.h"
#include "../shared/tarvo_eeprom.h"
#include "../shared/tarvo_phy.h"
#include "../shared/tarvo_t104.h"
#include "tenge_rig.h"

namespace tenge {
namespace {

using ::testing::ElementsAre;

// Drives the T104 code through the public tarvo_ calls against a simulated device and judges it by
// its traces: register writes in order, the EEPROM image, simulated time, delays and printed
// messages. SetUp turns on the rig's register semaphore and builds a default device; a test that
// needs another device, revision or power-on state calls Init again. Tests alter registers, record
// fields or single operation slots before the call under test. Slot changes have to follow Init,
// because the installer fills the slots there.
class T104Test : public TengeRig {
 protected:
  void SetUp() override {
    TengeRig::SetUp();
    register_semaphore = true;
    Init(0x1528);
  }
  void Init(uint16_t device, uint8_t revision = 1) {
    NewRecord(device, revision);
    ASSERT_EQ(tarvo_init_shared_code(hw()), TARVO_SUCCESS);
    // Zeroed after the installer has run. The first tarvo_init_eeprom_params still sets it to 10,
    // as EepromParametersSayFlash shows. Clearing the accesses last keeps the installer's own
    // traffic out of what a test checks.
    hw()->eeprom.semaphore_delay_ms = 0;
    ClearAccesses();
  }
};

TEST_F(T104Test, InstallerReplacesItsSlotsAndSetsItsLimits) {
  // Both pokes must come before Init, since they feed values the installer stores. The 0x003F is
  // expected back as 64 vectors, one more than the field, as MSI-X encodes its table size.
  hwqtest::PokeConfig(hwqtest::kTestAddress, 0x72, 2, 0x003F);
  Poke(reg::kFwsm, 0x4);
  Init(0x1528);
  const tarvo_mac_operations& mac = hw()->mac.ops;
  EXPECT_EQ(mac.reset_hw, tarvo_reset_hw_T104);
  EXPECT_EQ(mac.start_hw, tarvo_start_hw_T104);
  EXPECT_EQ(mac.get_media_type, tarvo_get_media_type_T104);
  EXPECT_EQ(mac.get_supported_physical_layer, tarvo_get_supported_physical_layer_T104);
  EXPECT_EQ(mac.acquire_swfw_sync, tarvo_acquire_swfw_sync_T104);
  EXPECT_EQ(mac.release_swfw_sync, tarvo_release_swfw_sync_T104);
  EXPECT_EQ(mac.get_link_capabilities, tarvo_get_link_capabilities_T104);
  EXPECT_EQ(mac.setup_link, tarvo_setup_mac_link_T104);
  EXPECT_EQ(mac.blink_led_start, tarvo_blink_led_start_T104);
  EXPECT_EQ(mac.set_fw_drv_ver, tarvo_set_fw_drv_ver_generic);
  EXPECT_EQ(mac.get_san_mac_addr, tarvo_get_san_mac_addr_generic);
  EXPECT_EQ(mac.read_analog_reg8, nullptr);
  EXPECT_EQ(mac.init_hw, tarvo_init_hw_generic);
  EXPECT_EQ(hw()->eeprom.ops.read, tarvo_read_eerd_T104);
  EXPECT_EQ(hw()->eeprom.ops.calc_checksum, tarvo_calc_eeprom_checksum_T104);
  EXPECT_EQ(hw()->eeprom.ops.get_protected_blocks, tarvo_get_protected_blocks_T104);
  EXPECT_EQ(hw()->phy.ops.init, tarvo_init_phy_ops_generic);
  // This empty slot goes with the TARVO_NOT_IMPLEMENTED that tarvo_reset_phy returns at the end of
  // the test.
  EXPECT_EQ(hw()->phy.ops.reset, nullptr);
  EXPECT_EQ(hw()->phy.ops.identify, tarvo_identify_phy_generic);
  EXPECT_EQ(hw()->phy.sfp_type, 0xFFFFu);
  EXPECT_EQ(hw()->mac.mta_size, 128u);
  EXPECT_EQ(hw()->mac.vlan_table_size, 128u);
  EXPECT_EQ(hw()->mac.num_rar, 128u);
  EXPECT_EQ(hw()->mac.rx_pb_size_kb, 384u);
  EXPECT_EQ(hw()->mac.max_tx_queues, 128u);
  EXPECT_EQ(hw()->mac.max_rx_queues, 128u);
  EXPECT_EQ(hw()->mac.rar_highwater, 1u);
  EXPECT_EQ(hw()->mac.max_msix_vectors, 64);
  EXPECT_TRUE(hw()->mac.manageability_fw);
  EXPECT_FALSE(hw()->mac.reduced_device);
  EXPECT_EQ(tarvo_get_media_type(hw()), 5u);
  EXPECT_EQ(tarvo_reset_phy(hw()), TARVO_NOT_IMPLEMENTED) << "the PHY is not reset here";
}

TEST_F(T104Test, TheFpgaBuildIsAReducedOneGigabitDevice) {
  Init(0xF0C2);
  EXPECT_TRUE(hw()->mac.reduced_device);
  uint32_t speed = 0;
  bool autoneg = true;
  EXPECT_EQ(tarvo_get_link_capabilities(hw(), &speed, &autoneg), TARVO_SUCCESS);
  EXPECT_EQ(speed, 0x20u);
  EXPECT_FALSE(autoneg);
  // Even the one speed the device reports, 0x20, cannot be set up here.
  EXPECT_EQ(tarvo_setup_link(hw(), 0x20, false), TARVO_NOT_IMPLEMENTED);
}

TEST_F(T104Test, LinkCapabilitiesAndSetUpGoThroughTheCopperPhy) {
  uint32_t speed = 0;
  bool autoneg = false;
  EXPECT_EQ(tarvo_get_link_capabilities(hw(), &speed, &autoneg), TARVO_SUCCESS);
  // 0xA8 is 0x80 | 0x20 | 0x08, three speeds. Asking for 0x20 alone below must narrow the
  // advertisement to that one, so one PHY bit is found set and the other clear.
  EXPECT_EQ(speed, 0xA8u);
  EXPECT_TRUE(autoneg);
  EXPECT_EQ(tarvo_setup_link(hw(), 0x20, false), TARVO_SUCCESS);
  EXPECT_EQ(hw()->phy.autoneg_advertised, 0x20u);
  EXPECT_EQ(phy.Peek(7, 0xC400) & 0x8000, 0x8000);
  EXPECT_EQ(phy.Peek(7, 0x20) & 0x1000, 0);
}

TEST_F(T104Test, SupportedPhysicalLayerFromTheExtendedAbility) {
  phy.Poke(1, 0x0B, 0x00A4);
  // Three ability bits, 0x80, 0x20 and 0x04, give three layer bits; 0x20 alone gives 0x2, so the
  // other two account for 0x5.
  EXPECT_EQ(tarvo_get_supported_physical_layer(hw()), 0x7u);
  phy.Poke(1, 0x0B, 0x0020);
  EXPECT_EQ(tarvo_get_supported_physical_layer(hw()), 0x2u);
  regs().SetFault(reg::kMsca, sim::RegisterFault::kStuckBusy);
  // The result is a mask with no room for an error code, so a PHY read that fails shows up as 0,
  // no layer at all.
  EXPECT_EQ(tarvo_get_supported_physical_layer(hw()), 0u);
}

TEST_F(T104Test, EepromParametersSayFlash) {
  // The fields are set before Init so that the new record reads them. Size field 3 comes out as
  // 512 words, against the 256 that the access test below uses as the end.
  SetEepromFields(true, 3, false);
  Init(0x1528);
  EXPECT_EQ(tarvo_init_eeprom_params(hw()), TARVO_SUCCESS);
  EXPECT_EQ(hw()->eeprom.type, 2u);
  EXPECT_EQ(hw()->eeprom.word_size, 512);
  EXPECT_EQ(hw()->eeprom.semaphore_delay_ms, 10u);
  EXPECT_TRUE(
      hwqtest::Printed("tarvo_init_eeprom_params_T104: Eeprom params: type = 2, size = 512\n"));
  ClearAccesses();
  // Once the parameters are known a repeated call returns without touching a register, hence the
  // empty log.
  EXPECT_EQ(tarvo_init_eeprom_params(hw()), TARVO_SUCCESS);
  EXPECT_TRUE(Log().empty());
}

TEST_F(T104Test, EachEepromAccessHoldsTheEepromBit) {
  image[0x20] = 0x2020;
  uint16_t word = 0;
  EXPECT_EQ(tarvo_read_eeprom(hw(), 0x20, &word), TARVO_SUCCESS);
  EXPECT_EQ(word, 0x2020);
  // Bit 31 is REGSMP, which is gained without a write of its own. The four writes are: bit 0 added
  // under REGSMP, REGSMP dropped, bit 0 removed under REGSMP, REGSMP dropped. The EEPROM bit thus
  // stays held during the access while REGSMP only guards each change of the register.
  EXPECT_THAT(WritesTo(reg::kSwFwSync), ElementsAre(0x80000001u, 0x1u, 0x80000000u, 0x0u));
  EXPECT_EQ(Peek(reg::kSwFwSync), 0u);
  uint16_t words[2] = {0x0A0A, 0x0B0B};
  EXPECT_EQ(tarvo_write_eeprom_buffer(hw(), 0x30, 2, words), TARVO_SUCCESS);
  EXPECT_EQ(image[0x31], 0x0B0B);
  EXPECT_EQ(tarvo_write_eeprom(hw(), 0x32, 0x0C0C), TARVO_SUCCESS);
  EXPECT_EQ(image[0x32], 0x0C0C);
  EXPECT_EQ(tarvo_read_eeprom_buffer(hw(), 0x30, 2, words), TARVO_SUCCESS);
  // An offset equal to the size, with the bit given back.
  ClearAccesses();
  EXPECT_EQ(tarvo_read_eeprom(hw(), 256, &word), TARVO_ERR_EEPROM);
  EXPECT_EQ(Peek(reg::kSwFwSync), 0u);
  EXPECT_TRUE(WritesTo(reg::kEerd).empty());
}

TEST_F(T104Test, AnEepromBitHeldByAnotherDriverStopsTheAccessAndIsCleared) {
  Poke(reg::kSwFwSync, 0x1 | 0x4);  // the software EEPROM and PHY1 bits, held elsewhere
  uint16_t word = 0x5555;
  EXPECT_EQ(tarvo_read_eeprom(hw(), 0x20, &word), TARVO_ERR_SWFW_SYNC);
  EXPECT_EQ(word, 0x5555);
  EXPECT_TRUE(WritesTo(reg::kEerd).empty());
  // Masking with 0x7FFFFFFF leaves REGSMP out of the check. PHY1's 0x4 goes too, although only 0x1
  // was asked for: giving up clears the whole software group.
  EXPECT_EQ(Peek(reg::kSwFwSync) & 0x7FFFFFFF, 0u) << "the software bits 0xF are cleared";
}

TEST_F(T104Test, AFirmwareHolderThatNeverLetsGoIsTakenAsStale) {
  // The firmware's mirror of the software EEPROM bit lies five bits up, at 0x20.
  FirmwareSets(0x1 << 5);
  const uint64_t start = NowUs();
  EXPECT_EQ(tarvo_acquire_swfw_semaphore(hw(), 0x1), TARVO_SUCCESS);
  // At least 201 waits of 5 ms, 1,005,000 us, must pass before the holder counts as stale. Its bit
  // is left standing, so the register ends as 0x20 | 0x1 = 0x21.
  EXPECT_GE(NowUs() - start, 201u * 5000);
  EXPECT_EQ(Peek(reg::kSwFwSync) & 0x7FFFFFFF, 0x21u);
  // The hardware's EEPROM bit counts like the firmware's.
  Poke(reg::kSwFwSync, 0x10);
  EXPECT_EQ(tarvo_acquire_swfw_semaphore(hw(), 0x1), TARVO_SUCCESS);
  EXPECT_EQ(Peek(reg::kSwFwSync) & 0x7FFFFFFF, 0x11u);
}

// Bits 11 and 12 mirror to bits 13 and 14. The five-bit shift used for the EEPROM bit would turn
// 0x0800 into 0x10000 and look in the wrong place.
TEST_F(T104Test, TheHighResourceBitsHaveTheirMirrorsTwoBitsUp) {
  EXPECT_EQ(tarvo_acquire_swfw_semaphore(hw(), 0x1800), TARVO_SUCCESS);
  EXPECT_EQ(Peek(reg::kSwFwSync), 0x1800u);
  tarvo_release_swfw_semaphore(hw(), 0x1800);
  EXPECT_EQ(Peek(reg::kSwFwSync), 0u);
  Poke(reg::kSwFwSync, 0x1000);  // another resource: only the requested bits decide
  EXPECT_EQ(tarvo_acquire_swfw_semaphore(hw(), 0x0800), TARVO_SUCCESS);
  EXPECT_EQ(Peek(reg::kSwFwSync), 0x1800u);
  // The firmware's mirror of bit 11 is bit 13: held throughout, taken as stale.
  Poke(reg::kSwFwSync, 0x2000);
  EXPECT_EQ(tarvo_acquire_swfw_semaphore(hw(), 0x0800), TARVO_SUCCESS);
  EXPECT_EQ(Peek(reg::kSwFwSync), 0x2800u);
  // Bit 11 held by another driver: software bits 0xF and 0x1800 cleared, -16.
  Poke(reg::kSwFwSync, 0x0800 | 0x4);
  EXPECT_EQ(tarvo_acquire_swfw_semaphore(hw(), 0x0800), TARVO_ERR_SWFW_SYNC);
  EXPECT_EQ(Peek(reg::kSwFwSync), 0u);
}

TEST_F(T104Test, TheSoftwareOnlyBitIsNeverTakenByForce) {
  Poke(reg::kSwFwSync, 0x400);
  ClearAccesses();
  EXPECT_EQ(tarvo_acquire_swfw_semaphore(hw(), 0x400), TARVO_ERR_SWFW_SYNC);
  EXPECT_TRUE(hwqtest::Printed("tarvo_acquire_swfw_sync_T104: Failed to get SW only semaphore\n"));
  // Unlike the resource bits above, 0x400 is not cleared when the wait runs out, so its holder
  // keeps it.
  EXPECT_EQ(Peek(reg::kSwFwSync), 0x400u);
  // REGSMP may come and go in these writes, but each must carry 0x400 unchanged.
  for (uint32_t value : WritesTo(reg::kSwFwSync)) EXPECT_EQ(value & 0x7FFFFFFF, 0x400u);
}

TEST_F(T104Test, RegisterSemaphoreStagesAndTheirFailures) {
  // SMBI of the software semaphore register, then REGSMP, both given back.
  EXPECT_EQ(tarvo_get_swfw_sync_semaphore(hw()), TARVO_SUCCESS);
  // Order matters: SMBI is the outer lock between drivers and REGSMP the inner one, so a failure
  // at the second stage has to undo the first.
  EXPECT_EQ(regs().SoftwareOwned(reg::kSwsm), 0x1u);
  EXPECT_EQ(Peek(reg::kSwFwSync), 0x80000000u);
  tarvo_release_swfw_sync_semaphore(hw());
  EXPECT_EQ(regs().SoftwareOwned(reg::kSwsm), 0u);
  EXPECT_EQ(Peek(reg::kSwFwSync), 0u);

  FirmwareHoldsRegisterSemaphore(true);
  const uint64_t start = NowUs();
  EXPECT_EQ(tarvo_acquire_swfw_semaphore(hw(), 0x2), TARVO_ERR_SWFW_SYNC);
  // An exact 99,950 us: SMBI is granted at once, so all of the time is spent polling for REGSMP.
  EXPECT_EQ(NowUs() - start, 1999u * 50);
  EXPECT_TRUE(hwqtest::Printed(
      "tarvo_get_swfw_sync_semaphore: REGSMP Software NVM semaphore not granted.\n\n"));
  EXPECT_EQ(regs().SoftwareOwned(reg::kSwsm), 0u) << "SMBI released again";
  FirmwareHoldsRegisterSemaphore(false);

  HoldSoftwareSemaphore(0x1);
  // The semaphore call itself reports TARVO_ERR_EEPROM, whereas callers of the acquire above see
  // TARVO_ERR_SWFW_SYNC.
  EXPECT_EQ(tarvo_get_swfw_sync_semaphore(hw()), TARVO_ERR_EEPROM);
  EXPECT_TRUE(
      hwqtest::Printed("tarvo_get_swfw_sync_semaphore: Software semaphore SMBI between "
                       "device drivers not granted.\n\n"));
  // With the semaphores skipped SMBI is not consulted; REGSMP still is.
  hw()->mac.skip_semaphores = true;
  ClearAccesses();
  // SMBI is still held from the step before, so success here depends on its being left alone.
  EXPECT_EQ(tarvo_acquire_swfw_semaphore(hw(), 0x2), TARVO_SUCCESS);
  EXPECT_EQ(Reads(reg::kSwsm), 0);
  EXPECT_TRUE(WritesTo(reg::kSwsm).empty());
  EXPECT_EQ(Peek(reg::kSwFwSync), 0x2u);
}

// T104 checksum: 0xBABA minus the sum of words 0x00-0x3E and of the sections of pointer words
// 0x03-0x0E other than 0x04 and 0x05 that end below the word size.
TEST_F(T104Test, ChecksumSkipsPointers4And5AndSectionsReachingTheEnd) {
  image.assign(kImageWords, 0);
  image[0x03] = 0xFFFF;  // sum 0xFFFF
  // Arithmetic wraps at 16 bits: 0xBABA - 0xFFFF = 0xBABB. The pointer 0xFFFF counts as a word but
  // leads to no section.
  EXPECT_EQ(tarvo_calc_eeprom_checksum_T104(hw()), 0xBABB);
  image[0x04] = 0x40;  // pointers 4 and 5 count only as words: sum 0x007F
  image[0x05] = 0x40;
  image[0x40] = 1;
  image[0x41] = 0x1000;
  EXPECT_EQ(tarvo_calc_eeprom_checksum_T104(hw()), 0xBA3B);
  image[0x06] = 0x40;  // its section word 0x41 too: sum 0x10BF
  // The length word at 0x40 is not added itself: 0x007F + 0x0040 for word 6 + 0x1000 for word 0x41
  // = 0x10BF, and 0xBABA - 0x10BF = 0xA9FB.
  EXPECT_EQ(tarvo_calc_eeprom_checksum_T104(hw()), 0xA9FB);
  image[0x07] = 0xF0;  // 0xF0 + 0x10 reaches the word size: skipped, sum 0x11AF
  image[0xF0] = 0x10;
  // A marker in the last word: it adds 1 to the sum only if the section at 0xF0 is walked, which
  // tells the next two results apart.
  image[0xFF] = 0x0001;
  EXPECT_EQ(tarvo_calc_eeprom_checksum_T104(hw()), 0xA90B);
  image[0xF0] = 0x0F;  // ends below it: words 0xF1-0xFF added, sum 0x11B0
  EXPECT_EQ(tarvo_calc_eeprom_checksum_T104(hw()), 0xA90A);
  image[0x08] = 0x0100;  // a pointer at the word size is not followed: sum 0x12B0
  EXPECT_EQ(tarvo_calc_eeprom_checksum_T104(hw()), 0xA80A);
}

TEST_F(T104Test, ValidationHoldsTheEepromBitAcrossTheWalk) {
  image[0x10] = 0x1234;
  SealImage();
  uint16_t checksum = 0;
  // The walk runs with the EEPROM bit already held, so it must read words without taking the bit
  // again; a nested acquire would find bit 0 set and fail as if another driver had it.
  EXPECT_EQ(tarvo_validate_eeprom_checksum(hw(), &checksum), TARVO_SUCCESS);
  EXPECT_EQ(checksum, image[0x3F]);
  // Word 0 through the read slot (bit taken and given back), then the bit for the whole walk.
  std::vector<uint32_t> owned;
  // Writes made under REGSMP are dropped, which leaves the ownership visible after each change:
  // taken, given back, taken, given back. A lock per word would make this list far longer.
  for (uint32_t value : WritesTo(reg::kSwFwSync))
    if ((value & 0x80000000) == 0) owned.push_back(value);
  EXPECT_THAT(owned, ElementsAre(0x1u, 0x0u, 0x1u, 0x0u));
  image[0x3F] ^= 1;
  EXPECT_EQ(tarvo_validate_eeprom_checksum(hw(), &checksum), TARVO_ERR_EEPROM_CHECKSUM);
  // The caller gets the computed checksum even on a mismatch, not the stored one; flipping the
  // changed bit back gives the expected value.
  EXPECT_EQ(checksum, image[0x3F] ^ 1);
  EXPECT_TRUE(hwqtest::Printed("tarvo_validate_eeprom_checksum_T104: Invalid EEPROM checksum\n"));
  EXPECT_EQ(Peek(reg::kSwFwSync), 0u);
}

TEST_F(T104Test, UpdateWritesTheChecksumAndCommitsItToFlash) {
  image[0x10] = 0x1234;
  image[0x3F] = 0;
  EXPECT_EQ(tarvo_update_eeprom_checksum(hw()), TARVO_SUCCESS);
  // Word 0x10 is the only contribution to the sum, so the checksum is 0xBABA - 0x1234 = 0xA886.
  EXPECT_EQ(image[0x3F], static_cast<uint16_t>(0xBABA - 0x1234));
  EXPECT_EQ(flash_commits, 1u);
  EXPECT_TRUE(hwqtest::Printed("tarvo_update_flash_T104: Flash update complete\n"));
  int starts = 0;
  // Counts only writes that carry the update bit, since other writes to this register may occur.
  for (uint32_t value : WritesTo(reg::kEec)) starts += (value & eec::kFlashUpdate) != 0;
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(Peek(reg::kSwFwSync), 0u);
}

TEST_F(T104Test, RevisionZeroCommitsASecondTimeWhenAsked) {
  Init(0x1528, 0);
  // Set after Init, which has just built a revision 0 record in place of the default revision 1.
  // The request bit is needed as well, as the second half shows.
  Poke(reg::kEec, Peek(reg::kEec) | eec::kFlashSecondPass);
  EXPECT_EQ(tarvo_update_eeprom_checksum(hw()), TARVO_SUCCESS);
  EXPECT_EQ(flash_commits, 2u);
  // Without the request the second poll finds the update done at once.
  Poke(reg::kEec, Peek(reg::kEec) & ~eec::kFlashSecondPass);
  flash_commits = 0;
  EXPECT_EQ(tarvo_update_eeprom_checksum(hw()), TARVO_SUCCESS);
  EXPECT_EQ(flash_commits, 1u);
}

TEST_F(T104Test, AFlashUpdateThatNeverFinishesTimesOut) {
  flash_update_stuck = true;
  const uint64_t start = NowUs();
  EXPECT_EQ(tarvo_update_eeprom_checksum(hw()), TARVO_ERR_EEPROM);
  // 20000 polls 5 ms apart make 100 seconds of simulated time.
  EXPECT_EQ(NowUs() - start >= 20000u * 5000, true);
  EXPECT_TRUE(hwqtest::Printed(
      "tarvo_poll_flash_update_done_T104: Flash update status polling timed out\n"));
  EXPECT_TRUE(hwqtest::Printed("tarvo_update_flash_T104: Flash update time out\n"));
  EXPECT_EQ(Peek(reg::kSwFwSync), 0u) << "the EEPROM bit is given back";
  // A previous update still running: no new one is started.
  ClearAccesses();
  // Called directly, without the checksum step, while the first update is still stuck. The code
  // polls for completion before it starts an update, so it gives up without writing the update
  // bit.
  EXPECT_EQ(tarvo_update_flash_T104(hw()), TARVO_ERR_EEPROM);
  for (uint32_t value : WritesTo(reg::kEec)) EXPECT_EQ(value & eec::kFlashUpdate, 0u);
}

TEST_F(T104Test, TheReducedDevicePollsTheFlashEvery150Milliseconds) {
  Init(0xF0C2);
  // Keeps the update unfinished for a few reads so that the poll has to wait at least once; the
  // usual step is 5 ms.
  flash_update_reads = 3;
  EXPECT_EQ(tarvo_update_eeprom_checksum(hw()), TARVO_SUCCESS);
  EXPECT_THAT(MillisecondDelays(), ::testing::Contains(150));
}

TEST_F(T104Test, ResetIsTheDeviceResetWhateverTheLink) {
  EXPECT_EQ(tarvo_reset_hw(hw()), TARVO_SUCCESS);
  const std::vector<uint32_t> control = WritesTo(reg::kCtrl);
  ASSERT_EQ(control.size(), 2u);
  EXPECT_EQ(control[0], 0x4u) << "bus mastering stopped first";
  // The mask covers bits 26 and 3 together, so equality demands the first set and the second
  // clear.
  EXPECT_EQ(control[1] & 0x04000008, 0x04000000u);
  // 0x60000 is 384 << 10, matching the 384 KB in rx_pb_size_kb.
  EXPECT_THAT(WritesTo(0x3C00), ElementsAre(0x60000u));
  EXPECT_EQ(hw()->mac.num_rar, 128u) << "no valid SAN address";
  EXPECT_THAT(MillisecondDelays(), ElementsAre(2, 100));

  // The field does not change it, nor does the link.
  hw()->link_reset_only = false;
  hw()->mac.ops.check_link = [](tarvo_hw*, uint32_t* speed, bool* up, bool wait) {
    // If the reset asks for the link state, it must not wait for the link to come up.
    EXPECT_FALSE(wait);
    *speed = 0x80;
    *up = true;
    return TARVO_SUCCESS;
  };
  ClearAccesses();
  EXPECT_EQ(tarvo_reset_hw(hw()), TARVO_SUCCESS);
  // The first control write stops bus mastering, so the last one is the reset.
  EXPECT_EQ(WritesTo(reg::kCtrl).back() & 0x04000008, 0x04000000u);
  hw()->mac.ops.check_link = [](tarvo_hw*, uint32_t* speed, bool* up, bool) {
    *speed = 0;
    *up = false;
    return TARVO_SUCCESS;
  };
  ClearAccesses();
  EXPECT_EQ(tarvo_reset_hw(hw()), TARVO_SUCCESS);
  EXPECT_EQ(WritesTo(reg::kCtrl).back() & 0x04000008, 0x04000000u);
}

TEST_F(T104Test, ResetThatNeverClearsStillSetsUpTheAddresses) {
  regs().SetFault(reg::kCtrl, sim::RegisterFault::kStuckBusy);
  Poke(reg::kRal0, 0x03020100);
  Poke(reg::kRah0, 0x0504);
  Poke(reg::kFwsm, 0x1);
  // The timeout is remembered rather than returned at once: the address and buffer steps still
  // run, and the error comes back at the end.
  EXPECT_EQ(tarvo_reset_hw(hw()), TARVO_ERR_RESET_FAILED);
  EXPECT_TRUE(hwqtest::Printed("tarvo_reset_hw_T104: Reset polling failed to complete.\n\n"));
  EXPECT_EQ(Reads(reg::kCtrl), 1 + 10);  // the read before the write, then ten polls
  // Bytes come out lowest first: 0x03020100 gives 0 to 3, then 0x0504 gives 4 and 5.
  EXPECT_THAT(hw()->mac.permanent_addr, ElementsAre(0, 1, 2, 3, 4, 5));
  EXPECT_THAT(WritesTo(0x3C00), ElementsAre(0x60000u));
  EXPECT_TRUE(hw()->mac.phy_thermal_ok);
}

TEST_F(T104Test, ADoubleResetRunsTwoPassesAndClearsTheFlag) {
  hw()->mac.reset_flags = 1;
  EXPECT_EQ(tarvo_reset_hw(hw()), TARVO_SUCCESS);
  EXPECT_EQ(WritesTo(reg::kCtrl).size(), 3u);  // the master disable and two resets
  // Cleared so that the next reset runs a single pass again.
  EXPECT_EQ(hw()->mac.reset_flags, 0);
  // The matcher counts repeats, so both passes must have waited their 100 ms; other delays are
  // allowed.
  EXPECT_THAT(MillisecondDelays(), ::testing::IsSupersetOf({3, 100, 100}));

  // On the reduced device each pass waits a second more.
  Init(0xF0C2);
  EXPECT_EQ(tarvo_reset_hw(hw()), TARVO_SUCCESS);
  // The extra 1000 ms comes before the usual 100 ms.
  EXPECT_THAT(MillisecondDelays(), ElementsAre(2, 1000, 100));
}

TEST_F(T104Test, AValidSanAddressTakesTheLastReceiveAddressEntry) {
  image[0x28] = 0x0080;
  image[0x80] = 0x1B00;
  image[0x81] = 0x0221;
  image[0x82] = 0x0403;
  EXPECT_EQ(tarvo_reset_hw(hw()), TARVO_SUCCESS);
  // Word 0x28 points to 0x80, and each of the three words there gives its low byte first: 0x1B00
  // becomes 00 1B, 0x0221 becomes 21 02.
  EXPECT_THAT(hw()->mac.san_addr, ElementsAre(0x00, 0x1B, 0x21, 0x02, 0x03, 0x04));
  // Entry 127, the last of 128, now belongs to the SAN address, so the count offered for other
  // addresses drops to 127 to keep it from being overwritten.
  EXPECT_EQ(hw()->mac.num_rar, 127u);
  EXPECT_EQ(hw()->mac.san_mac_rar_index, 127);
}

TEST_F(T104Test, AFailedStopIsReturnedBeforeAnyReset) {
  hw()->mac.ops.stop_adapter = [](tarvo_hw*) { return TARVO_ERR_MASTER_REQUESTS_PENDING; };
  EXPECT_EQ(tarvo_reset_hw(hw()), TARVO_ERR_MASTER_REQUESTS_PENDING);
  // Stopping the adapter comes first, and its failure ends the reset before a single register is
  // written.
  EXPECT_TRUE(Writes().empty());
}

TEST_F(T104Test, StartClearsTheQueueSettingsAfterTheGenericStart) {
  // One queue each way keeps the per-queue clearing to the first queue's registers, the ones
  // checked below.
  hw()->mac.max_tx_queues = 1;
  hw()->mac.max_rx_queues = 1;
  Poke(0x600C, 0x0800);
  Poke(0x2200, 0xA001);
  EXPECT_EQ(tarvo_start_hw(hw()), TARVO_SUCCESS);
  EXPECT_FALSE(hw()->adapter_stopped);
  EXPECT_EQ(hw()->phy.media_type, 5u);
  EXPECT_EQ(Peek(0x600C), 0u);
  // 0xA001 loses bits 15 and 13 and keeps bit 0, so the register is modified rather than
  // overwritten.
  EXPECT_EQ(Peek(0x2200), 0x0001u);
  EXPECT_THAT(WritesTo(0x4904), ElementsAre(0u));
  EXPECT_THAT(WritesTo(0x4984), ElementsAre(0u));
}

TEST_F(T104Test, BlinkingForcesTheLinkWhileItIsDown) {
  Poke(reg::kLedctl, 0x0000050F);
  EXPECT_EQ(tarvo_blink_led_start(hw(), 1), TARVO_SUCCESS);
  // LED 1 owns bits 8 to 15. Its byte goes from 0x05 to 0x80 when blinking starts and to 0x04 when
  // it stops, while LED 0's 0x0F is untouched.
  EXPECT_EQ(Peek(reg::kLedctl), 0x0000800Fu);
  EXPECT_EQ(Peek(0x4330), 0x00070001u);
  EXPECT_EQ(tarvo_blink_led_stop(hw(), 1), TARVO_SUCCESS);
  EXPECT_EQ(Peek(reg::kLedctl), 0x0000040Fu);
  // Stopping must also undo the forced link, or the port would go on reporting one that is not
  // there.
  EXPECT_EQ(Peek(0x4330), 0u);
  // With the link up nothing is forced.
  hw()->mac.ops.check_link = [](tarvo_hw*, uint32_t* speed, bool* up, bool) {
    *speed = 0x80;
    *up = true;
    return TARVO_SUCCESS;
  };
  EXPECT_EQ(tarvo_blink_led_start(hw(), 0), TARVO_SUCCESS);
  EXPECT_EQ(Peek(0x4330), 0u);
  // Four one-byte fields fill the 32-bit LED register, so 3 is the highest index.
  EXPECT_EQ(tarvo_blink_led_start(hw(), 4), TARVO_ERR_PARAM);
}

}  // namespace
}  // namespace tenge
