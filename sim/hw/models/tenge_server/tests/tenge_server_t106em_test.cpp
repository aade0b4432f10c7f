// The embedded T106 devices of the 10 GbE NIC model: the ids served, the sideband fabric's
// control and data registers with a fabric busy for good and one reporting an error, the second
// embedded type's relocated registers, the SFP+ device's retimer and port expander, and the copper
// device's outside PHY with its NVR flash and alarm chain. Offsets and bits are written out here.
#include <gtest/gtest.h>

#include <string>

#include "sim/hw/models/tenge_server.h"
#include "sim/testing/hwq_driver_machine.h"
#include "sim/testing/machine_description.h"
#include "tenge_model_rig.h"

namespace {

constexpr uint32_t kSbControl = 0x11144, kSbData = 0x11148;

class TengeT106emModel : public TengeModelRig {
 protected:
  void Open(uint16_t device) { OpenMachine("tg106em", TengeCardDescription(device)); }
};

TEST(TengeT106emIds, TheEmbeddedIdsAreOfTheT106Generation) {
  for (uint16_t id : {0x15AB, 0x15AA, 0x15AC, 0x15AD, 0x15B2}) {
    sim::TengeGeneration generation = sim::TengeGeneration::kT102;
    EXPECT_TRUE(sim::TengeGenerationOf(id, &generation)) << std::hex << id;
    EXPECT_EQ(generation, sim::TengeGeneration::kT106) << std::hex << id;
    EXPECT_TRUE(sim::TengeT106emDevice(id));
  }
  sim::TengeGeneration generation;
  EXPECT_FALSE(sim::TengeGenerationOf(0x15AE, &generation));
  EXPECT_FALSE(sim::TengeT106emDevice(0x1563));
}

TEST_F(TengeT106emModel, SidebandCommandsReadAndWriteTheTargets) {
  Open(0x15AB);
  sim::TengeSideband& sb = f0_->Sideband();
  // Write: control (register 0x420C of block type 0), then the data.
  Write(kSbControl, 0x0000420C);
  Write(kSbData, 0xCAFE0001);
  EXPECT_EQ(Read(kSbControl) & 0x80000000u, 0u) << "not busy";
  EXPECT_EQ(sb.Target(0, 0x420C), 0xCAFE0001u);
  EXPECT_EQ(sb.Target(2, 0x420C), 0u) << "another block type";
  // Read: control alone; the value in the data register.
  sb.SetTarget(2, 0x4C, 0x20000300);
  Write(kSbControl, 0x2000004C);
  EXPECT_EQ(Read(kSbData), 0x20000300u);
  EXPECT_EQ(Read(kSbControl) & 0x3FC0000u, 0u) << "no error";
  EXPECT_EQ(sb.Writes(), (std::vector<sim::TengeSidebandWrite>{{0, 0x420C, 0xCAFE0001}}));

  // Busy for good: bit 31 reads set, the command is not run.
  sb.SetBusyStuck(true);
  Write(kSbControl, 0x0000420C);
  Write(kSbData, 0x1);
  for (int i = 0; i < 3; ++i) EXPECT_NE(Read(kSbControl) & 0x80000000u, 0u);
  EXPECT_EQ(sb.Target(0, 0x420C), 0xCAFE0001u);
  sb.SetBusyStuck(false);

  // An error: bit 18 and the code in bits 20-27; nothing stored.
  sb.SetError(0x5A);
  Write(kSbControl, 0x0000420C);
  Write(kSbData, 0x2);
  EXPECT_EQ(Read(kSbControl) & 0x0FFC0000u, 0x5A40000u);
  EXPECT_EQ(sb.Target(0, 0x420C), 0xCAFE0001u);
  // The other error flag: bit 19.
  sb.SetError(0x5A, 19);
  Write(kSbControl, 0x0000420C);
  EXPECT_EQ(Read(kSbControl) & 0x0FFC0000u, 0x5A80000u);
}

TEST_F(TengeT106emModel, SecondEmbeddedTypeReachesItsRegistersAtTheirOtherOffsets) {
  Open(0x15B2);
  // EEC (0x15FF8 / 0x10010): the same present and size bits.
  EXPECT_EQ(Read(0x15FF8) & 0x7900u, Read(0x10010) & 0x7900u);
  EXPECT_NE(Read(0x15FF8) & 0x100u, 0u) << "present";
  // SW_FW_SYNC (0x15F78 / 0x10160): a resource bit written at one place reads at the other.
  Write(0x15F78, 0x2);
  EXPECT_EQ(Read(0x10160) & 0x2u, 0x2u);
  Write(0x10160, 0);
  EXPECT_EQ(Read(0x15F78) & 0x2u, 0u);
  // FWSM (0x15F74 / 0x10148): the valid firmware bit; read-only at both.
  EXPECT_NE(Read(0x15F74) & 0x8000u, 0u);
  Write(0x15F74, 0);
  EXPECT_NE(Read(0x10148) & 0x8000u, 0u);
  // FLA (0x15F6C / 0x1001C): the grant follows the request.
  Write(0x15F6C, 0x10);
  EXPECT_NE(Read(0x15F6C) & 0x20u, 0u);
}

TEST_F(TengeT106emModel, SfpDeviceHasTheRetimerAndThePortExpanderThatResetsIt) {
  Open(0x15AC);
  sim::TengeI2cEepromPhy* retimer = f0_->I2cEepromPhy();
  ASSERT_NE(retimer, nullptr);
  EXPECT_EQ(retimer->Address(), 0xBE);
  EXPECT_EQ(&f0_->AttachI2cEepromPhy(0xBE), retimer) << "the board's own";
  sim::I2cPortExpander* expander = f0_->PortExpander();
  ASSERT_NE(expander, nullptr);
  EXPECT_EQ(expander->Address(), 0xE0);
  EXPECT_TRUE(f0_->Module().Page(0xA0).Present()) << "a module in the cage";
  retimer->SetRegister(0x0002, 0x5AA5);
  // Pin 1: high, made an output, low, high: one reset pulse.
  expander->WriteRegister(1, 0xFF);
  expander->WriteRegister(3, 0xFD);
  expander->WriteRegister(1, 0xFD);
  EXPECT_EQ(retimer->Resets(), 0u);
  expander->WriteRegister(1, 0xFF);
  EXPECT_EQ(retimer->Resets(), 1u);
  EXPECT_EQ(retimer->Register(0x0002), 0u);
}

TEST_F(TengeT106emModel, CopperDeviceHasTheOutsidePhyWithItsFlashAndAlarms) {
  Open(0x15AD);
  sim::Clause45Phy& phy = f0_->Phy();
  EXPECT_EQ(phy.Peek(1, 2), 0x0154);
  EXPECT_EQ(phy.Peek(1, 3), 0x0240);
  EXPECT_EQ(phy.Peek(7, 0x0001) & 0x4, 0x4) << "link up";
  EXPECT_EQ(phy.Peek(7, 0xC800) & 0x7, 7) << "10 Gb/s";
  ASSERT_NE(f0_->NvrPhy(), nullptr);
  EXPECT_EQ(f0_->NvrPhy()->Flash().Config().size, 0x80000u);

  f0_->RaiseCopperAlarm(false);
  EXPECT_EQ(phy.Peek(0x1E, 0xFC00) & 1, 1);
  EXPECT_EQ(phy.Peek(0x1E, 0xFC01) & 0x1004, 0x4);
  EXPECT_EQ(phy.Peek(0x1E, 0xCC00) & 0x4000, 0);
  EXPECT_EQ(phy.Peek(7, 0xFC00) & 0x200, 0x200);
  EXPECT_EQ(phy.Peek(7, 0xCC01) & 1, 1);
  f0_->RaiseCopperAlarm(true);
  EXPECT_EQ(phy.Peek(0x1E, 0xCC00) & 0x4000, 0x4000);
}

TEST_F(TengeT106emModel, BackplaneDeviceHasNoneOfThoseParts) {
  Open(0x15AB);
  EXPECT_EQ(f0_->NvrPhy(), nullptr);
  EXPECT_EQ(f0_->I2cEepromPhy(), nullptr);
  EXPECT_EQ(f0_->PortExpander(), nullptr);
}

}  // namespace
