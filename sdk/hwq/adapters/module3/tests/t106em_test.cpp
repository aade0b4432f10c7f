// The T106EM variants: tables, media and PHY by device, the combined I2C transfers to the SFP+
// path's retimer and its port-expander reset, the backplane and internal link through the
// sideband fabric, the reset, the I2C path switch of the second port, and the copper PHY.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "../shared/tarvo_common.h"
#include "../shared/tarvo_i2c.h"
#include "../shared/tarvo_phy.h"
#include "../shared/tarvo_t104.h"
#include "../shared/tarvo_t106.h"
#include "sim/hw/blocks/i2c_retimer.h"
#include "tenge_rig.h"

namespace tenge {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// The bit-banged I2C register that the driver drives on this generation; SetUp joins it to the
// rig's bus, where the retimer and the expander listen.
constexpr uint32_t kI2cT106 = 0x15F5C;
constexpr uint32_t kEmSbControl = 0x11144;
constexpr uint32_t kEmSbData = 0x11148;

// Puts a retimer, a port expander and a sideband fabric behind the rig. This fabric does not
// report busy or errors; it logs the writes instead, so tests can check their order.
class T106emTest : public TengeRig {
 protected:
  sim::I2cRetimer retimer;
  sim::I2cPortExpander expander;
  // Keyed by the whole control word, device type in the top bits and address below: 0x2000004C is
  // address 0x4C of type 2.
  std::map<uint32_t, uint32_t> sideband;
  // The map above keeps only the last value of a target; this list also keeps repeats and their
  // order.
  std::vector<std::pair<uint32_t, uint32_t>> sideband_writes;  // (target, value)
  uint32_t target_ = 0;

  void SetUp() override {
    TengeRig::SetUp();
    register_semaphore = true;
    i2c.Attach(&retimer);
    i2c.Attach(&expander);
    // Wires the expander's output to the retimer, so a pulse made through I2C writes really resets
    // the model and is counted in Resets.
    expander.OnResetPulse([this] { retimer.Reset(); });
    // The T106 line layout at its own register, on the rig's bus; and the sideband fabric.
    std::vector<sim::RegisterDef> rows{sim::I2cBitBangRegister(kI2cT106, i2c)};
    sim::RegisterDef control;
    control.name = "SB_CONTROL";
    control.offset = kEmSbControl;
    control.on_write = [this](sim::RegisterFile& file, uint64_t, uint64_t value) {
      target_ = static_cast<uint32_t>(value);
      // A target that no test has set reads as 0.
      file.Poke(kEmSbData, sideband[target_]);
    };
    sim::RegisterDef data;
    data.name = "SB_DATA";
    data.offset = kEmSbData;
    data.on_write = [this](sim::RegisterFile&, uint64_t, uint64_t value) {
      sideband[target_] = static_cast<uint32_t>(value);
      sideband_writes.push_back({target_, static_cast<uint32_t>(value)});
    };
    rows.push_back(control);
    rows.push_back(data);
    ASSERT_TRUE(regs().DeclareTable(rows));
    Init(0x15AB);
  }
  // Starts a test over on another device or port. The record is new and the logs are empty, but
  // registers, sideband values and the state of the I2C devices carry over from before.
  void Init(uint16_t device, uint16_t lan = 0) {
    NewRecord(device);
    // The port number sits from bit 2 of the status register, where initialisation can find it;
    // lan 1 gives 4.
    Poke(reg::kStatus, uint32_t{lan} << 2);
    ASSERT_EQ(tarvo_init_shared_code(hw()), TARVO_SUCCESS);
    // Set after initialisation, which fills in the delay, so that semaphore retries do not wait.
    hw()->eeprom.semaphore_delay_ms = 0;
    hw()->bus.lan_id = lan;
    ClearAccesses();
    sideband_writes.clear();
  }
  // The inverted ones' complement sum, in which a carry is added back at the low end: 0x24 + 0xAD
  // = 0xD1, + 0xA5 = 0x176, wrapped to 0x77, + 0x5A = 0xD1, inverted 0x2E.
  uint16_t Checksum(std::initializer_list<uint8_t> bytes) {
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum = sim::I2cRetimer::OnesComplementAdd(sum, b);
    return static_cast<uint8_t>(~sum);
  }
};

TEST_F(T106emTest, TablesMediaAndPhyByDevice) {
  const tarvo_mac_operations& mac = hw()->mac.ops;
  EXPECT_EQ(mac.get_thermal_sensor_data, nullptr);
  EXPECT_EQ(mac.bypass_rw, nullptr);
  EXPECT_EQ(mac.get_san_mac_addr, nullptr);
  EXPECT_EQ(mac.disable_sec_rx_path, nullptr);
  EXPECT_EQ(mac.prot_autoc_read, nullptr);
  EXPECT_EQ(mac.read_sideband_reg, tarvo_read_qsbf_sb_reg_t106);
  EXPECT_EQ(mac.reset_hw, tarvo_reset_hw_T106em);
  EXPECT_EQ(mac.acquire_swfw_sync, tarvo_acquire_swfw_sync_T106em);
  EXPECT_EQ(mac.setup_fc, tarvo_setup_fc_T106em);
  EXPECT_EQ(mac.setup_eee, tarvo_setup_eee_T106) << "kept on 0x15AB";
  EXPECT_EQ(hw()->bus.type, tarvo_bus_type_internal);
  EXPECT_EQ(hw()->phy.ops.init, tarvo_init_phy_ops_T106em);
  EXPECT_EQ(hw()->phy.ops.set_phy_power, nullptr);
  EXPECT_EQ(hw()->eeprom.ops.read, tarvo_read_ee_hostif_T106);
  // The reads go through the host interface, but the parameters still come from the T104 function,
  // so the two entries do not belong to one set.
  EXPECT_EQ(hw()->eeprom.ops.init_params, tarvo_init_eeprom_params_T104);

  // One device with the media type and PHY type it must be given.
  struct Row {
    uint16_t device;
    uint32_t media;
    tarvo_phy_type phy;
  };
  for (const Row& row :
       {Row{0x15A7, 6, tarvo_phy_backplane_kr}, Row{0x15AB, 6, tarvo_phy_backplane_kr},
        Row{0x15AA, 6, tarvo_phy_backplane_kx4}, Row{0x15C2, 0, tarvo_phy_unknown},
        Row{0x15AE, 5, tarvo_phy_unknown}}) {
    Init(row.device);
    EXPECT_EQ(tarvo_get_media_type(hw()), row.media) << std::hex << row.device;
    // Devices with media type 5 skip the identification, so the PHY in that row is not checked;
    // for 0x15C2, unknown is a checked result that still returns success.
    if (row.media != 5) {
      EXPECT_EQ(tarvo_identify_phy(hw()), TARVO_SUCCESS);
      EXPECT_EQ(hw()->phy.type, row.phy) << std::hex << row.device;
    }
  }
  Init(0x15AD);
  EXPECT_EQ(hw()->mac.ops.setup_fc, tarvo_setup_fc_generic);
  EXPECT_EQ(hw()->mac.ops.setup_eee, nullptr);
  EXPECT_EQ(hw()->mac.ops.led_on, tarvo_led_on_t_T106em);
  Init(0xF0C9);
  EXPECT_TRUE(hw()->mac.reduced_device);
  // Both start at values opposite to the expected ones, so an untouched output would fail the
  // test.
  uint32_t speed = 0;
  bool autoneg = true;
  EXPECT_EQ(tarvo_get_link_capabilities_T106em(hw(), &speed, &autoneg), TARVO_SUCCESS);
  EXPECT_EQ(speed, 0x20u);
  EXPECT_FALSE(autoneg);
}

TEST_F(T106emTest, CombinedTransfersCarryAChecksummedFifteenBitAddress) {
  // 0x100 wraps to 0x01; a plain byte sum would give 0.
  EXPECT_EQ(tarvo_ones_comp_byte_add(0xFF, 0x01), 0x01);
  EXPECT_EQ(tarvo_ones_comp_byte_add(0x12, 0x34), 0x46);

  // The locking variants take these semaphore bits around the transfer; the unlocked ones used
  // further down do not.
  hw()->phy.semaphore_mask = 0x1806;
  EXPECT_EQ(tarvo_write_i2c_combined_generic(hw(), 0xBE, 0x12AD, 0xA55A), TARVO_SUCCESS);
  EXPECT_EQ(retimer.Register(0x12AD), 0xA55A);
  EXPECT_EQ(retimer.BadTransfers(), 0u);
  // Bit 15 of the address is not transmitted, so asking for 0x8001 must return this register.
  retimer.SetRegister(0x0001, 0x1234);
  uint16_t value = 0;
  EXPECT_EQ(tarvo_read_i2c_combined_generic(hw(), 0xBE, 0x8001, &value), TARVO_SUCCESS)
      << "bit 15 dropped: register 1";
  EXPECT_EQ(value, 0x1234);
  EXPECT_EQ(retimer.BadTransfers(), 0u);
  EXPECT_EQ(Peek(reg::kSwFwSync) & 0x1806, 0u);

  // No answer: three attempts on these MAC types, each after a bus clear, then -18.
  retimer.SetPresent(false);
  // The retry messages are counted below, so earlier lines must not be included: three attempts
  // print "Retrying" twice and the final message once.
  hwqtest::ClearDebugLines();
  EXPECT_EQ(tarvo_read_i2c_combined_generic_unlocked(hw(), 0xBE, 0x0002, &value), TARVO_ERR_I2C);
  EXPECT_EQ(hwqtest::TimesPrinted(
                "tarvo_read_i2c_combined_generic_int: I2C byte read combined error - Retrying.\n"),
            2);
  EXPECT_EQ(
      hwqtest::TimesPrinted("tarvo_read_i2c_combined_generic_int: I2C byte read combined error.\n"),
      1);
  // The start conditions are compared as a difference because the bus model counts from the
  // beginning of the test. Writes are not retried, which is why the limit is so low.
  const int starts = i2c.Starts();
  EXPECT_EQ(tarvo_write_i2c_combined_generic_unlocked(hw(), 0xBE, 0x0002, 1), TARVO_ERR_I2C);
  EXPECT_LE(i2c.Starts() - starts, 10) << "one attempt and its bus clear";
  EXPECT_TRUE(
      hwqtest::Printed("tarvo_write_i2c_combined_generic_int: I2C byte write combined error.\n"));

  // The semaphore refused: nothing sent.
  FirmwareHoldsRegisterSemaphore(true);
  const int before = i2c.Starts();
  EXPECT_EQ(tarvo_read_i2c_combined_generic(hw(), 0xBE, 0x0002, &value), TARVO_ERR_SWFW_SYNC);
  EXPECT_EQ(i2c.Starts(), before);
  // The sum does not depend on the order of the bytes; both sides are 0x2E.
  EXPECT_EQ(Checksum({0x24, 0xAD, 0xA5, 0x5A}), Checksum({0xAD, 0x24, 0x5A, 0xA5}));
}

TEST_F(T106emTest, RetimerCheckConfiguresOnceAndResetsThroughThePortExpander) {
  Init(0x15AC);
  hw()->phy.semaphore_mask = 0x1806;
  tarvo_check_cs4227(hw());
  // The same three settings go to both ports' registers, 0x1000 apart, and the marker at 0x0002
  // follows last. If setup stops halfway the marker is still missing, so the next check configures
  // again.
  EXPECT_THAT(retimer.RegisterWrites(),
              ElementsAre(Pair(0x12AD, 0), Pair(0x12B0, 9), Pair(0x1AB0, 5), Pair(0x22AD, 0),
                          Pair(0x22B0, 9), Pair(0x2AB0, 5), Pair(0x0002, 0x5AA5)));
  EXPECT_EQ(retimer.Register(0x0002), 0x5AA5);

  // Already configured: only the marker is written again.
  retimer.ClearRegisterWrites();
  tarvo_check_cs4227(hw());
  EXPECT_THAT(retimer.RegisterWrites(), ElementsAre(Pair(0x0002, 0x5AA5)));

  // Never ready: five attempts, each five reads 30 ms apart and a reset pulse.
  retimer.SetReady(false);
  const uint64_t start = NowUs();
  tarvo_check_cs4227(hw());
  EXPECT_EQ(retimer.Resets(), 5u);
  EXPECT_TRUE(hwqtest::Printed("tarvo_check_cs4227: Unable to initialize CS4227, err=-3\n\n"));
  // Five reads have four gaps of 30 ms, and each attempt adds half a second around the reset: 5 x
  // 620 ms = 3.1 s of model time at the least.
  EXPECT_GE(NowUs() - start, 5u * (4 * 30000 + 500000));
  // The reset line: high, made an output, low, high again.
  using ExpanderWrites = std::vector<std::pair<uint8_t, uint8_t>>;
  ExpanderWrites writes = expander.Writes();
  ASSERT_GE(writes.size(), 4u);
  const ExpanderWrites first(writes.begin(), writes.begin() + 4);
  // Register 1 holds the levels and register 3 the directions, with bit 1 as the reset line. The
  // level is set high before the pin becomes an output, so the line does not drop before the
  // intended pulse.
  EXPECT_THAT(first, ElementsAre(Pair(1, 0xFF), Pair(3, 0xFD), Pair(1, 0xFD), Pair(1, 0xFF)));

  // No port expander: the reset says so.
  expander.SetPresent(false);
  // Keeps the lines of the failed attempts above from satisfying the check below.
  hwqtest::ClearDebugLines();
  EXPECT_EQ(tarvo_reset_cs4227_T106em(hw()), TARVO_ERR_I2C);
  EXPECT_TRUE(hwqtest::Printed("tarvo_read_pe: port expander access failed with -18\n\n"));
}

TEST_F(T106emTest, SecondPortSwitchesTheI2cPathWhileItHoldsTheBus) {
  Init(0x15AC, 1);
  // (The rig's pin register keeps bit 1 as its bus grant: the written values tell.)
  ASSERT_EQ(tarvo_acquire_swfw_sync_T106em(hw(), 0x1806), TARVO_SUCCESS);
  tarvo_release_swfw_sync_T106em(hw(), 0x1806);
  const std::vector<uint32_t> pins = WritesTo(reg::kEsdp);
  ASSERT_EQ(pins.size(), 2u);
  // Taking the bus sets bit 1 of the pin register, and releasing it clears the bit again.
  EXPECT_EQ(pins[0] & 0x2, 0x2u);
  EXPECT_EQ(pins[1] & 0x2, 0u);
  // Other masks, and the first port, leave the pin alone.
  ClearAccesses();
  ASSERT_EQ(tarvo_acquire_swfw_sync_T106em(hw(), 0x2), TARVO_SUCCESS);
  tarvo_release_swfw_sync_T106em(hw(), 0x2);
  Init(0x15AC, 0);
  ASSERT_EQ(tarvo_acquire_swfw_sync_T106em(hw(), 0x1806), TARVO_SUCCESS);
  tarvo_release_swfw_sync_T106em(hw(), 0x1806);
  EXPECT_TRUE(WritesTo(reg::kEsdp).empty());
}

TEST_F(T106emTest, SfpLinkSetUpProgramsTheRetimerForTheModule) {
  Init(0x15AC, 1);
  hw()->phy.semaphore_mask = 0x1806;
  // An empty cage is not an error: the call succeeds and leaves the retimer alone.
  hw()->phy.sfp_type = TARVO_SFP_TYPE_NOT_PRESENT;
  EXPECT_EQ(tarvo_setup_mac_link_sfp_T106em(hw(), 0x80, false), TARVO_SUCCESS);
  EXPECT_TRUE(retimer.RegisterWrites().empty());
  hw()->phy.sfp_type = 99;
  EXPECT_EQ(tarvo_setup_mac_link_sfp_T106em(hw(), 0x80, false), TARVO_ERR_SFP_NOT_SUPPORTED);

  hw()->phy.sfp_type = 3;  // linear direct-attach, 1 Gb/s requested
  EXPECT_EQ(tarvo_setup_mac_link_sfp_T106em(hw(), 0x20, false), TARVO_SUCCESS);
  // These are the second port's registers, 0x1000 above those of the first, so the neighbour's
  // link is not disturbed.
  EXPECT_THAT(retimer.RegisterWrites(), ElementsAre(Pair(0x22AD, 0), Pair(0x22B0, 9),
                                                    Pair(0x2AAD, 0x8000), Pair(0x2AB0, 5)));
  // The internal link follows on the second port's addresses.
  ASSERT_FALSE(sideband_writes.empty());
  // The second port's link register is 0x4000 above the first port's 0x420C. The speed field in
  // bits 8-10 is 0x200 for 1 Gb/s, against 0x400 for 10 Gb/s.
  EXPECT_EQ(sideband_writes.front().first, 0x820Cu);
  EXPECT_EQ(sideband_writes.front().second & 0x700, 0x200u);
}

TEST_F(T106emTest, BackplaneAndInternalLink) {
  // KR: bit 29 and 31 always, 18 for 10 Gb/s, 16 for 1 Gb/s.
  sideband[0x420C] = 0x00050000;
  hw()->phy.autoneg_advertised = 0x80;
  EXPECT_EQ(tarvo_setup_kr_T106em(hw()), TARVO_SUCCESS);
  EXPECT_EQ(sideband[0x420C], 0xA0040000u);

  Init(0x15AA);
  ASSERT_EQ(tarvo_identify_phy(hw()), TARVO_SUCCESS);
  hw()->phy.autoneg_advertised = 0x400;
  sideband[0x2000004C] = 0x20030000;
  EXPECT_EQ(tarvo_setup_kx4_T106em(hw()), TARVO_SUCCESS);
  EXPECT_EQ(sideband[0x2000004C], 0x40030700u);
  // The register still holds the previous result 0x40030700. Adding 10 Gb/s must drop bits 30 and
  // 16 and set 31 and 29, so settings of the earlier speed do not linger.
  hw()->phy.autoneg_advertised = 0x480;
  EXPECT_EQ(tarvo_setup_kx4_T106em(hw()), TARVO_SUCCESS);
  EXPECT_EQ(sideband[0x2000004C], 0xA0020700u);
  uint32_t speed = 0;
  bool autoneg = false;
  EXPECT_EQ(tarvo_get_link_capabilities_T106em(hw(), &speed, &autoneg), TARVO_SUCCESS);
  // The sum of three speeds: 0x400, 0x80 and 0x20.
  EXPECT_EQ(speed, 0x4A0u);
  EXPECT_TRUE(autoneg);
  EXPECT_EQ(tarvo_get_supported_physical_layer_T106em(hw()), 0x280u);

  // Internal link: 0x400 refused after the read, before any write.
  sideband_writes.clear();
  const uint32_t bad = 0x400;
  EXPECT_EQ(tarvo_setup_internal_link_speed_T106em(hw(), &bad), TARVO_ERR_LINK_SETUP);
  EXPECT_TRUE(sideband_writes.empty());
  // Starts with bit 29 and the whole speed field set; the first write must reduce this to 0x400,
  // which fixes the speed at 10 Gb/s.
  sideband[0x420C] = 0x20000700;
  // All ones show which bits are cleared: 0xFFFE7FBF lacks bits 16, 15 and 6 and nothing else.
  sideband[0x4634] = 0xFFFFFFFF;
  const uint32_t ten = 0x80;
  EXPECT_EQ(tarvo_setup_internal_link_speed_T106em(hw(), &ten), TARVO_SUCCESS);
  std::vector<uint32_t> targets;
  for (auto& write : sideband_writes) targets.push_back(write.first);
  // The link register is written first to fix the speed and again at the end, with bit 31 added,
  // once the four registers between them are in place. Keep this order when adding a write.
  EXPECT_THAT(targets, ElementsAre(0x420Cu, 0x4B00u, 0x4634u, 0x4638u, 0x5520u, 0x420Cu));
  EXPECT_EQ(sideband_writes[0].second, 0x400u);
  EXPECT_EQ(sideband[0x4634], 0xFFFE7FBFu);
  EXPECT_EQ(sideband[0x5520], 0x8000000Eu);
  EXPECT_EQ(sideband[0x420C], 0x80000400u);

  // Backplane PHY registers answer "not implemented" without touching the MDIO bus.
  ASSERT_EQ(tarvo_init_phy_ops_T106em(hw()), TARVO_SUCCESS);
  uint16_t value = 0;
  ClearAccesses();
  EXPECT_EQ(tarvo_read_phy_reg(hw(), 1, 1, &value), TARVO_NOT_IMPLEMENTED);
  EXPECT_EQ(Reads(reg::kMsca), 0);
}

TEST_F(T106emTest, ResetUsesTheLinkResetUnlessAllowedOtherwise) {
  ASSERT_EQ(tarvo_reset_hw_T106em(hw()), TARVO_SUCCESS);
  // Bit 26 must be absent from every write of the reset, not just from the last one, which carries
  // the link reset in bit 3.
  for (uint32_t value : WritesTo(reg::kCtrl)) EXPECT_EQ(value & 0x04000000, 0u);
  EXPECT_EQ(WritesTo(reg::kCtrl).back() & 0x8, 0x8u);
  EXPECT_EQ(hw()->mac.num_rar, 128u);
  // The reset bit now stays set, so the polling runs out and the error is returned.
  regs().SetFault(reg::kCtrl, sim::RegisterFault::kStuckBusy);
  EXPECT_EQ(tarvo_reset_hw_T106em(hw()), TARVO_ERR_RESET_FAILED);
  EXPECT_TRUE(hwqtest::Printed("tarvo_reset_hw_T106em: Reset polling failed to complete.\n"));
}

class T106emCopperTest : public T106emTest {
 protected:
  // Sets the PHY type, media and address by hand instead of identifying the PHY, so each copper
  // test starts with a known external PHY.
  void SetUp() override {
    T106emTest::SetUp();
    Init(0x15AD);
    hw()->phy.type = tarvo_phy_ext_10gbase_t;
    hw()->phy.media_type = tarvo_media_copper;
    hw()->phy.mdio_addr = 0;
  }
  // Sets a PHY register directly in the model, by device number (MMD) and register, as the PHY
  // itself would change it.
  void Phy(unsigned mmd, unsigned reg, uint16_t value) { phy.Poke(mmd, reg, value); }
};

TEST_F(T106emCopperTest, AlarmsAndOverTemperature) {
  // Starts true to prove that a call without alarms clears it.
  bool lsc = true;
  EXPECT_EQ(tarvo_get_ext_phy_alarm_status_T106EM(hw(), &lsc), TARVO_SUCCESS);
  EXPECT_FALSE(lsc);
  Phy(0x1E, 0xFC00, 1);
  Phy(0x1E, 0xFC01, 0x1000);
  Phy(0x07, 0xFC00, 0x200);
  // With this fourth bit set the link change is reported. The chip-wide bit in 0xFC00 stays set
  // for the step below, so only the temperature bit has to be added there.
  Phy(0x07, 0xCC01, 1);
  EXPECT_EQ(tarvo_get_ext_phy_alarm_status_T106EM(hw(), &lsc), TARVO_SUCCESS);
  EXPECT_TRUE(lsc);
  Phy(0x1E, 0xCC00, 0x4000);
  EXPECT_EQ(tarvo_get_ext_phy_alarm_status_T106EM(hw(), &lsc), TARVO_ERR_OVERTEMP);
  // The power-down bit, bit 11 of register 0, is set by the alarm check itself; the caller does
  // not have to stop the PHY.
  EXPECT_EQ(phy.Peek(0x1E, 0) & 0x800, 0x800) << "powered down";

  ASSERT_EQ(tarvo_enable_ext_phy_alarms_T106em(hw()), TARVO_SUCCESS);
  EXPECT_EQ(phy.Peek(0x07, 0xD401) & 1, 1);
  EXPECT_EQ(phy.Peek(0x1E, 0xD400), 0x4000);
  EXPECT_EQ(phy.Peek(0x1E, 0xFF01), 0x1004);
  EXPECT_EQ(phy.Peek(0x1E, 0xFF00) & 1, 1);
}

TEST_F(T106emCopperTest, InternalLinkFollowsTheNegotiatedRate) {
  // Link down: nothing on the sideband.
  EXPECT_EQ(tarvo_setup_internal_phy_T106EM(hw()), TARVO_SUCCESS);
  EXPECT_TRUE(sideband_writes.empty());
  Phy(0x07, 0x0001, 0x4);
  // The link is up now, but 6 is not a rate and duplex the internal link can follow, so the call
  // fails before the sideband is touched.
  Phy(0x07, 0xC800, 6);
  EXPECT_EQ(tarvo_setup_internal_phy_T106EM(hw()), TARVO_ERR_INVALID_LINK_SETTINGS);
  EXPECT_TRUE(sideband_writes.empty());
  // 5 means 1 Gb/s, and the first sideband write carries its speed field 0x200.
  Phy(0x07, 0xC800, 5);
  EXPECT_EQ(tarvo_setup_internal_phy_T106EM(hw()), TARVO_SUCCESS);
  ASSERT_FALSE(sideband_writes.empty());
  EXPECT_EQ(sideband_writes.front().second & 0x700, 0x200u);
  // Only copper media is accepted, although the PHY type is unchanged.
  hw()->phy.media_type = tarvo_media_backplane;
  EXPECT_EQ(tarvo_setup_internal_phy_T106EM(hw()), TARVO_ERR_CONFIG);
}

TEST_F(T106emCopperTest, LowPowerSpeedAndLeds) {
  // Port 1 with bit 8 of word 0x38 and no 1 Gb/s low-power speed: 0 (the PHY is powered down).
  hw()->bus.lan_id = 1;
  hw()->eeprom.ctrl_word_3 = 0x100;
  uint32_t speed = 1;
  EXPECT_EQ(tarvo_get_low_power_speed_T106em(hw(), &speed), TARVO_SUCCESS);
  EXPECT_EQ(speed, 0u);
  // The same control word on port 0: the bit concerns the second port only, so a speed is chosen,
  // 10 Gb/s by default.
  hw()->bus.lan_id = 0;
  EXPECT_EQ(tarvo_get_low_power_speed_T106em(hw(), &speed), TARVO_SUCCESS);
  EXPECT_EQ(speed, 0x80u);
  // Once the partner offers 1 Gb/s, that lower speed is preferred to 10 Gb/s.
  Phy(0x07, 0xE820, 0x8000);
  EXPECT_EQ(tarvo_get_low_power_speed_T106em(hw(), &speed), TARVO_SUCCESS);
  EXPECT_EQ(speed, 0x20u);

  phy.ClearWrites();
  // LEDs are numbered 0 to 2; 3 is refused before anything goes over MDIO.
  EXPECT_EQ(tarvo_led_on_t_T106em(hw(), 3), TARVO_ERR_PARAM);
  EXPECT_TRUE(phy.Writes().empty());
  EXPECT_EQ(tarvo_led_on_t_T106em(hw(), 2), TARVO_SUCCESS);
  // Each LED has its own register, so LED 2 is 0xC430 + 2, and bit 8 turns it on.
  EXPECT_EQ(phy.Peek(0x1E, 0xC432), 0x100);
  EXPECT_EQ(tarvo_led_off_t_T106em(hw(), 2), TARVO_SUCCESS);
  EXPECT_EQ(phy.Peek(0x1E, 0xC432), 0);

  // Fix-up after reset: bit 15 of 0xC479 cleared only when 0xCC02 bits 0-1 are set.
  Phy(0x1E, 0xC479, 0x8001);
  EXPECT_EQ(tarvo_check_ext_phy_state_T106em(hw()), TARVO_SUCCESS);
  EXPECT_EQ(phy.Peek(0x1E, 0xC479), 0x8001);
  // One of the two bits is enough to trigger the fix-up.
  Phy(0x01, 0xCC02, 0x2);
  EXPECT_EQ(tarvo_check_ext_phy_state_T106em(hw()), TARVO_SUCCESS);
  EXPECT_EQ(phy.Peek(0x1E, 0xC479), 0x0001);
}

}  // namespace
}  // namespace tenge
