// Link operations: the MAC link check and LED blinking, relaxed ordering and the priority map;
// the T102 link layer (capabilities, MAC link set-up, smart speed, pipeline reset, link-mode
// access under the firmware semaphore, laser and rate select); and the dual-rate fiber set-up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../shared/tarvo_common.h"
#include "../shared/tarvo_i2c.h"
#include "../shared/tarvo_link.h"
#include "tenge_rig.h"

namespace tenge {
namespace {

using ::testing::ElementsAre;

// Runs the link code against simulated registers, firmware words and a pluggable module, and
// checks the exact register writes, the polls counted and the time passed on the test clock.
// LinkTest prepares a device record and calls the real functions, which reach each other through
// the operation slots of that record. MultispeedTest builds on it but swaps the slots for
// recorders, so that only the order of calls is under test. Registers are set before a call, and
// the access log is cleared before writes or reads are counted.
constexpr uint32_t kLinks = 0x042A4;
// The pipeline reset polls this register and stops at the first non-zero state it finds, so tests
// that are not about its failure set a state here beforehand.
constexpr uint32_t kAnlp1 = 0x042B0;

class LinkTest : public TengeRig {
 protected:
  // The default record is 0x10FB. Tests for another device call Init again, which replaces the
  // record, so fields of hw() must be set after it.
  void SetUp() override {
    TengeRig::SetUp();
    Init(0x10FB);
  }
  void Init(uint16_t device) {
    NewRecord(device);
    ASSERT_EQ(tarvo_init_shared_code(hw()), TARVO_SUCCESS);
    // No semaphore delay, so that the elapsed times compared below contain only the waits of the
    // link code.
    hw()->eeprom.semaphore_delay_ms = 0;
    hw()->mac.link_up_wait_count = 90;
    ClearAccesses();
  }
  // Firmware words that say the firmware shares the link-mode register.
  void EnableLesm() {
    // The words form a chain: word 0x0F points to 0x60, word 0x60 + 2 points to 0x70, and bit
    // 0x8000 of word 0x70 + 1 is the enable flag.
    image[0x0F] = 0x0060;
    image[0x62] = 0x0070;
    image[0x71] = 0x8000;
  }
  uint64_t ElapsedSince(uint64_t start) { return NowUs() - start; }
};

// ---- Link check, blinking, relaxed ordering, priority map ---------------------------------------

TEST_F(LinkTest, LinkStateAndSpeedFromTheLinksRegister) {
  struct Row {
    tarvo_mac_type type;
    uint32_t links;
    bool up;
    uint32_t speed;
  };
  // Bit 30 is the link state and bits 28-29 the speed: 3 gives 0x80, 2 gives 0x20, 1 gives 0x8, 0
  // gives none. Bit 27 changes the speed on the T106 (0x78000000 gives 0x400) and is ignored on
  // the T102. The speed is reported for a link that is down, too.
  const Row rows[] = {
      {tarvo_mac_t102, 0x70000000, true, 0x80},  {tarvo_mac_t102, 0x60000000, true, 0x20},
      {tarvo_mac_t102, 0x50000000, true, 0x8},   {tarvo_mac_t102, 0x78000000, true, 0x80},
      {tarvo_mac_t106, 0x78000000, true, 0x400}, {tarvo_mac_t106, 0x58000000, true, 0x800},
      {tarvo_mac_t102, 0x30000000, false, 0x80}, {tarvo_mac_t102, 0x40000000, true, 0},
  };
  for (const Row& row : rows) {
    hw()->mac.type = row.type;
    Poke(kLinks, row.links);
    // Both outputs start with wrong values, so a call that leaves them unwritten fails the test.
    uint32_t speed = 1;
    bool up = !row.up;
    EXPECT_EQ(tarvo_check_mac_link_generic(hw(), &speed, &up, false), TARVO_SUCCESS);
    EXPECT_EQ(up, row.up) << std::hex << row.links;
    EXPECT_EQ(speed, row.speed) << std::hex << row.links;
  }
  // Waiting for a link that never comes: 90 tries of 100 ms, down, the last read's speed.
  hw()->mac.type = tarvo_mac_t102;
  Poke(kLinks, 0x20000000);
  const uint64_t start = NowUs();
  uint32_t speed = 0;
  bool up = true;
  // A link that stays down is not an error: the result is success, and only the flag tells the
  // caller.
  EXPECT_EQ(tarvo_check_link(hw(), &speed, &up, true), TARVO_SUCCESS);
  EXPECT_FALSE(up);
  EXPECT_EQ(speed, 0x20u);
  EXPECT_EQ(ElapsedSince(start), 90u * 100000);
}

TEST_F(LinkTest, BlinkingForcesTheLinkAndTouchesOnlyItsLed) {
  Init(0x10F8);  // the generic link-control pair stays on a record without the T102 pair
  hw()->mac.ops.prot_autoc_read = tarvo_prot_autoc_read_generic;
  hw()->mac.ops.prot_autoc_write = tarvo_prot_autoc_write_generic;
  Poke(reg::kLedctl, 0x12345678);
  Poke(reg::kAutoc, 0x0000C000);
  const uint64_t start = NowUs();
  EXPECT_EQ(tarvo_blink_led_start_generic(hw(), 2), TARVO_SUCCESS);
  // 0xC000 gains 0x1, which forces the link, and 0x1000. Stopping clears 0x1 again but writes
  // 0x1000 once more, giving 0xD000.
  EXPECT_THAT(WritesTo(reg::kAutoc), ElementsAre(0x0000D001u));
  EXPECT_EQ(ElapsedSince(start), 10000u);
  // Each LED has one byte of the register; LED 2 has bits 16-23. Its low four bits are cleared and
  // 0x80 is set, so 0x34 becomes 0xB0 while the other three bytes stay.
  EXPECT_EQ(Peek(reg::kLedctl), 0x12B05678u);
  ClearAccesses();
  EXPECT_EQ(tarvo_blink_led_stop_generic(hw(), 2), TARVO_SUCCESS);
  EXPECT_THAT(WritesTo(reg::kAutoc), ElementsAre(0x0000D000u));
  EXPECT_EQ(Peek(reg::kLedctl), 0x12345678u);
  // With a link the register stays alone.
  ClearAccesses();
  Poke(kLinks, 0x70000000);
  EXPECT_EQ(tarvo_blink_led_start_generic(hw(), 0), TARVO_SUCCESS);
  EXPECT_TRUE(WritesTo(reg::kAutoc).empty());
  EXPECT_EQ(Peek(reg::kLedctl), 0x123456F0u);
}

TEST_F(LinkTest, RelaxedOrderingAndPriorityMap) {
  hw()->mac.max_tx_queues = 2;
  // With 65 receive queues the last index is 64, the first in the third address range, so all
  // three ranges are covered.
  hw()->mac.max_rx_queues = 65;
  tarvo_enable_relaxed_ordering(hw());
  EXPECT_EQ(Peek(0x600C), 0x800u);
  EXPECT_EQ(Peek(0x604C), 0x800u);
  EXPECT_EQ(Peek(0x2200), 0xA000u);
  EXPECT_EQ(Peek(0x223C), 0xA000u);            // queue 15
  EXPECT_EQ(Peek(0x100C + 64 * 16), 0xA000u);  // queue 16
  EXPECT_EQ(Peek(0x100C + 64 * 63), 0xA000u);  // queue 63
  EXPECT_EQ(Peek(0xC00C + 64 * 64), 0xA000u);  // queue 64
  // Three bits per priority, lowest first: 0x00FAC688 holds 0, 1, 2 and so on up to 7.
  Poke(0x3020, 0x00FAC688);
  uint8_t map[8] = {};
  tarvo_get_rtrup2tc(hw(), map);
  EXPECT_THAT(map, ElementsAre(0, 1, 2, 3, 4, 5, 6, 7));
}

// ---- T102 link ------------------------------------------------------------------------------

TEST_F(LinkTest, T102CapabilitiesByLinkModeAndModule) {
  struct Row {
    uint32_t autoc;
    uint32_t speed;
    bool autoneg;
  };
  // Bits 13-15 select the mode. In the backplane modes further bits add speeds: 0x4001E000 is mode
  // 0xE000, which gives 0x8 by itself, with 0x40000000 for 0x20 and 0x10000 for 0x80, together
  // 0xA8.
  const Row rows[] = {
      {0x00000000, 0x20, false}, {0x00002000, 0x80, false}, {0x00004000, 0x20, true},
      {0x00006000, 0x80, false}, {0x0000A000, 0x28, false}, {0x4001E000, 0xA8, true},
      {0x80008000, 0x80, true},  {0x4000C000, 0x20, true},  {0x00018000, 0x80, true},
      {0x0000E000, 0x08, true},
  };
  for (const Row& row : rows) {
    Poke(reg::kAutoc, row.autoc);
    uint32_t speed = 0;
    bool autoneg = !row.autoneg;
    EXPECT_EQ(tarvo_get_link_capabilities(hw(), &speed, &autoneg), TARVO_SUCCESS);
    EXPECT_EQ(speed, row.speed) << std::hex << row.autoc;
    EXPECT_EQ(autoneg, row.autoneg) << std::hex << row.autoc;
  }
  // The stored value wins over the register.
  hw()->mac.link_settings_stored = true;
  hw()->mac.stored_autoc = 0x00002000;
  uint32_t speed = 0;
  bool autoneg = true;
  tarvo_get_link_capabilities(hw(), &speed, &autoneg);
  EXPECT_EQ(speed, 0x80u);
  // A dual-rate module adds both speeds; autonegotiation unless QSFP.
  hw()->phy.multispeed_fiber = true;
  hw()->phy.media_type = tarvo_media_fiber;
  tarvo_get_link_capabilities(hw(), &speed, &autoneg);
  EXPECT_EQ(speed, 0xA0u);
  EXPECT_TRUE(autoneg);
  hw()->phy.media_type = tarvo_media_fiber_qsfp;
  tarvo_get_link_capabilities(hw(), &speed, &autoneg);
  EXPECT_FALSE(autoneg);
  // 1 Gb/s modules and the reduced device.
  hw()->phy.sfp_type = 12;
  tarvo_get_link_capabilities(hw(), &speed, &autoneg);
  EXPECT_EQ(speed, 0x20u);
  EXPECT_TRUE(autoneg);
  Init(0xF0C4);
  // The same register value gave 0xA8 with autonegotiation in the table; this device cuts it down
  // to 0x20 without.
  Poke(reg::kAutoc, 0x4001E000);
  tarvo_get_link_capabilities(hw(), &speed, &autoneg);
  EXPECT_EQ(speed, 0x20u);
  EXPECT_FALSE(autoneg);
}

TEST_F(LinkTest, T102MacLinkSetUpWritesOnlyAChangedValue) {
  Init(0x10F8);
  Poke(reg::kAutoc, 0xC001C000);  // KR/KX4/KX advertised
  Poke(kAnlp1, 0x00010000);
  // Unchanged: no write and no settling wait.
  uint64_t start = NowUs();
  // Both speeds are asked for and already advertised, so the computed value equals the register,
  // and a running link is not disturbed.
  EXPECT_EQ(tarvo_setup_mac_link_t102(hw(), 0xA0, false), TARVO_SUCCESS);
  EXPECT_TRUE(WritesTo(reg::kAutoc).empty());
  EXPECT_EQ(ElapsedSince(start), 0u);
  // 10 Gb/s alone drops KX; the write goes through the pipeline reset.
  start = NowUs();
  // Dropping 0x40000000 turns 0xC001C000 into 0x8001C000. The reset then writes it with 0x1000 set
  // and mode bit 0x8000 flipped, and once more with the mode restored.
  EXPECT_EQ(tarvo_setup_mac_link_t102(hw(), 0x80, false), TARVO_SUCCESS);
  EXPECT_THAT(WritesTo(reg::kAutoc), ElementsAre(0x8001C000u, 0x8001D000u ^ 0x8000, 0x8001D000u));
  // One poll of the pipeline reset takes 4 ms, and the settling wait takes 50 ms.
  EXPECT_NEAR(double(ElapsedSince(start)), 4000 + 50000, 100);
  // A speed the port lacks.
  EXPECT_EQ(tarvo_setup_mac_link_t102(hw(), 0x8, false), TARVO_ERR_LINK_SETUP);
  // Waiting for autonegotiation that never completes: 45 polls of 100 ms, -14.
  ClearAccesses();
  // The earlier call left KX out; it is put back so that 1 Gb/s is available and the call has a
  // change to write.
  Poke(reg::kAutoc, 0xC001C000);
  start = NowUs();
  EXPECT_EQ(tarvo_setup_mac_link_t102(hw(), 0x20, true), TARVO_ERR_AUTONEG_NOT_COMPLETE);
  EXPECT_EQ(Reads(kLinks), 45);
  EXPECT_NEAR(double(ElapsedSince(start)), 4000 + 45 * 100000 + 50000, 100);
  EXPECT_TRUE(hwqtest::Printed("tarvo_setup_mac_link_t102: Autoneg did not complete.\n"));
  Poke(reg::kAutoc, 0xC001C000);
  // Bit 31 reports autonegotiation as complete, which ends the wait with success.
  Poke(kLinks, 0x80000000);
  EXPECT_EQ(tarvo_setup_mac_link_t102(hw(), 0x20, true), TARVO_SUCCESS);
}

TEST_F(LinkTest, T102SfiSwitchBetweenTenAndOneGigabit) {
  // Mode 0 alone offers only 1 Gb/s. The dual-rate flag adds 10 Gb/s to the capabilities; without
  // it the request for 0x80 would be refused as a speed the port lacks.
  hw()->phy.multispeed_fiber = true;
  Poke(reg::kAutoc2, 0x00020000);
  Poke(kAnlp1, 0x00010000);
  Poke(reg::kAutoc, 0x00000000);
  EXPECT_EQ(tarvo_setup_mac_link_t102(hw(), 0x80, false), TARVO_SUCCESS);
  EXPECT_EQ(Peek(reg::kAutoc) & 0xE000, 0x6000u);
  EXPECT_EQ(tarvo_setup_mac_link_t102(hw(), 0x20, false), TARVO_SUCCESS);
  EXPECT_EQ(Peek(reg::kAutoc) & 0xE000, 0x4000u) << "the capability query reports autoneg";
  // A 1 Gb/s PMA selection keeps the mode.
  Poke(reg::kAutoc, 0x00000200);
  EXPECT_EQ(tarvo_setup_mac_link_t102(hw(), 0x80, false), TARVO_SUCCESS);
  EXPECT_EQ(Peek(reg::kAutoc), 0x00000200u);
}

TEST_F(LinkTest, T102PipelineResetRestoresTheLinkModeEvenWithoutAStateChange) {
  Poke(reg::kAutoc2, 0x70020004);
  Poke(reg::kAutoc, 0x0000E0A0);
  const uint64_t start = NowUs();
  // No state ever shows in the polled register, so all ten polls of 4 ms run out. The second
  // link-mode write must come before this result is returned, or the port would be left in the
  // flipped mode.
  EXPECT_EQ(tarvo_reset_pipeline_t102(hw()), TARVO_ERR_RESET_FAILED);
  // The bits 0x70000000 are cleared before the reset. On the second run they are already clear, so
  // this register is not written again.
  EXPECT_THAT(WritesTo(reg::kAutoc2), ElementsAre(0x00020004u));
  // 0xE0A0 with 0x1000 set is 0xF0A0; flipping 0x8000 gives 0x70A0 for the first write, and the
  // second restores the mode.
  EXPECT_THAT(WritesTo(reg::kAutoc), ElementsAre(0x000070A0u, 0x0000F0A0u));
  EXPECT_EQ(Reads(kAnlp1), 10);
  EXPECT_EQ(ElapsedSince(start), 40000u);
  EXPECT_TRUE(hwqtest::Printed("tarvo_reset_pipeline_t102: auto negotiation not completed\n"));
  ClearAccesses();
  Poke(kAnlp1, 0x00080000);
  EXPECT_EQ(tarvo_reset_pipeline_t102(hw()), TARVO_SUCCESS);
  EXPECT_EQ(Reads(kAnlp1), 1);
  EXPECT_TRUE(WritesTo(reg::kAutoc2).empty());
}

TEST_F(LinkTest, T102LinkModeWritesTakeSemaphoreBit8WhenTheFirmwareWordsAsk) {
  Poke(kAnlp1, 0x00010000);
  EXPECT_FALSE(tarvo_verify_lesm_fw_enabled_t102(hw()));
  EXPECT_EQ(tarvo_prot_autoc_write_t102(hw(), 0x2000, false), TARVO_SUCCESS);
  EXPECT_TRUE(WritesTo(reg::kSwFwSync).empty());

  EnableLesm();
  EXPECT_TRUE(tarvo_verify_lesm_fw_enabled_t102(hw()));
  ClearAccesses();
  bool locked = false;
  uint32_t autoc = 0;
  // The read takes the semaphore and reports that through locked. The caller must pass the flag on
  // to the write, which then does not take it again but gives it back: one take and one release
  // for the pair.
  EXPECT_EQ(tarvo_prot_autoc_read_t102(hw(), &locked, &autoc), TARVO_SUCCESS);
  EXPECT_TRUE(locked);
  EXPECT_EQ(Peek(reg::kSwFwSync) & 0x8, 0x8u) << "held until the write";
  EXPECT_EQ(tarvo_prot_autoc_write_t102(hw(), autoc | 0x4000, locked), TARVO_SUCCESS);
  EXPECT_EQ(Peek(reg::kSwFwSync) & 0x8, 0u);
  EXPECT_THAT(WritesTo(reg::kSwFwSync), ElementsAre(0x8u, 0x0u));
  // Unlocked write: taken and given back here.
  ClearAccesses();
  EXPECT_EQ(tarvo_prot_autoc_write_t102(hw(), 0x6000, false), TARVO_SUCCESS);
  EXPECT_THAT(WritesTo(reg::kSwFwSync), ElementsAre(0x8u, 0x0u));
  // The firmware holds it: -16 and nothing written.
  ClearAccesses();
  // The firmware's bit for a resource lies five places above the software's: 0x8 becomes 0x100. It
  // is set anew before each call, so that none depends on what the one before left behind.
  FirmwareSets(0x8u << 5);
  EXPECT_EQ(tarvo_prot_autoc_write_t102(hw(), 0x8000, false), TARVO_ERR_SWFW_SYNC);
  EXPECT_TRUE(WritesTo(reg::kAutoc).empty());
  FirmwareSets(0x8u << 5);
  EXPECT_EQ(tarvo_prot_autoc_read_t102(hw(), &locked, &autoc), TARVO_ERR_SWFW_SYNC);
  FirmwareSets(0x8u << 5);
  EXPECT_EQ(tarvo_start_mac_link_t102(hw(), false), TARVO_ERR_SWFW_SYNC);
  // A pointer word of 0xFFFF means no firmware parameters.
  image[0x0F] = 0xFFFF;
  EXPECT_FALSE(tarvo_verify_lesm_fw_enabled_t102(hw()));
  // The management veto: nothing written, a held semaphore still given back.
  EnableLesm();
  // Stands for a semaphore taken by an earlier read. The write is vetoed yet returns success, and
  // it must still release the bit or the firmware would stay locked out.
  Poke(reg::kSwFwSync, 0x8);
  Poke(reg::kMmngc, 0x1);
  ClearAccesses();
  EXPECT_EQ(tarvo_prot_autoc_write_t102(hw(), 0xA000, true), TARVO_SUCCESS);
  EXPECT_TRUE(WritesTo(reg::kAutoc).empty());
  EXPECT_EQ(Peek(reg::kSwFwSync) & 0x8, 0u);
}

TEST_F(LinkTest, T102SmartSpeedRetriesWithoutKr) {
  Init(0x10F8);
  Poke(kAnlp1, 0x00010000);
  // Must be set before the installer runs, since the installer chooses the set-up function from
  // it.
  hw()->phy.smart_speed = 0;
  tarvo_init_mac_link_ops_t102(hw());
  ASSERT_EQ(hw()->mac.ops.setup_link, tarvo_setup_mac_link_smartspeed);
  hw()->mac.link_settings_stored = true;
  // Capabilities come from this stored value: 0x80000000 and KR (0x10000) both offer 10 Gb/s, so a
  // way to 0x80 remains once KR is dropped.
  hw()->mac.stored_autoc = 0x8001C000;
  Poke(reg::kAutoc, 0x8001C000);
  const uint64_t start = NowUs();
  EXPECT_EQ(tarvo_setup_link(hw(), 0x80, false), TARVO_SUCCESS);
  EXPECT_EQ(hw()->phy.autoneg_advertised, 0x80u);
  // The attempt without KR found no link either, so KR is advertised again and the flag is
  // cleared.
  EXPECT_FALSE(hw()->phy.smart_speed_active);
  // Three unchanged attempts, the KR-less one and KR back: two link-mode writes.
  // Each write is followed by the pipeline reset's two.
  EXPECT_THAT(WritesTo(reg::kAutoc), ElementsAre(0x8000C000u, 0x80005000u, 0x8000D000u, 0x8001D000u,
                                                 0x80015000u, 0x8001D000u));
  // Three attempts of 5 link checks and one of 6 make 21 checks, and each check reads the register
  // twice: 42 reads.
  EXPECT_EQ(Reads(kLinks), 2 * (3 * 5 + 6));
  EXPECT_GE(ElapsedSince(start), (3u * 5 + 6) * 100000);

  // Without KR advertised: at most three attempts, KR never touched.
  ClearAccesses();
  hw()->mac.stored_autoc = 0x8000C000;
  Poke(reg::kAutoc, 0x8000C000);
  EXPECT_EQ(tarvo_setup_link(hw(), 0x80, false), TARVO_SUCCESS);
  EXPECT_TRUE(WritesTo(reg::kAutoc).empty());
  EXPECT_EQ(Reads(kLinks), 2 * 3 * 5);

  // A link at 1 Gb/s: the downgrade message.
  ClearAccesses();
  // The link is up at 0x20 while 0x80 could be had, which is what triggers the message.
  Poke(kLinks, 0x60000000);
  EXPECT_EQ(tarvo_setup_link(hw(), 0xA0, false), TARVO_SUCCESS);
  EXPECT_TRUE(hwqtest::Printed(
      "tarvo_setup_mac_link_smartspeed: Smartspeed has downgraded the link speed from the "
      "maximum advertised\n"));
}

TEST_F(LinkTest, T102LinkInstallerByMedia) {
  tarvo_init_mac_link_ops_t102(hw());  // 0x10FB: SFP+ cage, no manageability
  EXPECT_EQ(hw()->mac.ops.flap_tx_laser, tarvo_flap_tx_laser_multispeed_fiber);
  EXPECT_EQ(hw()->mac.ops.setup_link, tarvo_setup_mac_link_t102);
  // The installer reads this flag, so it has to run again after the change. The dual-rate function
  // then takes the setup_link slot, and the single-speed one moves to setup_mac_link, where the
  // dual-rate function calls it once per speed.
  hw()->phy.multispeed_fiber = true;
  tarvo_init_mac_link_ops_t102(hw());
  EXPECT_EQ(hw()->mac.ops.setup_link, tarvo_setup_mac_link_multispeed_fiber);
  EXPECT_EQ(hw()->mac.ops.setup_mac_link, tarvo_setup_mac_link_t102);
  EXPECT_EQ(hw()->mac.ops.set_rate_select_speed, tarvo_set_hard_rate_select_speed);
  Init(0x155D);  // a soldered dual-rate module
  tarvo_init_mac_link_ops_t102(hw());
  EXPECT_EQ(hw()->mac.ops.set_rate_select_speed, tarvo_set_soft_rate_select_speed);
  EXPECT_EQ(hw()->mac.ops.flap_tx_laser, nullptr);
  Init(0x10F8);
  // Value 2 turns smart speed off; with 0, as in the smart-speed test, the same device gets the
  // retrying function.
  hw()->phy.smart_speed = 2;
  tarvo_init_mac_link_ops_t102(hw());
  EXPECT_EQ(hw()->mac.ops.setup_link, tarvo_setup_mac_link_t102);
  hw()->phy.smart_speed = 1;
  EnableLesm();
  tarvo_init_mac_link_ops_t102(hw());
  EXPECT_EQ(hw()->mac.ops.setup_link, tarvo_setup_mac_link_t102) << "the firmware shares it";
}

TEST_F(LinkTest, T102LaserAndPinRateSelect) {
  Poke(reg::kEsdp, 0x00000000);
  uint64_t start = NowUs();
  tarvo_disable_tx_laser(hw());
  // A set bit 0x8 means the laser is off. Switching off waits 100 us, switching on 100 ms.
  EXPECT_EQ(Peek(reg::kEsdp) & 0x8, 0x8u);
  EXPECT_EQ(ElapsedSince(start), 100u);
  start = NowUs();
  tarvo_enable_tx_laser(hw());
  EXPECT_EQ(Peek(reg::kEsdp) & 0x8, 0u);
  EXPECT_EQ(ElapsedSince(start), 100000u);
  // A flap only while one is pending, and only once.
  ClearAccesses();
  tarvo_flap_tx_laser(hw());
  EXPECT_TRUE(WritesTo(reg::kEsdp).empty());
  hw()->mac.laser_flap_pending = true;
  tarvo_flap_tx_laser(hw());
  // A flap is the laser switched off and then on again.
  EXPECT_THAT(WritesTo(reg::kEsdp), ElementsAre(0x8u, 0x0u));
  EXPECT_FALSE(hw()->mac.laser_flap_pending);
  // The management veto keeps the laser as it is.
  ClearAccesses();
  hw()->mac.laser_flap_pending = true;
  Poke(reg::kMmngc, 0x1);
  tarvo_flap_tx_laser(hw());
  tarvo_disable_tx_laser(hw());
  EXPECT_TRUE(WritesTo(reg::kEsdp).empty());
  // Rate select on the pins.
  Poke(reg::kEsdp, 0x00000020);
  tarvo_set_hard_rate_select_speed(hw(), 0x20);
  EXPECT_EQ(Peek(reg::kEsdp), 0x00002000u);
  tarvo_set_hard_rate_select_speed(hw(), 0x80);
  EXPECT_EQ(Peek(reg::kEsdp), 0x00002020u);
  ClearAccesses();
  tarvo_set_hard_rate_select_speed(hw(), 0x8);
  EXPECT_TRUE(WritesTo(reg::kEsdp).empty());
  EXPECT_TRUE(hwqtest::Printed("tarvo_set_hard_rate_select_speed: Invalid fixed module speed\n"));
}

// ---- Dual-rate fiber ----------------------------------------------------------------------------

// The set-up's slots replaced by recorders; the link comes up at the speeds in `links_at`.
class MultispeedTest : public LinkTest {
 protected:
  // The base class must run first, because it creates the record whose slots are replaced here.
  // The recorders capture nothing and work on static members, which outlive a test and are
  // therefore reset each time.
  void SetUp() override {
    LinkTest::SetUp();
    calls_.clear();
    links_at_ = 0;
    up_after_checks_ = 0;
    check_status_ = TARVO_SUCCESS;
    current_ = 0x80;
    tarvo_mac_operations& mac = hw()->mac.ops;
    hw()->phy.media_type = tarvo_media_fiber;
    mac.get_link_capabilities = [](tarvo_hw*, uint32_t* speed, bool* an) {
      *speed = 0xA0;
      *an = true;
      return TARVO_SUCCESS;
    };
    // The link is up only if links_at_ contains the current speed and the countdown has run out.
    // The countdown moves only on checks at a matching speed: with 2 the first such check says
    // down and the second up; with 0 the first says up.
    mac.check_link = [](tarvo_hw*, uint32_t* speed, bool* up, bool) {
      calls_.push_back("check");
      *speed = current_;
      *up = (links_at_ & current_) != 0 && --up_after_checks_ <= 0;
      return check_status_;
    };
    mac.set_rate_select_speed = [](tarvo_hw*, uint32_t speed) {
      calls_.push_back("rate " + std::to_string(speed));
    };
    mac.setup_mac_link = [](tarvo_hw*, uint32_t speed, bool) {
      calls_.push_back("setup " + std::to_string(speed));
      // Later checks answer for the speed set last, as a real port would.
      current_ = speed;
      return TARVO_SUCCESS;
    };
    mac.flap_tx_laser = [](tarvo_hw*) { calls_.push_back("flap"); };
  }
  static inline std::vector<std::string> calls_;
  static inline uint32_t links_at_ = 0;
  static inline int up_after_checks_ = 0;
  static inline int32_t check_status_ = 0;
  static inline uint32_t current_ = 0;
};

TEST_F(MultispeedTest, AlreadyUpAtTenGigabitChangesNothing) {
  links_at_ = 0x80;
  EXPECT_EQ(tarvo_setup_mac_link_multispeed_fiber(hw(), 0xA0, false), TARVO_SUCCESS);
  EXPECT_THAT(calls_, ElementsAre("check"));
  EXPECT_EQ(hw()->phy.autoneg_advertised, 0xA0u);
}

TEST_F(MultispeedTest, APartnerAtOneGigabitGetsOneGigabit) {
  links_at_ = 0x20;
  EXPECT_EQ(tarvo_setup_mac_link_multispeed_fiber(hw(), 0xA0, false), TARVO_SUCCESS);
  // The names carry decimal speeds: 128 is 0x80 and 32 is 0x20. Five checks at 10 Gb/s find
  // nothing; the sixth opens the 1 Gb/s attempt, and the link is up at the check after its flap.
  EXPECT_THAT(calls_,
              ElementsAre("check", "rate 128", "setup 128", "flap", "check", "check", "check",
                          "check", "check", "check", "rate 32", "setup 32", "flap", "check"));
  EXPECT_EQ(hw()->phy.autoneg_advertised, 0xA0u);
}

TEST_F(MultispeedTest, NoPartnerTriesBothThenTenGigabitOnceMore) {
  const uint64_t start = NowUs();
  EXPECT_EQ(tarvo_setup_mac_link_multispeed_fiber(hw(), 0xA0, false), TARVO_SUCCESS);
  const std::vector<std::string> ten = {"check", "rate 128", "setup 128", "flap", "check",
                                        "check", "check",    "check",     "check"};
  std::vector<std::string> expected = ten;
  for (const char* call : {"check", "rate 32", "setup 32", "flap", "check"})
    expected.push_back(call);
  // The last try is a complete set-up for 10 Gb/s alone, so it begins with its own check. It must
  // not leave 0x80 as the advertised speeds, hence the 0xA0 below.
  expected.insert(expected.end(), ten.begin(), ten.end());
  EXPECT_EQ(calls_, expected);
  EXPECT_EQ(hw()->phy.autoneg_advertised, 0xA0u);
  // 40 ms + 5 x 100 ms, 40 + 100 ms, then 40 ms + 5 x 100 ms again.
  EXPECT_EQ(ElapsedSince(start), (540u + 140u + 540u) * 1000);
}

TEST_F(MultispeedTest, OneGigabitAloneAndFailures) {
  current_ = 0x20;
  EXPECT_EQ(tarvo_setup_mac_link_multispeed_fiber(hw(), 0x20, false), TARVO_SUCCESS);
  // With a single speed requested there is no further round, although the link never came up.
  EXPECT_THAT(calls_, ElementsAre("check", "rate 32", "setup 32", "flap", "check"));
  EXPECT_EQ(hw()->phy.autoneg_advertised, 0x20u);
  // A failing link check ends the set-up and leaves the advertised speeds.
  calls_.clear();
  check_status_ = TARVO_ERR_PHY;
  EXPECT_EQ(tarvo_setup_mac_link_multispeed_fiber(hw(), 0xA0, false), TARVO_ERR_PHY);
  EXPECT_EQ(hw()->phy.autoneg_advertised, 0x20u);
  // An unexpected media type only prints.
  check_status_ = TARVO_SUCCESS;
  hw()->phy.media_type = tarvo_media_copper;
  calls_.clear();
  links_at_ = 0x80;
  current_ = 0x80;
  // The first check must say down, or the function would return before it looks at the media type;
  // the check after the flap then says up. No rate select is called for this media type.
  up_after_checks_ = 2;
  EXPECT_EQ(tarvo_setup_mac_link_multispeed_fiber(hw(), 0x80, false), TARVO_SUCCESS);
  EXPECT_THAT(calls_, ElementsAre("check", "setup 128", "flap", "check"));
  EXPECT_TRUE(hwqtest::Printed("tarvo_setup_mac_link_multispeed_fiber: Unexpected media type.\n"));
}

TEST_F(LinkTest, SoftRateSelectOnTheModulesDiagnosticsPage) {
  module.SetPlugged(true);
  hw()->phy.sfp_type = 5;
  module.SetDiagByte(0x6E, 0x00);
  module.SetDiagByte(0x76, 0x00);
  tarvo_set_soft_rate_select_speed(hw(), 0x80);
  // Bit 0x08 selects the rate in both bytes: set for 10 Gb/s, cleared for 1 Gb/s. Starting from
  // 0xFF below, 0xF7 shows that the other bits are read first and kept.
  EXPECT_EQ(module.DiagByte(0x6E), 0x08);
  EXPECT_EQ(module.DiagByte(0x76), 0x08);
  module.SetDiagByte(0x6E, 0xFF);
  module.SetDiagByte(0x76, 0xFF);
  tarvo_set_soft_rate_select_speed(hw(), 0x20);
  EXPECT_EQ(module.DiagByte(0x6E), 0xF7);
  EXPECT_EQ(module.DiagByte(0x76), 0xF7);
  tarvo_set_soft_rate_select_speed(hw(), 0x8);
  EXPECT_TRUE(hwqtest::Printed("tarvo_set_soft_rate_select_speed: Invalid fixed module speed\n"));
  module.SetAcknowledge(false);
  tarvo_set_soft_rate_select_speed(hw(), 0x80);
  EXPECT_TRUE(
      hwqtest::Printed("tarvo_set_soft_rate_select_speed: Failed to read Rx Rate Select RS0\n"));
  // The failed first read ends the function, so the second rate-select byte is not tried and no
  // message names it.
  EXPECT_FALSE(hwqtest::Printed("RS1"));
}

}  // namespace
}  // namespace tenge
