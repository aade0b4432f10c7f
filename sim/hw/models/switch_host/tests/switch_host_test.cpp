// The switch host-interface model as software reaches it, built here without a machine: the
// PF's gating and marker registers, the VF's queue probe and reset, queue enables that drop
// after a number of reads (or never), the device reset, the mailbox memory the PF's VF window
// and the VF's window share, the switch manager's handshake and answers, the SPI engine over
// the serial part, and the PCIe words of configuration space. Word indices and bits are the
// device's, written out here.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "sim/hw/models/switch_host.h"

namespace {

uint64_t g_now_us = 0;

class SwitchModel : public ::testing::Test {
 protected:
  void Build(const std::string& flash = "winbond") {
    card_ = std::make_unique<sim::SwitchHostCard>(flash, [] { return g_now_us; });
    sim::SwitchHostFunction::Settings pf;
    pf.mac = {0x00, 0x1B, 0x21, 0xAA, 0xBB, 0xCC};
    pf_ = std::make_unique<sim::SwitchHostFunction>(*card_, pf, [] { return g_now_us; });
    sim::SwitchHostFunction::Settings vf;
    vf.pf = false;
    vf.global_access = false;
    vf.vf_index = 3;
    vf.vf_queues = 2;
    vf.mac = {0x02, 0, 0, 0, 1, 5};
    vf_ = std::make_unique<sim::SwitchHostFunction>(*card_, vf, [] { return g_now_us; });
  }
  void SetUp() override { Build(); }
  uint32_t Read(sim::SwitchHostFunction& f, uint32_t index) {
    return static_cast<uint32_t>(f.Registers().Read(uint64_t{index} * 4, 4));
  }
  void Write(sim::SwitchHostFunction& f, uint32_t index, uint32_t value) {
    f.Registers().Write(uint64_t{index} * 4, 4, value);
  }
  // The SPI engine: header, control word, received data.
  uint32_t Spi(uint32_t header, uint32_t control, uint32_t tx = 0) {
    sim::RegisterFile& g = card_->Global();
    g.Write(0xC26 * 4, 4, tx);
    g.Write(0xC28 * 4, 4, header);
    g.Write(0xC29 * 4, 4, control);
    return static_cast<uint32_t>(g.Read(0xC27 * 4, 4));
  }

  std::unique_ptr<sim::SwitchHostCard> card_;
  std::unique_ptr<sim::SwitchHostFunction> pf_, vf_;
};

TEST_F(SwitchModel, PfGatingAndMarkers) {
  EXPECT_EQ(Read(*pf_, 0) & 0x4, 0x4u);
  Write(*pf_, 0, 0);
  EXPECT_EQ(Read(*pf_, 0) & 0x4, 0x4u) << "read-only";
  EXPECT_EQ(Read(*pf_, 0x29), 0x001B21FFu);
  EXPECT_EQ(Read(*pf_, 0x28), 0xFFAABBCCu);
  pf_->SetMacMarkers(false);
  EXPECT_EQ(Read(*pf_, 0x29) & 0xFF, 0u);
  EXPECT_EQ(Read(*pf_, 0x20C4) & 0x2000, 0x2000u);
  EXPECT_EQ(Read(*pf_, 0x13000) & 0x100, 0x100u);
}

TEST_F(SwitchModel, DeviceResetCompletesUnlessStuck) {
  Write(*pf_, 0x20C3, 0x20002000);
  EXPECT_EQ(Read(*pf_, 0x20C3) & 0x20000000, 0u);
  EXPECT_EQ(Read(*pf_, 0x13000) & 0x100, 0x100u);
  pf_->SetResetStuck(true);
  Write(*pf_, 0x20C3, 0x20000000);
  EXPECT_EQ(Read(*pf_, 0x13000) & 0x100, 0u);
  pf_->SetTransfersActive(true);
  EXPECT_EQ(Read(*pf_, 0x20C3) & 0x88, 0x88u);
}

TEST_F(SwitchModel, VfQueueProbeAndReset) {
  EXPECT_NE(Read(*vf_, 0x800C), Read(*vf_, 0x800C + 64));
  EXPECT_EQ(Read(*vf_, 0x800C + 64 * 2), 0xFFFFFFFFu) << "not the VF's queue";
  EXPECT_EQ(Read(*vf_, 0x8007 + 64 * 2), 0xFFFFFFFFu);
  EXPECT_EQ(Read(*vf_, 0x8001), 0xFF020000u);
  EXPECT_EQ(Read(*vf_, 0x8000), 0x00010500u);
  Write(*vf_, 0, 8);
  Write(*vf_, 0, 0);
  EXPECT_EQ(Read(*vf_, 0) & 8, 0u);
  vf_->SetResetStuck(true);
  EXPECT_EQ(Read(*vf_, 0) & 8, 8u);
}

TEST_F(SwitchModel, QueueEnablesDropAfterReadsOrNever) {
  Write(*pf_, 0x8006 + 64 * 4, 0x4000);
  pf_->SetQueueStopReads(2);
  Write(*pf_, 0x8006 + 64 * 4, 0);
  EXPECT_EQ(Read(*pf_, 0x8006 + 64 * 4) & 0x4000, 0x4000u);
  EXPECT_EQ(Read(*pf_, 0x8006 + 64 * 4) & 0x4000, 0x4000u);
  EXPECT_EQ(Read(*pf_, 0x8006 + 64 * 4) & 0x4000, 0u);
  pf_->SetQueueStuck(5, true);
  Write(*pf_, 0x4006 + 64 * 5, 1);
  Write(*pf_, 0x4006 + 64 * 5, 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Read(*pf_, 0x4006 + 64 * 5) & 1, 1u);
}

TEST_F(SwitchModel, MailboxMemoryIsSharedByThePfAndTheVf) {
  Write(*pf_, 0x18000 + 16 * 3 + 2, 0x11223344);  // the PF's half of VF 3's mailbox
  EXPECT_EQ(Read(*vf_, 0x22), 0x11223344u);
  Write(*vf_, 0x28, 0x55667788);  // the VF's header word
  EXPECT_EQ(Read(*pf_, 0x18000 + 16 * 3 + 8), 0x55667788u);
  EXPECT_EQ(Read(*pf_, 0x18000 + 8), 0u) << "VF 0's mailbox is another";
}

constexpr uint32_t Sm(uint32_t tail, uint32_t version, uint32_t head, uint32_t error = 0) {
  return tail | version << 12 | head << 16 | error << 28;
}
constexpr uint32_t Tlv(uint32_t id, uint32_t flags, uint32_t length) {
  return id | flags << 16 | length << 20;
}

TEST_F(SwitchModel, SwitchManagerHandshakeAndMapAnswer) {
  Write(*pf_, 0x18600, Sm(1, 0, 1));  // connect
  EXPECT_EQ(Read(*pf_, 0x18400), Sm(1, 0, 1));
  Write(*pf_, 0x18600, Sm(1, 1, 1));  // version 1: the manager opens
  EXPECT_EQ(Read(*pf_, 0x18400), Sm(1, 1, 1));
  // A map request in the PF's half, then its header.
  Write(*pf_, 0x18601, Tlv(0x100, 1, 0));
  Write(*pf_, 0x18600, Sm(2, 1, 1));
  EXPECT_EQ(Read(*pf_, 0x18400), Sm(4, 1, 2)) << "three words answered, one read";
  EXPECT_EQ(Read(*pf_, 0x18401), Tlv(0x100, 1, 8));
  EXPECT_EQ(Read(*pf_, 0x18402), Tlv(1, 0, 4));
  EXPECT_EQ(Read(*pf_, 0x18403), 0xFF007000u);
  // An xcast request is answered with an error record of status 0.
  Write(*pf_, 0x18602, Tlv(1, 1, 8));
  Write(*pf_, 0x18603, Tlv(2, 0, 4));
  Write(*pf_, 0x18604, 2u << 16 | 0x7001);
  Write(*pf_, 0x18600, Sm(5, 1, 4));
  EXPECT_EQ(Read(*pf_, 0x18400), Sm(13, 1, 5));
  EXPECT_EQ(Read(*pf_, 0x18404), Tlv(1, 1, 32));
  const auto received = pf_->Manager()->Received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1].words,
            (std::vector<uint32_t>{Tlv(1, 1, 8), Tlv(2, 0, 4), 2u << 16 | 0x7001}));
  // PVID and a scripted header.
  pf_->Manager()->SendPvid(0x7005, 100);
  EXPECT_EQ(Read(*pf_, 0x18400) & 0xFFF, 16u);
  EXPECT_EQ(Read(*pf_, 0x1840F), 100u << 16 | 0x7005);
  pf_->Manager()->ScriptHeader(Sm(1, 2, 1));
  Write(*pf_, 0x18600, Sm(5, 1, 16));
  EXPECT_EQ(Read(*pf_, 0x18400), Sm(1, 2, 1));
  // An error from the PF starts the manager over.
  Write(*pf_, 0x18600, Sm(5, 0, 16, 1));
  EXPECT_EQ(Read(*pf_, 0x18400), Sm(1, 0, 1));
}

// The PF writing its header while the manager sends on its own (a PVID from the switch): both
// sides finish, and the ring's transmit index counts every word sent, three per PVID, from 1
// through 511 and round again.
TEST_F(SwitchModel, SwitchManagerSendsWhileThePfWritesItsHeader) {
  Write(*pf_, 0x18600, Sm(1, 0, 1));  // connect
  Write(*pf_, 0x18600, Sm(1, 1, 1));  // version 1
  constexpr int kPvids = 200;
  std::thread manager([this] {
    for (int i = 0; i < kPvids; ++i) pf_->Manager()->SendPvid(0x7005, 100);
  });
  for (int i = 0; i < kPvids; ++i) Write(*pf_, 0x18600, Sm(1, 1, 1));
  manager.join();
  Write(*pf_, 0x18600, Sm(1, 1, 1));
  EXPECT_EQ(Read(*pf_, 0x18400) & 0xFFF, (3u * kPvids) % 511 + 1);
}

TEST_F(SwitchModel, SpiEngineIdentifiesAndReadsThePart) {
  card_->Flash()->Load(0x100, {0xDE, 0xAD, 0xBE, 0xEF});
  // JEDEC: one-byte header 0x9F, four bytes shifted, chip select released.
  EXPECT_EQ(Spi(0x9F, 0x400 | 0x8000 | 0x4000 | 0x2000 | 0x800), 0xEF4016FFu);
  // A single four-byte read: address header, shift, end.
  EXPECT_EQ(Spi(0x03000100, 0x400 | 0x4000 | 0x2000 | 0x800), 0xDEADBEEFu);
  // Two bytes.
  EXPECT_EQ(Spi(0x03000102, 0x400 | 0x40000 | 0x4000 | 0x2000 | 0x800), 0xBEEFu);
  // Without the interface enabled nothing happens.
  EXPECT_EQ(Spi(0x03000100, 0x4000 | 0x2000 | 0x800), 0xBEEFu);
  card_->SetJedecOverride(0);
  EXPECT_EQ(Spi(0x9F, 0x400 | 0x8000 | 0x4000 | 0x2000 | 0x800), 0u);
  card_->SetSpiStuck(true);
  EXPECT_EQ(card_->Global().Read(0xC29 * 4, 4) & 0x200000, 0x200000u);
}

TEST_F(SwitchModel, SpiEngineProgramsInStreamedChunks) {
  Spi(0x06, 0x400 | 0x8000 | 0x4000 | 0x800);  // write enable
  // Page program at 0x200: header once, then two chunks of 4 and 2 bytes, then chip select off.
  card_->Global().Write(0xC28 * 4, 4, 0x02000200);
  Spi(0x02000200, 0x400 | 0x800 | 0x2000, 0x11223344);
  card_->Global().Write(0xC26 * 4, 4, 0x5566);
  card_->Global().Write(0xC29 * 4, 4, 0x400 | (2u << 19) | 0x2000);
  card_->Global().Write(0xC29 * 4, 4, 0x400 | 0x4000);
  g_now_us += 10000;
  const std::vector<uint8_t> bytes = card_->Flash()->Contents();
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 0x200, bytes.begin() + 0x206),
            (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
}

TEST_F(SwitchModel, ConfigurationWords) {
  EXPECT_EQ(pf_->ConfigRead(0x80) >> 16, 0x83u) << "link status: 8 GT/s, 8 lanes";
  EXPECT_EQ(pf_->ConfigRead(0x7C) & 0x3FF, 0x83u);
  EXPECT_EQ(pf_->ConfigRead(0x190) & 0x10, 0x10u) << "ARI";
  EXPECT_EQ(vf_->ConfigRead(0x190), 0u);
  EXPECT_EQ(pf_->ConfigRead(0xB0) >> 16, 0xFFu);
}

}  // namespace
