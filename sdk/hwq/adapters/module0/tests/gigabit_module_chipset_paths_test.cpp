// Chipset LAN paths of the module: after a reset's restart the H122 and H123 switch the K1
// power state of the MAC-PHY interconnect off (bit 1 of interconnect register 7) through the
// shared code, whether or not their public K1 slot is filled; blinking the LEDs of ids 53 to 57
// maps the chipset flash first when the open did not, and writes the PHY with the form that
// takes the PHY semaphore itself.
#include <cstring>

#include "../belmu_diag.h"
#include "../belmu_eeprom.h"
#include "../belmu_flash.h"
#include "../belmu_i.h"
#include "../shared/sorvel_phy.h"
#include "gigabit_chipset_rig.h"

namespace chiprig {
namespace {

class ModuleChipsetPaths : public ChipRig {
 protected:
  void SetUp() override {
    ChipRig::SetUp();
    Map();
    Region(1, 2);
    WriteImage(0, 0x1000);
  }
  void TearDown() override {
    HWQ_FLASH_INFO& f = adapter_->FlashInfo;
    if (f.MappedWindow != nullptr) (void)HwqUnmapAddress(f.MappedWindow, f.PhysicalAddress, 0xA0);
    f.MappedWindow = nullptr;
    adapter_->ModuleContext = nullptr;
    ChipRig::TearDown();
  }
  // The adapter as the open leaves a chipset LAN of library id `id`: the shared code set up for
  // the device, its context on the adapter record, the adapter stopped.
  void SetUpAdapter(uint32_t id, uint16_t device, uint32_t phy_id) {
    memset(&context_, 0, sizeof context_);
    sorvel_hw* hw = &context_.Hw;
    hw->adapter = adapter_;
    hw->hw_addr = regs_.get();
    hw->flash_address = window;
    hw->device_id = device;
    phy.SetId(phy_id);
    Poke(reg::kFwsm, 0x40);    // PHY reset allowed, no firmware
    Poke(reg::kCtrlExt, 0x4);  // power control done
    ASSERT_EQ(sorvel_setup_init_funcs(hw, true), SORVEL_SUCCESS) << hwqtest::DebugOutput();
    adapter_->ModuleContext = &context_;
    adapter_->MacType = id;
    adapter_->AdapterStopped = 1;
    memset(&adapter_->EepromInfo, 0, sizeof adapter_->EepromInfo);  // nothing detected yet
    // K1 enabled by the NVM: the PHY reset of the H122's shared code switches it on again, so
    // only the module's own step leaves it off.
    hw->dev_spec.h119lan.nvm_k1_enabled = true;
  }
  HWQ_BELMU_CONTEXT context_;
};

TEST_F(ModuleChipsetPaths, TheH122AndH123SwitchK1OffAfterTheRestart) {
  const struct {
    uint32_t id;
    uint16_t device;
    uint32_t phy_id;
    uint16_t k1_after;  // interconnect register 7, set to 0x0102 before the reset
  } cases[] = {
      {53, 0x10EA, 0x01540050, 0x0100},  // H122: bit 1 cleared, the rest kept
      {54, 0x10EA, 0x01540050, 0x0100},  // H123
      {55, 0x153A, 0x015400A0, 0x0102},  // H124: untouched
      {52, 0x10EA, 0x01540050, 0x0102},  // H121: as the PHY reset left it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    SetUpAdapter(c.id, c.device, c.phy_id);
    adapter_->Operations.ConfigureK1 = nullptr;  // the public slot of ids up to 53 is empty
    n102[7] = 0x0102;
    (void)HwqBelmuResetAdapter(adapter_);
    EXPECT_EQ(n102[7], c.k1_after);
    adapter_->ModuleContext = nullptr;
  }
}

TEST_F(ModuleChipsetPaths, BlinkingMapsTheChipsetFlashFirstAndWritesThePhyUnlocked) {
  const struct {
    uint32_t id;
    uint16_t device;
    uint32_t phy_id;
    bool maps;  // ids 53, 54, 55 and 57 without the NVM wanted at open
  } cases[] = {
      {53, 0x10EA, 0x01540050, true},
      {55, 0x153A, 0x015400A0, true},
      {56, 0x153A, 0x015400A0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    SetUpAdapter(c.id, c.device, c.phy_id);
    context_.Hw.flash_address = nullptr;  // the open left the flash alone
    adapter_->InitFlags = 0;
    adapter_->FlashInfo.PhysicalAddress = kWindowBase;
    EXPECT_EQ(_HwqBelmuBlinkAdapterLeds(adapter_, 1, 250), HWQ_SUCCESS);
    // The PHY write that takes the PHY semaphore itself (both flags false), for ids 53 to 57.
    EXPECT_EQ(context_.Hw.phy.ops.write_reg, &sorvel_write_phy_reg_n104);
    if (c.maps) {
      EXPECT_EQ(adapter_->InitFlags & 0x60000000u, 0x60000000u);
      EXPECT_NE(adapter_->FlashInfo.MappedWindow, nullptr);
      EXPECT_EQ(context_.Hw.flash_address, adapter_->FlashInfo.MappedWindow);
    } else {
      EXPECT_EQ(adapter_->FlashInfo.MappedWindow, nullptr);
    }
    HWQ_FLASH_INFO& f = adapter_->FlashInfo;
    if (f.MappedWindow != nullptr) (void)HwqUnmapAddress(f.MappedWindow, f.PhysicalAddress, 0xA0);
    f.MappedWindow = nullptr;
    adapter_->ModuleContext = nullptr;
  }
}

TEST_F(ModuleChipsetPaths, TheFirstSizeQueryMapsTheChipsetFlashBeforeDetection) {
  const struct {
    uint32_t id;
    uint16_t pci_device;
    bool maps;
  } cases[] = {
      {50, 0x10EA, true},  {53, 0x10EA, true},  {57, 0x10EA, true},
      {53, 0xF0FC, false}, {53, 0xF0FD, false},  // these devices never map it here
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.id << " " << std::hex << c.pci_device);
    SetUpAdapter(c.id, 0x10EA, 0x01540050);
    // Mapped here, the window reaches the shared code; otherwise it keeps the rig's own.
    if (c.maps) context_.Hw.flash_address = nullptr;
    adapter_->DeviceId = c.pci_device;
    adapter_->InitFlags = 0x60000000;  // NVM and flash wanted
    adapter_->FlashInfo.PhysicalAddress = kWindowBase;
    uint32_t size = 0;
    EXPECT_EQ(_HwqBelmuGetEepromSize(adapter_, &size), HWQ_SUCCESS);
    EXPECT_EQ(adapter_->FlashInfo.MappedWindow != nullptr, c.maps);
    if (c.maps) EXPECT_EQ(context_.Hw.flash_address, adapter_->FlashInfo.MappedWindow);
    HWQ_FLASH_INFO& f = adapter_->FlashInfo;
    if (f.MappedWindow != nullptr) (void)HwqUnmapAddress(f.MappedWindow, f.PhysicalAddress, 0xA0);
    f.MappedWindow = nullptr;
    adapter_->ModuleContext = nullptr;
  }
}

}  // namespace
}  // namespace chiprig
