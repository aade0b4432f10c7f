// The PCI-X 10 GbE NIC model as software reaches it: the card's EEPROM over the control
// register's Microwire lines, the live status and link retraining, the global reset, MDIO to the
// optics' vendor field, read-to-clear counters, the FIFO windows, MAC loopback through the two
// rings, the I/O window and configuration dword 0x39. Offsets and bits are the controller's,
// written out here.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/hw/models/pcix_tenge.h"
#include "sim/testing/hwq_driver_machine.h"
#include "sim/testing/machine_description.h"

namespace {

// Checks the model through register, I/O-window and configuration accesses on a test machine. Each
// test begins with Use, which builds the machine, attaches the models and sets f_, a pointer the
// other helpers depend on and that m_ keeps alive. Read and Write access the register file
// directly; ReadWord clocks EEPROM commands through Lines and Send, and Mdio runs address and read
// cycles. Tests call f_ itself for what no register offers, such as misaligning the lanes or
// counting resets.
constexpr uint32_t kCtrl = 0x0000, kStatus = 0x0010, kEecd = 0x0018, kIcr = 0x0080;
constexpr uint32_t kXpcss = 0x0720, kMdio = 0x0758, kMdioData = 0x0760;

// The address and device ID set here return as expected EEPROM words below, so they must change
// together.
simtest::MachineDescription PcixDescription(const std::string& link = "up") {
  simtest::MachineDescription d = simtest::hwqdrv::TestDescription();
  d.Pci("00:07.0")
      .Vendor(0x8086)
      .Device(0x1A48)
      .Class(0x020000)
      .Bar(0, "mem32 128K registers")
      .Bar(1, "mem32 512K flash")
      .Bar(2, "io 32 io")
      .Model("pcix-tenge")
      .Set("mac_address", "02-00-4F-B0-00-01")
      .Set("link", link)
      .Set("xpak_vendor", "ORVIK");
  return d;
}

class PcixModel : public ::testing::Test {
 protected:
  void Use(const std::string& link = "up") {
    m_ = std::make_unique<simtest::hwqdrv::TestMachine>(
        "px" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()),
        PcixDescription(link));
    auto* models = sim::FindPcixTengeModels(m_->machine());
    ASSERT_NE(models, nullptr);
    ASSERT_TRUE(models->Attach());
    // Bus 0, device 7, function 0: the "00:07.0" of the description.
    f_ = models->Find(sim::PciLocation{0, 0, 7, 0});
    ASSERT_NE(f_, nullptr);
  }
  uint32_t Read(uint32_t offset) { return static_cast<uint32_t>(f_->Registers().Read(offset, 4)); }
  void Write(uint32_t offset, uint32_t value) { f_->Registers().Write(offset, 4, value); }

  // The lines as a host drives them: bit 0 clock, bit 1 chip select, bit 2 data in.
  void Lines(bool select, bool clock, bool in) {
    Write(kEecd, (clock ? 1u : 0u) | (select ? 2u : 0u) | (in ? 4u : 0u));
  }
  void Send(uint32_t bits, unsigned count) {
    // Sends the highest bit first. Testing before the decrement lets the unsigned index stop after
    // bit 0 without wrapping.
    for (unsigned i = count; i-- > 0;) {
      const bool bit = ((bits >> i) & 1) != 0;
      // The data line is set while the clock is low and held through the rising edge, where the
      // part samples it.
      Lines(true, false, bit);
      Lines(true, true, bit);
      Lines(true, false, bit);
    }
  }
  uint16_t ReadWord(unsigned word) {
    // Dropping and raising chip select starts a fresh command.
    Lines(false, false, false);
    Lines(true, false, false);
    // Binary 110: the Microwire start bit followed by the read opcode 10. The six address bits
    // come next.
    Send(0x6, 3);
    Send(word, 6);
    uint16_t value = 0;
    for (int i = 0; i < 16; ++i) {
      Lines(true, true, false);
      // Data out is bit 3 of EECD, sampled while the clock is high and shifted in from the top bit
      // down.
      value = static_cast<uint16_t>(value << 1 | ((Read(kEecd) >> 3) & 1));
      Lines(true, false, false);
    }
    Lines(false, false, false);
    return value;
  }
  uint16_t Mdio(unsigned device, uint16_t reg) {
    // Register 0x803A of device 1 needs two commands: 0x4001803A latches the address, then
    // 0x4801803A reads it. The port bits stay 0, the address the optics were given.
    Write(kMdio, reg | device << 16 | 0x40000000u);
    // The body is empty because the reads themselves move the command towards completion; five is
    // the limit.
    for (int i = 0; i < 5 && (Read(kMdio) & 0x40000000u); ++i) {
    }
    Write(kMdio, reg | device << 16 | 0x48000000u);
    for (int i = 0; i < 5 && (Read(kMdio) & 0x40000000u); ++i) {
    }
    return static_cast<uint16_t>(Read(kMdioData) >> 16);
  }

  std::unique_ptr<simtest::hwqdrv::TestMachine> m_;
  sim::PcixTengeFunction* f_ = nullptr;
};

TEST_F(PcixModel, TheEepromHoldsTheAddressSignatureDeviceAndChecksum) {
  Use();
  std::vector<uint16_t> words;
  for (unsigned w = 0; w < 64; ++w) words.push_back(ReadWord(w));
  EXPECT_EQ(words[0], 0x0002);
  EXPECT_EQ(words[1], 0xB04F);
  EXPECT_EQ(words[2], 0x0100);
  EXPECT_EQ(words[10] & 0xC000, 0x4000);
  EXPECT_EQ(words[13], 0x1A48);
  EXPECT_EQ(words[15] & 0x0600, 0x0400);
  uint16_t sum = 0;
  for (uint16_t w : words) sum = static_cast<uint16_t>(sum + w);
  // The sum includes the checksum word and wraps at 16 bits.
  EXPECT_EQ(sum, 0xBABA);
}

TEST_F(PcixModel, StatusShowsLinkAndPciXAndALinkResetRealignsTheLanes) {
  Use();
  EXPECT_NE(Read(kStatus) & 0x2, 0u);
  EXPECT_NE(Read(kStatus) & 0x2000, 0u);
  f_->MisalignLanes();
  EXPECT_EQ(Read(kStatus) & 0x2, 0u);
  EXPECT_EQ(Read(kXpcss) & 0x1000, 0u);
  // Bit 3 is the link reset, which restores the alignment removed above.
  Write(kCtrl, 0x8);
  EXPECT_EQ(Read(kCtrl) & 0x8, 0u) << "the link reset clears itself";
  EXPECT_NE(Read(kXpcss) & 0x1000, 0u);
  EXPECT_NE(Read(kStatus) & 0x2, 0u);
  EXPECT_EQ(f_->LinkResets(), 1u);
  f_->SetLinkPartner(false);
  EXPECT_EQ(Read(kStatus) & 0x2, 0u);
  // Losing the partner sets bit 2, the link-change cause. This read also clears it, which the next
  // line relies on.
  EXPECT_EQ(Read(kIcr) & 0x4, 0x4u);
  EXPECT_EQ(Read(kIcr), 0u) << "the cause register clears when read";
}

TEST_F(PcixModel, AGlobalResetReturnsTheRegistersAndCountersClearWhenRead) {
  Use();
  Write(0x0100, 0x2);
  // Puts a value straight into a statistics register, so no traffic is needed to see it clear.
  f_->Registers().Poke(0x2068, 7);
  EXPECT_EQ(Read(0x2068), 7u);
  EXPECT_EQ(Read(0x2068), 0u);
  Write(kCtrl, 0x07F40000);
  EXPECT_EQ(Read(0x0100), 0u);
  // The reset runs inside the CTRL write and wipes the value that was just written.
  EXPECT_EQ(Read(kCtrl), 0u);
  EXPECT_EQ(f_->GlobalResets(), 1u);
}

TEST_F(PcixModel, TheOpticsVendorLettersAnswerOverMdio) {
  Use();
  std::string letters;
  for (uint16_t reg = 0x803A; reg <= 0x803E; ++reg) letters += static_cast<char>(Mdio(1, reg));
  EXPECT_EQ(letters, "ORVIK");
}

TEST_F(PcixModel, FifoWindowsShowTheSelectedPage) {
  Use();
  Write(0x4058, 0x3F000);
  // 0x5FFC is the last dword of the 4K window at 0x5000, here FIFO byte 0x3FFFC.
  EXPECT_EQ(Read(0x5FFC), sim::PcixFifoDword(false, (0x3F000 + 0xFFC) / 4));
  Write(0x4060, 0x7000);
  EXPECT_EQ(Read(0x6FFC), sim::PcixFifoDword(true, 0x7FFC / 4));
}

TEST_F(PcixModel, TheIoWindowAndTheBusModeDwordReachTheDevice) {
  Use();
  // The first write latches 0x0640 and the second stores through it; a direct register read then
  // proves both paths share one register file.
  f_->Write(0, 4, 0x0640);
  f_->Write(4, 4, 0x1234);
  EXPECT_EQ(Read(0x0640), 0x1234u);
  EXPECT_EQ(f_->Read(4, 4), 0x1234u);
  // Read before any configuration write, so this checks the starting value of the dword.
  EXPECT_EQ(f_->ConfigRead(0xE4) & 0x00FF0000, 0x00070000u);
  f_->ConfigWrite(0xE4, 0x002E0000);
  EXPECT_EQ(f_->BusModeDword(), 0x002E0000u);
  EXPECT_EQ(f_->BusModeWrites(), 1u);
}

}  // namespace
