// SR-IOV of the gigabit NIC model: the function's SR-IOV control decodes the VF windows, a VF's
// reset and mailbox bits, the PF driver stand-in, and a VF's transmit that the PF's enables gate
// and the pools' receive addresses switch to another VF.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <vector>

#include "sim/hw/models/gigabit_server.h"
#include "sim/hw/models/gigabit_server_sriov.h"
#include "sim/testing/hwq_driver_machine.h"
#include "sim/testing/machine_description.h"

namespace {

// Registers and configuration offsets as the hardware names them.
constexpr uint16_t kSriovControl = 0x168, kNumVfs = 0x170, kVfBar0 = 0x184, kVfBar3 = 0x190;
constexpr uint32_t kVfCtrl = 0x0, kMailbox = 0xC40, kBuffer = 0x800;
constexpr uint32_t kVfu = 0x4, kPfu = 0x8, kPfsts = 0x10, kPfack = 0x20, kRstd = 0x80;
// VF BAR 0 starts here and Enable puts VF BAR 3 0x40000 above it. Four 16 KB register windows take
// 0x10000 bytes, so the two ranges do not meet.
constexpr uint64_t kWindows = 0xC8000000;
const sim::PciLocation kPf{0, 0, 6, 0};

// The VF BAR sizes fix the address arithmetic of the window checks: VF n's registers lie 0x4000 *
// n into the BAR 0 window, its MSI-X table 0x8000 * n into the BAR 3 window.
simtest::MachineDescription Description() {
  simtest::MachineDescription d = simtest::hwqdrv::TestDescription();
  d.Pci("00:06.0")
      .Vendor(0x8086)
      .Device(0x10C9)
      .Class(0x020000)
      .Bar(0, "mem32 128K registers")
      .Capabilities("pm, msi, pcie")
      .PcieType("endpoint")
      .ExtendedCapabilities("aer, dsn, sriov")
      .Set("sriov_total_vfs", "4")
      .Set("sriov_vf_offset", "0x80")
      .Set("sriov_vf_stride", "2")
      .Set("sriov_vf_device", "0x10CA")
      .Set("sriov_vf_bar0", "mem32 16K registers")
      .Set("sriov_vf_bar3", "mem32 32K msix")
      .Model("gigabit-server")
      .Set("mac_address", "02-00-4F-C7-00-00");
  return d;
}

class ModelSriov : public ::testing::Test {
 protected:
  // The running test's name becomes part of the machine's name, so each test of this fixture gets
  // its own. A constructor cannot hold a fatal assertion, hence EXPECT here and the null check on
  // sriov_ in the first test.
  ModelSriov()
      : m_("sriov" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()),
           Description()) {
    EXPECT_TRUE(sim::AttachDeviceModels(m_.machine()));
    sriov_ = sim::FindGigabitSriov(m_.machine(), kPf);
  }
  // Bases and VF count go in before the control write, because that write is what turns them into
  // decoded windows. 0x19 is VF Enable (bit 0), VF Memory Space Enable (bit 3) and ARI Capable
  // Hierarchy (bit 4).
  void Enable(unsigned count) {
    m_.bus().WriteConfig(kPf, kVfBar0, 4, static_cast<uint32_t>(kWindows));
    m_.bus().WriteConfig(kPf, kVfBar3, 4, static_cast<uint32_t>(kWindows + 0x40000));
    m_.bus().WriteConfig(kPf, kNumVfs, 4, count);
    m_.bus().WriteConfig(kPf, kSriovControl, 4, 0x19);
  }
  // Dereferences the VF without a check, so the tests call it only after Enable has covered n.
  sim::RegisterFile& Vf(unsigned n) { return sriov_->Vf(n)->Registers(); }
  sim::RegisterFile& Pf() { return sriov_->Function().Registers(); }

  simtest::hwqdrv::TestMachine m_;
  sim::GigabitSriov* sriov_ = nullptr;
};

TEST_F(ModelSriov, TheControlDecodesNumVfsWindowsAndGivesThemBack) {
  ASSERT_NE(sriov_, nullptr);
  EXPECT_EQ(sriov_->EnabledCount(), 0u);
  Enable(2);
  EXPECT_EQ(sriov_->EnabledCount(), 2u);
  EXPECT_EQ(m_.bus().ReadConfig(kPf, kSriovControl, 2), 0x19u);
  uint64_t base = 0;
  // One 16 KB step into the BAR 0 window is VF 1; two steps (0x8000) would be VF 2, which a count
  // of 2 leaves undecoded.
  EXPECT_EQ(m_.memory().FindMmio(kWindows + 0x4000, &base), &Vf(1));
  EXPECT_EQ(m_.memory().FindMmio(kWindows + 0x40000 + 0x8000, &base), &sriov_->Vf(1)->MsixTable());
  EXPECT_EQ(m_.memory().FindMmio(kWindows + 0x8000, &base), nullptr) << "no third VF";
  // 0x18 keeps bits 3 and 4 and drops only bit 0, so clearing VF Enable alone must remove the
  // windows and the functions from the bus.
  m_.bus().WriteConfig(kPf, kSriovControl, 4, 0x18);  // VF Enable off
  EXPECT_EQ(sriov_->EnabledCount(), 0u);
  EXPECT_EQ(m_.memory().FindMmio(kWindows, &base), nullptr);
  EXPECT_TRUE(m_.bus().VirtualFunctions(kPf).empty());
}

TEST_F(ModelSriov, AResetStopsTheQueuesAndIsReportedOnce) {
  Enable(1);
  // Sets the enable bit (bit 25) of the receive and the transmit queue first, so that the zeros
  // read after the reset prove the reset cleared them.
  Vf(0).Write(0x2828, 4, 0x2000000);
  Vf(0).Write(0x3828, 4, 0x2000000);
  Vf(0).Write(kVfCtrl, 4, 1u << 26);
  EXPECT_EQ(Vf(0).Read(kVfCtrl, 4) & (1u << 26), 0u) << "clears itself";
  EXPECT_EQ(Vf(0).Read(0x2828, 4) & 0x2000000, 0u);
  EXPECT_EQ(Vf(0).Read(0x3828, 4) & 0x2000000, 0u);
  EXPECT_EQ(Vf(0).Read(kMailbox, 4) & kRstd, kRstd);
  EXPECT_EQ(Vf(0).Read(kMailbox, 4) & kRstd, 0u) << "read to clear";
}

TEST_F(ModelSriov, ThePfDriverAcknowledgesAndAnswersOrStaysSilent) {
  Enable(2);
  sim::RegisterFile& vf = Vf(1);
  // Claims the shared buffer; the claim holds only if the bit reads back set with the PF's own bit
  // clear.
  vf.Write(kMailbox, 4, kVfu);
  EXPECT_EQ(vf.Read(kMailbox, 4) & (kVfu | kPfu), kVfu);
  vf.Write(kBuffer, 4, 0x00000007);
  vf.Write(kBuffer + 4, 4, 0xCAFEF00D);
  // The written value leaves out kVfu, so one write both releases the buffer and raises the
  // request. The answer is expected by the very next read, with no polling.
  vf.Write(kMailbox, 4, 0x1);  // REQ, giving the buffer up
  EXPECT_EQ(vf.Read(kMailbox, 4) & (kVfu | kPfsts | kPfack), kPfsts | kPfack);
  EXPECT_EQ(vf.Read(kMailbox, 4) & (kPfsts | kPfack), 0u) << "both clear when read";
  // The first word comes back with bits 31 and 29 added to the request's 7; the second word is
  // returned unchanged.
  EXPECT_EQ(vf.Read(kBuffer, 4), 0xA0000007u);
  EXPECT_EQ(vf.Read(kBuffer + 4, 4), 0xCAFEF00Du);
  ASSERT_EQ(sriov_->Messages().size(), 1u);
  EXPECT_EQ(sriov_->Messages()[0].first, 1u);

  // A reset request is answered with the pool's station address, once the PF has one.
  Pf().Write(0x5408, 4, 0xC7500002);  // entry 1: 02-00-50-C7-00-00
  // Bit 31 marks the entry valid. Pool bits start at 18 for pool 0, so bit 19 gives the address to
  // VF 1. The low 16 bits hold the last two address bytes, here zero.
  Pf().Write(0x540C, 4, 0x80000000u | 1u << 19);
  vf.Write(kBuffer, 4, 0x00000001);
  vf.Write(kMailbox, 4, 0x1);
  EXPECT_EQ(vf.Read(kBuffer, 4), 0x80000001u);
  EXPECT_EQ(vf.Read(kBuffer + 4, 4), 0xC7500002u) << "bytes 02 00 50 C7";
  EXPECT_EQ(vf.Read(kBuffer + 8, 4) & 0xFFFF, 0u);

  // The reset answer's status and acknowledge bits have not been read yet. The discarded mailbox
  // read clears them; without it the check for silence would see the old answer.
  sriov_->SetMailboxResponder(nullptr);
  (void)vf.Read(kMailbox, 4);
  vf.Write(kMailbox, 4, 0x1);
  EXPECT_EQ(vf.Read(kMailbox, 4) & (kPfsts | kPfack), 0u) << "a silent PF driver";
  sriov_->HoldMailbox(1, true);
  vf.Write(kMailbox, 4, kVfu);
  EXPECT_EQ(vf.Read(kMailbox, 4) & (kVfu | kPfu), kPfu) << "the PF holds the buffer";
}

TEST_F(ModelSriov, ATransmitNeedsThePfEnablesAndGoesToThePoolOfItsDestination) {
  Enable(2);
  // VF 1's pool owns 02-00-50-C7-00-00 (entry 1, pool bit 19).
  Pf().Write(0x5408, 4, 0xC7500002);
  Pf().Write(0x540C, 4, 0x80000000u | 1u << 19);
  // One 64-byte packet in VF 0's transmit ring, one empty receive buffer in VF 1's ring.
  sim::PhysicalMemory& memory = m_.memory();
  const uint64_t tx_ring = 0x100000, tx_buffer = 0x101000, rx_ring = 0x102000, rx_buffer = 0x103000;
  std::vector<uint8_t> packet(64);
  const uint8_t destination[6] = {0x02, 0x00, 0x50, 0xC7, 0x00, 0x00};
  memcpy(packet.data(), destination, 6);
  // Each remaining byte holds its own index, so a shifted or truncated copy would fail the
  // comparison with the received buffer.
  for (size_t i = 6; i < packet.size(); ++i) packet[i] = static_cast<uint8_t>(i);
  ASSERT_TRUE(memory.Write(tx_buffer, packet.data(), packet.size()));
  uint8_t tx[16] = {};
  const uint32_t command = 0x2B300000u | 64;  // advanced data, end of packet, status
  memcpy(tx, &tx_buffer, 8);
  memcpy(tx + 8, &command, 4);
  ASSERT_TRUE(memory.Write(tx_ring, tx, 16));
  uint8_t rx[16] = {};
  memcpy(rx, &rx_buffer, 8);
  ASSERT_TRUE(memory.Write(rx_ring, rx, 16));
  std::vector<uint8_t> zeros(256, 0);
  ASSERT_TRUE(memory.Write(rx_ring + 16, zeros.data(), zeros.size()));

  sim::RegisterFile& vf1 = Vf(1);
  vf1.Write(0x2800, 4, static_cast<uint32_t>(rx_ring));
  vf1.Write(0x2808, 4, 8 * 16);
  vf1.Write(0x280C, 4, 0x02000002);  // 2 KB buffers, advanced
  // Head 0 and tail 7 hand over seven descriptors, but only descriptor 0 has a buffer address; the
  // test sends a single packet.
  vf1.Write(0x2818, 4, 7);
  vf1.Write(0x2828, 4, 0x2000000);
  // The PF's receive unit goes on, then receive for VF 1 alone (bit 1).
  Pf().Write(0x100, 4, 0x2);
  Pf().Write(0xC8C, 4, 0x2);

  sim::RegisterFile& vf0 = Vf(0);
  vf0.Write(0x3800, 4, static_cast<uint32_t>(tx_ring));
  vf0.Write(0x3808, 4, 8 * 16);
  vf0.Write(0x3828, 4, 0x2000000);
  // The same tail value is written again after each PF change, so the test does not rely on a PF
  // write to start the transmit. The head at 0x3810 stays 0 until both the transmit unit and VF
  // 0's bit in 0xC90 are on.
  vf0.Write(0x3818, 4, 1);
  EXPECT_EQ(vf0.Read(0x3810, 4), 0u) << "the PF's transmit unit is off";
  Pf().Write(0x400, 4, 0x2);
  vf0.Write(0x3818, 4, 1);
  EXPECT_EQ(vf0.Read(0x3810, 4), 0u) << "VF 0 has no transmit enable";
  Pf().Write(0xC90, 4, 0x1);
  vf0.Write(0x3818, 4, 1);
  EXPECT_EQ(vf0.Read(0x3810, 4), 1u);

  std::vector<uint8_t> received(64);
  ASSERT_TRUE(memory.Read(rx_buffer, received.data(), received.size()));
  EXPECT_EQ(received, packet);
  EXPECT_EQ(vf1.Read(0x2810, 4), 1u);
  uint8_t written[16] = {};
  ASSERT_TRUE(memory.Read(rx_ring, written, 16));
  EXPECT_EQ(written[8] & 0x3, 0x3u) << "done, end of packet";
  // The write-back replaces the descriptor's second half; the packet length is the little-endian
  // 16-bit value at bytes 12 and 13.
  EXPECT_EQ(written[12] | written[13] << 8, 64);
  EXPECT_EQ(vf0.Read(0x0F14, 4), 1u);
  EXPECT_EQ(vf0.Read(0x0F34, 4), 64u);
  EXPECT_EQ(vf1.Read(0x0F10, 4), 1u);
  EXPECT_EQ(vf1.Read(0x0F18, 4), 64u);
  // A packet switched to another VF's pool must not also go out on the wire.
  EXPECT_TRUE(sriov_->WirePackets().empty());
}

TEST_F(ModelSriov, TwoFunctionsSendingToEachOtherAtOnceBothFinish) {
  // VF 0 and VF 1 each send to the other's pool from their own thread. A packet reaches the
  // receiver only after the sender's access has ended; delivered inside it, each thread would hold
  // its own function's registers while waiting for the other's.
  Enable(2);
  Pf().Write(0x5400, 4, 0xC7500002);  // entry 0: 02-00-50-C7-00-00, pool 0
  Pf().Write(0x5404, 4, 0x80000000u | 1u << 18);
  Pf().Write(0x5408, 4, 0xC7500102);  // entry 1: 02-01-50-C7-00-00, pool 1
  Pf().Write(0x540C, 4, 0x80000000u | 1u << 19);
  sim::PhysicalMemory& memory = m_.memory();
  constexpr unsigned kRing = 8;
  // Fills both rings of VF n and enables its queues. A failed ASSERT in here returns from the
  // lambda only, not from the test.
  auto setup = [&](unsigned n, const uint8_t peer_address[6]) {
    // Each VF works in its own 64 KB: VF 0 at 0x200000, VF 1 at 0x210000. The last receive buffer
    // ends at area + 0x8000, so the areas do not overlap.
    const uint64_t area = 0x200000 + 0x10000 * n;
    const uint64_t tx_ring = area, tx_buffer = area + 0x1000, rx_ring = area + 0x2000;
    std::vector<uint8_t> packet(60, 0);
    memcpy(packet.data(), peer_address, 6);
    ASSERT_TRUE(memory.Write(tx_buffer, packet.data(), packet.size()));
    // All transmit descriptors share one packet buffer, while each receive descriptor gets its own
    // 2 KB.
    for (unsigned d = 0; d < kRing; ++d) {
      uint8_t tx[16] = {};
      const uint32_t command = 0x2B300000u | 60;  // advanced data, end of packet, status
      memcpy(tx, &tx_buffer, 8);
      memcpy(tx + 8, &command, 4);
      ASSERT_TRUE(memory.Write(tx_ring + 16 * d, tx, 16));
      uint8_t rx[16] = {};
      const uint64_t rx_buffer = area + 0x4000 + 0x800 * d;
      memcpy(rx, &rx_buffer, 8);
      ASSERT_TRUE(memory.Write(rx_ring + 16 * d, rx, 16));
    }
    sim::RegisterFile& vf = Vf(n);
    vf.Write(0x2800, 4, static_cast<uint32_t>(rx_ring));
    vf.Write(0x2808, 4, kRing * 16);
    vf.Write(0x280C, 4, 0x02000002);  // 2 KB buffers, advanced
    // The tail stays one short of the ring size, since an equal head and tail mean an empty ring.
    // It is not moved again, so these seven buffers are all the receiver ever has.
    vf.Write(0x2818, 4, kRing - 1);
    vf.Write(0x2828, 4, 0x2000000);
    vf.Write(0x3800, 4, static_cast<uint32_t>(tx_ring));
    vf.Write(0x3808, 4, kRing * 16);
    vf.Write(0x3828, 4, 0x2000000);
  };
  const uint8_t pool0[6] = {0x02, 0x00, 0x50, 0xC7, 0x00, 0x00};
  const uint8_t pool1[6] = {0x02, 0x01, 0x50, 0xC7, 0x00, 0x00};
  setup(0, pool1);
  setup(1, pool0);
  Pf().Write(0x100, 4, 0x2);
  Pf().Write(0xC8C, 4, 0x3);
  Pf().Write(0x400, 4, 0x2);
  Pf().Write(0xC90, 4, 0x3);

  constexpr unsigned kRounds = 400;
  auto send = [this](unsigned n) {
    // Each write moves the tail by one descriptor and so offers one packet: 1, 2, ... 7, 0, 1. The
    // 400 rounds go through the eight descriptors 50 times without refilling them.
    for (unsigned i = 1; i <= kRounds; ++i) Vf(n).Write(0x3818, 4, i % kRing);
  };
  // The async policy forces real threads; a deferred task would run only when waited for, and the
  // two senders would never overlap.
  auto one = std::async(std::launch::async, send, 0u);
  auto two = std::async(std::launch::async, send, 1u);
  ASSERT_EQ(one.wait_for(std::chrono::seconds(120)), std::future_status::ready);
  ASSERT_EQ(two.wait_for(std::chrono::seconds(120)), std::future_status::ready);
  for (unsigned n = 0; n < 2; ++n) {
    EXPECT_EQ(Vf(n).Read(0x0F14, 4), kRounds) << "VF " << n << " sent each packet";
    // Seven free buffers take seven packets; the rest are counted as missed, none lost.
    EXPECT_EQ(Vf(n).Read(0x0F10, 4), kRing - 1) << "VF " << n;
    // With 7 received, 393 must be counted as missed. The receive counter is read a second time
    // here, so reading must not clear it.
    EXPECT_EQ(Vf(n).Read(0x0F10, 4) + sriov_->Vf(n)->MissedPackets(), kRounds) << "VF " << n;
  }
  EXPECT_TRUE(sriov_->WirePackets().empty());
}

}  // namespace
