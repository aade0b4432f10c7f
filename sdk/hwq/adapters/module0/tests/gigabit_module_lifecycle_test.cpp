// A fully initialised G129 against the device model: the open's defaults, the hardware
// initialisation (reset, shared-code initialisation, link at 1000 Mb/s full duplex with the flow
// control the link partner allows), stop, reset and release; register and PHY access.
#include "../belmu_io.h"
#include "../shared/sorvel_api.h"
#include "gigabit_module_rig.h"

namespace gbmodule {
namespace {

constexpr uint32_t kLifecycleFull = 0x80000000;

class ModuleLifecycle : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    hwqtest::SetDirectAccessMode(false);  // every register access reaches the model
  }
  void TearDown() override {
    ModuleTest::TearDown();
    hwqtest::SetDirectAccessMode(true);
  }
  uint32_t Register(HWQ_ADAPTER_HANDLE handle, uint32_t offset) {
    uint32_t value = 0;
    EXPECT_EQ(HwqReadMacRegister32(handle, offset, &value), HWQ_SUCCESS);
    return value;
  }
};

TEST_F(ModuleLifecycle, AFullOpenSetsTheDefaultsAndSignalsTheDriver) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kLifecycleFull);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->InitFlags, 0xC0000000u) << "flash identification comes with a full open";
  EXPECT_EQ(Register(handle, 0x18) & (1u << 28), 1u << 28) << "driver loaded";
  // Copper defaults: autonegotiation of every copper speed but 1000 half, no forced speed.
  const HWQ_LINK_SETTINGS& s = handle->LinkSettings;
  EXPECT_EQ(s.Size, 28u);
  EXPECT_EQ(s.AutoNegEnabled, 1);
  EXPECT_EQ(s.AutoNegAdvertisedSpeedDuplex, 0x2Fu);
  EXPECT_EQ(s.AutoNegAdvertisedFlowControl, 0u);
  EXPECT_EQ(s.ForcedSpeedDuplex, 0xFFFFu);
  EXPECT_EQ(s.LoopbackMode, 0xFFFFu);
  EXPECT_EQ(Hw(handle)->phy.autoneg_advertised, 0x2F) << "pushed into the shared code";
  EXPECT_EQ(BelmuContext(handle)->TransmitQueueCount, 8u);
  EXPECT_EQ(BelmuContext(handle)->ReceiveQueueCount, 8u);
  uint32_t frame = 0;
  EXPECT_EQ(HwqGetMaximumFrameSize(handle, &frame), HWQ_SUCCESS);
  EXPECT_EQ(frame, 0x2400u) << "the server parts carry frames of 9216 bytes at most";
  EXPECT_EQ(Hw(handle)->phy.id, 0x015403A0u) << "the shared code found the internal PHY";
  EXPECT_TRUE(Hw(handle)->phy.reset_disable) << "the NIC driver was not unloaded";

  // Release of a fully initialised adapter: stopped, reset, driver-loaded signal gone.
  const unsigned resets = Model(kG129).MacResets();
  Release(handle);
  EXPECT_EQ(Model(kG129).MacResets(), resets + 1);
  EXPECT_EQ(Model(kG129).Registers().Peek(0x18) & (1u << 28), 0u);
}

TEST_F(ModuleLifecycle, HardwareInitialisationResetsAndBringsTheLinkUpWithFlowControl) {
  struct Case {
    const char* partner;      // what the link partner advertises
    sorvel_fc_mode resolved;  // by IEEE 802.3 annex 28B with full flow control advertised here
  };
  for (const Case& c : {Case{"symmetric", sorvel_fc_full}, Case{"asymmetric", sorvel_fc_rx_pause},
                        Case{"none", sorvel_fc_none}}) {
    SCOPED_TRACE(c.partner);
    hwqtest::ResetPlatform();
    simtest::MachineDescription d = Description();
    d.Pci(Location(kG129)).Set("flow_control", c.partner);
    hwqtest::UseMachine(d);
    hwqtest::SetDirectAccessMode(false);
    HWQ_ADAPTER_HANDLE handle = Open(kG129, kLifecycleFull);
    ASSERT_NE(handle, nullptr);
    sorvel_hw* hw = Hw(handle);
    hw->fc.requested_mode = sorvel_fc_full;
    const unsigned resets = Model(kG129).MacResets();
    ASSERT_TRUE(_HwqBelmuInitHardware(handle));
    EXPECT_EQ(handle->HardwareInitialized, 1);
    EXPECT_EQ(Model(kG129).MacResets(), resets + 1) << "one MAC reset";
    // The station address came from the registers the reset reloaded.
    EXPECT_EQ(hw->mac.perm_addr[0], 0x02);
    EXPECT_EQ(hw->mac.perm_addr[5], 0x00);
    ASSERT_EQ(sorvel_check_for_link(hw), SORVEL_SUCCESS);
    uint16_t speed = 0, duplex = 0;
    ASSERT_EQ(sorvel_get_link_up_info(hw, &speed, &duplex), SORVEL_SUCCESS);
    EXPECT_EQ(speed, 1000);
    EXPECT_EQ(duplex, 2) << "full duplex";
    EXPECT_EQ(hw->fc.current_mode, c.resolved);
    // The PHY advertised what the link settings asked for, pause bits included.
    EXPECT_EQ(Model(kG129).PhyRegister(4) & 0x0C00, 0x0C00) << "full flow control advertised";
    // A second initialisation does nothing.
    ASSERT_TRUE(_HwqBelmuInitHardware(handle));
    EXPECT_EQ(Model(kG129).MacResets(), resets + 1);
    EXPECT_TRUE(hwqtest::Printed("Initialization skipped because NIC is already initialized."));
    Release(handle);
  }
}

TEST_F(ModuleLifecycle, StartStopAndResetOfAnAdapterWithoutTheDiagnosticEngine) {
  // Without the full-initialisation flag the start initialises the hardware and runs; the
  // engine's allocations (slots of the diagnostic engine) are not asked for.
  HWQ_ADAPTER_HANDLE handle = Open(kG129, 0x60000000);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(HwqStartAdapter(handle), HWQ_SUCCESS);
  EXPECT_EQ(handle->AdapterStopped, 0);
  EXPECT_EQ(handle->HardwareInitialized, 1);
  EXPECT_EQ(HwqStartAdapter(handle), HWQ_SUCCESS);
  EXPECT_TRUE(hwqtest::Printed("Adapter is already started, exiting HwqBelmuStartAdapter"));
  EXPECT_EQ(HwqStopAdapter(handle), HWQ_SUCCESS);
  EXPECT_EQ(handle->AdapterStopped, 1);
  // A reset stops, resets the PHY, returns to the defaults and starts again.
  BelmuContext(handle)->LoopbackMode = 2;
  handle->EnabledOffloads = 0;
  EXPECT_EQ(HwqResetAdapter(handle), HWQ_SUCCESS);
  EXPECT_EQ(BelmuContext(handle)->LoopbackMode, 0u);
  EXPECT_EQ(handle->EnabledOffloads, 0x50u);
  EXPECT_EQ(handle->AdapterStopped, 0);
  EXPECT_EQ(handle->HardwareInitialized, 1) << "initialised again by the restart";

  // A full open's start asks the diagnostic engine for its resources; without DMA memory the
  // start fails and leaves the adapter stopped.
  HWQ_ADAPTER_HANDLE full = Open(kG129, kLifecycleFull, nullptr, 1);
  ASSERT_NE(full, nullptr);
  hwqtest::FailDmaAllocationsAfter(0);
  EXPECT_EQ(HwqStartAdapter(full), HWQ_RESOURCE_ALLOCATION_FAILED);
  hwqtest::FailDmaAllocationsAfter(-1);
  EXPECT_EQ(full->AdapterStopped, 1) << "a failed start leaves the adapter stopped";
  EXPECT_TRUE(hwqtest::Printed("HwqBelmuStartAdapter failed to allocate TX resources"));
}

TEST_F(ModuleLifecycle, RegisterAccessByOffsetAndThroughTheIoWindow) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, 0x20000000);
  ASSERT_NE(handle, nullptr);
  uint32_t value = 0;
  EXPECT_EQ(HwqReadMacRegister32(handle, 0x1FFFC, &value), HWQ_SUCCESS);
  EXPECT_EQ(HwqReadMacRegister32(handle, 0x20000, &value), HWQ_INVALID_MAC_REGISTER);
  EXPECT_EQ(HwqWriteMacRegister32(handle, 0x20000, 1), HWQ_INVALID_MAC_REGISTER);
  EXPECT_EQ(_HwqBelmuReadMacRegister32(handle, 0x8, nullptr), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(_HwqBelmuReadMacRegister32(nullptr, 0x8, &value), HWQ_INVALID_ADAPTER_HANDLE);

  // Init flag 0x4: the I/O window, offset to the base, value through base + 4.
  HWQ_ADAPTER_HANDLE io = Open(kG129, 0x20000004, nullptr, 1);
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->Operations.ReadMacRegister32, _HwqBelmuReadMacRegisterIo32);
  hwqtest::Driver().ClearRequests();
  (void)HwqReadMacRegister32(io, 0x8, &value);
  const std::vector<hwqtest::PortWrite> writes = hwqtest::Driver().PortWrites();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes[0].port, io->IoPortBase);
  EXPECT_EQ(writes[0].value, 0x8u);

  // Switching the access mode refills the register slots.
  EXPECT_EQ(HwqSetRegisterAccessMode(io, 0, 0), HWQ_SUCCESS);
  EXPECT_EQ(io->Operations.ReadMacRegister32, _HwqBelmuReadMacRegister32);
  EXPECT_EQ(HwqSetRegisterAccessMode(io, 1, 0), HWQ_SUCCESS);
  EXPECT_EQ(io->Operations.ReadMacRegister32, _HwqBelmuReadMacRegisterIo32);
}

TEST_F(ModuleLifecycle, PhyAccessIdentifiesThePhyFirst) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, 0x20000000);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(Hw(handle)->phy.id, 0u) << "a NVM open does not look at the PHY";
  uint32_t id = 0;
  ASSERT_EQ(HwqGetPhyId(handle, &id), HWQ_SUCCESS);
  EXPECT_EQ(id, 0x015403A0u);
  EXPECT_EQ(HwqGetPhyAddress(handle), 1u);
  uint16_t value = 0;
  ASSERT_EQ(HwqReadPhyRegister16(handle, 2, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x0154);
  ASSERT_EQ(HwqWritePhyRegister16(handle, 4, 0x0DE1), HWQ_SUCCESS);
  EXPECT_EQ(Model(kG129).PhyRegister(4), 0x0DE1);
  // SetPhyAddress takes addresses below 32 and always answers 1.
  EXPECT_EQ(HwqSetPhyAddress(handle, 32), 1u);
  EXPECT_EQ(Hw(handle)->phy.addr, 1u);
  EXPECT_EQ(HwqSetPhyAddress(handle, 7), 1u);
  EXPECT_EQ(Hw(handle)->phy.addr, 7u);
  // The PHY at another address does not answer: the shared code's MDIC read fails.
  EXPECT_EQ(HwqReadPhyRegister16(handle, 2, &value), HWQ_SUCCESS) << "all ones from nobody";
  EXPECT_EQ(value, 0xFFFF);
  Model(kG129).Mdio().FailFrame(Model(kG129).Mdio().FramesStarted());
  EXPECT_EQ(HwqReadPhyRegister16(handle, 2, &value), HWQ_HARDWARE_FAILURE);

  // Register 31 of a PHY of another type reads shifted for comparison.
  uint16_t adjusted = 0x1FE0;
  EXPECT_TRUE(HwqAdjustPhyRegisterValue(handle, 31, &adjusted));
  EXPECT_EQ(adjusted, 0x00FF);
  adjusted = 0x1234;
  EXPECT_FALSE(HwqAdjustPhyRegisterValue(handle, 22, &adjusted));
  EXPECT_EQ(adjusted, 0x1234);
}

TEST_F(ModuleLifecycle, LinkCapabilitiesAndPartNumberOfTheCopperPort) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kLifecycleFull);
  ASSERT_NE(handle, nullptr);
  uint32_t speeds = 0;
  EXPECT_EQ(HwqGetLinkCapabilities(handle, &speeds), HWQ_SUCCESS);
  EXPECT_EQ(speeds, 0x2Fu);
  EXPECT_EQ(HwqGetMediaType(handle), 0u) << "copper";

  char text[32] = {};
  uint32_t length = sizeof text;
  EXPECT_EQ(HwqReadPartNumberString(handle, text, &length), HWQ_SUCCESS);
  EXPECT_STREQ(text, "G61347-001");

  HWQ_ADAPTER_HANDLE g132 = Open(kG132, 0x20000000);
  ASSERT_NE(g132, nullptr);
  length = sizeof text;
  EXPECT_EQ(HwqReadPartNumberString(g132, text, &length), HWQ_SUCCESS);
  EXPECT_STREQ(text, "N/A") << "a part without flash has no PBA";
}

}  // namespace
}  // namespace gbmodule
