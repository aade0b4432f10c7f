// PCI Express: the extended configuration window, the slot bridge above a device and its slot
// registers, the power indicator, hot-plug interrupts, slot power with the configuration kept
// and written back, and the maximum payload size of a device and its bridge.
#include <gtest/gtest.h>

#include <cstring>

#include "hwq_bus_internal.h"
#include "hwq_test_support.h"
#include "sim/testing/pci_machine.h"

using namespace hwqtest;
namespace cfg = sim::pcicfg;

namespace {

// A root port with hot-plug slot 5 above bus 1 (power controller acting 100 ms after a
// command), a two-function adapter with extended capabilities, and a second root port without
// a slot above bus 2, where a device asks for a larger payload than its port allows.
MachineDescription SlotMachine() {
  MachineDescription d;
  d.PciSpace().Set("slot_power_delay_ms", 100);
  simtest::pci::HostBridge(d);
  // This port and the adapter below it both run at 256 bytes, so the pair is already aligned. The
  // port at 00:02.0 runs at 128 bytes under a device set to 256, which gives the payload tests one
  // matching and one mismatched pair.
  simtest::pci::SlotRootPort(d).Set("max_payload_supported", 256).Set("max_payload", 256);
  d.Pci("00:02.0")
      .Vendor(0x8086)
      .Device(0x0E04)
      .Class(0x060400)
      .Bridge(2, 2)
      .Capabilities("pm, pcie")
      .PcieType("root_port")
      .Set("max_payload_supported", 256)
      .Set("max_payload", 128);
  simtest::pci::Nic(d)
      .Revision(0x01)
      .Interrupt(1, 0x0B)
      .Bar(0, "mem64 512K registers")
      .Bar(2, "io 32 io")
      .Capabilities("pm, msi, pcie")
      .PcieType("endpoint")
      .Set("max_payload_supported", 512)
      .Set("max_payload", 256)
      .ExtendedCapabilities("aer, dsn")
      .Set("serial_number", "0x0A8086FFFF000001");
  // No payload size is set for this function, so it stays at the 128-byte default while its port
  // runs at 256 bytes. ABridgeWithTheLargerPayloadIsLoweredToo depends on that difference.
  simtest::pci::NicSecondFunction(d)
      .Revision(0x01)
      .Bar(0, "mem32 1M")
      .Capabilities("pm, msi, pcie")
      .PcieType("endpoint");
  d.Pci("02:00.0")
      .Vendor(0x8086)
      .Device(0x1521)
      .Class(0x020000)
      .Bar(0, "mem32 1M")
      .Capabilities("pm, pcie")
      .PcieType("endpoint")
      .Set("max_payload_supported", 512)
      .Set("max_payload", 256);
  return d;
}

// After the leading zero the arguments are bus, device and function, so (0, 1, 0, 1) is 01:00.1.
// The buses of the devices must agree with the bus ranges given to the bridges in SlotMachine.
constexpr uint32_t kExpressHostBridge = HwqMakePciAddress(0, 0, 0, 0);
constexpr uint32_t kSlotPort = HwqMakePciAddress(0, 0, 1, 0);
constexpr uint32_t kPlainPort = HwqMakePciAddress(0, 0, 2, 0);
constexpr uint32_t kExpressAdapter = HwqMakePciAddress(0, 1, 0, 0);
constexpr uint32_t kExpressAdapter1 = HwqMakePciAddress(0, 1, 0, 1);
constexpr uint32_t kOtherDevice = HwqMakePciAddress(0, 2, 0, 0);

// Each test starts with the slot machine loaded and pcie_ holding the configuration offset of the
// slot port's PCI Express capability. Register constants such as kPcieSlotStatus are relative to
// that offset.
class PciExpress : public PlatformTest {
 protected:
  // The order matters: the capability can be looked up only once the machine is in place. A result
  // of 0 means the capability was not found, and going on would make SlotRegister read the
  // standard header instead.
  void SetUp() override {
    PlatformTest::SetUp();
    UseMachine(SlotMachine());
    pcie_ = Bus().FindCapability(PciAt(kSlotPort), cfg::kCapPciExpress);
    ASSERT_NE(pcie_, 0);
  }
  // Reads the simulated register through PeekConfig, apart from the library calls under test. The
  // sum of two 16-bit values is promoted to int, hence the cast back to a 16-bit offset.
  uint32_t SlotRegister(uint16_t reg, unsigned size) {
    return PeekConfig(kSlotPort, static_cast<uint16_t>(pcie_ + reg), size);
  }
  // Event bits of the slot port that clear when written with ones: slot status (attention
  // button pressed, presence detect changed), device status (correctable error), link status.
  void RaiseEvents() {
    // The bits are raised from the hardware side because software cannot set them: writing a one
    // to such a bit clears it. Each status word is the upper half of a dword whose lower half is
    // the matching control word, so a 32-bit read-modify-write of the control register would wipe
    // the pending events.
    Bus().HardwareSetBits(PciAt(kSlotPort), static_cast<uint16_t>(pcie_ + cfg::kPcieSlotStatus), 2,
                          0x0009);
    Bus().HardwareSetBits(PciAt(kSlotPort), static_cast<uint16_t>(pcie_ + cfg::kPcieDeviceStatus),
                          2, 0x0001);
    Bus().HardwareSetBits(PciAt(kSlotPort), static_cast<uint16_t>(pcie_ + cfg::kPcieLinkStatus), 2,
                          0x4000);
  }
  // Pairs with RaiseEvents, which must run first. The masks leave out the other status bits, which
  // may change while power or indicators are switched.
  void ExpectEventsKept() {
    EXPECT_EQ(SlotRegister(cfg::kPcieSlotStatus, 2) & 0x0009, 0x0009u) << "slot events kept";
    EXPECT_EQ(SlotRegister(cfg::kPcieDeviceStatus, 2) & 0x0001, 0x0001u) << "device error kept";
    EXPECT_EQ(SlotRegister(cfg::kPcieLinkStatus, 2) & 0x4000, 0x4000u) << "link event kept";
  }
  uint16_t pcie_ = 0;
};

// The 32-bit calls take a dword index while the byte calls take a byte offset: index 0x40 is
// offset 0x100. Both must stay inside 4096 bytes.
TEST_F(PciExpress, TheWindowReadsAndWritesTheWholeFourKilobytes) {
  uint32_t value = 0;
  // Extended capabilities start at 0x100; the first here is AER (id 1).
  EXPECT_EQ(HwqReadPciExConfig32(At(kExpressAdapter), 0x40, &value), HWQ_SUCCESS);
  // The low 16 bits of an extended capability header hold its id; the rest is version and next
  // pointer.
  EXPECT_EQ(value & 0xFFFF, 1u);
  EXPECT_TRUE(Printed("HwqReadPciExConfig32\n"));
  uint8_t bytes[8] = {};
  // 4092 + 4 = 4096, so this is the last dword that still fits.
  EXPECT_EQ(HwqReadPciExConfigspace(At(kExpressAdapter), 4092, 4, bytes), HWQ_SUCCESS);
  // An odd length from an offset that is not dword-aligned. Bytes 2 and 3 are the device id, low
  // byte first, so 0xFB and 0x10 combine to 0x10FB; the third byte belongs to the command
  // register.
  EXPECT_EQ(HwqReadPciExConfigspace(At(kExpressAdapter), 2, 3, bytes), HWQ_SUCCESS);
  EXPECT_EQ(bytes[0] | bytes[1] << 8, 0x10FB);
  EXPECT_EQ(HwqReadPciExConfigspace(At(kExpressAdapter), 0, 8, bytes), HWQ_SUCCESS);
  EXPECT_EQ(bytes[0] | bytes[1] << 8, 0x8086);
  EXPECT_TRUE(Printed(" FUNC: HwqReadPciExConfigspace\n"));

  const uint16_t msi = Bus().FindCapability(PciAt(kExpressAdapter), cfg::kCapMsi);
  const uint8_t pattern[3] = {0x11, 0x22, 0x33};
  // Three bytes from msi + 9 fill the upper part of the dword at msi + 8. The untouched lowest
  // byte stays 0, which gives 0x33221100 and shows that a partial write does not disturb its
  // neighbour.
  EXPECT_EQ(HwqWritePCiExConfigSpace(At(kExpressAdapter), msi + 9u, 3, pattern), HWQ_SUCCESS);
  EXPECT_EQ(PeekConfig(kExpressAdapter, msi + 8u, 4), 0x33221100u);
  // Dividing by four turns the byte offset into a dword index. It loses nothing because
  // capabilities are dword-aligned.
  EXPECT_EQ(HwqWritePciExConfig32(At(kExpressAdapter), (msi + 8u) / 4, 0x01020304), HWQ_SUCCESS);
  EXPECT_EQ(PeekConfig(kExpressAdapter, msi + 8u, 4), 0x01020304u);
  EXPECT_EQ(DriverConfigRequests(), 0) << "the window never asks the driver";

  // 4093 + 4 = 4097 passes the end by one byte. The next call shows that an offset of 4096 is
  // refused even with length 0, so the offset is checked as well as the sum.
  EXPECT_EQ(HwqReadPciExConfigspace(At(kExpressAdapter), 4093, 4, bytes), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqReadPciExConfigspace(At(kExpressAdapter), 4096, 0, bytes), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqReadPciExConfigspace(At(kExpressAdapter), 0, 4, nullptr), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqWritePCiExConfigSpace(At(kExpressAdapter), 4095, 2, pattern), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqWritePCiExConfigSpace(At(kExpressAdapter), 0, 4, nullptr), HWQ_INVALID_PARAMETER);
  // Index 1024 corresponds to byte 4096, the first one past the window; 1023 is the highest valid
  // index.
  EXPECT_EQ(HwqReadPciExConfig32(At(kExpressAdapter), 1024, &value), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqReadPciExConfig32(At(kExpressAdapter), 0, nullptr), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqWritePciExConfig32(At(kExpressAdapter), 1024, 0), HWQ_INVALID_PARAMETER);
  // The ordinary configuration byte reader refuses the same overrunning range.
  EXPECT_EQ(HwqReadPciConfigBytes(At(kExpressAdapter), 4093, 4, bytes), HWQ_INVALID_PARAMETER);
}

TEST_F(PciExpress, TheSlotBridgeAndItsRegisters) {
  uint32_t bridge = 0;
  // The search starts from function 1 and still ends at the port whose secondary bus is 1. A
  // device on bus 0 has no bridge above it and gets HWQ_NOT_A_VALID_PCI_SLOT.
  EXPECT_EQ(HwqFindVirtualBridgeAssociatedWithTheSlot(At(kExpressAdapter1), &bridge), HWQ_SUCCESS);
  EXPECT_EQ(bridge, kSlotPort);
  EXPECT_TRUE(Printed("The Viryual Bridge  Bus 0, Dev 1 and Function 0\n"));
  EXPECT_EQ(HwqFindVirtualBridgeAssociatedWithTheSlot(At(kExpressHostBridge), &bridge),
            HWQ_NOT_A_VALID_PCI_SLOT);
  EXPECT_EQ(HwqFindVirtualBridgeAssociatedWithTheSlot(At(kExpressAdapter), nullptr),
            HWQ_INVALID_PARAMETER);

  // 28 bytes run from the capability header through the slot status word at offset 0x1A, so the
  // block ends exactly after the slot registers.
  uint8_t block[28] = {};
  uint32_t offset = 0;
  // Cleared so that the check below proves this call wrote the address, not the earlier search.
  bridge = 0;
  EXPECT_EQ(HwqGetPciExpCapRegSetOfVBridge(At(kExpressAdapter), 0, block, &bridge, &offset),
            HWQ_SUCCESS);
  EXPECT_EQ(bridge, kSlotPort);
  EXPECT_EQ(offset, pcie_);
  // The bytes are compared with the slot port's registers, which shows that the block comes from
  // the bridge although the call names the adapter.
  for (unsigned i = 0; i < 28; ++i) EXPECT_EQ(block[i], SlotRegister(i, 1)) << i;

  // A device without a PCI Express capability is refused unless the check is skipped.
  EXPECT_EQ(HwqGetPciExpCapRegSetOfVBridge(At(kExpressHostBridge), 0, block, nullptr, nullptr),
            HWQ_PCI_CAPABILITY_NOT_FOUND);
  EXPECT_TRUE(Printed("Adapter at 0.0.0 not PCI Express Capable\n"));
  // With the check skipped the call gets further and fails at the bridge search instead, so the
  // status changes for the same device.
  EXPECT_EQ(HwqGetPciExpCapRegSetOfVBridge(At(kExpressHostBridge), 1, block, nullptr, nullptr),
            HWQ_NOT_A_VALID_PCI_SLOT);
  EXPECT_TRUE(Printed("Could not find Virtual Bridge associated with slot\n"));
  // The block is required. The bridge and offset outputs are optional: the two calls above also
  // passed null for them and failed for other reasons.
  EXPECT_EQ(HwqGetPciExpCapRegSetOfVBridge(At(kExpressAdapter), 0, nullptr, nullptr, nullptr),
            HWQ_INVALID_PARAMETER);

  const HWQ_DEVICE_LOCATION adapter = At(kExpressAdapter);
  EXPECT_TRUE(HwqIsCardPresent(&adapter));
  EXPECT_FALSE(HwqIsCardPresent(nullptr));
  EXPECT_EQ(HwqGetPhysicalSlotNumber(adapter), 5u);
  // All ones means no bridge was found above the device. The 0 expected below is a different
  // answer: there is a bridge, but it has no slot.
  EXPECT_EQ(HwqGetPhysicalSlotNumber(At(kExpressHostBridge)), 0xFFFFFFFFu);
  // The port without a slot holds no card and no slot number.
  const HWQ_DEVICE_LOCATION other = At(kOtherDevice);
  EXPECT_FALSE(HwqIsCardPresent(&other));
  EXPECT_EQ(HwqGetPhysicalSlotNumber(other), 0u);
}

// The indicator encodes 1 as on, 2 as blinking and 3 as off. The call leaves it off even though it
// was on before, so the earlier state is not put back.
TEST_F(PciExpress, FlashingTheSlotLedWritesOnlyTheSlotControlWord) {
  RaiseEvents();
  ASSERT_EQ(Bus().Slot(PciAt(kSlotPort))->power_indicator, 1) << "on";
  EXPECT_EQ(HwqFlashSlotLeds(At(kExpressAdapter)), HWQ_SUCCESS);
  // A single ten-second wait covers the whole blinking period.
  EXPECT_EQ(DelaysMs(), std::vector<uint32_t>{10000});
  EXPECT_EQ(Bus().Slot(PciAt(kSlotPort))->power_indicator, 3) << "off after blinking";
  ExpectEventsKept();
  // A slot without a power indicator cannot blink it.
  EXPECT_EQ(HwqFlashSlotLeds(At(kOtherDevice)), HWQ_NOT_IMPLEMENTED);
  // The status differs from the previous case because no PCI Express capability can be reached
  // from this device, whereas the plain port has the capability but no indicator.
  EXPECT_EQ(HwqFlashSlotLeds(At(kExpressHostBridge)), HWQ_PCI_CAPABILITY_NOT_FOUND);
}

// HwqInitHotPlug is given the bridge itself, unlike the LED and power calls, which take the
// adapter and look for the bridge above it.
TEST_F(PciExpress, HotPlugInterruptsAreSwitchedOffAtTheBridge) {
  RaiseEvents();
  // The interrupt must be enabled beforehand, otherwise the later check would pass without any
  // write.
  ASSERT_TRUE(SlotRegister(cfg::kPcieSlotControl, 2) & cfg::kSlotCtlHotPlugInterrupt);
  EXPECT_EQ(HwqInitHotPlug(At(kSlotPort)), HWQ_SUCCESS);
  EXPECT_FALSE(SlotRegister(cfg::kPcieSlotControl, 2) & cfg::kSlotCtlHotPlugInterrupt);
  EXPECT_EQ(DelaysMs(), std::vector<uint32_t>{500});
  ExpectEventsKept();
  EXPECT_EQ(HwqInitHotPlug(At(kExpressHostBridge)), HWQ_PCI_CAPABILITY_NOT_FOUND);
}

TEST_F(PciExpress, StoredConfigurationIsWrittenBack) {
  // A multi-function device keeps every implemented function.
  EXPECT_EQ(_HwqStoreConfigSpace(At(kExpressAdapter1)), HWQ_SUCCESS);
  EXPECT_TRUE(Printed("Multiport adapter\n"));
  EXPECT_TRUE(Printed("Function 0 is implemented\n"));
  EXPECT_TRUE(Printed("Function 1 is implemented\n"));
  EXPECT_FALSE(Printed("Function 2 is implemented\n"));
  // 9 is neither of the two answers, so a flag that is left unwritten would show up in the
  // comparison below.
  uint8_t isNew = 9;
  // Entries are filled in function order, so function 0 has index 0 and function 1 has index 1,
  // although the store was requested through function 1.
  EXPECT_EQ(HwqFindStorageForConfigSpace(At(kExpressAdapter), &isNew), 0);
  EXPECT_EQ(isNew, 0);
  EXPECT_EQ(HwqFindStorageForConfigSpace(At(kExpressAdapter1), &isNew), 1);
  // With two entries in use, 2 is the first free index. The index alone does not tell a stored
  // device from a free place; isNew does.
  EXPECT_EQ(HwqFindStorageForConfigSpace(At(kOtherDevice), &isNew), 2);
  EXPECT_EQ(isNew, 1) << "a free entry for a device not stored";

  const uint32_t bar0 = PeekConfig(kExpressAdapter, cfg::kBar0, 4);
  const uint32_t bar0Of1 = PeekConfig(kExpressAdapter1, cfg::kBar0, 4);
  // Zero is written to the register next, so a BAR that already held 0 could not show whether the
  // restore worked.
  ASSERT_NE(bar0, 0u);
  Bus().WriteConfig(PciAt(kExpressAdapter), cfg::kBar0, 4, 0);
  Bus().WriteConfig(PciAt(kExpressAdapter1), cfg::kBar0, 4, 0);
  Bus().WriteConfig(PciAt(kExpressAdapter), cfg::kInterruptLine, 1, 0x44);
  ASSERT_NE(PeekConfig(kExpressAdapter, cfg::kBar0, 4), bar0);

  // Restoring through function 0 also writes back function 1, mirroring the store. The interrupt
  // line returns from 0x44 to the 0x0B given in the machine description.
  EXPECT_EQ(_HwqRestoreConfigSpace(At(kExpressAdapter)), HWQ_SUCCESS);
  EXPECT_EQ(PeekConfig(kExpressAdapter, cfg::kBar0, 4), bar0);
  EXPECT_EQ(PeekConfig(kExpressAdapter, cfg::kInterruptLine, 1), 0x0Bu);
  EXPECT_EQ(PeekConfig(kExpressAdapter1, cfg::kBar0, 4), bar0Of1) << "the other function too";
  // The ids are printed in configuration byte order: 0x8086 is stored as 86 80 but appears as
  // 8680, and 0x10FB as fb10.
  EXPECT_TRUE(Printed("about to write vendor id 8680, device id fb10\n"));
  EXPECT_TRUE(Printed("Multiport device, need to write back config for all other functions !!\n"));

  // A device that was never stored must be refused here, since the lookup would still hand back a
  // free index for it.
  EXPECT_EQ(_HwqRestoreConfigSpace(At(kOtherDevice)), HWQ_INVALID_ADAPTER_HANDLE);
  EXPECT_TRUE(Printed("The Config space is missing in the store, cannot be restored\n"));
  EXPECT_EQ(HwqFindStorageForConfigSpace(At(kExpressHostBridge), nullptr), 2)
      << "a free entry is no device's, not even 00:00.0's";

  // After clearing, the adapter no longer has an entry: the lookup returns the first index, 0, now
  // marked as free.
  _HwqClearPciExpConfigStore();
  EXPECT_EQ(HwqFindStorageForConfigSpace(At(kExpressAdapter), &isNew), 0);
  EXPECT_EQ(isNew, 1);
}

TEST_F(PciExpress, TheSlotPowerGoesOffAndOnWithTheConfigurationKept) {
  RaiseEvents();
  const uint32_t bar0 = PeekConfig(kExpressAdapter, cfg::kBar0, 4);
  const uint32_t bar0Of1 = PeekConfig(kExpressAdapter1, cfg::kBar0, 4);
  // 0x0006 enables memory decoding and bus mastering. A value set at run time shows later that the
  // command register comes from the store and not from reset.
  Bus().WriteConfig(PciAt(kExpressAdapter), cfg::kCommand, 2, 0x0006);
  EXPECT_TRUE(HwqIsHotplugCapable(At(kExpressAdapter), nullptr));

  // The 1 asks for the configuration to be stored, which has to happen before power goes, because
  // the functions cannot be read afterwards.
  EXPECT_EQ(HwqPowerOffSlot(At(kExpressAdapter), 1), HWQ_SUCCESS);
  EXPECT_TRUE(Printed("power is on!!!!!\n"));
  EXPECT_TRUE(Printed("Wrote 1 to turn off power\n"));
  // The 500 ms wait matches the one made when hot-plug interrupts are switched off. The 200 ms
  // wait follows the power command and is long enough here, as the controller acts after 100 ms.
  EXPECT_EQ(DelaysMs(), (std::vector<uint32_t>{500, 200}));
  EXPECT_FALSE(Bus().Slot(PciAt(kSlotPort))->powered);
  EXPECT_FALSE(Bus().IsPresent(PciAt(kExpressAdapter)));
  EXPECT_FALSE(Bus().IsPresent(PciAt(kExpressAdapter1)));
  // One device is recorded even though two functions were stored. The record lasts until power
  // returns, when the count falls back to 0.
  EXPECT_EQ(_HwqGetRecordedDeviceCount(), 1u);
  EXPECT_FALSE(SlotRegister(cfg::kPcieSlotControl, 2) & cfg::kSlotCtlHotPlugInterrupt)
      << "the hot-plug interrupt stays off";
  EXPECT_EQ(SlotRegister(cfg::kPcieDeviceStatus, 2) & 0x0001, 0x0001u);
  EXPECT_EQ(SlotRegister(cfg::kPcieSlotStatus, 2) & 0x0001, 0x0001u) << "attention event kept";

  Driver().ClearRequests();
  // The adapter is absent at this point, so the call has to work without reading it. The 1 asks
  // for the stored configuration to be written back once power is on.
  EXPECT_EQ(HwqPowerOnSlot(At(kExpressAdapter), 1), HWQ_SUCCESS);
  EXPECT_TRUE(Printed("Wrote 0 to turn on power\n"));
  EXPECT_TRUE(Printed("power is back and on\n"));
  EXPECT_TRUE(Printed("Status from restore config space 0\n"));
  EXPECT_EQ(DelaysMs(), (std::vector<uint32_t>{1000, 1000}));
  EXPECT_TRUE(Bus().Slot(PciAt(kSlotPort))->powered);
  EXPECT_TRUE(Bus().IsPresent(PciAt(kExpressAdapter)));
  // The functions came back from reset; the store wrote their configuration back.
  EXPECT_EQ(PeekConfig(kExpressAdapter, cfg::kBar0, 4), bar0);
  EXPECT_EQ(PeekConfig(kExpressAdapter1, cfg::kBar0, 4), bar0Of1);
  EXPECT_EQ(PeekConfig(kExpressAdapter, cfg::kCommand, 2), 0x0006u);
  EXPECT_EQ(_HwqGetRecordedDeviceCount(), 0u);
  ExpectEventsKept();
}

// A second argument of 0 leaves out the store on power-off and the restore on power-on, so nothing
// is recorded either.
TEST_F(PciExpress, PowerWithoutStoringOrRestoring) {
  EXPECT_EQ(HwqPowerOffSlot(At(kExpressAdapter1), 0), HWQ_SUCCESS);
  EXPECT_EQ(_HwqGetRecordedDeviceCount(), 0u);
  EXPECT_FALSE(Printed(" FUNC: _HwqStoreConfigSpace \n"));
  // A slot already off is switched off again.
  EXPECT_EQ(HwqPowerOffSlot(At(kExpressAdapter1), 0), HWQ_SUCCESS);
  EXPECT_TRUE(Printed("power is already off\n"));
  // Presence alone shows that power returned; the BAR check below shows that the configuration did
  // not.
  EXPECT_EQ(HwqPowerOnSlot(At(kExpressAdapter1), 0), HWQ_SUCCESS);
  EXPECT_TRUE(Bus().IsPresent(PciAt(kExpressAdapter1)));
  // The low four bits of a memory BAR are fixed type flags, so they are masked out and just the
  // address part is compared with its reset value.
  EXPECT_EQ(PeekConfig(kExpressAdapter1, cfg::kBar0, 4) & ~0xFu, 0u)
      << "nothing restored: the function came back from reset";
}

TEST_F(PciExpress, ADeviceWithoutAHotPlugSlotAboveIt) {
  EXPECT_FALSE(HwqIsHotplugCapable(At(kOtherDevice), nullptr));
  EXPECT_FALSE(HwqIsHotplugCapable(At(kExpressHostBridge), nullptr)) << "bus 0 has no bridge above";
  HWQ_DEVICE_LOCATION bridge = {};
  // The optional second argument receives the slot bridge, here found through function 1.
  EXPECT_TRUE(HwqIsHotplugCapable(At(kExpressAdapter1), &bridge));
  EXPECT_EQ(bridge.PciAddress, kSlotPort);

  // The search passes the port without a slot, finds no bridge above bus 0 and forgets what
  // it recorded on the way.
  EXPECT_EQ(HwqPowerOffSlot(At(kOtherDevice), 1), HWQ_INVALID_PCI_SLOT);
  EXPECT_EQ(_HwqGetRecordedDeviceCount(), 0u);
  // The device must still be there: a failed search may not switch anything off.
  EXPECT_TRUE(Bus().IsPresent(PciAt(kOtherDevice)));
  EXPECT_EQ(HwqPowerOnSlot(At(kOtherDevice), 1), HWQ_INVALID_PCI_SLOT);
}

TEST_F(PciExpress, SlotsWithoutAPowerControllerOrWithASlowOne) {
  // SetUp has already loaded the standard machine, so the platform is reset before a changed one
  // is used.
  ResetPlatform();
  MachineDescription d = SlotMachine();
  // Addressing 00:01.0 again alters the port that SlotMachine described; its slot stays, without a
  // power controller.
  d.Pci("00:01.0").Flag("slot_power_controller", false);
  d.Pci("00:03.0")
      .Vendor(0x8086)
      .Device(0x0E06)
      .Class(0x060400)
      .Bridge(3, 3)
      .Capabilities("pm, pcie")
      .PcieType("root_port")
      .Slot(6)
      .Set("slot_power_delay_ms", 1500);
  d.Pci("03:00.0")
      .Vendor(0x8086)
      .Device(0x1521)
      .Class(0x020000)
      .Capabilities("pm, pcie")
      .PcieType("endpoint");
  UseMachine(d);
  EXPECT_EQ(HwqPowerOffSlot(At(kExpressAdapter), 0), HWQ_NOT_IMPLEMENTED);
  EXPECT_TRUE(Printed("The slot doesnot have Power controller present, cannot switch off power\n"));
  EXPECT_TRUE(Bus().IsPresent(PciAt(kExpressAdapter)));

  // The controller needs 1.5 s: 200 ms after the command the power still reads on.
  const uint32_t slow = HwqMakePciAddress(0, 3, 0, 0);
  // The status is the same as for a missing controller, so the printed line is what tells the two
  // cases apart.
  EXPECT_EQ(HwqPowerOffSlot(At(slow), 0), HWQ_NOT_IMPLEMENTED);
  EXPECT_TRUE(Printed("power is still on!!!!!\n"));
  // The command stays in effect after the failed call: with the 200 ms already waited, 1700 ms
  // have passed, more than the 1500 ms needed, and the slot is off.
  HwqDelayMilliseconds(1500);
  ASSERT_FALSE(Bus().Slot(PciAt(HwqMakePciAddress(0, 0, 3, 0)))->powered);
  EXPECT_EQ(HwqPowerOnSlot(At(slow), 0), HWQ_NOT_IMPLEMENTED) << "1 s is too short again";
  EXPECT_TRUE(Printed("power is still off!!!!!\n"));
}

TEST_F(PciExpress, TheLargerMaximumPayloadIsLoweredToTheSmaller) {
  const uint16_t device = Bus().FindCapability(PciAt(kOtherDevice), cfg::kCapPciExpress);
  const uint16_t port = Bus().FindCapability(PciAt(kPlainPort), cfg::kCapPciExpress);
  // Bits 5 to 7 of device control encode the payload as 128 << n bytes, so 0 means 128 and 1 means
  // 256.
  auto payload = [](uint32_t at, uint16_t capability) {
    return (PeekConfig(at, static_cast<uint16_t>(capability + cfg::kPcieDeviceControl), 2) >> 5) &
           7;
  };
  ASSERT_EQ(payload(kOtherDevice, device), 1u);  // 256 bytes
  ASSERT_EQ(payload(kPlainPort, port), 0u);      // 128 bytes
  // These error bits clear when written with ones and sit directly above device control. Lowering
  // the payload with a 32-bit write that includes the status read back would erase them.
  Bus().HardwareSetBits(PciAt(kOtherDevice), static_cast<uint16_t>(device + cfg::kPcieDeviceStatus),
                        2, 0x0003);
  // The device has 1 and the bridge 0, so the device drops to 0 and the bridge keeps its value.
  EXPECT_EQ(HwqAlignMaxPayloadSize(At(kOtherDevice)), HWQ_SUCCESS);
  EXPECT_EQ(payload(kOtherDevice, device), 0u);
  EXPECT_EQ(payload(kPlainPort, port), 0u);
  EXPECT_TRUE(
      Printed("PCIe Init: MAX Payload misalignment found (Bridge: 0x0, NIC: 0x1). "
              "Align to lower value.\n"));
  EXPECT_EQ(PeekConfig(kOtherDevice, static_cast<uint16_t>(device + cfg::kPcieDeviceStatus), 2) & 3,
            3u)
      << "the device's error bits are not written";

  // Aligned sizes write nothing.
  ClearDebugLines();
  // The earlier message is cleared and the write count noted first, so the checks below see just
  // what the next two calls do. The first pair is aligned by the call above, the second by the
  // machine description.
  const size_t writes = DriverConfigWrites().size();
  EXPECT_EQ(HwqAlignMaxPayloadSize(At(kOtherDevice)), HWQ_SUCCESS);
  EXPECT_EQ(HwqAlignMaxPayloadSize(At(kExpressAdapter)), HWQ_SUCCESS);
  EXPECT_EQ(DriverConfigWrites().size(), writes);
  EXPECT_FALSE(Printed("misalignment"));
  EXPECT_EQ(HwqAlignMaxPayloadSize(At(kExpressHostBridge)), HWQ_INVALID_PCI_SLOT);
}

TEST_F(PciExpress, ABridgeWithTheLargerPayloadIsLoweredToo) {
  // The second function keeps the default of 128 bytes under a 256-byte port.
  const uint16_t port = Bus().FindCapability(PciAt(kSlotPort), cfg::kCapPciExpress);
  ASSERT_EQ((SlotRegister(cfg::kPcieDeviceControl, 2) >> 5) & 7, 1u);
  // The roles are reversed here: the function has 0 and the port has 1, so the port is the one to
  // be written.
  EXPECT_EQ(HwqAlignMaxPayloadSize(At(kExpressAdapter1)), HWQ_SUCCESS);
  EXPECT_EQ(
      (PeekConfig(kSlotPort, static_cast<uint16_t>(port + cfg::kPcieDeviceControl), 2) >> 5) & 7,
      0u);
}

}  // namespace
