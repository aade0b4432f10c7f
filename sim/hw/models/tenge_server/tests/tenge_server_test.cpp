// The 10 GbE NIC model as software reaches it: the card's image and its checksum, EEPROM reads
// through the read register and over the SPI lines, resets that clear themselves (or never do),
// the semaphores with the firmware holding them, MDIO to the T104's PHY, the host-interface
// firmware stand-in, the probe register, and the configuration and I/O windows.
// Offsets and bits are the controller's, written out here.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "sim/hw/models/tenge_server.h"
#include "sim/testing/hwq_driver_machine.h"
#include "sim/testing/machine_description.h"

namespace {

// Drives a simulated two-function network card through register accesses and checks the values
// that come back, using the model's own accessors to inject faults or to confirm what a write did.
// Each fixture test calls Use first, which builds a new machine and points the shared function
// pointers at its card; the helpers then wrap single reads and writes into EEPROM, SPI and MDIO
// transactions. Waits are bounded by a number of polls, and no test here advances a clock. RuleSum
// recomputes the image checksum separately from the model's function.
constexpr uint32_t kCtrl = 0x00000, kRal0 = 0x05400, kRah0 = 0x05404, kProbe = 0x05010;
constexpr uint32_t kMsca = 0x0425C, kMsrwd = 0x04260;
constexpr uint32_t kEec = 0x10010, kEerd = 0x10014, kSwsm = 0x10140, kSync = 0x10160;
constexpr uint32_t kHiData = 0x15800, kHiControl = 0x15F00;

// The two functions sit at 00:05.0 and 00:05.1, the locations Use looks up, and differ only in the
// last byte of the MAC address, which lets a test tell whose station address it read.
simtest::MachineDescription Description(uint16_t device) {
  simtest::MachineDescription d = simtest::hwqdrv::TestDescription();
  for (unsigned function = 0; function < 2; ++function) {
    d.Pci("00:05." + std::to_string(function))
        .Vendor(0x8086)
        .Device(device)
        .Class(0x020000)
        .Bar(0, "mem64 512K registers")
        .Bar(2, "io 32 io")
        .Model("tenge-server")
        .Set("mac_address", function == 0 ? "02-00-4F-A3-00-00" : "02-00-4F-A3-00-01")
        .Set("vpd_product", "Model Test Adapter")
        .Set("vpd_serial", "SN00000001");
  }
  return d;
}

class TengeModel : public ::testing::Test {
 protected:
  // A test may call this again to switch devices. The machine and the pointers are then all
  // replaced, so a function pointer or reference kept from before belongs to the previous machine.
  void Use(uint16_t device) {
    m_ = std::make_unique<simtest::hwqdrv::TestMachine>(
        "tg" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()),
        Description(device));
    models_ = sim::FindTengeNicModels(m_->machine());
    ASSERT_NE(models_, nullptr);
    ASSERT_TRUE(models_->Attach());
    f0_ = models_->Find(sim::PciLocation{0, 0, 5, 0});
    f1_ = models_->Find(sim::PciLocation{0, 0, 5, 1});
    ASSERT_NE(f0_, nullptr);
    ASSERT_NE(f1_, nullptr);
  }
  uint32_t Read(sim::TengeFunction* f, uint32_t offset) {
    return static_cast<uint32_t>(f->Registers().Read(offset, 4));
  }
  void Write(sim::TengeFunction* f, uint32_t offset, uint32_t value) {
    f->Registers().Write(offset, 4, value);
  }
  uint16_t EerdRead(sim::TengeFunction* f, uint32_t word) {
    // The word number goes in from bit 2 and bit 0 starts the read: word 0x2F is written as 0xBD.
    // Bit 1 then reports completion, with the data in the upper 16 bits.
    Write(f, kEerd, word << 2 | 1);
    for (int n = 0; n < 10; ++n) {
      const uint32_t v = Read(f, kEerd);
      if (v & 0x2) return static_cast<uint16_t>(v >> 16);
    }
    ADD_FAILURE() << "EERD never done";
    return 0;
  }
  // One SPI read of a word over the control register's lines (16-bit addressing).
  uint16_t SpiRead(sim::TengeFunction* f, uint32_t word) {
    // Starts from the current value so that the request bit 0x40, which the caller must already
    // have set, survives each write. Of the four cleared bits, drive sets clock, select and data
    // in; bit 3 is the line the EEPROM answers on.
    uint32_t eec = Read(f, kEec) & ~0xFu;
    auto drive = [&](bool select_high, bool clock, bool in) {
      eec = (eec & ~0x7u) | (clock ? 1u : 0u) | (select_high ? 2u : 0u) | (in ? 4u : 0u);
      Write(f, kEec, eec);
    };
    auto out_byte = [&](uint8_t byte) {
      for (int bit = 7; bit >= 0; --bit) {
        // Most significant bit first. The data line is set while the clock is low and held as it
        // rises, so the bit is stable at the rising edge.
        const bool in = (byte >> bit & 1) != 0;
        drive(false, false, in);
        drive(false, true, in);
      }
    };
    auto in_byte = [&]() {
      uint8_t byte = 0;
      for (int bit = 0; bit < 8; ++bit) {
        // out_byte leaves the clock high, so the first pass makes no edge here; the falling edge
        // on the next line brings out each bit, and only then is it sampled.
        drive(false, true, false);
        drive(false, false, false);
        byte = static_cast<uint8_t>(byte << 1 | ((Read(f, kEec) >> 3) & 1));
      }
      return byte;
    };
    // Raising select before lowering it makes the EEPROM see the start of a new command.
    drive(true, false, false);
    drive(false, false, false);
    out_byte(0x03);
    // The EEPROM is addressed in bytes: word 0x2F becomes 0x005E, sent high byte first. The data
    // comes back low byte first.
    out_byte(static_cast<uint8_t>(word * 2 >> 8));
    out_byte(static_cast<uint8_t>(word * 2));
    const uint8_t low = in_byte();
    const uint8_t high = in_byte();
    drive(true, false, false);
    return static_cast<uint16_t>(low | high << 8);
  }
  uint32_t Mdio(sim::TengeFunction* f, uint32_t op, uint32_t mmd, uint32_t data) {
    // The low 16 bits carry the register number in an address cycle (operation 0), which must
    // precede the read (operation 3). Bit 30 starts the cycle and clears when it is done. Read
    // data arrives in the upper half of the returned register, so callers shift it by 16.
    Write(f, kMsca, data | mmd << 16 | 0u << 21 | op << 26 | 1u << 30);
    for (int n = 0; n < 10; ++n)
      if ((Read(f, kMsca) & (1u << 30)) == 0) return Read(f, kMsrwd);
    ADD_FAILURE() << "MDIO cycle never done";
    return 0;
  }

  std::unique_ptr<simtest::hwqdrv::TestMachine> m_;
  sim::TengeNicModels* models_ = nullptr;
  sim::TengeFunction* f0_ = nullptr;
  sim::TengeFunction* f1_ = nullptr;
};

// The checksum rule: words 0x00-0x3F and the sections of pointer words 0x03-0x0E sum to 0xBABA.
uint16_t RuleSum(const std::vector<uint16_t>& image) {
  uint16_t sum = 0;
  for (uint32_t i = 0; i <= 0x3F; ++i) sum = static_cast<uint16_t>(sum + image[i]);
  for (uint32_t pointer = 0x03; pointer <= 0x0E; ++pointer) {
    const uint16_t start = image[pointer];
    // A pointer of 0, 0xFFFF or past the image names no section and adds nothing.
    if (start == 0 || start == 0xFFFF || start >= image.size()) continue;
    // A section's first word is its length and is not summed itself: a section at 0x100 with
    // length 3 adds words 0x101 to 0x103. The size check stops a length that runs past the image.
    for (uint32_t i = start + 1; i <= start + image[start] && i < image.size(); ++i)
      sum = static_cast<uint16_t>(sum + image[i]);
  }
  return sum;
}

TEST(TengeImage, ChecksumAndPointersOfTheBuiltImages) {
  for (sim::TengeGeneration generation :
       {sim::TengeGeneration::kT102, sim::TengeGeneration::kT104}) {
    sim::TengeCardIdentity identity;
    identity.generation = generation;
    identity.words = generation == sim::TengeGeneration::kT104 ? 2048 : 4096;
    const std::vector<uint16_t> image = sim::BuildTengeNvmImage(identity);
    ASSERT_EQ(image.size(), identity.words);
    // RuleSum is applied to the T102 image only; the T104 image is compared with the model's own
    // checksum function below.
    if (generation == sim::TengeGeneration::kT102) {
      EXPECT_EQ(RuleSum(image), 0xBABA);
    }
    EXPECT_EQ(image[0x3F], sim::TengeNvmChecksum(image, generation));
    EXPECT_EQ(image[0x2F], 0x200);  // VPD area
    EXPECT_EQ(image[0x200] & 0xFF, 0x82) << "VPD starts with the identifier string tag";
    EXPECT_EQ(image[0x2D] | image[0x2E] << 16, 0x800003A5u);  // eTrack id
  }
}

TEST_F(TengeModel, BothFunctionsReadTheCardsNvmAndTheirStationAddress) {
  Use(0x10FB);
  const std::vector<uint16_t> image = [&] {
    std::vector<uint16_t> words(f0_->Card().Nvm().Words());
    for (uint32_t i = 0; i < words.size(); ++i) words[i] = f0_->Card().Nvm().Read(i);
    return words;
  }();
  for (uint32_t word : {0x00u, 0x09u, 0x2Fu, 0x200u, 0x3Fu}) {
    EXPECT_EQ(EerdRead(f0_, word), image[word]) << word;
    EXPECT_EQ(EerdRead(f1_, word), image[word]) << word;
  }
  // The address bytes are packed lowest first: 02-00-4F-A3 reads as 0xA34F0002. The last two bytes
  // fill the low half of the next register, under bit 31, so function 1's final 01 appears as
  // 0x100.
  EXPECT_EQ(Read(f0_, kRal0), 0xA34F0002u);
  EXPECT_EQ(Read(f0_, kRah0), 0x80000000u);
  EXPECT_EQ(Read(f1_, kRah0), 0x80000100u);
}

TEST_F(TengeModel, SpiLinesReadTheSerialEepromWhileGranted) {
  Use(0x10FB);
  Write(f0_, kEec, Read(f0_, kEec) | 0x40);  // request
  EXPECT_NE(Read(f0_, kEec) & 0x80, 0u) << "granted";
  EXPECT_EQ(SpiRead(f0_, 0x2F), f0_->Card().Nvm().Read(0x2F));
  // The request is dropped first so that the next one is decided afresh, with the firmware holding
  // the EEPROM.
  Write(f0_, kEec, Read(f0_, kEec) & ~0x40u);
  f0_->Card().SetFirmwareHoldsEeprom(true);
  Write(f0_, kEec, Read(f0_, kEec) | 0x40);
  EXPECT_EQ(Read(f0_, kEec) & 0x80, 0u) << "the firmware holds the EEPROM";
}

TEST_F(TengeModel, ResetsClearThemselvesUnlessStuck) {
  Use(0x10FB);
  Write(f0_, 0x00200, 0x1234);  // LEDCTL: back to its reset value by a device reset
  Write(f0_, kCtrl, 1u << 26);
  int polls = 0;
  while ((Read(f0_, kCtrl) & (1u << 26)) != 0 && polls < 10) ++polls;
  EXPECT_LT(polls, 10);
  EXPECT_EQ(Read(f0_, kRah0), 0x80000000u) << "station address reloaded";
  f0_->SetResetStuck(true);
  Write(f0_, kCtrl, 1u << 3);
  // Twenty reads are twice the ten polls allowed above for a reset to clear.
  for (int n = 0; n < 20; ++n) EXPECT_NE(Read(f0_, kCtrl) & (1u << 3), 0u);
}

TEST_F(TengeModel, SemaphoresAndTheFirmwaresHold) {
  Use(0x1528);
  // SMBI: a read that finds it free takes it.
  EXPECT_EQ(Read(f0_, kSwsm) & 1, 0u);
  EXPECT_EQ(Read(f0_, kSwsm) & 1, 1u);
  Write(f0_, kSwsm, 0);
  f0_->FirmwareHoldSemaphore(0x1);
  EXPECT_EQ(Read(f0_, kSwsm) & 1, 1u);
  f0_->FirmwareReleaseSemaphore(0x1);
  // The read after the release finds the semaphore free, and takes it again.
  EXPECT_EQ(Read(f0_, kSwsm) & 1, 0u);
  // REGSMP (bit 31) per function: taken by a read, freed by writing 0; a peek takes nothing.
  EXPECT_EQ(f0_->Registers().Peek(kSync) >> 31, 0u);
  EXPECT_EQ(Read(f0_, kSync) >> 31, 0u);
  EXPECT_EQ(Read(f0_, kSync) >> 31, 1u);
  EXPECT_EQ(Read(f1_, kSync) >> 31, 0u);
  Write(f0_, kSync, 0x00000001);  // resource bit 0, REGSMP freed
  EXPECT_EQ(Read(f1_, kSync) & 0x1, 0x1u) << "resource bits are the card's";
  EXPECT_EQ(Read(f0_, kSync) >> 31, 0u);
  // Frees the semaphore that the read just above took, so the reads below can return 1 only
  // because it is stuck.
  Write(f0_, kSync, 0);
  f0_->SetRegisterSemaphoreStuck(true);
  for (int n = 0; n < 3; ++n) EXPECT_EQ(Read(f0_, kSync) >> 31, 1u);
  // Firmware resource bits: software may clear them but not set them; stuck bits stay.
  f0_->Card().FirmwareSetsSync(0x20);
  EXPECT_EQ(Read(f1_, kSync) & 0x20, 0x20u);
  Write(f1_, kSync, 0);
  EXPECT_EQ(Read(f1_, kSync) & 0x20, 0u);
  f0_->Card().SetSyncStuck(0x2);
  Write(f1_, kSync, 0);
  EXPECT_EQ(Read(f1_, kSync) & 0x2, 0x2u);
}

TEST_F(TengeModel, T104PhyAnswersOnTheMdioBusT102HasNone) {
  Use(0x1528);
  Mdio(f0_, 0, 1, 2);  // address 1.2
  EXPECT_EQ(Mdio(f0_, 3, 1, 0) >> 16, 0x0154u);
  f0_->Phy().Poke(0x1E, 0xC820, 0x3700);
  Mdio(f0_, 0, 0x1E, 0xC820);
  EXPECT_EQ(Mdio(f0_, 3, 0x1E, 0) >> 16, 0x3700u);
  Use(0x10FB);
  Mdio(f0_, 0, 1, 2);
  // With no PHY the cycle still completes, or Mdio would report a failure, and the data reads as
  // all ones.
  EXPECT_EQ(Mdio(f0_, 3, 1, 0) >> 16, 0xFFFFu);
}

TEST_F(TengeModel, TheFirmwareTakesTheDriverVersionAndRefusesBadCommands) {
  Use(0x1528);
  auto send = [&](std::vector<uint8_t> bytes) {
    // Pads to whole dwords: the 9-byte command becomes 12 bytes. The vector is a copy, so the
    // caller's command keeps its length.
    bytes.resize((bytes.size() + 3) & ~size_t{3});
    for (size_t i = 0; i < bytes.size(); i += 4)
      Write(f0_, kHiData + static_cast<uint32_t>(i),
            bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 | uint32_t{bytes[i + 3]} << 24);
    Write(f0_, kHiControl, 0x3);
    for (int n = 0; n < 10; ++n)
      if ((Read(f0_, kHiControl) & 0x2) == 0) break;
    EXPECT_NE(Read(f0_, kHiControl) & 0x4, 0u) << "status valid";
    return static_cast<uint8_t>(Read(f0_, kHiData) >> 16);  // the answer's status
  };
  // 0xDD, 5 data bytes, status 0, checksum; function 1, version 4.3.2.1 (last first).
  std::vector<uint8_t> command = {0xDD, 5, 0, 0, 1, 1, 2, 3, 4};
  // Computed while the checksum byte is still 0: the others sum to 0xED, so it becomes 0x13 and
  // the total is 0x100, whose low byte is zero.
  command[3] =
      static_cast<uint8_t>(0x100 - (std::accumulate(command.begin(), command.end(), 0) & 0xFF));
  EXPECT_EQ(send(command), 1);
  EXPECT_TRUE(f0_->DriverVersion().reported);
  EXPECT_EQ(f0_->DriverVersion().function, 1);
  EXPECT_EQ(f0_->DriverVersion().version, (std::array<uint8_t, 4>{4, 3, 2, 1}));
  command[3] ^= 1;  // checksum wrong
  EXPECT_EQ(send(command), 2);
}

TEST_F(TengeModel, ProbeRegisterWritableOrNot) {
  Use(0x1528);
  Write(f0_, kProbe, 0x5A5A5A5A);
  EXPECT_EQ(Read(f0_, kProbe), 0u);
  f0_->SetProbeRegisterWritable(true);
  Write(f0_, kProbe, 0x5A5A5A5A);
  EXPECT_EQ(Read(f0_, kProbe), 0x5A5A5A5Au);
}

TEST_F(TengeModel, ConfigurationAndIoWindowsReachTheRegisters) {
  Use(0x1528);
  sim::PciBus& bus = m_->bus();
  const sim::PciLocation at{0, 0, 5, 0};
  // Bit 31 of the address dword opens the window; the dword at 0x9C then stands for the selected
  // register.
  bus.WriteConfig(at, 0x98, 4, 0x80000000u | kRal0);
  EXPECT_EQ(bus.ReadConfig(at, 0x9C, 4), 0xA34F0002u);
  bus.WriteConfig(at, 0x98, 4, 0x80000000u | 0x00200);
  bus.WriteConfig(at, 0x9C, 4, 0xBEEF);
  bus.WriteConfig(at, 0x98, 4, 0x00200);  // closed: the data dword is plain again
  bus.WriteConfig(at, 0x9C, 4, 0x1111);
  EXPECT_EQ(f0_->Registers().Peek(0x00200), 0xBEEFu);
  // The I/O window takes the register offset at 0 and the data at 4, with no enable bit.
  f0_->Write(0, 4, kRah0);
  EXPECT_EQ(f0_->Read(4, 4), 0x80000000u);
  f0_->Write(0, 4, 0x00200);
  f0_->Write(4, 4, 0x2222);
  EXPECT_EQ(f0_->Registers().Peek(0x00200), 0x2222u);
}

}  // namespace
