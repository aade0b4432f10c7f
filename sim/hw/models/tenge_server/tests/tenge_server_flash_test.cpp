// The T104 flash behind the 10 GbE NIC model's flash-access register: the part's lines bit-banged
// through FLA, the controller's sector and device erases with the opcodes of FLOP, busy while the
// part erases, and the window's programming under EEC's write-enable field; and an outside PHY's
// NVR registers reached with MDIO frames. Offsets, bits and opcodes are the controller's and the
// parts', written out here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/hw/models/tenge_server.h"
#include "sim/testing/hwq_driver_machine.h"
#include "sim/testing/machine_description.h"
#include "tenge_model_rig.h"

namespace {

constexpr uint32_t kFlaOffset = 0x1001C, kFlopOffset = 0x1013C, kEecOffset = 0x10010;
constexpr uint32_t kMscaOffset = 0x0425C, kMsrwdOffset = 0x04260;

simtest::MachineDescription T104FlashDescription() {
  simtest::MachineDescription d = simtest::hwqdrv::TestDescription();
  d.Pci("00:05.0")
      .Vendor(0x8086)
      .Device(0x1528)
      .Class(0x020000)
      .Bar(0, "mem64 512K registers")
      .Model("tenge-server")
      .Set("mac_address", "02-00-4F-A3-00-00");
  return d;
}

class TengeFlashModel : public TengeModelRig {
 protected:
  void SetUp() override { OpenMachine("tgfla", T104FlashDescription()); }
  // FLA bits 0 clock, 1 chip select (high: deselected), 2 data to the part, 3 data from it.
  void Pins(bool cs_high, bool clock, bool data) {
    Write(kFlaOffset, (clock ? 1u : 0u) | (cs_high ? 2u : 0u) | (data ? 4u : 0u));
  }
  void Out(uint8_t byte) {
    for (int bit = 7; bit >= 0; --bit) {
      Pins(false, false, (byte >> bit) & 1);
      Pins(false, true, (byte >> bit) & 1);
    }
    Pins(false, false, false);
  }
  uint8_t In() {
    uint8_t byte = 0;
    for (int bit = 7; bit >= 0; --bit) {
      byte = static_cast<uint8_t>(byte << 1 | ((Read(kFlaOffset) >> 3) & 1));
      Pins(false, true, false);
      Pins(false, false, false);
    }
    return byte;
  }
  sim::SerialFlashPart& Part() { return *f0_->Card().Flash(); }
};

TEST_F(TengeFlashModel, TheLinesReachThePart) {
  Pins(true, false, false);
  Pins(false, false, false);
  Out(0x9F);
  const uint8_t id[3] = {In(), In(), In()};
  Pins(true, false, false);
  EXPECT_EQ(id[0], 0x1F);
  EXPECT_EQ(id[1], 0x44);
  // The grant follows the request.
  Write(kFlaOffset, 0x12);
  EXPECT_EQ(Read(kFlaOffset) & 0x20, 0x20u);
}

TEST_F(TengeFlashModel, ControllerErasesTakeFlopsOpcodes) {
  Part().Fill(0x00);
  // An opcode the part does not know erases nothing and leaves it idle.
  Write(kFlopOffset, 0xC799);
  Write(kFlaOffset, 5u << 20 | 1u << 29 | 0x2);
  EXPECT_EQ(Part().Stats().sector_erases, 0u);
  EXPECT_EQ(Read(kFlaOffset) & (1u << 30), 0u);

  // Sector 3 with the 4K erase 0x20: busy at once, that sector alone erased, the start bit gone.
  Write(kFlopOffset, 0xC720);
  Write(kFlaOffset, 3u << 20 | 1u << 29 | 0x2);
  const uint32_t fla = Read(kFlaOffset);
  EXPECT_EQ(fla & (1u << 30), 1u << 30);
  EXPECT_EQ(fla & (1u << 29), 0u);
  const std::vector<uint8_t> flash = Part().Contents();
  EXPECT_EQ(flash[0x3000], 0xFF);
  EXPECT_EQ(flash[0x3FFF], 0xFF);
  EXPECT_EQ(flash[0x2FFF], 0x00);
  EXPECT_EQ(flash[0x4000], 0x00);
  EXPECT_EQ(Part().Stats().sector_erases, 1u);
}

TEST_F(TengeFlashModel, TheWindowProgramsOnlyWhileWritesAreEnabled) {
  Part().Fill(0xFF);
  EXPECT_FALSE(f0_->FlashWritesEnabled());
  Write(kEecOffset, (Read(kEecOffset) & ~0x30u) | 0x20);
  EXPECT_TRUE(f0_->FlashWritesEnabled());
  Write(kEecOffset, (Read(kEecOffset) & ~0x30u) | 0x10);
  EXPECT_FALSE(f0_->FlashWritesEnabled());
}

TEST_F(TengeFlashModel, AnOutsidePhysNvrRunsTransfersOnItsFlash) {
  sim::SerialFlashConfig config;
  config.manufacturer = 0x1F;
  config.device_type = 0x45;
  config.capacity = 0x01;
  config.size = 0x100000;
  sim::TengeNvrPhy& nvr = f0_->AttachNvrPhy(config);
  // MDIO: address frame, then write (operation 1) or read (operation 3), MMD 0x1E, port 0.
  auto frame = [&](uint32_t op, uint32_t data) {
    Write(kMscaOffset, 1u << 30 | op << 26 | 0x1Eu << 16 | data);
    for (int n = 0; n < 10 && (Read(kMscaOffset) & (1u << 30)) != 0; ++n) {
    }
  };
  auto write = [&](uint16_t reg, uint16_t value) {
    frame(0, reg);
    Write(kMsrwdOffset, value);
    frame(1, 0);
  };
  auto read = [&](uint16_t reg) {
    frame(0, reg);
    frame(3, 0);
    return static_cast<uint16_t>(Read(kMsrwdOffset) >> 16);
  };
  write(0xC450, 4u << 8);  // four data bytes, no dummy, no address
  write(0x0100, 0x809F);
  EXPECT_EQ(read(0x0100) & 0x8100, 0u) << "done";
  EXPECT_EQ(read(0x0105), 0x451F);
  EXPECT_EQ(read(0x0104) & 0xFF, 0x01);
  // A read at an offset: one dummy byte, three address bytes; the offset moves on.
  nvr.Flash().Load(0x12344, {0xA1, 0xB2, 0xC3, 0xD4});
  write(0xC450, 4u << 8 | 1u << 4 | 3);
  write(0x0102, 0x0001);
  write(0x0103, 0x2344);
  write(0x0100, 0x800B);
  EXPECT_EQ(read(0x0105), 0xB2A1);
  EXPECT_EQ(read(0x0104), 0xD4C3);
  EXPECT_EQ(read(0x0103), 0x2348);
  EXPECT_EQ(nvr.Commands(), (std::vector<uint16_t>{0x809F, 0x800B}));
}

}  // namespace
