// The 10 GbE NIC model's link side as software reaches it: the link registers that settle after
// a restart and follow the partner, the module and the pins; the analog window with its bank
// register; the two-wire bus on the I2C control register; the bypass controller's lines; the
// copper PHY's loopback state. Offsets and bits are the controller's, written out here.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sim/hw/models/tenge_server.h"
#include "sim/machine/clock.h"
#include "sim/testing/hwq_driver_machine.h"
#include "sim/testing/machine_description.h"

namespace {

constexpr uint32_t kEsdpReg = 0x00020, kI2cCtlReg = 0x00028, kAutocReg = 0x042A0;
constexpr uint32_t kLinksReg = 0x042A4, kAnlp1Reg = 0x042B0, kMacCtl0Reg = 0x04240;
constexpr uint32_t kCoreCtlReg = 0x14F00;

simtest::MachineDescription LinkDescription(uint16_t device, const std::string& partner) {
  simtest::MachineDescription d = simtest::hwqdrv::TestDescription();
  auto& f = d.Pci("00:05.0")
                .Vendor(0x8086)
                .Device(device)
                .Class(0x020000)
                .Bar(0, "mem64 512K registers")
                .Model("tenge-server")
                .Set("mac_address", "02-00-4F-A3-00-00");
  if (!partner.empty()) f.Set("link_partner", partner);
  return d;
}

class TengeLinkModel : public ::testing::Test {
 protected:
  void Use(uint16_t device, const std::string& partner = "") {
    m_ = std::make_unique<simtest::hwqdrv::TestMachine>(
        "tl" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()),
        LinkDescription(device, partner));
    sim::TengeNicModels* models = sim::FindTengeNicModels(m_->machine());
    ASSERT_NE(models, nullptr);
    ASSERT_TRUE(models->Attach());
    f_ = models->Find(sim::PciLocation{0, 0, 5, 0});
    ASSERT_NE(f_, nullptr);
  }
  uint32_t Read(uint32_t offset) { return static_cast<uint32_t>(f_->Registers().Read(offset, 4)); }
  void Write(uint32_t offset, uint32_t value) { f_->Registers().Write(offset, 4, value); }
  void Wait(uint64_t us) { m_->machine().Get<sim::Clock>().AdvanceMicroseconds(us); }

  std::unique_ptr<simtest::hwqdrv::TestMachine> m_;
  sim::TengeFunction* f_ = nullptr;
};

TEST_F(TengeLinkModel, FiberLinkSettlesAfterARestartAndFollowsModulePartnerAndPins) {
  Use(0x10FB);
  Write(kAutocReg, 0x6000);  // SFI 10 Gb/s (the serial select loads SFI)
  EXPECT_EQ(Read(kLinksReg), 0u) << "restarting";
  EXPECT_EQ(Read(kAnlp1Reg) & 0xF0000, 0u);
  Wait(2000);
  EXPECT_NE(Read(kAnlp1Reg) & 0xF0000, 0u) << "the state machine moved";
  Wait(20000);
  EXPECT_EQ(Read(kLinksReg), 0x70000000u) << "up at 10 Gb/s";
  Write(kEsdpReg, 0x8);  // laser off
  EXPECT_EQ(Read(kLinksReg), 0u);
  Write(kEsdpReg, 0x2000);  // rate select low while the link mode wants 10 Gb/s
  EXPECT_EQ(Read(kLinksReg), 0u);
  Write(kEsdpReg, 0x2020);
  EXPECT_EQ(Read(kLinksReg), 0x70000000u);
  Write(kAutocReg, 0x4000);  // 1 Gb/s: the module and the partner offer it; the pins do not
  Wait(20000);
  EXPECT_EQ(Read(kLinksReg), 0u);
  Write(kEsdpReg, 0x2000);
  EXPECT_EQ(Read(kLinksReg), 0x60000000u);
  EXPECT_EQ(Read(0x0420C) & 0x10000, 0x10000u) << "1 Gb/s autonegotiation complete";
  f_->Module().SetPlugged(false);
  EXPECT_EQ(Read(kLinksReg), 0u);
  // MAC loopback gives link whatever the partner.
  Write(kMacCtl0Reg, 0x8000);
  EXPECT_EQ(Read(kLinksReg), 0x60000000u);
}

TEST_F(TengeLinkModel, BackplaneAutonegotiationWithThePartnersSpeeds) {
  Use(0x10F8, "1g");
  Write(kAutocReg, 0xC001C280);
  Wait(20000);
  EXPECT_EQ(Read(kLinksReg), 0xE0000000u) << "complete, up at 1 Gb/s";
  EXPECT_EQ(Read(kAnlp1Reg) & 0xC00, 0x400u) << "the partner's symmetric pause";
  EXPECT_EQ(Read(0x04324) & 0x40, 0x40u);
  Write(kAutocReg, 0x8001C280);  // KX not advertised: no common speed
  Wait(20000);
  EXPECT_EQ(Read(kLinksReg), 0x80000000u);
  f_->SetLinkPartner(sim::TengeLinkPartner{.present = false});
  EXPECT_EQ(Read(kLinksReg), 0u);
}

TEST_F(TengeLinkModel, AnalogWindowBanksAndRecordsWrites) {
  Use(0x10FB);
  Write(kCoreCtlReg, 0x0104);  // bank 4
  Write(kCoreCtlReg, 0x8602);
  Write(kCoreCtlReg, 0x0107);
  Write(kCoreCtlReg, 0x8640);
  Write(kCoreCtlReg, 0x0104);
  Write(kCoreCtlReg, 0x18600);  // read register 0x86 of bank 4
  EXPECT_EQ(Read(kCoreCtlReg) & 0xFF, 0x02u);
  EXPECT_EQ(f_->Analog(7, 0x86), 0x40);
  EXPECT_EQ(f_->AnalogWrites(),
            (std::vector<std::pair<uint8_t, uint8_t>>{
                {0x01, 0x04}, {0x86, 0x02}, {0x01, 0x07}, {0x86, 0x40}, {0x01, 0x04}}));
  // A value the transceiver holds reads back in its bank and is not a recorded write.
  f_->SetAnalog(7, 0x03, 0x40);
  Write(kCoreCtlReg, 0x0107);
  Write(kCoreCtlReg, 0x10300);
  EXPECT_EQ(Read(kCoreCtlReg) & 0xFF, 0x40u);
  EXPECT_EQ(f_->Analog(4, 0x03), 0x00);
  EXPECT_EQ(f_->AnalogWrites().size(), 6u);
}

TEST_F(TengeLinkModel, ModuleIdentifierOverTheTwoWireBusLines) {
  Use(0x10FB);
  // Clock and data bits: clock in 0x1, out 0x2, data in 0x4, out 0x8 (open drain).
  uint32_t bits = 0;
  auto line = [&](bool scl, bool sda) { Write(kI2cCtlReg, (scl ? 0x2 : 0) | (sda ? 0x8 : 0)); };
  auto send = [&](uint8_t byte) {
    for (int i = 7; i >= 0; --i) {
      const bool bit = ((byte >> i) & 1) != 0;
      line(false, bit);
      line(true, bit);
      line(false, bit);
    }
    line(false, true);
    line(true, true);
    bits = Read(kI2cCtlReg);
    line(false, true);
    return (bits & 0x4) == 0;  // acknowledged
  };
  line(true, true);
  line(true, false);  // start
  EXPECT_TRUE(send(0xA0));
  EXPECT_TRUE(send(0x00));
  line(false, true);
  line(true, true);
  line(true, false);  // repeated start
  EXPECT_TRUE(send(0xA1));
  uint8_t value = 0;
  for (int i = 0; i < 8; ++i) {
    line(false, true);
    line(true, true);
    value = static_cast<uint8_t>(value << 1 | ((Read(kI2cCtlReg) & 0x4) != 0 ? 1 : 0));
  }
  EXPECT_EQ(value, 0x03) << "an SFP module";
  EXPECT_EQ(Read(kI2cCtlReg) & 0x1, 0x1u) << "the clock reads high";
}

TEST_F(TengeLinkModel, BypassLinesAndCopperLoopbackState) {
  Use(0x155D);
  ASSERT_NE(f_->Bypass(), nullptr);
  f_->Bypass()->SetPageWord(1, 0x40000000 | 0x3FFFFFF);
  // Frame start: data falls with the clock high; then 32 bits of command 0x40000000.
  Write(kEsdpReg, 0x81);
  Write(kEsdpReg, 0x80);
  uint32_t answer = 0;
  for (int i = 31; i >= 0; --i) {
    const uint32_t bit = i == 30 ? 1 : 0;
    Write(kEsdpReg, bit);
    Write(kEsdpReg, bit | 0x80);
    Write(kEsdpReg, bit);
    answer = answer << 1 | ((Read(kEsdpReg) & 0x40) != 0 ? 1 : 0);
  }
  Write(kEsdpReg, 0x80);
  Write(kEsdpReg, 0x81);
  EXPECT_EQ(answer & 0x3FFFFFFF, 0x3FFFFFFu);
  EXPECT_EQ(f_->Bypass()->Commands(), std::vector<uint32_t>{0x40000000u});

  Use(0x1528);
  EXPECT_EQ(f_->Phy().Peek(7, 0xC810) >> 9 & 0x1F, 2);
  f_->Phy().Poke(1, 0xE400, 0x8000);
  // The state follows an MDIO write (address cycle, then the write of 1.0xE400).
  Write(0x04260, 0x8000);
  Write(0x0425C, 0x40000000 | 0u << 21 | 1u << 16 | 0xE400);
  (void)Read(0x0425C);
  (void)Read(0x0425C);
  Write(0x0425C, 0x40000000 | 1u << 26 | 0u << 21 | 1u << 16);
  (void)Read(0x0425C);
  (void)Read(0x0425C);
  EXPECT_EQ(f_->Phy().Peek(7, 0xC810) >> 9 & 0x1F, 4);
}

}  // namespace
