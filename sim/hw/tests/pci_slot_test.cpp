// Hot-plug slots: the power controller acts a delay after the slot-control write, on the machine
// clock; indicators and status bits behave as the library's slot functions expect.
#include <gtest/gtest.h>

#include "sim/testing/pci_machine.h"

using namespace simtest::pci;
using sim::PciLocation;
using simtest::MachineDescription;
namespace cfg = sim::pcicfg;

namespace {

class PciSlot : public ::testing::Test {
 protected:
  PciSlot() : m_("slot", TestDescription()) {
    bus().SetClock([this] { return now_; });
    pcie_ = bus().FindCapability(kRootPort, cfg::kCapPciExpress);
  }
  sim::PciBus& bus() { return m_.bus(); }
  uint16_t At(uint16_t reg) const { return static_cast<uint16_t>(pcie_ + reg); }
  uint32_t SlotControl() { return bus().ReadConfig(kRootPort, At(cfg::kPcieSlotControl), 2); }
  uint32_t SlotStatus() { return bus().ReadConfig(kRootPort, At(cfg::kPcieSlotStatus), 2); }
  void WriteSlotControl(uint32_t value) {
    PortConfigWrite(kRootPort, At(cfg::kPcieSlotControl), 2, value);
  }
  void ClearSlotStatus(uint32_t bits) {
    bus().WriteConfig(kRootPort, At(cfg::kPcieSlotStatus), 2, bits);
  }

  TestMachine m_;
  uint64_t now_ = 1000000;
  uint16_t pcie_ = 0;
};

TEST_F(PciSlot, DescribesItsControllerIndicatorsAndCard) {
  ASSERT_NE(pcie_, 0);
  uint32_t caps = bus().ReadConfig(kRootPort, At(cfg::kPcieSlotCapabilities), 4);
  EXPECT_TRUE(caps & cfg::kSlotCapPowerController);
  EXPECT_TRUE(caps & cfg::kSlotCapPowerIndicator);
  EXPECT_TRUE(caps & cfg::kSlotCapAttentionIndicator);
  EXPECT_TRUE(caps & cfg::kSlotCapHotPlugCapable);
  EXPECT_EQ(caps >> 19, 5u);                                   // physical slot number
  EXPECT_TRUE(bus().ReadConfig(kRootPort, At(2), 2) & 0x100);  // slot implemented
  EXPECT_EQ(SlotStatus() & cfg::kSlotStaPresenceDetect, cfg::kSlotStaPresenceDetect);
  EXPECT_EQ(SlotControl() & cfg::kSlotCtlPowerControllerOff, 0u);
  EXPECT_EQ(SlotControl() & cfg::kSlotCtlHotPlugInterrupt, cfg::kSlotCtlHotPlugInterrupt);
  EXPECT_TRUE(bus().ReadConfig(kRootPort, At(cfg::kPcieLinkStatus), 2) &
              cfg::kLinkStaDataLinkActive);
  auto slot = bus().Slot(kRootPort);
  ASSERT_TRUE(slot);
  EXPECT_TRUE(slot->card_present);
  EXPECT_TRUE(slot->powered);
  EXPECT_EQ(slot->power_indicator, 1);      // on
  EXPECT_EQ(slot->attention_indicator, 3);  // off
  EXPECT_FALSE(bus().Slot(kAdapter));
  EXPECT_FALSE(bus().Slot({0, 0, 0, 0}));
}

TEST_F(PciSlot, PowerOffLandsOnlyAfterTheControllerDelay) {
  bus().WriteConfig(kAdapter, 0x3C, 1, 0x33);
  WriteSlotControl(SlotControl() | cfg::kSlotCtlPowerControllerOff);
  // Not yet: the control bit still reads on and the card answers.
  EXPECT_EQ(SlotControl() & cfg::kSlotCtlPowerControllerOff, 0u);
  EXPECT_EQ(SlotStatus() & cfg::kSlotStaCommandCompleted, 0u);
  EXPECT_TRUE(bus().Slot(kRootPort)->power_change_pending);
  now_ += 99999;
  EXPECT_EQ(PortConfigRead(kAdapter, 0, 4), 0x10FB8086u);
  EXPECT_EQ(SlotControl() & cfg::kSlotCtlPowerControllerOff, 0u);

  now_ += 1;  // 100 ms after the write
  EXPECT_EQ(SlotControl() & cfg::kSlotCtlPowerControllerOff, cfg::kSlotCtlPowerControllerOff);
  EXPECT_EQ(PortConfigRead(kAdapter, 0, 4), 0xFFFFFFFFu);
  EXPECT_EQ(bus().ReadConfig(kAdapter1, 0, 2), 0xFFFFu);
  EXPECT_EQ(bus().Ecam().Read(EcamOffset(kAdapter, 0), 4), 0xFFFFFFFFu);
  EXPECT_FALSE(bus().IsPresent(kAdapter));
  EXPECT_EQ(bus().PresentFunctions().size(), 2u);
  EXPECT_EQ(SlotStatus() & (cfg::kSlotStaCommandCompleted | cfg::kSlotStaLinkStateChanged),
            cfg::kSlotStaCommandCompleted | cfg::kSlotStaLinkStateChanged);
  EXPECT_EQ(SlotStatus() & cfg::kSlotStaPresenceDetect,
            cfg::kSlotStaPresenceDetect);  // the card is still in
  EXPECT_FALSE(bus().ReadConfig(kRootPort, At(cfg::kPcieLinkStatus), 2) &
               cfg::kLinkStaDataLinkActive);
  // The port itself keeps answering.
  EXPECT_EQ(bus().ReadConfig(kRootPort, 0, 2), 0x8086u);

  // Status bits clear by writing ones; presence is read-only.
  ClearSlotStatus(cfg::kSlotStaCommandCompleted | cfg::kSlotStaPresenceDetect);
  EXPECT_EQ(SlotStatus(), cfg::kSlotStaLinkStateChanged | cfg::kSlotStaPresenceDetect);
  ClearSlotStatus(0xFFFF);
  EXPECT_EQ(SlotStatus(), cfg::kSlotStaPresenceDetect);

  // Power on: the card comes back from reset, and what software restores sticks.
  WriteSlotControl(SlotControl() & ~uint32_t(cfg::kSlotCtlPowerControllerOff));
  now_ += 50000;
  EXPECT_FALSE(bus().IsPresent(kAdapter));
  now_ += 50000;
  EXPECT_TRUE(bus().IsPresent(kAdapter));
  EXPECT_EQ(SlotControl() & cfg::kSlotCtlPowerControllerOff, 0u);
  EXPECT_TRUE(bus().ReadConfig(kRootPort, At(cfg::kPcieLinkStatus), 2) &
              cfg::kLinkStaDataLinkActive);
  EXPECT_EQ(bus().ReadConfig(kAdapter, 0, 4), 0x10FB8086u);
  EXPECT_EQ(bus().ReadConfig(kAdapter, 0x10, 4), 0x00000004u);  // BAR cleared
  EXPECT_EQ(bus().ReadConfig(kAdapter, 0x04, 2), 0u);
  bus().WriteConfig(kAdapter, 0x10, 4, 0xC0000004);
  EXPECT_EQ(bus().Bar(kAdapter, 0)->address, 0xC0000000u);
}

TEST_F(PciSlot, ALaterWriteReplacesAPendingPowerChange) {
  WriteSlotControl(SlotControl() | cfg::kSlotCtlPowerControllerOff);
  now_ += 60000;
  WriteSlotControl(SlotControl() |
                   cfg::kSlotCtlPowerControllerOff);  // the same command: keeps its time
  now_ += 40000;
  EXPECT_FALSE(bus().IsPresent(kAdapter));

  WriteSlotControl(SlotControl() & ~uint32_t(cfg::kSlotCtlPowerControllerOff));
  now_ += 60000;
  WriteSlotControl(SlotControl() | cfg::kSlotCtlPowerControllerOff);  // changed its mind: off again
  now_ += 60000;
  EXPECT_FALSE(bus().IsPresent(kAdapter));
  EXPECT_FALSE(bus().Slot(kRootPort)->powered);
  now_ += 40000;
  EXPECT_FALSE(bus().Slot(kRootPort)->power_change_pending);
  EXPECT_FALSE(bus().IsPresent(kAdapter));
}

TEST_F(PciSlot, IndicatorAndInterruptWritesCompleteAtOnce) {
  // Blink the power indicator (bits 8-9 = 10b) and clear the hot-plug interrupt enable.
  WriteSlotControl((SlotControl() & ~0x0320u) | 0x0200);
  EXPECT_EQ(bus().Slot(kRootPort)->power_indicator, 2);
  EXPECT_EQ(SlotControl() & cfg::kSlotCtlHotPlugInterrupt, 0u);
  EXPECT_EQ(SlotStatus() & cfg::kSlotStaCommandCompleted, cfg::kSlotStaCommandCompleted);
  EXPECT_FALSE(bus().Slot(kRootPort)->power_change_pending);
  WriteSlotControl(SlotControl() | 0x0300);
  EXPECT_EQ(bus().Slot(kRootPort)->power_indicator, 3);
}

TEST_F(PciSlot, WritingBackTheWholeCapabilityBlockActsOnlyOnWhatChanged) {
  // As the library's slot functions do: read the capability's first 28 bytes through the
  // window, change slot control, write all 28 bytes back.
  auto read_block = [&](uint32_t* block) {
    for (unsigned k = 0; k < 7; ++k)
      block[k] = static_cast<uint32_t>(bus().Ecam().Read(EcamOffset(kRootPort, pcie_ + 4 * k), 4));
  };
  auto write_block = [&](const uint32_t* block) {
    for (unsigned k = 0; k < 7; ++k)
      bus().Ecam().Write(EcamOffset(kRootPort, pcie_ + 4 * k), 4, block[k]);
  };
  bus().HardwareSetBits(kRootPort, At(cfg::kPcieSlotStatus), 2, 0x0008);  // presence detect changed
  uint32_t block[7];
  read_block(block);
  uint32_t device_control = block[2] & 0xFFFF, link_control = block[4] & 0xFFFF;
  write_block(block);  // unchanged: no power change, the status bit that read 1 is cleared
  EXPECT_FALSE(bus().Slot(kRootPort)->power_change_pending);
  EXPECT_EQ(SlotStatus() & 0x0008, 0u);

  read_block(block);
  block[6] |= cfg::kSlotCtlPowerControllerOff;  // slot control is the low half of dword 6
  write_block(block);
  now_ += 200000;  // the library waits 200 ms
  read_block(block);
  EXPECT_TRUE(block[6] & cfg::kSlotCtlPowerControllerOff);
  EXPECT_FALSE(bus().IsPresent(kAdapter));
  EXPECT_EQ(block[2] & 0xFFFF, device_control);
  EXPECT_EQ(block[4] & 0xFFFF, link_control);

  block[6] &= ~uint32_t(cfg::kSlotCtlPowerControllerOff);
  write_block(block);
  now_ += 1000000;  // and 1000 ms after power on
  read_block(block);
  EXPECT_FALSE(block[6] & cfg::kSlotCtlPowerControllerOff);
  EXPECT_TRUE(bus().IsPresent(kAdapter));
}

TEST(PciSlotDescription, SlotsWithoutPowerControllerOrCardSayWhatTheyLack) {
  MachineDescription d;
  HostBridge(d);
  d.Pci("00:02.0")
      .Vendor(0x8086)
      .Device(0x0E04)
      .Class(0x060400)
      .Set("header", 1)
      .Set("secondary_bus", 2)
      .Capabilities("pcie")
      .Slot(7)
      .Flag("slot_power_controller", false)
      .Flag("slot_power_indicator", false)
      .Flag("slot_attention_indicator", false)
      .Flag("slot_hotplug", false);
  TestMachine m("slot-bare", d);

  sim::PciBus& bus = m.bus();
  PciLocation port{0, 0, 2, 0};
  uint16_t pcie = bus.FindCapability(port, cfg::kCapPciExpress);
  uint32_t caps = bus.ReadConfig(port, static_cast<uint16_t>(pcie + cfg::kPcieSlotCapabilities), 4);
  EXPECT_EQ(caps & 0x7F, 0u);
  EXPECT_EQ(caps >> 19, 7u);
  uint16_t status = bus.ReadConfig(port, static_cast<uint16_t>(pcie + cfg::kPcieSlotStatus), 2);
  EXPECT_EQ(status & cfg::kSlotStaPresenceDetect, 0u);  // nothing behind it
  EXPECT_FALSE(bus.ReadConfig(port, static_cast<uint16_t>(pcie + cfg::kPcieLinkStatus), 2) &
               cfg::kLinkStaDataLinkActive);
  // Without a controller the power bit cannot be set at all.
  uint16_t control = static_cast<uint16_t>(pcie + cfg::kPcieSlotControl);
  bus.WriteConfig(port, control, 2, 0xFFFF);
  EXPECT_EQ(bus.ReadConfig(port, control, 2) & (cfg::kSlotCtlPowerControllerOff | 0x3C0), 0u);
  EXPECT_TRUE(bus.Slot(port)->powered);
}

}  // namespace
