// The 10/100 controller model as software reaches it: the EEPROM's size probe and words over the
// Microwire lines, the command unit walking blocks with suspend and resume, transmit in loopback
// into receive frame descriptors up to the end of the list, the statistics dump, MDI cycles, the
// port reset, the I/O window and the expansion ROM BAR. Offsets and bits are the controller's,
// written out here.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/hw/models/fast_ethernet.h"
#include "sim/testing/hwq_driver_machine.h"
#include "sim/testing/machine_description.h"

namespace {

// Drives the model as a driver would: blocks and descriptors are laid out by hand in the machine's
// RAM, a register write starts the work, and the results are read back from RAM and registers.
// Commands finish inside the write that starts them, so no test waits or polls for completion. The
// fixture's Use builds and attaches a fresh machine and has to come first, because the other
// helpers go through the pointers it sets.
constexpr uint32_t kStatus = 0x00, kCommand = 0x02, kPointer = 0x04, kPort = 0x08;
constexpr uint32_t kEeprom = 0x0E, kMdi = 0x10, kLinkChange = 0x18;
// Blocks and descriptors in the machine's RAM.
constexpr uint64_t kBlocks = 0x100000, kRfds = 0x140000, kDump = 0x180000;

// Bar 0 meets the model's check for a memory window, and bar 1 is an I/O BAR, so Attach installs a
// handler there and maps no flash. Keys not set here keep their defaults, which some expectations
// below rely on.
simtest::MachineDescription FastDescription(const std::string& words) {
  simtest::MachineDescription d = simtest::hwqdrv::TestDescription();
  d.Pci("00:08.0")
      .Vendor(0x8086)
      .Device(0x1229)
      .Class(0x020000)
      .Bar(0, "mem32 4K registers")
      .Bar(1, "io 64 io")
      .Model("fast-ethernet")
      .Set("mac_address", "02-00-4F-C0-00-01")
      .Set("eeprom_words", words);
  return d;
}

class FastModel : public ::testing::Test {
 protected:
  void Use(const std::string& words = "256") {
    // The machine takes its name from the running test, so different tests get different names.
    m_ = std::make_unique<simtest::hwqdrv::TestMachine>(
        "fe" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()),
        FastDescription(words));
    auto* models = sim::FindFastEthernetModels(m_->machine());
    ASSERT_NE(models, nullptr);
    ASSERT_TRUE(models->Attach());
    f_ = models->Find(sim::PciLocation{0, 0, 8, 0});
    ASSERT_NE(f_, nullptr);
    memory_ = &m_->machine().Get<sim::PhysicalMemory>();
  }
  uint32_t Read(uint32_t offset, unsigned size = 4) {
    return static_cast<uint32_t>(f_->Registers().Read(offset, size));
  }
  void Write(uint32_t offset, uint32_t value, unsigned size = 4) {
    f_->Registers().Write(offset, size, value);
  }
  // The pointer must be written first: the command byte's write runs the command at once and reads
  // the pointer then.
  void Command(uint8_t command, uint32_t pointer) {
    Write(kPointer, pointer);
    Write(kCommand, command, 1);
  }
  // Stores the value in the host's byte order, which agrees with the device's low-byte-first
  // reading on a little-endian host.
  void Put16(uint64_t at, uint16_t v) { memory_->Write(at, &v, 2); }
  void Put32(uint64_t at, uint32_t v) { memory_->Write(at, &v, 4); }
  uint16_t Get16(uint64_t at) {
    uint16_t v = 0;
    memory_->Read(at, &v, 2);
    return v;
  }
  // A ring of `n` 2048-byte blocks, each linked to the next.
  void Ring(unsigned n) {
    std::vector<uint8_t> zero(2048, 0);
    for (unsigned i = 0; i < n; ++i) {
      memory_->Write(kBlocks + 2048 * i, zero.data(), zero.size());
      Put32(kBlocks + 2048 * i + 4, static_cast<uint32_t>(kBlocks + 2048 * ((i + 1) % n)));
    }
  }
  // Lays out the header with the frame right behind it at offset 16. The status is cleared first,
  // so a complete bit seen later comes from this run.
  void Transmit(unsigned block, const std::vector<uint8_t>& frame, uint16_t command) {
    const uint64_t at = kBlocks + 2048 * block;
    Put16(at, 0);
    Put16(at + 2, command);
    Put32(at + 8, 0xFFFFFFFF);
    // The flag in bit 15 is masked off by the model: 60 bytes are stored as 0x803C.
    Put16(at + 12, static_cast<uint16_t>(frame.size() | 0x8000));
    memory_->Write(at + 16, frame.data(), frame.size());
  }
  void Rfds(unsigned n) {
    // Room for the 16-byte header and the 2048-byte buffer announced at offset 14.
    std::vector<uint8_t> zero(2064, 0);
    for (unsigned i = 0; i < n; ++i) {
      const uint64_t at = kRfds + 4096 * i;
      memory_->Write(at, zero.data(), zero.size());
      // Only the last descriptor ends the list, although its link leads back to the first.
      Put16(at + 2, i + 1 == n ? 0x8000 : 0);
      Put32(at + 4, static_cast<uint32_t>(kRfds + 4096 * ((i + 1) % n)));
      Put32(at + 8, 0xFFFFFFFF);
      Put16(at + 14, 2048);
    }
  }
  // The EEPROM lines: bit 0 clock, bit 1 chip select, bit 2 data in.
  void Lines(bool select, bool clock, bool in) {
    Write(kEeprom, (clock ? 1u : 0u) | (select ? 2u : 0u) | (in ? 4u : 0u), 1);
  }
  // Data is set while the clock is low and held through the rising and falling edges; the chip
  // stays selected throughout.
  void Pulse(bool in) {
    Lines(true, false, in);
    Lines(true, true, in);
    Lines(true, false, in);
  }

  std::unique_ptr<simtest::hwqdrv::TestMachine> m_;
  sim::FastEthernetFunction* f_ = nullptr;
  sim::PhysicalMemory* memory_ = nullptr;
};

TEST_F(FastModel, TheEepromAnswersItsSizeProbeWithTheDummyZero) {
  for (const char* words : {"64", "256"}) {
    Use(words);
    Lines(false, false, false);
    Lines(true, false, false);
    // A start bit and the two-bit read opcode, 1 then 10, as Microwire parts expect.
    for (bool bit : {true, true, false}) Pulse(bit);
    unsigned size = 1;
    // Every zero shifted in is one address bit and doubles the size. A 64-word part pulls data out
    // low after six bits, when size is 64. The bound ends the loop at 512 if the part never
    // answers.
    do {
      size *= 2;
      Pulse(false);
    } while ((Read(kEeprom, 1) & 0x8) && size <= 256);
    Lines(false, false, false);
    EXPECT_EQ(size, static_cast<unsigned>(std::stoi(words))) << words;
    uint16_t sum = 0;
    for (uint32_t w = 0; w < f_->Nvm().Words(); ++w)
      sum = static_cast<uint16_t>(sum + f_->Nvm().Read(w));
    EXPECT_EQ(sum, 0xBABA);
    EXPECT_EQ(f_->Nvm().Read(0), 0x0002);
    // The description sets no nvm_version, so this is the default of the identity.
    EXPECT_EQ(f_->Nvm().Read(8), 0x1234);
  }
}

TEST_F(FastModel, TheCommandUnitSuspendsAndResumesAlongTheRing) {
  Use();
  Ring(4);
  Put16(kBlocks + 2, 0x4000);  // no operation, suspend
  Command(0x10, static_cast<uint32_t>(kBlocks));
  EXPECT_EQ(Read(kCommand, 1), 0u) << "the command was taken";
  EXPECT_EQ(Read(kStatus, 2) & 0xC0, 0x40u) << "suspended";
  EXPECT_EQ(Get16(kBlocks) & 0xA000, 0xA000);
  // Configure with MAC loopback (byte 10 bits 6-7 = 01), then a transmit.
  const uint8_t config[24] = {0x18, 0x08, 0, 0, 0, 0, 0x32, 0x07, 0x01, 0, 0x6B};
  memory_->Write(kBlocks + 2048 + 8, config, sizeof(config));
  // Configure plus the suspend bit, so the unit stops again right after this block.
  Put16(kBlocks + 2048 + 2, 0x4002);
  Put16(kBlocks + 2, 0);
  // No pointer is written: the unit follows the link of the block it stopped at.
  Write(kCommand, 0x20, 1);
  EXPECT_EQ(f_->Configuration()[10], 0x6B);
  EXPECT_EQ(Read(kStatus, 2) & 0xC0, 0x40u);
  // The descriptors must be in RAM before the receive unit is started on them.
  Rfds(2);
  Command(0x01, static_cast<uint32_t>(kRfds));
  EXPECT_EQ(Read(kStatus, 2) & 0x3C, 0x10u) << "receive unit ready";
  std::vector<uint8_t> frame(60, 0x5A);
  // Transmit with suspend in block 2; the unit is still stopped at block 1, whose link leads here.
  Transmit(2, frame, 0x4004);
  Put16(kBlocks + 2048 + 2, 0x0002);
  Write(kCommand, 0x20, 1);
  EXPECT_EQ(Get16(kBlocks + 4096) & 0x8000, 0x8000);
  EXPECT_EQ(Get16(kRfds) & 0x8000, 0x8000) << "the frame came back";
  // The count has the frame's length in the low 14 bits below the two flags.
  EXPECT_EQ(Get16(kRfds + 12), 60 | 0xC000);
  std::vector<uint8_t> data(60);
  memory_->Read(kRfds + 16, data.data(), 60);
  EXPECT_EQ(data, frame);
  // The second descriptor ends the list: the unit runs out of resources after it.
  f_->ReceiveFromWire(frame);
  EXPECT_EQ(Read(kStatus, 2) & 0x3C, 0x08u);
  // With no descriptor left the frame is dropped, and the receive state stays as it was.
  f_->ReceiveFromWire(frame);
  // End of list stops the command unit.
  Transmit(3, frame, 0x8004);
  Put16(kBlocks + 4096 + 2, 0x0004);
  Write(kCommand, 0x20, 1);
  // The resume went from block 2 to block 3, whose end-of-list bit leaves the unit idle. Its frame
  // looped back to a receiver without resources.
  EXPECT_EQ(Read(kStatus, 2) & 0xC0, 0u);
  EXPECT_TRUE(f_->WirePackets().empty()) << "loopback sends nothing to the wire";
}

TEST_F(FastModel, DumpAndResetWritesTheCountersAndTheCompletionWord) {
  Use();
  std::vector<uint8_t> frame(64, 1);
  f_->ReceiveFromWire(frame);  // receive unit idle: a frame lost for want of resources
  // Loads the dump address, which the 0x70 commands below then use without a pointer of their own.
  Command(0x40, static_cast<uint32_t>(kDump));
  Write(kCommand, 0x70, 1);
  uint32_t counters[16] = {};
  memory_->Read(kDump, counters, sizeof(counters));
  // Index 10 is the count of frames lost for want of resources.
  EXPECT_EQ(counters[10], 1u);
  EXPECT_EQ(Get16(kDump + 64), 0xA007);
  Put16(kDump + 64, 0);
  Write(kCommand, 0x70, 1);
  // The second dump overwrites the first at the same address, so a zero here shows that the
  // counter was cleared in between.
  memory_->Read(kDump, counters, sizeof(counters));
  EXPECT_EQ(counters[10], 0u) << "the dump reset the counters";
}

TEST_F(FastModel, MdiCyclesReachThePhyAtItsAddress) {
  Use();
  // A read of register 2 at PHY address 1, the address used when fibre is not set.
  Write(kMdi, 0x08000000u | 2u << 16 | 1u << 21);
  EXPECT_EQ(Read(kMdi) & 0x10000000u, 0x10000000u) << "ready";
  // The upper half of the default phy_id, 0x02A80150.
  EXPECT_EQ(Read(kMdi) & 0xFFFF, 0x02A8u);
  Write(kMdi, 0x04000000u | 4u << 16 | 1u << 21 | 0x0061);
  EXPECT_EQ(f_->Phy().Read(4), 0x0061);
  Write(kMdi, 0x08000000u | 2u << 16 | 5u << 21);
  EXPECT_EQ(Read(kMdi) & 0xFFFF, 0xFFFFu) << "no PHY at address 5";
  f_->SetLink(false);
  EXPECT_EQ(Read(kLinkChange) & 0x80000000u, 0x80000000u);
  // Writing back the bit just read clears it, since the register is write-one-to-clear.
  Write(kLinkChange, Read(kLinkChange));
  EXPECT_EQ(Read(kLinkChange) & 0x80000000u, 0u);
}

TEST_F(FastModel, ThePortResetsAndTheStuckCommandByte) {
  Use();
  Rfds(1);
  Command(0x01, static_cast<uint32_t>(kRfds));
  // The value 2 idles the units but is not the software reset, so the reset count below is 1 and
  // not 2.
  Write(kPort, 2);
  EXPECT_EQ(Read(kStatus, 2) & 0x3C, 0u);
  Write(0x03, 1, 1);
  Write(kPort, 0);
  EXPECT_EQ(Read(0x03, 1), 0u) << "interrupts enabled after a software reset";
  EXPECT_EQ(f_->SoftwareResets(), 1u);
  f_->SetCommandStuck(true);
  // 0x60 matches none of the cases in Command, so the test looks at the byte alone: it keeps its
  // value instead of reading zero.
  Write(kCommand, 0x60, 1);
  EXPECT_EQ(Read(kCommand, 1), 0x60u);
}

TEST_F(FastModel, TheIoWindowAndTheRomBar) {
  Use();
  // Written through the I/O window and read through the memory window, which shows that both reach
  // one register file.
  f_->Write(0x04, 4, 0x12345678);
  EXPECT_EQ(Read(kPointer), 0x12345678u);
  EXPECT_EQ(f_->Read(0x1C, 4), static_cast<uint32_t>(f_->Registers().Read(0x1C, 4)));
  EXPECT_EQ(f_->Read(0x1D, 4), 0xFFFFFFFFu) << "past the 32-byte window";
  // Calls the handler directly, without the PCI bus. All 32 bits come back, the enable bit 0
  // included.
  f_->ConfigWrite(0x30, 0xFE000001);
  EXPECT_EQ(f_->ConfigRead(0x30), 0xFE000001u);
  EXPECT_EQ(f_->RomBarWrites(), std::vector<uint32_t>{0xFE000001});
}

}  // namespace
