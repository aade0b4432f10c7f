// The host bridge around a started adapter: known by id alone when the port driver owns the bus,
// read from configuration space at 0:0.0 for an older port driver; a PCI board gets AGP class 6
// and no AGP transfers.
#include <gtest/gtest.h>

#include "miniport_machine.h"
#include "sim/hw/pci_bus.h"

namespace {

// Puts a described host bridge at 0:0.0, starts an adapter beside it and then calls the
// host-bridge set-up and the PCI accessors directly. The set-up leaves its results in the
// driver-wide g_V310 and in the adapter's Hal, so the tests reset both before they call it again.
// Further fixtures start with a host bridge of chosen ids, or make the port driver's optional
// services fail so that the driver's own scan must find the chipset.
class MiniportHostBridge : public miniporttest::StartedMiniport {
 protected:
  void SetUp() override {
    simtest::MachineDescription d;
    d.Pci("00:00.0").Name("Host bridge").Vendor(0x8086).Device(0x2560).Class(0x060000);
    StartOne("v310rkm-host", d);
  }
};

TEST_F(MiniportHostBridge, KnownByIdOrReadFromConfigurationSpace) {
  struct Case {
    ULONG level;
    ULONG host_kind;
  } cases[] = {{0x501, kPciNone}, {0x500, kPciByLocation}};
  for (const Case& c : cases) {
    // A fresh driver record drops the accessor kept from the adapter's start or the previous case,
    // so the level set next is what decides the kind.
    g_V310 = V310_DRIVER{};
    g_V310.InterfaceLevel = c.level;
    extension_->Hal->HostBridgeBits = 0;
    EXPECT_EQ(SetUpHostBridge(extension_), 0u);
    EXPECT_EQ(g_V310.HostBridge.Kind, c.host_kind) << std::hex << c.level;
    // The dword at offset 0 holds the device id in its high half and the vendor id in its low
    // half: 0x2560 and 0x8086 make 0x25608086. Both kinds of accessor must end with the same id.
    EXPECT_EQ(extension_->Hal->HostBridgeId, 0x25608086u) << std::hex << c.level;
    EXPECT_EQ(extension_->Hal->BoardAgpClass, 6u);
    // The mask takes two bits: bit 0 must be set and bit 1 clear.
    EXPECT_EQ(extension_->Hal->HostBridgeBits & 3, 1u) << "set up, no AGP transfers";
    EXPECT_EQ(extension_->Hal->AgpUsable, 0u);
  }
}

TEST_F(MiniportHostBridge, AccessorOfKindFiveFailsEveryAccess) {
  V310_PCI_ACCESSOR none{};
  none.Kind = kPciNone;
  ULONG value = 0;
  EXPECT_FALSE(PciRead32(&none, 0, &value));
  EXPECT_FALSE(PciWrite32(&none, 0x40, 1));
  EXPECT_FALSE(PciReadId(&none));
  V310_PCI_ACCESSOR host{};
  PciSetLocation(&host, 0, 0, 0);
  ASSERT_TRUE(PciReadId(&host));
  EXPECT_EQ(host.Id, 0x25608086u);
  // The described class is 0x060000, a host bridge; a PCI-to-PCI bridge would have subclass 4, as
  // the 0x060400 bridge further down has.
  EXPECT_FALSE(PciIsBridge(&host));
  V310_PCI_ACCESSOR adapter{};
  adapter.Kind = kPciAdapterRaw;
  adapter.State = extension_->Hal;
  UCHAR byte = 0;
  EXPECT_FALSE(PciRead(&adapter, 0, &byte, 2)) << "the raw primitives move bytes and dwords";
  ASSERT_TRUE(PciRead8(&adapter, 0, &byte));
  // Offset 0 holds the low byte of the vendor id, so 0x102B reads as 0x2B.
  EXPECT_EQ(byte, 0x2B);
}

}  // namespace

namespace {

class MiniportHostQuirks : public miniporttest::StartedMiniport {
 protected:
  void StartWithHost(uint16_t vendor, uint16_t device) {
    simtest::MachineDescription d;
    d.Pci("00:00.0").Name("Host bridge").Vendor(vendor).Device(device).Class(0x060000);
    StartOne("v310rkm-quirks", d);
  }
};

TEST_F(MiniportHostQuirks, PaddingModeAsksForPaddingAndAlignment) {
  StartWithHost(0x8086, 0x2560);
  // The mask 0x6000 covers two bits. Padding -1 with align -1 sets both, 1 with 1 sets only
  // 0x4000, and padding 0 sets neither although align is still -1.
  struct Case {
    int32_t padding, align;
    ULONG bits;
  } cases[] = {{-1, -1, 0x6000}, {1, 1, 0x4000}, {0, -1, 0}};
  for (const Case& c : cases) {
    g_V310 = V310_DRIVER{};
    g_V310.InterfaceLevel = 0x501;
    // Cleared in each case, or bits left by the one before could satisfy the mask.
    extension_->Hal->HostBridgeBits = 0;
    extension_->Settings.Value[153] = c.padding;
    extension_->Settings.Value[148] = c.align;
    SetUpHostBridge(extension_);
    EXPECT_EQ(extension_->Hal->HostBridgeBits & 0x6000, c.bits) << c.padding << " " << c.align;
  }
}

}  // namespace

namespace {

class MiniportWithoutOptionalServices : public miniporttest::MiniportMachine {};

// A port driver that offers none of the optional services by name: the kernel's routines and the
// driver's own device scan stand in, and the chipset that needs a configuration fix-up is found
// on the root bus or behind a bridge.
TEST_F(MiniportWithoutOptionalServices, OwnScanFindsTheChipsetAndTheAdapterStarts) {
  // The second case moves the chipset to bus 1, which is reached only through the bridge at
  // 00:1e.0 with secondary and subordinate bus 1.
  struct Case {
    const char* chipset_at;
    bool bridge;
  } cases[] = {{"00:00.0", false}, {"01:00.0", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chipset_at);
    simtest::MachineDescription d;
    if (c.bridge)
      d.Pci("00:1e.0").Name("Bridge").Vendor(0x8086).Device(0x244E).Class(0x060400).Bridge(1, 1);
    d.Pci(c.chipset_at).Name("Chipset").Vendor(0x8086).Device(0x122D).Class(0x060000);
    d.Pci("00:05.0").VideoChip("8M");
    OpenMachine("v310rkm-services", d, {"00:05.0"});
    // The faults must be armed before the service starts, because the driver looks these routines
    // up by name while it loads.
    for (const char* name :
         {"VideoPortCreateSecondaryDisplay", "VideoPortAllocatePool", "VideoPortFreePool",
          "VideoPortRegisterBugcheckCallback", "VideoPortGetDmaAdapter",
          "VideoPortAllocateCommonBuffer", "VideoPortReleaseCommonBuffer",
          "VideoPortGetCommonBuffer", "VideoPortFreeCommonBuffer", "VideoPortQueryServices",
          "VideoPortGetAgpServices", "VideoPortSetEvent", "VideoPortQueryPerformanceCounter",
          "VideoPortCheckForDeviceExistence"})
      sim::FailCall(std::string("VideoPortGetProcAddress:") + name, 1);
    ASSERT_EQ(kerneltest::StartService("V310rkm"), 0u);
    PVIDEO_PRIV_DEVICE_EXTENSION e = Started();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->InterfaceLevel, 0x500u);
    EXPECT_FALSE(e->Services.AgpPresent);
    EXPECT_NE(e->Hal->ConfigBits & 2, 0u) << "the chipset's fix-up ran";
    const uint32_t option = sim::Machine::Current().Get<sim::PciBus>().ReadConfig(
        sim::PciLocation{0, 0, 5, 0}, 0x40, 4);
    // Byte 0x43 is the top byte of the dword at 0x40, so its bit 5 is bit 24 + 5 = 29.
    EXPECT_NE(option & (1u << 29), 0u) << "configuration byte 0x43 bit 5";
    // Faults are dropped before the driver stops, so the next case begins with none armed and sets
    // its own.
    sim::ClearFaults();
    StopDriver();
  }
}

}  // namespace
