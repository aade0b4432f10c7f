// The 10 GbE NIC model's T101 generation as software reaches it: the NL PHY's module reads over
// MDIO, its link and fault registers, the copper PHY's autonegotiation status, LINKS in the
// T101's bits, the analog window at 0x04800, the reset fix-up word, and revision 0's complemented
// descriptors in the DMA engine. Offsets and bits are the controller's, written out here.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/hw/models/tenge_server.h"
#include "sim/hw/physmem.h"
#include "sim/machine/clock.h"
#include "sim/testing/hwq_driver_machine.h"
#include "sim/testing/machine_description.h"
#include "tenge_model_rig.h"

namespace tenge_t101_model {

constexpr uint32_t kCtrl = 0x00000, kMsca = 0x0425C, kMsrwd = 0x04260, kAutoc = 0x042A0;
constexpr uint32_t kLinks = 0x042A4, kMacCtl0 = 0x04240, kAnalog = 0x04800, kFixup = 0x110B0;
constexpr uint32_t kTdbal = 0x06000, kTdlen = 0x06008, kTdh = 0x06010, kTdt = 0x06018;
constexpr uint32_t kTxdctl = 0x06028, kRdbal = 0x01000, kRdlen = 0x01008, kRdt = 0x01018;
constexpr uint32_t kRxdctl = 0x01028, kRxctrl = 0x03000, kDmaTxCtl = 0x04A80;
constexpr uint64_t kRam = 0x200000;  // free memory of the test machine

// The rig's card with both functions at `revision`, `module` in the NL port's cage.
simtest::MachineDescription T101Description(uint16_t device, unsigned revision,
                                            const std::string& module) {
  simtest::MachineDescription d = TengeCardDescription(device);
  for (unsigned function = 0; function < 2; ++function) {
    auto& f = d.Pci("00:05." + std::to_string(function)).Set("revision", std::to_string(revision));
    if (!module.empty()) f.Set("sfp_module", module);
  }
  return d;
}

class TengeT101Model : public TengeModelRig {
 protected:
  void Use(uint16_t device, unsigned revision = 1, const std::string& module = "") {
    OpenMachine(
        ("t101" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()))
            .c_str(),
        T101Description(device, revision, module));
    f_ = f0_;
  }
  void Wait(uint64_t us) { m_->machine().Get<sim::Clock>().AdvanceMicroseconds(us); }
  sim::PhysicalMemory& Memory() { return m_->machine().Get<sim::PhysicalMemory>(); }

  // One MDIO cycle on port 0: operation 0 address, 1 write, 3 read; polled until it completes.
  void Mdio(unsigned op, unsigned mmd, uint16_t value) {
    Write(kMsca, value | mmd << 16 | op << 26 | 1u << 30);
    for (int i = 0; i < 10 && (Read(kMsca) & (1u << 30)) != 0; ++i) {
    }
  }
  uint16_t PhyRead(unsigned mmd, uint16_t reg) {
    Mdio(0, mmd, reg);
    Mdio(3, mmd, 0);
    return static_cast<uint16_t>(Read(kMsrwd) >> 16);
  }
  void PhyWrite(unsigned mmd, uint16_t reg, uint16_t value) {
    Mdio(0, mmd, reg);
    Write(kMsrwd, value);
    Mdio(1, mmd, 0);
  }

  sim::TengeFunction* f_ = nullptr;
};

TEST_F(TengeT101Model, TheNlPhyReadsTheModuleAndShowsLinkAndFault) {
  Use(0x10DB, 1, "short-reach");
  EXPECT_EQ(PhyRead(1, 2), 0x0342);
  EXPECT_EQ(PhyRead(1, 3), 0x9050);
  f_->Module().SetDiagByte(0x10, 0x77);
  struct Case {
    uint16_t command;
    uint8_t byte;
  };
  for (const Case& c : {Case{0xA000 | 0x100 | 0, 0x03}, Case{0xA000 | 0x100 | 3, 0x10},
                        Case{0xA200 | 0x100 | 0x10, 0x77}}) {
    PhyWrite(1, 0xC30A, c.command);
    EXPECT_EQ(PhyRead(1, 0xC30C), 3) << "busy";
    EXPECT_EQ(PhyRead(1, 0xC30C), 3) << "busy";
    EXPECT_EQ(PhyRead(1, 0xC30C), 1) << "done";
    EXPECT_EQ(PhyRead(1, 0xC30B), c.byte << 8) << std::hex << c.command;
  }
  // Link (with a partner, after the restart settles) and no fault.
  Write(kAutoc, 0x2000);
  Wait(20000);
  EXPECT_EQ(PhyRead(1, 0xC79F) & 1, 1);
  EXPECT_EQ(PhyRead(1, 0xC00C) & 1, 0);
  EXPECT_EQ(Read(kLinks), 0x60000000u) << "link, 10 Gb/s";
  // The module pulled: reads fail, a fault, no link.
  f_->Module().SetPlugged(false);
  PhyWrite(1, 0xC30A, 0xA100);
  PhyRead(1, 0xC30C);
  PhyRead(1, 0xC30C);
  EXPECT_EQ(PhyRead(1, 0xC30C), 2);
  EXPECT_EQ(PhyRead(1, 0xC00C) & 1, 1);
  EXPECT_EQ(PhyRead(1, 0xC79F) & 1, 0);
  EXPECT_EQ(Read(kLinks), 0u);
}

TEST_F(TengeT101Model, CopperAndBackplaneLinksInTheT101Bits) {
  Use(0x150B);
  EXPECT_EQ(PhyRead(7, 1) & 0x24, 0) << "restarting";
  Write(kAutoc, Read(kAutoc));
  Wait(20000);
  EXPECT_EQ(PhyRead(7, 1) & 0x24, 0x24);
  EXPECT_EQ(Read(kLinks), 0x60000000u);

  Use(0x10B6);
  EXPECT_EQ(Read(kAutoc), 0xC000C280u) << "KX4 and KX autonegotiation";
  EXPECT_EQ(PhyRead(1, 2), 0xFFFF) << "no PHY on a backplane port";
  sim::TengeLinkPartner partner;
  partner.speeds = 0x20;
  f_->SetLinkPartner(partner);
  Write(kAutoc, 0xC000C280);
  Wait(20000);
  EXPECT_EQ(Read(kLinks), 0xC0000000u) << "autonegotiated, link, 1 Gb/s (bit 29 clear)";
}

TEST_F(TengeT101Model, AnalogWindowAndTheFixupWordAfterAReset) {
  Use(0x10B6);
  Write(kAnalog, 0x2410);
  Write(kAnalog, 0x24 << 8 | 0x10000);
  EXPECT_EQ(Read(kAnalog) & 0xFF, 0x10u);
  EXPECT_EQ(f_->Analog(0, 0x24), 0x10);
  Write(kFixup, 0);
  Write(kCtrl, 1u << 26);
  for (int i = 0; i < 5; ++i) Read(kCtrl);
  EXPECT_EQ(Read(kFixup), 0x00240240u) << "bits 6, 9, 18 and 21 back";
}

// A transmit ring of one complemented legacy descriptor and a receive ring of two in MAC
// loopback: the packet comes back, the transmit descriptor is marked done complemented (bit 0
// cleared), the receive write-back is complemented with the address word kept.
TEST_F(TengeT101Model, RevisionZeroReadsAndWritesDescriptorsComplemented) {
  Use(0x10B6, 0);
  const uint64_t tx_ring = kRam, rx_ring = kRam + 0x100, tx_buffer = kRam + 0x1000,
                 rx_buffer = kRam + 0x2000;
  std::vector<uint8_t> frame(60);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7);
  ASSERT_TRUE(Memory().Write(tx_buffer, frame.data(), frame.size()));
  const uint32_t tx[4] = {~static_cast<uint32_t>(tx_buffer),
                          ~static_cast<uint32_t>(tx_buffer >> 32), ~(0x0B000000u | 60), ~0u};
  ASSERT_TRUE(Memory().Write(tx_ring, tx, 16));
  const uint32_t rx[8] = {~static_cast<uint32_t>(rx_buffer), ~0u, ~0u, ~0u,
                          ~static_cast<uint32_t>(rx_buffer), ~0u, ~0u, ~0u};
  ASSERT_TRUE(Memory().Write(rx_ring, rx, 32));

  Write(kMacCtl0, Read(kMacCtl0) | 0x8000);
  Write(kRdbal, static_cast<uint32_t>(rx_ring));
  Write(kRdlen, 32);
  Write(kRxdctl, 1u << 25);
  Write(kRdt, 1);
  Write(kRxctrl, 1);
  Write(kTdbal, static_cast<uint32_t>(tx_ring));
  Write(kTdlen, 32);
  Write(kTxdctl, 1u << 25);
  EXPECT_EQ(Read(kDmaTxCtl), 0u) << "the T101 has no transmit DMA switch";
  Write(kTdt, 1);
  EXPECT_EQ(Read(kTdh), 1u);

  uint32_t back[4] = {};
  ASSERT_TRUE(Memory().Read(tx_ring, back, 16));
  EXPECT_EQ(back[3], ~1u) << "done, complemented";
  EXPECT_EQ(back[2], ~(0x0B000000u | 60));

  ASSERT_TRUE(Memory().Read(rx_ring, back, 16));
  EXPECT_EQ(back[0], ~static_cast<uint32_t>(rx_buffer)) << "the address word stays complemented";
  EXPECT_EQ(back[1], ~0u);
  EXPECT_EQ(~back[2] & 0xFFFF, 60u) << "length";
  EXPECT_EQ(~back[3] & 0x3, 0x3u) << "done, end of packet";
  std::vector<uint8_t> received(60);
  ASSERT_TRUE(Memory().Read(rx_buffer, received.data(), received.size()));
  EXPECT_EQ(received, frame);
  EXPECT_EQ(f_->Dma().DmaFaults(), 0u);
}

TEST_F(TengeT101Model, LaterRevisionsKeepTrueFormDescriptors) {
  Use(0x10B6, 1);
  const uint64_t tx_ring = kRam, tx_buffer = kRam + 0x1000;
  const uint32_t tx[4] = {static_cast<uint32_t>(tx_buffer), 0, 0x0B000000u | 60, 0};
  ASSERT_TRUE(Memory().Write(tx_ring, tx, 16));
  Write(kTdbal, static_cast<uint32_t>(tx_ring));
  Write(kTdlen, 32);
  Write(kTxdctl, 1u << 25);
  Write(kTdt, 1);
  uint32_t back[4] = {};
  ASSERT_TRUE(Memory().Read(tx_ring, back, 16));
  EXPECT_EQ(back[3], 1u);
  EXPECT_EQ(f_->Dma().WirePackets().size(), 1u);
}

}  // namespace tenge_t101_model
