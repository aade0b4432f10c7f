// The T106 MAC operations: DMA coalescing, energy-efficient Ethernet, pruning, anti-spoofing,
// malicious-driver detection, the firmware receive disable, the sideband fabric and the T106EM
// bus information and flow control that use it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "../shared/tarvo_common.h"
#include "../shared/tarvo_t106.h"
#include "tenge_rig.h"

namespace tenge {
namespace {

using ::testing::ElementsAre;

// The two registers of the fabric: a write to the first names the target and starts the command,
// the second carries the value in either direction.
constexpr uint32_t kMacSbControl = 0x11144;
constexpr uint32_t kMacSbData = 0x11148;

// Init gives each test a fresh record for a device id with the sideband functions installed, so
// the fabric can be exercised on a plain T106 too.
class T106MacTest : public TengeRig {
 protected:
  // The sideband fabric: a register per (device type, address); a control write loads the data
  // register with the target's value, a data write stores it. Switches: busy reads before each
  // command ends, a stuck busy bit, an error code in bits 20-27 with flag bit 18.
  std::map<uint32_t, uint32_t> sideband;
  // Copied into busy_left_ at each control write, so the setting applies to every later command,
  // not just to the next one.
  unsigned busy_reads = 0;
  bool busy_stuck = false;
  uint32_t sb_error = 0;
  // The target latched by the last control write. A data write carries no address and goes here,
  // so the control write must come first.
  uint32_t target_ = 0;
  unsigned busy_left_ = 0;

  void SetUp() override {
    TengeRig::SetUp();
    register_semaphore = true;
    sim::RegisterDef control;
    control.name = "SB_CONTROL";
    control.offset = kMacSbControl;
    // The read value is loaded at once, even while the command still reports busy. With sb_error
    // 0x5C the stored word gains 0x05C40000: the code in bits 20-27 and flag bit 18.
    control.on_write = [this](sim::RegisterFile& file, uint64_t, uint64_t value) {
      target_ = static_cast<uint32_t>(value);
      busy_left_ = busy_reads;
      // A target no test has set is created here with value 0.
      file.Poke(kMacSbData, sideband[target_]);
      file.Poke(kMacSbControl, value | (sb_error != 0 ? (1u << 18 | sb_error << 20) : 0));
    };
    control.on_read = [this](sim::RegisterFile&, uint64_t stored) -> uint64_t {
      // Checked before the countdown, so a stuck fabric stays busy however often it is polled.
      if (busy_stuck) return stored | 0x80000000;
      if (busy_left_ > 0) {
        --busy_left_;
        return stored | 0x80000000;
      }
      return stored & 0x7FFFFFFF;
    };
    sim::RegisterDef data;
    data.name = "SB_DATA";
    data.offset = kMacSbData;
    data.on_write = [this](sim::RegisterFile&, uint64_t, uint64_t value) {
      sideband[target_] = static_cast<uint32_t>(value);
    };
    ASSERT_TRUE(regs().DeclareTable({control, data}));
    Init(0x1563);
  }
  void Init(uint16_t device) {
    NewRecord(device);
    ASSERT_EQ(tarvo_init_shared_code(hw()), TARVO_SUCCESS);
    // The tables for 0x1563 leave the sideband pair null, so both are set by hand; without them
    // code that goes through the table would call a null pointer.
    hw()->mac.ops.read_sideband_reg = tarvo_read_qsbf_sb_reg_t106;
    hw()->mac.ops.write_sideband_reg = tarvo_write_qsbf_sb_reg_t106;
    ClearAccesses();
  }
};

TEST_F(T106MacTest, SidebandReadAndWriteUnderBothPhyBits) {
  sideband[0x420C] = 0x12345678;
  busy_reads = 3;
  uint32_t value = 0;
  ASSERT_EQ(tarvo_read_qsbf_sb_reg_t106(hw(), 0x420C, 0, &value), TARVO_SUCCESS);
  EXPECT_EQ(value, 0x12345678u);
  EXPECT_THAT(WritesTo(kMacSbControl), ElementsAre(0x420Cu));
  // One read finds the fabric idle before the command; after it three busy reads and an idle one
  // follow.
  EXPECT_EQ(Reads(kMacSbControl), 1 + 4);
  EXPECT_TRUE(WritesTo(kMacSbData).empty());
  // Bits 1 and 2 taken and given back.
  const std::vector<uint32_t> sync = WritesTo(reg::kSwFwSync);
  ASSERT_FALSE(sync.empty());
  EXPECT_NE(sync.front() & 0x6, 0u);
  EXPECT_EQ(Peek(reg::kSwFwSync) & 0x6, 0u);

  ClearAccesses();
  ASSERT_EQ(tarvo_write_qsbf_sb_reg_t106(hw(), 0x4C, 2, 0xCAFE), TARVO_SUCCESS);
  // The device type sits in the top bits: 2 << 28 | 0x4C. The fabric's map uses the same word as
  // its key, while type 0 leaves the plain address.
  EXPECT_THAT(WritesTo(kMacSbControl), ElementsAre(0x2000004Cu));
  EXPECT_THAT(WritesTo(kMacSbData), ElementsAre(0xCAFEu));
  EXPECT_EQ(sideband[0x2000004C], 0xCAFEu);
}

TEST_F(T106MacTest, SidebandBusyForGoodOrAnErrorGiveMinusThree) {
  busy_stuck = true;
  uint32_t value = 0xAAAA;
  EXPECT_EQ(tarvo_read_qsbf_sb_reg_t106(hw(), 0x420C, 0, &value), -3);
  // The wait before the command gives up after 100 polls, so no control write follows and the
  // fabric is left untouched.
  EXPECT_EQ(Reads(kMacSbControl), 100);
  EXPECT_TRUE(WritesTo(kMacSbControl).empty());
  EXPECT_TRUE(hwqtest::Printed("tarvo_read_qsbf_sb_reg_t106: Wait timed out\n\n"));
  // A failed read does not store anything through the caller's pointer.
  EXPECT_EQ(value, 0xAAAAu);
  EXPECT_EQ(Peek(reg::kSwFwSync) & 0x6, 0u);

  busy_stuck = false;
  sb_error = 0x5C;
  EXPECT_EQ(tarvo_write_qsbf_sb_reg_t106(hw(), 0x820C, 0, 1), -3);
  EXPECT_TRUE(hwqtest::Printed("tarvo_write_qsbf_sb_reg_t106: Failed to write, error 5c\n\n"));
  EXPECT_EQ(tarvo_read_qsbf_sb_reg_t106(hw(), 0x820C, 0, &value), -3);
  EXPECT_TRUE(hwqtest::Printed("tarvo_read_qsbf_sb_reg_t106: Failed to read, error 5c\n\n"));
  EXPECT_EQ(value, 0xAAAAu);

  // The semaphore refused: nothing touched, its error returned.
  FirmwareHoldsRegisterSemaphore(true);
  ClearAccesses();
  EXPECT_EQ(tarvo_read_qsbf_sb_reg_t106(hw(), 0x420C, 0, &value), TARVO_ERR_SWFW_SYNC);
  EXPECT_EQ(Reads(kMacSbControl), 0);
}

TEST_F(T106MacTest, DmaCoalescing) {
  // Bit 31 is the enable. A watchdog of 0 clears it and must keep the low half.
  Poke(0x2400, 0x8000FFFF);
  hw()->mac.dmac_watchdog_us = 0;
  Poke(0x3300, 0x1FF);
  EXPECT_EQ(tarvo_dmac_config_T106(hw()), TARVO_SUCCESS);
  EXPECT_EQ(Peek(0x2400), 0x0000FFFFu);
  EXPECT_EQ(Peek(0x3300), 0x1FFu) << "thresholds untouched";

  // 1000 us, FCoE class 3; two classes at 1 Gb/s (9 KB headroom), maximum frame 9 KB.
  hw()->mac.dmac_watchdog_us = 1000;
  hw()->mac.dmac_fcoe_enable = true;
  hw()->mac.dmac_fcoe_tc = 3;
  hw()->mac.dmac_link_speed = 0x20;
  hw()->mac.dmac_num_tcs = 2;
  Poke(0x4268, 9216u << 16);
  // Buffer sizes in KB from bit 10 up: 100 KB for class 0, and 8 KB for class 1, which is smaller
  // than the 9 KB headroom.
  Poke(0x3C00, 100u << 10);
  Poke(0x3C04, 8u << 10);
  // Only the low nine bits are the threshold; the others are set to show that they survive the
  // update.
  Poke(0x3300, 0xFFFFFE00 | 0x1FF);
  Poke(0x3308, 0x1FF);
  EXPECT_EQ(tarvo_dmac_config_T106(hw()), TARVO_SUCCESS);
  const uint32_t control = Peek(0x2400);
  EXPECT_EQ(control & 0xFFFF, 24u);
  // Class 3 is given as a bit mask, 1 << 3.
  EXPECT_EQ(control >> 16 & 0xFF, 0x08u);
  EXPECT_EQ(control & 0x90000000, 0x90000000u);
  // 100 KB of buffer less 9 KB of headroom.
  EXPECT_EQ(Peek(0x3300), 0xFFFFFE00u | 91);
  EXPECT_EQ(Peek(0x3304), 9u) << "an 8 KB buffer is raised to the maximum frame";
  EXPECT_EQ(Peek(0x3308), 0u) << "classes above the count get 0";

  // 100 Mb/s: 1 KB headroom; 10 Gb/s: 85 KB.
  hw()->mac.dmac_link_speed = 0x8;
  EXPECT_EQ(tarvo_dmac_update_tcs_T106(hw()), TARVO_SUCCESS);
  // 100 - 1 at the lower speed; at 10 Gb/s below it is 100 - 85 = 15.
  EXPECT_EQ(Peek(0x3300) & 0x1FF, 99u);
  EXPECT_NE(Peek(0x2400) & 0x80000000, 0u);
  hw()->mac.dmac_link_speed = 0x80;
  EXPECT_EQ(tarvo_dmac_config_tcs_T106(hw()), TARVO_SUCCESS);
  EXPECT_EQ(Peek(0x3300) & 0x1FF, 15u);
}

TEST_F(T106MacTest, PruningAntiSpoofingAndMaliciousDriverDetection) {
  // Pools are split over two registers of 32 bits: 33 is bit 1 of the second and 1 is bit 1 of the
  // first, hence the same 0x2 in both.
  tarvo_set_source_address_pruning_T106(hw(), true, 33);
  tarvo_set_source_address_pruning_T106(hw(), true, 1);
  EXPECT_EQ(Peek(0x50B0), 0x2u);
  EXPECT_EQ(Peek(0x50B4), 0x2u);
  ClearAccesses();
  // 64 is the first pool number out of range and is ignored without a write.
  tarvo_set_source_address_pruning_T106(hw(), true, 64);
  EXPECT_TRUE(Writes().empty());
  tarvo_set_source_address_pruning_T106(hw(), false, 33);
  EXPECT_EQ(Peek(0x50B4), 0u);

  tarvo_set_ethertype_anti_spoofing_T106(hw(), true, 10);
  // 10 / 8 picks the second register, and 10 % 8 = 2 counted from bit 16 gives bit 18.
  EXPECT_EQ(Peek(0x8204), 1u << 18);
  tarvo_set_ethertype_anti_spoofing_T106(hw(), false, 10);
  EXPECT_EQ(Peek(0x8204), 0u);

  tarvo_enable_mdd_T106(hw());
  EXPECT_EQ(Peek(0x4A80), 0x60u);
  EXPECT_EQ(Peek(0x2F00), 0x30000000u);
  tarvo_disable_mdd_T106(hw());
  EXPECT_EQ(Peek(0x4A80) | Peek(0x2F00), 0u);

  // Mode 12: eight queues per VF. Bit 0 marks VF 0, bit 8 VF 1, bit 3 of the fourth word VF 12.
  Poke(0x5818, 12);
  // The causes come from two register banks, and the bitmap must merge them: queue 0 belongs to VF
  // 0, queue 8 from the other bank to VF 1, and queue 96 + 3 = 99 to VF 99 / 8 = 12.
  Poke(0x8130, 0x1);
  Poke(0x2FB0, 0x100);
  Poke(0x813C, 0x8);
  uint32_t bitmap[4] = {};
  ClearAccesses();
  tarvo_mdd_event_T106(hw(), bitmap);
  EXPECT_THAT(bitmap, ElementsAre(0x3u | 1u << 12, 0, 0, 0));
  // Reporting does not acknowledge the event; the bits stay set until tarvo_restore_mdd_vf_T106
  // writes them back.
  EXPECT_TRUE(Writes().empty());

  // Restoring: VF 5 in mode 10 (four queues) is queues 20-23; default mode two queues.
  Poke(0x5818, 10);
  tarvo_restore_mdd_vf_T106(hw(), 5);
  EXPECT_THAT(WritesTo(0x8130), ElementsAre(0xFu << 20));
  EXPECT_THAT(WritesTo(0x2FB0), ElementsAre(0xFu << 20));
  Poke(0x5818, 0);
  ClearAccesses();
  tarvo_restore_mdd_vf_T106(hw(), 20);
  // VF 20 owns queues 40 and 41, which are bits 8 and 9 of the second word.
  EXPECT_THAT(WritesTo(0x8134), ElementsAre(0x3u << 8));
}

TEST_F(T106MacTest, ReceiveDisableAsksTheFirmwareFirst) {
  // Already off: no command.
  tarvo_disable_rx_t106(hw());
  EXPECT_TRUE(host_commands.empty());

  Poke(reg::kRxctrl, 1);
  Poke(0x8220, 1);
  // The port number travels in the second word of the command, so a value other than 0 shows that
  // it is really passed.
  hw()->bus.lan_id = 1;
  tarvo_disable_rx_t106(hw());
  ASSERT_EQ(host_commands.size(), 1u);
  EXPECT_THAT(WritesTo(reg::kHiData), ElementsAre(0xFF0001DEu));
  EXPECT_THAT(WritesTo(reg::kHiData + 4), ElementsAre(1u));
  EXPECT_TRUE(hw()->mac.rx_disable_restore);
  EXPECT_EQ(Peek(0x8220), 0u);
  EXPECT_EQ(Peek(reg::kRxctrl), 1u) << "the firmware turns receive off";

  // The firmware does not answer: the register is cleared instead.
  regs().SetFault(reg::kHiControl, sim::RegisterFault::kNeverDone);
  // The model left the receive bit set, so this call tries the command again instead of returning
  // early.
  tarvo_disable_rx_t106(hw());
  EXPECT_FALSE(hw()->mac.rx_disable_restore);
  EXPECT_EQ(Peek(reg::kRxctrl), 0u);
}

TEST_F(T106MacTest, EnergyEfficientEthernet) {
  EXPECT_EQ(tarvo_setup_eee_T106(hw(), true), TARVO_SUCCESS);
  EXPECT_EQ(Peek(0x43A0), 0x30000u);
  EXPECT_EQ(tarvo_setup_eee_T106(hw(), false), TARVO_SUCCESS);
  EXPECT_EQ(Peek(0x43A0), 0u);

  // The T106EM backplane device: not ready -> nothing written; then the sideband bits.
  Init(0x15AB);
  hw()->mac.ops.read_sideband_reg = tarvo_read_qsbf_sb_reg_t106;
  hw()->mac.ops.write_sideband_reg = tarvo_write_qsbf_sb_reg_t106;
  EXPECT_EQ(tarvo_setup_eee_T106(hw(), true), TARVO_SUCCESS);
  EXPECT_TRUE(WritesTo(0x43A0).empty());
  Poke(0x11158, 0x40);
  // Bit 15 starts set: enabling must clear it while setting bits 24 and 26, and disabling must
  // reverse both.
  sideband[0x420C] = 0x8000;
  EXPECT_EQ(tarvo_setup_eee_T106(hw(), true), TARVO_SUCCESS);
  EXPECT_EQ(sideband[0x420C], (1u << 24) | (1u << 26));
  EXPECT_EQ(Peek(0x43A0), 0x30000u);
  EXPECT_EQ(tarvo_setup_eee_T106(hw(), false), TARVO_SUCCESS);
  EXPECT_EQ(sideband[0x420C], 0x8000u);
  busy_stuck = true;
  EXPECT_EQ(tarvo_setup_eee_T106(hw(), false), -3);
}

TEST_F(T106MacTest, T106emFlowControlAndBusInformation) {
  hw()->fc.requested_mode = tarvo_fc_default;
  EXPECT_EQ(tarvo_setup_fc_T106em(hw()), TARVO_SUCCESS);
  EXPECT_EQ(hw()->fc.requested_mode, tarvo_fc_full);
  // On 0x1563 the settings are accepted without touching the sideband.
  EXPECT_TRUE(WritesTo(kMacSbControl).empty());
  hw()->fc.strict_ieee = true;
  hw()->fc.requested_mode = tarvo_fc_rx_pause;
  EXPECT_EQ(tarvo_setup_fc_T106em(hw()), -13);
  EXPECT_TRUE(hwqtest::Printed(
      "tarvo_setup_fc_T106em: tarvo_fc_rx_pause not valid in strict IEEE mode\n\n"));
  hw()->fc.requested_mode = static_cast<tarvo_fc_mode>(9);
  EXPECT_EQ(tarvo_setup_fc_T106em(hw()), -4);

  Init(0x15AB);
  hw()->bus.lan_id = 1;
  hw()->fc.autoneg_disabled = false;
  // Both pause bits, 28 and 29, start set so that the first mode, none, has to clear them. Bit 0
  // is foreign to the setting and must survive: transmit pause, for example, gives 0x20000001.
  sideband[0x822C] = 0x30000001;
  for (auto [mode, bits] : {std::pair{tarvo_fc_none, 0u}, {tarvo_fc_tx_pause, 2u},
                            {tarvo_fc_rx_pause, 3u}, {tarvo_fc_full, 3u}}) {
    hw()->fc.requested_mode = mode;
    EXPECT_EQ(tarvo_setup_fc_T106em(hw()), TARVO_SUCCESS);
    EXPECT_EQ(sideband[0x822C], 1u | bits << 28) << mode;
  }
  EXPECT_TRUE(hw()->fc.autoneg_disabled);

  // Stale values, so that the zeros below prove they were overwritten.
  hw()->bus.speed = 5000;
  hw()->bus.width = 8;
  EXPECT_EQ(tarvo_get_bus_info_T106em(hw()), TARVO_SUCCESS);
  EXPECT_EQ(hw()->bus.speed, 0u);
  EXPECT_EQ(hw()->bus.width, 0u);
}

}  // namespace
}  // namespace tenge
